// dirigo blocked and answer: the queue of workers' open questions and the
// leader's answers.
#include "core/json_parse.h"
#include "core/strutil.h"
#include "core/utf8.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/dirigo_store.h"

namespace dirigo::cli {
namespace {

// How much of a question the text listing shows.
constexpr size_t kQuestionBytes = 400;

// The question itself, beyond its summary line: the payload's "question"
// text when it has one, else the body; runs of white space made one blank
// and cut to kQuestionBytes on a character boundary. Empty when there is
// nothing but the summary.
std::string QuestionText(const coord::Message& m) {
  std::string text;
  auto payload = core::json::Parse(m.payload_json);
  // A payload that fails to parse, or has no string "question", falls through to the body.
  if (payload.ok()) {
    const core::json::Value* q = payload->Find("question");
    if (q && q->is_string()) text = q->text();
  }
  if (core::IsBlank(text)) text = m.body;
  std::string flat;
  bool space = false;
  for (char c : text) {
    // A blank is added only once a later non-space character follows, so leading and trailing
    // white space vanish, e.g. "  a \n b  " becomes "a b".
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      space = !flat.empty();
      continue;
    }
    if (space) flat += ' ';
    space = false;
    flat += c;
  }
  // A question that only repeats the trimmed summary returns empty, so the listing does not print
  // the same text twice.
  if (flat == core::Trim(m.summary)) return "";
  if (flat.size() > kQuestionBytes) {
    // The cut lands on a character start at or before byte 400, and the three-byte ellipsis
    // follows it, so the result can reach 403 bytes.
    flat = flat.substr(0, core::CharStartAtOrBefore(flat, kQuestionBytes)) + "\u2026";
  }
  return flat;
}

core::Result<core::cli::Output> RunBlocked(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  DirigoStore store(*db);
  // Fresh state first, as status does: a worker's question is listed without
  // a reconcile in between.
  CORE_RETURN_IF_ERROR(store.ReconcileRun(inv.String("run")).status());
  CORE_ASSIGN_OR_RETURN(std::vector<BlockedTask> blocked, store.ListBlockedTasks(inv.String("run")));
  // The list becomes an array only when the first task arrives, which gives the "array|null"
  // declared in returns.
  core::json::Value list;  // null when the queue is empty
  std::vector<std::string> lines;
  for (const BlockedTask& b : blocked) {
    if (list.kind() == core::json::Value::kNull) list = core::json::Value::Array();
    core::json::Value v = core::json::Value::Object();
    core::json::Value task = ToJson(b.task);
    // The stall record, when there is one, is nested inside the task object and not placed beside
    // it.
    if (b.stalled) task.Set("stalled", ToJson(*b.stalled));
    v.Set("task", std::move(task));
    v.Set("attempt", ToJson(b.attempt));
    v.Set("question", coord::MessageJson(b.question));
    list.Push(std::move(v));
    // Text form: the task id and summary separated by a tab, an optional tab and stall sentence,
    // then an indented question line when QuestionText has more to say.
    std::string line = b.task.task_id + "\t" + b.question.summary;
    if (b.stalled) line += "\t" + StallSentence(*b.stalled);
    std::string question = QuestionText(b.question);
    if (!question.empty()) line += "\n  question: " + question;
    lines.push_back(std::move(line));
  }
  // The placeholder only affects the text; the JSON value stays null.
  if (lines.empty()) lines.push_back("no blocked tasks");
  return coord::Success("blocked", coord::Data("blocked", std::move(list)), core::Join(lines, "\n"));
}

core::Result<core::cli::Output> RunAnswer(const core::cli::Invocation& inv) {
  // The body is resolved first, so a problem with --body or --body-file is reported before the
  // database is opened.
  CORE_ASSIGN_OR_RETURN(std::string body, coord::ResolveBodyValue(inv.String("body"), inv.String("body-file")));
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  DirigoStore store(*db);
  // The same reconcile as blocked runs here, so the answer is made against fresh state.
  CORE_RETURN_IF_ERROR(store.ReconcileRun(inv.String("run")).status());
  CORE_ASSIGN_OR_RETURN(AnswerResult r,
                        store.AnswerTask({inv.String("run"), inv.String("task"), body, inv.String("payload-json")}));
  core::json::Value data = coord::Data("attempt", ToJson(r.attempt));
  data.Set("message", coord::MessageJson(r.message));
  data.Set("task", ToJson(r.task));
  data.Set("thread", coord::ThreadJson(r.thread));
  return coord::Success("answer", std::move(data),
                        "answered task " + r.task.task_id + " on thread " + r.thread.thread_id);
}

}  // namespace

std::unique_ptr<core::cli::Command> NewBlockedCmd() {
  auto cmd = coord::NewCommand(
      {"blocked",
       "List blocked tasks and their latest question",
       "Use blocked to list tasks whose active attempt is blocked together with the latest question the leader "
       "needs to answer.",
       {"Use blocked before answer when you want a compact queue of unresolved worker questions instead of the "
        "full run view from status."},
       {"dirigo --db .agents/coord.db blocked --run blog_mvp_001",
        "dirigo --db .agents/coord.db --json blocked --run blog_mvp_001"}});
  cmd->String("run", "", "Run ID");
  cmd->Required("run");
  cmd->returns = "blocked:array|null";
  cmd->run = RunBlocked;
  return cmd;
}

std::unique_ptr<core::cli::Command> NewAnswerCmd() {
  auto cmd = coord::NewCommand(
      {"answer",
       "Answer the active blocked question for a task",
       "Use answer to write one response back into the active blocked attempt thread for a task.",
       {"Use body for human-readable guidance, payload-json for structured decisions, or both when workers need a "
        "stable machine-readable contract.",
        "answer targets the current active blocked attempt for the task; it is not a generic freeform message "
        "append."},
       {"dirigo --db .agents/coord.db answer --run blog_mvp_001 --task T2 --body \"Use stdout for MVP.\"",
        "dirigo --db .agents/coord.db answer --run blog_mvp_001 --task T2 --payload-json "
        "'{\"decision\":\"stdout\",\"source\":\"leader\"}'"}});
  cmd->String("run", "", "Run ID");
  cmd->String("task", "", "Task ID");
  cmd->String("body", "", "Answer body");
  cmd->String("body-file", "", "Read answer body from file");
  cmd->FindFlag("body-file")->local_path = true;
  cmd->String("payload-json", "", "Structured payload JSON string");
  cmd->FindFlag("payload-json")->json_text = true;
  // Only run and task are required; body, body-file and payload-json are all optional flags here.
  cmd->Required("run");
  cmd->Required("task");
  cmd->returns = "attempt:object message:object task:object thread:object";
  cmd->run = RunAnswer;
  return cmd;
}

}  // namespace dirigo::cli
