// The master password change window and the grid's password mask, driven through fake views
// over real password files: the order of the window's checks, the change itself (the file opens
// only with the new password, the list comes back in its stored order, the mask accepts only the
// new password), its progress on a large book, and a rewrite that fails halfway, which leaves
// the book open with its old password and every record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/form_login.h"
#include "app/form_main.h"
#include "app/sealing.h"
#include "app/user_action.h"
#include "app_test_support.h"
#include "engine/file/database.h"
#include "fake_main_view.h"
#include "main_form_test.h"
#include "record_book.h"
#include "support/engine_errors.h"
#include "support/fault_file_ops.h"

namespace brindle::test {
namespace {

constexpr char kOldPassword[] = "book pass";
constexpr char kNewPassword[] = "Fresh key 2";

using TNames = std::vector<std::string>;

// The native error of opening `path` with `password` on a connection of its own (0: it opened).
int32_t OpenErrorWith(const std::string& path, const std::string& password) {
  vlm::TVLMDatabase db;
  db.SetDatabaseName("probe");
  db.SetDatabaseFileName(path);
  db.SetPassword(password);
  db.OnPassword = [](vlm::TVLMDatabase&, bool& go) { go = false; };
  return vlm::test::NativeErrorOf([&db] {
    db.Open();
    db.Close();
  });
}

class FormLoginTest : public MainFormTest {
 protected:
  FormLoginTest() { InitSealingKey(); }

  void Unlock(const std::vector<TInventedRecord>& records, const std::string& extraIni = "") {
    WriteRecordBook(path_, kOldPassword, records);
    UnlockFile(extraIni);
  }
  void UnlockFile(const std::string& extraIni = "") {
    WriteIni("[misc]\nUseLastOpened=2\nLastOpenedDb=" + path_ + "\n" + extraIni);
    view_.scripts.push_back([](TFakeAuthenticateView& w) { w.Go(kOldPassword); });
    RunUserAction(messages_, [this] { form_.FormCreate(); });
    ASSERT_TRUE(form_.dbSQL().Active());
  }

  // Opens the change window, which runs `script`; returns what the window went through.
  std::shared_ptr<TLoginRecord> RunChangeWindow(TLoginScript script) {
    view_.loginScripts.push_back(std::move(script));
    const size_t before = view_.loginWindows.size();
    RunUserAction(messages_, [this] { form_.menuItemPasswordClick(); });
    EXPECT_EQ(view_.loginWindows.size(), before + 1);
    EXPECT_EQ(form_.Login(), nullptr);
    return view_.loginWindows.back();
  }
  // Types the three boxes, clicks "Change", then closes the window if it is still open.
  std::shared_ptr<TLoginRecord> Change(const std::string& current, const std::string& next,
                                       const std::string& confirmation) {
    return RunChangeWindow([&](TFakeLoginView& w) {
      w.Change(current, next, confirmation);
      if (!w.Closed()) w.Cancel();
    });
  }

  void Mask(std::optional<std::string> answer) {
    if (view_.passwordsMasked) view_.inputAnswers.push_back(std::move(answer));
    RunUserAction(messages_, [this] { form_.popupItemUnmaskClick(); });
  }

  // Item names of the record list in its order.
  TNames Names() {
    vlm::TVLMQuery& q = form_.dbSQL();
    TNames names;
    for (q.First(); !q.Eof(); q.Next()) names.push_back(q.FieldByName("itemName").AsString());
    return names;
  }
  std::string Sealed() { return UnsealText(form_.SealedMasterPassword()); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const TShownMessage& m : messages_.shown) texts.push_back(m.text);
    return texts;
  }

