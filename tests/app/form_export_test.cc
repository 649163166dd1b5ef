// The export window driven through a fake view over a real password file that another
// connection holds open, as the main window does: the export connection and preview, column
// order by picking, the active filter, header sorting, the input checks and their order, the
// file name, the written lines, write failures, and a read-back by a standard CSV reader.

#include "app/form_export.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/form_main.h"
#include "app/sealing.h"
#include "app_test_support.h"
#include "engine/sql/text_utf.h"
#include "fake_export_view.h"
#include "fake_main_view.h"
#include "main_form_test.h"
#include "record_book.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace brindle::test {
namespace {

using TLines = std::vector<std::string>;
using TColumns = std::vector<TExportColumn>;
using C = TExportColumn;

// The password every book here is written with; the checks test shows it is compared with letter
// case, since "Book pass" is refused.
constexpr char kPassword[] = "book pass";

// The lines of an export file after its mark, decoded to UTF-8, each without its CR LF. Fails
// the test when the mark is missing or a line does not end in CR LF.
TLines DecodeLines(const std::string& bytes) {
  TLines lines;
  // The two-byte mark plus two bytes per UTF-16 unit always gives an even size, so an odd size
  // means a cut unit; either fault fails the test and returns no lines.
  if (bytes.substr(0, 2) != "\xFF\xFE" || bytes.size() % 2 != 0) {
    ADD_FAILURE() << "not UTF-16LE with its mark";
    return lines;
  }
  // The bytes after the mark are read as little-endian units and converted to UTF-8, so lines can
  // be compared with plain string literals.
  const std::string text = vlm::Utf16ToUtf8(vlm::Utf16LeUnits(bytes.substr(2)));
  size_t start = 0;
  while (start < text.size()) {
    // Lines split only at CR LF, so a bare LF stays inside its line; text after the last CR LF is
    // an unterminated line and fails the test.
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without CR LF: " << text.substr(start);
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF is two characters; an empty body gives an empty list because the loop never runs.
    start = end + 2;
  }
  return lines;
}

class FormExportTest : public ::testing::Test {
 protected:
  // The key must exist before Open seals the password with SealText, so it is set once per
  // fixture.
  FormExportTest() { InitSealingKey(); }

  // Writes the book and opens it as the main window would, under its path as the name.
  void Book(const std::vector<TInventedRecord>& records) {
    // The book always has the same name inside the test's own temporary folder, and that path is
    // also the database name given to main_.
    path_ = dir_.File("book.vlm");
    WriteRecordBook(path_, kPassword, records);
    main_.SetDatabaseName(path_);
    main_.SetDatabaseFileName(path_);
    main_.SetPassword(kPassword);
    // main_ stays connected for the whole test, so the export window always opens a file another
    // connection already holds.
    main_.Open();
  }
  // A new export window over the book, created.
  TFakeExportView& Open() {
    // The form gets the book path and the sealed password, never the plain one; it shares
    // messages_ and mainView_ with the fixture, so tests can read what it shows.
    form_ = std::make_unique<TFormExport2>(mainView_, messages_, path_, SealText(kPassword));
    view_ = std::make_unique<TFakeExportView>(*form_, messages_);
    form_->SetView(view_.get());
    form_->OnClosed = [this] { ++closedEvents_; };
    // Each call replaces form_ and view_, so a looped test gets a fresh window and connection, and
    // a reference returned by an earlier call must not be used after the next one.
    form_->FormCreate();
    return *view_;
  }
  // Picks the columns in order, fills in the password and a name, and exports.
  void Export(const TColumns& columns, const std::string& name = "out") {
    // Ticking order sets the CSV column order; an empty list adds nothing and exports whatever the
    // test picked before.
    for (TExportColumn c : columns) view_->Click(c, true);
    view_->password = kPassword;
    // The name has no extension; the export adds ".csv", which is why Written reads "out.csv" by
    // default.
    view_->fileName = dir_.File(name);
    view_->Export();
  }
  TLines Written(const std::string& name = "out.csv") {
    const std::string file = dir_.File(name);
    // A missing file fails the test and returns no lines, so the EXPECTs that follow still report.
    if (!std::filesystem::exists(file)) {
      ADD_FAILURE() << "no file " << name;
      return {};
    }
    return DecodeLines(vlm::test::ReadFileBytes(file));
  }
  size_t FilesInFolder() const {
    size_t count = 0;
    // Counts every entry in the temporary folder, the book included: 1 means the export left
    // nothing behind, 2 means exactly one other file.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      ++count;
    }
    return count;
  }

