#include "fuzz/mutator.h"

namespace fuzz {

Mutator::Mutator(uint64_t seed, std::vector<std::string> seeds, std::vector<std::string> dict, size_t max_size)
    : state_(seed), seeds_(std::move(seeds)), dict_(std::move(dict)), max_size_(max_size) {
  if (dict_.empty()) dict_.push_back("\n");
}

// splitmix64: small, fast and the same everywhere.
uint64_t Mutator::Rand() {
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

const std::string& Mutator::Token() { return dict_[Below(dict_.size())]; }

void Mutator::Edit(std::string& s) {
  static const char kBytes[] = {'\0', '\n', '\r', '\t', ' ', '"',    '\\',   '-',    '=',    ',',    ':',    '#',   '[',
                                '{',  '0',  '9',  'e',  'u', '\x7f', '\x80', '\xbf', '\xc3', '\xe2', '\xf0', '\xff'};
  size_t pos = Below(s.size() + 1);
  switch (Below(9)) {
    case 0:  // flip one bit
      if (!s.empty()) s[Below(s.size())] ^= static_cast<char>(1u << Below(8));
      break;
    case 1:  // overwrite a byte
      if (!s.empty()) s[Below(s.size())] = kBytes[Below(sizeof kBytes)];
      break;
    case 2:  // insert a byte, any value
      s.insert(pos, 1, static_cast<char>(Rand() & 0xff));
      break;
    case 3:  // erase a range
      if (!s.empty()) s.erase(Below(s.size()), 1 + Below(8));
      break;
    case 4:  // insert a token
      s.insert(pos, Token());
      break;
    case 5: {  // replace a range with a token
      if (!s.empty()) s.replace(Below(s.size()), 1 + Below(4), Token());
      break;
    }
    case 6: {  // copy a piece elsewhere
      if (s.empty()) break;
      size_t from = Below(s.size());
      std::string piece = s.substr(from, 1 + Below(32));
      s.insert(Below(s.size() + 1), piece);
      break;
    }
    case 7: {  // repeat a short piece many times (deep nesting, long runs)
      if (s.empty()) break;
      size_t from = Below(s.size());
      std::string piece = s.substr(from, 1 + Below(4));
      size_t times = 1 + Below(Below(2) ? 16 : 700);
      std::string run;
      for (size_t i = 0; i < times && run.size() < max_size_; i++) run += piece;
      s.insert(from, run);
      break;
    }
    case 8: {  // splice with a seed
      const std::string& other = seeds_[Below(seeds_.size())];
      s = s.substr(0, pos) + other.substr(Below(other.size() + 1));
      break;
    }
  }
  if (s.size() > max_size_) s.resize(max_size_);
}

std::string Mutator::Next() {
  // Mostly few edits to a seed, which keeps much of its structure; now and
  // then more edits on top of the previous input, which wanders further.
  std::string s = (Below(4) == 0 && !last_.empty()) ? last_ : seeds_[Below(seeds_.size())];
  for (size_t n = Below(2) ? 1 : 2 + Below(4); n > 0; n--) Edit(s);
  last_ = s;
  return s;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::vector<std::string> ParseDictionary(const std::string& text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(i, end - i);
    i = end + 1;
    size_t open = line.find('"');
    size_t close = line.rfind('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
    std::string token;
    for (size_t k = open + 1; k < close; k++) {
      if (line[k] != '\\' || k + 1 >= close) {
        token += line[k];
      } else if (line[k + 1] == 'x' && k + 3 < close && HexDigit(line[k + 2]) >= 0 && HexDigit(line[k + 3]) >= 0) {
        token += static_cast<char>(HexDigit(line[k + 2]) * 16 + HexDigit(line[k + 3]));
        k += 3;
      } else {
        token += line[++k];
      }
    }
    tokens.push_back(token);
  }
  return tokens;
}

}  // namespace fuzz
