# Writes OUT: a C++ source holding every .sql file of DIR, in name order, as
# raw string constants, each with its PostgreSQL text when DIR/postgres holds
# a file of the same name (else null: the engine adapts the common text).
# Runs at build time whenever a schema file changes.
file(GLOB files RELATIVE ${DIR} ${DIR}/*.sql)
list(SORT files)
set(body "// Generated from coord/schema by embed_schema.cmake. Do not edit.\n#include \"coord/schema_files.h\"\n\nnamespace coord {\n\nconst std::vector<SchemaFile>& EmbeddedSchemaFiles() {\n  static const std::vector<SchemaFile>* const kFiles = new std::vector<SchemaFile>{\n")
foreach(f ${files})
  file(READ ${DIR}/${f} text)
  if(EXISTS ${DIR}/postgres/${f})
    file(READ ${DIR}/postgres/${f} pg)
    string(APPEND body "      {\"${f}\", R\"SQL(${text})SQL\", R\"SQL(${pg})SQL\"},\n")
  else()
    string(APPEND body "      {\"${f}\", R\"SQL(${text})SQL\", nullptr},\n")
  endif()
endforeach()
string(APPEND body "  };\n  return *kFiles;\n}\n\n}  // namespace coord\n")
file(WRITE ${OUT}.tmp "${body}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
