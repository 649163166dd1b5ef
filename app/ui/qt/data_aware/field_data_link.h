// TFieldDataLink: what a data-aware control needs to follow one field of a data source. The
// control says how to show the field's value, how to hand over text it still holds, and how to
// take the focus; the link tells it when, and starts Edit on the dataset when the user types.
// Fields are looked up by name each time, since a dataset makes new field objects when it opens.
#pragma once

#include <functional>
#include <string>

#include "dataset/data_source.h"

namespace brindle::qt {

class TFieldDataLink final : public vlm::TVLMDataLink {
 public:
  TFieldDataLink() = default;
  ~TFieldDataLink() override;
  TFieldDataLink(const TFieldDataLink&) = delete;
  TFieldDataLink& operator=(const TFieldDataLink&) = delete;

  vlm::TVLMDataSource* DataSource() const { return source_; }
  void SetDataSource(vlm::TVLMDataSource* source);
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);

  // The bound field of the open dataset; nullptr when there is none.
  vlm::TVLMField* Field() const;
  // The dataset is in Edit or Insert.
  bool Editing() const;
  // A field is bound and the user may change it (the dataset and the field are writable).
  bool CanModify() const;
  // The user changed the control: puts the dataset into Edit (or Insert when it is empty).
  // False when the change cannot be taken; the control then shows the field's value again.
  bool Edit();
  // The control holds text that the field does not have yet.
  bool Modified() const { return modified_; }
  void SetModified() { modified_ = true; }
  // Writes the control's pending value now (before a Post, or when the control loses focus).
  void UpdateRecord();

  // Show the field's value (also called with no field: show nothing).
  std::function<void()> OnDataChange;
  // Write the control's pending value into Field().
  std::function<void()> OnUpdateData;
  // The dataset's state changed (read-only look, enabling).
  std::function<void()> OnStateChange;
  // A Post stopped on this field: take the focus.
  std::function<void()> OnFocus;

  // vlm::TVLMDataLink
  void StateChanged(vlm::TVLMDataSetState state) override;
  void DataChanged(vlm::TVLMField* field) override;
  void UpdateData() override;
  void FocusControl(vlm::TVLMField& field) override;

 private:
  void ShowValue();

  vlm::TVLMDataSource* source_ = nullptr;
  std::string fieldName_;
  bool modified_ = false;
  // Set while the control writes the field, so that the echo does not overwrite what it shows.
  bool writing_ = false;
};

}  // namespace brindle::qt
