// Pages found by number through a hash table and ordered by use through a list linked across
// the entries, for the cache and the sessions' dirty lists.
#include "engine/pages/sorted_page_list.h"

#include <algorithm>
#include <tuple>

#include "engine/file/exception.h"

namespace vlm {
namespace {
constexpr size_t kFirstStep = 1000;
constexpr size_t kLargestStep = 10000;
constexpr size_t kSpareEntries = 32;
}  // namespace

// A repeated lookup of the same number returns the remembered entry without hashing. recent_ and
// recentNo_ are mutable so that const Find can update them, and the const_cast is needed because
// entries_ is const here.
TVLMSortedPageList::Entry* TVLMSortedPageList::Locate(int32_t pageNo) const {
  if (recent_ && recentNo_ == pageNo) return recent_;
  auto it = entries_.find(pageNo);
  if (it == entries_.end()) return nullptr;
  recent_ = const_cast<Entry*>(&it->second);
  recentNo_ = pageNo;
  return recent_;
}

TVLMPage* TVLMSortedPageList::Find(int32_t pageNo) const {
  const Entry* entry = Locate(pageNo);
  return entry ? entry->page.get() : nullptr;
}

// A missing neighbour means the entry is at that end of the use list, so oldest_ or newest_ takes
// over its other neighbour instead.
void TVLMSortedPageList::Unlink(Entry& entry) {
  (entry.older ? entry.older->newer : oldest_) = entry.newer;
  (entry.newer ? entry.newer->older : newest_) = entry.older;
  entry.older = entry.newer = nullptr;
}

void TVLMSortedPageList::LinkNewest(Entry& entry) {
  entry.older = newest_;
  entry.newer = nullptr;
  (newest_ ? newest_->newer : oldest_) = &entry;
  newest_ = &entry;
}

// The steps start at kFirstStep, and capacity_ starts at 0, so the first insert grows the list.
// Capacity then goes 0 → 1000 → 3000 → 7000 → 15000, and after that by 10000 at a time, because
// each step doubles until it reaches kLargestStep.
void TVLMSortedPageList::Grow() {
  capacity_ += growStep_;
  growStep_ = std::min(growStep_ * 2, kLargestStep);
  entries_.reserve(capacity_);
}

// Shrinks only when at least shrinkStep_ entries stand empty. Reaching zero capacity implies the
// list is empty. The steps then reset, and a hash table with no more than 2 * kFirstStep buckets
// is kept for the next fill.
void TVLMSortedPageList::MaybeShrink() {
  if (capacity_ - entries_.size() < shrinkStep_ || capacity_ < shrinkStep_) return;
  capacity_ -= shrinkStep_;
  shrinkStep_ = std::min(shrinkStep_ * 2, kLargestStep);
  if (capacity_ == 0) {
    growStep_ = shrinkStep_ = kFirstStep;
    // A table no larger than the first step's stays for the next fill.
    if (entries_.bucket_count() > 2 * kFirstStep) Entries().swap(entries_);
    recent_ = nullptr;
  }
}

TVLMPage* TVLMSortedPageList::Insert(std::unique_ptr<TVLMPage> page) {
  if (entries_.size() == capacity_) Grow();
  TVLMPage* raw = page.get();
  Entries::iterator it;
  bool added = false;
  // A spare node is relabelled with the new number and reused, so the insert needs no allocation.
  if (spare_.empty()) {
    std::tie(it, added) = entries_.try_emplace(page->PageNo());
  } else {
    Entries::node_type node = std::move(spare_.back());
    spare_.pop_back();
    node.key() = page->PageNo();
    auto result = entries_.insert(std::move(node));
    it = result.position;
    added = result.inserted;
    // When the number is already present, insert hands the node back and it returns to the spares.
    if (!added) spare_.push_back(std::move(result.node));
  }
  // Two pages of one number would leave one of them unreachable while someone may hold it.
  if (!added) throw EVLMException(20064, "Invalid page number");
  // The page is attached only after its number proved new.
  it->second.page = std::move(page);
  LinkNewest(it->second);
  return raw;
}

std::unique_ptr<TVLMPage> TVLMSortedPageList::Extract(int32_t pageNo) {
  if (entries_.empty())
    throw EVLMException(20165, "TSortedPageList.Delete - no elements in array!");
  auto it = entries_.find(pageNo);
  if (it == entries_.end())
    throw EVLMException(20166,
                        "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {pageNo, static_cast<uint64_t>(entries_.size())});
  // The entry is about to leave the table or become a spare node, so recent_ must stop matching
  // it.
  if (recent_ == &it->second) recent_ = nullptr;
  std::unique_ptr<TVLMPage> page = std::move(it->second.page);
  Unlink(it->second);
  // At most kSpareEntries (32) emptied nodes are kept for reuse; the others are freed.
  if (spare_.size() < kSpareEntries)
    spare_.push_back(entries_.extract(it));
  else
    entries_.erase(it);
  MaybeShrink();
  return page;
}

void TVLMSortedPageList::Touch(int32_t pageNo) {
  Entry* entry = Locate(pageNo);
  if (!entry) throw EVLMException(20167, "Page not found");
  // The newest page needs no relinking.
  if (entry == newest_) return;
  Unlink(*entry);
  LinkNewest(*entry);
}

void TVLMSortedPageList::Clear() {
  // Unlike MaybeShrink, Clear frees the table and the spares outright.
  Entries().swap(entries_);
  spare_.clear();
  oldest_ = newest_ = nullptr;
  recent_ = nullptr;
  capacity_ = 0;
  growStep_ = shrinkStep_ = kFirstStep;
}

std::vector<TVLMPage*> TVLMSortedPageList::Pages() const {
  std::vector<TVLMPage*> pages;
  pages.reserve(entries_.size());
  // Hash order is arbitrary, so the pages are sorted by number.
  for (const auto& [pageNo, entry] : entries_) pages.push_back(entry.page.get());
  std::sort(pages.begin(), pages.end(),
            [](const TVLMPage* a, const TVLMPage* b) { return a->PageNo() < b->PageNo(); });
  return pages;
}

void TVLMSortedPageList::WalkOldestFirst(const std::function<bool(TVLMPage*)>& visit) const {
  for (const Entry* entry = oldest_; entry; entry = entry->newer) {
    if (!visit(entry->page.get())) return;
  }
}

}  // namespace vlm
