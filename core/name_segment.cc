#include "core/name_segment.h"

#include "core/strutil.h"

namespace core {

std::string SanitizeSegment(const std::string& value) {
  // Byte by byte: every byte of a multi-byte character (or of invalid UTF-8)
  // is a non-alphanumeric byte, and runs of those collapse into one "-".
  std::string trimmed = Trim(value);
  std::string out;
  for (unsigned char c : trimmed) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) {
      out += static_cast<char>(c);
    } else if (out.empty() || out.back() != '-') {
      out += '-';
    }
  }
  size_t b = out.find_first_not_of('-');
  if (b == std::string::npos) return "item";
  size_t e = out.find_last_not_of('-');
  return out.substr(b, e - b + 1);
}

}  // namespace core