  vlm::test::TempDir dir_;
  std::string path_;
  // The main window's own connection, separate from the export window's dbX.
  vlm::TVLMDatabase main_;
  TFakeMessageView messages_;
  TFakeMainView mainView_{messages_};
  std::unique_ptr<TFormExport2> form_;
  std::unique_ptr<TFakeExportView> view_;
  // Incremented only by the OnClosed handler set in Open.
  int closedEvents_ = 0;
};

TEST_F(FormExportTest, OpensItsOwnReadOnlyConnectionBesideTheMainOne) {
  Book(SampleRecords());
  TFakeExportView& view = Open();
  vlm::TVLMDatabase& db = form_->dbX();
  EXPECT_TRUE(db.Connected());
  EXPECT_TRUE(main_.Connected());
  // The export connection has its own fixed name rather than the path the main connection is named
  // by, while pointing at the same file.
  EXPECT_EQ(db.DatabaseName(), "export2");
  EXPECT_EQ(db.DatabaseFileName(), path_);
  EXPECT_EQ(db.CryptoAlgorithm(), 1);
  // Not exclusive, which fits the main connection staying open beside it.
  EXPECT_FALSE(db.Exclusive());
  EXPECT_FALSE(db.MultiUser());
  EXPECT_EQ(db.SessionName(), "Default");
  vlm::TVLMQuery& q = form_->queryX();
  // The preview query lists eight fields in a fixed order sorted by category; its count of 5 is
  // every sample record, the archived one included, since no filter is on yet.
  EXPECT_EQ(q.SQLText(),
            "Select itemCat,itemName,UserName,passes,URL,itemNotes,DateCreated,active FROM passwds "
            "ORDER BY itemCat");
  EXPECT_FALSE(q.RequestLive());
  EXPECT_EQ(q.RecordCount(), 5);
  EXPECT_EQ(view.preview, &form_->dsExport());
  EXPECT_EQ(form_->dsExport().DataSet(), &q);
  // Nothing is picked on opening, so the preview starts with no columns.
  EXPECT_TRUE(view.columns.empty());
  EXPECT_EQ(q.FieldByName("passes").DisplayName(), "Passwords");
  EXPECT_EQ(q.FieldByName("DateCreated").DisplayName(), "Date Created");
}

TEST_F(FormExportTest, AFileThatCannotBeOpenedFailsTheCreationWithTheEnginesError) {
  Book(SampleRecords());
  // The form is built by hand, not through Open, so FormCreate can be called inside the error
  // catcher with a wrong sealed password.
  form_ = std::make_unique<TFormExport2>(mainView_, messages_, path_, SealText("not the one"));
  view_ = std::make_unique<TFakeExportView>(*form_, messages_);
  form_->SetView(view_.get());
  // The main connection holds the file open, so another password is refused as such.
  EXPECT_EQ(vlm::test::NativeErrorOf([&] { form_->FormCreate(); }), 20298);
  // A failed creation leaves the export connection closed.
  EXPECT_FALSE(form_->dbX().Connected());
}

TEST_F(FormExportTest, ColumnsFollowTheOrderOfPickingAndOnlyPasswordsAreMasked) {
  Book(SampleRecords());
  TFakeExportView& view = Open();
  view.Click(C::ItemName, true);
  view.Click(C::Category, true);
  view.Click(C::Password, true);
  // Preview columns appear in ticking order, and only passes is marked for masking.
  EXPECT_EQ(view.columns, (std::vector<TPreviewColumn>{
                              {"itemName", false}, {"itemCat", false}, {"passes", true}}));
  // Unticking and ticking again moves a column to the end, turning ItemName, Category, Password
  // into Category, Password, ItemName.
  view.Click(C::ItemName, false);
  view.Click(C::ItemName, true);
  EXPECT_EQ(form_->PickedColumns(), (TColumns{C::Category, C::Password, C::ItemName}));

  // Leaves Password then ItemName, so Export is given no more columns.
  view.Click(C::Category, false);
  Export({});
  // Item name after the password, as picked; the password in full, not masked.
  EXPECT_EQ(Written(), (TLines{"pw-two,ABC savings", "pw-four,Zeta loans", "pw-one,abacus club",
                               "pw-five,about town", "pw-three,o'brien games"}));
}

