/*
 * Assembles one thread's stored history: the thread row, then its messages oldest first, then the
 * artifacts of all those messages from one batched query, attached to their messages by id.
 */
#include "coord/rows/thread_detail.h"

#include "coord/rows/rows.h"

namespace coord {

core::Result<ThreadDetail> ReadThreadDetail(core::Db& db, const std::string& thread_id) {
  ThreadDetail out;
  // SelectThread runs first, so a missing thread ends the read with its not-found error before any
  // message query runs.
  CORE_ASSIGN_OR_RETURN(out.thread, SelectThread(db, thread_id));
  CORE_ASSIGN_OR_RETURN(out.messages,
                        core::CollectRows(
                            db, core::QuerySteps{"query thread messages", "iterate thread messages"},
                            "SELECT " + MessageColumns() + " FROM messages WHERE thread_id = ? ORDER BY created_at ASC",
                            [](const core::Stmt& s) { return ScanMessage(s); }, thread_id));
  std::vector<std::string> ids;
  for (const auto& m : out.messages) ids.push_back(m.message_id);
  CORE_ASSIGN_OR_RETURN(auto artifacts, LoadArtifactsForMessageIDs(db, ids));
  for (auto& m : out.messages) {
    auto it = artifacts.find(m.message_id);
    if (it != artifacts.end()) m.artifacts = std::move(it->second);
  }
  return out;
}

}  // namespace coord
