/*
 * Holds the one process-wide branch-head reader: SetBranchHeadReader replaces it, and
 * GetBranchHeadReader returns it, null until one is set.
 */
#include "dirigo/store/branch_heads.h"

namespace dirigo {
namespace {
BranchHeadReader g_reader = nullptr;
}  // namespace

void SetBranchHeadReader(BranchHeadReader reader) { g_reader = reader; }
BranchHeadReader GetBranchHeadReader() { return g_reader; }

}  // namespace dirigo
