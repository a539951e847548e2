// Waking a waiter when a database file changes: an inotify watch (Linux) on
// the folder that holds a SQLite database, whose log and main file every
// commit writes. Events queue between waits, so a change made while the
// waiter was busy wakes its next wait at once. Where inotify is unavailable
// (another system, no watches left) the wait sleeps its interval, as a plain
// poll does.
#pragma once

#include <chrono>
#include <string>

#include "core/poll.h"

namespace core {

class FileChangeWatch {
 public:
  // Watches the folder of path, from the first Wait on.
  explicit FileChangeWatch(std::string path) : path_(std::move(path)) {}
  ~FileChangeWatch();
  FileChangeWatch(const FileChangeWatch&) = delete;
  FileChangeWatch& operator=(const FileChangeWatch&) = delete;

  // Sleeps until the database file or one of its side files (the log) is
  // written or created, interval
  // passes or the deadline comes, whichever is first (the calling thread's
  // cancel token ends it early). True to look again; false when the deadline
  // has passed or the wait was cancelled.
  bool Wait(const Deadline& deadline, std::chrono::milliseconds interval);

 private:
  bool Start();
  std::string path_;
  std::string base_;  // the database file's name, which its side files start with
  int fd_ = -1;
  bool unavailable_ = false;
};

}  // namespace core
