#include "coord/database.h"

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

// True when the file already holds every object the schema files create, so
// the pass would change nothing. Read without a transaction of its own: a
// command on a complete file, a read included, never waits for the write
// lock just to learn that. Any doubt (a failed read) answers false and sends
// the open down the locked pass, which reports failures as it always has.
// The first object of the built-in schema that the catalogue lacks, nullptr
// when none is; an unreadable catalogue is an error. Indexes are skipped
// when !with_indexes.
core::Result<const SchemaObject*> FirstMissingObject(core::Db& db, bool with_indexes = true) {
  std::set<std::pair<std::string, std::string>> present;
  CORE_RETURN_IF_ERROR(db.ForEachSchemaObject([&](std::string_view type, std::string_view name) {
    present.emplace(std::string(type), core::AsciiLower(name));
  }));
  for (const SchemaObject& o : EmbeddedSchemaObjects()) {
    if (!with_indexes && o.type == "index") continue;
    if (present.count({o.type, o.name}) == 0) return &o;
  }
  return static_cast<const SchemaObject*>(nullptr);
}

bool SchemaInPlace(core::Db& db) {
  auto missing = FirstMissingObject(db);
  return missing.ok() && *missing == nullptr;
}

}  // namespace

core::Status ApplyMigrations(core::Db& db) {
  if (SchemaInPlace(db)) return core::Status();
  // Immediate: on a fresh file the pass writes, and two processes creating the
  // schema together must queue on the busy timeout rather than fail; the
  // second one then finds every object present and changes nothing.
  auto apply_all = [&]() -> core::Status {
    for (const SchemaFile& f : EmbeddedSchemaFiles()) {
      bool own = db.engine() == core::Db::Engine::kPostgres && f.postgres_text;
      core::Status st = db.Exec(own ? std::string(f.postgres_text) : db.AdaptSchema(f.text));
      if (!st.ok()) return core::Status::Wrap("apply schema file " + core::Quote(f.name), st);
    }
    return core::Status();
  };
  return core::InTransaction(db, {"begin schema transaction", "commit schema transaction", core::Tx::kImmediate},
                             apply_all);
}

core::Result<std::unique_ptr<core::Db>> OpenAndMigrate(const core::DbLocation& where) {
  auto db = Open(where);
  if (!db.ok()) return db.status();
  CORE_RETURN_IF_ERROR(ApplyMigrations(*db.value()));
  return std::move(db.value());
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
  auto missing = FirstMissingObject(*db.value(), /*with_indexes=*/false);
  if (!missing.ok()) return core::Status::Wrap(kStep, missing.status());
  if (*missing != nullptr) {
    return core::Status::Wrap(kStep, core::Status::Error("schema missing: " + std::string((*missing)->type) + " " +
                                                         std::string((*missing)->name)));
  }
  return std::move(db.value());
}

}  // namespace coord
