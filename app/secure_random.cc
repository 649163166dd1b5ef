// getrandom(2) and unbiased bounded draws.

#include "app/secure_random.h"
#include "engine/file/secure_wipe.h"

#include <string.h>
#include <sys/random.h>

#include <cerrno>
#include <string>

namespace brindle {

void SecureRandomBytes(void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    ssize_t n = ::getrandom(out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw ESecureRandomError(std::string("The secure random source failed: ") +
                               (n < 0 ? ::strerror(errno) : "no bytes"));
    }
    out += n;
    size -= static_cast<size_t>(n);
  }
}

uint32_t TRandomSource::Below(uint32_t bound) {
  if (bound == 0) throw std::invalid_argument("Random bound must be positive");
  // Values at or above the largest multiple of bound that fits 32 bits would favour the small
  // results; they are drawn again (fewer than one draw in 2^25 for bounds below 128).
  const uint64_t range = uint64_t{1} << 32;
  const uint64_t limit = range - range % bound;
  for (;;) {
    uint8_t bytes[4];
    Fill(bytes, sizeof bytes);
    uint32_t value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                     uint32_t{bytes[3]} << 24;
    vlm::SecureWipe(bytes, sizeof bytes);
    if (value < limit) return value % bound;
  }
}

TRandomSource& SystemRandom() {
  static TSecureRandom source;
  return source;
}

}  // namespace brindle
