// Parsing markdown text: front matter between "---" lines, and sections at
// ATX headings ("#" to "######" followed by a blank). Fenced code blocks are
// not recognised, so heading-like lines inside them are headings too.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lorekeep/documents/document.h"

namespace lorekeep::documents {

struct FrontMatter {
  std::map<std::string, std::string> metadata;
  std::string body;  // the content after the closing line, or all of it
};

// Front matter exists when the first line trims to "---" and a later line
// trims to "---"; "key: value" lines in between fill the metadata.
FrontMatter SplitFrontMatter(std::string_view content);

struct Heading {
  bool is_heading = false;
  int level = 0;
  std::string text;
};

// line must already be trimmed.
Heading ParseHeading(std::string_view line);

struct ParsedSections {
  std::vector<Section> sections;
  std::string title;  // the first level-1 heading, or empty
};

ParsedSections ParseSections(std::string_view body, const std::string& fallback);

// The base name without extension, "-" and "_" read as blanks, trimmed.
std::string FallbackTitle(std::string_view path);

}  // namespace lorekeep::documents
