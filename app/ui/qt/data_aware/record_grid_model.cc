// The record grid's table model: on-demand row reads over a dataset's cursor, the dataset's
// events turned into model signals, and the current row kept in step with a view.

#include "app/ui/qt/data_aware/record_grid_model.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "app/ui/qt/data_aware/data_aware_errors.h"
#include "dataset/data_set.h"
#include "dataset/field.h"

namespace brindle::qt {
namespace {

// Field names compare without regard to letter case.
std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// Sets a flag for the life of a scope.
class TFlagGuard {
 public:
  explicit TFlagGuard(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
  ~TFlagGuard() { flag_ = previous_; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& flag_;
  bool previous_;
};

bool IsEditingState(vlm::TVLMDataSetState state) {
  return state == vlm::TVLMDataSetState::Edit || state == vlm::TVLMDataSetState::Insert;
}

// A grid cell is one line: line breaks of a memo show as blanks.
QString OneLine(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return text;
}

}  // namespace

TRecordGridModel::TRecordGridModel(vlm::TVLMDataSource& source, QObject* parent)
    : QAbstractTableModel(parent), source_(source) {
  source_.AddLink(this);
  ResetAll();
}

TRecordGridModel::~TRecordGridModel() {
  source_.RemoveLink(this);
}

// ---- Columns -------------------------------------------------------------------------------

vlm::TVLMDataSet* TRecordGridModel::OpenDataSet() const {
  vlm::TVLMDataSet* dataSet = source_.DataSet();
  return dataSet != nullptr && dataSet->Active() ? dataSet : nullptr;
}

bool TRecordGridModel::Editing() const {
  return IsEditingState(source_.State());
}

void TRecordGridModel::BuildColumns() {
  columns_.clear();
  vlm::TVLMDataSet* dataSet = OpenDataSet();
  if (dataSet == nullptr) return;
  if (fieldNames_.empty()) {
    for (int i = 0; i < dataSet->FieldCount(); ++i)
      if (dataSet->Fields(i).Visible()) columns_.push_back(i);
    return;
  }
  for (const std::string& name : fieldNames_)
    if (vlm::TVLMField* field = dataSet->FindField(name)) columns_.push_back(field->Index());
}

void TRecordGridModel::SetFieldNames(std::vector<std::string> names) {
  fieldNames_ = std::move(names);
  ResetAll();
}

void TRecordGridModel::SetColumnCaption(const std::string& fieldName, const std::string& caption) {
  captions_[FoldedName(fieldName)] = caption;
  const int column = ColumnOfField(fieldName);
  if (column >= 0) emit headerDataChanged(Qt::Horizontal, column, column);
}

int TRecordGridModel::ColumnOfField(std::string_view name) const {
  const std::string wanted = FoldedName(name);
  for (size_t i = 0; i < columns_.size(); ++i)
    if (FoldedName(FieldNameOfColumn(static_cast<int>(i))) == wanted) return static_cast<int>(i);
  return -1;
}

std::string TRecordGridModel::FieldNameOfColumn(int column) const {
  vlm::TVLMDataSet* dataSet = OpenDataSet();
  if (dataSet == nullptr || column < 0 || column >= static_cast<int>(columns_.size())) return {};
  return dataSet->Fields(columns_[static_cast<size_t>(column)]).FieldName();
}

void TRecordGridModel::SetColumnMasked(const std::string& fieldName, bool masked) {
  const std::string folded = FoldedName(fieldName);
  if (masked == (maskedFields_.count(folded) != 0)) return;
  if (masked)
    maskedFields_.insert(folded);
  else
    maskedFields_.erase(folded);
  const int column = ColumnOfField(fieldName);
  if (column >= 0 && rowCount() > 0)
    emit dataChanged(index(0, column), index(rowCount() - 1, column));
}

bool TRecordGridModel::ColumnMasked(const std::string& fieldName) const {
  return maskedFields_.count(FoldedName(fieldName)) != 0;
}

void TRecordGridModel::SetSortIndicator(const std::string& fieldName, Qt::SortOrder order) {
  sortField_ = fieldName;
  sortOrder_ = order;
  ApplySortIndicator();
}

void TRecordGridModel::ApplySortIndicator() {
  if (view_ == nullptr) return;
  QHeaderView* header = view_->horizontalHeader();
  const int column = sortField_.empty() ? -1 : ColumnOfField(sortField_);
  header->setSortIndicator(column, sortOrder_);
}

// ---- Following the dataset -----------------------------------------------------------------

void TRecordGridModel::ResetAll() {
  const TFlagGuard guard(syncing_);
  beginResetModel();
  dataSet_ = source_.DataSet();
  lastState_ = source_.State();
  cache_.clear();
  BuildColumns();
  vlm::TVLMDataSet* dataSet = OpenDataSet();
  count_ = 0;
  pendingRow_ = -1;
  currentRow_ = -1;
  if (dataSet != nullptr) {
    RunGuarded(Owner(), [&] {
      count_ = static_cast<int>(std::min<int64_t>(dataSet->RecordCount(), INT32_MAX - 1));
      return true;
    });
    if (lastState_ == vlm::TVLMDataSetState::Insert) pendingRow_ = 0;
    currentRow_ = CurrentRowOfDataSet();
  }
  endResetModel();
  ApplySortIndicator();
  SyncViewCurrent();
}

int TRecordGridModel::CurrentRowOfDataSet() const {
  if (pendingRow_ >= 0) return pendingRow_;
  vlm::TVLMDataSet* dataSet = OpenDataSet();
  if (dataSet == nullptr || dataSet->IsEmpty()) return -1;
  const int64_t recNo = dataSet->RecNo();
  if (recNo < 1 || recNo > count_) return -1;
  return static_cast<int>(recNo - 1);
}

void TRecordGridModel::StateChanged(vlm::TVLMDataSetState state) {
  const TFlagGuard guard(syncing_);
  const vlm::TVLMDataSetState previous = lastState_;
  if (source_.DataSet() != dataSet_ || state == vlm::TVLMDataSetState::Inactive ||
      previous == vlm::TVLMDataSetState::Inactive) {
    if (source_.DataSet() != dataSet_ || state != previous) ResetAll();
    return;
  }
  lastState_ = state;
  if (state == vlm::TVLMDataSetState::Insert && previous != vlm::TVLMDataSetState::Insert) {
    // The new record shows as a row of its own at the current position until it is posted.
    const int at = currentRow_ >= 0 ? currentRow_ : 0;
    beginInsertRows(QModelIndex(), at, at);
    std::unordered_map<int, TRow> shifted;
    for (auto& [row, values] : cache_)
      shifted.emplace(row >= at ? row + 1 : row, std::move(values));
    cache_ = std::move(shifted);
    pendingRow_ = at;
    currentRow_ = at;
    endInsertRows();
    SyncViewCurrent();
  } else if (previous == vlm::TVLMDataSetState::Insert && state != vlm::TVLMDataSetState::Insert &&
             pendingRow_ >= 0) {
    // Posted or cancelled: the pending row goes; the rows are read again below (Resync).
    beginRemoveRows(QModelIndex(), pendingRow_, pendingRow_);
    cache_.clear();
    pendingRow_ = -1;
    currentRow_ = -1;
    endRemoveRows();
  }
}

void TRecordGridModel::DataChanged(vlm::TVLMField* field) {
  if (source_.DataSet() != dataSet_) {
    ResetAll();
    return;
  }
  if (OpenDataSet() == nullptr) return;
  if (Editing() || field != nullptr) {
    // A value of the current record changed (or the pending record was set up).
    ReadCurrentIntoCache();
    return;
  }
  Resync();
}

void TRecordGridModel::Resync() {
  // Rows that come and go move the view's current index; that is not the user's move.
  const TFlagGuard guard(syncing_);
  vlm::TVLMDataSet* dataSet = OpenDataSet();
  if (dataSet == nullptr) return;
  int count = count_;
  RunGuarded(Owner(), [&] {
    count = static_cast<int>(std::min<int64_t>(dataSet->RecordCount(), INT32_MAX - 1));
    return true;
  });
  cache_.clear();
  if (count > count_) {
    beginInsertRows(QModelIndex(), count_, count - 1);
    count_ = count;
    endInsertRows();
  } else if (count < count_) {
    beginRemoveRows(QModelIndex(), count, count_ - 1);
    count_ = count;
    endRemoveRows();
  }
  currentRow_ = CurrentRowOfDataSet();
  SyncViewCurrent();
  // The rows on screen are read now, while the cursor is free: an Edit that follows at once
  // holds the cursor until it is posted, and the other rows must still show meanwhile.
  ReadVisibleRows();
  // Any row may have changed (a post that re-sorted, a refresh): the view shows them again.
  if (count_ > 0 && !columns_.empty())
    emit dataChanged(index(0, 0), index(count_ - 1, static_cast<int>(columns_.size()) - 1));
}

void TRecordGridModel::ReadVisibleRows() {
  if (view_ == nullptr || !view_->isVisible() || count_ == 0 || columns_.empty()) return;
  if (source_.State() != vlm::TVLMDataSetState::Browse) return;
  const int first = std::max(0, view_->rowAt(0));
  int last = view_->rowAt(view_->viewport()->height() - 1);
  if (last < 0) last = rowCount() - 1;
  last = std::min(last, first + kMaxCachedRows / 2);
  for (int row = first; row <= last; ++row) RowAt(row);
}

void TRecordGridModel::Reload() {
  Resync();
}

// ---- Reading rows --------------------------------------------------------------------------

TRecordGridModel::TRow TRecordGridModel::ReadCurrent() const {
  TRow row(columns_.size());
  vlm::TVLMDataSet* dataSet = OpenDataSet();
  if (dataSet == nullptr) return row;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const vlm::TVLMField& field = dataSet->Fields(columns_[i]);
    TCell& cell = row[i];
    cell.Null = field.IsNull();
    if (field.DataType() == vlm::ftBoolean) {
      cell.Check = !cell.Null && field.AsBoolean() ? 1 : 0;
    }
    if (!cell.Null) cell.Text = QString::fromStdString(field.AsString());
  }
  return row;
}

const TRecordGridModel::TRow* TRecordGridModel::RowAt(int row) const {
  auto found = cache_.find(row);
  if (found != cache_.end()) return &found->second;
  vlm::TVLMDataSet* dataSet = OpenDataSet();
  if (dataSet == nullptr || row < 0 || row >= rowCount()) return nullptr;
  TRow values;
  if (row == currentRow_ && (Editing() || dataSet->State() == vlm::TVLMDataSetState::Browse)) {
    // The current record is in the dataset's fields already (with pending edits).
    try {
      values = ReadCurrent();
    } catch (const std::exception&) {
      values = TRow(columns_.size());
    }
  } else if (dataSet->State() == vlm::TVLMDataSetState::Browse) {
    // Another record: the cursor visits it and comes back, unseen by the dataset's listeners.
    // A view asks for the rows below next, so a few of them are read on the way: stepping to
    // the next record is cheaper than finding a record by its number.
    TrimCache(row);
    vlm::TVLMDataSetCursor& cursor = dataSet->CursorSource();
    const vlm::TVLMRecordId current = cursor.CurrentRecordId();
    const bool hasCurrent = !dataSet->IsEmpty();
    const int last = std::min(rowCount() - 1, row + kReadAhead - 1);
    try {
      cursor.SetRecNo(static_cast<int64_t>(row) + 1);
      for (int next = row; next <= last; ++next) {
        if (next > row && cursor.GetRecord(vlm::TVLMGetRecordMode::Next) != vlm::kVLMGetRecordOk)
          break;
        ++rowReads_;
        cache_[next] = ReadCurrent();
      }
    } catch (const std::exception&) {
      // A record that cannot be read (a damaged page) shows empty; painting reports nothing.
    }
    try {
      if (hasCurrent && !cursor.GotoRecordId(current))
        cursor.GetRecord(vlm::TVLMGetRecordMode::Current);
    } catch (const std::exception&) {
    }
    auto read = cache_.find(row);
    if (read != cache_.end()) return &read->second;
    values = TRow(columns_.size());
  } else {
    // Editing: the cursor holds the pending record and stays where it is.
    return nullptr;
  }
  TrimCache(row);
  return &cache_.emplace(row, std::move(values)).first->second;
}

void TRecordGridModel::TrimCache(int aroundRow) const {
  if (static_cast<int>(cache_.size()) < kMaxCachedRows) return;
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (std::abs(it->first - aroundRow) > kMaxCachedRows / 2)
      it = cache_.erase(it);
    else
      ++it;
  }
  // Rows asked for out of order may all lie near: then start afresh.
  if (static_cast<int>(cache_.size()) >= kMaxCachedRows) cache_.clear();
}

void TRecordGridModel::ReadCurrentIntoCache() {
  const int row = Editing() ? currentRow_ : CurrentRowOfDataSet();
  if (row < 0 || row >= rowCount()) return;
  currentRow_ = row;
  try {
    cache_[row] = ReadCurrent();
  } catch (const std::exception&) {
    cache_.erase(row);
  }
  EmitRowChanged(row);
}

void TRecordGridModel::EmitRowChanged(int row) {
  if (columns_.empty()) return;
  emit dataChanged(index(row, 0), index(row, static_cast<int>(columns_.size()) - 1));
}

// ---- The model interface -------------------------------------------------------------------

int TRecordGridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return count_ + (pendingRow_ >= 0 ? 1 : 0);
}

int TRecordGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TRecordGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= static_cast<int>(columns_.size())) return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::CheckStateRole &&
      role != kValueRole)
    return {};
  const TRow* row = RowAt(index.row());
  if (row == nullptr) return {};
  const TCell& cell = (*row)[static_cast<size_t>(index.column())];
  if (role == kValueRole) return cell.Null ? QVariant() : QVariant(cell.Text);
  if (cell.Check >= 0) {
    if (role == Qt::CheckStateRole) return cell.Check != 0 ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  if (role == Qt::CheckStateRole) return {};
  if (ColumnMasked(FieldNameOfColumn(index.column())) && !cell.Text.isEmpty())
    return QString(cell.Text.toUcs4().size(), QLatin1Char('*'));
  return role == Qt::DisplayRole ? OneLine(cell.Text) : cell.Text;
}

QVariant TRecordGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal) {
    if (role != Qt::DisplayRole) return {};
    vlm::TVLMDataSet* dataSet = OpenDataSet();
    if (dataSet == nullptr || section < 0 || section >= static_cast<int>(columns_.size()))
      return {};
    const auto caption = captions_.find(FoldedName(FieldNameOfColumn(section)));
    if (caption != captions_.end()) return QString::fromStdString(caption->second);
    return QString::fromStdString(
        dataSet->Fields(columns_[static_cast<size_t>(section)]).DisplayName());
  }
  if (role == Qt::DisplayRole && section == pendingRow_) return QStringLiteral("*");
  return QAbstractTableModel::headerData(section, orientation, role);
}

