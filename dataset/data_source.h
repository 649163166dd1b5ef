// TVLMDataSource: the link between a dataset and the controls that show it. Controls register a
// TVLMDataLink and hear of every state change, of record moves and refreshes (field nullptr)
// and of changes to one field; before a Post they hand over text they still hold, and a field
// that stops a Post asks them to take the focus.
#pragma once

#include <functional>
#include <vector>

#include "dataset/data_set.h"

namespace vlm {

class TVLMDataLink {
 public:
  virtual ~TVLMDataLink() = default;
  virtual void StateChanged(TVLMDataSetState state) { (void)state; }
  // `field` is nullptr when the whole record changed (a move, a refresh, a new record).
  virtual void DataChanged(TVLMField* field) { (void)field; }
  // Called before a Post: write pending edits into the fields now.
  virtual void UpdateData() {}
  // A required field is empty: the control bound to it takes the focus.
  virtual void FocusControl(TVLMField& field) { (void)field; }
};

class TVLMDataSource {
 public:
  explicit TVLMDataSource(TVLMDataSet* dataSet = nullptr);
  ~TVLMDataSource();
  TVLMDataSource(const TVLMDataSource&) = delete;
  TVLMDataSource& operator=(const TVLMDataSource&) = delete;

  TVLMDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TVLMDataSet* dataSet);
  // A disabled source tells its links nothing.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  // Whether a control's change starts Edit by itself.
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool autoEdit) { autoEdit_ = autoEdit; }
  TVLMDataSetState State() const;

  // Called by a control when the user changes its value: puts a browsing dataset into Edit
  // (with AutoEdit); false when the dataset cannot take the change.
  bool Edit();

  // REQUIRES: the link outlives its registration (remove it before destroying it).
  void AddLink(TVLMDataLink* link);
  void RemoveLink(TVLMDataLink* link);

  std::function<void(TVLMDataSource& sender)> OnStateChange;
  std::function<void(TVLMDataSource& sender, TVLMField* field)> OnDataChange;
  std::function<void(TVLMDataSource& sender)> OnUpdateData;

 private:
  friend class TVLMDataSet;
  void NotifyStateChange(TVLMDataSetState state);
  void NotifyDataChange(TVLMField* field);
  void NotifyUpdateData();
  void NotifyFocus(TVLMField& field);
  void Detach() { dataSet_ = nullptr; }

  TVLMDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  bool autoEdit_ = true;
  std::vector<TVLMDataLink*> links_;
};

}  // namespace vlm
