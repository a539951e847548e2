// One shared follower of the event log for every open stream: while anyone
// listens, a single timer on the server's io_context reads the events after
// its cursor (every interval) and hands each new event, as a server-sent
// event ("id: N", "event: change", "data: <event JSON>"), to every
// subscriber. A subscriber that joins behind the feed's cursor gets one
// catch-up event at once, so a page drawn before a commit still refreshes.
// Not thread-safe: used only from the io_context's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/db/db.h"

namespace dirigo::serve {

class EventFeed {
 public:
  // Receives one or more complete server-sent events.
  using Sink = std::function<void(const std::string& chunk)>;

  // cursor: the id of the newest event when the server started.
  EventFeed(boost::asio::io_context& io, core::Db& db, int64_t cursor, std::chrono::milliseconds interval);

  // Starts delivering to sink the events after after; returns the
  // subscription's id for Unsubscribe.
  uint64_t Subscribe(int64_t after, Sink sink);
  void Unsubscribe(uint64_t id);
  // Reads the log at once when anyone listens (a change was announced);
  // the timer keeps polling as well.
  void PollNow();
  // Stops the timer; no sink is called afterwards.
  void Stop();
  int64_t cursor() const { return cursor_; }
  size_t subscribers() const { return sinks_.size(); }

 private:
  void Arm();
  void Poll();

  boost::asio::steady_timer timer_;
  core::Db& db_;
  int64_t cursor_;
  std::chrono::milliseconds interval_;
  bool armed_ = false;
  bool stopped_ = false;
  uint64_t next_id_ = 1;
  std::map<uint64_t, Sink> sinks_;
};

// The server-sent event for one event id and its JSON data.
std::string ServerSentEvent(int64_t id, const std::string& json);

}  // namespace dirigo::serve
