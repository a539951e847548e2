#include "dirigo/store/read_snapshot.h"

#include <algorithm>
#include <vector>

namespace dirigo {
namespace {

// The connections the calling thread holds a snapshot on, innermost last.
thread_local std::vector<const core::Db*> held;

}  // namespace

bool HoldsReadSnapshot(const core::Db& db) { return std::find(held.begin(), held.end(), &db) != held.end(); }

ReadSnapshotMark::ReadSnapshotMark(const core::Db& db) : db_(db) { held.push_back(&db_); }

ReadSnapshotMark::~ReadSnapshotMark() { held.erase(std::find(held.begin(), held.end(), &db_)); }

}  // namespace dirigo
