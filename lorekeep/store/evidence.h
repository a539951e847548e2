// The evidence written with an entry's history event: a compact JSON object
// {"dependencies":[...]|null,"source_line":N,"source_path":"..."} whose
// dependency objects carry Type, Locator, IsHard, BaselineHash and Note in
// that order. <, > and & inside strings are written as \u003c, \u003e, \u0026.
#pragma once

#include <string>

#include "lorekeep/store/records.h"

namespace lorekeep::store {

std::string EventEvidence(const EntryInput& in);

}  // namespace lorekeep::store
