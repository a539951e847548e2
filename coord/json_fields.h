// JSON texts given for stored JSON columns (payloads, metadata, acceptance
// lists): validated and stored without insignificant white space.
#pragma once

#include <string>

#include "core/status.h"

namespace coord {

// Validates value as JSON and returns it without insignificant white space;
// blank input gives "{}". Invalid JSON fails with
// "invalid input: <field> must be valid JSON", and JSON nested deeper than
// core::json::kMaxDepth with "invalid input: <field> must be valid JSON
// nested at most 512 levels deep".
core::Result<std::string> ValidateAndNormalizeJSON(const std::string& field, const std::string& value);
// The same on the trimmed value, with def for blank input.
core::Result<std::string> ValidateAndNormalizeJSONDefault(const std::string& field, const std::string& value,
                                                          const std::string& def);

}  // namespace coord
