/*
 * Runs ChangeWatcher's background thread, which waits on its own database connection and posts
 * on_change to the io_context each time it wakes.
 */
#include "dirigo/serve/change_watcher.h"

#include <boost/asio/post.hpp>

#include "core/poll.h"

namespace dirigo::serve {

ChangeWatcher::ChangeWatcher(boost::asio::io_context& io, std::unique_ptr<core::Db> db,
                             std::chrono::milliseconds interval, std::function<void()> on_change)
    : io_(io), db_(std::move(db)), interval_(interval), on_change_(std::move(on_change)) {
  // Started in the body, after every member Loop reads is initialized.
  thread_ = std::thread([this] { Loop(); });
}

ChangeWatcher::~ChangeWatcher() { Stop(); }

void ChangeWatcher::Stop() {
  cancel_.Cancel();
  if (thread_.joinable()) thread_.join();
}

void ChangeWatcher::Loop() {
  core::ScopedCancelToken scope(&cancel_);
  while (db_->WaitForChange(core::Deadline(), interval_)) {
    // Checked after each wake, so a Stop during the wait posts nothing.
    if (cancel_.cancelled()) return;
    // The io thread runs the call; a stopped server's io_context drops it.
    boost::asio::post(io_, on_change_);
  }
}

}  // namespace dirigo::serve
