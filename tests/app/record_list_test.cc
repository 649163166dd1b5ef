// The record list of the main window driven through fake views over real password files: the
// statement and its stored order, header sorting, the name and category filters, the grid
// layout from the settings, the status panels, the notes page, and the address double-click.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/form_main.h"
#include "app/sealing.h"
#include "app/user_action.h"
#include "app/web_address.h"
#include "app_test_support.h"
#include "fake_main_view.h"
#include "main_form_test.h"
#include "record_book.h"

namespace brindle::test {
namespace {

// The master password of every book written by Unlock; the reopening in
// PendingEditsArePostedBeforeTheListCloses passes it again, so both uses must match.
constexpr char kPassword[] = "book pass";

using TNames = std::vector<std::string>;

// Sets only the name and size and leaves every other font member at its default, so a comparison
// with == also checks that the style and colour are at their defaults, as after a reopening that
// restores only name and size.
TGridFont PlainFont(const std::string& name, int32_t size) {
  TGridFont font;
  font.name = name;
  font.size = size;
  return font;
}

class RecordListTest : public MainFormTest {
 protected:
  // Runs before each test body, so the sealing key is set up before any FormCreate or unlock in
  // the test.
  RecordListTest() { InitSealingKey(); }

  // Writes a book with `records` and unlocks it as the start-up with the last file does.
  void Unlock(const std::vector<TInventedRecord>& records, const std::string& extraIni = "") {
    // The file lives in the per-test directory under a fixed name, which lets a test reopen the
    // same book later through UnlockFile.
    const std::string path = dir_.File("book.vlm");
    WriteRecordBook(path, kPassword, records);
    UnlockFile(path, kPassword, extraIni);
  }
  void UnlockFile(const std::string& path, const std::string& password,
                  const std::string& extraIni) {
    // extraIni goes after the [misc] lines, so a caller can add whole sections such as [sql],
    // [FontInfo] or [ColWidths] to the settings the form reads at start-up.
    WriteIni("[misc]\nUseLastOpened=2\nLastOpenedDb=" + path + "\n" + extraIni);
    // The script must be queued before FormCreate: the fake authenticate view runs it when the
    // form asks for the password during start-up.
    view_.scripts.push_back([password](TFakeAuthenticateView& w) { w.Go(password); });
    RunUserAction(messages_, [this] { form_.FormCreate(); });
    // Stops here if the unlock failed, for example because of a wrong password, since every later
    // check reads the open query.
    ASSERT_TRUE(form_.dbSQL().Active());
  }

