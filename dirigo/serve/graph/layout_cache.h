// A bounded, thread-safe cache of laid-out shapes under the 64-bit keys of
// graph_shape.h: when a new key would exceed the capacity, the least
// recently used goes. One graph may be stored under both its keys, each
// counting towards the capacity. Entries are shared and immutable, so a
// caller keeps drawing on one even after it has been evicted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "dirigo/serve/graph/graph_drawing.h"

namespace dirigo::serve {

class LayoutCache {
 public:
  explicit LayoutCache(size_t capacity) : capacity_(capacity) {}

  // The entry stored under key, now the most recently used; null when none.
  std::shared_ptr<const LaidOutGraph> Find(uint64_t key);

  // Stores graph under key, replacing any entry there, and evicts the least
  // recently used entries beyond the capacity.
  void Put(uint64_t key, std::shared_ptr<const LaidOutGraph> graph);

  size_t size() const;

 private:
  using Entry = std::pair<uint64_t, std::shared_ptr<const LaidOutGraph>>;
  const size_t capacity_;
  mutable std::mutex mu_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<uint64_t, std::list<Entry>::iterator> by_key_;
};

}  // namespace dirigo::serve
