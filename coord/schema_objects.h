// The objects a schema text creates, read from its CREATE statements, so an
// open can tell from sqlite_master alone whether a file already holds them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace coord {

struct SchemaObject {
  std::string type;  // as sqlite_master names it: "table", "index", "view" or "trigger"
  std::string name;  // lower case, unquoted
};

// Every object that sql creates, in statement order. Comments and string
// literals are skipped; the words are matched without regard to case, with
// UNIQUE, VIRTUAL and IF NOT EXISTS allowed where SQLite allows them.
std::vector<SchemaObject> CreatedObjects(std::string_view sql);

// The objects the embedded schema files create, in file and statement order:
// CreatedObjects of each file, listed at build time.
const std::vector<SchemaObject>& EmbeddedSchemaObjects();

}  // namespace coord