  std::string path_ = dir_.File("book.vlm");
};

TEST_F(FormLoginTest, ChecksRunInTheirOrderAndOnlyAWrongCurrentPasswordClosesTheWindow) {
  Unlock(SampleRecords());
  struct TCase {
    const char* current;
    const char* next;
    const char* confirmation;
    std::string_view message;
    bool closes;
  };
  const TCase cases[] = {
      {"", "", "", kEnterNewPassword, false},
      {kOldPassword, "", kNewPassword, kEnterNewPassword, false},
      {"", kNewPassword, "", kConfirmPassword, false},
      {"", kNewPassword, kNewPassword, kCurrentPasswordNeeded, false},
      // The match is checked before the current password.
      {"not it", kNewPassword, "fresh key 2", kPasswordsDoNotMatch, false},
      {"not it", kNewPassword, kNewPassword, kWrongPassword, true},
      // Letter case counts.
      {"BOOK PASS", kNewPassword, kNewPassword, kWrongPassword, true},
      {"book pass ", kNewPassword, kNewPassword, kWrongPassword, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.current) + "|" + c.next + "|" + c.confirmation);
    messages_.shown.clear();
    bool closedByCheck = false;
    std::shared_ptr<TLoginRecord> window = RunChangeWindow([&](TFakeLoginView& w) {
      w.Change(c.current, c.next, c.confirmation);
      closedByCheck = w.Closed();
      if (!w.Closed()) w.Cancel();
    });
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0],
              (TShownMessage{TMessageKind::Information, std::string(c.message), ""}));
    EXPECT_EQ(closedByCheck, c.closes);
    EXPECT_EQ(window->headers, (std::vector<std::string>{std::string(kLoginHeader)}));
    EXPECT_TRUE(window->focused);
    EXPECT_TRUE(window->boxesEnabled);
  }
  // Nothing was touched: the same connection, the same sealed password, the same file.
  EXPECT_TRUE(form_.db2().Connected());
  EXPECT_EQ(Sealed(), kOldPassword);
  EXPECT_EQ(Names().size(), 4u);
  form_.CloseMainConnection();
  EXPECT_EQ(OpenErrorWith(path_, kOldPassword), 0);
  EXPECT_EQ(OpenErrorWith(path_, kNewPassword), kWrongPasswordError);
}

TEST_F(FormLoginTest, MaskShowsPasswordsOnlyForTheExactMasterPassword) {
  Unlock(SampleRecords());
  ASSERT_TRUE(view_.passwordsMasked);

  for (const std::optional<std::string>& refused :
       {std::optional<std::string>("BOOK PASS"), std::optional<std::string>(""),
        std::optional<std::string>("book pas"), std::optional<std::string>()}) {
    Mask(refused);
    EXPECT_TRUE(view_.passwordsMasked);
  }
  EXPECT_TRUE(messages_.shown.empty());
  ASSERT_EQ(view_.inputBoxes.size(), 4u);
  EXPECT_EQ(view_.inputBoxes[0],
            std::make_pair(std::string(kUnmaskCaption), std::string(kUnmaskPrompt)));

  Mask(kOldPassword);
  EXPECT_FALSE(view_.passwordsMasked);
  // Masking again asks nothing.
  Mask(std::nullopt);
  EXPECT_TRUE(view_.passwordsMasked);
  EXPECT_EQ(view_.inputBoxes.size(), 5u);
  EXPECT_TRUE(view_.inputAnswers.empty());

  // Every opening of the list starts masked.
  Mask(kOldPassword);
  ASSERT_FALSE(view_.passwordsMasked);
  RunUserAction(messages_, [this] { form_.OpenRecordList(); });
  EXPECT_TRUE(view_.passwordsMasked);
}

