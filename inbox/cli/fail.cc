// inbox fail: the lease holder closes the thread unsuccessfully.
#include "coord/frame.h"
#include "inbox/cli/commands.h"
#include "inbox/cli/common.h"

namespace inbox::cli {

// Builds fail with exactly the flags and flow of done, through AddCompleteFlags and RunComplete.
std::unique_ptr<core::cli::Command> NewFailCmd() {
  auto cmd = coord::NewCommand(
      {"fail",
       "Mark a thread failed",
       "Use fail to close a claimed thread unsuccessfully and record the failure summary.",
       {"fail is a terminal operation; use it when the attempt cannot complete successfully.",
        "Include a short summary and enough detail for the leader to decide on retry, reassignment, or "
        "cancellation."},
       {"inbox --db .agents/coord.db fail --agent worker-a --thread thr_123 --summary \"Blocked by migration issue\" "
        "--body \"Previous schema state is inconsistent.\""}});
  AddCompleteFlags(*cmd);
  cmd->returns = kThreadMessageReturns;
  // The only differences from done are failed=true and the name "fail" in the result and text.
  cmd->run = [](const core::cli::Invocation& inv) { return RunComplete(inv, "fail", true); };
  return cmd;
}

}  // namespace inbox::cli
