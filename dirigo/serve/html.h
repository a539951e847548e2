// HTML building blocks for the dashboard's pages. Every text that came from
// the database (titles, bodies, payloads, paths, ids) goes through Text (in
// element content, isolated for bidi) or Escape (attributes), or a helper
// that does; only literal markup of our own is written raw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dirigo::serve {

// text with & < > " ' replaced by character references; safe in element
// content and in quoted attribute values.
std::string Escape(std::string_view text);
// Appends Escape(text) to out.
void AppendEscaped(std::string& out, std::string_view text);
// Text for element content: escaped, and inside <bdi> when it holds any
// non-ASCII character, so that a right-to-left text or a bidi control
// character (U+202E...) cannot reorder what stands around it. ASCII text
// cannot, and stays bare. Never for attribute values (use Escape).
std::string Text(std::string_view text);
void AppendText(std::string& out, std::string_view text);
// One URL path segment: every byte but unreserved ones (A-Z a-z 0-9 - . _ ~)
// percent-encoded, so an id never changes the path's shape.
std::string PathSegment(std::string_view text);
// <a href="href">text</a>, href escaped, text as by Text (href is built from
// PathSegment).
std::string Link(std::string_view href, std::string_view text);
// A status word in a span whose class colours it ("status status-running").
std::string StatusBadge(std::string_view status);

// A whole page: title, the event-id cursor the live script resumes from, and
// the main element's inner HTML (already escaped by its builder).
std::string PageDocument(std::string_view title, int64_t cursor, std::string_view main_html);
// PageDocument in two halves, for a large page built in one buffer: the
// document up to the main element's content, and the rest after it.
void AppendPageStart(std::string& out, std::string_view title, int64_t cursor);
void AppendPageEnd(std::string& out);

}  // namespace dirigo::serve