TEST_F(FormLoginTest, ChangeRekeysTheFileAndReopensTheListAsAFreshOpenShowsIt) {
  Unlock(SampleRecords(), "[sql]\nsortby=itemName\ndirection=Desc\n");
  // A filter, a password shown in clear and a pending edit before the change.
  view_.filterText = "ab";
  RunUserAction(messages_, [this] { form_.Edit1Change(); });
  ASSERT_EQ(Names(), (TNames{"ABC savings", "abacus club"}));
  Mask(kOldPassword);
  ASSERT_FALSE(view_.passwordsMasked);
  vlm::TVLMQuery& list = form_.dbSQL();
  list.First();
  list.Edit();
  list.FieldByName("UserName").SetAsString("typed before the change");

  std::shared_ptr<TLoginRecord> window = RunChangeWindow([](TFakeLoginView& w) {
    w.Change(kOldPassword, kNewPassword, kNewPassword);
    EXPECT_FALSE(w.Closed());
    w.Cancel();  // "Done"
  });
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_EQ(window->headers.back(), kPasswordChanged);
  EXPECT_FALSE(window->boxesEnabled);
  EXPECT_EQ(window->cancelHint, kCloseHint);
  EXPECT_EQ(window->cancelCaption, kDoneCaption);
  EXPECT_FALSE(window->changeVisible);
  ASSERT_FALSE(window->progress.empty());
  EXPECT_EQ(window->progress.back(), 100);

  EXPECT_EQ(Sealed(), kNewPassword);
  EXPECT_TRUE(form_.db2().Connected());
  EXPECT_EQ(form_.db2().Password(), kNewPassword);
  // The stored order, the filter gone, the passwords masked, the pending edit kept.
  ASSERT_TRUE(list.Active());
  EXPECT_FALSE(list.Filtered());
  EXPECT_EQ(view_.filterText, "");
  EXPECT_EQ(view_.status[kStatusPanelMessage], kFilterOff);
  EXPECT_EQ(Names(), (TNames{"Zeta loans", "o'brien games", "ABC savings", "abacus club"}));
  EXPECT_TRUE(view_.passwordsMasked);
  for (list.First(); !list.Eof() && list.FieldByName("itemName").AsString() != "ABC savings";) {
    list.Next();
  }
  ASSERT_FALSE(list.Eof());
  EXPECT_EQ(list.FieldByName("UserName").AsString(), "typed before the change");
  EXPECT_EQ(list.FieldByName("passes").AsString(), "pw-two");

  // The mask takes only the new password now.
  Mask(kOldPassword);
  EXPECT_TRUE(view_.passwordsMasked);
  Mask(kNewPassword);
  EXPECT_FALSE(view_.passwordsMasked);

  form_.CloseMainConnection();
  EXPECT_EQ(OpenErrorWith(path_, kOldPassword), kWrongPasswordError);
  EXPECT_EQ(OpenErrorWith(path_, kNewPassword), 0);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
}

// A book of 10,000 records, written once for the tests below and copied for each.
class LargeBookTest : public FormLoginTest {
 protected:
  static constexpr int kRecords = 10000;

  static void SetUpTestSuite() {
    bookDir_ = new vlm::test::TempDir();
    std::vector<TInventedRecord> records;
    records.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "item %05d", i);
      records.push_back({i % 2 ? "Banking" : "Forums", name, "user " + std::to_string(i),
                         "secret-" + std::to_string(i), "https://site" + std::to_string(i),
                         i % 10 == 0 ? "notes of " + std::string(name) : "", true});
    }
    WriteRecordBook(bookDir_->File("large.vlm"), kOldPassword, records);
  }
  static void TearDownTestSuite() {
    delete bookDir_;
    bookDir_ = nullptr;
  }

  void UnlockLargeBook() {
    std::filesystem::copy_file(bookDir_->File("large.vlm"), path_);
    UnlockFile("[sql]\nsortby=itemName\ndirection=Asc\n");
  }
  // Every record, in the list's order, with its password.
  void ExpectEveryRecord() {
    vlm::TVLMQuery& q = form_.dbSQL();
    ASSERT_TRUE(q.Active());
    int i = 0;
    for (q.First(); !q.Eof(); q.Next(), ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "item %05d", i);
      ASSERT_EQ(q.FieldByName("itemName").AsString(), name);
      ASSERT_EQ(q.FieldByName("passes").AsString(), "secret-" + std::to_string(i));
    }
    EXPECT_EQ(i, kRecords);
  }

  static vlm::test::TempDir* bookDir_;
};

