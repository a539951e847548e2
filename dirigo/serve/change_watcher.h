// A thread that sleeps on the database's change announcements and, each time
// it wakes, posts a call to the server's io_context, so the event feed reads
// the log right after a commit instead of at its next timer tick. It holds a
// connection of its own (a waiting connection is busy while it waits). On an
// engine that announces nothing the wait is a plain sleep, and each wake is
// a harmless extra poll. Stop ends the wait within the cancel check's period
// and joins the thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "core/cancel.h"
#include "core/db/db.h"

namespace dirigo::serve {

class ChangeWatcher {
 public:
  // Starts the thread; on_change runs on io's thread after each wake.
  // interval: the longest sleep without an announcement.
  ChangeWatcher(boost::asio::io_context& io, std::unique_ptr<core::Db> db, std::chrono::milliseconds interval,
                std::function<void()> on_change);
  ~ChangeWatcher();
  ChangeWatcher(const ChangeWatcher&) = delete;
  ChangeWatcher& operator=(const ChangeWatcher&) = delete;

  // Ends the wait and joins the thread; on_change is not posted afterwards.
  // Safe to call more than once.
  void Stop();

 private:
  void Loop();

  boost::asio::io_context& io_;
  std::unique_ptr<core::Db> db_;
  std::chrono::milliseconds interval_;
  std::function<void()> on_change_;
  core::CancelToken cancel_;
  std::thread thread_;
};

}  // namespace dirigo::serve
