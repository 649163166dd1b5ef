// TVLMLiveResultSource: the dataset source over an updatable SELECT result, the base table's own
// cursor with the statement's conditions and order. The dataset shows the selected fields in
// select-list order under their result names; edits, inserts and deletes go to the base table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dataset/data_set_cursor.h"

namespace vlm {

class TVLMLocalCursor;
class TVLMDatabaseData;

class TVLMLiveResultSource final : public TVLMLocalCursorSource {
 public:
  // REQUIRES: `cursor` has its table open; `engine` is the database data it works in.
  // `fieldNumbers` and `names` run in parallel: the table field and the name each column shows.
  TVLMLiveResultSource(std::shared_ptr<TVLMDatabaseData> engine,
                       std::unique_ptr<TVLMLocalCursor> cursor, std::vector<int32_t> fieldNumbers,
                       std::vector<std::string> names);

  void Open() override;
  std::vector<TVLMShownField> ShownFields() const override { return shown_; }
  void SetFilter(std::string_view text, bool caseInsensitive, bool partial) override;
  bool Locate(std::string_view fieldNames, const std::vector<TVLMVariant>& keys,
              bool caseInsensitive, bool partial) override;

 private:
  // Reads the table's constraints and indexes.
  void ReadStructure();

  std::vector<TVLMShownField> shown_;
  // The table's fields with the shown ones renamed to the names they show, so that filters and
  // Locate name fields as the dataset does. Same layout as the table's.
  TVLMFieldDefs names_;
};

}  // namespace vlm
