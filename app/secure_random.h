// The application's cryptographically secure random source: the kernel's getrandom(2).
//
// There is deliberately no fallback to a weaker source: if the kernel cannot give random bytes,
// the caller fails (the program refuses to start rather than seal with a guessable key).
// Uniform integers below a bound are drawn by rejection, never by a bare modulo, so every value
// is equally likely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace brindle {

class ESecureRandomError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fills the buffer from getrandom(2), waiting for the kernel's pool to be ready; raises
// ESecureRandomError on failure.
void SecureRandomBytes(void* buffer, size_t size);

class TRandomSource {
 public:
  virtual ~TRandomSource() = default;
  virtual void Fill(uint8_t* buffer, size_t size) = 0;

  // A uniformly distributed integer in 0 .. bound - 1 (bound >= 1).
  uint32_t Below(uint32_t bound);
};

class TSecureRandom : public TRandomSource {
 public:
  void Fill(uint8_t* buffer, size_t size) override { SecureRandomBytes(buffer, size); }
};

// The process's secure source.
TRandomSource& SystemRandom();

}  // namespace brindle
