// Database connections kept across the commands of one long-running process
// (an MCP server): while a pool is installed, OpenDB takes an idle connection
// to the same database from it, or opens one, and the handle gives the
// connection back when the command is done with it instead of closing it. So
// sequential calls share one connection, opened on the first call; calls in
// flight at once each hold their own. A connection that was idle for a while
// is checked with a trivial query before reuse and replaced when it no longer
// answers (a lost link, a restarted server); DropIdle closes the idle ones
// after a call failed on the database, so the next call connects afresh.
//
// Waits share one subscription: every PostgreSQL connection the pool opens
// is given the pool's change feed for its database (core/db/change_feed.h),
// so concurrent waits hold no subscription of their own.
//
// Without a pool (the command line) each OpenDB opens its own connection and
// the handle closes it, as before.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/db/change_feed.h"
#include "core/db/db.h"

namespace coord {

class ConnectionPool;

// Closes a connection, or gives it back to the pool it came from.
struct DbReturn {
  ConnectionPool* pool = nullptr;
  std::string where;
  void operator()(core::Db* db) const;
};
using DbHandle = std::unique_ptr<core::Db, DbReturn>;

class ConnectionPool {
 public:
  // Connections idle for longer than check_after are checked before reuse.
  // feed_interval: the longest the shared subscription sleeps without an
  // announcement.
  explicit ConnectionPool(std::chrono::milliseconds check_after = std::chrono::seconds(2),
                          std::chrono::milliseconds feed_interval = std::chrono::milliseconds(200))
      : check_after_(check_after), feed_interval_(feed_interval) {}
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // The most recently returned idle connection to where that still answers
  // (the others checked on the way are closed), or null when none is left.
  std::unique_ptr<core::Db> Take(const std::string& where);
  // Keeps db as an idle connection to where.
  void Give(const std::string& where, std::unique_ptr<core::Db> db);
  // Closes every idle connection.
  void DropIdle();
  // The number of idle connections.
  size_t idle() const;
  // Gives db, a new connection to where, the shared subscription of where
  // (started on first use, on a connection of its own); nothing for a
  // SQLite file, or when the subscription cannot connect.
  void ShareChanges(const std::string& where, core::Db& db);

 private:
  struct Idle {
    std::string where;
    std::unique_ptr<core::Db> db;
    std::chrono::steady_clock::time_point since;
  };
  const std::chrono::milliseconds check_after_;
  const std::chrono::milliseconds feed_interval_;
  mutable std::mutex mu_;
  std::vector<Idle> idle_;
  std::mutex feeds_mu_;
  std::map<std::string, std::shared_ptr<core::ChangeFeed>> feeds_;  // by location
};

// Makes pool the one every OpenDB of the process uses, or none (nullptr).
// The pool must outlive every handle taken from it.
void HoldConnections(ConnectionPool* pool);
// The pool installed, or null.
ConnectionPool* HeldConnections();

}  // namespace coord
