// The navigator over a table on a real database file: which buttons are enabled in each state,
// what each action does to the stored records, the hook that refuses, the delete question, and
// a failed Post that is reported and leaves the record pending.

#include "app/ui/qt/data_aware/db_navigator.h"

#include <gtest/gtest.h>

#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/qt/data_aware/data_aware_errors.h"
#include "data_aware_fixture.h"
#include "dataset/field.h"

namespace brindle::qt::test {
namespace {

using B = TNavigateBtn;

// The navigator is created after the base SetUp has made the test application. It is destroyed
// first in TearDown, before the handler is restored and the base closes the table and the
// database.
class DBNavigatorTest : public DataAwareTest {
 protected:
  void SetUp() override {
    DataAwareTest::SetUp();
    previous_ = SetDataAwareErrorHandler(
        [this](QWidget*, const std::string& message) { errors_.push_back(message); });
    navigator_ = std::make_unique<TDBNavigator>();
    navigator_->SetDataSource(&source_);
  }
  void TearDown() override {
    navigator_.reset();
    SetDataAwareErrorHandler(previous_);
    DataAwareTest::TearDown();
  }
  // The enabled buttons, in order.
  std::vector<B> Enabled() const {
    std::vector<B> enabled;
    for (int i = 0; i < kNavigateBtnCount; ++i)
      if (nav().Button(static_cast<B>(i))->isEnabled()) enabled.push_back(static_cast<B>(i));
    return enabled;
  }

  // Made after the test application exists.
  std::unique_ptr<TDBNavigator> navigator_;
  TDBNavigator& nav() const { return *navigator_; }
  std::vector<std::string> errors_;
  TDataAwareErrorHandler previous_;
};

TEST_F(DBNavigatorTest, ButtonsFollowTheStateAndPosition) {
  EXPECT_TRUE(Enabled().empty()) << "closed dataset";
  // On the first record First and Prior are disabled. Post and Cancel stay off while the dataset
  // is in Browse.
  Fill({{"Misc", "alpha", "", "", true}, {"Bank", "beta", "", "", true}});
  EXPECT_EQ(Enabled(), (std::vector<B>{B::nbNext, B::nbLast, B::nbInsert, B::nbDelete, B::nbEdit,
                                       B::nbRefresh}));
  table_.Last();
  EXPECT_EQ(Enabled(), (std::vector<B>{B::nbFirst, B::nbPrior, B::nbInsert, B::nbDelete, B::nbEdit,
                                       B::nbRefresh}));
  // During Insert the move buttons and Edit are off, and Post and Cancel are on.
  table_.Insert();
  EXPECT_EQ(Enabled(),
            (std::vector<B>{B::nbInsert, B::nbDelete, B::nbPost, B::nbCancel, B::nbRefresh}));
  table_.Cancel();
  table_.Last();
  table_.SetReadOnly(true);
  // UpdateButtons is called by the test itself after SetReadOnly, before the buttons are read.
  // Read-only removes Insert, Delete and Edit and leaves only the moves possible from the last
  // record, plus Refresh.
  nav().UpdateButtons();
  EXPECT_EQ(Enabled(), (std::vector<B>{B::nbFirst, B::nbPrior, B::nbRefresh}));
  table_.SetReadOnly(false);
  table_.Close();
  EXPECT_TRUE(Enabled().empty()) << "closed again";
}

TEST_F(DBNavigatorTest, InsertPostCancelAndDeleteReachTheFile) {
  Fill({{"Misc", "alpha", "", "", true}});
  // Turning the question off lets Delete act at once.
  nav().SetConfirmDelete(false);
  // BtnClick returns true only when the action was carried out.
  ASSERT_TRUE(nav().BtnClick(B::nbInsert));
  EXPECT_EQ(table_.State(), vlm::TVLMDataSetState::Insert);
  // The new values are written straight into the table's fields, without any control.
  table_.FieldByName("itemCat").SetAsString("Bank");
  table_.FieldByName("itemName").SetAsString("beta");
  ASSERT_TRUE(nav().BtnClick(B::nbPost));
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"alpha", "beta"}));

  ASSERT_TRUE(nav().BtnClick(B::nbEdit));
  table_.FieldByName("itemName").SetAsString("changed");
  ASSERT_TRUE(nav().BtnClick(B::nbCancel));
  EXPECT_EQ(table_.State(), vlm::TVLMDataSetState::Browse);
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"alpha", "beta"}));

  // Delete acts on the current record, so the test first moves to alpha.
  table_.Locate("itemName", {Text("alpha")});
  ASSERT_TRUE(nav().BtnClick(B::nbDelete));
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"beta"}));
  EXPECT_TRUE(errors_.empty());
}

// A BeforeAction that returns false stops the action before anything else happens. The delete
// question comes only after the hook allows the action. OnClick fires only for an action that went
// through. Traced: Insert refused, Delete refused, Delete allowed but answered No, then Delete
// allowed and answered Yes. That gives four hook calls, one question per allowed Delete, and a
// single OnClick.
TEST_F(DBNavigatorTest, HookAndDeleteQuestionCanRefuse) {
  Fill({{"Misc", "alpha", "", "", true}, {"Bank", "beta", "", "", true}});
  std::vector<B> asked;
  bool allow = false;
  nav().BeforeAction = [&](B button) {
    asked.push_back(button);
    return allow;
  };
  int questions = 0;
  bool answer = false;
  nav().OnConfirmDelete = [&] {
    ++questions;
    return answer;
  };
  std::vector<B> clicked;
  nav().OnClick = [&](B button) { clicked.push_back(button); };

  EXPECT_FALSE(nav().BtnClick(B::nbInsert));
  EXPECT_FALSE(nav().BtnClick(B::nbDelete));
  EXPECT_EQ(table_.State(), vlm::TVLMDataSetState::Browse);
  EXPECT_EQ(questions, 0) << "a refused delete asks nothing";

  allow = true;
  EXPECT_FALSE(nav().BtnClick(B::nbDelete));
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(StoredNames().size(), 2u) << "No keeps the record";
  answer = true;
  EXPECT_TRUE(nav().BtnClick(B::nbDelete));
  EXPECT_EQ(StoredNames().size(), 1u);

  EXPECT_EQ(asked, (std::vector<B>{B::nbInsert, B::nbDelete, B::nbDelete, B::nbDelete}));
  EXPECT_EQ(clicked, (std::vector<B>{B::nbDelete}));
}

TEST_F(DBNavigatorTest, FailedPostIsReportedAndKeepsTheRecordPending) {
  Fill({{"Misc", "alpha", "", "", true}});
  ASSERT_TRUE(nav().BtnClick(B::nbInsert));
  table_.FieldByName("itemCat").SetAsString("Bank");
  // itemName is required and was never set, so Post fails. BtnClick reports the failure through
  // the error handler and returns false instead of throwing.
  EXPECT_FALSE(nav().BtnClick(B::nbPost));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("itemName"), std::string::npos) << errors_[0];
  EXPECT_EQ(table_.State(), vlm::TVLMDataSetState::Insert);
  // The record stays in Insert with Post still enabled, so the user can fill in the value and try
  // again. The file keeps only the original record.
  EXPECT_TRUE(nav().Button(B::nbPost)->isEnabled());
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"alpha"}));
}

}  // namespace
}  // namespace brindle::qt::test
