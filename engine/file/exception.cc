// The engine's exceptions and the checked printf-style formatter of their messages.
#include "engine/file/exception.h"

#include <cstdio>

namespace vlm {
namespace {

constexpr std::string_view kInvalidArguments = " Arguments are invalid!";

// Appends one argument under a printf directive such as "%-5.2" + conv.
bool AppendArg(std::string& out, std::string directive, char conv, const TVLMFormatArg& arg) {
  // Output longer than the buffer is cut to 511 characters, because snprintf always leaves room
  // for its terminator; only a plain %s (see below) escapes this limit.
  char buffer[512];
  int n = -1;
  const auto& v = arg.Value();
  switch (conv) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'c': {
      // Signed values, including those from the unsigned int constructor, print through the "ll"
      // length modifier, while %c passes the value narrowed to int.
      if (const auto* s = std::get_if<int64_t>(&v)) {
        if (conv == 'c') {
          directive += 'c';
          n = std::snprintf(buffer, sizeof buffer, directive.c_str(), static_cast<int>(*s));
        } else {
          directive += "ll";
          directive += conv;
          n = std::snprintf(buffer, sizeof buffer, directive.c_str(), static_cast<long long>(*s));
        }
      } else if (const auto* u = std::get_if<uint64_t>(&v)) {
        // A uint64_t reaches printf as unsigned, and %d or %i are switched to %llu, so
        // 18446744073709551615 given to %d prints as that number and not as -1.
        if (conv == 'c') return false;
        directive += "ll";
        directive += (conv == 'd' || conv == 'i') ? 'u' : conv;
        n = std::snprintf(buffer, sizeof buffer, directive.c_str(),
                          static_cast<unsigned long long>(*u));
      } else {
        return false;
      }
      break;
    }
    case 'f':
    case 'g':
    case 'e':
    case 'G':
    case 'E': {
      // The float conversions also take integer arguments, converted to double first.
      double d;
      if (const auto* f = std::get_if<double>(&v))
        d = *f;
      else if (const auto* s = std::get_if<int64_t>(&v))
        d = static_cast<double>(*s);
      else if (const auto* u = std::get_if<uint64_t>(&v))
        d = static_cast<double>(*u);
      else
        return false;
      directive += conv;
      n = std::snprintf(buffer, sizeof buffer, directive.c_str(), d);
      break;
    }
    case 's': {
      const auto* s = std::get_if<std::string>(&v);
      if (s == nullptr) return false;
      if (directive == "%") {  // the common case; no length limit
        out += *s;
        return true;
      }
      directive += 's';
      n = std::snprintf(buffer, sizeof buffer, directive.c_str(), s->c_str());
      break;
    }
    default:
      return false;
  }
  if (n < 0) return false;
  // snprintf returns the length it would have written, so this is clamped: n = 600 appends only
  // 511 bytes.
  out.append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
  return true;
}

}  // namespace

// Each directive takes the next argument in order; "%%" takes none.
bool VLMFormat(std::string_view format, TVLMFormatArgs args, std::string& out) {
  out.clear();
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // %[flags][width][.precision]conversion; '*' is not supported.
    std::string directive = "%";
    size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos)
      directive += format[j++];
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') directive += format[j++];
    if (j < format.size() && format[j] == '.') {
      directive += format[j++];
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') directive += format[j++];
    }
    // This fails when the text ends inside a directive, when no argument is left, when the
    // directive (the % sign, flags, width and precision) is longer than 12 characters, or when the
    // argument's type does not fit the conversion.
    if (j >= format.size() || next == args.end() || directive.size() > 12 ||
        !AppendArg(out, directive, format[j], *next)) {
      // Whatever was already formatted is discarded, so a failure never yields half-formatted
      // text.
      out.assign(format);
      out += kInvalidArguments;
      return false;
    }
    ++next;
    i = j;
  }
  // Arguments left over are a mismatch too.
  if (next != args.end()) {
    out.assign(format);
    out += kInvalidArguments;
    return false;
  }
  return true;
}

// The result is returned even when formatting failed; it is then the raw text plus the
// invalid-arguments note.
std::string VLMFormat(std::string_view format, TVLMFormatArgs args) {
  std::string out;
  VLMFormat(format, args, out);
  return out;
}

namespace {
std::string WithNativeError(const std::string& text, int32_t code) {
  char suffix[48];
  // %.5d pads to five digits: code 42 becomes " - Native error: 00042", while 20237 stays as it
  // is.
  std::snprintf(suffix, sizeof suffix, " - Native error: %.5d", code);
  return text + suffix;
}
}  // namespace

EVLMException::EVLMException(int32_t nativeError, std::string_view format, TVLMFormatArgs args)
    : EVLMException(Formatted{}, nativeError, VLMFormat(format, args)) {}

// The text is kept both with the suffix (as what()) and without it (as Text()).
EVLMException::EVLMException(Formatted, int32_t nativeError, std::string text)
    : std::runtime_error(WithNativeError(text, nativeError)),
      nativeError_(nativeError),
      text_(std::move(text)) {}

// Code -3 with text "x" gives "Vellum Engine Error # -3 x".
EVLMEngineError::EVLMEngineError(int32_t errorCode, std::string_view text)
    : std::runtime_error("Vellum Engine Error # " + std::to_string(errorCode) + " " +
                         std::string(text)),
      errorCode_(errorCode) {}

}  // namespace vlm
