// TVLMVariant: storage, typed access, conversion in place and the persistent form.
// Comparison and arithmetic live in variant_compare.cc and variant_arithmetic.cc.
#include "engine/sql/variant.h"

#include <bit>
#include <cstring>
#include <limits>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/sql/text_utf.h"
#include "engine/sql/value_conversion.h"
#include "engine/streams/memory_manager.h"
#include "engine/tables/extended_real.h"

namespace vlm {

using S = TVLMStorageType;

namespace {

// Whether an owned block can take `size` new bytes. Values read one after another (a column
// of texts) differ in size: a block that holds them is kept unless it is far larger.
bool OwnedRoomFits(const uint8_t* data, int32_t dataSize, int32_t size) {
  // A block that already holds exactly `size` bytes is reused without asking the memory manager.
  // Otherwise the block must be large enough, but not much larger. Example: a 100-byte block takes
  // any value of 18 to 100 bytes, since 2 * 18 + 64 = 100.
  if (dataSize == size) return true;
  // The size the memory manager reports for the block, which can be larger than the bytes the
  // value uses.
  const size_t room = TVLMMemoryManager::Instance().MemSize(data);
  const size_t wanted = static_cast<size_t>(size);
  return room >= wanted && room <= wanted * 2 + 64;
}

[[noreturn]] void RaiseValueIsNull() {
  throw EVLMException(30016, "Value is Null");
}

}  // namespace

// ---- lifetime --------------------------------------------------------------------------------

TVLMVariant::~TVLMVariant() {
  // Only an owned buffer is freed here; borrowed bytes belong to a record buffer or another value.
  ReleaseBuffer();
}

// The other fields start at their defaults, so the ReleaseBuffer inside Assign finds nothing to
// free.
TVLMVariant::TVLMVariant(const TVLMVariant& other) : dataType_(other.dataType_) {
  Assign(other, true);
}

TVLMVariant& TVLMVariant::operator=(const TVLMVariant& other) {
  if (this != &other) Assign(other, true);
  return *this;
}

// The source is left Null with no buffer and not borrowing, but keeps its type, so its destructor
// frees nothing that moved here.
TVLMVariant::TVLMVariant(TVLMVariant&& other) noexcept
    : dataType_(other.dataType_),
      dataSize_(std::exchange(other.dataSize_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      borrowed_(std::exchange(other.borrowed_, false)),
      nullMark_(std::exchange(other.nullMark_, kVLMNullMark)) {}

TVLMVariant& TVLMVariant::operator=(TVLMVariant&& other) noexcept {
  if (this != &other) {
    // Our own owned bytes are freed before the source's pointer is taken over.
    ReleaseBuffer();
    dataType_ = other.dataType_;
    dataSize_ = std::exchange(other.dataSize_, 0);
    data_ = std::exchange(other.data_, nullptr);
    borrowed_ = std::exchange(other.borrowed_, false);
    nullMark_ = std::exchange(other.nullMark_, kVLMNullMark);
  }
  return *this;
}

// Type and null mark are left alone; callers such as Clear and Adopt set them afterwards.
void TVLMVariant::ReleaseBuffer() noexcept {
  if (data_ != nullptr && !borrowed_) VLMFreeValueBytes(data_);
  data_ = nullptr;
  dataSize_ = 0;
  borrowed_ = false;
}

// An empty buffer gives a Null value of `type`. A non-empty one becomes owned bytes, freed later
// by ReleaseBuffer, and clears the null mark.
void TVLMVariant::Adopt(TVLMValueBuffer&& buffer, TVLMStorageType type) {
  ReleaseBuffer();
  dataType_ = type;
  if (buffer.Empty()) {
    nullMark_ = kVLMNullMark;
    return;
  }
  dataSize_ = buffer.Size();
  data_ = buffer.Release();
  nullMark_ = 0;
}

// ---- raw access ------------------------------------------------------------------------------

void TVLMVariant::Clear(TVLMStorageType type) {
  ReleaseBuffer();
  dataType_ = type;
  nullMark_ = kVLMNullMark;
}

void TVLMVariant::CheckNotNull() const {
  if (IsNull()) RaiseValueIsNull();
}

void TVLMVariant::Assign(const TVLMVariant& source, bool copy) {
  if (&source == this) return;
  if (copy) {
    // The copy is taken before our buffer is released. A source that borrows this value's own
    // block is therefore read before that block is freed.
    TVLMValueBuffer buffer(source.data_, source.data_ ? source.dataSize_ : 0);
    ReleaseBuffer();
    dataSize_ = buffer.Size();
    data_ = buffer.Release();
  } else {
    ReleaseBuffer();
    data_ = source.data_;
    dataSize_ = source.dataSize_;
    // Borrowed is marked only when there is a pointer, so assigning a Null source with no bytes
    // leaves nothing to treat as borrowed.
    borrowed_ = data_ != nullptr;
  }
  dataType_ = source.dataType_;
  // The null mark is copied as it is, so a value made Null by SetNull stays Null even though its
  // bytes are kept.
  nullMark_ = source.nullMark_;
}

void TVLMVariant::SetData(const void* data, int32_t size, TVLMStorageType type, bool copy) {
  // A null pointer or a size of 0 or less gives a Null value that still takes the given type.
  if (data == nullptr || size <= 0) {
    Clear(type);
    return;
  }
  if (copy) {
    // The value's own block is overwritten only when it is owned and OwnedRoomFits accepts the new
    // size. memmove is used so `data` may point into that same block.
    if (!borrowed_ && data_ != nullptr && OwnedRoomFits(data_, dataSize_, size)) {
      std::memmove(data_, data, static_cast<size_t>(size));
      dataSize_ = size;
    } else {
      // The new buffer is filled before the old one is released, so a source inside the old block
      // is still readable.
      TVLMValueBuffer buffer(data, size);
      ReleaseBuffer();
      dataSize_ = buffer.Size();
      data_ = buffer.Release();
    }
  } else {
    ReleaseBuffer();
    // The cast drops const. Writes through data_ happen only on paths that check borrowed_ first,
    // so these bytes are read, never written.
    data_ = static_cast<uint8_t*>(const_cast<void*>(data));
    dataSize_ = size;
    borrowed_ = true;
  }
  dataType_ = type;
  nullMark_ = 0;
}

bool TVLMVariant::GetData(void* destination, int32_t capacity) const {
  if (IsNull()) return false;
  // Text of one byte or none holds no characters, so nothing is copied.
  if (IsTextType(dataType_) && dataSize_ <= 1) return false;
  // The size is checked before any byte is copied, so a short destination is never written.
  if (capacity != -1 && dataSize_ > capacity) throw EVLMException(20056, "Buffer size exceeded");
  std::memcpy(destination, data_, static_cast<size_t>(dataSize_));
  return true;
}

// ---- typed store and read --------------------------------------------------------------------

void TVLMVariant::StoreTyped(const void* bytes, int32_t size, TVLMStorageType type) {
  // Typed stores keep the value's type; only an untyped value takes the incoming one.
  bool text = IsTextType(type);
  // Same type, own data: overwrite in place (record-sized values never reallocate).
  if (!text && dataType_ == type && !borrowed_ && data_ != nullptr && nullMark_ == 0 &&
      dataSize_ == size) {
    std::memcpy(data_, bytes, static_cast<size_t>(size));
    return;
  }
  // Once set here, every later branch compares against this type.
  if (dataType_ == S::Unknown) dataType_ = type;
  // Narrow text counts as empty when its first byte is the terminator; 16-bit text when it has
  // fewer than 2 bytes or its first unit is zero. Example: STRING bytes "\0ab" count as empty.
  bool emptyText =
      text && (size <= 0 || (IsNarrowTextType(type)
                                 ? static_cast<const uint8_t*>(bytes)[0] == 0
                                 : (size < 2 || (static_cast<const uint8_t*>(bytes)[0] == 0 &&
                                                 static_cast<const uint8_t*>(bytes)[1] == 0))));
  if (emptyText) {
    // The value keeps its own type, not the incoming one.
    Clear(dataType_);
    return;
  }
  if (dataType_ == type) {
    Adopt(TVLMValueBuffer(bytes, size), type);
    return;
  }
  // Converted first, replaced after: a failed conversion leaves the value as it was.
  Adopt(VLMConvertBytes(static_cast<const uint8_t*>(bytes), size, type, dataType_), dataType_);
}

// This always converts, even to the same type; callers take the same-type fast path before calling
// it.
TVLMValueBuffer TVLMVariant::ReadConverted(TVLMStorageType type) const {
  if (IsNull()) RaiseValueIsNull();
  return VLMConvertBytes(data_, dataSize_, dataType_, type);
}

template <typename T>
T TVLMVariant::ReadFixed(TVLMStorageType type) const {
  if (IsNull()) RaiseValueIsNull();
  T value{};
  // Fast path: the value already has the requested type and at least sizeof(T) bytes, so they are
  // copied out as they are.
  if (dataType_ == type && dataSize_ >= static_cast<int32_t>(sizeof(T))) {
    std::memcpy(&value, data_, sizeof(T));
    return value;
  }
  TVLMValueBuffer converted = VLMConvertBytes(data_, dataSize_, dataType_, type);
  // A conversion that yields fewer bytes than T, such as the empty buffer a text result without
  // characters gives, is reported as Null.
  if (converted.Size() < static_cast<int32_t>(sizeof(T))) RaiseValueIsNull();
  std::memcpy(&value, converted.Data(), sizeof(T));
  return value;
}

void TVLMVariant::SetAsString(std::string_view text) {
  // Empty text never reaches a conversion: an INTEGER value given "" becomes a Null INTEGER.
  if (dataType_ == S::Unknown || IsNarrowTextType(dataType_) || text.empty()) {
    // Direct: the bytes plus their terminator.
    if (dataType_ == S::Unknown) dataType_ = S::String;
    if (text.empty()) {
      Clear(dataType_);
      return;
    }
    Adopt(MakeTextBuffer(text, dataType_), dataType_);
    return;
  }
  // The bytes go in without a terminator. ReadNarrowText takes the whole size when there is none,
  // so the conversion still sees the full text.
  StoreTyped(text.data(), static_cast<int32_t>(text.size()), S::String);
}

std::string TVLMVariant::AsString() const {
  // Null reads as empty text here instead of raising 30016.
  if (IsNull()) return {};
  if (IsNarrowTextType(dataType_)) return std::string(ReadNarrowText(data_, dataSize_));
  TVLMValueBuffer converted = VLMConvertBytes(data_, dataSize_, dataType_, S::String);
  // The conversion result is read up to its terminator, like stored text.
  return std::string(ReadNarrowText(converted.Data(), converted.Size()));
}

void TVLMVariant::SetAsWideString(std::u16string_view text) {
  if (dataType_ == S::Unknown) dataType_ = S::WideString;
  if (text.empty()) {
    Clear(dataType_);
    return;
  }
  if (IsWideStorageType(dataType_)) {
    Adopt(MakeWideTextBuffer(text, dataType_), dataType_);
    return;
  }
  // The size is two bytes per 16-bit unit, with no terminator appended.
  StoreTyped(text.data(), static_cast<int32_t>(text.size() * 2), S::WideString);
}

std::u16string TVLMVariant::AsWideString() const {
  if (IsNull()) return {};
  if (IsWideStorageType(dataType_)) return ReadWideText(data_, dataSize_);
  TVLMValueBuffer converted = VLMConvertBytes(data_, dataSize_, dataType_, S::WideString);
  return ReadWideText(converted.Data(), converted.Size());
}

// Each setter hands the C value's own bytes to StoreTyped. Each getter reads them back through
// ReadFixed, converting when the value has another type.
#define VLM_FIXED_ACCESSORS(Name, CType, Storage)                    \
  void TVLMVariant::SetAs##Name(CType value) {                       \
    StoreTyped(&value, static_cast<int32_t>(sizeof value), Storage); \
  }                                                                  \
  CType TVLMVariant::As##Name() const {                              \
    return ReadFixed<CType>(Storage);                                \
  }

VLM_FIXED_ACCESSORS(ShortInt, int8_t, S::ShortInt)
VLM_FIXED_ACCESSORS(SmallInt, int16_t, S::SmallInt)
VLM_FIXED_ACCESSORS(Integer, int32_t, S::Integer)
VLM_FIXED_ACCESSORS(LargeInt, int64_t, S::LargeInt)
VLM_FIXED_ACCESSORS(Byte, uint8_t, S::Byte)
VLM_FIXED_ACCESSORS(Word, uint16_t, S::Word)
VLM_FIXED_ACCESSORS(Cardinal, uint32_t, S::Cardinal)
VLM_FIXED_ACCESSORS(Single, float, S::Single)
VLM_FIXED_ACCESSORS(Float, double, S::Float)
VLM_FIXED_ACCESSORS(Currency, double, S::Currency)
VLM_FIXED_ACCESSORS(Date, int32_t, S::Date)
VLM_FIXED_ACCESSORS(Time, int32_t, S::Time)
#undef VLM_FIXED_ACCESSORS

void TVLMVariant::SetAsExtended(double value) {
  // EncodeExtended writes the double as the kVLMExtendedSize-byte form that EXTENDED values are
  // stored in.
  uint8_t bytes[kVLMExtendedSize];
  EncodeExtended(value, bytes);
  StoreTyped(bytes, kVLMExtendedSize, S::Extended);
}

double TVLMVariant::AsExtended() const {
  if (IsNull()) RaiseValueIsNull();
  // Passing Extended as `castTo` makes an invalid stored form raise 30051 naming EXTENDED.
  if (dataType_ == S::Extended && dataSize_ >= kVLMExtendedSize)
    return ReadRealValue(data_, S::Extended, S::Extended);
  TVLMValueBuffer converted = ReadConverted(S::Extended);
  return ReadRealValue(converted.Data(), S::Extended, S::Extended);
}

void TVLMVariant::SetAsLogical(bool value) {
  // True is stored as all bits set in 16 bits; AsLogical reads any nonzero pattern as true.
  int16_t bits = value ? -1 : 0;
  StoreTyped(&bits, 2, S::Logical);
}

bool TVLMVariant::AsLogical() const {
  return ReadFixed<int16_t>(S::Logical) != 0;
}

void TVLMVariant::SetAsDateNumber(double dateTimeNumber) {
  TVLMDayMs parts;
  // Only the day part is stored; any fraction of a day in the number is dropped.
  if (!DateTimeNumberToDayMs(dateTimeNumber, parts)) VLMRaiseCastFailed(S::Float, S::Date);
  SetAsDate(parts.Day);
}

double TVLMVariant::AsDateNumber() const {
  // The date is read with 0 milliseconds, so the result has no fraction.
  return DayMsToDateTimeNumber(AsDate(), 0);
}

void TVLMVariant::SetAsTimeNumber(double dateTimeNumber) {
  TVLMDayMs parts;
  if (!DateTimeNumberToDayMs(dateTimeNumber, parts)) VLMRaiseCastFailed(S::Float, S::Time);
  // Only the milliseconds are kept, so the whole-day part of the number is dropped.
  SetAsTime(parts.Ms);
}

double TVLMVariant::AsTimeNumber() const {
  // The stored milliseconds are turned into a fraction of one day.
  return static_cast<double>(AsTime()) / kVLMMsPerDay;
}

void TVLMVariant::SetAsDateTime(int32_t dayNumber, int32_t ms) {
  uint8_t bytes[8];
  // Layout: the day number in the first 4 bytes, the milliseconds in the next 4.
  PutI32(bytes, dayNumber);
  PutI32(bytes + 4, ms);
  StoreTyped(bytes, 8, S::DateTime);
}

TVLMDayMs TVLMVariant::AsDateTime() const {
  if (IsNull()) RaiseValueIsNull();
  // A DATETIME with fewer than 8 bytes takes the conversion path instead of reading past its size.
  if (dataType_ == S::DateTime && dataSize_ >= 8) return {GetI32(data_), GetI32(data_ + 4)};
  TVLMValueBuffer converted = ReadConverted(S::DateTime);
  return {GetI32(converted.Data()), GetI32(converted.Data() + 4)};
}

void TVLMVariant::SetAsDateTimeNumber(double dateTimeNumber) {
  TVLMDayMs parts;
  if (!DateTimeNumberToDayMs(dateTimeNumber, parts)) VLMRaiseCastFailed(S::Float, S::DateTime);
  SetAsDateTime(parts.Day, parts.Ms);
}

double TVLMVariant::AsDateTimeNumber() const {
  TVLMDayMs parts = AsDateTime();
  return DayMsToDateTimeNumber(parts.Day, parts.Ms);
}

int32_t TVLMVariant::TextLength() const {
  // -1 means either Null or not text; empty text is Null and so also gives -1.
  if (IsNull() || !IsTextType(dataType_)) return -1;
  if (IsNarrowTextType(dataType_))
    return static_cast<int32_t>(Utf8Length(ReadNarrowText(data_, dataSize_)));
  return static_cast<int32_t>(Utf16Length(ReadWideText(data_, dataSize_)));
}

// ---- conversion in place ---------------------------------------------------------------------

void TVLMVariant::ConvertTo(TVLMStorageType type) {
  // The type is already right, so even a Null value is returned unchanged.
  if (dataType_ == type) return;
  // A Null value is not converted; it only takes the new type.
  if (IsNull()) {
    Clear(type);
    return;
  }
  // The converted buffer is built before Adopt runs, so a conversion that throws leaves type and
  // bytes untouched.
  Adopt(VLMConvertBytes(data_, dataSize_, dataType_, type), type);
}

void TVLMVariant::ChangeType(TVLMStorageType type) {
  try {
    ConvertTo(type);
  } catch (const EVLMException& e) {
    // Only the two cast errors are absorbed. Others, such as 30289 for an unknown type code, still
    // propagate.
    if (e.NativeError() != 30051 && e.NativeError() != 30052) throw;
    Clear(type);
  }
}

// ---- host variant ----------------------------------------------------------------------------

void TVLMVariant::SetAsHostVariant(const TVLMHostVariant& value) {
  // Each host kind is routed to the matching typed setter, so the value's own type still governs
  // what is stored.
  struct Visitor {
    TVLMVariant& v;
    // Host empty and host null both give Null while keeping the value's type.
    void operator()(const TVLMHostEmpty&) { v.Clear(v.dataType_); }
    void operator()(const TVLMHostNull&) { v.Clear(v.dataType_); }
    void operator()(int16_t x) { v.SetAsSmallInt(x); }
    void operator()(int32_t x) { v.SetAsInteger(x); }
    void operator()(float x) { v.SetAsSingle(x); }
    void operator()(double x) { v.SetAsFloat(x); }
    void operator()(const TVLMHostCurrency& x) { v.SetAsCurrency(x.Value); }
    // A host date is stored through the date-time number, then converted to the value's type by
    // StoreTyped.
    void operator()(const TVLMHostDate& x) { v.SetAsDateTimeNumber(x.Value); }
    void operator()(const std::u16string& x) { v.SetAsWideString(x); }
    void operator()(bool x) { v.SetAsLogical(x); }
    void operator()(int8_t x) { v.SetAsShortInt(x); }
    void operator()(uint8_t x) { v.SetAsByte(x); }
    void operator()(uint16_t x) { v.SetAsWord(x); }
    void operator()(uint32_t x) { v.SetAsCardinal(x); }
    void operator()(int64_t x) { v.SetAsLargeInt(x); }
    void operator()(const std::string& x) { v.SetAsString(x); }
    void operator()(uint64_t) { Unsupported(); }
    void operator()(const std::vector<uint8_t>&) { Unsupported(); }
    // `kind` is worked out before the visit, so the error can name the host kind that was passed.
    void Unsupported() {
      throw EVLMException(30113, "Unsupported Variant Type %s", {std::to_string(kind)});
    }
    int kind;
  };
  std::visit(Visitor{*this, HostVariantKind(value)}, value);
}

TVLMHostVariant TVLMVariant::AsHostVariant() const {
  // A Null value gives host null whatever its type.
  if (IsNull()) return TVLMHostNull{};
  switch (dataType_) {
    case S::Char:
    case S::String:
      return AsString();
    case S::WideChar:
    case S::WideString:
      return AsWideString();
    case S::ShortInt:
      return AsShortInt();
    case S::SmallInt:
      return AsSmallInt();
    case S::Integer:
      return AsInteger();
    case S::LargeInt:
      return AsLargeInt();
    case S::Byte:
      return AsByte();
    case S::Word:
      return AsWord();
    case S::Cardinal:
      return AsCardinal();
    case S::Single:
    case S::Float:
    case S::Extended:
    case S::Currency:
      // SINGLE, FLOAT, EXTENDED and CURRENCY are read straight from the bytes as a double. Float
      // is passed as the target so an invalid EXTENDED raises 30051 naming FLOAT.
      return ReadRealValue(data_, dataType_, S::Float);
    case S::Date:
      // The three temporal types reach the host as date-time numbers.
      return TVLMHostDate{AsDateNumber()};
    case S::Time:
      return TVLMHostDate{AsTimeNumber()};
    case S::DateTime:
      return TVLMHostDate{AsDateTimeNumber()};
    case S::Logical:
      return AsLogical();
    default:
      // Any type without a case above, such as the large and byte types, has no host kind.
      throw EVLMException(30114, "Unsupported Variant Type %s", {StorageTypeName(dataType_)});
  }
}

// ---- persistent form -------------------------------------------------------------------------

void TVLMVariant::WriteToStream(std::vector<uint8_t>& out) const {
  // Layout: type byte, null byte (255 for Null, 0 otherwise), 4-byte size, then the bytes.
  // Example: a Null INTEGER writes 2 bytes, a 4-byte INTEGER writes 10.
  out.push_back(static_cast<uint8_t>(dataType_));
  if (IsNull()) {
    out.push_back(kVLMNullMark);
    return;
  }
  out.push_back(0);
  uint8_t size[4];
  PutI32(size, dataSize_);
  out.insert(out.end(), size, size + 4);
  out.insert(out.end(), data_, data_ + dataSize_);
}

size_t TVLMVariant::ReadFromStream(std::span<const uint8_t> bytes, int32_t errorCode) {
  // Starting from Null Unknown means every failure below leaves the value Null.
  Clear(S::Unknown);
  auto fail = [&](const char* what) -> size_t {
    Clear(S::Unknown);
    throw EVLMException(errorCode, "Invalid stored value: %s", {what});
  };
  if (bytes.size() < 2) return fail("truncated header");
  auto type = static_cast<S>(bytes[0]);
  // Codes 1 to kVLMStorageTypeCount are storage types; 0 is allowed only as an untyped Null.
  bool typed = static_cast<int>(type) >= 1 && static_cast<int>(type) <= kVLMStorageTypeCount;
  // Any nonzero null byte is read as Null, not only 255; only the 2 header bytes are consumed.
  if (bytes[1] != 0) {
    // An untyped Null is what an untyped value writes; any other code must be a storage type.
    if (!typed && type != S::Unknown) return fail("unknown storage type");
    Clear(type);
    return 2;
  }
  if (!typed) return fail("unknown storage type");
  if (bytes.size() < 6) return fail("truncated size");
  int32_t size = GetI32(bytes.data() + 2);
  // The size must fit in what follows the 6-byte header. Example: 10 input bytes allow at most 4
  // data bytes.
  if (size < 0 || static_cast<size_t>(size) > bytes.size() - 6) return fail("size beyond the data");
  const uint8_t* data = bytes.data() + 6;
  int32_t fixed = FixedValueSize(type);
  // Fixed-size types must have exactly their fixed size.
  if (fixed > 0 && size != fixed) return fail("wrong size for its type");
  // Narrow text must end with a zero byte, and 16-bit text with two zero bytes and an even size,
  // so later reads stop inside the buffer.
  if (IsNarrowTextType(type) && (size < 1 || data[size - 1] != 0))
    return fail("text without terminator");
  if (IsWideStorageType(type) &&
      (size < 2 || size % 2 != 0 || data[size - 1] != 0 || data[size - 2] != 0))
    return fail("text without terminator");
  // WIDEMEMO needs an even size but no terminator.
  if (type == S::WideMemo && size % 2 != 0) return fail("odd size of 16-bit text");
  if (type == S::Extended) {
    double unused;
    // The decoded value is discarded; only whether the 10-byte form is valid matters here.
    if (!DecodeExtended(data, unused)) return fail("invalid extended real");
  }
  // The bytes are copied, so the value does not borrow the caller's input.
  SetData(data, size, type, true);
  if (size == 0) Clear(type);
  // The 6 header bytes plus the data, so a caller can advance to the next stored value.
  return 6 + static_cast<size_t>(size);
}

}  // namespace vlm
