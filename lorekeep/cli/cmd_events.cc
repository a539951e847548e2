// lorekeep events: the history of one entry.
#include "core/path.h"
#include "core/strutil.h"
#include "lorekeep/cli/command.h"

namespace lorekeep::cli {
namespace {

// A positive id wins and repo, kind and key are then ignored even when given; with id 0 all three
// must be non-blank, so for example --kind alone fails with invalid input, and the repo is made
// absolute before it is used to look up the entry.
core::Result<store::EntryRef> BuildEntryRef(int64_t id, const std::string& repo, const std::string& kind,
                                            const std::string& key) {
  store::EntryRef ref;
  if (id > 0) {
    ref.id = id;
    return ref;
  }
  if (core::IsBlank(repo) || core::IsBlank(kind) || core::IsBlank(key)) {
    return InvalidInput("either --id or --repo+--kind+--key is required");
  }
  CORE_ASSIGN_OR_RETURN(ref.repo_root, core::path::Abs(repo));
  ref.kind = kind;
  ref.key = key;
  return ref;
}

// A blank status shows as a dash, so a change from no status to confirmed reads "(- ->
// confirmed)".
std::string EmptyDash(const std::string& s) { return core::IsBlank(s) ? "-" : s; }

void Flags(core::cli::Command& cmd) {
  AddDbFlag(cmd);
  AddJsonFlag(cmd);
  cmd.Int("id", 0, "Entry id");
  cmd.String("repo", "", "Repo root when resolving by kind/key");
  cmd.String("kind", "", "Knowledge kind when resolving by kind/key");
  cmd.String("key", "", "Knowledge key when resolving by kind/key");
  // The limit defaults to 20 and is passed to ListEvents as given.
  cmd.Int("limit", 20, "Result limit");
}

Outcome Run(const core::cli::Invocation& inv, Session& session) {
  // The reference is checked before the database is opened, so a call
  // without one never creates a database file.
  CORE_ASSIGN_OR_RETURN(store::EntryRef ref,
                        BuildEntryRef(inv.Int("id"), inv.String("repo"), inv.String("kind"), inv.String("key")));

  CORE_ASSIGN_OR_RETURN(store::Store * s, session.Open(inv, /*init=*/false));
  // The events are read by the resolved entry's id, so both ways of naming an entry reach the same
  // history.
  CORE_ASSIGN_OR_RETURN(store::EntryListItem entry, s->ResolveEntry(ref));
  CORE_ASSIGN_OR_RETURN(std::vector<store::EventRecord> events, s->ListEvents(entry.id, inv.Int("limit")));
  // The JSON records keep the evidence, which the text output leaves out.
  core::json::Value records = core::json::Value::Array();
  for (const store::EventRecord& e : events) {
    core::json::Value v = core::json::Value::Object();
    v.Set("id", core::json::Value::Int(e.id));
    v.Set("event_type", core::json::Value::Str(e.event_type));
    v.Set("from_status", core::json::Value::Str(e.from_status));
    v.Set("to_status", core::json::Value::Str(e.to_status));
    v.Set("reason", core::json::Value::Str(e.reason));
    v.Set("evidence", core::json::Value::Str(e.evidence));
    v.Set("created_at", core::json::Value::Str(store::FormatTimestamp(e.created_at)));
    records.Push(std::move(v));
  }
  core::json::Value subject = core::json::Value::Object();
  subject.Set("id", core::json::Value::Int(entry.id));
  subject.Set("repo", core::json::Value::Str(entry.repo_path));
  subject.Set("kind", core::json::Value::Str(entry.kind));
  subject.Set("key", core::json::Value::Str(entry.key));
  subject.Set("status", core::json::Value::Str(entry.status));
  core::json::Value data = core::json::Value::Object();
  data.Set("entry", std::move(subject));
  data.Set("events", std::move(records));
  // With no events the data still carries the entry and an empty array; only the text shrinks to
  // one line.
  if (events.empty()) return Outcome("no events\n", std::move(data));
  // The header reads, for example, "term:AITask [confirmed] #1".
  std::string out = entry.kind + ":" + entry.key + " [" + entry.status + "] #" + std::to_string(entry.id) + "\n";
  for (const store::EventRecord& e : events) {
    out += "- " + store::FormatTimestamp(e.created_at) + " " + e.event_type;
    // The arrow appears when either status is set; when both are empty the line shows only the
    // time and event type.
    if (!e.from_status.empty() || !e.to_status.empty()) {
      out += " (" + EmptyDash(e.from_status) + " -> " + EmptyDash(e.to_status) + ")";
    }
    out += "\n";
    // A reason gets its own indented line under its event; an empty reason adds nothing.
    if (!e.reason.empty()) out += "  reason: " + e.reason + "\n";
  }
  return Outcome(std::move(out), std::move(data));
}

}  // namespace

// The last string lists the output fields and their types, matching the two keys Run sets in data.
const CommandDef kEventsCommand = {
    "events",
    "Show history for one entry",
    "Show verification and status-change history for one entry.",
    {"Resolve the entry either by --id or by the combination of --repo, --kind, and --key.",
     "events is history-only; it does not modify entries."},
    "lorekeep events --db ~/.codex/data/lorekeep.db --id 1",
    Flags,
    Run,
    "entry:object events:array",
};

}  // namespace lorekeep::cli
