// TVLMPassword: a database password and the cipher id it is used with. It travels from the
// connection to the page manager, which replaces the cipher id with the one stored in the file.
// The clear text is wiped when the object goes away.
#pragma once

#include <cstdint>
#include <string>

#include "engine/file/secure_wipe.h"

namespace vlm {

struct TVLMPassword {
  std::string Password;
  uint8_t CryptoAlgorithm = 1;

  TVLMPassword() = default;
  TVLMPassword(std::string password, uint8_t cryptoAlgorithm)
      : Password(std::move(password)), CryptoAlgorithm(cryptoAlgorithm) {}
  TVLMPassword(const TVLMPassword&) = default;
  TVLMPassword& operator=(const TVLMPassword& other) {
    if (this != &other) {
      SecureWipe(Password);
      Password = other.Password;
      CryptoAlgorithm = other.CryptoAlgorithm;
    }
    return *this;
  }
  ~TVLMPassword() { SecureWipe(Password); }
};

}  // namespace vlm
