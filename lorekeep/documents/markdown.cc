/*
 * Splits markdown text into front matter and heading sections, both working on the lines
 * SplitLines returns. ParseSections buffers non-heading lines and, at each heading and at the end,
 * flushes them into a section under the previous heading; empty sections are dropped, except that
 * the result always holds at least one.
 */
#include "lorekeep/documents/markdown.h"

#include "core/path.h"
#include "core/strutil.h"

namespace lorekeep::documents {
namespace {

std::vector<std::string> SplitLines(std::string_view s) {
  std::vector<std::string> lines;
  size_t i = 0;
  for (;;) {
    size_t j = s.find('\n', i);
    // The last piece is kept even when empty, so "" gives one empty line and "a\n" gives "a" and
    // "".
    if (j == std::string_view::npos) {
      lines.emplace_back(s.substr(i));
      return lines;
    }
    lines.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
}

std::string TrimQuotes(const std::string& s) {
  // Quote runs are stripped from each end independently, not as matched pairs; a value of only
  // quotes becomes empty.
  size_t b = s.find_first_not_of("\"'");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of("\"'");
  return s.substr(b, e - b + 1);
}

}  // namespace

FrontMatter SplitFrontMatter(std::string_view content) {
  FrontMatter fm;
  std::vector<std::string> lines = SplitLines(content);
  // Three lines cover an opener, a closer and what follows: "---\n---" is two lines and stays
  // content, while "---\n---\n" gives front matter with an empty body.
  if (lines.size() >= 3 && core::Trim(lines[0]) == "---") {
    std::map<std::string, std::string> meta;
    for (size_t i = 1; i < lines.size(); i++) {
      if (core::Trim(lines[i]) == "---") {
        std::vector<std::string> rest(lines.begin() + static_cast<long>(i) + 1, lines.end());
        fm.metadata = std::move(meta);
        fm.body = core::Join(rest, "\n");
        return fm;
      }
      // The first colon splits, so later colons stay in the value; lines without one and empty
      // keys are skipped, and a repeated key keeps its last value.
      size_t colon = lines[i].find(':');
      if (colon == std::string::npos) continue;
      std::string key = core::Trim(lines[i].substr(0, colon));
      std::string value = TrimQuotes(core::Trim(lines[i].substr(colon + 1)));
      if (!key.empty()) meta[key] = value;
    }
  }
  fm.body = std::string(content);
  return fm;
}

Heading ParseHeading(std::string_view line) {
  Heading h;
  size_t hashes = 0;
  while (hashes < line.size() && line[hashes] == '#') hashes++;
  if (hashes < 1 || hashes > 6 || hashes >= line.size() || line[hashes] != ' ') return h;
  std::string rest = core::Trim(line.substr(hashes + 1));
  if (rest.empty()) return h;
  h.is_heading = true;
  h.level = static_cast<int>(hashes);
  h.text = std::move(rest);
  return h;
}

ParsedSections ParseSections(std::string_view body, const std::string& fallback) {
  ParsedSections out;
  std::string heading = "Overview";
  int level = 1;
  std::vector<std::string> pending;

  auto flush = [&] {
    std::string text = core::Trim(core::Join(pending, "\n"));
    if (!text.empty() || out.sections.empty()) {
      Section s;
      s.heading = heading.empty() ? fallback : heading;
      s.level = level;
      s.ordinal = static_cast<int>(out.sections.size()) + 1;
      s.body = std::move(text);
      out.sections.push_back(std::move(s));
    }
    pending.clear();
  };

  for (const std::string& line : SplitLines(body)) {
    Heading h = ParseHeading(core::Trim(line));
    if (!h.is_heading) {
      pending.push_back(line);
      continue;
    }
    // Blank lines before the first heading make no Overview section; after that, flush keeps only
    // sections with text.
    if (!core::IsBlank(core::Join(pending, "\n")) || !out.sections.empty()) flush();
    pending.clear();
    heading = h.text;
    level = h.level;
    if (h.level == 1 && out.title.empty()) out.title = h.text;
  }
  if (!pending.empty() || out.sections.empty()) flush();
  return out;
}

std::string FallbackTitle(std::string_view path) {
  std::string stem = core::path::Stem(path);
  for (char& c : stem) {
    if (c == '-' || c == '_') c = ' ';
  }
  return core::Trim(stem);
}

}  // namespace lorekeep::documents
