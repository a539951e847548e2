// The schema files built into the coordination programs, in name order.
#pragma once

#include <string>
#include <vector>

namespace coord {

struct SchemaFile {
  const char* name;  // bare file name, such as "001_inbox.sql"
  const char* text;
  // The file's text for PostgreSQL where the common text will not do (a
  // trigger, say), else nullptr: the engine adapts the common text.
  const char* postgres_text;
};

const std::vector<SchemaFile>& EmbeddedSchemaFiles();

}  // namespace coord
