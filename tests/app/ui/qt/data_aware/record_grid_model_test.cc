// The record grid model over a table on a real database file: cells and headers, rows read only
// when asked for, following moves, edits, inserts, deletes, filters and reopening, the view's
// current row in step with the dataset's record, in-place editing, masking and the sort
// indicator.

#include "app/ui/qt/data_aware/record_grid_model.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <cstdio>
#include <string>
#include <vector>

#include "app/ui/qt/data_aware/data_aware_errors.h"
#include "data_aware_fixture.h"
#include "dataset/field.h"
#include "dataset/query.h"

namespace brindle::qt::test {
namespace {

class RecordGridModelTest : public DataAwareTest {
 protected:
  // A shown view over the model, tall enough for every row of the small tables.
  void Show(QTableView& view, TRecordGridModel& model) {
    // The view is attached before it is shown. Tests that check the current row or move it through
    // the view need a shown, attached view.
    model.AttachView(view);
    view.resize(400, 400);
    view.show();
  }
  // Looks up the column by field name and reads one cell as text, using DisplayRole unless another
  // role is given. A field name the model does not have is reported through EXPECT_GE.
  std::string Cell(const TRecordGridModel& model, int row, const std::string& field,
                   int role = Qt::DisplayRole) {
    const int column = model.ColumnOfField(field);
    EXPECT_GE(column, 0) << field;
    return model.data(model.index(row, column), role).toString().toStdString();
  }
  // Reads the DisplayRole text of a field for every row, from row 0 down.
  std::vector<std::string> Column(const TRecordGridModel& model, const std::string& field) {
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(); ++row) out.push_back(Cell(model, row, field));
    return out;
  }
};

TEST_F(RecordGridModelTest, ShowsTheFieldsAsColumnsAndTheRecordsAsRows) {
  Fill({{"Misc", "alpha", "p1", "line one\nline two", true},
        {"Bank", "beta", "", "", false},
        {"Ftp", "gamma", "p3", "", true}});
  TRecordGridModel model(source_);
  ASSERT_EQ(model.rowCount(), 3);
  // Six columns, one for each field of the book table, in the order they were defined.
  ASSERT_EQ(model.columnCount(), 6);
  // The label is set after the model is built, and the header shows it at once. A field without a
  // label shows its name.
  table_.FieldByName("itemName").SetDisplayLabel("Item Name");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Item Name"));
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("itemCat"));

