// Properties of lorekeep's markdown reading:
// - front matter keys are trimmed, non-empty and free of ':'; values carry no
//   surrounding quotes; the body is the end of the content;
// - sections are numbered 1..n with levels 1..6 and non-empty headings;
//   their bodies are trimmed pieces of the body, empty only for the first;
//   the title is empty or a trimmed piece of the body.
#include "core/strutil.h"
#include "fuzz/target.h"
#include "lorekeep/documents/markdown.h"

namespace fuzz {

void Markdown(std::string_view input) {
  namespace docs = lorekeep::documents;
  docs::FrontMatter fm = docs::SplitFrontMatter(input);
  Require(core::EndsWith(input, fm.body), "the body is the end of the content", input);
  std::vector<std::string> lines = SplitLines(input);
  if (lines.empty() || core::Trim(lines[0]) != "---") {
    Require(fm.metadata.empty() && fm.body == input, "without an opening line there is no front matter", input);
  }
  for (const auto& [key, value] : fm.metadata) {
    Require(!key.empty() && core::Trim(key) == key && key.find(':') == std::string::npos,
            "a front matter key is trimmed, non-empty and has no colon", input);
    Require(
        value.empty() || (value.front() != '"' && value.front() != '\'' && value.back() != '"' && value.back() != '\''),
        "a front matter value has no surrounding quotes", input);
  }

  docs::ParsedSections parsed = docs::ParseSections(fm.body, "Fallback");
  Require(!parsed.sections.empty(), "there is at least one section", input);
  for (size_t i = 0; i < parsed.sections.size(); i++) {
    const docs::Section& s = parsed.sections[i];
    Require(s.ordinal == static_cast<int>(i) + 1, "sections are numbered in order", input);
    Require(s.level >= 1 && s.level <= 6, "a section level is 1 to 6", input);
    Require(!s.heading.empty(), "a heading is not empty", input);
    Require(core::Trim(s.body) == s.body, "a section body is trimmed", input);
    Require(fm.body.find(s.body) != std::string::npos, "a section body is a piece of the body", input);
    Require(i == 0 || !s.body.empty(), "only the first section may be empty", input);
  }
  if (!parsed.title.empty()) {
    Require(core::Trim(parsed.title) == parsed.title && fm.body.find(parsed.title) != std::string::npos,
            "the title is a trimmed piece of the body", input);
  }
  for (const auto& line : lines) {
    docs::Heading h = docs::ParseHeading(core::Trim(line));
    if (!h.is_heading) continue;
    Require(h.level >= 1 && h.level <= 6 && !h.text.empty() && core::Trim(h.text) == h.text,
            "a heading has a level and trimmed text", input);
  }
}

}  // namespace fuzz
