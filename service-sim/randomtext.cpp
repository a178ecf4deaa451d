/*
 * Turns the given number of OpenSSL random bytes into lower-case hex, two characters per byte with
 * the high nibble first, and throws when the generator fails.
 */
#include "service-sim/randomtext.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace sim {

std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> b(bytes);
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw std::runtime_error("no random bytes");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes * 2);
  for (unsigned char c : b) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

}  // namespace sim
