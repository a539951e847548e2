#include "coord/database.h"

#include <vector>

#include "core/files.h"
#include "core/strutil.h"
#include "coord/schema_files.h"

namespace coord {

namespace {

// The directory part of path, cleaned lexically: empty and "." elements
// dropped and ".." applied to the element before it, so "x/../coord.db" has
// the directory "." and creates nothing. "." when there is no directory part.
std::string DirectoryPart(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos < slash) {
    size_t next = path.find('/', pos);
    std::string elem = path.substr(pos, next - pos);
    pos = next + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string dir = (rooted ? "/" : "") + core::Join(parts, "/");
  return dir.empty() ? "." : dir;
}

}  // namespace

core::Result<std::unique_ptr<core::Db>> Open(const std::string& path) {
  std::string dir = DirectoryPart(path);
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
  for (const char* pragma : kPragmas) {
    core::Status st = db.value()->Exec(pragma);
    if (!st.ok()) return core::Status::Wrap("apply pragma " + core::Quote(pragma), st);
  }
  return std::move(db.value());
}

core::Status ApplyMigrations(core::Db& db) {
  // Immediate: on a fresh file the pass writes, and two processes creating the
  // schema together must queue on the busy timeout rather than fail.
  auto tx = core::Tx::Begin(db, core::Tx::kImmediate);
  if (!tx.ok()) return core::Status::Wrap("begin schema transaction", tx.status());
  for (const SchemaFile& f : EmbeddedSchemaFiles()) {
    core::Status st = db.Exec(f.text);
    if (!st.ok()) return core::Status::Wrap("apply schema file " + core::Quote(f.name), st);
  }
  core::Status st = tx.value()->Commit();
  if (!st.ok()) return core::Status::Wrap("commit schema transaction", st);
  return core::Status();
}

core::Result<std::unique_ptr<core::Db>> OpenAndMigrate(const std::string& path) {
  auto db = Open(path);
  if (!db.ok()) return db.status();
  CORE_RETURN_IF_ERROR(ApplyMigrations(*db.value()));
  return std::move(db.value());
}

}  // namespace coord
