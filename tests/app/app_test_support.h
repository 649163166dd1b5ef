// Shared pieces of the application tests: a message view that records what was shown and
// answers questions from a script, and a fixture that points the settings file at a fresh
// temporary folder through BRINDLE_INI.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/ui/message_view.h"
#include "support/temp_dir.h"

namespace brindle::test {

struct TShownMessage {
  TMessageKind kind;
  std::string text;
  std::string caption;
  bool operator==(const TShownMessage&) const = default;
};

class TFakeMessageView : public TMessageView {
 public:
  void ShowMessage(TMessageKind kind, const std::string& text,
                   const std::string& caption) override {
    shown.push_back({kind, text, caption});
  }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    if (answers.empty()) ADD_FAILURE() << "unexpected question: " << text;
    bool answer = !answers.empty() && answers.front();
    if (!answers.empty()) answers.pop_front();
    return answer;
  }

  std::vector<TShownMessage> shown;
  std::vector<std::string> questions;
  std::deque<bool> answers;
};

// A fresh folder per test with BRINDLE_INI naming brindle.ini inside it.
// Set in the constructor, so members of derived fixtures already see it.
class SettingsFileTest : public ::testing::Test {
 protected:
  SettingsFileTest() {
    if (const char* old = ::getenv("BRINDLE_INI")) saved_ = old;
    iniPath_ = dir_.File("brindle.ini");
    ::setenv("BRINDLE_INI", iniPath_.c_str(), 1);
  }
  ~SettingsFileTest() override {
    if (saved_) {
      ::setenv("BRINDLE_INI", saved_->c_str(), 1);
    } else {
      ::unsetenv("BRINDLE_INI");
    }
  }

  std::string ReadIni() const { return vlm::test::ReadFileBytes(iniPath_); }
  // The keys the settings file holds in `section`.
  std::set<std::string> IniKeys(const std::string& section) const {
    std::set<std::string> keys;
    std::istringstream ini(ReadIni());
    bool inSection = false;
    for (std::string line; std::getline(ini, line);) {
      if (!line.empty() && line[0] == '[')
        inSection = line.rfind("[" + section + "]", 0) == 0;
      else if (inSection && line.find('=') != std::string::npos)
        keys.insert(line.substr(0, line.find('=')));
    }
    return keys;
  }
  void WriteIni(const std::string& bytes) const { vlm::test::WriteFileBytes(iniPath_, bytes); }

  vlm::test::TempDir dir_;
  std::string iniPath_;

 private:
  std::optional<std::string> saved_;
};

}  // namespace brindle::test
