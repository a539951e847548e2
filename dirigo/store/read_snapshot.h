// One snapshot for all the reads of one answer. InReadSnapshot runs body in
// a deferred (read) transaction on the connection, named "begin read
// transaction" and "commit read transaction" in errors; while body runs, a
// nested InReadSnapshot on the same connection and thread joins it instead
// of beginning another. So a read view, which takes a snapshot of its own
// when called alone, reads from its caller's when the caller (a dashboard
// page) holds one. Any other transaction on the connection is left to its
// owner: beginning a snapshot inside it fails as a nested BEGIN does.
#pragma once

#include <type_traits>

#include "core/db/db.h"

namespace dirigo {

inline constexpr core::TxSteps kReadSnapshotSteps{"begin read transaction", "commit read transaction",
                                                  core::Tx::kDeferred};

// Whether the calling thread holds a snapshot on db through InReadSnapshot.
bool HoldsReadSnapshot(const core::Db& db);

// Marks db as holding the calling thread's snapshot while it lives.
class ReadSnapshotMark {
 public:
  explicit ReadSnapshotMark(const core::Db& db);
  ~ReadSnapshotMark();
  ReadSnapshotMark(const ReadSnapshotMark&) = delete;
  ReadSnapshotMark& operator=(const ReadSnapshotMark&) = delete;

 private:
  const core::Db& db_;
};

// body returns a Status or a Result; a failure rolls the snapshot back.
template <class F>
auto InReadSnapshot(core::Db& db, F&& body) -> std::invoke_result_t<F&> {
  if (HoldsReadSnapshot(db)) return body();
  return core::InTransaction(db, kReadSnapshotSteps, [&]() -> std::invoke_result_t<F&> {
    ReadSnapshotMark mark(db);
    return body();
  });
}

}  // namespace dirigo
