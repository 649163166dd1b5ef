// TDBComboBox: an editable combo box bound to a field of a data source. Its drop-down list
// comes from a list of texts or from one field of a lookup dataset; the user may pick an entry
// or type any text. Picking or typing puts the dataset into Edit; the text is written into the
// field before a Post and when the box loses the focus.
#pragma once

#include <QComboBox>
#include <QStringList>
#include <string>

#include "app/ui/qt/data_aware/field_binding.h"

namespace vlm {
class TVLMDataSet;
}

namespace brindle::qt {

class TUtf8ByteLimit;

class TDBComboBox : public QComboBox, public TFieldBinding {
 public:
  explicit TDBComboBox(QWidget* parent = nullptr);

  // The drop-down list; the text shown stays the field's.
  void SetItems(const QStringList& items);
  // The drop-down list from `fieldName` of every record of the open `lookup`, in its order.
  // The lookup dataset is left on its first record.
  void LoadItems(vlm::TVLMDataSet& lookup, const std::string& fieldName);

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void UserChanged(const QString& text);
  void WriteField();

  TUtf8ByteLimit* limit_ = nullptr;
  bool showing_ = false;
};

}  // namespace brindle::qt
