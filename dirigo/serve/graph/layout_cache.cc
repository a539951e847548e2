/*
 * A least-recently-used map: order_ lists entries newest first and by_key_ points into it, so
 * splicing a found node to the front keeps every stored iterator valid.
 */
#include "dirigo/serve/graph/layout_cache.h"

namespace dirigo::serve {

std::shared_ptr<const LaidOutGraph> LayoutCache::Find(uint64_t key) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = by_key_.find(key);
  if (it == by_key_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->second;
}

void LayoutCache::Put(uint64_t key, std::shared_ptr<const LaidOutGraph> graph) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = by_key_.find(key);
  if (it != by_key_.end()) {
    it->second->second = std::move(graph);
    order_.splice(order_.begin(), order_, it->second);
    return;
  }
  order_.emplace_front(key, std::move(graph));
  by_key_[key] = order_.begin();
  // Only a new key can grow the list, and with capacity zero it is evicted at once.
  while (order_.size() > capacity_ && !order_.empty()) {
    by_key_.erase(order_.back().first);
    order_.pop_back();
  }
}

size_t LayoutCache::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return order_.size();
}

}  // namespace dirigo::serve
