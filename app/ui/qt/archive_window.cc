// The archive window's widgets: the grid with its centred check box column, header sorting, the
// help hint, and the forwarding of their events to the window logic.

#include "app/ui/qt/archive_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/form_archive.h"
#include "app/ui/qt/data_aware/record_grid_model.h"
#include "app/ui/qt/header_panel.h"
#include "app/ui/qt/utf8_text.h"
#include "app/user_action.h"
#include "dataset/data_source.h"

namespace brindle::qt {
namespace {

// Point size of the Arial font on the help pop-up, set once when ShowHint builds the label; it is
// separate from the application-wide hint size.
constexpr int kArchiveHintFontSize = 12;
// Every ShowHint call starts its own single-shot timer of this length, and that timer hides the
// label.
constexpr int kArchiveHintMilliseconds = 10000;

// A check box drawn in the middle of its cell; a click anywhere in the cell or the space key
// toggles it, and `OnToggled` runs once the model took the new value.
class TCentredCheckDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Runs only when setData on the check state returned true, so the model already holds the new
  // value.
  std::function<void()> OnToggled;

  // Draws in two passes: the style paints the cell's background, selection and focus with the text
  // and indicator stripped, then one box is drawn centred. A cell whose model gives no
  // CheckStateRole value gets only the first pass.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    const QVariant state = index.data(Qt::CheckStateRole);
    // Without these two lines the style would also draw its own check box at the cell's left and
    // the text under the centred box.
    cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    cell.text.clear();
    QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, option.widget);
    if (!state.isValid()) return;
    QStyleOptionViewItem box(option);
    box.rect = CheckRect(option);
    // Only the enabled flag is kept, so selection and focus don't change the box; any value but
    // Qt::Checked, partially checked included, draws as off.
    box.state = (option.state & QStyle::State_Enabled) |
                (state.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, option.widget);
  }

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (!(index.flags() & Qt::ItemIsUserCheckable) || !(index.flags() & Qt::ItemIsEnabled)) {
      return false;
    }
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        // The release toggles; the press only selects the row.
        return event->type() == QEvent::MouseButtonDblClick;
      case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only a left-button release inside this cell toggles; a press here that is released over
        // another cell changes nothing.
        if (mouse->button() != Qt::LeftButton ||
            !option.rect.contains(mouse->position().toPoint())) {
          return false;
        }
        break;
      }
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
        break;
      }
      default:
        return false;
    }
    // The new value is the opposite of Checked: an unchecked, partially checked or absent value
    // becomes Checked.
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    if (model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole) &&
        OnToggled) {
      OnToggled();
    }
    // Consumed even when setData fails, so the view never treats a toggling click or key as its
    // own.
    return true;
  }

 private:
  static QRect CheckRect(const QStyleOptionViewItem& option) {
    QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
    QRect rect(0, 0, w, h);
    rect.moveCenter(option.rect.center());
    return rect;
  }
};

}  // namespace

