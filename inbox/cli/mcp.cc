// inbox mcp: the inbox commands as tools, the sets a worker or a leader
// needs, and what a server acting as one agent checks and adds around a call.
#include "core/strutil.h"
#include "coord/frame.h"
#include "coord/mcp_cmd.h"
#include "coord/rows/rows.h"
#include "inbox/cli/commands.h"
#include "inbox/store/agent_reads.h"

namespace inbox::cli {
namespace {

using core::json::Value;

core::Status Refused(const std::string& message) {
  return core::Status::Coded(core::StatusCode::kFailedPrecondition, message);
}

// claim: the holder asking again is told it holds the lease; a server acting
// as one agent claims only threads addressed to it (or to nobody).
core::Status CheckClaim(const core::cli::Invocation& inv, const std::string& server_agent) {
  const std::string thread_id = inv.String("thread");
  const std::string agent = server_agent.empty() ? inv.String("agent") : server_agent;
  auto db = coord::OpenDB(inv);
  if (!db.ok()) return core::Status();  // the command reports it
  core::Result<coord::Thread> t = coord::SelectThread(**db, thread_id);
  if (!t.ok()) return core::Status();  // the same
  CORE_ASSIGN_OR_RETURN(std::string holder, ActiveHolder(**db, thread_id));
  if (!agent.empty() && holder == agent) {
    return Refused("you already hold the lease on thread " + thread_id + "; renew it to keep it longer");
  }
  if (!server_agent.empty() && !t->assigned_to.empty() && t->assigned_to != server_agent) {
    return Refused("thread " + thread_id + " is assigned to " + t->assigned_to + ", not to " + server_agent);
  }
  return core::Status();
}

core::Result<std::vector<std::string>> Before(const core::cli::Invocation& inv, const std::string& server_agent) {
  const std::string& word = inv.command().use;
  if (word == "claim") {
    CORE_RETURN_IF_ERROR(CheckClaim(inv, server_agent));
  } else if (word == "wait-reply") {
    // The tool only reads: the answer is marked read by mark_read, not here.
    std::vector<std::string> extra = {"--agent="};
    // Without a cursor, wait for a reply to the caller's own latest message.
    const std::string agent = inv.String("agent");
    if (!inv.Changed("after-event") && !inv.Changed("after-message") && !agent.empty()) {
      auto db = coord::OpenDB(inv);
      if (db.ok()) {  // else the command reports the database
        CORE_ASSIGN_OR_RETURN(int64_t cursor, LatestEventFrom(**db, inv.String("thread"), agent));
        if (cursor > 0) extra.push_back("--after-event=" + std::to_string(cursor));
      }
    }
    return extra;
  }
  return std::vector<std::string>();
}

// A write's result carries the cursor a following wait resumes from: the
// event that recorded its message.
void After(const core::cli::Invocation& inv, Value& data) {
  const Value* message = data.Find("message");
  if (!message || !message->is_object() || data.Find("next_event_id")) return;
  const Value& id = (*message)["message_id"];
  const Value& thread = (*message)["thread_id"];
  if (!id.is_string() || !thread.is_string()) return;
  auto db = coord::OpenDB(inv);
  if (!db.ok()) return;
  core::Result<int64_t> event = EventOfMessage(**db, thread.text(), id.text());
  if (event.ok() && *event > 0) data.Set("next_event_id", Value::Int(*event));
}

}  // namespace

void AddMcpCmd(core::cli::Command& root) {
  coord::McpProfile p;
  p.instructions =
      "Durable threads between a leader and workers. A worker's loop: fetch your pending threads, claim one (the "
      "lease makes you its holder), show it, update with status in_progress, renew the lease on long work, and "
      "finish with done or fail. To ask the leader, update with status blocked and the question, then wait_reply "
      "with after_event set to that result's next_event_id; a wait that times out returns woke false and the "
      "cursor to wait again from. show and wait_reply only read; mark_read records what you read. Files named by "
      "body_file must be inside the repository.";
  p.worker = {"fetch", "claim", "show", "workspace",  "renew",  "update",
              "reply", "done",  "fail", "wait_reply", "release"};
  p.leader = {"init", "send", "reply", "list", "show", "watch", "wait_reply", "cancel"};
  // show and wait_reply only read; marking a thread read is mark_read's
  // (show with --mark-read), so a worker's most frequent calls need no approval.
  p.read_only = {"fetch", "list", "watch", "show", "wait_reply"};
  p.variants = {{"mark_read", "show", {{"mark-read", "true"}}}};
  // Where a command names its caller with a flag of its own (from), or only
  // marking read needs one (show), the global agent is no argument.
  // A wait resumes from next_event_id, which every result carries.
  p.hidden_flags = {"show.mark-read", "show.agent", "reply.agent", "send.agent", "wait_reply.after-message"};
  p.cursor = {"claim"};  // After adds the cursor of its message
  p.destructive = {"done", "fail", "cancel", "release"};
  p.idempotent = {"init", "claim", "done", "fail", "cancel", "release", "mark_read", "workspace"};
  p.identity = {"agent", "from"};
  p.titles = {
      {"init", "Create the tables"},
      {"send", "Start a thread"},
      {"fetch", "Your threads"},
      {"claim", "Claim"},
      {"renew", "Renew"},
      {"release", "Give back"},
      {"update", "Progress"},
      {"reply", "Reply"},
      {"done", "Done"},
      {"fail", "Failed"},
      {"cancel", "Cancel a thread"},
      {"list", "List threads"},
      {"watch", "Wait for activity"},
      {"wait_reply", "Await reply"},
      {"show", "Read a thread"},
      {"mark_read", "Mark a thread read"},
      {"workspace", "Check out"},
  };

  p.descriptions = {
      {"init", "Create the coordination tables if they are missing."},
      {"send", "Start a thread with a first message to an agent."},
      {"fetch", "Your threads, pending ones by default."},
      {"claim",
       "Hold a thread's lease for lease_seconds: your writes to the thread need it. Renew it on long work; once "
       "expired they are refused and the task may go to another worker."},
      {"renew", "Hold the lease lease_seconds from now."},
      {"release", "Give a thread back as pending."},
      {"update", "Report in_progress, or blocked with a question."},
      {"reply", "Add a message for the agent named by to."},
      {"done", "Finish a thread you hold with its result."},
      {"fail", "Finish a thread you hold as failed."},
      {"cancel", "Cancel a thread that has not finished."},
      {"list", "Threads, latest activity first, filtered by status, agent, run or task."},
      {"watch", "Wait for activity on matching threads after after_event."},
      {"wait_reply", "Wait for an answer after after_event (default: your latest message)."},
      {"show", "A thread and its messages."},
      {"mark_read", "show, and mark the messages read for fetch's unread."},
      {"workspace", "Prepare the checkout a work order names."},
  };
  // Most arguments say what they are by their names.
  p.argument_descriptions = {
      {"artifacts", ""},     {"body", ""},          {"summary", ""},      {"limit", ""},         {"dir", ""},
      {"body_file", ""},     {"payload_json", ""},  {"thread", ""},       {"lease_seconds", ""}, {"mark_read", ""},
      {"after_event", ""},   {"after_message", ""}, {"kinds", ""},        {"kind", ""},          {"to", ""},
      {"agent", ""},         {"from", ""},          {"fetch.status", ""}, {"list.status", ""},   {"watch.status", ""},
      {"update.status", ""}, {"unread", ""},
  };
  p.before = Before;
  p.after = After;
  coord::AddMcpCommand(coord::Program::kInbox, root, std::move(p));
}

}  // namespace inbox::cli
