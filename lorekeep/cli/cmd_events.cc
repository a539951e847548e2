// lorekeep events: the history of one entry.
#include "core/strutil.h"
#include "lorekeep/cli/command.h"
#include "core/path.h"

namespace lorekeep::cli {
namespace {

core::Result<store::EntryRef> BuildEntryRef(int64_t id, const std::string& repo,
                                            const std::string& kind, const std::string& key) {
  store::EntryRef ref;
  if (id > 0) {
    ref.id = id;
    return ref;
  }
  if (core::IsBlank(repo) || core::IsBlank(kind) || core::IsBlank(key)) {
    return core::Status::Error("either --id or --repo+--kind+--key is required");
  }
  CORE_ASSIGN_OR_RETURN(ref.repo_root, core::path::Abs(repo));
  ref.kind = kind;
  ref.key = key;
  return ref;
}

std::string EmptyDash(const std::string& s) { return core::IsBlank(s) ? "-" : s; }

}  // namespace

core::Status RunEvents(const std::vector<std::string>& args, Io& io) {
  FlagSet flags("events");
  std::string db, repo, kind, key;
  int64_t id = 0, limit = 0;
  AddDbFlag(flags, &db);
  flags.Int(&id, "id", 0, "Entry id");
  flags.String(&repo, "repo", "", "Repo root when resolving by kind/key");
  flags.String(&kind, "kind", "", "Knowledge kind when resolving by kind/key");
  flags.String(&key, "key", "", "Knowledge key when resolving by kind/key");
  flags.Int(&limit, "limit", 20, "Result limit");
  flags.SetUsage("Show verification and status-change history for one entry.",
                 {"Resolve the entry either by --id or by the combination of --repo, --kind, and "
                  "--key.",
                  "events is history-only; it does not modify entries."},
                 "lorekeep events --db ~/.codex/data/lorekeep.db --id 1");
  bool help = false;
  CORE_RETURN_IF_ERROR(flags.Parse(args, io.err, &help));
  if (help) return core::Status();
  // The reference is checked before the database is opened, so a call
  // without one never creates a database file.
  CORE_ASSIGN_OR_RETURN(store::EntryRef ref, BuildEntryRef(id, repo, kind, key));

  CORE_ASSIGN_OR_RETURN(std::unique_ptr<store::Store> s, OpenStore(db, /*init=*/false));
  CORE_ASSIGN_OR_RETURN(store::EntryListItem entry, s->ResolveEntry(ref));
  CORE_ASSIGN_OR_RETURN(std::vector<store::EventRecord> events, s->ListEvents(entry.id, limit));
  if (events.empty()) {
    io.out << "no events\n";
    return core::Status();
  }
  io.out << entry.kind << ":" << entry.key << " [" << entry.status << "] #" << entry.id << "\n";
  for (const store::EventRecord& e : events) {
    io.out << "- " << store::FormatTimestamp(e.created_at) << " " << e.event_type;
    if (!e.from_status.empty() || !e.to_status.empty()) {
      io.out << " (" << EmptyDash(e.from_status) << " -> " << EmptyDash(e.to_status) << ")";
    }
    io.out << "\n";
    if (!e.reason.empty()) io.out << "  reason: " << e.reason << "\n";
  }
  return core::Status();
}

}  // namespace lorekeep::cli
