// Random passwords for the record editor's generate button.
//
// The character classes come from the stored flags (misc/gen): upper case, lower case, digits
// and special characters, "1" meaning on. Each character is drawn independently and uniformly
// from the pool of the classes that are on, by the secure random source.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/secure_random.h"
#include "app/settings.h"
#include "app/ui/message_view.h"

namespace brindle {

inline constexpr std::string_view kUpperCaseChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view kLowerCaseChars = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kDigitChars = "0123456789";
inline constexpr std::string_view kSpecialChars = "!@#$%^&*()+=-?/><,.~`";

// The longest password the record table can hold.
inline constexpr int32_t kMaxGeneratedLength = 100;

inline constexpr std::string_view kGeneratorErrorMessage = "Error Condition occured";

// The pool of the flags: "0000" exactly means letters and digits; otherwise each class whose
// position is "1" (missing positions are off), in class order.
std::string PasswordPool(std::string_view genFlags);

// A password of exactly `length` characters from the pool of the stored flags (default "1110").
// An empty pool, a length outside 1..kMaxGeneratedLength or a failing random source shows
// "Error Condition occured" and gives empty text.
std::string GenerateRandomPassword(const TSettings& settings, TMessageView& messages,
                                   int32_t length, TRandomSource& random = SystemRandom());

}  // namespace brindle
