// How optional values are written: blank text and non-positive line
// numbers become SQL NULL; other text is stored as passed, not trimmed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/strutil.h"

namespace lorekeep::store {

inline std::optional<std::string> Nullable(const std::string& s) {
  if (core::IsBlank(s)) return std::nullopt;
  return s;
}

inline std::optional<int64_t> NullableInt(int64_t v) {
  if (v <= 0) return std::nullopt;
  return v;
}

}  // namespace lorekeep::store