  // The item names of the record list in its order; the current record stays where it was.
  TNames Names() {
    vlm::TVLMQuery& q = form_.dbSQL();
    // An empty list has no current record, so the bookmark is left empty and the restore below is
    // skipped; walking with First and Next moves the cursor and the scroll-driven status panel,
    // which is why the old position is restored.
    const vlm::TVLMBookmark at = q.IsEmpty() ? vlm::TVLMBookmark() : q.GetBookmark();
    TNames names;
    for (q.First(); !q.Eof(); q.Next()) names.push_back(q.FieldByName("itemName").AsString());
    if (!at.empty()) q.GotoBookmark(at);
    return names;
  }
  static TNames Sorted(TNames names) {
    // Plain byte order puts capitals first: "ABC savings", "Zeta loans", "abacus club", "o'brien
    // games"; it is used where a filter result's order does not matter.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Makes the record named `name` current.
  void GoTo(const std::string& name) {
    vlm::TVLMQuery& q = form_.dbSQL();
    // Stops on the first record with that exact name and leaves it current; a record hidden by the
    // active filter counts as absent and fails the test.
    for (q.First(); !q.Eof(); q.Next()) {
      if (q.FieldByName("itemName").AsString() == name) return;
    }
    FAIL() << "no record " << name;
  }
  void TypeFilter(const std::string& text) {
    // The form reads the box text from the view, so the text is set before Edit1Change fires.
    view_.filterText = text;
    RunUserAction(messages_, [this] { form_.Edit1Change(); });
  }
  // at() throws if the fake view has fewer panels than the index asks for.
  std::string Panel(int panel) const { return view_.status.at(static_cast<size_t>(panel)); }
};

TEST_F(RecordListTest, OpensTheActiveRecordsInTheStoredOrderWithTheStoredLayout) {
  // ITEMNAME and desc in the settings become itemName and Desc in the statement; the archived
  // "about town" is left out by active=True.
  Unlock(SampleRecords(),
         "[sql]\nsortby=ITEMNAME\ndirection=desc\n[FontInfo]\nFontSize=9\n"
         "[ColWidths]\nitemCat=130\npasses=0\n");

  EXPECT_EQ(form_.dbSQL().SQLText(),
            "Select itemCat,itemName,UserName,passes,URL,itemNotes,DateCreated,itemFlag,active"
            " From passwds WHERE active=True ORDER By itemName Desc");
  EXPECT_TRUE(form_.dbSQL().RequestLive());
  // Before walking the list, which moves the item panel on.
  EXPECT_EQ(Panel(kStatusPanelItem), "Item Name:Zeta loans");
  // The query sorts without regard to case: descending, "zeta" > "o'brien" > "abc" > "abacus".
  EXPECT_EQ(Names(), (TNames{"Zeta loans", "o'brien games", "ABC savings", "abacus club"}));
  EXPECT_EQ(view_.gridSource, &form_.dbSource2());
  EXPECT_EQ(form_.dbSource2().DataSet(), &form_.dbSQL());
  EXPECT_EQ(view_.notesSource, &form_.dbSource2());
  EXPECT_EQ(view_.notesField, "itemNotes");
  // Widths of columns 0 to 3 only; a stored 0 reads as the default.
  EXPECT_EQ(view_.columnWidths, (std::map<int, int>{{0, 130}, {1, 100}, {2, 100}, {3, 100}}));
  ASSERT_EQ(view_.gridFonts.size(), 1u);
  EXPECT_EQ(view_.gridFonts[0], PlainFont("Arial", 9));
  // Column 1 holds itemName; true marks the descending arrow.
  EXPECT_EQ(view_.sortIndicator, (std::pair<int, bool>{1, true}));
  // Captions belong to the grid: the fields keep their names for the dataset's messages.
  EXPECT_EQ(form_.dbSQL().FieldByName("itemName").DisplayName(), "itemName");
  EXPECT_TRUE(view_.FileControls(true));
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(RecordListTest, ThreeRecordFixtureShowsItsTwoActiveRecords) {
  const std::string path = dir_.File("three.vlm");
  std::filesystem::copy_file("/work/shared/fixtures/book-three-records.vlm", path);
  // The copied file is made writable by its owner so the opened list can post to it.
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  // This fixture has its own master password, not kPassword.
  UnlockFile(path, "master pw", "");
  EXPECT_EQ(Panel(kStatusPanelItem), "Item Name:Bank");
  EXPECT_EQ(Names(), (TNames{"Bank", "Example site"}));
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(RecordListTest, HeaderClicksAlternateStoreAndKeepTheFilter) {
  Unlock(SampleRecords());
  TypeFilter("a");

  // A header click on itemName: the pair becomes itemName and Desc in the settings, and the
  // statement switches to the whole record.
  form_.DBGrid1SortColumn(1, true);
  EXPECT_EQ(settings_.ReadSortBy(), "itemName");
  EXPECT_EQ(settings_.ReadDirection(), "Desc");
  EXPECT_EQ(form_.dbSQL().SQLText(),
            "Select * FROM passwds WHERE active=True ORDER BY itemName Desc");
  // The typed "a" matches the start of "ABC savings" and "abacus club" regardless of case, and the
  // reopened query keeps that filter.
  EXPECT_EQ(Names(), (TNames{"ABC savings", "abacus club"}));  // still filtered
  EXPECT_EQ(view_.sortIndicator, (std::pair<int, bool>{1, true}));
  // The whole record: ItemId comes tenth.
  ASSERT_EQ(form_.dbSQL().FieldCount(), 10);
  EXPECT_EQ(form_.dbSQL().Fields(9).FieldName(), "ItemId");

  // false gives Asc, so "abacus club" now precedes "ABC savings".
  form_.DBGrid1SortColumn(1, false);
  EXPECT_EQ(settings_.ReadDirection(), "Asc");
  EXPECT_EQ(Names(), (TNames{"abacus club", "ABC savings"}));
  EXPECT_EQ(view_.sortIndicator, (std::pair<int, bool>{1, false}));

  form_.DBGrid1SortColumn(0, true);
  EXPECT_EQ(settings_.ReadSortBy(), "itemCat");
  EXPECT_EQ(settings_.ReadDirection(), "Desc");

  // The record number and the hidden columns never sort; nothing changes, nothing is shown.
  const std::string ini = ReadIni();
  const std::string sql = form_.dbSQL().SQLText();
  // Each of these positions, the two out-of-range ones included, must leave the settings text and
  // the statement exactly as before.
  for (int position : {9, 5, 8, -1, 10}) {
    form_.DBGrid1SortColumn(position, true);
    EXPECT_EQ(ReadIni(), ini) << position;
    EXPECT_EQ(form_.dbSQL().SQLText(), sql) << position;
  }
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(RecordListTest, NameFilterMatchesTheStartOfTheNameAsData) {
  Unlock(SampleRecords());
  struct TCase {
    const char* typed;
    TNames names;
    const char* panel;
  };
  const TCase cases[] = {
      {"ab", {"ABC savings", "abacus club"}, "Filter:On"},
      {"AB", {"ABC savings", "abacus club"}, "Filter:On"},
      {"o'b", {"o'brien games"}, "Filter:On"},
      {"_b", {"ABC savings", "abacus club"}, "Filter:On"},  // the user's own wildcard
      {"z' OR '1'='1", {}, "Filter:On"},                    // text, never SQL
      {"x') or (1=1", {}, "Filter:On"},
      {"", {"ABC savings", "Zeta loans", "abacus club", "o'brien games"}, "Filter:Off"},
  };
  for (const TCase& c : cases) {
    TypeFilter(c.typed);
    EXPECT_EQ(Sorted(Names()), Sorted(c.names)) << c.typed;
    EXPECT_EQ(Panel(kStatusPanelMessage), c.panel) << c.typed;
    // Even the empty box keeps the dataset filtered; only the panel reads Off.
    EXPECT_TRUE(form_.dbSQL().Filtered()) << c.typed;
    EXPECT_TRUE(form_.dbSQL().FilterOptions().CaseInsensitive);
  }
  // Backspace to an empty box leaves the lone wildcard in force.
  EXPECT_EQ(form_.dbSQL().Filter(), "itemName Like '%'");
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(RecordListTest, EscapeAndClearSwitchTheFilterOff) {
  Unlock(SampleRecords());
  TypeFilter("zeta");
  // A key other than Escape changes neither the box nor the filter.
  form_.Edit1KeyDown(TFilterKey::Other);
  EXPECT_EQ(Names(), TNames{"Zeta loans"});
  EXPECT_EQ(view_.filterText, "zeta");

  // Escape both empties the box and switches the filter off, bringing back all four active
  // records.
  form_.Edit1KeyDown(TFilterKey::Escape);
  EXPECT_EQ(view_.filterText, "");
  EXPECT_FALSE(form_.dbSQL().Filtered());
  EXPECT_EQ(Panel(kStatusPanelMessage), "Filter:Off");
  EXPECT_EQ(Names().size(), 4u);

  TypeFilter("ab");
  // The clear button has the same effect as Escape.
  form_.LMDSpeedButton1Click();
  EXPECT_EQ(view_.filterText, "");
  EXPECT_FALSE(form_.dbSQL().Filtered());
  EXPECT_EQ(Panel(kStatusPanelMessage), "Filter:Off");
  EXPECT_EQ(Names().size(), 4u);
}

TEST_F(RecordListTest, FilterByCategoryAndRemoveFilters) {
  std::vector<TInventedRecord> records = SampleRecords();
  // A category ending in "*" must match only itself, not every category it begins.
  records.push_back({"Bank*", "star bank", "", "", "", "", true});
  Unlock(records);
  form_.gridColumnPUPPopup();
  // The popup refresh disables Remove Filters while no filter is in force.
  EXPECT_EQ(view_.removeFiltersEnabled, false);

  TypeFilter("zet");
  GoTo("Zeta loans");
  form_.popupFilterClick();
  // The category filter replaces the name filter: it is built from the current record's itemCat
  // with '=', so "ABC savings" returns although it does not start with "zet".
  EXPECT_EQ(form_.dbSQL().Filter(), "itemCat='Banking'");
  EXPECT_EQ(Sorted(Names()), (TNames{"ABC savings", "Zeta loans"}));
  EXPECT_EQ(Panel(kStatusPanelMessage), "Filter:On");
  form_.gridColumnPUPPopup();
  EXPECT_EQ(view_.removeFiltersEnabled, true);

  form_.RemoveFilters1Click();
  EXPECT_FALSE(form_.dbSQL().Filtered());
  // Four active sample records plus the added "star bank".
  EXPECT_EQ(Names().size(), 5u);
  EXPECT_EQ(Panel(kStatusPanelMessage), "Filter:Off");
  EXPECT_EQ(view_.filterText, "zet");  // the box keeps its text
  form_.gridColumnPUPPopup();
  EXPECT_EQ(view_.removeFiltersEnabled, false);

  GoTo("star bank");
  form_.popupFilterClick();
  // With '=' the "*" is an ordinary character, so "Banking" does not match "Bank*".
  EXPECT_EQ(Names(), TNames{"star bank"});
}

TEST_F(RecordListTest, ColumnResizeStoresTheWidthOfAFieldColumn) {
  Unlock(SampleRecords());
  // Grid positions map to fields: 1 is itemName and 4 is URL; 6 has no field, 42 is beyond the
  // grid, and a width of 0 for position 2 (UserName) is not written.
  form_.DBGrid1ColumnResize(1, 180);
  form_.DBGrid1ColumnResize(4, 260);  // stored, though never read back
  form_.DBGrid1ColumnResize(6, 90);   // designed column without a field
  form_.DBGrid1ColumnResize(2, 0);
  form_.DBGrid1ColumnResize(42, 77);
  EXPECT_EQ(settings_.ReadColWidth("itemName"), 180);
  EXPECT_EQ(settings_.Ini().ReadString("ColWidths", "URL", ""), "260");
  EXPECT_EQ(settings_.Ini().ReadString("ColWidths", "UserName", ""), "");
  // The whole settings text is searched, so neither width appears under any key.
  EXPECT_EQ(ReadIni().find("90"), std::string::npos);
  EXPECT_EQ(ReadIni().find("77"), std::string::npos);
}

TEST_F(RecordListTest, DoubleClickOnAnAddressOpensIt) {
  Unlock(SampleRecords());
  struct TCase {
    int position;
    const char* text;
    std::optional<std::string> opened;
  };
  const TCase cases[] = {
      {4, "https://abacus.example/a?b=c", "https://abacus.example/a?b=c"},
      {4, "FTP://files.example", "FTP://files.example"},
      {4, "zeta.example", "http://zeta.example"},
      {4, "", std::nullopt},
      {1, "https://abacus.example", std::nullopt},  // not the address column
      {4, "file:///etc/passwd", std::nullopt},
      {4, "javascript:alert(1)", std::nullopt},
  };
  for (const TCase& c : cases) {
    view_.browser.opened.clear();
    form_.DBGrid1CellDblClick(c.position, c.text);
    EXPECT_EQ(view_.browser.opened,
              c.opened ? std::vector<std::string>{*c.opened} : std::vector<std::string>{})
        << c.text;
  }
  // The last case was refused, so the message panel still shows the refusal.
  EXPECT_EQ(Panel(kStatusPanelMessage), kAddressRefused);
}

TEST(WebAddressTest, OnlyWebAndFtpAddressesOpen) {
  struct TCase {
    const char* text;
    std::optional<std::string> address;
  };
  const TCase cases[] = {
      {"http://a.example", "http://a.example"},
      {"HTTPS://a.example", "HTTPS://a.example"},
      {"a.example:8080/x", "http://a.example:8080/x"},
      {"localhost:8080", "http://localhost:8080"},
      {"www.example.org/path", "http://www.example.org/path"},
      {"mailto:me@example.org", std::nullopt},
      {"vbscript:x", std::nullopt},
      {"data:text/html,x", std::nullopt},
      {"http://a.example/x y", std::nullopt},
      {"http://a.example/\nx", std::nullopt},
      {"", std::nullopt},
  };
  for (const TCase& c : cases) EXPECT_EQ(BrowserAddress(c.text), c.address) << c.text;
}

TEST(QuotedSqlStringTest, DoublesEveryQuote) {
  // The text is wrapped in single quotes and each quote inside is doubled; % is left alone, which
  // keeps LIKE wildcards typed by the user working.
  EXPECT_EQ(QuotedSqlString(""), "''");
  EXPECT_EQ(QuotedSqlString("o'b%"), "'o''b%'");
  EXPECT_EQ(QuotedSqlString("''"), "''''''");
}

TEST_F(RecordListTest, FontDialogStoresAndAppliesTheChosenFont) {
  Unlock(SampleRecords());
  // No answer stands for a cancelled dialog: the dialog still starts from the default Arial 10,
  // and nothing is written to [FontInfo].
  view_.fontDialogAnswer = std::nullopt;
  form_.menuItemFontClick();
  ASSERT_EQ(view_.fontDialogStarts.size(), 1u);
  EXPECT_EQ(view_.fontDialogStarts[0], PlainFont("Arial", 10));
  EXPECT_EQ(settings_.Ini().ReadString("FontInfo", "FontName", ""), "");

  TGridFont chosen = PlainFont("DejaVu Sans", 14);
  chosen.bold = true;
  chosen.color = 0x804020;
  view_.fontDialogAnswer = chosen;
  form_.menuItemFontClick();
  // The chosen font is applied whole, bold and colour included, while the settings keep its name,
  // size and style.
  EXPECT_EQ(view_.gridFonts.back(), chosen);
  EXPECT_EQ(settings_.ReadFontName(), "DejaVu Sans");
  EXPECT_EQ(settings_.ReadFontSize(), 14);
  EXPECT_EQ(settings_.Ini().ReadString("FontInfo", "FontStyle", ""), "fsBold");

  // At the next opening only the name and size come back.
  form_.OpenRecordList();
  // Reopening the list reads back only the name and size, so bold and colour fall back to their
  // defaults.
  EXPECT_EQ(view_.gridFonts.back(), PlainFont("DejaVu Sans", 14));
}

TEST_F(RecordListTest, PanelsFollowScrollAndPost) {
  // Without an [sql] section the list opens sorted by itemCat ascending.
  Unlock(SampleRecords());  // itemCat Asc: the two Banking records come first
  GoTo("o'brien games");
  // After a scroll the item panel holds the bare name, without the "Item Name:" prefix it shows at
  // opening.
  EXPECT_EQ(Panel(kStatusPanelItem), "o'brien games");

  vlm::TVLMQuery& q = form_.dbSQL();
  q.Edit();
  q.FieldByName("itemName").SetAsString("o'brien arcade");
  q.Post();
  // Posting the edit refreshes the panel with the new name.
  EXPECT_EQ(Panel(kStatusPanelItem), "o'brien arcade");
}

TEST_F(RecordListTest, NotesPageSavesAndUndoes) {
  Unlock(SampleRecords());
  vlm::TVLMQuery& q = form_.dbSQL();
  GoTo("abacus club");
  q.Edit();
  q.FieldByName("itemNotes").SetAsString("changed, then undone");
  // Undo cancels the pending edit: the query returns to Browse and the stored notes come back.
  form_.NotesUndoClick();
  EXPECT_EQ(q.State(), vlm::TVLMDataSetState::Browse);
  EXPECT_EQ(q.FieldByName("itemNotes").AsString(), "first notes");

  q.Edit();
  q.FieldByName("itemNotes").SetAsString("kept notes");
  form_.NotesSaveClick();
  EXPECT_EQ(q.State(), vlm::TVLMDataSetState::Browse);
  // Reopening the list rereads the notes from the file, so they must have been posted.
  form_.OpenRecordList();
  GoTo("abacus club");
  EXPECT_EQ(q.FieldByName("itemNotes").AsString(), "kept notes");
}

TEST_F(RecordListTest, PendingEditsArePostedBeforeTheListCloses) {
  Unlock(SampleRecords());
  vlm::TVLMQuery& q = form_.dbSQL();
  GoTo("Zeta loans");
  q.Edit();
  q.FieldByName("UserName").SetAsString("typed before sorting");
  // Sorting reopens the query, and the pending edit is posted first, so it survives.
  form_.DBGrid1SortColumn(2, false);
  GoTo("Zeta loans");
  EXPECT_EQ(q.FieldByName("UserName").AsString(), "typed before sorting");

  q.Edit();
  q.FieldByName("UserName").SetAsString("typed before closing");
  // FormCloseQuery posts the second edit and allows the close; FormClose then disconnects the
  // file.
  EXPECT_TRUE(form_.FormCloseQuery());
  form_.FormClose();
  EXPECT_FALSE(form_.db2().Connected());

  // Reopened: both edits are in the file.
  UnlockFile(dir_.File("book.vlm"), kPassword, "");
  GoTo("Zeta loans");
  EXPECT_EQ(q.FieldByName("UserName").AsString(), "typed before closing");
}

TEST_F(RecordListTest, FailedPostKeepsTheListOpenAndTheSortUnchanged) {
  Unlock(SampleRecords());
  vlm::TVLMQuery& q = form_.dbSQL();
  GoTo("Zeta loans");
  q.Edit();
  // itemName is required, so the post tried before the sort must fail.
  q.FieldByName("itemName").Clear();  // required
  const std::string ini = ReadIni();
  // The failed post aborts the sort: one error message, no settings change, and the query stays
  // open with the edit still pending.
  EXPECT_FALSE(RunUserAction(messages_, [this] { form_.DBGrid1SortColumn(1, true); }));
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, TMessageKind::Error);
  EXPECT_EQ(ReadIni(), ini);
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(q.State(), vlm::TVLMDataSetState::Edit);
  // Closing fails the same way while the post cannot succeed.
  EXPECT_FALSE(RunUserAction(messages_, [this] { form_.FormCloseQuery(); }));
}

}  // namespace
}  // namespace brindle::test