TEST_F(FormExportTest, TheActiveBoxLeavesOutArchivedRecordsOnlyWhileChecked) {
  Book(SampleRecords());
  // Each pass opens a fresh window; the false pass ticks and then unticks the box, showing that
  // clearing it also drops the filter.
  for (bool activeOnly : {true, false}) {
    SCOPED_TRACE(activeOnly);
    TFakeExportView& view = Open();
    view.ClickActiveOnly(true);
    if (!activeOnly) view.ClickActiveOnly(false);
    EXPECT_EQ(form_->queryX().Filtered(), activeOnly);
    Export({C::ItemName}, activeOnly ? "active" : "all");
    const TLines lines = Written(activeOnly ? "active.csv" : "all.csv");
    const bool archivedWritten = std::find(lines.begin(), lines.end(), "about town") != lines.end();
    EXPECT_EQ(archivedWritten, !activeOnly);
    // Four of the five sample records are active; "about town" is the archived one.
    EXPECT_EQ(lines.size(), activeOnly ? 4u : 5u);
  }
}

TEST_F(FormExportTest, HeaderClicksSortByTheColumnsFieldAndKeepTheFilter) {
  Book(SampleRecords());
  TFakeExportView& view = Open();
  view.ClickActiveOnly(true);
  // SortBy takes the index among picked columns: here 0 is UserName and 1 is Notes.
  view.Click(C::UserName, true);
  view.Click(C::Notes, true);
  view.SortBy(0, false);
  // A header click rebuilds the query as Select * with ORDER BY on that field; false gives Desc.
  // The display name is set again on the rebuilt fields.
  EXPECT_EQ(form_->queryX().SQLText(), "Select * FROM passwds ORDER BY UserName Desc");
  EXPECT_EQ(view.sortIndicator, (std::pair<std::string, bool>{"UserName", false}));
  EXPECT_EQ(form_->queryX().FieldByName("passes").DisplayName(), "Passwords");

  // Notes do not sort: the order stays as it was.
  view.SortBy(1, true);
  EXPECT_EQ(form_->queryX().SQLText(), "Select * FROM passwds ORDER BY UserName Desc");
  EXPECT_EQ(view.status, kNotesNotSortable);

  Export({});
  // The filter survives the rebuild: eve, the archived user, is missing. An empty note still
  // writes its separator, as in "cid,".
  EXPECT_EQ(Written(), (TLines{"dee,fourth notes", "cid,", "bob,second notes", "ann,first notes"}));
}

TEST_F(FormExportTest, AscendingSortReversesTheOrder) {
  Book(SampleRecords());
  TFakeExportView& view = Open();
  view.Click(C::UserName, true);
  // true gives Asc; with no filter all five user names come out in order.
  view.SortBy(0, true);
  EXPECT_EQ(form_->queryX().SQLText(), "Select * FROM passwds ORDER BY UserName Asc");
  Export({});
  EXPECT_EQ(Written(), (TLines{"ann", "bob", "cid", "dee", "eve"}));
}

TEST_F(FormExportTest, FiveRecordsAndTwoColumnsGiveTheMarkAndFiveLinesWithOneCommaEach) {
  Book(SampleRecords());
  Open();
  Export({C::Category, C::UserName});
  const std::string bytes = vlm::test::ReadFileBytes(dir_.File("out.csv"));
  // Guards the substr below against a file shorter than the mark.
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  const TLines lines = DecodeLines(bytes);
  ASSERT_EQ(lines.size(), 5u);
  for (const std::string& line : lines) {
    // Exactly one separator per line means neither value in these two columns added a comma of its
    // own.
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 1) << line;
  }
  // Nothing but the lines: mark + lines + a CR LF each, two bytes a unit.
  size_t units = 0;
  // The expected size is the 2 mark bytes plus, for each line, its UTF-16 units and 2 for CR LF,
  // at two bytes a unit: "ab,c" is 4+2 units, so 12 bytes. This also shows there is no header
  // line.
  for (const std::string& line : lines) units += vlm::Utf8ToUtf16(line).size() + 2;
  EXPECT_EQ(bytes.size(), 2 + 2 * units);
}