bool TRecordGridModel::ColumnEditable(int column) const {
  vlm::TVLMDataSet* dataSet = OpenDataSet();
  if (dataSet == nullptr || column < 0 || column >= static_cast<int>(columns_.size())) return false;
  const vlm::TVLMField& field = dataSet->Fields(columns_[static_cast<size_t>(column)]);
  if (dataSet->ReadOnly() || field.ReadOnly() || field.DataType() == vlm::ftAutoInc) return false;
  // A masked value is never put into an editor, where it would show in clear.
  return !ColumnMasked(field.FieldName());
}

Qt::ItemFlags TRecordGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (!ColumnEditable(index.column())) return result;
  vlm::TVLMDataSet* dataSet = OpenDataSet();
  const bool boolean =
      dataSet->Fields(columns_[static_cast<size_t>(index.column())]).DataType() == vlm::ftBoolean;
  return result | (boolean ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

bool TRecordGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || !ColumnEditable(index.column())) return false;
  vlm::TVLMDataSet* dataSet = OpenDataSet();
  vlm::TVLMField& field = dataSet->Fields(columns_[static_cast<size_t>(index.column())]);
  const bool boolean = field.DataType() == vlm::ftBoolean;
  if (boolean ? role != Qt::CheckStateRole : role != Qt::EditRole) return false;
  const std::string fieldName = field.FieldName();
  return RunGuarded(Owner(), [&] {
    if (index.row() != currentRow_ && !MoveDataSetTo(index.row())) return false;
    if (!source_.Edit()) return false;
    // The field object of the dataset now (a post may have made the move).
    vlm::TVLMField& target = dataSet->FieldByName(fieldName);
    if (boolean)
      target.SetAsBoolean(value.toInt() == Qt::Checked);
    else
      target.SetAsString(value.toString().toStdString());
    return true;
  });
}

