#include "coord/schema_objects.h"

#include "core/strutil.h"

namespace coord {

namespace {

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool Is(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (size_t i = 0; i < word.size(); i++) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The words and quoted identifiers of sql in order, as views into it, without
// comments, string literals and punctuation. Nothing is copied: an open reads
// every schema file this way.
class Words {
 public:
  explicit Words(std::string_view sql) : sql_(sql) {}

  // The next word, or false at the end.
  bool Next(std::string_view* word) {
    while (i_ < sql_.size()) {
      char c = sql_[i_];
      if (c == '-' && i_ + 1 < sql_.size() && sql_[i_ + 1] == '-') {
        size_t end = sql_.find('\n', i_);
        i_ = end == std::string_view::npos ? sql_.size() : end + 1;
      } else if (c == '/' && i_ + 1 < sql_.size() && sql_[i_ + 1] == '*') {
        size_t end = sql_.find("*/", i_ + 2);
        i_ = end == std::string_view::npos ? sql_.size() : end + 2;
      } else if (c == '\'') {
        // A literal ends at the first quote that is not doubled.
        for (i_++; i_ < sql_.size(); i_++) {
          if (sql_[i_] != '\'') continue;
          if (i_ + 1 < sql_.size() && sql_[i_ + 1] == '\'') {
            i_++;
            continue;
          }
          break;
        }
        i_++;
      } else if (c == '"' || c == '`' || c == '[') {
        char close = c == '[' ? ']' : c;
        size_t end = sql_.find(close, i_ + 1);
        if (end == std::string_view::npos) end = sql_.size();
        *word = sql_.substr(i_ + 1, end - i_ - 1);
        i_ = end + 1;
        return true;
      } else if (IsWordChar(c)) {
        size_t start = i_;
        while (i_ < sql_.size() && IsWordChar(sql_[i_])) i_++;
        *word = sql_.substr(start, i_ - start);
        return true;
      } else {
        i_++;
      }
    }
    return false;
  }

 private:
  std::string_view sql_;
  size_t i_ = 0;
};

}  // namespace

std::vector<SchemaObject> CreatedObjects(std::string_view sql) {
  std::vector<SchemaObject> out;
  Words words(sql);
  std::string_view w;
  while (words.Next(&w)) {
    if (!Is(w, "create")) continue;
    if (!words.Next(&w)) break;
    if (Is(w, "unique") || Is(w, "virtual")) {
      if (!words.Next(&w)) break;
    }
    std::string type = core::AsciiLower(w);
    if (type != "table" && type != "index" && type != "view" && type != "trigger") continue;
    if (!words.Next(&w)) break;
    if (Is(w, "if")) {
      // IF NOT EXISTS, then the name.
      std::string_view not_word, exists_word;
      if (!words.Next(&not_word) || !words.Next(&exists_word)) break;
      if (!Is(not_word, "not") || !Is(exists_word, "exists")) continue;
      if (!words.Next(&w)) break;
    }
    out.push_back({type, core::AsciiLower(w)});
  }
  return out;
}

}  // namespace coord
