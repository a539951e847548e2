// The server's hold on its file descriptors: every open connection takes a
// slot, and an event stream a stream slot besides. Beyond a cap, the oldest
// connection that waits for a request (idle, or still sending a slow head)
// is closed to make room; beyond the stream cap, the oldest stream. A new
// connection that finds none to close is refused. Single-threaded: used on
// the server's io_context only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

namespace dirigo::serve {

class ConnectionLimits {
 public:
  using Closer = std::function<void()>;

  // connections counts streams too; both at least 1.
  ConnectionLimits(size_t connections, size_t streams);

  // A connection taken in; false when it is beyond the cap and no idle one
  // could be closed (the caller closes it). On true the caller calls
  // Release once when it closes.
  bool Admit();
  void Release();

  // The connection (id from NewId) now waits for a request: close may end
  // it to make room. Busy takes it off that list.
  uint64_t NewId() { return ++last_id_; }
  void Idle(uint64_t id, Closer close);
  void Busy(uint64_t id);

  // The connection became an event stream; the oldest stream beyond the
  // cap is closed. EndStream when it closes.
  void StartStream(uint64_t id, Closer close);
  void EndStream(uint64_t id);

  // Closes the oldest idle connection, if any (to free a descriptor after a
  // failed accept). Returns whether one was closed.
  bool CloseOldestIdle();

  size_t open() const { return open_; }
  size_t streams() const { return streams_.size(); }

 private:
  static bool CloseOldest(std::map<uint64_t, Closer>& from);

  size_t max_connections_;
  size_t max_streams_;
  size_t open_ = 0;
  uint64_t last_id_ = 0;
  // Keyed by the order they became idle (or streams): begin() is oldest.
  uint64_t order_ = 0;
  struct Entry {
    uint64_t id;
    Closer close;
  };
  std::map<uint64_t, Entry> idle_;
  std::map<uint64_t, uint64_t> idle_order_;  // id -> key in idle_
  std::map<uint64_t, Closer> streams_;       // keyed by id (ids grow)
};

// The caps when none are given: the process's descriptor limit less a
// reserve for the database, the listener and the graph layout's children;
// streams at most half of the connections.
struct DefaultCaps {
  size_t connections;
  size_t streams;
};
DefaultCaps CapsForDescriptorLimit(uint64_t limit);
// The soft RLIMIT_NOFILE of this process.
uint64_t DescriptorLimit();

}  // namespace dirigo::serve
