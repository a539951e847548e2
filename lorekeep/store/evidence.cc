#include "lorekeep/store/evidence.h"

#include <cstdio>

#include "core/utf8.h"

namespace lorekeep::store {
namespace {

void AppendJsonString(std::string* out, const std::string& s) {
  out->push_back('"');
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t n = core::DecodeRune(s, i, &r);
    switch (r) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      case '\b': *out += "\\b"; break;
      case '\f': *out += "\\f"; break;
      default:
        if (r < 0x20 || r == '<' || r == '>' || r == '&' || r == 0x2028 || r == 0x2029) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
          *out += buf;
        } else if (r == 0xFFFD && n == 1) {
          *out += "\\ufffd";  // a byte that is not UTF-8
        } else {
          out->append(s, i, n);
        }
    }
    i += n;
  }
  out->push_back('"');
}

}  // namespace

std::string EventEvidence(const EntryInput& in) {
  std::string out = "{\"dependencies\":";
  if (in.dependencies.empty()) {
    out += "null";
  } else {
    out += '[';
    for (size_t i = 0; i < in.dependencies.size(); i++) {
      const DependencyInput& d = in.dependencies[i];
      if (i > 0) out += ',';
      out += "{\"Type\":";
      AppendJsonString(&out, d.type);
      out += ",\"Locator\":";
      AppendJsonString(&out, d.locator);
      out += ",\"IsHard\":";
      out += d.is_hard ? "true" : "false";
      out += ",\"BaselineHash\":";
      AppendJsonString(&out, d.baseline_hash);
      out += ",\"Note\":";
      AppendJsonString(&out, d.note);
      out += '}';
    }
    out += ']';
  }
  out += ",\"source_line\":" + std::to_string(in.source_line) + ",\"source_path\":";
  AppendJsonString(&out, in.source_path);
  out += '}';
  return out;
}

}  // namespace lorekeep::store
