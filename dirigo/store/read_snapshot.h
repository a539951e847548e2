// One snapshot for all the reads of one answer. InReadSnapshot runs body in
// a deferred (read) transaction on the connection, named "begin read
// transaction" and "commit read transaction" in errors; when a read
// transaction is already open on the connection (core::Db::InReadTransaction)
// body joins it instead of beginning another. So a read view, which takes a
// snapshot of its own when called alone, reads from its caller's when the
// caller (a dashboard page) holds one. Any other transaction on the
// connection is left to its owner: beginning a snapshot inside it fails as a
// nested BEGIN does.
#pragma once

#include <type_traits>

#include "core/db/db.h"

namespace dirigo {

inline constexpr core::TxSteps kReadSnapshotSteps{"begin read transaction", "commit read transaction",
                                                  core::Tx::kDeferred};

// Whether a snapshot is open on db, which InReadSnapshot joins.
inline bool HoldsReadSnapshot(const core::Db& db) { return db.InReadTransaction(); }

// body returns a Status or a Result; a failure rolls the snapshot back.
template <class F>
auto InReadSnapshot(core::Db& db, F&& body) -> std::invoke_result_t<F&> {
  if (db.InReadTransaction()) return body();
  return core::InTransaction(db, kReadSnapshotSteps, body);
}

}  // namespace dirigo
