// A fake of the record editor's window for the logic tests: it records the bindings, the
// category list, the state label and the window's moves, and answers its two questions from
// scripts. ShowModal returns at once; the test then acts as the user would.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/ui/add_view.h"

namespace brindle::test {

class TFakeAddView : public TAddView {
 public:
  void BindEditControls(vlm::TVLMDataSource* source) override {
    editSource = source;
    steps.push_back(source != nullptr ? "bind edit" : "unbind edit");
  }
  void SetCategoryItems(const std::vector<std::string>& names) override {
    categories = names;
    steps.push_back("categories");
  }
  void BindCategoryAndNotes(vlm::TVLMDataSource* source) override {
    categorySource = source;
    steps.push_back(source != nullptr ? "bind category" : "unbind category");
  }
  void SetStateLabel(const std::string& text) override { labels.push_back(text); }
  void SetStayOnTop() override { stayOnTop = true; }
  void ShowModal() override { ++shown; }
  void Close() override { ++closed; }
  void SendToBack() override { steps.push_back("to back"); }
  void BringToFront() override { steps.push_back("to front"); }
  bool AskConfirm(const std::string& text, const std::string& caption) override {
    confirms.push_back(caption + ": " + text);
    return Answer(confirmAnswers, text);
  }
  bool AskYesNoInformation(const std::string& text) override {
    saveQuestions.push_back(text);
    return Answer(saveAnswers, text);
  }

  vlm::TVLMDataSource* editSource = nullptr;
  vlm::TVLMDataSource* categorySource = nullptr;
  std::vector<std::string> categories;
  std::vector<std::string> labels;
  std::vector<std::string> steps;
  std::vector<std::string> confirms;
  std::vector<std::string> saveQuestions;
  std::deque<bool> confirmAnswers;
  std::deque<bool> saveAnswers;
  bool stayOnTop = false;
  int shown = 0;
  int closed = 0;

 private:
  static bool Answer(std::deque<bool>& answers, const std::string& text) {
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected question: " << text;
      return false;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

}  // namespace brindle::test
