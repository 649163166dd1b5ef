// Helpers for the value tests: pinning the engine's locale for one test and checking engine
// errors by code and text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/file/exception.h"
#include "engine/sql/locale_settings.h"

namespace vlm::testing {

// Pins the engine locale for the scope; the process locale is never touched.
class ScopedEngineLocale {
 public:
  explicit ScopedEngineLocale(const char* name) { VLMSetLocale(name); }
  ~ScopedEngineLocale() { VLMSetLocale(""); }
  ScopedEngineLocale(const ScopedEngineLocale&) = delete;
  ScopedEngineLocale& operator=(const ScopedEngineLocale&) = delete;
};

// Runs `action` and checks it raises EVLMException with `code` (and `text` unless empty).
inline ::testing::AssertionResult RaisesVLM(const std::function<void()>& action, int code,
                                            const std::string& text = "") {
  try {
    action();
  } catch (const EVLMException& e) {
    if (e.NativeError() != code)
      return ::testing::AssertionFailure() << "raised " << e.NativeError() << ": " << e.what();
    if (!text.empty() && e.Text() != text)
      return ::testing::AssertionFailure() << "text was \"" << e.Text() << "\"";
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "nothing raised, expected " << code;
}

}  // namespace vlm::testing
