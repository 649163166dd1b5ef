// A page in memory: its header fields, its buffer, the page type names and the modification
// counter rule.
#include "engine/pages/page.h"

#include <cstring>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"
#include "engine/pages/page_buffer_pool.h"
#include "engine/pages/page_manager.h"

namespace vlm {
namespace {

// Indexed by the numeric TVLMPageType value, so the order must follow the enum: kPageTypeNames[10]
// is "TableRecord Page" and the table has 13 entries.
constexpr const char* kPageTypeNames[] = {"Unknown Page",
                                          "Empty Page",
                                          "EAM Page",
                                          "PFS Page",
                                          "FileSystemDirectory Page",
                                          "ActiveSessionList Page",
                                          "TableList Page",
                                          "TableLocks Page",
                                          "TableMetaData Page",
                                          "TableMostUpdated Page",
                                          "TableRecord Page",
                                          "TableBlob Page",
                                          "TableIndex Page"};

}  // namespace

// Any code past the last entry throws, e.g. 13 or 0xFFFF; codes 0 to 12 return their name.
std::string PageTypeName(uint16_t type) {
  if (type >= std::size(kPageTypeNames))
    throw EVLMException(30382, "Unknown Page Type: (%d)", {type});
  return kPageTypeNames[type];
}

// Unlike PageTypeName, this never fails on an unknown code while building the message: the lambda
// formats it as "Unknown Page Type: (n)", so the caller's own nativeCode is what gets raised.
void RaiseWrongPageType(int32_t nativeCode, uint16_t found, uint16_t wanted) {
  auto name = [](uint16_t type) {
    return type < std::size(kPageTypeNames) ? std::string(kPageTypeNames[type])
                                            : "Unknown Page Type: (" + std::to_string(type) + ")";
  };
  throw EVLMException(nativeCode, "Wrong page type. Found '%s', but wanted: '%s'",
                      {name(found), name(wanted)});
}

// Worked cases: 5 gives 6; 0x7FFFFFFC gives 0x7FFFFFFD, which wraps to 0; the freed marker
// 0x7FFFFFFF gives 0; any negative counter, -1 included, also gives 0 because next is below zero
// or zero is returned.
int32_t NextModificationCounter(int32_t counter) {
  int64_t next = int64_t{counter} + 1;
  if (next >= 0x7FFFFFFD || next < 0) return 0;
  return static_cast<int32_t>(next);
}

void InitPageHeader(uint8_t* b, uint16_t type, int32_t modificationCounter) {
  // Zeroing first leaves the checksum (14..17), the cipher byte 20 and all reserved bytes at 0;
  // only the first kVLMPageHeaderSize bytes are touched.
  std::memset(b, 0, kVLMPageHeaderSize);
  std::memcpy(b, "VLMP", 4);
  PutI32(b + 4, modificationCounter);
  PutU16(b + 8, type);
  PutI32(b + 10, -1);
  PutI32(b + 22, -1);
  PutI32(b + 26, -1);
  PutI32(b + 30, 0);
}

TVLMPage::TVLMPage(TVLMPageManager* manager, uint32_t pageSize)
    : manager_(manager), pageSize_(pageSize) {}

// A manager's pool both wipes and keeps the buffer, and it ignores a null one; without a manager
// the heap buffer is wiped here and then freed by heapBuffer_.
TVLMPage::~TVLMPage() {
  if (TVLMPageBufferPool* pool = Pool())
    pool->Release(buffer_, pageSize_);
  else if (buffer_)
    SecureWipe(buffer_, pageSize_);
}

TVLMPageBufferPool* TVLMPage::Pool() const {
  return manager_ ? &manager_->BufferPool() : nullptr;
}

// An existing buffer is reused without clearing its data area: only the header is rewritten, and
// the counter restarts at 0.
void TVLMPage::InitBuffer(uint16_t type) {
  if (!buffer_) {
    if (TVLMPageBufferPool* pool = Pool()) {
      buffer_ = pool->Acquire(pageSize_);  // zero-filled
    } else {
      heapBuffer_ = std::make_unique<uint8_t[]>(pageSize_);  // zero-filled
      buffer_ = heapBuffer_.get();
    }
  }
  InitPageHeader(buffer_, type, 0);
}

void TVLMPage::GrowBuffer(uint32_t newSize) {
  if (!buffer_) throw EVLMException(20038, "Invalid page buffer. Buffer is Nil");
  if (newSize < pageSize_) throw EVLMException(20039, "Invalid page modification");
  if (TVLMPageBufferPool* pool = Pool()) {
    uint8_t* bigger = pool->Acquire(newSize);
    // Copies the old pageSize_ bytes; the rest of the new buffer is zero, e.g. growing 4096 to
    // 8192 leaves bytes 4096..8191 at 0. The pool hands out a heap buffer for a size other than
    // its own while its buffers are in use.
    std::memcpy(bigger, buffer_, pageSize_);
    // The old size is passed before pageSize_ changes, because Release wipes exactly that many
    // bytes.
    pool->Release(buffer_, pageSize_);
    buffer_ = bigger;
  } else {
    auto bigger = std::make_unique<uint8_t[]>(newSize);
    std::memcpy(bigger.get(), buffer_, pageSize_);
    SecureWipe(buffer_, pageSize_);
    heapBuffer_ = std::move(bigger);
    buffer_ = heapBuffer_.get();
  }
  pageSize_ = newSize;
}

// Reads the first 4 bytes as they are; a header written by InitPageHeader gives "VLMP".
std::string TVLMPage::Signature() const {
  return std::string(reinterpret_cast<const char*>(Buffer()), 4);
}
int32_t TVLMPage::ModificationCounter() const {
  return GetI32(Buffer() + 4);
}
void TVLMPage::SetModificationCounter(int32_t value) {
  PutI32(Buffer() + 4, value);
}
uint16_t TVLMPage::PageType() const {
  return GetU16(Buffer() + 8);
}
void TVLMPage::SetPageType(uint16_t type) {
  PutU16(Buffer() + 8, type);
}
int32_t TVLMPage::NextPageNo() const {
  return GetI32(Buffer() + 10);
}
void TVLMPage::SetNextPageNo(int32_t pageNo) {
  PutI32(Buffer() + 10, pageNo);
}
uint32_t TVLMPage::PageCrc() const {
  return GetU32(Buffer() + 14);
}
void TVLMPage::SetPageCrc(uint32_t crc) {
  PutU32(Buffer() + 14, crc);
}
uint8_t TVLMPage::PageCryptoAlgorithm() const {
  return Buffer()[20];
}
void TVLMPage::SetPageCryptoAlgorithm(uint8_t id) {
  Buffer()[20] = id;
}
int32_t TVLMPage::Owner(int index) const {
  // The owner fields are 4 bytes apart from offset 22, so index 2 reads offset 30.
  return GetI32(Buffer() + 22 + 4 * index);
}
void TVLMPage::SetOwner(int index, int32_t value) {
  PutI32(Buffer() + 22 + 4 * index, value);
}

}  // namespace vlm
