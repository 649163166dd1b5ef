// TVLMScanPlanner: which records a cursor needs to read at all. The index conditions a cursor's
// predicates imply, and its key range, become key ranges on the table's indexes: equality on
// leading columns, then at most one bounded column. The plan walks the most selective range
// (intersecting a few other short ones) instead of the whole table; every record it yields is
// still checked against the cursor's full conditions, so a plan only ever narrows.
//
// REQUIRES: the database lock held; the table's indexes open.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/tables/btree_record_index.h"
#include "engine/tables/key_path.h"
#include "engine/tables/record_bitmap.h"
#include "engine/tables/scan_condition.h"

namespace vlm {

class TVLMTableData;

// One contiguous stretch of an index: entries from `From` through `To`.
struct TVLMScanRange {
  int32_t IndexNo = -1;
  bool HasLower = false, HasUpper = false;
  TVLMFindKeyMode LowerMode = TVLMFindKeyMode::GreaterOrEqual;
  TVLMFindKeyMode UpperMode = TVLMFindKeyMode::LessOrEqual;
  std::vector<uint8_t> Lower, Upper;  // memory records holding the key values
  std::vector<int32_t> LowerLengths, UpperLengths;
  // An equality on the single column of a unique, primary or autoinc index.
  bool UniqueEquality = false;
  // Set by Locate: the entries at both ends and the estimated number between them.
  TVLMKeyPath From, To;
  int64_t Estimate = 0;
};

struct TVLMScanPlan {
  // The conditions contradict each other or a range holds no entry: nothing can pass.
  bool NoRecord = false;
  // Walked and intersected; empty means the whole table is read.
  std::vector<TVLMScanRange> Ranges;
  bool WholeTable() const { return !NoRecord && Ranges.empty(); }
};

class TVLMScanPlanner {
 public:
  TVLMScanPlanner(TVLMTableData& table, int32_t session) : table_(table), session_(session) {}

  // `activeIndex` is the cursor's index number (-1 = table order); `rangeStart` and
  // `rangeEnd` (inactive ones ignored) are key ranges on it.
  TVLMScanPlan Plan(const std::vector<TVLMIndexCondition>& conditions, int32_t activeIndex,
                    const TVLMRangeEnd& rangeStart, const TVLMRangeEnd& rangeEnd);

  // Sets, in table order (the record manager's bit numbers), the records within every range of
  // `plan`. An index entry naming a record outside the table raises 20170.
  void Candidates(const TVLMScanPlan& plan, TVLMBitsArray& out);
  // Calls `visit` with each record id of one range, in index order; stops when `visit` returns
  // false.
  void WalkRange(const TVLMScanRange& range, const std::function<bool(const TVLMRecordId&)>& visit);

 private:
  // Builds the range one index offers for `conditions`; false when it offers none. Sets
  // `noRecord` when two equalities on one column cannot both hold.
  bool RangeFor(int32_t indexNo, const std::vector<TVLMIndexCondition>& conditions,
                TVLMScanRange& range, bool& noRecord);
  // Finds both ends; false when no entry lies between them.
  bool Locate(TVLMScanRange& range);
  // Locate for a range whose two ends are one key, both inclusive: 1 found, 0 no entry holds
  // the key, -1 when it cannot tell (the two-descent way then decides).
  int LocateEqual(TVLMScanRange& range);

  TVLMTableData& table_;
  int32_t session_;
  // Key buffers of LocateEqual.
  std::vector<uint8_t> key_, entryKey_;
};

}  // namespace vlm