  EXPECT_EQ(Column(model, "itemName"), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_EQ(Column(model, "itemCat"), (std::vector<std::string>{"Misc", "Bank", "Ftp"}));
  EXPECT_EQ(Column(model, "passes"), (std::vector<std::string>{"p1", "", "p3"}));
  // A memo shows on one line; its stored text keeps the break.
  EXPECT_EQ(Cell(model, 0, "itemNotes"), "line one line two");
  EXPECT_EQ(Cell(model, 0, "itemNotes", TRecordGridModel::kValueRole), "line one\nline two");
  // Booleans are check boxes.
  const int active = model.ColumnOfField("ACTIVE");
  EXPECT_EQ(model.data(model.index(0, active), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model.data(model.index(1, active), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_TRUE(model.flags(model.index(0, active)) & Qt::ItemIsUserCheckable);
  // The autoinc column is numbered by the engine and cannot be edited.
  const int id = model.ColumnOfField("ItemId");
  EXPECT_FALSE(model.data(model.index(2, id)).toString().isEmpty());
  EXPECT_FALSE(model.flags(model.index(2, id)) & Qt::ItemIsEditable);
  EXPECT_TRUE(model.flags(model.index(2, 1)) & Qt::ItemIsEditable);
  // Outside the table there is nothing.
  EXPECT_FALSE(model.data(model.index(3, 0)).isValid());
}

TEST_F(RecordGridModelTest, NamedFieldsPickAndOrderTheColumns) {
  Fill({{"Misc", "alpha", "p1", "", true}});
  TRecordGridModel model(source_);
  // Names are matched without regard to case, and names with no field are dropped. The columns
  // follow the list's order, and FieldNameOfColumn gives back the field's own spelling.
  model.SetFieldNames({"ITEMNAME", "nosuchfield", "itemCat"});
  ASSERT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.FieldNameOfColumn(0), "itemName");
  EXPECT_EQ(model.FieldNameOfColumn(1), "itemCat");
  // Asking for a column past the end gives an empty name, and a field that is not shown gives -1.
  EXPECT_EQ(model.FieldNameOfColumn(2), "");
  EXPECT_EQ(model.ColumnOfField("passes"), -1);
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("Misc"));
}

TEST_F(RecordGridModelTest, ReadsOnlyTheRowsAskedForWithoutMovingTheDataSet) {
  FillNumbered(1000);
  int scrolls = 0;
  int changes = 0;
  table_.AfterScroll = [&](vlm::TVLMDataSet&) { ++scrolls; };
  source_.OnDataChange = [&](vlm::TVLMDataSource&, vlm::TVLMField*) { ++changes; };
  // The baseline is taken after FillNumbered, which moved the cursor itself.
  const int64_t movesBefore = table_.RecNoMoves();

  TRecordGridModel model(source_);
  // Counting the rows sends the cursor to no record.
  EXPECT_EQ(model.rowCount(), 1000);
  EXPECT_EQ(table_.RecNoMoves(), movesBefore) << "no row is read up front";

  // Row 699 is record 700, one jump.
  EXPECT_EQ(Cell(model, 699, "itemName"), "item 00700");
  EXPECT_EQ(Cell(model, 699, "passes"), "pw700");
  EXPECT_EQ(Cell(model, 0, "itemName"), "item 00001");  // the current record: no move
  EXPECT_EQ(table_.RecNoMoves(), movesBefore + 1);
  // The visit read the rows below on the way, as far as a screen goes.
  EXPECT_EQ(model.RowReads(), TRecordGridModel::kReadAhead);
  // Asking again, or for those rows, is answered from the rows kept.
  EXPECT_EQ(Cell(model, 699, "itemName"), "item 00700");
  char below[32];
  // Row r holds record r + 1. So the last row reached on the way, 699 + kReadAhead - 1, holds the
  // name numbered 699 + kReadAhead.
  std::snprintf(below, sizeof below, "item %05d", 699 + TRecordGridModel::kReadAhead);
  EXPECT_EQ(Cell(model, 699 + TRecordGridModel::kReadAhead - 1, "itemName"), below);
  EXPECT_EQ(table_.RecNoMoves(), movesBefore + 1);
  // Near the end the visit stops at the last record.
  EXPECT_EQ(Cell(model, 995, "itemName"), "item 00996");
  EXPECT_EQ(Cell(model, 999, "itemName"), "item 01000");
  EXPECT_EQ(table_.RecNoMoves(), movesBefore + 2);

  // The dataset never noticed: same record, no events.
  EXPECT_EQ(table_.RecNo(), 1);
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "item 00001");
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(changes, 0);
  // The table's cursor is still on record 1, so Next reaches record 2.
  table_.Next();
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "item 00002");

  // Reading many rows keeps only a window of them.
  for (int row = 0; row < 1000; ++row) ASSERT_EQ(Cell(model, row, "itemName").substr(5).size(), 5u);
  const int64_t afterWalk = table_.RecNoMoves();
  EXPECT_EQ(Cell(model, 999, "itemName"), "item 01000");
  EXPECT_EQ(table_.RecNoMoves(), afterWalk) << "the last rows read are kept";
  EXPECT_EQ(Cell(model, 5, "itemName"), "item 00006");
  EXPECT_EQ(table_.RecNoMoves(), afterWalk + 1) << "rows far away were dropped";
}

TEST_F(RecordGridModelTest, FollowsEditsPostsAndCancels) {
  Fill({{"Misc", "alpha", "", "", true}, {"Misc", "beta", "", "", true}});
  QTableView view;
  TRecordGridModel model(source_);
  Show(view, model);
  ASSERT_EQ(Cell(model, 1, "itemName"), "beta");
  table_.Next();
  // The model's current row follows a move made by the dataset.
  EXPECT_EQ(model.CurrentRow(), 1);
  table_.Edit();
  table_.FieldByName("itemName").SetAsString("BETA");
  // The row being edited shows the values pending in the edit buffer.
  EXPECT_EQ(Cell(model, 1, "itemName"), "BETA") << "pending values show at once";
  EXPECT_EQ(Cell(model, 0, "itemName"), "alpha") << "other rows stay readable while editing";
  table_.Cancel();
  EXPECT_EQ(Cell(model, 1, "itemName"), "beta");
  table_.Edit();
  table_.FieldByName("itemName").SetAsString("delta");
  table_.Post();
  // After Post the row shows the stored value, and the file holds it too.
  EXPECT_EQ(Column(model, "itemName"), (std::vector<std::string>{"alpha", "delta"}));
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"alpha", "delta"}));
}

