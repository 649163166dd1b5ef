// The record page layout: records per page, the slot bitmap and the slots.
#include "engine/tables/record_page.h"

#include <bit>

#include "engine/file/exception.h"

namespace vlm {

// Computes (U - 1) / (S + 1/8) without fractions by scaling by 8: U = 4096 and S = 100 give 32760
// / 801 = 40 slots, which take a 5-byte bitmap and 4000 bytes of slots.
uint32_t VLMRecordsPerPage(uint32_t usablePageSize, uint32_t storedRecordLength) {
  if (usablePageSize == 0) return 0;
  // (U - 1) / (S + 1/8) in whole numbers: 8 (U - 1) / (8 S + 1).
  const uint64_t r = (uint64_t{usablePageSize} - 1) * 8 / (uint64_t{storedRecordLength} * 8 + 1);
  // Slots are numbered by 16 bits.
  return r > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(r);
}

bool VLMIsRecordPageOf(const TVLMPage& page, int32_t tableId) {
  // A negative counter or one above kVLMMaxPageCounter marks a page that is not in use, so that
  // page is not a record page of any table.
  const int32_t counter = page.ModificationCounter();
  return page.PageType() == kVLMRecordPageType && page.Owner(0) == tableId && counter >= 0 &&
         counter <= kVLMMaxPageCounter;
}

TVLMRecordPage::TVLMRecordPage(TVLMPage* page, uint32_t recordsPerPage, uint32_t storedRecordLength)
    : page_(page),
      data_(page->Data()),
      recordsPerPage_(recordsPerPage),
      storedRecordLength_(storedRecordLength) {
  // The sum is computed in 64 bits, so a large R times S cannot wrap around before it is compared
  // with the page's data size.
  if (uint64_t{BitmapSize(recordsPerPage)} + uint64_t{recordsPerPage} * storedRecordLength >
      page->DataSize())
    throw EVLMException(20140, "Invalid number of records on page");
}

bool TVLMRecordPage::Used(uint32_t slot) const {
  // A slot at or past R reads as unused, so a set padding bit never appears as a record.
  return slot < recordsPerPage_ && ((data_[slot >> 3] >> (slot & 7)) & 1) != 0;
}

void TVLMRecordPage::SetUsed(uint32_t slot, bool used) {
  const uint8_t mask = static_cast<uint8_t>(1u << (slot & 7));
  if (used)
    data_[slot >> 3] |= mask;
  else
    data_[slot >> 3] &= static_cast<uint8_t>(~mask);
}

uint32_t TVLMRecordPage::CountUsed() const {
  uint32_t count = 0;
  const uint32_t fullBytes = recordsPerPage_ / 8;
  // Whole bitmap bytes are counted first; a partial last byte is masked below.
  for (uint32_t i = 0; i < fullBytes; ++i) count += static_cast<uint32_t>(std::popcount(data_[i]));
  // Padding bits after slot R - 1 do not count, whatever they hold.
  if (const uint32_t rest = recordsPerPage_ & 7)
    count += static_cast<uint32_t>(
        std::popcount(static_cast<uint8_t>(data_[fullBytes] & ((1u << rest) - 1))));
  return count;
}

int32_t TVLMRecordPage::LowestFree() const {
  for (uint32_t i = 0; i < BitmapSize(recordsPerPage_); ++i) {
    if (data_[i] == 0xFF) continue;
    // countr_one gives the first clear bit of the byte. With R = 10 and bytes FF 03, the search
    // stops at slot 10, which is not below R, so the result is kNoSlot.
    const uint32_t slot = i * 8 + static_cast<uint32_t>(std::countr_one(data_[i]));
    return slot < recordsPerPage_ ? static_cast<int32_t>(slot) : kNoSlot;
  }
  return kNoSlot;
}

int32_t TVLMRecordPage::NextUsed(int32_t from) const {
  if (from < 0) from = 0;
  for (uint32_t slot = static_cast<uint32_t>(from); slot < recordsPerPage_;) {
    // Shifting puts the bit of `slot` at bit 0, so countr_zero gives the distance to the next used
    // slot in this byte.
    const uint8_t bits = static_cast<uint8_t>(data_[slot >> 3] >> (slot & 7));
    if (bits != 0) {
      const uint32_t found = slot + static_cast<uint32_t>(std::countr_zero(bits));
      return found < recordsPerPage_ ? static_cast<int32_t>(found) : kNoSlot;
    }
    // Moves on to bit 0 of the next bitmap byte.
    slot = (slot | 7) + 1;
  }
  return kNoSlot;
}

int32_t TVLMRecordPage::PriorUsed(int32_t from) const {
  if (from < 0) return kNoSlot;
  uint32_t slot = static_cast<uint32_t>(from);
  if (slot >= recordsPerPage_) slot = recordsPerPage_ - 1;
  // Steps back one bit at a time through Used, which also checks the range.
  for (int64_t s = slot; s >= 0; --s)
    if (Used(static_cast<uint32_t>(s))) return static_cast<int32_t>(s);
  return kNoSlot;
}

uint32_t TVLMRecordPage::UsedBefore(uint32_t slot) const {
  if (slot > recordsPerPage_) slot = recordsPerPage_;
  uint32_t count = 0;
  for (uint32_t i = 0; i < slot / 8; ++i) count += static_cast<uint32_t>(std::popcount(data_[i]));
  // For slot 10, byte 0 counts whole and byte 1 is masked with 0x03, so slots 8 and 9 count.
  if (const uint32_t rest = slot & 7)
    count += static_cast<uint32_t>(
        std::popcount(static_cast<uint8_t>(data_[slot / 8] & ((1u << rest) - 1))));
  return count;
}

int32_t TVLMRecordPage::NthUsed(uint32_t k) const {
  // Walks the used slots in order, counting k down to 0.
  for (int32_t slot = NextUsed(0); slot != kNoSlot; slot = NextUsed(slot + 1)) {
    if (k == 0) return slot;
    --k;
  }
  return kNoSlot;
}

uint8_t* TVLMRecordPage::Slot(uint32_t slot) {
  // Slot s starts right after the bitmap, at s times S; the offset is computed in 64 bits.
  return data_ + BitmapSize(recordsPerPage_) + uint64_t{slot} * storedRecordLength_;
}

const uint8_t* TVLMRecordPage::Slot(uint32_t slot) const {
  return data_ + BitmapSize(recordsPerPage_) + uint64_t{slot} * storedRecordLength_;
}

}  // namespace vlm
