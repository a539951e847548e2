#include "coord/schema_objects.h"

#include "core/strutil.h"

namespace coord {

namespace {

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The words and quoted identifiers of sql, lower-cased, without comments,
// string literals and punctuation.
std::vector<std::string> Words(std::string_view sql) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '\'') {
      // A literal ends at the first quote that is not doubled.
      for (i++; i < sql.size(); i++) {
        if (sql[i] != '\'') continue;
        if (i + 1 < sql.size() && sql[i + 1] == '\'') {
          i++;
          continue;
        }
        break;
      }
      i++;
    } else if (c == '"' || c == '`' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t end = sql.find(close, i + 1);
      if (end == std::string_view::npos) end = sql.size();
      words.push_back(core::AsciiLower(sql.substr(i + 1, end - i - 1)));
      i = end + 1;
    } else if (IsWordChar(c)) {
      size_t start = i;
      while (i < sql.size() && IsWordChar(sql[i])) i++;
      words.push_back(core::AsciiLower(sql.substr(start, i - start)));
    } else {
      i++;
    }
  }
  return words;
}

}  // namespace

std::vector<SchemaObject> CreatedObjects(std::string_view sql) {
  std::vector<std::string> w = Words(sql);
  std::vector<SchemaObject> out;
  for (size_t i = 0; i < w.size(); i++) {
    if (w[i] != "create") continue;
    size_t j = i + 1;
    if (j < w.size() && (w[j] == "unique" || w[j] == "virtual")) j++;
    if (j >= w.size()) break;
    std::string type = w[j];
    if (type != "table" && type != "index" && type != "view" && type != "trigger") continue;
    j++;
    if (j + 2 < w.size() && w[j] == "if" && w[j + 1] == "not" && w[j + 2] == "exists") j += 3;
    if (j < w.size()) out.push_back({type, w[j]});
    i = j;
  }
  return out;
}

}  // namespace coord