TEST_F(RecordGridModelTest, FollowsInsertsAndDeletes) {
  Fill({{"Misc", "alpha", "", "", true}, {"Misc", "beta", "", "", true}});
  QTableView view;
  TRecordGridModel model(source_);
  Show(view, model);
  table_.Next();
  // Insert on record 2 puts the new row at index 1, pushes beta down to row 2, and marks the new
  // row's header with a star.
  table_.Insert();
  // The new record is a row of its own at the current position until it is posted.
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.CurrentRow(), 1);
  EXPECT_EQ(model.headerData(1, Qt::Vertical).toString(), QStringLiteral("*"));
  EXPECT_EQ(Cell(model, 1, "itemName"), "");
  EXPECT_EQ(Cell(model, 2, "itemName"), "beta");
  table_.FieldByName("itemName").SetAsString("new one");
  EXPECT_EQ(Cell(model, 1, "itemName"), "new one");
  // Cancel removes the pending row, and the rows are as before.
  table_.Cancel();
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(Column(model, "itemName"), (std::vector<std::string>{"alpha", "beta"}));

  table_.Append();
  table_.FieldByName("itemName").SetAsString("gamma");
  table_.Post();
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(Column(model, "itemName"), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  // Rows count from 0 and RecNo counts from 1, so the appended record's row is RecNo - 1.
  EXPECT_EQ(model.CurrentRow(), table_.RecNo() - 1);

  table_.First();
  // Deleting the first record moves the later rows up, and the current row stays 0.
  table_.Delete();
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(Column(model, "itemName"), (std::vector<std::string>{"beta", "gamma"}));
  EXPECT_EQ(model.CurrentRow(), 0);
  table_.Delete();
  table_.Delete();
  EXPECT_EQ(model.rowCount(), 0);
  // With no records, no row is current, shown as -1.
  EXPECT_EQ(model.CurrentRow(), -1);

  // Inserting into the empty table.
  table_.Insert();
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.CurrentRow(), 0);
  table_.FieldByName("itemName").SetAsString("only");
  table_.Post();
  EXPECT_EQ(Column(model, "itemName"), (std::vector<std::string>{"only"}));
}

