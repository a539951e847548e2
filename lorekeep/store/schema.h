// The complete knowledge database schema: one text of idempotent statements.
#pragma once

namespace lorekeep::store {

extern const char kSchema[];

// The search index: trigram full-text tables over the searched entry columns
// and the normalized aliases, reading their text from those tables, and the
// triggers that keep them in step with every insert, update and delete.
// Idempotent; a table it creates starts empty until kSearchIndexRebuild.
extern const char kSearchIndexSchema[];

// Indexes every stored entry and alias again from scratch, and merges the
// index into one segment per table, the fastest to read.
extern const char kSearchIndexRebuild[];

}  // namespace lorekeep::store
