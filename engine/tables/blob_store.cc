// Large values on BLOB pages: shared pages for small values, pages of their own with a page
// list for large ones, and the BLOB-page index of the shared pages.
#include "engine/tables/blob_store.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/tables/record_page.h"
#include "engine/tables/tree_page_list.h"

namespace vlm {

namespace {

constexpr int32_t kErrLargeValue = 20162;
constexpr int32_t kErrSharedValue = 20291;

[[noreturn]] void RaiseUnreadable(int32_t code) {
  throw EVLMException(code, "Cannot read BLOB field value");
}

struct ValueHeader {
  int16_t Item = -1;
  uint32_t BlockCount = 0;
  int64_t StoredLength = 0;
  int64_t UncompressedLength = 0;

  static ValueHeader Read(const uint8_t* p) {
    return {GetI16(p), GetU32(p + 2), GetI64(p + 6), GetI64(p + 14)};
  }
  void Write(uint8_t* p) const {
    PutI16(p, Item);
    PutU32(p + 2, BlockCount);
    PutI64(p + 6, StoredLength);
    PutI64(p + 14, UncompressedLength);
  }
};

// A BLOB page in use: of its type, and not marked freed.
bool IsBlobPage(const TVLMPage& page) {
  const int32_t counter = page.ModificationCounter();
  return page.PageType() == kVLMBlobPageType && counter >= 0 && counter <= kVLMMaxPageCounter;
}

// One item of a shared page.
struct SharedItem {
  uint32_t Offset;  // of its value header
  ValueHeader Header;
  uint32_t Size() const { return kVLMBlobHeaderSize + static_cast<uint32_t>(Header.StoredLength); }
};

// Walks the items of a shared page in order, each checked to lie inside the data area, until
// `visit` returns true; returns whether it did. A read stops at its item instead of listing the
// whole page.
template <typename Visit>
bool WalkSharedItems(const TVLMPage& page, Visit&& visit) {
  const uint32_t usable = page.DataSize();
  const uint8_t* data = page.Data();
  const uint16_t count = GetU16(data);
  // A count no page can hold is damage, even when the item sought comes before it shows.
  if (2 + uint64_t{count} * kVLMBlobHeaderSize > usable) RaiseUnreadable(kErrSharedValue);
  uint32_t offset = 2;
  for (uint32_t i = 0; i < count; ++i) {
    if (uint64_t{offset} + kVLMBlobHeaderSize > usable) RaiseUnreadable(kErrSharedValue);
    const SharedItem item{offset, ValueHeader::Read(data + offset)};
    if (item.Header.StoredLength < 0 ||
        uint64_t{offset} + kVLMBlobHeaderSize + static_cast<uint64_t>(item.Header.StoredLength) >
            usable)
      RaiseUnreadable(kErrSharedValue);
    if (visit(item)) return true;
    offset += item.Size();
  }
  return false;
}

// The items of a shared page, each checked to lie inside the data area.
std::vector<SharedItem> SharedItems(const TVLMPage& page) {
  std::vector<SharedItem> items;
  // One allocation per page read; the count comes from the file, so no more than fit.
  items.reserve(std::min<uint32_t>(GetU16(page.Data()), page.DataSize() / kVLMBlobHeaderSize));
  WalkSharedItems(page, [&](const SharedItem& item) {
    items.push_back(item);
    return false;
  });
  return items;
}

uint32_t ItemsEnd(const std::vector<SharedItem>& items) {
  return items.empty() ? 2 : items.back().Offset + items.back().Size();
}

// The id a new item gets: the item count, or the next value not taken (never -1).
int16_t NewItemId(const std::vector<SharedItem>& items) {
  int16_t id = static_cast<int16_t>(items.size());
  for (int attempt = 0; attempt <= 0x10000; ++attempt) {
    if (id != TVLMBlobRef::kOwnPages &&
        std::none_of(items.begin(), items.end(),
                     [id](const SharedItem& item) { return item.Header.Item == id; }))
      return id;
    id = static_cast<int16_t>(static_cast<uint16_t>(id) + 1u);
    if (id == TVLMBlobRef::kOwnPages) id = 0;
  }
  throw EVLMException(20172, "Invalid blob field ID");
}

}  // namespace

// Where the parts of a large value lie.
struct TVLMBlobStore::LargeLayout {
  ValueHeader Header;
  std::vector<int32_t> DataPages;  // in order, the first page first
  std::vector<int32_t> ListPages;  // the pages the page list occupies, in order
};

TVLMBlobStore::TVLMBlobStore(TVLMPageManager& pages)
    : pages_(pages), index_(std::make_unique<TVLMBTreeBlobPageIndex>(pages)) {}

int32_t TVLMBlobStore::CreatePageIndex(int32_t session) {
  return index_->Create(session);
}

void TVLMBlobStore::OpenPageIndex(int32_t rootPageNo) {
  ForgetRoom();
  if (rootPageNo < 0)
    index_->Tree().SetRootPageNo(-1);
  else
    index_->Open(rootPageNo);
}

int32_t TVLMBlobStore::PageIndexRoot() const {
  return index_->RootPageNo();
}

void TVLMBlobStore::CheckIndex() const {
  if (!HasPageIndex()) throw EVLMException(20104, "Invalid page number");
}

bool TVLMBlobStore::IsSmall(int64_t storedLength) const {
  return storedLength + 24 < static_cast<int64_t>(Usable());
}

TVLMBlobRef TVLMBlobStore::Write(int32_t session, const TVLMStoredBlob& value) {
  return IsSmall(static_cast<int64_t>(value.Bytes.size())) ? WriteSmall(session, value)
                                                           : WriteLarge(session, value);
}

TVLMBlobStore::Placement TVLMBlobStore::PageWithRoom(int32_t session, uint32_t size) {
  // The last shared page is tried first; the others are searched only when no search for as
  // many bytes or fewer already came back empty since the last item was deleted.
  Placement placement;
  int32_t lastPage = -1;
  if (!index_->LastEntry(session, placement.Path, lastPage, placement.Used)) return placement;
  if (uint64_t{placement.Used} + size + 2 < Usable()) {
    placement.PageNo = lastPage;
    placement.Last = true;
    return placement;
  }
  if (size >= noRoomFrom_) return placement;
  placement.PageNo = index_->FindPageWithRoom(session, size);
  if (placement.PageNo < 0) noRoomFrom_ = size;
  return placement;
}

TVLMBlobRef TVLMBlobStore::WriteSmall(int32_t session, const TVLMStoredBlob& value) {
  CheckIndex();
  const uint32_t size = kVLMBlobHeaderSize + static_cast<uint32_t>(value.Bytes.size());
  const Placement placement = PageWithRoom(session, size);
  const int32_t withRoom = placement.PageNo;
  TVLMPageHold hold;
  if (withRoom >= 0) {
    hold = TVLMPageHold(pages_.GetPage(session, withRoom, pages_.MultiUser()));
    if (!IsBlobPage(*hold.Get())) RaiseUnreadable(kErrSharedValue);
  } else {
    hold = TVLMPageHold(pages_.AddPage(session, kVLMBlobPageType));
  }
  // One walk finds where the items end and whether the item count is free as the new id; only
  // a page whose ids were shuffled by deletes needs the full list.
  const uint16_t count = GetU16(hold->Data());
  uint32_t end = 2;
  bool countTaken = static_cast<int16_t>(count) == TVLMBlobRef::kOwnPages;
  WalkSharedItems(*hold.Get(), [&](const SharedItem& item) {
    end = item.Offset + item.Size();
    countTaken = countTaken || item.Header.Item == static_cast<int16_t>(count);
    return false;
  });
  const int32_t pageNo = hold->PageNo();
  if (uint64_t{end} + size > Usable()) {
    const uint16_t listed = withRoom >= 0 ? index_->ReadValue(session, pageNo) : 0;
    throw EVLMException(20290,
                        "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, "
                        "BlobSize=%d, PageDataSize=%d, SizeInBlobPageIndex=%d",
                        {static_cast<int64_t>(count), end, size, Usable(), listed});
  }
  const int16_t id = countTaken ? NewItemId(SharedItems(*hold.Get())) : static_cast<int16_t>(count);
  ValueHeader header{id, value.BlockCount, static_cast<int64_t>(value.Bytes.size()),
                     value.UncompressedLength};
  uint8_t* data = hold->Data();
  header.Write(data + end);
  if (!value.Bytes.empty())
    std::memcpy(data + end + kVLMBlobHeaderSize, value.Bytes.data(), value.Bytes.size());
  PutU16(data, static_cast<uint16_t>(count + 1));
  hold->SetDirty(true);
  hold.Reset();
  // Nothing changed the index since the search, so the last page's entry is where it was.
  if (placement.Last)
    index_->WriteValueAt(session, placement.Path, placement.Used + size);
  else
    index_->AddValue(session, pageNo, size);
  return TVLMBlobRef{pageNo, header.Item};
}

TVLMBlobRef TVLMBlobStore::WriteLarge(int32_t session, const TVLMStoredBlob& value) {
  const uint32_t usable = Usable();
  const uint8_t* bytes = value.Bytes.data();
  const size_t length = value.Bytes.size();
  std::vector<int32_t> dataPages;

  // The data: the first page from offset 32, every further page from 0.
  size_t written = 0;
  uint32_t lastUsed = 0;  // bytes used on the last data page
  int32_t firstPage = -1;
  {
    TVLMPageHold first(pages_.AddPage(session, kVLMBlobPageType));
    firstPage = first->PageNo();
    ValueHeader{TVLMBlobRef::kOwnPages, value.BlockCount, static_cast<int64_t>(length),
                value.UncompressedLength}
        .Write(first->Data());
    const size_t take = std::min<size_t>(length, usable - kVLMLargeBlobDataOffset);
    std::memcpy(first->Data() + kVLMLargeBlobDataOffset, bytes, take);
    written = take;
    lastUsed = kVLMLargeBlobDataOffset + static_cast<uint32_t>(take);
    first->SetDirty(true);
    dataPages.push_back(firstPage);
  }
  while (written < length) {
    TVLMPageHold page(pages_.AddPage(session, kVLMBlobPageType));
    const size_t take = std::min<size_t>(length - written, usable);
    std::memcpy(page->Data(), bytes + written, take);
    written += take;
    lastUsed = static_cast<uint32_t>(take);
    page->SetDirty(true);
    dataPages.push_back(page->PageNo());
  }

  // The page list right after the data, continued on new pages linked by NextPageNo.
  std::vector<uint8_t> list(dataPages.size() * 4);
  for (size_t i = 0; i < dataPages.size(); ++i) PutI32(list.data() + 4 * i, dataPages[i]);
  TVLMPageHold current;
  uint32_t offset = lastUsed;
  if (lastUsed < usable) {
    current = TVLMPageHold(pages_.GetPage(session, dataPages.back()));
  } else {
    current = TVLMPageHold(pages_.AddPage(session, kVLMBlobPageType));
    offset = 0;
  }
  const int32_t listPage = current->PageNo();
  const uint32_t listOffset = offset;
  for (size_t done = 0; done < list.size();) {
    if (offset == usable) {
      TVLMPageHold next(pages_.AddPage(session, kVLMBlobPageType));
      current->SetNextPageNo(next->PageNo());
      current->SetDirty(true);
      current = std::move(next);
      offset = 0;
    }
    const size_t take = std::min<size_t>(list.size() - done, usable - offset);
    std::memcpy(current->Data() + offset, list.data() + done, take);
    done += take;
    offset += static_cast<uint32_t>(take);
    current->SetDirty(true);
  }
  current.Reset();

  TVLMPageHold first(pages_.GetPage(session, firstPage));
  uint8_t* locator = first->Data() + kVLMBlobHeaderSize;
  PutI32(locator, listPage);
  PutU16(locator + 4, static_cast<uint16_t>(listOffset));
  PutI32(locator + 6, static_cast<int32_t>(dataPages.size()));
  first->SetDirty(true);
  return TVLMBlobRef{firstPage, TVLMBlobRef::kOwnPages};
}

TVLMBlobStore::LargeLayout TVLMBlobStore::ReadLargeLayout(int32_t session, int32_t firstPage) {
  const uint32_t usable = Usable();
  const int64_t pageCount = pages_.GetPageCount();
  std::unordered_set<int32_t> seen;
  auto checkPage = [&](int32_t pageNo) {
    if (pageNo <= 0 || pageNo >= pageCount) RaiseUnreadable(kErrLargeValue);
  };
  checkPage(firstPage);
  LargeLayout layout;
  int32_t listPage = -1, entries = 0;
  uint32_t listOffset = 0;
  {
    TVLMPageHold first(pages_.GetPage(session, firstPage, pages_.MultiUser()));
    if (!IsBlobPage(*first.Get())) RaiseUnreadable(kErrLargeValue);
    layout.Header = ValueHeader::Read(first->Data());
    const uint8_t* locator = first->Data() + kVLMBlobHeaderSize;
    listPage = GetI32(locator);
    listOffset = GetU16(locator + 4);
    entries = GetI32(locator + 6);
  }
  const int64_t length = layout.Header.StoredLength;
  // The length decides how many data pages there must be; both must fit the file's pages.
  if (length < 0 || length > pageCount * int64_t{usable}) RaiseUnreadable(kErrLargeValue);
  const int64_t firstCapacity = usable - kVLMLargeBlobDataOffset;
  const int64_t expected =
      1 + (length > firstCapacity ? (length - firstCapacity + usable - 1) / usable : 0);
  if (entries != expected || listOffset >= usable) RaiseUnreadable(kErrLargeValue);
  checkPage(listPage);

  // Read the list as a byte stream across its pages.
  std::vector<uint8_t> list(static_cast<size_t>(entries) * 4);
  int32_t current = listPage;
  uint32_t offset = listOffset;
  std::unordered_set<int32_t> listSeen{listPage};
  layout.ListPages.push_back(listPage);
  for (size_t done = 0; done < list.size();) {
    TVLMPageHold page(pages_.GetPage(session, current, pages_.MultiUser()));
    if (!IsBlobPage(*page.Get())) RaiseUnreadable(kErrLargeValue);
    const size_t take = std::min<size_t>(list.size() - done, usable - offset);
    std::memcpy(list.data() + done, page->Data() + offset, take);
    done += take;
    if (done < list.size()) {
      const int32_t next = page->NextPageNo();
      checkPage(next);
      if (!listSeen.insert(next).second) RaiseUnreadable(kErrLargeValue);
      layout.ListPages.push_back(next);
      current = next;
      offset = 0;
    }
  }
  for (int32_t i = 0; i < entries; ++i) {
    const int32_t pageNo = GetI32(list.data() + 4 * i);
    checkPage(pageNo);
    if (!seen.insert(pageNo).second) RaiseUnreadable(kErrLargeValue);
    layout.DataPages.push_back(pageNo);
  }
  if (layout.DataPages.front() != firstPage) RaiseUnreadable(kErrLargeValue);
  // The list starts where the data ends: on the last data page, or on a page of its own.
  if (listPage != layout.DataPages.back() && seen.count(listPage)) RaiseUnreadable(kErrLargeValue);
  for (size_t i = 1; i < layout.ListPages.size(); ++i)
    if (seen.count(layout.ListPages[i])) RaiseUnreadable(kErrLargeValue);
  return layout;
}

TVLMStoredBlob TVLMBlobStore::ReadLarge(int32_t session, const TVLMBlobRef& ref) {
  const uint32_t usable = Usable();
  const LargeLayout layout = ReadLargeLayout(session, ref.PageNo);
  TVLMStoredBlob value;
  value.BlockCount = layout.Header.BlockCount;
  value.UncompressedLength = layout.Header.UncompressedLength;
  value.Bytes.resize(static_cast<size_t>(layout.Header.StoredLength));
  size_t copied = 0;
  for (size_t i = 0; i < layout.DataPages.size() && copied < value.Bytes.size(); ++i) {
    TVLMPageHold page(pages_.GetPage(session, layout.DataPages[i], pages_.MultiUser()));
    if (!IsBlobPage(*page.Get())) RaiseUnreadable(kErrLargeValue);
    const uint32_t from = i == 0 ? kVLMLargeBlobDataOffset : 0;
    const size_t take = std::min<size_t>(value.Bytes.size() - copied, usable - from);
    std::memcpy(value.Bytes.data() + copied, page->Data() + from, take);
    copied += take;
  }
  if (copied != value.Bytes.size()) RaiseUnreadable(kErrLargeValue);
  return value;
}

void TVLMBlobStore::ReadSmall(int32_t session, const TVLMBlobRef& ref, TVLMStoredBlob& value) {
  // Page numbers beyond the file are refused by the page manager itself.
  if (ref.PageNo <= 0) RaiseUnreadable(kErrSharedValue);
  TVLMPageHold page(pages_.GetPage(session, ref.PageNo, pages_.MultiUser()));
  if (!IsBlobPage(*page.Get())) RaiseUnreadable(kErrSharedValue);
  const bool found = WalkSharedItems(*page.Get(), [&](const SharedItem& item) {
    if (item.Header.Item != ref.Item) return false;
    value.BlockCount = item.Header.BlockCount;
    value.UncompressedLength = item.Header.UncompressedLength;
    const uint8_t* bytes = page->Data() + item.Offset + kVLMBlobHeaderSize;
    value.Bytes.assign(bytes, bytes + item.Header.StoredLength);
    return true;
  });
  if (!found) RaiseUnreadable(kErrSharedValue);
}

bool TVLMBlobStore::HasOwnPages(int32_t session, const TVLMBlobRef& ref) {
  if (!ref.Stored()) return false;
  if (ref.Item == TVLMBlobRef::kOwnPages) return true;
  if (ref.Item != TVLMBlobRef::kAmbiguousItem) return false;
  // Older files: large when the length lies in the span the announced page count covers.
  if (ref.PageNo <= 0) return false;
  TVLMPageHold page(pages_.GetPage(session, ref.PageNo, pages_.MultiUser()));
  const int64_t length = GetI64(page->Data() + 6);
  const int64_t entries = GetI32(page->Data() + kVLMBlobHeaderSize + 6);
  const int64_t usable = Usable();
  return (entries - 2) * usable < length && length < entries * usable;
}

TVLMStoredBlob TVLMBlobStore::Read(int32_t session, const TVLMBlobRef& ref) {
  TVLMStoredBlob value;
  ReadInto(session, ref, value);
  return value;
}

void TVLMBlobStore::ReadInto(int32_t session, const TVLMBlobRef& ref, TVLMStoredBlob& value) {
  if (!ref.Stored()) {
    value.BlockCount = 0;
    value.UncompressedLength = 0;
    value.Bytes.clear();
    return;
  }
  const bool large = HasOwnPages(session, ref);
  auto read = [&](bool asLarge) {
    if (asLarge)
      value = ReadLarge(session, ref);
    else
      ReadSmall(session, ref, value);
  };
  if (ref.Item != TVLMBlobRef::kAmbiguousItem) return read(large);
  try {
    read(large);
  } catch (const EVLMException&) {
    read(!large);
  }
}

void TVLMBlobStore::DeleteSmall(int32_t session, const TVLMBlobRef& ref) {
  CheckIndex();
  if (ref.PageNo <= 0) throw EVLMException(20171, "Cannot find blob field");
  TVLMPageHold page(pages_.GetPage(session, ref.PageNo, pages_.MultiUser()));
  if (!IsBlobPage(*page.Get())) throw EVLMException(20171, "Cannot find blob field");
  const std::vector<SharedItem> items = SharedItems(*page.Get());
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const SharedItem& item) { return item.Header.Item == ref.Item; });
  if (it == items.end()) throw EVLMException(20171, "Cannot find blob field");
  uint8_t* data = page->Data();
  const uint32_t end = ItemsEnd(items);
  const uint32_t size = it->Size();
  std::memmove(data + it->Offset, data + it->Offset + size, end - it->Offset - size);
  // The removed value's bytes do not linger after the items.
  std::memset(data + end - size, 0, size);
  PutU16(data, static_cast<uint16_t>(items.size() - 1));
  page->SetDirty(true);
  page.Reset();
  if (items.size() == 1) pages_.DeletePage(session, ref.PageNo);
  index_->SubtractValue(session, ref.PageNo, size);
  ForgetRoom();
}

