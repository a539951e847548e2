// Listing threads, fetching a worker's candidates, and reading one thread
// with its history (optionally advancing the reader's read mark).
#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/rows/rows.h"
#include "coord/rows/thread_detail.h"
#include "inbox/store/store.h"

namespace inbox {

// Builds the SQL from whichever filters are set. Join and condition parameters are kept apart and
// bound joins first, because the JOIN placeholders come before the WHERE ones in the SQL text; the
// limit is bound last. assigned_to takes precedence over agent when both are given.
core::Result<std::vector<coord::Thread>> InboxStore::ListThreads(const ListInput& in) {
  std::vector<std::string> joins, conds, join_params, cond_params;
  if (!in.assigned_to.empty()) {
    conds.push_back("t.assigned_to = ?");
    cond_params.push_back(in.assigned_to);
  } else if (!in.agent.empty()) {
    conds.push_back("t.assigned_to = ?");
    cond_params.push_back(in.agent);
  }
  if (!in.created_by.empty()) {
    conds.push_back("t.created_by = ?");
    cond_params.push_back(in.created_by);
  }
  if (!in.statuses.empty()) {
    conds.push_back("t.status IN (" + core::Placeholders(static_cast<int>(in.statuses.size())) + ")");
    cond_params.insert(cond_params.end(), in.statuses.begin(), in.statuses.end());
  }
  // Unread means the latest message is addressed to agent, was not written by agent, and agent's
  // read mark is absent or names a different message. The inner join drops threads whose
  // latest_message_id matches no message row.
  if (in.unread) {
    if (in.agent.empty()) {
      return core::Status::Detail(coord::ErrInvalidInput(), "agent is required when filtering unread threads");
    }
    joins.push_back("JOIN messages lm ON lm.message_id = t.latest_message_id");
    joins.push_back("LEFT JOIN thread_reads tr ON tr.thread_id = t.thread_id AND tr.agent_id = ?");
    join_params.push_back(in.agent);
    conds.push_back("lm.to_agent = ?");
    conds.push_back("lm.from_agent <> ?");
    conds.push_back("(tr.last_read_message_id IS NULL OR tr.last_read_message_id <> t.latest_message_id)");
    cond_params.push_back(in.agent);
    cond_params.push_back(in.agent);
  }

  std::string sql = "SELECT " + coord::ThreadColumns("t") + " FROM threads t";
  if (!joins.empty()) sql += " " + core::Join(joins, " ");
  if (!conds.empty()) sql += " WHERE " + core::Join(conds, " AND ");
  // A limit below 1, including 0, becomes 20.
  sql += " ORDER BY t.updated_at DESC LIMIT ?";

  return core::CollectRows(
      db_, core::QuerySteps{"list threads", "iterate threads"}, sql,
      [](const core::Stmt& s) { return coord::ScanThread(s); }, join_params, cond_params,
      in.limit < 1 ? int64_t{20} : in.limit);
}

core::Result<std::vector<coord::Thread>> InboxStore::FetchThreads(const FetchInput& in) {
  ListInput list;
  list.agent = in.agent;
  // An empty status list means pending only. Because agent is set and assigned_to is not,
  // ListThreads also restricts the result to threads assigned to agent.
  list.statuses = in.statuses.empty() ? std::vector<std::string>{coord::kStatusPending} : in.statuses;
  list.limit = in.limit;
  list.unread = in.unread;
  return ListThreads(list);
}

core::Result<coord::ThreadDetail> InboxStore::GetThreadForAgent(const std::string& thread_id, const std::string& agent,
                                                                bool mark_read) {
  CORE_ASSIGN_OR_RETURN(coord::ThreadDetail out, coord::ReadThreadDetail(db_, thread_id));
  // The mark is the latest message id as read into the detail, so a message appended after that
  // read stays unread.
  if (mark_read) {
    CORE_RETURN_IF_ERROR(
        coord::MarkThreadRead(db_, out.thread.thread_id, agent, out.thread.latest_message_id, core::NowUTC()));
  }
  return out;
}

}  // namespace inbox