vlm::test::TempDir* LargeBookTest::bookDir_ = nullptr;

TEST_F(LargeBookTest, ChangeShowsItsProgressInTheWindowAndKeepsEveryRecord) {
  UnlockLargeBook();
  std::shared_ptr<TLoginRecord> window = Change(kOldPassword, kNewPassword, kNewPassword);
  EXPECT_TRUE(messages_.shown.empty());
  // The bar moves through the rewrite, never backwards, and ends full.
  std::vector<int> during;
  for (int p : window->progress) {
    if (p > 0 && p < 100) during.push_back(p);
  }
  EXPECT_GE(during.size(), 2u);
  EXPECT_TRUE(std::is_sorted(window->progress.begin() + 1, window->progress.end()));
  EXPECT_EQ(window->progress.back(), 100);
  EXPECT_EQ(window->headers.back(), kPasswordChanged);
  ExpectEveryRecord();
  form_.CloseMainConnection();
  EXPECT_EQ(OpenErrorWith(path_, kNewPassword), 0);
}

TEST_F(LargeBookTest, RewriteFailingHalfwayLeavesTheBookOpenWithTheOldPassword) {
  UnlockLargeBook();
  // A rewrite of a copy, counting its writes, finds the write that follows the copy passing
  // half its pages; the real rewrite fails there.
  int failAt = 0;
  {
    const std::string copy = dir_.File("copy.vlm");
    std::filesystem::copy_file(path_, copy);
    auto counting = std::make_shared<vlm::test::TFaultFileOps>();
    // Armed to fail at a call that never comes, so that it counts them.
    counting->Arm({std::numeric_limits<int>::max(), vlm::test::TFaultFileOps::kWrite});
    vlm::TVLMDatabase db;
    db.SetDatabaseName("copy");
    db.SetDatabaseFileName(copy);
    db.SetPassword(kOldPassword);
    db.SetRewriteFileOpsForTests(counting);
    db.OnChangePasswordProgress = [&](vlm::TVLMDatabase&, int percent, bool& go) {
      go = true;
      if (percent >= 50 && failAt == 0) failAt = counting->Calls() + 1;
    };
    std::string log;
    db.ChangePassword(kNewPassword, log);
  }
  ASSERT_GT(failAt, 1);
  auto faults = std::make_shared<vlm::test::TFaultFileOps>();
  faults->Arm({failAt, vlm::test::TFaultFileOps::kWrite});
  form_.db2().SetRewriteFileOpsForTests(faults);

  std::shared_ptr<TLoginRecord> window = RunChangeWindow([&](TFakeLoginView& w) {
    w.Change(kOldPassword, kNewPassword, kNewPassword);
    EXPECT_FALSE(w.Closed());
    w.Cancel();
  });
  EXPECT_TRUE(faults->Injected());
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, TMessageKind::Error);
  EXPECT_NE(messages_.shown[0].text.find("Native error"), std::string::npos)
      << messages_.shown[0].text;
  // It stopped somewhere in the middle, and the window is ready for another try.
  ASSERT_GE(window->progress.size(), 3u);
  const int reached = *std::max_element(window->progress.begin(), window->progress.end());
  EXPECT_GT(reached, 0);
  EXPECT_LT(reached, 100);
  EXPECT_EQ(window->progress.back(), 0);
  EXPECT_TRUE(window->changeVisible);
  EXPECT_TRUE(window->boxesEnabled);
  EXPECT_EQ(window->cancelCaption, kCancelCaption);
  EXPECT_NE(window->headers.back(), kPasswordChanged);

  EXPECT_EQ(Sealed(), kOldPassword);
  EXPECT_TRUE(form_.db2().Connected());
  ExpectEveryRecord();
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
  form_.CloseMainConnection();
  EXPECT_EQ(OpenErrorWith(path_, kOldPassword), 0);
  EXPECT_EQ(OpenErrorWith(path_, kNewPassword), kWrongPasswordError);
}

}  // namespace
}  // namespace brindle::test
