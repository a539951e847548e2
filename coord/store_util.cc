/*
 * Turns caller-supplied JSON text into the stored form and builds SQL parameter lists.
 */
#include "coord/store_util.h"

#include "core/json.h"
#include "core/strutil.h"
#include "coord/errors.h"

namespace coord {

core::Result<std::string> ValidateAndNormalizeJSON(const std::string& field, const std::string& value) {
  return ValidateAndNormalizeJSONDefault(field, value, "{}");
}

// Blank or all-space input returns def unchecked; anything else must parse and is returned
// compacted, so " {\"a\": 1} " becomes {"a":1}.
core::Result<std::string> ValidateAndNormalizeJSONDefault(const std::string& field, const std::string& value,
                                                          const std::string& def) {
  std::string trimmed = core::Trim(value);
  if (trimmed.empty()) return def;
  if (!core::json::IsValid(trimmed)) {
    return core::Status::Detail(ErrInvalidInput(), field + " must be valid JSON");
  }
  return core::json::Compact(trimmed);
}

// Placeholders(3) gives "?,?,?"; zero or a negative n gives an empty string.
std::string Placeholders(int n) {
  std::string out;
  for (int i = 0; i < n; i++) {
    if (i) out += ',';
    out += '?';
  }
  return out;
}

}  // namespace coord
