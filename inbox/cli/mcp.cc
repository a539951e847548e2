// inbox mcp: the inbox commands as tools, and the sets a worker or a leader needs.
#include "coord/mcp_cmd.h"
#include "inbox/cli/commands.h"

namespace inbox::cli {

void AddMcpCmd(core::cli::Command& root) {
  coord::McpProfile p;
  p.instructions =
      "Durable threads between a leader and workers. A worker's loop: fetch its pending threads, claim one "
      "(the lease makes it the holder), show it, report progress with update (status in_progress), renew the "
      "lease on long work, and finish with done or fail. To ask the leader, update with status blocked and the "
      "question, then wait_reply with after_event set to the cursor (next_event_id) of the last result; a wait "
      "that times out returns no_matching_work with next_event_id to resume from.";
  p.worker = {"fetch", "claim", "show", "workspace", "renew", "update", "done", "fail", "wait_reply", "release"};
  p.leader = {"init", "send", "reply", "list", "show", "watch", "wait_reply", "cancel"};
  p.read_only = {"fetch", "list", "watch"};
  p.destructive = {"cancel"};
  coord::AddMcpCommand(coord::Program::kInbox, root, std::move(p));
}

}  // namespace inbox::cli
