// The password generator: pools from the stored flags, errors, unbiased draws and a
// goodness-of-fit test of the real secure source over the largest pool.

#include "app/password_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>

#include "app_test_support.h"

namespace brindle::test {
namespace {

const std::string kLetters = std::string(kUpperCaseChars) + std::string(kLowerCaseChars);
const std::string kAlnum = kLetters + std::string(kDigitChars);

TEST(PasswordPoolTest, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"1000", std::string(kUpperCaseChars)},
      {"0100", std::string(kLowerCaseChars)},
      {"0010", std::string(kDigitChars)},
      {"0001", std::string(kSpecialChars)},
      {"0000", kAlnum},
      {"1110", kAlnum},
      {"1111", kAlnum + std::string(kSpecialChars)},
      {"1010", std::string(kUpperCaseChars) + std::string(kDigitChars)},
      {"0101", std::string(kLowerCaseChars) + std::string(kSpecialChars)},
      {"2111",
       std::string(kLowerCaseChars) + std::string(kDigitChars) + std::string(kSpecialChars)},
      {"1", std::string(kUpperCaseChars)},  // missing positions are off
      {"01", std::string(kLowerCaseChars)},
      {"000", ""},  // only exactly "0000" means letters and digits
      {"", ""},
      {"00000", ""},
  };
  for (const auto& [flags, pool] : cases) EXPECT_EQ(PasswordPool(flags), pool) << flags;
  EXPECT_EQ(kSpecialChars.size(), 21u);
  EXPECT_EQ(PasswordPool("1111").size(), 83u);
}

// A source that hands out scripted 32-bit values, or fails.
class TScriptedRandom : public TRandomSource {
 public:
  void Fill(uint8_t* buffer, size_t size) override {
    if (size != 4 || values.empty()) throw ESecureRandomError("no more values");
    uint32_t v = values.front();
    values.pop_front();
    for (int i = 0; i < 4; ++i) buffer[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::deque<uint32_t> values;
};

class PasswordGeneratorTest : public SettingsFileTest {
 protected:
  std::string Generate(int32_t length, TRandomSource& random = SystemRandom()) {
    return GenerateRandomPassword(settings_, messages_, length, random);
  }
  static bool AllIn(const std::string& text, std::string_view pool) {
    return text.find_first_not_of(pool) == std::string::npos;
  }

  TSettings settings_;
  TFakeMessageView messages_;
};

TEST_F(PasswordGeneratorTest, DrawsOnlyFromTheStoredClasses) {
  settings_.WriteGen("1000");
  std::string p = Generate(8);
  EXPECT_EQ(p.size(), 8u);
  EXPECT_TRUE(AllIn(p, kUpperCaseChars)) << p;

  settings_.WriteGen("0001");
  p = Generate(30);
  EXPECT_EQ(p.size(), 30u);
  EXPECT_TRUE(AllIn(p, kSpecialChars)) << p;

  settings_.WriteGen("0000");
  std::string all;
  for (int i = 0; i < 50; ++i) all += Generate(100);
  EXPECT_TRUE(AllIn(all, kAlnum));
  EXPECT_NE(all.find_first_of(kUpperCaseChars), std::string::npos);
  EXPECT_NE(all.find_first_of(kLowerCaseChars), std::string::npos);
  EXPECT_NE(all.find_first_of(kDigitChars), std::string::npos);
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(PasswordGeneratorTest, MissingFlagsMeanNoSpecialCharacters) {
  std::string all;
  for (int i = 0; i < 50; ++i) all += Generate(100);
  EXPECT_EQ(all.size(), 5000u);
  EXPECT_TRUE(AllIn(all, kAlnum));
}

TEST_F(PasswordGeneratorTest, ErrorsShowTheMessageAndGiveNothing) {
  TScriptedRandom failing;
  struct TCase {
    const char* flags;
    int32_t length;
    TRandomSource* random;
  };
  const TCase cases[] = {
      {"00", 8, &SystemRandom()},  // empty pool
      {"1110", 0, &SystemRandom()},   {"1110", -3, &SystemRandom()},
      {"1110", 101, &SystemRandom()},  // longer than the password field
      {"1110", 8, &failing},           // the source fails
  };
  for (const TCase& c : cases) {
    settings_.WriteGen(c.flags);
    messages_.shown.clear();
    EXPECT_EQ(Generate(c.length, *c.random), "") << c.flags << " " << c.length;
    EXPECT_EQ(
        messages_.shown,
        (std::vector<TShownMessage>{{TMessageKind::Information, "Error Condition occured", ""}}))
        << c.flags << " " << c.length;
  }
  settings_.WriteGen("1110");
  EXPECT_EQ(Generate(100).size(), 100u);
  EXPECT_EQ(Generate(1).size(), 1u);
}

TEST_F(PasswordGeneratorTest, TopValuesAreDrawnAgainNotFolded) {
  settings_.WriteGen("1000");  // 26 characters
  const uint64_t limit = (uint64_t{1} << 32) - (uint64_t{1} << 32) % 26;
  TScriptedRandom random;
  // The values at or above the last whole multiple of 26 would favour "A".."D"; they are skipped.
  random.values = {0xFFFFFFFFu, static_cast<uint32_t>(limit), static_cast<uint32_t>(limit - 1), 27,
                   0};
  EXPECT_EQ(Generate(3, random), "ZBA");
  EXPECT_TRUE(random.values.empty());
}

// Chi-square goodness of fit over the largest pool (83 characters, 82 degrees of freedom).
// Fixed sample; the critical value is at p = 1e-6 (Wilson-Hilferty), so a correct generator
// fails about once in a million runs while a bias of a few percent on one character fails
// every time.
TEST_F(PasswordGeneratorTest, DrawsAreUniformOverThePool) {
  settings_.WriteGen("1111");
  const std::string pool = PasswordPool("1111");
  constexpr int kPasswords = 8300;
  constexpr int kLength = 100;
  std::map<char, int64_t> counts;
  for (int i = 0; i < kPasswords; ++i) {
    for (char c : Generate(kLength)) ++counts[c];
  }
  ASSERT_EQ(counts.size(), pool.size());
  const double expected = double(kPasswords) * kLength / double(pool.size());
  double chi2 = 0;
  for (char c : pool) {
    const double d = double(counts[c]) - expected;
    chi2 += d * d / expected;
  }
  const double df = double(pool.size() - 1);
  const double z = 4.753424;  // upper 1e-6 point of the standard normal
  const double a = 2.0 / (9.0 * df);
  const double critical = df * std::pow(1.0 - a + z * std::sqrt(a), 3.0);
  EXPECT_NEAR(critical, 158.2, 0.5);
  EXPECT_LT(chi2, critical);
}

}  // namespace
}  // namespace brindle::test
