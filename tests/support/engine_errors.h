// What an action raised: the engine's native error code (0 when it raised nothing) or the
// message of any exception (empty when it raised nothing).
//
// A failed record change (EVLMEngineError) reports its status code instead, which is negative
// (kVLMStatusConstraint for a constraint that refused the record), so it never reads as a
// native code.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "engine/file/exception.h"

namespace vlm::test {

// With `message`, the full message of the exception is stored there too.
inline int32_t NativeErrorOf(const std::function<void()>& action, std::string* message = nullptr) {
  try {
    action();
  } catch (const EVLMException& e) {
    if (message) *message = e.what();
    return e.NativeError();
  } catch (const EVLMEngineError& e) {
    if (message) *message = e.what();
    return e.ErrorCode();
  }
  return 0;
}

inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace vlm::test
