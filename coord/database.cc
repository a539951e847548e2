#include "coord/database.h"

#include <chrono>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/path.h"
#include "core/strutil.h"
#include "coord/schema_files.h"
#include "coord/schema_objects.h"

namespace coord {

core::Result<std::unique_ptr<core::Db>> Open(const std::string& path) {
  // The directory part is cleaned first, so "x/../coord.db" creates no "x".
  std::string dir = core::path::Dir(path);
  if (dir != ".") CORE_RETURN_IF_ERROR(core::MakeDirs(dir));

  static const char* const kPragmas[] = {"PRAGMA foreign_keys = ON;", "PRAGMA journal_mode = WAL;",
                                         "PRAGMA busy_timeout = 5000;"};
  auto db = core::Db::Open(path);
  if (!db.ok()) {
    // SQLite opens the file here, so a path that cannot be opened is reported
    // like a failure of the first setting, where a lazily opened handle fails.
    if (db.status().message() == "out of memory") return core::Status::Wrap("open sqlite database", db.status());
    return core::Status::Wrap("apply pragma " + core::Quote(kPragmas[0]), db.status());
  }
  // Wait on a busy file from the first statement on, so that processes opening
  // a fresh file together queue up instead of failing on the journal switch.
  db.value()->SetBusyTimeout(5000);
  // Switching a fresh file to WAL can report busy without consulting the
  // busy handler (while another process is doing the same switch), so a busy
  // setting is retried for as long as the busy timeout would have waited.
  for (const char* pragma : kPragmas) {
    core::Status st;
    for (int attempt = 0;; attempt++) {
      st = db.value()->Exec(pragma);
      if (st.ok() || !core::IsBusy(st) || attempt >= 500) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!st.ok()) return core::Status::Wrap("apply pragma " + core::Quote(pragma), st);
  }
  return std::move(db.value());
}

namespace {

// True when the file already holds every object the schema files create, so
// the pass would change nothing. Read without a transaction of its own: a
// command on a complete file, a read included, never waits for the write
// lock just to learn that. Any doubt (a failed read) answers false and sends
// the open down the locked pass, which reports failures as it always has.
bool SchemaInPlace(core::Db& db) {
  std::set<std::pair<std::string, std::string>> present;
  core::Status st =
      core::ForEachRow(db, core::kNoStep, "SELECT type, name FROM sqlite_master",
                       [&](const core::Stmt& s) { present.emplace(s.Text(0), core::AsciiLower(s.Text(1))); });
  if (!st.ok()) return false;
  for (const SchemaObject& o : EmbeddedSchemaObjects()) {
    if (present.count({o.type, o.name}) == 0) return false;
  }
  return true;
}

}  // namespace

core::Status ApplyMigrations(core::Db& db) {
  if (SchemaInPlace(db)) return core::Status();
  // Immediate: on a fresh file the pass writes, and two processes creating the
  // schema together must queue on the busy timeout rather than fail; the
  // second one then finds every object present and changes nothing.
  auto apply_all = [&]() -> core::Status {
    for (const SchemaFile& f : EmbeddedSchemaFiles()) {
      core::Status st = db.Exec(f.text);
      if (!st.ok()) return core::Status::Wrap("apply schema file " + core::Quote(f.name), st);
    }
    return core::Status();
  };
  return core::InTransaction(db, {"begin schema transaction", "commit schema transaction", core::Tx::kImmediate},
                             apply_all);
}

core::Result<std::unique_ptr<core::Db>> OpenAndMigrate(const std::string& path) {
  auto db = Open(path);
  if (!db.ok()) return db.status();
  CORE_RETURN_IF_ERROR(ApplyMigrations(*db.value()));
  return std::move(db.value());
}

}  // namespace coord
