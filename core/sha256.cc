#include "core/sha256.h"

// The direct SHA-256 routines, not the EVP interface: EVP fetches the digest
// through OpenSSL's provider tables, and linking those into a static program
// adds some 380 KiB of data that the loader must relocate at every start.
// These routines are marked deprecated in OpenSSL 3 but are its own
// implementation of the same digest (the one EVP ends up calling).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace core {

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, data.data(), data.size());
  SHA256_Final(digest, &ctx);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * SHA256_DIGEST_LENGTH);
  for (unsigned char byte : digest) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
  }
  return out;
}

}  // namespace core
