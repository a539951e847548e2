#include "dirigo/serve/graph/svg_text.h"

#include "core/utf8.h"

namespace dirigo::serve {
namespace {

// Characters XML 1.0 does not allow in a document, even as references.
bool ForbiddenInXml(char32_t r) {
  if (r < 0x20) return r != '\t' && r != '\n' && r != '\r';
  return r == 0xFFFE || r == 0xFFFF || (r >= 0xD800 && r <= 0xDFFF);
}

// Characters that take two columns in a proportional or monospaced font:
// the East Asian wide and full-width ranges and the emoji blocks.
bool IsWide(char32_t r) {
  return (r >= 0x1100 && r <= 0x115F) || (r >= 0x2E80 && r <= 0xA4CF) || (r >= 0xAC00 && r <= 0xD7A3) ||
         (r >= 0xF900 && r <= 0xFAFF) || (r >= 0xFE30 && r <= 0xFE4F) || (r >= 0xFF00 && r <= 0xFF60) ||
         (r >= 0xFFE0 && r <= 0xFFE6) || (r >= 0x1F300 && r <= 0x1FAFF) || (r >= 0x20000 && r <= 0x3FFFD);
}

}  // namespace

void AppendXmlEscaped(std::string* out, std::string_view text) {
  size_t i = 0, plain = 0;  // text[plain, i) is yet to be copied as it is
  auto flush = [&] { out->append(text.data() + plain, i - plain); };
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80) {  // the common case: printable ASCII
      const char* entity = nullptr;
      switch (c) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&#39;"; break;
      }
      if (entity) {
        flush();
        out->append(entity);
        plain = i + 1;
      }
      ++i;
      continue;
    }
    char32_t r;
    size_t n = core::DecodeRune(text, i, &r);
    bool invalid = r == 0xFFFD && n == 1 && c >= 0x80;
    if (ForbiddenInXml(r) || invalid) {
      flush();
      if (invalid) core::AppendRune(out, r);
      plain = i + n;
    }
    i += n;
  }
  flush();
}

void AppendUrlEncoded(std::string* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~';
    if (plain) {
      out->push_back(ch);
    } else {
      out->push_back('%');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 15]);
    }
  }
}

std::string_view FittingPrefix(std::string_view text, size_t width, bool* cut) {
  *cut = false;
  // Every character takes at least one byte per column it takes.
  if (text.size() <= width) return text;
  size_t used = 0, i = 0, room = std::string_view::npos;  // room: where the ellipsis would go
  while (i < text.size()) {
    char32_t r = static_cast<unsigned char>(text[i]);
    size_t n = r < 0x80 ? 1 : core::DecodeRune(text, i, &r);
    size_t w = IsWide(r) ? 2 : 1;
    if (room == std::string_view::npos && used + w + 1 > width) room = i;
    if (used + w > width) {
      *cut = true;
      return text.substr(0, room);
    }
    used += w;
    i += n;
  }
  return text;
}

void AppendXmlFitted(std::string* out, std::string_view text, size_t width) {
  bool cut;
  AppendXmlEscaped(out, FittingPrefix(text, width, &cut));
  if (cut) out->append("\u2026");
}

}  // namespace dirigo::serve
