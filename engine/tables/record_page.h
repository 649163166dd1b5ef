// The layout of a record page (page type 10): its data area holds a slot bitmap of ceil(R/8)
// bytes (bit s, least significant first, set when slot s holds a record), then R slots of S
// bytes, S being the stored record length. R is the whole part of (U - 1) / (S + 1/8) for a
// usable page size U. The page's first owner field carries the table id.
//
// Pages come from the file: a page counts as a record page of a table only when its type, owner
// and ModificationCounter say so, and the slot walks never look past slot R - 1, whatever the
// bitmap's padding bits hold.
#pragma once

#include <cstdint>

#include "engine/pages/page.h"

namespace vlm {

inline constexpr uint16_t kVLMRecordPageType = static_cast<uint16_t>(TVLMPageType::TableRecord);
// The highest ModificationCounter a page in use can carry.
inline constexpr int32_t kVLMMaxPageCounter = 2147483645;

// R for a usable page size and a stored record length; 0 when not one record fits.
uint32_t VLMRecordsPerPage(uint32_t usablePageSize, uint32_t storedRecordLength);

// True when the page is a record page of the table: type 10, first owner field = table id, and
// a counter no freed page carries.
bool VLMIsRecordPageOf(const TVLMPage& page, int32_t tableId);

// A view of a held record page's data area.
class TVLMRecordPage {
 public:
  static constexpr int32_t kNoSlot = -1;

  // Raises "Invalid number of records on page" (20140) when the layout does not fit the page.
  TVLMRecordPage(TVLMPage* page, uint32_t recordsPerPage, uint32_t storedRecordLength);

  static uint32_t BitmapSize(uint32_t recordsPerPage) { return (recordsPerPage + 7) / 8; }

  TVLMPage* Page() const { return page_; }
  uint32_t RecordsPerPage() const { return recordsPerPage_; }

  bool Used(uint32_t slot) const;
  void SetUsed(uint32_t slot, bool used);
  // Set slots below R.
  uint32_t CountUsed() const;
  // The lowest free slot, or kNoSlot.
  int32_t LowestFree() const;
  // The first used slot at or after `from` (kNoSlot when none), and the last at or before it.
  int32_t NextUsed(int32_t from) const;
  int32_t PriorUsed(int32_t from) const;
  // Number of used slots before `slot`.
  uint32_t UsedBefore(uint32_t slot) const;
  // The used slot that is the k-th (0-based) of the page, or kNoSlot.
  int32_t NthUsed(uint32_t k) const;

  // The S bytes of a slot (slot < R).
  uint8_t* Slot(uint32_t slot);
  const uint8_t* Slot(uint32_t slot) const;

 private:
  TVLMPage* page_;
  uint8_t* data_;
  uint32_t recordsPerPage_;
  uint32_t storedRecordLength_;
};

}  // namespace vlm