TEST_F(FormExportTest, ValuesAreWrittenInFullWithTheDateAsShown) {
  // CR LF breaks, a comma, quotes and a 5000-character run check that nothing is cut or left
  // unquoted.
  const std::string longNotes =
      "line one\r\nline two, with \"quotes\"\r\n" + std::string(5000, 'n');
  // Fields in order: category, item name, user name, password, URL, notes, active.
  Book({{"Misc", "Long", "u", "p\"w,1", "", longNotes, true}});
  Open();
  // The test does not fix the creation date, so it is read as text from the query, the same form
  // the export must write.
  const std::string shownDate = [this] {
    vlm::TVLMQuery& q = form_->queryX();
    q.First();
    return q.FieldByName("DateCreated").AsString();
  }();
  ASSERT_FALSE(shownDate.empty());
  Export({C::Password, C::Notes, C::Created, C::Url});
  // A value holding a comma, quote or break is wrapped in quotes with inner quotes doubled, so
  // p"w,1 becomes "p""w,1"; each CR LF in notes becomes '|' so a record stays on one line; the
  // empty URL leaves a trailing comma.
  EXPECT_EQ(Written(), (TLines{"\"p\"\"w,1\",\"line one|line two, with \"\"quotes\"\"|" +
                               std::string(5000, 'n') + "\"," + shownDate + ","}));
}

TEST_F(FormExportTest, ANameEndingInCsvGetsASecondOneAndTheWindowCloses) {
  Book(SampleRecords());
  TFakeExportView& view = Open();
  // A name already ending in .csv still gets ".csv" added.
  Export({C::ItemName}, "named.csv");
  EXPECT_TRUE(std::filesystem::exists(dir_.File("named.csv.csv")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("named.csv")));
  EXPECT_EQ(messages_.shown,
            (std::vector<TShownMessage>{{TMessageKind::Information,
                                         "Export to " + dir_.File("named.csv") + ".csv complete",
                                         "Export Complete"}}));
  EXPECT_EQ(view.closed, 1);
  EXPECT_EQ(closedEvents_, 1);
  // After a successful export the window closes once, shuts its query and connection and detaches
  // the preview, while the main connection stays open.
  EXPECT_FALSE(form_->dbX().Connected());
  EXPECT_FALSE(form_->queryX().Active());
  EXPECT_EQ(view.preview, nullptr);
  EXPECT_TRUE(main_.Connected());
}

// One row per refused export: the inputs, and the hint and status the first failing check must
// show.
struct TCheckCase {
  const char* name;
  bool fileChosen;
  const char* password;
  bool columnPicked;
  TExportControl pointedAt;  // the first check that fails
  const char* hint;
  const char* status;
};

TEST_F(FormExportTest, TheChecksRunInOrderAndARefusalWritesNothing) {
  Book(SampleRecords());
  // The checks run file name, then password, then column: "all missing" and "no file" show the
  // file check comes first, and "wrong password" with no column shows the password check comes
  // before the column check. The password check is case sensitive.
  const TCheckCase cases[] = {
      {"all missing", false, "", false, TExportControl::BrowseButton, "Select a file Name",
       "Invalid File Name"},
      {"no file", false, kPassword, true, TExportControl::BrowseButton, "Select a file Name",
       "Invalid File Name"},
      {"wrong password", true, "wrong", false, TExportControl::PasswordBox,
       "Password Required for export", "Master Password Required"},
      {"other case", true, "Book pass", true, TExportControl::PasswordBox,
       "Password Required for export", "Master Password Required"},
      {"empty password", true, "", true, TExportControl::PasswordBox,
       "Password Required for export", "Master Password Required"},
      {"no column", true, kPassword, false, TExportControl::ColumnGroup,
       "Select at least 1 column for export", "No columns have been selected for export"},
  };
  for (const TCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeExportView& view = Open();
    if (c.columnPicked) view.Click(C::ItemName, true);
    view.password = c.password;
    // An empty name means no file was chosen.
    view.fileName = c.fileChosen ? dir_.File("refused") : "";
    view.Export();
    EXPECT_EQ(view.hints,
              (std::vector<std::pair<TExportControl, std::string>>{{c.pointedAt, c.hint}}));
    EXPECT_EQ(view.status, c.status);
    // Each refusal beeps once and places exactly one hint on one control.
    EXPECT_EQ(view.beeps, 1);
    // The window stays open with its connection; no file was made.
    EXPECT_EQ(view.closed, 0);
    EXPECT_TRUE(form_->dbX().Connected());
    EXPECT_EQ(FilesInFolder(), 1u);  // the book alone
    EXPECT_TRUE(messages_.shown.empty());
  }
}

