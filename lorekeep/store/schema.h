// The complete knowledge database schema: one text of idempotent statements.
#pragma once

namespace lorekeep::store {

extern const char kSchema[];

}  // namespace lorekeep::store