void TVLMBlobStore::DeleteLarge(int32_t session, const TVLMBlobRef& ref) {
  const LargeLayout layout = ReadLargeLayout(session, ref.PageNo);
  // A damaged list must not make us free a page another structure owns.
  for (int32_t pageNo : layout.DataPages) {
    TVLMPageHold page(pages_.GetPage(session, pageNo, pages_.MultiUser()));
    if (!IsBlobPage(*page.Get())) RaiseUnreadable(kErrLargeValue);
  }
  for (int32_t pageNo : layout.DataPages) pages_.DeletePage(session, pageNo);
  for (int32_t pageNo : layout.ListPages)
    if (pageNo != layout.DataPages.back()) pages_.DeletePage(session, pageNo);
}

void TVLMBlobStore::Delete(int32_t session, const TVLMBlobRef& ref) {
  if (!ref.Stored()) return;
  const bool large = HasOwnPages(session, ref);
  if (ref.Item != TVLMBlobRef::kAmbiguousItem) {
    if (large)
      DeleteLarge(session, ref);
    else
      DeleteSmall(session, ref);
    return;
  }
  try {
    large ? DeleteLarge(session, ref) : DeleteSmall(session, ref);
  } catch (const EVLMException&) {
    large ? DeleteSmall(session, ref) : DeleteLarge(session, ref);
  }
}

