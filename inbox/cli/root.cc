// The inbox root command: global flags and the command list.
#include "core/cli.h"
#include "coord/frame.h"
#include "coord/version_cmd.h"
#include "inbox/cli/commands.h"
#include "inbox/cli/common.h"

namespace inbox::cli {

// Builds the inbox command tree. Each subcommand is registered through AddLazy with its short
// description and a factory function, not as an already built command. The root holds only the
// flags that every subcommand shares.
std::unique_ptr<core::cli::Command> NewRootCmd() {
  // The NewCommand descriptor holds, in order: the name, a one-line summary, the long text, a list
  // of notes and a list of example invocations. Every example passes --db before the subcommand,
  // because --db belongs to the root.
  auto root = coord::NewCommand(
      {"inbox",
       "Worker-facing durable coordination bus",
       "Use inbox to coordinate durable worker-side execution through SQLite-backed threads, messages, leases, "
       "and artifacts.",
       {"Workers should use inbox directly to fetch or inspect one assigned thread, claim it, report progress, ask "
        "blocked questions, wait for answers, and finish with done or fail.",
        "Leaders usually use dirigo for planning and dispatch, then use inbox mainly for inspection or manual "
        "repair.",
        "fetch does not grant ownership; claim is the step that acquires the active lease."},
       {"inbox --db .agents/coord.db init", "inbox --db .agents/coord.db fetch --agent worker-a --status pending",
        "inbox --db .agents/coord.db claim --agent worker-a --thread thr_123",
        "inbox --db .agents/coord.db show --thread thr_123",
        "inbox --db .agents/coord.db update --agent worker-a --thread thr_123 --status in_progress --summary "
        "\"Started work\"",
        "inbox --db .agents/coord.db update --agent worker-a --thread thr_123 --status blocked --summary \"Need API "
        "decision\" --payload-json '{\"question\":\"Use v1 or v2?\"}'",
        "inbox --db .agents/coord.db wait-reply --thread thr_123 --after-event 10",
        "inbox --db .agents/coord.db done --agent worker-a --thread thr_123 --summary \"Finished\""}});
  // AddDbFlag puts the shared --db flag on the root. Each subcommand's Run reads it back through
  // coord::OpenDB or OpenDBForReading.
  coord::AddDbFlag(*root);
  // --json and --agent are persistent, so every subcommand accepts them. show and wait-reply
  // define no agent flag of their own and take the agent from GlobalAgent instead.
  root->PersistentBool("json", false, "Emit machine-readable JSON");
  root->PersistentString("agent", "", "Agent identity");

  // Each short description here is repeated in that command's own NewCommand descriptor, for
  // example send's. Change both together or the two texts will differ.
  root->AddLazy("init", "Initialize the shared SQLite database schema", NewInitCmd);
  root->AddLazy("send", "Create a thread with an initial directed message", NewSendCmd);
  root->AddLazy("fetch", "List candidate threads for an agent", NewFetchCmd);
  root->AddLazy("claim", "Acquire a lease on a pending thread", NewClaimCmd);
  root->AddLazy("renew", "Extend an existing lease", NewRenewCmd);
  root->AddLazy("release", "Hand a claimed thread back to pending", NewReleaseCmd);
  root->AddLazy("update", "Append a progress or blocked update to a thread", NewUpdateCmd);
  root->AddLazy("reply", "Reply inside an existing thread", NewReplyCmd);
  root->AddLazy("done", "Mark a thread complete", NewDoneCmd);
  root->AddLazy("fail", "Mark a thread failed", NewFailCmd);
  root->AddLazy("cancel", "Cancel a thread", NewCancelCmd);
  root->AddLazy("list", "List threads with filters", NewListCmd);
  root->AddLazy("watch", "Block until new matching activity appears", NewWatchCmd);
  root->AddLazy("wait-reply", "Block until a reply-like message appears in a thread", NewWaitReplyCmd);
  root->AddLazy("show", "Show one thread with message history", NewShowCmd);
  root->AddLazy("workspace", "Prepare the code workspace of a thread's work order", NewWorkspaceCmd);
  // mcp and version are added by helpers that take the root directly, unlike the lazily built
  // commands above.
  AddMcpCmd(*root);
  coord::AddVersion(*root);
  return root;
}

}  // namespace inbox::cli