TArchiveWindow::TArchiveWindow(TFormArchive& form, TMessageView& messages, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      form_(form),
      messages_(messages) {
  setObjectName(QStringLiteral("FormArchive"));
  setWindowTitle(Text(kArchiveCaption));
  setModal(true);

  QWidget* header = MakeHeaderPanel(this, Text(kArchiveHeader), Text(kArchiveHelpLink),
                                    QStringLiteral("nxHelpLink"), helpLink_);
  helpLink_->setCursor(Qt::PointingHandCursor);
  helpLink_->installEventFilter(this);

  nxGrid_ = new QTableView(this);
  nxGrid_->setObjectName(QStringLiteral("nxGrid"));
  nxGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
  nxGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // No edit triggers: the check box delegate on column 0 is the only way a cell changes from the
  // grid.
  nxGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  nxGrid_->verticalHeader()->setDefaultSectionSize(22);
  QHeaderView* columns = nxGrid_->horizontalHeader();
  columns->setSectionsMovable(false);
  columns->setSectionsClickable(true);
  columns->setStretchLastSection(true);
  connect(columns, &QHeaderView::sectionClicked, this,
          [this](int column) { HeaderClicked(column); });
  // The mouse wheel does not scroll the list.
  nxGrid_->viewport()->installEventFilter(this);
  auto* checks = new TCentredCheckDelegate(nxGrid_);
  // A toggle reaches the form through Run, that is, RunUserAction with this window's message view.
  checks->OnToggled = [this] { Run([this] { form_.nxGridChange(); }); };
  nxGrid_->setItemDelegateForColumn(0, checks);

  bitBtnClose_ = new QPushButton(Text(kArchiveDone), this);
  bitBtnClose_->setObjectName(QStringLiteral("BitBtnClose"));
  bitBtnClose_->setAutoDefault(false);
  connect(bitBtnClose_, &QPushButton::clicked, this,
          [this] { Run([this] { form_.BitBtnCloseClick(); }); });
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(bitBtnClose_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 0, 6, 6);
  layout->addWidget(header);
  layout->addWidget(nxGrid_, 1);
  layout->addLayout(bottom);
  resize(400, 420);
}

TArchiveWindow::~TArchiveWindow() {
  // Needed because members are destroyed before the QDialog base deletes the grid; without it the
  // grid would keep pointing at the freed model.
  BindGrid(nullptr);
}

void TArchiveWindow::Run(const std::function<void()>& step) {
  RunUserAction(messages_, step);
}

// Rebuilds the binding on every call: the old model is detached from the grid, then destroyed, and
// a null source leaves the grid with no model. Column i shows kArchiveColumns[i].field.
void TArchiveWindow::BindGrid(vlm::TVLMDataSource* source) {
  nxGrid_->setModel(nullptr);
  gridModel_.reset();
  if (source == nullptr) return;
  gridModel_ = std::make_unique<TRecordGridModel>(*source);
  std::vector<std::string> fields;
  for (const TArchiveColumn& column : kArchiveColumns) fields.emplace_back(column.field);
  gridModel_->SetFieldNames(std::move(fields));
  gridModel_->AttachView(*nxGrid_);
  // Widths are set after AttachView, once the grid has columns to size.
  for (size_t i = 0; i < kArchiveColumns.size(); ++i) {
    nxGrid_->setColumnWidth(static_cast<int>(i), kArchiveColumns[i].width);
  }
}

void TArchiveWindow::SetSortIndicator(int32_t column, bool ascending) {
  if (gridModel_ == nullptr) return;
  // A column inside kArchiveColumns names its field; -1, or column 5 when the list holds three
  // entries, passes an empty name.
  const std::string field = column >= 0 && column < static_cast<int32_t>(kArchiveColumns.size())
                                ? std::string(kArchiveColumns[static_cast<size_t>(column)].field)
                                : std::string();
  gridModel_->SetSortIndicator(field, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TArchiveWindow::HeaderClicked(int column) {
  if (gridModel_ == nullptr) return;
  // The flag flips on the column already sorted and starts ascending on another.
  const std::string field = gridModel_->FieldNameOfColumn(column);
  // Example: sorted ascending on column 2, a click on 2 asks for descending; sorted descending on
  // 2, or a click on column 1, asks for ascending. A column with no field never counts as the
  // sorted one.
  const bool sameColumn =
      !field.empty() && gridModel_->ColumnOfField(gridModel_->SortField()) == column;
  const bool ascending = !(sameColumn && gridModel_->SortOrder() == Qt::AscendingOrder);
  Run([this, column, ascending] { form_.nxGridSortColumn(column, ascending); });
}

// The label is built on the first call and reused; it sits at the frame's top-left plus (dx, dy),
// so a frame at (100, 50) with dx 20 and dy 30 puts it at (120, 80).
void TArchiveWindow::ShowHint(const std::string& text, int32_t dx, int32_t dy) {
  if (hint_ == nullptr) {
    hint_ = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
    hint_->setObjectName(QStringLiteral("HelpHint"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(kArchiveHintFontSize);
    hint_->setFont(font);
    hint_->setPalette(QToolTip::palette());
    hint_->setAutoFillBackground(true);
    hint_->setFrameStyle(QFrame::Box | QFrame::Plain);
    hint_->setMargin(3);
  }
  QString shown = QString::fromStdString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  hint_->setText(shown);
  hint_->adjustSize();
  hint_->move(frameGeometry().topLeft() + QPoint(dx, dy));
  hint_->show();
  // The label is the timer's context and the lambda holds a QPointer copy, so a label already
  // destroyed is never touched.
  QTimer::singleShot(kArchiveHintMilliseconds, hint_.data(), [hint = hint_] {
    if (hint != nullptr) hint->hide();
  });
}

QLabel* TArchiveWindow::Hint() const {
  return hint_ != nullptr && hint_->isVisible() ? hint_.data() : nullptr;
}

void TArchiveWindow::ShowModal() {
  if (QWidget* owner = parentWidget()) {
    // Centred on the main window.
    QRect frame = frameGeometry();
    // Uses the parent's top-level window, not the parent itself; with no parent the dialog keeps
    // the position Qt gives it.
    frame.moveCenter(owner->window()->frameGeometry().center());
    move(frame.topLeft());
  }
  exec();
}

void TArchiveWindow::closeEvent(QCloseEvent* event) {
  // Hidden first because the pop-up is its own window; the close is always accepted, whatever the
  // form's handler does.
  if (hint_ != nullptr) hint_->hide();
  Run([this] { form_.FormClose(); });
  event->accept();
}

bool TArchiveWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == helpLink_ && event->type() == QEvent::MouseButtonRelease) {
    Run([this] { form_.nxHelpLinkClick(); });
    // Any mouse button's release on the link counts as a click.
    return true;
  }
  if (watched == nxGrid_->viewport() && event->type() == QEvent::Wheel) return true;
  return QDialog::eventFilter(watched, event);
}

}  // namespace brindle::qt
