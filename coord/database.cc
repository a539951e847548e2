#include "coord/database.h"

#include <iostream>
#include <set>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/git_exclude.h"
#include "core/path.h"
#include "core/strutil.h"
#include "coord/schema_files.h"
#include "coord/schema_objects.h"

namespace coord {

namespace {

core::DbOpenOptions WriterOptions() {
  core::DbOpenOptions opts;
  opts.foreign_keys = true;
  opts.write_ahead_log = true;
  opts.busy_timeout_ms = 5000;
  // The last connection to close checkpoints only a log past 128 KiB: a
  // smaller one stays for the next process, which rebuilds its index from it
  // (cheap at that size), and a command skips the checkpoint's syncs. Never
  // checkpointing on close would not do: a process that opens the file alone
  // rebuilds the index and loses the record of what was checkpointed, so the
  // log is never restarted and grows without bound (scripts/bench-wal.sh).
  opts.checkpoint_on_close = true;
  opts.keep_log_below_bytes = 128 * 1024;
  return opts;
}

}  // namespace

core::Result<std::unique_ptr<core::Db>> Open(const core::DbLocation& where) {
  // The directory part is cleaned first, so "x/../coord.db" creates no "x".
  std::string dir = core::path::Dir(where.text);
  if (where.IsFile() && dir != ".") CORE_RETURN_IF_ERROR(core::MakeDirs(dir));
  bool creates = where.IsNewFile();
  auto db = core::Db::Open(where, WriterOptions());
  // A file made inside a git work tree goes into the repository's exclude
  // file, so it never makes the tree dirty (a code dispatch needs it clean).
  // Only on creation, so an ordinary open starts no git; and a failure here
  // is only untidiness, which must not fail the open.
  if (db.ok() && creates) (void)core::ExcludeNewFileFromGit(where.text);
  return db;
}

namespace {

// The objects of the built-in schema that the catalogue lacks, in schema
// order; an unreadable catalogue is an error. Read without a transaction of
// its own: a command on a complete file, a read included, never waits for
// the write lock just to learn that.
core::Result<std::vector<const SchemaObject*>> MissingObjectsIn(core::Db& db) {
  std::set<std::pair<std::string, std::string>> present;
  CORE_RETURN_IF_ERROR(db.ForEachSchemaObject([&](std::string_view type, std::string_view name) {
    present.emplace(std::string(type), core::AsciiLower(name));
  }));
  std::vector<const SchemaObject*> missing;
  for (const SchemaObject& o : EmbeddedSchemaObjects()) {
    if (present.count({o.type, o.name}) == 0) missing.push_back(&o);
  }
  return missing;
}

bool OnlyIndexes(const std::vector<const SchemaObject*>& objects) {
  for (const SchemaObject* o : objects) {
    if (o->type != "index") return false;
  }
  return true;
}

std::string Named(const SchemaObject& o) { return o.type + " " + o.name; }

// "table threads, index idx_x" for the first few, then how many more.
std::string NamedList(const std::vector<const SchemaObject*>& objects) {
  constexpr size_t kNamed = 5;
  std::vector<std::string> names;
  for (size_t i = 0; i < objects.size() && i < kNamed; ++i) names.push_back(Named(*objects[i]));
  std::string out = core::Join(names, ", ");
  if (objects.size() > kNamed) out += " (and " + std::to_string(objects.size() - kNamed) + " more)";
  return out;
}

core::Status ApplyAll(core::Db& db) {
  // Immediate: on a fresh file the pass writes, and two processes creating the
  // schema together must queue on the busy timeout rather than fail; the
  // second one then finds every object present and changes nothing.
  auto apply_all = [&]() -> core::Status {
    for (const SchemaFile& f : EmbeddedSchemaFiles()) {
      core::Status st = db.Exec(db.SchemaText(f.text, f.postgres_text));
      if (!st.ok()) return core::Status::Wrap("apply schema file " + core::Quote(f.name), st);
    }
    return core::Status();
  };
  return core::InTransaction(db, {"begin schema transaction", "commit schema transaction", core::Tx::kImmediate},
                             apply_all);
}

}  // namespace

core::Result<std::vector<SchemaObject>> MissingSchemaObjects(core::Db& db) {
  CORE_ASSIGN_OR_RETURN(auto missing, MissingObjectsIn(db));
  std::vector<SchemaObject> out;
  for (const SchemaObject* o : missing) out.push_back(*o);
  return out;
}

core::Status ApplyMigrations(core::Db& db) {
  auto missing = MissingObjectsIn(db);
  // Any doubt (an unreadable catalogue) sends the open down the locked
  // pass, which reports failures as it always has.
  if (missing.ok() && missing->empty()) return core::Status();
  return ApplyAll(db);
}

core::Result<std::unique_ptr<core::Db>> OpenAndMigrate(const core::DbLocation& where) {
  auto db = Open(where);
  if (!db.ok()) return db.status();
  auto missing = MissingObjectsIn(**db);
  if (missing.ok() && missing->empty()) return std::move(db.value());
  core::Status applied = ApplyAll(**db);
  if (applied.ok()) return std::move(db.value());
  // A SQLite file belongs to whoever opens it: its failures are reported as
  // they are.
  if (!missing.ok() || !(*db)->SeparatesRoles()) return applied;
  // A server role that may use the tables but not change the schema (the
  // agents' role of a team database) cannot add what an upgrade brought.
  // Without an index every statement still gives the same answer, only
  // slower: go on, and say once what the owner should run. Anything else
  // missing stops the command.
  if (OnlyIndexes(*missing)) {
    std::cerr << "notice: the coordination database lacks " << NamedList(*missing)
              << " and this role cannot add it; commands work without it, only slower. Run `dirigo db migrate` "
                 "as the database's owner to add it.\n";
    return std::move(db.value());
  }
  return core::Status::WithCause("the coordination database lacks " + NamedList(*missing) +
                                     " and this role could not create it (" + applied.message() +
                                     "); run `dirigo db migrate` as the database's owner",
                                 applied);
}

core::Result<std::unique_ptr<core::Db>> OpenReadOnly(const core::DbLocation& where) {
  constexpr std::string_view kStep = "open database read-only";
  core::DbOpenOptions opts;
  opts.read_only = true;
  opts.foreign_keys = true;
  opts.busy_timeout_ms = 5000;
  auto db = core::Db::Open(where, opts);
  if (!db.ok()) return core::Status::Wrap(kStep, db.status());
  // A file last opened by an older version may lack an index added since:
  // reads are the same without it, only slower, and the next command that
  // writes adds it.
  auto missing = MissingObjectsIn(*db.value());
  if (!missing.ok()) return core::Status::Wrap(kStep, missing.status());
  std::vector<const SchemaObject*> tables;
  for (const SchemaObject* o : *missing) {
    if (o->type != "index") tables.push_back(o);
  }
  if (tables.empty()) return std::move(db.value());
  size_t all_tables = 0;
  for (const SchemaObject& o : EmbeddedSchemaObjects()) all_tables += o.type == "table" ? 1 : 0;
  size_t missing_tables = 0;
  for (const SchemaObject* o : tables) missing_tables += o->type == "table" ? 1 : 0;
  if (missing_tables == all_tables) {
    return core::Status::Coded(core::StatusCode::kNotFound,
                               "no coordination data yet: the database holds no coordination schema; any writing "
                               "command, or `dirigo db migrate`, creates it");
  }
  return core::Status::Wrap(kStep, core::Status::Error("schema missing: " + Named(*tables.front()) +
                                                       "; run `dirigo db migrate` as the database's owner"));
}

}  // namespace coord
