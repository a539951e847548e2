// A curated markdown document split into sections at its headings.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lorekeep::documents {

struct Section {
  std::string heading;  // trimmed heading text; "Overview" before the first heading
  int level = 1;        // number of leading "#"
  int ordinal = 0;      // 1-based among the sections kept from the document
  std::string body;     // lines under the heading, trimmed at both ends
};

struct Document {
  std::string repo_path;                        // repository root given to the loader
  std::string doc_path;                         // path relative to the repository root
  std::string kind;                             // base name without extension
  std::string title;                            // front-matter title, first level-1 heading or fallback
  std::string hash;                             // SHA-256 of the raw file bytes, lower-case hex
  std::map<std::string, std::string> metadata;  // front-matter keys and values
  std::vector<Section> sections;
};

}  // namespace lorekeep::documents
