#include "lorekeep/e2e/harness.h"

#include "core/files.h"

namespace lorekeep::e2e {

std::string Sandbox::Contents() const {
  if (!core::testing::OnPostgres()) {
    auto bytes = core::ReadFile(Db());
    return bytes.ok() ? *bytes : std::string("<none>");
  }
  std::string out;
  for (const char* table : {"repos", "knowledge_entries", "knowledge_aliases", "knowledge_dependencies",
                            "knowledge_links", "knowledge_events"}) {
    out += std::string(table) + ":\n";
    for (const auto& row : Query(std::string("SELECT * FROM ") + table + " ORDER BY id")) {
      for (const std::string& v : row) out += v + "|";
      out += "\n";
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