// Fails every write with "no space left".
class TFullDiskOps : public TCsvFileOps {
 public:
  ssize_t Write(int, const void*, size_t) override {
    errno = ENOSPC;
    return -1;
  }
};

TEST_F(FormExportTest, AFailedWriteShowsTheErrorKeepsAnOlderFileAndStillCloses) {
  Book(SampleRecords());
  // A target file with known bytes shows that a failed export leaves an older file as it was.
  vlm::test::WriteFileBytes(dir_.File("out.csv"), "older");
  TFakeExportView& view = Open();
  TFullDiskOps ops;
  // Set after Open, since Open builds a new form; ops must outlive the export.
  form_->SetFileOps(&ops);
  Export({C::ItemName});
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, TMessageKind::Error);
  // The error message includes the system's own text for ENOSPC.
  EXPECT_NE(messages_.shown[0].text.find(::strerror(ENOSPC)), std::string::npos);
  EXPECT_EQ(vlm::test::ReadFileBytes(dir_.File("out.csv")), "older");
  // Two entries, the book and the older file, means no partial file is left beside them.
  EXPECT_EQ(FilesInFolder(), 2u);
  // The window closes and releases its connection even after a failed write.
  EXPECT_EQ(view.closed, 1);
  EXPECT_EQ(closedEvents_, 1);
  EXPECT_FALSE(form_->dbX().Connected());
}

TEST_F(FormExportTest, CancelReleasesTheConnectionAndCloses) {
  Book(SampleRecords());
  TFakeExportView& view = Open();
  // Cancel writes nothing yet closes, detaches the preview and disconnects, leaving the main
  // connection open.
  view.Cancel();
  EXPECT_EQ(view.closed, 1);
  EXPECT_EQ(closedEvents_, 1);
  EXPECT_FALSE(form_->dbX().Connected());
  EXPECT_EQ(view.preview, nullptr);
  EXPECT_TRUE(main_.Connected());
  EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(FormExportTest, BrowseHidesBothWindowsWhileTheSaveDialogIsUp) {
  Book(SampleRecords());
  TFakeExportView& view = Open();
  mainView_.visible = true;
  // Lets the fake view see the main window's visibility while its save dialog is up.
  view.mainVisible = [this] { return mainView_.visible; };
  // One answer per Browse call: a chosen path first, then nullopt for a cancelled dialog.
  view.saveAnswers = {dir_.File("chosen"), std::nullopt};
  view.Browse();
  EXPECT_TRUE(view.hiddenDuringDialog);
  // Both windows are visible again once the dialog is gone.
  EXPECT_TRUE(view.visible);
  EXPECT_TRUE(mainView_.visible);
  EXPECT_EQ(view.fileName, dir_.File("chosen"));
  // A cancelled dialog keeps the name chosen before.
  view.Browse();
  EXPECT_EQ(view.fileName, dir_.File("chosen"));
  EXPECT_TRUE(view.visible);
}

// Values with commas, quotes, line breaks and non-ASCII text are read back by Python's csv
// module with the UTF-16 codec; each value is printed as hex UTF-8 so nothing is lost between
// the two programs.
TEST_F(FormExportTest, AStandardCsvReaderReadsBackTheValues) {
  // Commas, quotes, line breaks, non-ASCII text, a character outside the BMP and a trailing CR LF.
  const std::vector<TInventedRecord> records = {
      {"A", "Smith, John", "say \"hi\"", "p,\"w\"", "", "first\r\nsecond\r\nthird", true},
      {"B", "Grüße aus Köln", "日本語", "€uro😀", "https://x.example/?a=1,b=2", "", true},
      {"C", "plain", "", "", "", "trailing\r\n", true},
  };
  Book(records);
  Open();
  Export({C::Category, C::ItemName, C::UserName, C::Password, C::Url, C::Notes});

  const std::string script = dir_.File("read.py");
  // The utf-16 codec consumes the mark, and newline='' lets the csv module see quoted line breaks
  // as they are written.
  vlm::test::WriteFileBytes(script,
                            "import csv, sys\n"
                            "with open(sys.argv[1], encoding='utf-16', newline='') as f:\n"
                            "    for row in csv.reader(f):\n"
                            "        print(','.join(v.encode('utf-8').hex() for v in row))\n");
  // Paths go in single quotes for the shell; python3 must be on the PATH.
  const std::string command = "python3 '" + script + "' '" + dir_.File("out.csv") + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // A nonzero exit, such as python3 missing or the reader raising, fails the test and prints what
  // was read.
  ASSERT_EQ(::pclose(pipe), 0) << output;

  std::vector<std::vector<std::string>> rows;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    // A last line without a newline ends at the end of the output.
    if (end == std::string::npos) end = output.size();
    std::vector<std::string> row;
    const std::string line = output.substr(start, end - start);
    size_t at = 0;
    while (true) {
      const size_t comma = line.find(',', at);
      // With no further comma, substr with npos takes the rest of the line; an empty value gives
      // an empty hex string and so an empty value.
      const std::string hex = line.substr(at, comma == std::string::npos ? comma : comma - at);
      std::string value;
      // Two hex digits per byte, so "c3" becomes byte 0xC3, rebuilding the UTF-8 bytes.
      for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        value += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      }
      row.push_back(value);
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    rows.push_back(row);
    start = end + 1;
  }
  // Each CR LF in notes reads back as '|', so "trailing\r\n" ends as "trailing|".
  const std::vector<std::vector<std::string>> expected = {
      {"A", "Smith, John", "say \"hi\"", "p,\"w\"", "", "first|second|third"},
      {"B", "Grüße aus Köln", "日本語", "€uro😀", "https://x.example/?a=1,b=2", ""},
      {"C", "plain", "", "", "", "trailing|"},
  };
  EXPECT_EQ(rows, expected);
}