// ---- The view ------------------------------------------------------------------------------

QWidget* TRecordGridModel::Owner() const {
  return view_.data();
}

void TRecordGridModel::AttachView(QTableView& view) {
  if (selection_ != nullptr) disconnect(selection_, nullptr, this, nullptr);
  view_ = &view;
  view.setModel(this);
  selection_ = view.selectionModel();
  connect(selection_, &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) { ViewCurrentChanged(current); });
  view.horizontalHeader()->setSortIndicatorShown(true);
  ApplySortIndicator();
  SyncViewCurrent();
}

bool TRecordGridModel::MoveDataSetTo(int row) {
  vlm::TVLMDataSet* dataSet = OpenDataSet();
  if (dataSet == nullptr) return false;
  // A pending change is posted first; row numbers then count the posted record as well.
  if (Editing()) dataSet->Post();
  if (row < 0 || row >= count_) return false;
  dataSet->SetRecNo(static_cast<int64_t>(row) + 1);
  return true;
}

void TRecordGridModel::ViewCurrentChanged(const QModelIndex& current) {
  if (syncing_ || !current.isValid() || current.row() == currentRow_) return;
  if (OpenDataSet() == nullptr) return;
  const int row = current.row();
  const bool moved = RunGuarded(Owner(), [&] { return MoveDataSetTo(row); });
  // A refused move (a post that failed) puts the view back on the dataset's record.
  if (!moved || currentRow_ != row) SyncViewCurrent();
}

void TRecordGridModel::SyncViewCurrent() {
  if (selection_ == nullptr) return;
  const QModelIndex now = selection_->currentIndex();
  if (currentRow_ < 0) {
    if (now.isValid()) {
      const TFlagGuard guard(syncing_);
      selection_->clearCurrentIndex();
    }
    return;
  }
  if (now.isValid() && now.row() == currentRow_) return;
  const int column = now.isValid() ? now.column() : 0;
  if (column >= static_cast<int>(columns_.size())) return;
  const TFlagGuard guard(syncing_);
  selection_->setCurrentIndex(index(currentRow_, column), QItemSelectionModel::ClearAndSelect);
}

}  // namespace brindle::qt
