// Pages kept sorted by number with least-recently-used stamps, for the cache and the sessions'
// dirty lists.
#include "engine/pages/sorted_page_list.h"

#include <algorithm>

#include "engine/file/exception.h"

namespace vlm {
namespace {
constexpr size_t kFirstStep = 1000;
constexpr size_t kLargestStep = 10000;
}  // namespace

std::vector<TVLMSortedPageList::Entry>::iterator TVLMSortedPageList::Locate(int32_t pageNo) {
  return std::lower_bound(entries_.begin(), entries_.end(), pageNo,
                          [](const Entry& e, int32_t n) { return e.pageNo < n; });
}

std::vector<TVLMSortedPageList::Entry>::const_iterator TVLMSortedPageList::Locate(
    int32_t pageNo) const {
  return std::lower_bound(entries_.begin(), entries_.end(), pageNo,
                          [](const Entry& e, int32_t n) { return e.pageNo < n; });
}

TVLMPage* TVLMSortedPageList::Find(int32_t pageNo) const {
  auto it = Locate(pageNo);
  return it != entries_.end() && it->pageNo == pageNo ? it->page.get() : nullptr;
}

void TVLMSortedPageList::Grow() {
  capacity_ += growStep_;
  growStep_ = std::min(growStep_ * 2, kLargestStep);
  entries_.reserve(capacity_);
}

void TVLMSortedPageList::MaybeShrink() {
  if (capacity_ - entries_.size() < shrinkStep_ || capacity_ < shrinkStep_) return;
  capacity_ -= shrinkStep_;
  shrinkStep_ = std::min(shrinkStep_ * 2, kLargestStep);
  if (capacity_ == 0) {
    growStep_ = shrinkStep_ = kFirstStep;
    std::vector<Entry>().swap(entries_);
  } else {
    entries_.shrink_to_fit();
    entries_.reserve(capacity_);
  }
}

TVLMPage* TVLMSortedPageList::Insert(std::unique_ptr<TVLMPage> page) {
  if (entries_.size() == capacity_) Grow();
  const int32_t pageNo = page->PageNo();
  const uint64_t stamp = nextStamp_++;
  auto it = Locate(pageNo);
  TVLMPage* raw = page.get();
  entries_.insert(it, Entry{pageNo, stamp, std::move(page)});
  byStamp_.emplace(stamp, pageNo);
  return raw;
}

std::unique_ptr<TVLMPage> TVLMSortedPageList::Extract(int32_t pageNo) {
  if (entries_.empty())
    throw EVLMException(20165, "TSortedPageList.Delete - no elements in array!");
  auto it = Locate(pageNo);
  if (it == entries_.end() || it->pageNo != pageNo)
    throw EVLMException(20166,
                        "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {pageNo, static_cast<uint64_t>(entries_.size())});
  std::unique_ptr<TVLMPage> page = std::move(it->page);
  byStamp_.erase(it->stamp);
  entries_.erase(it);
  MaybeShrink();
  return page;
}

void TVLMSortedPageList::Touch(int32_t pageNo) {
  auto it = Locate(pageNo);
  if (it == entries_.end() || it->pageNo != pageNo) throw EVLMException(20167, "Page not found");
  byStamp_.erase(it->stamp);
  it->stamp = nextStamp_++;
  byStamp_.emplace(it->stamp, pageNo);
}

void TVLMSortedPageList::Clear() {
  entries_.clear();
  byStamp_.clear();
  std::vector<Entry>().swap(entries_);
  capacity_ = 0;
  growStep_ = shrinkStep_ = kFirstStep;
}

std::vector<TVLMPage*> TVLMSortedPageList::Pages() const {
  std::vector<TVLMPage*> pages;
  pages.reserve(entries_.size());
  for (const auto& e : entries_) pages.push_back(e.page.get());
  return pages;
}

void TVLMSortedPageList::WalkOldestFirst(const std::function<bool(TVLMPage*)>& visit) const {
  for (const auto& [stamp, pageNo] : byStamp_) {
    if (!visit(Find(pageNo))) return;
  }
}

}  // namespace vlm