void TVLMBlobStore::ClearSharedPages(int32_t session) {
  if (!HasPageIndex()) return;
  std::vector<int32_t> listed;
  TVLMBTree& tree = index_->Tree();
  TVLMKeyPath path;
  for (bool more = tree.First(session, path); more; more = tree.Next(session, path)) {
    uint8_t key[4];
    tree.ReadEntry(session, path, key, nullptr);
    listed.push_back(GetI32(key));
  }
  for (int32_t pageNo : listed) {
    // A damaged index must not make us free a page another structure owns.
    TVLMPageHold page(pages_.GetPage(session, pageNo, pages_.MultiUser()));
    if (!IsBlobPage(*page.Get())) continue;
    page.Reset();
    pages_.DeletePage(session, pageNo);
  }
  index_->Clear(session);
  ForgetRoom();
}

void TVLMBlobStore::DropPageIndex(int32_t session) {
  if (HasPageIndex()) index_->Drop(session);
}

void TVLMBlobStore::CollectValuePages(int32_t session, const TVLMBlobRef& ref,
                                      std::vector<int32_t>& pages) {
  if (!HasOwnPages(session, ref)) return;
  const LargeLayout layout = ReadLargeLayout(session, ref.PageNo);
  pages.insert(pages.end(), layout.DataPages.begin(), layout.DataPages.end());
  for (int32_t pageNo : layout.ListPages)
    if (pageNo != layout.DataPages.back()) pages.push_back(pageNo);
}

void TVLMBlobStore::CollectSharedPages(int32_t session, std::vector<int32_t>& pages) {
  if (!HasPageIndex()) return;
  TVLMBTree& tree = index_->Tree();
  TVLMKeyPath path;
  for (bool more = tree.First(session, path); more; more = tree.Next(session, path)) {
    uint8_t key[4];
    tree.ReadEntry(session, path, key, nullptr);
    pages.push_back(GetI32(key));
  }
  VLMCollectTreePages(session, tree, pages);
}

}  // namespace vlm