// "Export to CSV" of the main window: the window comes up over the open book, at most once, and
// the main record list stays open beside it.
class MainWindowExportTest : public MainFormTest {
 protected:
  MainWindowExportTest() { InitSealingKey(); }
};

TEST_F(MainWindowExportTest, ExportToCsvOpensOneWindowOverTheOpenBook) {
  const std::string path = dir_.File("book.vlm");
  WriteRecordBook(path, kPassword, SampleRecords());
  // The ini makes the main window open this book on start, and the authenticate script types its
  // password.
  WriteIni("[misc]\nUseLastOpened=2\nLastOpenedDb=" + path + "\n");
  view_.scripts.push_back([](TFakeAuthenticateView& w) { w.Go(kPassword); });
  RunUserAction(messages_, [this] { form_.FormCreate(); });
  ASSERT_TRUE(form_.dbSQL().Active());

  // Runs while the export window is shown, so the second click below happens with the window still
  // open.
  view_.exportScripts.push_back([this](TFakeExportView& w) {
    EXPECT_TRUE(w.Form().dbX().Connected());
    EXPECT_EQ(w.Form().dbX().DatabaseFileName(), form_.CurrentFileName());
    // A second click while the window is open makes no second window.
    RunUserAction(messages_, [this] { form_.menuItemExportClick(); });
    w.Click(C::ItemName, true);
    w.password = kPassword;
    w.fileName = dir_.File("main");
    w.Export();
  });
  RunUserAction(messages_, [this] { form_.menuItemExportClick(); });
  // The nested click made no second window.
  EXPECT_EQ(view_.exportWindows, 1);
  ASSERT_TRUE(std::filesystem::exists(dir_.File("main.csv")));
  EXPECT_EQ(DecodeLines(vlm::test::ReadFileBytes(dir_.File("main.csv"))).size(), 5u);
  // The main window's connection and record query are still open after the export closed.
  EXPECT_TRUE(form_.db2().Connected());
  EXPECT_TRUE(form_.dbSQL().Active());

  // Closed, it opens again.
  view_.exportScripts.push_back([](TFakeExportView& w) { w.Cancel(); });
  RunUserAction(messages_, [this] { form_.menuItemExportClick(); });
  EXPECT_EQ(view_.exportWindows, 2);
}

}  // namespace
}  // namespace brindle::test
