/*
 * Builds the dashboard's HTML as strings. Text from the database is escaped for the five markup
 * characters and, in element content, wrapped in <bdi> when it holds non-ASCII bytes. Ids are
 * percent-encoded into path segments. A page is the fixed head from AppendPageStart, the caller's
 * markup, then AppendPageEnd, in that order.
 */
#include "dirigo/serve/html.h"

#include <cctype>

namespace dirigo::serve {

std::string Escape(std::string_view text) {
  std::string out;
  // Reserves the text's length plus an eighth for entities, e.g. 90 bytes for 80; a longer result
  // still grows the string.
  out.reserve(text.size() + text.size() / 8);
  AppendEscaped(out, text);
  return out;
}

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

std::string Text(std::string_view text) {
  std::string out;
  AppendText(out, text);
  return out;
}

void AppendText(std::string& out, std::string_view text) {
  bool ascii = true;
  // Every byte of a multi-byte UTF-8 character has its high bit set, so any byte of 0x80 or more
  // marks the text as non-ASCII.
  for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) return AppendEscaped(out, text);
  out += "<bdi>";
  AppendEscaped(out, text);
  out += "</bdi>";
}

std::string PathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Iterating as unsigned char keeps c >> 4 and c & 15 within 0 to 15 for bytes of 0x80 and above,
  // so kHex is never indexed out of range.
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  // "." and ".." as whole segments would be folded by a browser.
  if (out == "." || out == "..") {
    std::string dots;
    // Dots are unreserved, so out still equals the input here, and ".." becomes "%2E%2E".
    for (size_t i = 0; i < out.size(); ++i) dots += "%2E";
    return dots;
  }
  return out;
}

std::string Link(std::string_view href, std::string_view text) {
  return "<a href=\"" + Escape(href) + "\">" + Text(text) + "</a>";
}

std::string StatusBadge(std::string_view status) {
  std::string cls;
  // Every character other than a letter, digit or underscore becomes '-', e.g. "in review" gives
  // the single class token "status-in-review".
  for (char c : status) cls += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '-';
  return "<span class=\"status status-" + cls + "\">" + Text(status) + "</span>";
}

void AppendPageStart(std::string& out, std::string_view title, int64_t cursor) {
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>";
  // No markup in a title: isolated by FSI ... PDI instead of <bdi>.
  bool ascii = true;
  for (char c : title) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (!ascii) out += "\u2068";
  AppendEscaped(out, title);
  if (!ascii) out += "\u2069";
  out +=
      " - dirigo</title><link rel=\"icon\" href=\"/static/favicon.svg\" type=\"image/svg+xml\">"
      "<link rel=\"stylesheet\" href=\"/static/style.css\">"
      "<script src=\"/static/live.js\" defer></script></head>\n<body data-cursor=\"";
  out += std::to_string(cursor);
  out += "\"><header><a href=\"/\">dirigo</a> <span id=\"live\" class=\"live\">live</span></header>\n<main>";
}

void AppendPageEnd(std::string& out) { out += "</main>\n</body></html>\n"; }

std::string PageDocument(std::string_view title, int64_t cursor, std::string_view main_html) {
  std::string out;
  out.reserve(main_html.size() + 1024);
  AppendPageStart(out, title, cursor);
  out += main_html;
  AppendPageEnd(out);
  return out;
}

}  // namespace dirigo::serve
