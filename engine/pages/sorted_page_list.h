// TVLMSortedPageList: pages kept in page-number order (binary search), each with a use stamp
// from a list-wide counter that rises with every insertion and every touch, so the least
// recently used pages can be walked first. The list owns its pages.
//
// Storage grows by a step that starts at 1000 entries and doubles up to 10000, and shrinks by
// the same rule when that many entries stand empty.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/pages/page.h"

namespace vlm {

class TVLMSortedPageList {
 public:
  TVLMPage* Find(int32_t pageNo) const;
  // Inserts a page (its number must not be in the list yet) with a new stamp.
  TVLMPage* Insert(std::unique_ptr<TVLMPage> page);
  // Removes the page and hands it to the caller. 20165 on an empty list, 20166 when missing.
  std::unique_ptr<TVLMPage> Extract(int32_t pageNo);
  void Delete(int32_t pageNo) { Extract(pageNo); }
  // Gives the page a new stamp; 20167 when missing.
  void Touch(int32_t pageNo);
  void Clear();

  size_t Count() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  size_t Capacity() const { return capacity_; }

  // Pages in page-number order.
  std::vector<TVLMPage*> Pages() const;
  // Walks from the least recently stamped page towards newer ones until `visit` returns false.
  // `visit` may not change the list; collect numbers and act after the walk.
  void WalkOldestFirst(const std::function<bool(TVLMPage*)>& visit) const;

 private:
  struct Entry {
    int32_t pageNo;
    uint64_t stamp;
    std::unique_ptr<TVLMPage> page;
  };
  std::vector<Entry>::iterator Locate(int32_t pageNo);
  std::vector<Entry>::const_iterator Locate(int32_t pageNo) const;
  void Grow();
  void MaybeShrink();

  std::vector<Entry> entries_;
  std::map<uint64_t, int32_t> byStamp_;  // stamp -> page number, oldest first
  uint64_t nextStamp_ = 1;
  size_t capacity_ = 0;
  size_t growStep_ = 1000;
  size_t shrinkStep_ = 1000;
};

}  // namespace vlm
