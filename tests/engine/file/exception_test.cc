// Tests of the engine's error types and the checked message formatter.

#include "engine/file/exception.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

// The native error is zero-padded to five digits after " - Native error: ", so 445 prints as
// 00445, while Text() returns only the formatted message without that suffix.
TEST(EVLMExceptionTest, MessageEndsWithFiveDigitNativeError) {
  EVLMException e(445, "Cannot open %s", {"x.vlm"});
  EXPECT_STREQ(e.what(), "Cannot open x.vlm - Native error: 00445");
  EXPECT_EQ(e.NativeError(), 445);
  EXPECT_EQ(e.Text(), "Cannot open x.vlm");
  // With no argument list the message is used as given, and a five-digit code such as 30445 needs
  // no padding.
  EVLMException f(30445, "Cannot open database because incorrect password");
  EXPECT_STREQ(f.what(), "Cannot open database because incorrect password - Native error: 30445");
}

TEST(VLMFormatTest, FormatsAndChecksArguments) {
  // Each case pairs a format and its arguments with the exact output. A count or kind mismatch
  // yields the format followed by " Arguments are invalid!", not a partial result.
  struct Case {
    const char* format;
    std::vector<TVLMFormatArg> args;
    const char* expected;
  };
  // 64-bit values, unsigned values and text all pass through the same placeholders.
  const Case cases[] = {
      {"Position = %d, Count = %d", {int64_t{5000000000}, 7}, "Position = 5000000000, Count = 7"},
      {"%u|%x|%5d|%-3s|",
       {uint64_t{18446744073709551615ull}, 255, 42, "ab"},
       "18446744073709551615|ff|   42|ab |"},
      {"%.2f%%", {1.5}, "1.50%"},
      {"no placeholders", {}, "no placeholders"},
      {"%s and %d", {1, 2}, "%s and %d Arguments are invalid!"},
      {"%d", {"text"}, "%d Arguments are invalid!"},
      {"%d %d", {1}, "%d %d Arguments are invalid!"},
      {"%d", {1, 2}, "%d Arguments are invalid!"},
      {"stray % at end %", {}, "stray % at end % Arguments are invalid!"},
  };
  for (const auto& c : cases) {
    std::string out;
    // initializer_list cannot be built from a vector, so format argument by argument count.
    switch (c.args.size()) {
      case 0:
        VLMFormat(c.format, {}, out);
        break;
      case 1:
        VLMFormat(c.format, {c.args[0]}, out);
        break;
      case 2:
        VLMFormat(c.format, {c.args[0], c.args[1]}, out);
        break;
      // This branch assumes every case with more than two arguments has exactly four, as the one
      // such case does.
      default:
        VLMFormat(c.format, {c.args[0], c.args[1], c.args[2], c.args[3]}, out);
        break;
    }
    // Streaming the format names the failing case in the test output.
    EXPECT_EQ(out, c.expected) << c.format;
  }
}

// The code is printed with its sign after "Vellum Engine Error # ", then the text after one space,
// with no native-error suffix.
TEST(EVLMEngineErrorTest, Message) {
  EVLMEngineError e(-7, "Record locked");
  EXPECT_STREQ(e.what(), "Vellum Engine Error # -7 Record locked");
  EXPECT_EQ(e.ErrorCode(), -7);
}

}  // namespace
}  // namespace vlm
