/*
 * Supplies the database readers behind the lorekeep sandbox. Contents returns a SQLite file's
 * bytes, or on PostgreSQL the AllRows dump joined by newlines. AllRows walks the six lorekeep
 * tables in a fixed order. AliasClashMessage returns the duplicate-alias error text of whichever
 * engine the run uses.
 */
#include "lorekeep/e2e/harness.h"

#include "core/files.h"
#include "core/strutil.h"

namespace lorekeep::e2e {

std::string Sandbox::Contents() const {
  if (!core::testing::OnPostgres()) {
    auto bytes = core::ReadFile(Db());
    return bytes.ok() ? *bytes : std::string("<none>");
  }
  return core::Join(AllRows(Db()), "\n");
}

std::vector<std::string> AllRows(const std::string& db) {
  std::vector<std::string> out;
  for (const char* t : {"repos", "knowledge_entries", "knowledge_dependencies", "knowledge_aliases", "knowledge_links",
                        "knowledge_events"}) {
    // ORDER BY id keeps the dump stable, so two dumps compare equal only when the rows themselves
    // match.
    for (const auto& r : core::testing::QueryRows(db, std::string("SELECT * FROM ") + t + " ORDER BY id")) {
      out.push_back(std::string(t) + ": " + core::Join(r, "|"));
    }
  }
  return out;
}

std::string Sandbox::AliasClashMessage() {
  return core::testing::OnPostgres()
             ? "duplicate key value violates unique constraint \"knowledge_aliases_entry_id_normalized_alias_key\""
             : "UNIQUE constraint failed: knowledge_aliases.entry_id, knowledge_aliases.normalized_alias";
}

}  // namespace lorekeep::e2e