TEST_F(RecordGridModelTest, FollowsFiltersClosingAndAnotherDataSet) {
  Fill({{"Misc", "alpha", "", "", true},
        {"Bank", "beta", "", "", true},
        {"Bank", "bx", "", "", true}});
  TRecordGridModel model(source_);
  // A filter is taken up by the model without any call on it.
  table_.SetFilter("itemCat = 'Bank'");
  table_.SetFiltered(true);
  EXPECT_EQ(Column(model, "itemName"), (std::vector<std::string>{"beta", "bx"}));
  table_.SetFiltered(false);
  EXPECT_EQ(model.rowCount(), 3);

  // A closed dataset gives no rows, no columns and no header text. Reopening brings all six
  // columns back.
  table_.Close();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 0);
  EXPECT_FALSE(model.headerData(0, Qt::Horizontal).isValid());
  table_.Open();
  EXPECT_EQ(model.columnCount(), 6);
  EXPECT_EQ(Column(model, "itemName"), (std::vector<std::string>{"alpha", "beta", "bx"}));

  // A second component on the same table with its own filter. Pointing the source at it switches
  // the model to that dataset's records.
  vlm::TVLMTable other;
  other.SetDatabase(&db_);
  other.SetTableName("book");
  other.SetFilter("itemName = 'bx'");
  other.SetFiltered(true);
  other.Open();
  source_.SetDataSet(&other);
  EXPECT_EQ(Column(model, "itemName"), (std::vector<std::string>{"bx"}));
  // With no dataset the model has no rows.
  source_.SetDataSet(nullptr);
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(RecordGridModelTest, KeepsTheViewsCurrentRowAndTheDataSetsRecordInStep) {
  FillNumbered(50);
  int scrolls = 0;
  table_.AfterScroll = [&](vlm::TVLMDataSet&) { ++scrolls; };
  QTableView view;
  TRecordGridModel model(source_);
  Show(view, model);
  EXPECT_EQ(view.currentIndex().row(), 0);

  // The dataset moving to record 30 moves the view's current row to 29.
  table_.SetRecNo(30);
  EXPECT_EQ(view.currentIndex().row(), 29);
  table_.Last();
  EXPECT_EQ(view.currentIndex().row(), 49);

  scrolls = 0;
  // The user's choice of row 9 moves the dataset to record 10, and that move fires AfterScroll
  // once.
  view.setCurrentIndex(model.index(9, 1));
  EXPECT_EQ(table_.RecNo(), 10);
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "item 00010");
  EXPECT_EQ(scrolls, 1) << "a move by the user is a move of the dataset";

  // Moving away from a pending change posts it.
  table_.Edit();
  table_.FieldByName("passes").SetAsString("changed");
  view.setCurrentIndex(model.index(20, 1));
  EXPECT_EQ(table_.State(), vlm::TVLMDataSetState::Browse);
  EXPECT_EQ(table_.RecNo(), 21);
  // Row 9 is record 10, where the change was posted.
  EXPECT_EQ(Cell(model, 9, "passes"), "changed");

  // A change that cannot be posted keeps the view on the record being edited.
  std::vector<std::string> errors;
  // The fixture has no handler of its own, so this test swaps one in for the failing move and
  // restores the old one straight after.
  auto previous = SetDataAwareErrorHandler(
      [&](QWidget*, const std::string& message) { errors.push_back(message); });
  table_.Edit();
  // Clearing the required itemName makes the Post that a move triggers fail.
  table_.FieldByName("itemName").Clear();
  // The move is refused. One error is reported, the dataset stays in Edit, and the view stays on
  // row 20.
  view.setCurrentIndex(model.index(3, 1));
  SetDataAwareErrorHandler(previous);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Field 'itemName' must have a value");
  EXPECT_EQ(table_.State(), vlm::TVLMDataSetState::Edit);
  EXPECT_EQ(view.currentIndex().row(), 20);
  // Cancel leaves the dataset in Browse before TearDown closes it.
  table_.Cancel();
}

TEST_F(RecordGridModelTest, EditsInPlaceThroughTheDataSet) {
  Fill({{"Misc", "alpha", "", "", true}, {"Misc", "beta", "", "", true}});
  TRecordGridModel model(source_);
  const int name = model.ColumnOfField("itemName");
  // Editing a cell on row 1 moves the dataset to record 2, starts Edit and writes the field, and
  // the model's current row follows.
  ASSERT_TRUE(model.setData(model.index(1, name), QStringLiteral("bravo")));
  EXPECT_EQ(table_.RecNo(), 2);
  EXPECT_EQ(table_.State(), vlm::TVLMDataSetState::Edit);
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "bravo");
  EXPECT_EQ(model.CurrentRow(), 1);
  const int active = model.ColumnOfField("active");
  // CheckStateRole on the boolean column writes the field, here setting `active` to false.
  ASSERT_TRUE(model.setData(model.index(1, active), Qt::Unchecked, Qt::CheckStateRole));
  table_.Post();
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"alpha", "bravo"}));
  EXPECT_FALSE(table_.FieldByName("active").AsBoolean());

  // The wrong role, the autoinc column and a read-only dataset take nothing.
  EXPECT_FALSE(model.setData(model.index(0, name), true, Qt::CheckStateRole));
  EXPECT_FALSE(model.setData(model.index(0, model.ColumnOfField("ItemId")), 7));
  table_.SetReadOnly(true);
  EXPECT_FALSE(model.setData(model.index(0, name), QStringLiteral("x")));
  // Read-only also removes the editable flag, so a view offers no editor.
  EXPECT_FALSE(model.flags(model.index(0, name)) & Qt::ItemIsEditable);
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"alpha", "bravo"}));
}

