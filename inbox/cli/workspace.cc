// inbox workspace: a worker's code workspace prepared from its thread's work
// order; no row of the database changes.
#include "coord/frame.h"
#include "coord/rows/records.h"
#include "inbox/cli/commands.h"
#include "inbox/store/store.h"
#include "inbox/workspace/checkout.h"
#include "inbox/workspace/work_order.h"

namespace inbox::cli {

namespace {

// Reads the thread, takes the payload of its first task message as the work order, and prepares a
// git checkout from it. The database is opened for reading only.
core::Result<core::cli::Output> RunWorkspace(const core::cli::Invocation& inv) {
  const std::string& thread_id = inv.String("thread");
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDBForReading(inv));
  // An empty agent with false means no agent filter and no read cursor moves.
  CORE_ASSIGN_OR_RETURN(coord::ThreadDetail d, InboxStore(*db).GetThreadForAgent(thread_id, "", false));
  // Releases the connection before clone or fetch runs, so the database is not held open during
  // slow git work.
  db.reset();  // git may take a while; the database is not needed any more
  std::string payload;
  // Only the first task-kind message counts; later task messages are ignored. If there is none,
  // the payload stays empty and ParseWorkOrder decides the result.
  for (const coord::Message& m : d.messages) {
    if (m.kind == coord::kKindTask) {
      payload = m.payload_json;
      break;
    }
  }
  // Uses the thread id as stored in the database rather than the raw --thread text.
  CORE_ASSIGN_OR_RETURN(workspace::WorkOrder order, workspace::ParseWorkOrder(d.thread.thread_id, payload));
  CORE_ASSIGN_OR_RETURN(workspace::Checkout co,
                        workspace::PrepareWorkspace(d.thread.thread_id, order, inv.String("dir")));
  core::json::Value data = core::json::Value::Object();
  data.Set("path", core::json::Value::Str(co.path));
  data.Set("branch_name", core::json::Value::Str(order.branch_name));
  data.Set("base_commit", core::json::Value::Str(order.base_commit));
  data.Set("head", core::json::Value::Str(co.head));
  data.Set("remote", core::json::Value::Str(order.remote_name));
  data.Set("remote_url", core::json::Value::Str(order.remote_url));
  // The text output is just the path, so a shell can cd into it, as the examples show.
  return coord::Success("workspace", std::move(data), co.path);
}

}  // namespace

std::unique_ptr<core::cli::Command> NewWorkspaceCmd() {
  auto cmd = coord::NewCommand(
      {"workspace",
       "Prepare the code workspace of a thread's work order",
       "Use workspace to get a checkout of the branch a code task's work order names, on the leader's machine "
       "or on your own, and print its path.",
       {"Without a remote in the work order the leader's worktree is used as it is; it must exist on this "
        "machine.",
        "With a remote, --dir (default <run>-<task>-attempt-<n> in the working directory) is cloned when missing "
        "or empty, the branch is fetched and checked out tracking the remote, so git push needs no arguments.",
        "Running it again keeps your local commits: an existing branch is never reset, only checked out.",
        "It fails when the work order's base commit is not an ancestor of HEAD, and refuses a directory that "
        "is not empty and not a clone of that remote.",
        "It changes nothing in the database; claim the thread as usual."},
       {"inbox --db .agents/coord.db workspace --thread thr_123",
        "cd \"$(inbox workspace --thread thr_123 --dir ~/work/T1)\"", "inbox --json workspace --thread thr_123"}});
  cmd->String("thread", "", "Thread ID");
  // --dir matters only when the work order names a remote. Without a remote, the help says the
  // leader's worktree is used as it is.
  cmd->String("dir", "", "Directory of the clone when the work order names a remote");
  cmd->FindFlag("dir")->local_path = true;
  cmd->Required("thread");
  cmd->returns = "path:string branch_name:string base_commit:string head:string remote:string remote_url:string";
  cmd->run = RunWorkspace;
  return cmd;
}

}  // namespace inbox::cli
