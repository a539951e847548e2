#include "dirigo/serve/event_feed.h"

#include <vector>

#include "dirigo/store/read_views.h"

namespace dirigo::serve {
namespace {

constexpr int64_t kBatch = 500;

}  // namespace

std::string ServerSentEvent(int64_t id, const std::string& json) {
  // The JSON writer never emits a raw newline, so one data line holds it.
  return "id: " + std::to_string(id) + "\nevent: change\ndata: " + json + "\n\n";
}

EventFeed::EventFeed(boost::asio::io_context& io, core::Db& db, int64_t cursor, std::chrono::milliseconds interval)
    : timer_(io), db_(db), cursor_(cursor), interval_(interval) {}

uint64_t EventFeed::Subscribe(int64_t after, Sink sink) {
  uint64_t id = next_id_++;
  if (after < cursor_) sink(ServerSentEvent(cursor_, "{\"catch_up\":true}"));
  sinks_.emplace(id, std::move(sink));
  Arm();
  return id;
}

void EventFeed::Unsubscribe(uint64_t id) { sinks_.erase(id); }

void EventFeed::PollNow() {
  if (stopped_ || sinks_.empty()) return;
  Poll();
}

void EventFeed::Stop() {
  stopped_ = true;
  sinks_.clear();
  timer_.cancel();
}

void EventFeed::Arm() {
  if (armed_ || stopped_ || sinks_.empty()) return;
  armed_ = true;
  timer_.expires_after(interval_);
  timer_.async_wait([this](const boost::system::error_code& ec) {
    armed_ = false;
    if (ec || stopped_) return;
    Poll();
    Arm();
  });
}

void EventFeed::Poll() {
  // A connection the server dropped (a restart) is replaced within one
  // tick; failing that, the next tick reads on from the cursor, so the
  // streams miss nothing.
  core::Result<std::vector<coord::Event>> events = core::ReadAcrossReconnects(
      db_, core::Deadline::After(interval_), [&] { return EventsAfter(db_, cursor_, kBatch); });
  if (!events.ok() || events->empty()) return;
  std::string chunk;
  for (const coord::Event& e : *events) {
    core::Result<std::string> json = core::json::WriteCompact(coord::EventJson(e));
    chunk += ServerSentEvent(e.event_id, json.ok() ? *json : "{}");
    cursor_ = std::max(cursor_, e.event_id);
  }
  // A sink may unsubscribe (its stream failed) while we walk the map.
  std::vector<Sink> sinks;
  for (auto& [id, sink] : sinks_) sinks.push_back(sink);
  for (Sink& s : sinks) s(chunk);
}

}  // namespace dirigo::serve
