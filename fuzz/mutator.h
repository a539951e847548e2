// A mutation loop for fuzz targets without coverage feedback: each input is a
// seed or an earlier input changed by a few random edits (bytes, dictionary
// tokens, splices, copied and repeated pieces). The random source is seeded,
// so a loop gives the same inputs on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

class Mutator {
 public:
  // seeds must not be empty; inputs never grow past max_size bytes.
  Mutator(uint64_t seed, std::vector<std::string> seeds, std::vector<std::string> dict, size_t max_size);
  std::string Next();

 private:
  uint64_t Rand();
  size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Rand() % n); }
  const std::string& Token();
  void Edit(std::string& s);

  uint64_t state_;
  std::vector<std::string> seeds_;
  std::vector<std::string> dict_;
  size_t max_size_;
  std::string last_;
};

// Reads a dictionary in libFuzzer's format: one "token" per line, optionally
// after name=, with \\, \" and \xNN escapes; '#' starts a comment line.
std::vector<std::string> ParseDictionary(const std::string& text);

}  // namespace fuzz
