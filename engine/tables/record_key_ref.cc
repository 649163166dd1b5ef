// TVLMRecordKeyRef: key layout of record indexes, key building from memory records and the
// part-by-part comparison on cached page bytes.
#include "engine/tables/record_key_ref.h"

#include <cstring>

#include "engine/file/exception.h"
#include "engine/sql/text_utf.h"
#include "engine/sql/variant.h"

namespace vlm {
namespace {

// Bytes of a text slot kept in a key: the whole text when it fits `limit`, else the longest
// prefix that ends on a character boundary.
int32_t NarrowCut(const uint8_t* text, int32_t size, int32_t limit) {
  // The text ends at its first zero byte or at the slot's end, whichever comes first.
  int32_t length = 0;
  while (length < size && text[length] != 0) ++length;
  if (length <= limit) return length;
  // Backs up from the limit while the byte there continues a UTF-8 character, so the prefix stops
  // before that character's start. With limit 5 and a 3-byte character starting at byte 4, cut
  // becomes 4.
  int32_t cut = limit;
  while (cut > 0 && IsUtf8Continuation(static_cast<unsigned char>(text[cut]))) --cut;
  return cut;
}

int32_t WideCut(const uint8_t* text, int32_t size, int32_t limit) {
  // Length is counted in 2-byte units up to the first zero unit.
  int32_t length = 0;
  while (length + 1 < size && (text[length] | text[length + 1]) != 0) length += 2;
  if (length <= limit) return length;
  // The limit is rounded down to whole units: a limit of 7 keeps 6 bytes.
  int32_t cut = limit & ~1;
  // Never keep the first half of a surrogate pair alone.
  if (cut >= 2) {
    const uint16_t unit = GetU16(text + cut - 2);
    // 0xD800..0xDBFF is a high surrogate; dropping it keeps the prefix valid UTF-16.
    if (unit >= 0xD800 && unit <= 0xDBFF) cut -= 2;
  }
  return cut;
}

// Integer-like values compare as integers read straight from the key bytes; the value
// comparison orders these types the same way (dates and times by their day and millisecond
// numbers).
bool IsPlainInteger(TVLMStorageType type) {
  // These types match the widths that VLMReadPlainInteger reads; Cardinal falls into its unsigned
  // 32-bit default.
  switch (type) {
    case TVLMStorageType::ShortInt:
    case TVLMStorageType::SmallInt:
    case TVLMStorageType::Integer:
    case TVLMStorageType::LargeInt:
    case TVLMStorageType::Byte:
    case TVLMStorageType::Word:
    case TVLMStorageType::Cardinal:
    case TVLMStorageType::Date:
    case TVLMStorageType::Time:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Leaf data is the record id (TVLMRecordId::kSize bytes); the key length is set once every part
// has been laid out.
TVLMRecordKeyRef::TVLMRecordKeyRef(const TVLMFieldDefs& fields, const TVLMIndexDef& index)
    : TVLMBTreeKeyRef(0, TVLMRecordId::kSize), recordLength_(fields.MemoryRecordLength()) {
  // 64-bit running sums, so a total above 0xFFFF is caught below instead of wrapping.
  int64_t keyLength = 0, fullLength = 0;
  for (const TVLMIndexColumn& column : index.Columns()) {
    // Field names are matched with ASCII case folding.
    const int32_t fieldNo = fields.IndexOfName(column.FieldName);
    if (fieldNo < 0) throw EVLMException(20043, "Cannot find index field '%s'", {column.FieldName});
    const TVLMFieldDef& field = fields[fieldNo];
    if (IsBlobStorageType(field.StorageType()))
      throw EVLMException(20295,
                          "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not "
                          "supported yet, please use CAST(blob_field, string) function to convert "
                          "BLOB field to a string expression before indexing.",
                          {field.Name()});
    TVLMRecordKeyPart part;
    part.FieldNo = fieldNo;
    part.StorageType = field.StorageType();
    part.MemoryOffset = field.MemoryOffset();
    part.MemoryDataSize = field.MemoryDataSize();
    part.Descending = column.Descending;
    part.CaseInsensitive = column.CaseInsensitive;
    // A string column is cut only when MaxIndexedSize is below the field's size. For a 101-byte
    // field and MaxIndexedSize 20, ValueSize is 22, and the part takes 23 key bytes with its null
    // byte.
    if (IsStringStorageType(part.StorageType) && column.MaxIndexedSize < part.MemoryDataSize) {
      if (column.MaxIndexedSize < 1) throw EVLMException(20037, "Index error: invalid params");
      part.Truncated = true;
      part.ValueSize = column.MaxIndexedSize + 2;
      truncated_ = true;
    } else {
      part.ValueSize = part.MemoryDataSize;
    }
    // Each part is one null byte followed by ValueSize value bytes, so offsets run 0, 1 +
    // ValueSize0, and so on.
    part.KeyOffset = static_cast<int32_t>(keyLength);
    part.FullOffset = static_cast<int32_t>(fullLength);
    keyLength += 1 + int64_t{part.ValueSize};
    // FullOffset lays the parts out as if none were cut, using the field's whole size.
    fullLength += 1 + int64_t{part.MemoryDataSize};
    parts_.push_back(part);
  }
  // An index with no columns, or a key that does not fit 16 bits, is rejected.
  if (parts_.empty() || keyLength > 0xFFFF)
    throw EVLMException(20037, "Index error: invalid params");
  fullKeyLength_ = static_cast<int32_t>(fullLength);
  SetLengths(static_cast<uint16_t>(keyLength), TVLMRecordId::kSize);
  // ReadRecord reads whole memory records into these buffers, so they are sized to the record
  // length here.
  entryRecord_.resize(static_cast<size_t>(recordLength_));
  searchRecord_.resize(static_cast<size_t>(recordLength_));
}

void TVLMRecordKeyRef::BuildKey(const uint8_t* record, uint8_t* key) const {
  for (const TVLMRecordKeyPart& part : parts_) {
    uint8_t* out = key + part.KeyOffset;
    // The null bitmap starts the memory record: field 10 is bit 2 of byte 1.
    const bool isNull = (record[part.FieldNo >> 3] >> (part.FieldNo & 7)) & 1;
    out[0] = isNull ? 1 : 0;
    ++out;
    if (isNull) {
      // A NULL part's value bytes are zeroed, so two NULL parts hold identical bytes.
      std::memset(out, 0, static_cast<size_t>(part.ValueSize));
      continue;
    }
    const uint8_t* value = record + part.MemoryOffset;
    if (!part.Truncated) {
      std::memcpy(out, value, static_cast<size_t>(part.ValueSize));
      continue;
    }
    // The limit equals the column's MaxIndexedSize; zero-filling up to ValueSize leaves at least
    // two zero bytes after the prefix.
    const int32_t limit = part.ValueSize - 2;
    const int32_t kept = IsWideStorageType(part.StorageType)
                             ? WideCut(value, part.MemoryDataSize, limit)
                             : NarrowCut(value, part.MemoryDataSize, limit);
    std::memcpy(out, value, static_cast<size_t>(kept));
    std::memset(out + kept, 0, static_cast<size_t>(part.ValueSize - kept));
  }
}

int TVLMRecordKeyRef::CompareValues(const TVLMRecordKeyPart& part, const uint8_t* left,
                                    int32_t leftSize, const uint8_t* right, int32_t rightSize,
                                    int32_t partial) const {
  // Plain integers are compared as signed 64-bit numbers read at the part's width, so the byte
  // order on the page does not matter.
  if (IsPlainInteger(part.StorageType)) {
    const int64_t a = VLMReadPlainInteger(left, part.StorageType);
    const int64_t b = VLMReadPlainInteger(right, part.StorageType);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  // A partial length is passed only when positive; 0 asks for a whole-value comparison.
  return VLMCompareBuffers(left, leftSize, right, rightSize, part.StorageType, part.StorageType,
                           false, false, partial > 0 ? partial : 0, part.CaseInsensitive);
}

// Throws 20170 when there is no source or the read fails; otherwise the record is in `buffer`,
// which the constructor sized.
const uint8_t* TVLMRecordKeyRef::ReadRecord(const uint8_t* recordId, std::vector<uint8_t>& buffer) {
  // Cut parts never fall back to their prefixes: without the record there is no order.
  if (!source_ ||
      !source_->ReadIndexedRecord(session_, TVLMRecordId::Read(recordId), buffer.data()))
    throw EVLMException(20170, "Cannot retreive record for index");
  return buffer.data();
}

const uint8_t* TVLMRecordKeyRef::SearchRecord(const TVLMBTreeSearchKey& search) {
  // A record supplied with the search wins; otherwise the record is read through the search's
  // record id. With neither, there is nothing to fetch.
  if (search.Record) return search.Record;
  if (search.Data) return ReadRecord(search.Data, searchRecord_);
  return nullptr;
}

template <typename LeftRecord, typename RightRecord>
int TVLMRecordKeyRef::CompareParts(const uint8_t* leftKey, const uint8_t* rightKey,
                                   const int32_t* compareLengths, LeftRecord leftRecord,
                                   RightRecord rightRecord, bool* undecided) {
  // compareLengths holds one entry per part, with -1 meaning the whole value.
  for (size_t i = 0; i < parts_.size(); ++i) {
    const TVLMRecordKeyPart& part = parts_[i];
    const int32_t length = compareLengths ? compareLengths[i] : -1;
    // A zero length ends the comparison as equal, so the parts after it do not take part in a
    // prefix search.
    if (length == 0) return 0;
    const uint8_t* a = leftKey + part.KeyOffset;
    const uint8_t* b = rightKey + part.KeyOffset;
    const bool aNull = a[0] != 0, bNull = b[0] != 0;
    int c;
    if (aNull || bNull) {
      // NULL orders before any value, and two NULLs tie.
      c = aNull == bNull ? 0 : (aNull ? -1 : 1);
    } else {
      c = CompareValues(part, a + 1, part.ValueSize, b + 1, part.ValueSize, length);
      if (c == 0 && part.Truncated) {
        // Equal prefixes: the full values decide, when both can be had.
        const uint8_t* left = leftRecord();
        // Records are fetched lazily, and only on a tie of cut prefixes; the right record is not
        // fetched when the left one is unavailable.
        const uint8_t* right = left ? rightRecord() : nullptr;
        if (!right) {
          // Without both records the order is unknown: the caller is told through `undecided`, and
          // 0 is returned.
          if (undecided) *undecided = true;
          return 0;
        }
        c = CompareValues(part, left + part.MemoryOffset, part.MemoryDataSize,
                          right + part.MemoryOffset, part.MemoryDataSize, length);
      }
    }
    // A descending column flips the sign of its part's result only, not of the parts before it.
    if (c != 0) return part.Descending ? -c : c;
  }
  return 0;
}

int TVLMRecordKeyRef::Compare(const TVLMBTreeSearchKey& search, const uint8_t* entryKey,
                              const uint8_t* entryData, bool* undecided) {
  // The search key is the left side and the entry the right. Without entry data neither record is
  // supplied, so a tie of cut prefixes reports `undecided`.
  return CompareParts(
      search.Key, entryKey, search.CompareLengths,
      [&]() -> const uint8_t* { return entryData ? SearchRecord(search) : nullptr; },
      [&]() -> const uint8_t* {
        if (!entryData) return nullptr;
        // The search key's own entry holds the values the caller has, whatever the table holds
        // by now (an update removes the old entry after the record has changed).
        if (search.Record && search.Data && VLMCompareRecordIds(search.Data, entryData) == 0)
          return search.Record;
        // Any other entry's record is read from the table into entryRecord_.
        return ReadRecord(entryData, entryRecord_);
      },
      undecided);
}

int TVLMRecordKeyRef::CompareRecords(const uint8_t* left, const uint8_t* right,
                                     const int32_t* compareLengths) {
  // Through the keys, so that records order exactly as their index entries do.
  leftKey_.resize(KeyLength());
  // The member buffers are resized to the current key length and reused on each call.
  rightKey_.resize(KeyLength());
  BuildKey(left, leftKey_.data());
  BuildKey(right, rightKey_.data());
  // Both records are at hand, so ties of cut parts are always resolved and no `undecided` is
  // needed.
  return CompareParts(
      leftKey_.data(), rightKey_.data(), compareLengths, [&] { return left; },
      [&] { return right; }, nullptr);
}

}  // namespace vlm
