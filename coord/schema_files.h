// The schema files built into the coordination programs, in name order.
#pragma once

#include <string>
#include <vector>

namespace coord {

struct SchemaFile {
  const char* name;  // bare file name, such as "001_inbox.sql"
  const char* text;
};

const std::vector<SchemaFile>& EmbeddedSchemaFiles();

}  // namespace coord