TEST_F(RecordGridModelTest, AMaskedColumnShowsOneStarPerCharacter) {
  struct TCase {
    std::string Stored;
    QString Shown;
  };
  const std::vector<TCase> cases = {
      {"secret", QStringLiteral("******")},
      {"", QString()},
      // Characters, not bytes or UTF-16 units.
      {"p\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82", QStringLiteral("****")},
  };
  std::vector<TBookRow> rows;
  // Each case becomes its own row, with its text stored in passes, so row i holds case i.
  for (const TCase& c : cases) rows.push_back({"Misc", "n", c.Stored, "", true});
  Fill(rows);
  TRecordGridModel model(source_);
  // The field is named "PASSES", so masking matches names without regard to case.
  model.SetColumnMasked("PASSES", true);
  const int column = model.ColumnOfField("passes");
  for (size_t i = 0; i < cases.size(); ++i) {
    const QModelIndex cell = model.index(static_cast<int>(i), column);
    EXPECT_EQ(model.data(cell).toString(), cases[i].Shown) << i;
    // EditRole is masked too, so an editor never gets the text. kValueRole gives the stored value.
    EXPECT_EQ(model.data(cell, Qt::EditRole).toString(), cases[i].Shown) << i;
    EXPECT_EQ(model.data(cell, TRecordGridModel::kValueRole).toString().toStdString(),
              cases[i].Stored)
        << i;
    // A masked cell is neither editable nor writable.
    EXPECT_FALSE(model.flags(cell) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(cell, QStringLiteral("x")));
  }
  // The mask follows the field across reopening; unmasked, the text shows.
  table_.Close();
  table_.Open();
  EXPECT_EQ(model.data(model.index(0, column)).toString(), QStringLiteral("******"));
  // Unmasking shows the text and makes the cell editable again.
  model.SetColumnMasked("passes", false);
  EXPECT_EQ(model.data(model.index(0, column)).toString(), QStringLiteral("secret"));
  EXPECT_TRUE(model.flags(model.index(0, column)) & Qt::ItemIsEditable);
}

TEST_F(RecordGridModelTest, TheSortIndicatorFollowsTheFieldTheWindowSets) {
  Fill({{"Misc", "alpha", "", "", true}});
  QTableView view;
  TRecordGridModel model(source_);
  // Attaching the view turns on the header's sort indicator.
  model.AttachView(view);
  QHeaderView* header = view.horizontalHeader();
  EXPECT_TRUE(header->isSortIndicatorShown());
  // "itemname" is matched to itemName without regard to case.
  model.SetSortIndicator("itemname", Qt::DescendingOrder);
  EXPECT_EQ(header->sortIndicatorSection(), model.ColumnOfField("itemName"));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  // Reopened (a new statement), the indicator stays on the field.
  model.SetFieldNames({"passes", "itemName"});
  table_.Close();
  table_.Open();
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  // An empty name clears the indicator, giving section -1. So does a field that is not among the
  // columns.
  model.SetSortIndicator("", Qt::AscendingOrder);
  EXPECT_EQ(header->sortIndicatorSection(), -1);
  model.SetSortIndicator("notshown", Qt::AscendingOrder);
  EXPECT_EQ(header->sortIndicatorSection(), -1);
}

TEST_F(RecordGridModelTest, WorksOverALiveQueryInItsOrder) {
  Fill({{"Misc", "alpha", "", "", true},
        {"Bank", "beta", "", "", false},
        {"Ftp", "gamma", "", "", true}});
  vlm::TVLMQuery list;
  list.SetDatabase(&db_);
  list.SetSQLText("SELECT itemName, itemCat FROM book WHERE active = True ORDER BY itemName DESC");
  list.SetRequestLive(true);
  list.Open();
  // The source is pointed at the query before the model is built, so the model starts from the
  // query's two columns.
  source_.SetDataSet(&list);
  QTableView view;
  TRecordGridModel model(source_);
  Show(view, model);
  ASSERT_EQ(model.columnCount(), 2);
  // beta is inactive, so only two rows remain, in descending name order.
  EXPECT_EQ(Column(model, "itemName"), (std::vector<std::string>{"gamma", "alpha"}));
  EXPECT_EQ(Column(model, "itemCat"), (std::vector<std::string>{"Ftp", "Misc"}));

  // An edit in place lands in the table, and the list takes its new order.
  ASSERT_TRUE(model.setData(model.index(1, 0), QStringLiteral("zeta")));
  list.Post();
  EXPECT_EQ(Column(model, "itemName"), (std::vector<std::string>{"zeta", "gamma"}));
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"zeta", "beta", "gamma"}));
  // Row 1 is now gamma, and choosing it moves the query there.
  view.setCurrentIndex(model.index(1, 0));
  EXPECT_EQ(list.FieldByName("itemName").AsString(), "gamma");
  // The source goes back to the table before the query is closed, and the query is destroyed at
  // the end of the test.
  source_.SetDataSet(&table_);
  list.Close();
}

}  // namespace
}  // namespace brindle::qt::test
