// TRecordGridModel: a table model over the dataset of a data source, for a QTableView. Rows are
// the dataset's records in its order and filter; columns are its fields (all, or the ones named).
//
// Rows are read on demand: when the view asks for a row that is not cached, the model moves the
// dataset's cursor to that record number, reads the fields and puts the cursor back on the
// current record, without events and without disturbing the dataset's state. Only a window of
// rows around the ones asked for is kept. While the dataset is editing or inserting, the cursor
// holds the pending record and is not moved: the current row shows the pending values, the
// others what was read before.
//
// The model follows the dataset through its data link (open, close, moves, edits, posts,
// inserts, deletes, refreshes) and, once a view is attached, keeps the view's current row and
// the dataset's current record in step both ways. A column can be masked: a non-empty value then
// shows one "*" per character and cannot be edited in place; kValueRole still gives the stored
// text (copying a cell copies the real value). The window sets the sort indicator; headers show
// the fields' display names.
//
// REQUIRES: the data source outlives the model; one thread.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dataset/data_source.h"

class QItemSelectionModel;
class QTableView;

namespace brindle::qt {

class TRecordGridModel : public QAbstractTableModel, private vlm::TVLMDataLink {
 public:
  // The stored text of a cell, also in a masked column.
  static constexpr int kValueRole = Qt::UserRole + 1;
  // The most rows kept read; a screen shows a few dozen.
  static constexpr int kMaxCachedRows = 256;
  // Rows read in one visit of the cursor (the row asked for and the ones below it).
  static constexpr int kReadAhead = 32;

  explicit TRecordGridModel(vlm::TVLMDataSource& source, QObject* parent = nullptr);
  ~TRecordGridModel() override;

  vlm::TVLMDataSource& DataSource() const { return source_; }

  // Shows the model in `view`, keeps the view's current row and the dataset's current record in
  // step, and shows the sort indicator in its header. One view at a time.
  void AttachView(QTableView& view);

  // The fields shown, in order (names without regard to letter case; names the dataset does
  // not have are left out). Empty: every field of the dataset.
  void SetFieldNames(std::vector<std::string> names);
  // The header caption of a field's column; without one the header shows the field's display
  // name. The caption stays on the grid, so messages about the field still name the field.
  void SetColumnCaption(const std::string& fieldName, const std::string& caption);
  // The column of a field; -1 when it is not shown.
  int ColumnOfField(std::string_view name) const;
  // The field name of a column; empty when there is no such column.
  std::string FieldNameOfColumn(int column) const;

  // Masking follows the field, also across reopening the dataset.
  void SetColumnMasked(const std::string& fieldName, bool masked);
  bool ColumnMasked(const std::string& fieldName) const;

  // The sort indicator: the field and the direction; an empty name clears it.
  void SetSortIndicator(const std::string& fieldName, Qt::SortOrder order);
  const std::string& SortField() const { return sortField_; }
  Qt::SortOrder SortOrder() const { return sortOrder_; }

  // The row of the dataset's current record (the pending new row while inserting); -1 when none.
  int CurrentRow() const { return currentRow_; }
  // Forgets the rows read, so that they are read again.
  void Reload();
  // How many rows were read through the cursor (what on-demand reading costs).
  int64_t RowReads() const { return rowReads_; }

  // QAbstractTableModel
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 private:
  struct TCell {
    QString Text;
    bool Null = true;
    // -1 for fields that are not Boolean, else 0 or 1.
    int Check = -1;
  };
  using TRow = std::vector<TCell>;

  // vlm::TVLMDataLink
  void StateChanged(vlm::TVLMDataSetState state) override;
  void DataChanged(vlm::TVLMField* field) override;

  vlm::TVLMDataSet* OpenDataSet() const;
  bool Editing() const;
  // Columns and rows from scratch (opening, closing, another dataset, other field names).
  void ResetAll();
  void BuildColumns();
  // Browse: the record count and the current record again; every row is read again.
  void Resync();
  // The current record's values in the dataset's fields.
  TRow ReadCurrent() const;
  // The row, from the cache or read; nullptr when it cannot be read now.
  const TRow* RowAt(int row) const;
  void TrimCache(int aroundRow) const;
  // Reads the rows the attached view shows.
  void ReadVisibleRows();
  void ReadCurrentIntoCache();
  void EmitRowChanged(int row);
  int CurrentRowOfDataSet() const;
  bool ColumnEditable(int column) const;
  // The dataset moves to `row` (posting a pending change first); false when it did not.
  bool MoveDataSetTo(int row);
  void ViewCurrentChanged(const QModelIndex& current);
  void SyncViewCurrent();
  void ApplySortIndicator();
  QWidget* Owner() const;

  vlm::TVLMDataSource& source_;
  vlm::TVLMDataSet* dataSet_ = nullptr;
  vlm::TVLMDataSetState lastState_ = vlm::TVLMDataSetState::Inactive;
  std::vector<std::string> fieldNames_;
  std::unordered_map<std::string, std::string> captions_;  // by folded field name
  // Per column: the field's index in the dataset.
  std::vector<int> columns_;
  std::set<std::string> maskedFields_;
  std::string sortField_;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;

  // Records of the dataset (not counting a pending new row).
  int count_ = 0;
  // The pending new row while inserting; -1 otherwise.
  int pendingRow_ = -1;
  int currentRow_ = -1;
  mutable std::unordered_map<int, TRow> cache_;
  mutable int64_t rowReads_ = 0;

  QPointer<QTableView> view_;
  QPointer<QItemSelectionModel> selection_;
  // Set while the model moves the view, so the view's move is not taken for the user's.
  bool syncing_ = false;
};

}  // namespace brindle::qt
