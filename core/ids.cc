/*
 * Generates a prefixed random identifier from 16 bytes shaped as a version 4 UUID and written as
 * hex.
 */
#include "core/ids.h"

#include <sys/random.h>

#include <cstdint>
#include <random>

namespace core {

std::string NewID(std::string_view prefix) {
  uint8_t b[16];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    // An error or zero return stops the loop; the short count then selects the fallback below.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof b) {  // getrandom unavailable: fall back to the library's device
    std::random_device rd;
    for (auto& x : b) x = static_cast<uint8_t>(rd());
  }
  b[6] = (b[6] & 0x0f) | 0x40;  // version 4
  b[8] = (b[8] & 0x3f) | 0x80;  // variant 10
  static const char kHex[] = "0123456789abcdef";
  std::string out(prefix);
  out += '_';
  for (uint8_t x : b) {
    out += kHex[x >> 4];
    out += kHex[x & 15];
  }
  return out;
}

}  // namespace core
