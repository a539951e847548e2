/*
 * Keeps idle database connections for each location behind a mutex. Take hands back the newest
 * one, checking it with a query first when it sat idle too long. The pool also shares one change
 * feed for each location among the connections it opens.
 */
#include "coord/held_connections.h"

#include <atomic>

namespace coord {
namespace {

std::atomic<ConnectionPool*> g_pool{nullptr};

// Whether a connection still answers a trivial query.
bool Answers(core::Db& db) {
  auto s = db.Prepare("SELECT 1");
  if (!s.ok()) return false;
  return s->Step().ok();
}

}  // namespace

void DbReturn::operator()(core::Db* db) const {
  // Taking ownership first means the connection is closed here whenever no pool takes it.
  std::unique_ptr<core::Db> owned(db);
  if (pool) pool->Give(where, std::move(owned));
}

std::unique_ptr<core::Db> ConnectionPool::Take(const std::string& where) {
  for (;;) {
    Idle found;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = idle_.end();
      while (it != idle_.begin()) {
        --it;
        if (it->where == where) break;
      }
      if (it == idle_.end() || it->where != where) return nullptr;
      found = std::move(*it);
      idle_.erase(it);
    }
    // A connection idle for less than check_after_ is trusted without a query. For example, with
    // the default two seconds, one given back a second ago is returned unchecked.
    if (std::chrono::steady_clock::now() - found.since < check_after_ || Answers(*found.db)) {
      return std::move(found.db);
    }
    // Lost: closed here (outside the lock), and the next one is tried.
  }
}

void ConnectionPool::Give(const std::string& where, std::unique_ptr<core::Db> db) {
  if (!db) return;
  std::lock_guard<std::mutex> lock(mu_);
  idle_.push_back(Idle{where, std::move(db), std::chrono::steady_clock::now()});
}

void ConnectionPool::DropIdle() {
  std::vector<Idle> closing;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Swapping under the lock lets the connections close when closing leaves scope, after the lock
    // has been released.
    closing.swap(idle_);
  }
}

size_t ConnectionPool::idle() const {
  std::lock_guard<std::mutex> lock(mu_);
  return idle_.size();
}

void ConnectionPool::ShareChanges(const std::string& where, core::Db& db) {
  if (!db.AnnouncesChanges()) return;
  std::lock_guard<std::mutex> lock(feeds_mu_);
  std::shared_ptr<core::ChangeFeed>& feed = feeds_[where];
  if (!feed) {
    core::DbOpenOptions opts;
    opts.busy_timeout_ms = 5000;
    auto own = core::Db::Open(core::DbLocation(where), opts);
    if (!own.ok()) {
      // The empty entry is removed so that a later connection tries to start the feed again.
      feeds_.erase(where);
      return;
    }
    feed = std::make_shared<core::ChangeFeed>(std::move(*own), feed_interval_);
  }
  db.ShareChanges(feed);
}

void HoldConnections(ConnectionPool* pool) { g_pool.store(pool); }

ConnectionPool* HeldConnections() { return g_pool.load(); }

}  // namespace coord
