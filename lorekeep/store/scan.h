// Reading entry rows: the nine columns every entry listing selects, and the
// scan that turns such rows into EntryListItem values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/sqlite.h"
#include "lorekeep/store/records.h"

namespace lorekeep::store {

// "SELECT <the nine columns> FROM knowledge_entries e JOIN repos r ON ... "
// (with a trailing blank, ready for a WHERE clause).
extern const char kEntryColumns[];

// Every row of the query sql (kEntryColumns and its conditions) run with
// args and then limit bound; an updated_at that does not parse fails.
core::Result<std::vector<EntryListItem>> ScanEntryList(core::Db& db, const std::string& sql,
                                                       const std::vector<std::string>& args, int64_t limit);

}  // namespace lorekeep::store
