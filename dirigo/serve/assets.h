// The dashboard's static assets (its script and style sheet), compiled into
// the program from dirigo/serve/assets/: requests name an asset, never a path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dirigo::serve {

struct Asset {
  std::string name;          // "live.js"
  std::string content_type;  // "text/javascript; charset=utf-8"
  std::string body;
};

// Every asset, in a fixed order.
const std::vector<Asset>& Assets();
// The asset called name exactly, or nullptr.
const Asset* FindAsset(std::string_view name);

}  // namespace dirigo::serve
