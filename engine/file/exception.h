// The engine's error types.
//
// EVLMException carries a five-digit native error code chosen at the raise site, so a message
// always says which structure failed. Messages are fixed English texts with printf-style
// placeholders; they are formatted through a checked formatter, and a text whose arguments do
// not match its placeholders becomes the unformatted text plus " Arguments are invalid!".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace vlm {

// One argument of a checked message format.
class TVLMFormatArg {
 public:
  TVLMFormatArg(int v) : value_(static_cast<int64_t>(v)) {}
  TVLMFormatArg(long v) : value_(static_cast<int64_t>(v)) {}
  TVLMFormatArg(long long v) : value_(static_cast<int64_t>(v)) {}
  TVLMFormatArg(unsigned v) : value_(static_cast<int64_t>(v)) {}
  TVLMFormatArg(unsigned long v) : value_(static_cast<uint64_t>(v)) {}
  TVLMFormatArg(unsigned long long v) : value_(static_cast<uint64_t>(v)) {}
  TVLMFormatArg(double v) : value_(v) {}
  TVLMFormatArg(const char* v) : value_(std::string(v ? v : "")) {}
  TVLMFormatArg(std::string v) : value_(std::move(v)) {}
  TVLMFormatArg(std::string_view v) : value_(std::string(v)) {}

  const std::variant<int64_t, uint64_t, double, std::string>& Value() const { return value_; }

 private:
  std::variant<int64_t, uint64_t, double, std::string> value_;
};

using TVLMFormatArgs = std::initializer_list<TVLMFormatArg>;

// Formats a printf-style text (%d %i %u %x %X %c %s %f %g %e %%, with flags, width and
// precision). Integers of any width go with %d/%u/%x; %s takes text; %f/%g/%e take numbers.
// When the placeholders and the arguments do not match, returns false and leaves `out` as the
// unformatted text followed by " Arguments are invalid!".
bool VLMFormat(std::string_view format, TVLMFormatArgs args, std::string& out);
std::string VLMFormat(std::string_view format, TVLMFormatArgs args);

// The engine's exception: message text, then " - Native error: " and the five-digit code.
class EVLMException : public std::runtime_error {
 public:
  EVLMException(int32_t nativeError, std::string_view format, TVLMFormatArgs args = {});

  int32_t NativeError() const { return nativeError_; }
  // The formatted text without the native error suffix.
  const std::string& Text() const { return text_; }

 private:
  struct Formatted {};
  EVLMException(Formatted, int32_t nativeError, std::string text);
  int32_t nativeError_;
  std::string text_;
};

// Record-level failures of the table layer, with negative status codes -1 to -13.
class EVLMEngineError : public std::runtime_error {
 public:
  EVLMEngineError(int32_t errorCode, std::string_view text);
  int32_t ErrorCode() const { return errorCode_; }

 private:
  int32_t errorCode_;
};

// Errors about a component's state (closed, open, a missing name); they carry no code.
class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vlm
