// Writing an entry's history: one knowledge_events row, inside the caller's
// transaction. Absent values are stored as NULL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/db/db.h"
#include "core/status.h"

namespace lorekeep::store {

core::Status InsertHistoryEvent(core::Db& db, int64_t entry_id, const std::string& event_type,
                                const std::optional<std::string>& from_status,
                                const std::optional<std::string>& to_status, const std::optional<std::string>& reason,
                                const std::optional<std::string>& evidence, const std::string& created_at);

}  // namespace lorekeep::store
