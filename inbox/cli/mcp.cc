// inbox mcp: the inbox commands as tools, the sets a worker or a leader
// needs, and what a server acting as one agent checks and adds around a call.
#include "core/strutil.h"
#include "coord/frame.h"
#include "coord/mcp_cmd.h"
#include "inbox/cli/commands.h"
#include "inbox/store/agent_reads.h"
#include "inbox/store/rows.h"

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
  auto db = coord::OpenDBForReading(inv);
  if (!db.ok()) return core::Status();  // the command reports it
  core::Result<Thread> t = SelectThread(**db, thread_id);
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
  } else if (word == "wait-reply" && !inv.Changed("after-event") && !inv.Changed("after-message")) {
    // Without a cursor, wait for a reply to the caller's own latest message.
    const std::string agent = inv.String("agent");
    auto db = coord::OpenDBForReading(inv);
    if (!agent.empty() && db.ok()) {  // else the command reports the database
      CORE_ASSIGN_OR_RETURN(int64_t cursor, LatestEventFrom(**db, inv.String("thread"), agent));
      if (cursor > 0) return std::vector<std::string>{"--after-event=" + std::to_string(cursor)};
    }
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
  auto db = coord::OpenDBForReading(inv);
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
      "cursor to wait again from.";
  p.worker = {"fetch",  "claim", "show", "workspace", "renew",      "update",
              "reply",  "done",  "fail", "wait_reply", "release"};
  p.leader = {"init", "send", "reply", "list", "show", "watch", "wait_reply", "cancel"};
  p.read_only = {"fetch", "list", "watch"};
  p.destructive = {"done", "fail", "cancel", "release"};
  p.idempotent = {"init", "claim", "done", "fail", "cancel", "release", "show", "wait_reply", "workspace"};
  p.identity = {"agent", "from"};
  p.titles = {
      {"init", "Create the tables"},     {"send", "Start a thread"},          {"fetch", "Threads waiting for you"},
      {"claim", "Claim a thread"},       {"renew", "Renew a lease"},          {"release", "Give a thread back"},
      {"update", "Report progress"},     {"reply", "Reply in a thread"},      {"done", "Finish as done"},
      {"fail", "Finish as failed"},      {"cancel", "Cancel a thread"},       {"list", "List threads"},
      {"watch", "Wait for activity"},    {"wait_reply", "Wait for a reply"},  {"show", "Show a thread"},
      {"workspace", "Prepare the workspace"},
  };
  p.descriptions = {
      {"init", "Create the coordination tables if they are missing."},
      {"send", "Start a thread with a first message to an agent."},
      {"fetch", "List threads addressed to you, pending ones by default; listing claims nothing."},
      {"claim",
       "Take a pending thread and hold its lease, which update, renew, release, done and fail need. It lasts "
       "lease_seconds; renew it before then on long work. Once it expires those calls are refused and the "
       "leader may reassign the task."},
      {"renew", "Extend your lease on a thread to lease_seconds from now."},
      {"release", "Give a claimed thread back: it is pending again and your lease ends."},
      {"update",
       "Report progress on a thread you hold: in_progress, or blocked with your question; wait for the answer "
       "from the result's next_event_id."},
      {"reply", "Add a message to a thread for the agent named by to."},
      {"done", "Finish a thread you hold, with a summary of the result. Your lease ends."},
      {"fail", "Finish a thread you hold as failed, with the reason. Your lease ends."},
      {"cancel", "Cancel a thread that has not finished."},
      {"list", "List threads, latest activity first, filtered by status, agent, run or task."},
      {"watch",
       "Wait for new activity on matching threads after after_event. Resume from the result's next_event_id."},
      {"wait_reply",
       "Wait for an answer on a thread after after_event (by default, after your own latest message); resume "
       "from the result's next_event_id."},
      {"show", "Show a thread and its messages; mark_read records that you read them."},
      {"workspace", "Prepare the code checkout that a thread's work order names."},
  };
  p.argument_descriptions = {
      {"artifacts", "Files to attach"},
      {"body", ""},
      {"summary", ""},
      {"limit", ""},
      {"dir", "Clone folder for a remote work order"},
      {"body_file", "File in the repository"},
      {"payload_json", ""},
      {"thread", ""},
      {"lease_seconds", ""},
      {"mark_read", ""},
      {"after_event", "next_event_id of an earlier result"},
      {"after_message", ""},
      {"kinds", "Message kinds to wake on"},
      {"fetch.status", ""},
      {"list.status", ""},
      {"watch.status", ""},
      {"update.status", ""},
      {"unread", "Only threads with unread messages"},
      {"timeout_seconds", "0 waits without end"},
  };
  p.before = Before;
  p.after = After;
  coord::AddMcpCommand(coord::Program::kInbox, root, std::move(p));
}

}  // namespace inbox::cli
