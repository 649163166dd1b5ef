// The password pool and the draws.

#include "app/password_generator.h"

#include <exception>

#include "app/sealing.h"

namespace brindle {

// Example: "1010" gives upper case and digits, 36 characters. "0001" gives only special
// characters, and "00" gives an empty pool, which the generator refuses.
std::string PasswordPool(std::string_view genFlags) {
  if (genFlags == "0000") {
    return std::string(kUpperCaseChars) + std::string(kLowerCaseChars) + std::string(kDigitChars);
  }
  auto on = [&](size_t i) { return i < genFlags.size() && genFlags[i] == '1'; };
  std::string pool;
  if (on(0)) pool = kUpperCaseChars;
  if (on(1)) pool += kLowerCaseChars;
  if (on(2)) pool += kDigitChars;
  if (on(3)) pool += kSpecialChars;
  return pool;
}

std::string GenerateRandomPassword(const TSettings& settings, TMessageView& messages,
                                   int32_t length, TRandomSource& random) {
  const std::string pool = PasswordPool(settings.ReadGenForGenerator());
  if (pool.empty() || length < 1 || length > kMaxGeneratedLength) {
    messages.ShowInformation(std::string(kGeneratorErrorMessage));
    return {};
  }
  std::string password;
  password.reserve(static_cast<size_t>(length));
  try {
    // Each character is an independent draw of a pool index below the pool's size.
    while (password.size() != static_cast<size_t>(length)) {
      password += pool[random.Below(static_cast<uint32_t>(pool.size()))];
    }
  } catch (const std::exception&) {
    WipeText(password);
    messages.ShowInformation(std::string(kGeneratorErrorMessage));
    return {};
  }
  return password;
}

}  // namespace brindle
