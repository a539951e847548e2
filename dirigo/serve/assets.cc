/*
 * Looks an asset up by exact name in a linear scan of Assets().
 */
#include "dirigo/serve/assets.h"

namespace dirigo::serve {

const Asset* FindAsset(std::string_view name) {
  for (const Asset& a : Assets()) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

}  // namespace dirigo::serve
