#include "coord/json_fields.h"

#include "core/json.h"
#include "core/strutil.h"
#include "coord/errors.h"

namespace coord {

namespace {

core::Result<std::string> Normalize(const std::string& field, std::string_view text) {
  if (!core::json::IsValid(text)) {
    return core::Status::Detail(ErrInvalidInput(), field + " must be valid JSON");
  }
  if (core::json::NestingDepth(text) > core::json::kMaxDepth) {
    return core::Status::Detail(ErrInvalidInput(), field + " must be valid JSON nested at most " +
                                                       std::to_string(core::json::kMaxDepth) + " levels deep");
  }
  return core::json::Compact(text);
}

}  // namespace

// The value itself is validated: white space other than JSON's own (a
// vertical tab, a no-break space) around it makes it invalid, while only the
// defaulting variant below trims before validating.
core::Result<std::string> ValidateAndNormalizeJSON(const std::string& field, const std::string& value) {
  if (core::IsBlank(value)) return std::string("{}");
  return Normalize(field, value);
}

core::Result<std::string> ValidateAndNormalizeJSONDefault(const std::string& field, const std::string& value,
                                                          const std::string& def) {
  std::string trimmed = core::Trim(value);
  if (trimmed.empty()) return def;
  return Normalize(field, trimmed);
}

}  // namespace coord
