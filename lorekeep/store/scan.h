// Reading entry rows: the nine columns every entry listing selects, the
// scan that turns such rows into EntryListItem values, and the six leading
// columns that every query of entries starts with.
#pragma once

#include "core/db/db.h"
#include "lorekeep/store/records.h"

namespace lorekeep::store {

// "SELECT <the nine columns> FROM knowledge_entries e JOIN repos r ON ... "
// (with a trailing blank, ready for a WHERE clause).
extern const char kEntryColumns[];

// The order of entry listings: repository root, kind and key, then on equal
// keys the scope columns (absent ones first) and the id, the order of the
// entries' unique index. Every engine gives the same rows in the same order.
extern const char kEntryOrder[];

// One row of kEntryColumns; an updated_at that does not parse fails.
core::Result<EntryListItem> ScanEntryListItem(const core::Stmt& s);

// Reads e.id, r.root_path, e.kind, e.key, e.title and e.status, the first
// six columns of the row, into the like-named fields of out.
template <class T>
void ReadEntryHead(const core::Stmt& s, T& out) {
  out.id = s.Int(0);
  out.repo_path = s.Text(1);
  out.kind = s.Text(2);
  out.key = s.Text(3);
  out.title = s.Text(4);
  out.status = s.Text(5);
}

}  // namespace lorekeep::store
