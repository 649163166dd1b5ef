// The PPM coder of compression algorithm 3. See ppm_coder.h for the outline; the comments here
// say how the pieces fit.
//
// Arena layout. Offsets into one byte arena replace pointers, so a context is 12 bytes on every
// platform and the arena can be at most 4 GB. Offset 0 means "none".
//   - The history text grows upwards from offset 1: every coded byte is appended. A symbol's
//     successor may point into this text ("the bytes that followed last time") until the longer
//     context is really needed; then it is built from the text.
//   - Units of 12 bytes are handed out downwards from the top of the arena (`hiUnit_`), or from
//     free lists of 38 size classes. All text offsets stay below `hiUnit_` and all units at or
//     above it, which is how a successor tells a context from a text position.
//   - When text and units meet, or no unit can be found even after gluing free blocks, the
//     model restarts from scratch (encoder and decoder do so at the same symbol).
//
// Context (12 bytes): numStats u16 | summFreq u16 | stats u32 | suffix u32.
// A context with one symbol keeps its state inline in bytes 2..7 instead of summFreq and stats.
// State (6 bytes): symbol u8 | freq u8 | successor u32.
#include "engine/streams/ppm_coder.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <vector>

#include "engine/streams/memory_manager.h"

namespace vlm {

// ---------------------------------------------------------------------------------------------
// Parameters

namespace {

struct ModeRow {
  uint32_t memoryMB;
  int maxOrder;
};
constexpr ModeRow kModes[10] = {{0, 0},  {2, 2},  {3, 3},   {7, 4},    {16, 5},
                                {22, 7}, {25, 8}, {40, 10}, {100, 13}, {100, 16}};

constexpr uint32_t kWordBase = 0x6000;
constexpr uint32_t kMaxMemoryMB = 256;
constexpr int kMaxOrder = 16;

}  // namespace

bool PPMParametersForMode(int mode, TVLMPPMParameters& parameters) {
  if (mode < 1 || mode > 9) return false;
  parameters.memoryMB = kModes[mode].memoryMB;
  parameters.maxOrder = kModes[mode].maxOrder;
  return true;
}

uint32_t PPMParameterWord(const TVLMPPMParameters& parameters) {
  return (parameters.memoryMB - 1) * 16 + static_cast<uint32_t>(parameters.maxOrder - 1) +
         kWordBase;
}

bool PPMParametersFromWord(uint32_t word, TVLMPPMParameters& parameters) {
  if (word < kWordBase || word > kWordBase + (kMaxMemoryMB - 1) * 16 + 15) return false;
  parameters.memoryMB = (word - kWordBase) / 16 + 1;
  parameters.maxOrder = static_cast<int>((word - kWordBase) % 16) + 1;
  return true;
}

namespace ppm {
namespace {

// --- Sub-allocator size classes: 1-4 units in steps of 1, then steps of 2, 3 and 4 up to 128.
constexpr uint32_t kUnit = 12;
constexpr int kClassCount = 38;

constexpr std::array<uint8_t, kClassCount> MakeClassUnits() {
  std::array<uint8_t, kClassCount> units{};
  int n = 0, i = 0;
  for (int step = 1; step <= 4; ++step) {
    int count = step < 4 ? 4 : kClassCount - 12;
    for (int k = 0; k < count; ++k) units[i++] = static_cast<uint8_t>(n += step);
  }
  return units;
}
constexpr std::array<uint8_t, kClassCount> kClassUnits = MakeClassUnits();
static_assert(kClassUnits[kClassCount - 1] == 128, "the largest class holds 128 units");

constexpr std::array<uint8_t, 129> MakeUnitsToClass() {
  std::array<uint8_t, 129> index{};
  int k = 0;
  for (int n = 1; n <= 128; ++n) {
    if (kClassUnits[k] < n) ++k;
    index[n] = static_cast<uint8_t>(k);
  }
  return index;
}
constexpr std::array<uint8_t, 129> kUnitsToClass = MakeUnitsToClass();

// --- Model constants.
constexpr int kMaxFreq = 124;     // a count above this halves the context's counts
constexpr int kBinMaxFreq = 128;  // counts of one-symbol contexts stop here
constexpr int kBinBits = 14;      // precision of one-symbol probabilities
constexpr uint32_t kBinScale = 1u << kBinBits;
constexpr int kBinRate = 7;  // adaptation speed of those probabilities
constexpr int kBinColumns = 64;
constexpr int kSeeRows = 24;
constexpr int kSeeColumns = 8;
constexpr int kSeePeriodBits = 7;
constexpr uint32_t kSeeInit = 16384;  // escape chance 1/4 before anything was learnt
// Contexts that hold every byte value (the shortest one, and binary data) count each hit as
// 1 instead of 4: their counts then stay close to uniform, so bytes never seen cost little
// more than 8 bits while the model is young.
constexpr uint32_t kFullStep = 1;
// A one-symbol context seen f times starts with escape chance 0.8 / (f + 2).
constexpr uint32_t kBinInitEscape = 8;

// How many unmasked symbols a context still offers, in 24 classes.
constexpr std::array<uint8_t, 257> MakeCountClass() {
  std::array<uint8_t, 257> q{};
  for (int d = 1; d <= 256; ++d) {
    int c;
    if (d <= 4)
      c = d - 1;
    else if (d <= 12)
      c = 4 + (d - 5) / 2;
    else if (d <= 28)
      c = 8 + (d - 13) / 4;
    else if (d <= 60)
      c = 12 + (d - 29) / 8;
    else
      c = 16 + std::min((d - 61) / 16, 7);
    q[d] = static_cast<uint8_t>(c);
  }
  return q;
}
constexpr std::array<uint8_t, 257> kCountClass = MakeCountClass();

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store16(uint8_t* p, uint32_t v) {
  uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}
inline void Store32(uint8_t* p, uint32_t v) {
  std::memcpy(p, &v, 4);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Range coder: 32-bit range, carries propagated through a pending byte and a run of 0xFF bytes.

class RangeEncoder {
 public:
  RangeEncoder(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}

  void Encode(uint32_t cum, uint32_t freq, uint32_t total) {
    range_ /= total;
    low_ += static_cast<uint64_t>(cum) * range_;
    range_ *= freq;
    Normalize();
  }
  // A two-way choice whose first outcome has probability p / 2^kBinBits.
  void EncodeBit(uint32_t p, bool first) {
    uint32_t bound = (range_ >> kBinBits) * p;
    if (first) {
      range_ = bound;
    } else {
      low_ += bound;
      range_ -= bound;
    }
    Normalize();
  }
  void Flush() {
    for (int i = 0; i < 5; ++i) ShiftLow();
  }
  size_t Size() const { return size_; }
  bool Overflow() const { return overflow_; }

 private:
  void Normalize() {
    while (range_ < (1u << 24)) {
      range_ <<= 8;
      ShiftLow();
    }
  }
  void ShiftLow() {
    if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
      uint8_t carry = static_cast<uint8_t>(low_ >> 32);
      uint8_t byte = cache_;
      do {
        Emit(static_cast<uint8_t>(byte + carry));
        byte = 0xFF;
      } while (--pending_ != 0);
      cache_ = static_cast<uint8_t>(low_ >> 24);
    }
    ++pending_;
    low_ = (low_ & 0x00FFFFFFu) << 8;
  }
  void Emit(uint8_t byte) {
    // The first byte is the carry position above the initial interval and always 0.
    if (first_) {
      first_ = false;
      return;
    }
    if (size_ < capacity_)
      out_[size_++] = byte;
    else
      overflow_ = true;
  }

  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
  uint8_t cache_ = 0;
  uint64_t pending_ = 1;
  bool first_ = true;
  uint8_t* out_;
  size_t capacity_;
  size_t size_ = 0;
  bool overflow_ = false;
};

class RangeDecoder {
 public:
  RangeDecoder(const uint8_t* in, size_t size) : in_(in), size_(size) {
    for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | Next();
  }
  // The cumulative count the next symbol falls on; false for damaged input.
  bool GetFreq(uint32_t total, uint32_t& value) {
    step_ = range_ / total;
    value = code_ / step_;
    return value < total;
  }
  void Decode(uint32_t cum, uint32_t freq) {
    code_ -= cum * step_;
    range_ = freq * step_;
    Normalize();
  }
  bool DecodeBit(uint32_t p) {
    uint32_t bound = (range_ >> kBinBits) * p;
    bool first = code_ < bound;
    if (first) {
      range_ = bound;
    } else {
      code_ -= bound;
      range_ -= bound;
    }
    Normalize();
    return first;
  }
  // A valid stream is never read beyond its end.
  bool Overrun() const { return overrun_ != 0; }

 private:
  void Normalize() {
    while (range_ < (1u << 24)) {
      range_ <<= 8;
      code_ = (code_ << 8) | Next();
    }
  }
  uint8_t Next() {
    if (pos_ < size_) return in_[pos_++];
    ++overrun_;
    return 0;
  }

  const uint8_t* in_;
  size_t size_;
  size_t pos_ = 0;
  size_t overrun_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
  uint32_t code_ = 0;
  uint32_t step_ = 1;
};

// ---------------------------------------------------------------------------------------------
// Secondary escape estimation: the escape count of a context is not taken from the context
// itself but from an adaptive estimate of the escape probability shared by similar contexts.
// The probability p (16 bits) moves towards what happened, quickly at first and then at a fixed
// rate; the escape count is offered * p / (1 - p), so the coded escape chance is p.

struct SeeContext {
  uint16_t p;
  uint8_t uses;

  void Init(uint32_t probability) {
    p = static_cast<uint16_t>(probability);
    uses = 0;
  }
  uint32_t Escape(uint32_t offered) const {
    uint64_t escape = (static_cast<uint64_t>(offered) * p) / (65536u - p);
    return static_cast<uint32_t>(std::clamp<uint64_t>(escape, 1, 65535u - offered));
  }
  void Update(bool escaped) {
    int shift = uses < 24 ? 2 + uses / 4 : kSeePeriodBits;
    if (uses < 255) ++uses;
    if (escaped)
      p = static_cast<uint16_t>(p + ((65535u - p) >> shift));
    else
      p = static_cast<uint16_t>(p - (p >> shift));
    p = std::clamp<uint16_t>(p, 64, 65535 - 64);
  }
};

// ---------------------------------------------------------------------------------------------
// The model.

class Model {
 public:
  Model(int maxOrder, size_t memoryBytes);
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  void EncodeSymbol(RangeEncoder& rc, int symbol);  // symbol -1 codes the end mark
  int DecodeSymbol(RangeDecoder& rc);               // -1 end mark, -2 damaged input

  TVLMPPMStatistics statistics;

 private:
  enum class Outcome { kFound, kEscaped, kSkipped };

  // --- Arena access.
  uint8_t* P(uint32_t ref) const { return arena_ + ref; }
  static uint32_t NumStats(const uint8_t* c) { return Load16(c); }
  static uint32_t SummFreq(const uint8_t* c) { return Load16(c + 2); }
  static uint32_t Stats(const uint8_t* c) { return Load32(c + 4); }
  static uint32_t Suffix(const uint8_t* c) { return Load32(c + 8); }
  static uint32_t Successor(const uint8_t* s) { return Load32(s + 2); }
  static void SetSuccessor(uint8_t* s, uint32_t v) { Store32(s + 2, v); }
  // First state of a context: inline for one-symbol contexts, else the stats array.
  uint32_t FirstState(uint32_t ctx) const {
    const uint8_t* c = P(ctx);
    return NumStats(c) == 1 ? ctx + 2 : Stats(c);
  }
  bool IsContext(uint32_t successor) const { return successor >= hiUnit_; }

  // --- Sub-allocator.
  uint32_t AllocUnits(int units);
  uint32_t AllocRare(int cls);
  void FreeUnits(uint32_t ref, int units);
  void PushFree(uint32_t ref, int cls);
  void SplitIntoFree(uint32_t ref, uint32_t units);
  uint32_t ExpandUnits(uint32_t ref, int oldUnits);
  void Glue();

  // --- Model.
  void Restart();
  void NewMask() {
    if (++maskStamp_ == 0) {
      mask_.fill(0);
      maskStamp_ = 1;
    }
  }
  void MaskContext(uint32_t ctx);
  bool Masked(uint8_t symbol) const { return mask_[symbol] == maskStamp_; }

  uint16_t& BinProbability(uint32_t ctx);
  SeeContext* SeeFor(uint32_t ctx, uint32_t offered, uint32_t offeredSum, uint32_t& escape);
  SeeContext* FirstEscape(uint32_t ctx, uint32_t sum, uint32_t& escape);

  void FirstHit(uint32_t ctx, uint8_t* state, int index, uint32_t total);
  void BinaryHit(uint8_t* state);
  void MaskedHit(uint32_t ctx, uint8_t* state);
  void Rescale(uint32_t ctx);

  Outcome EncodeFirst(RangeEncoder& rc, int symbol);
  Outcome EncodeBinary(RangeEncoder& rc, int symbol);
  Outcome EncodeMasked(RangeEncoder& rc, int symbol);
  // These return the symbol, -2 for damaged input, or -3 for an escape (-4 skipped context).
  int DecodeFirst(RangeDecoder& rc);
  int DecodeBinary(RangeDecoder& rc);
  int DecodeMasked(RangeDecoder& rc);

  void Update();
  uint32_t CreateSuccessors(bool skip, uint32_t upBranch);
  uint32_t FindOrAddState(uint32_t ctx, uint8_t symbol, uint32_t successor);
  bool AddSymbol(uint32_t ctx, uint8_t symbol, uint32_t foundFreq, uint32_t foundTotal,
                 uint32_t successor);
  uint8_t FirstFreqFrom(uint32_t base, uint8_t symbol) const;

  const int maxOrder_;
  uint8_t* arena_ = nullptr;
  uint32_t arenaSize_ = 0;

  // Allocator state.
  uint32_t textPos_ = 0;
  uint32_t hiUnit_ = 0;
  std::array<uint32_t, kClassCount> freeHead_{};
  uint64_t freedSinceGlue_ = 0;

  // Model state.
  uint32_t root_ = 0;
  uint32_t maxCtx_ = 0;  // longest context of the current position
  uint32_t minCtx_ = 0;  // context being coded in
  int maxOrderNow_ = 0;  // order of maxCtx_
  int minOrderNow_ = 0;  // order of minCtx_
  uint32_t found_ = 0;   // state of the symbol just coded
  uint8_t lastSymbol_ = 0;
  int prevSuccess_ = 0;
  int runLength_ = 0;
  std::array<uint8_t, 256> mask_{};
  uint8_t maskStamp_ = 0;
  uint16_t binSumm_[kBinMaxFreq][kBinColumns];
  SeeContext see_[kSeeRows][kSeeColumns];
  SeeContext firstSee_[kSeeRows][kSeeColumns];
};

Model::Model(int maxOrder, size_t memoryBytes) : maxOrder_(std::clamp(maxOrder, 1, kMaxOrder)) {
  memoryBytes = std::clamp<size_t>(memoryBytes, 1u << 16, 0xFFFFFFF0u);
  arena_ = static_cast<uint8_t*>(TVLMMemoryManager::Instance().GetMem(memoryBytes));
  arenaSize_ = static_cast<uint32_t>(memoryBytes);

  // One-symbol contexts: the chance that the symbol repeats starts high and grows with the
  // count; the columns refine it by the surroundings and adapt from there.
  for (int f = 0; f < kBinMaxFreq; ++f)
    for (int k = 0; k < kBinColumns; ++k) {
      uint32_t escape = (kBinScale * kBinInitEscape / 10) / static_cast<uint32_t>(f + 2);
      binSumm_[f][k] = static_cast<uint16_t>(kBinScale - escape);
    }
  for (int r = 0; r < kSeeRows; ++r)
    for (int k = 0; k < kSeeColumns; ++k) {
      see_[r][k].Init(kSeeInit);
      firstSee_[r][k].Init(kSeeInit);
    }
  Restart();
}

Model::~Model() {
  try {
    TVLMMemoryManager::Instance().FreeMem(arena_);
  } catch (...) {
    // The arena's guards cannot be damaged by the model, which stays inside it.
  }
}

// --- Sub-allocator ---------------------------------------------------------------------------

uint32_t Model::AllocUnits(int units) {
  int cls = kUnitsToClass[units];
  if (uint32_t ref = freeHead_[cls]) {
    freeHead_[cls] = Load32(P(ref));
    return ref;
  }
  uint32_t bytes = kClassUnits[cls] * kUnit;
  if (hiUnit_ - textPos_ > bytes) {
    hiUnit_ -= bytes;
    return hiUnit_;
  }
  return AllocRare(cls);
}

uint32_t Model::AllocRare(int cls) {
  if (freedSinceGlue_ != 0) {
    Glue();
    if (uint32_t ref = freeHead_[cls]) {
      freeHead_[cls] = Load32(P(ref));
      return ref;
    }
  }
  for (int larger = cls + 1; larger < kClassCount; ++larger) {
    if (uint32_t ref = freeHead_[larger]) {
      freeHead_[larger] = Load32(P(ref));
      SplitIntoFree(ref + kClassUnits[cls] * kUnit, kClassUnits[larger] - kClassUnits[cls]);
      return ref;
    }
  }
  return 0;
}

void Model::PushFree(uint32_t ref, int cls) {
  Store32(P(ref), freeHead_[cls]);
  freeHead_[cls] = ref;
}

void Model::FreeUnits(uint32_t ref, int units) {
  PushFree(ref, kUnitsToClass[units]);
  freedSinceGlue_ += static_cast<uint64_t>(units);
}

// Puts `units` units starting at `ref` on the free lists, largest classes first.
void Model::SplitIntoFree(uint32_t ref, uint32_t units) {
  while (units != 0) {
    int cls = kUnitsToClass[std::min<uint32_t>(units, 128)];
    if (kClassUnits[cls] > units) --cls;
    PushFree(ref, cls);
    ref += kClassUnits[cls] * kUnit;
    units -= kClassUnits[cls];
  }
}

uint32_t Model::ExpandUnits(uint32_t ref, int oldUnits) {
  if (kUnitsToClass[oldUnits] == kUnitsToClass[oldUnits + 1]) return ref;
  uint32_t fresh = AllocUnits(oldUnits + 1);
  if (fresh == 0) return 0;
  std::memcpy(P(fresh), P(ref), static_cast<size_t>(oldUnits) * kUnit);
  FreeUnits(ref, oldUnits);
  return fresh;
}

// Merges neighbouring free blocks so that larger requests can be served again.
void Model::Glue() {
  std::vector<std::pair<uint32_t, uint32_t>> blocks;  // offset, units
  for (int cls = 0; cls < kClassCount; ++cls) {
    for (uint32_t ref = freeHead_[cls]; ref != 0; ref = Load32(P(ref)))
      blocks.emplace_back(ref, kClassUnits[cls]);
    freeHead_[cls] = 0;
  }
  std::sort(blocks.begin(), blocks.end());
  size_t i = 0;
  while (i < blocks.size()) {
    uint32_t start = blocks[i].first;
    uint32_t units = blocks[i].second;
    size_t j = i + 1;
    while (j < blocks.size() && blocks[j].first == start + units * kUnit)
      units += blocks[j++].second;
    SplitIntoFree(start, units);
    i = j;
  }
  freedSinceGlue_ = 0;
}

// --- Model ---------------------------------------------------------------------------------

void Model::Restart() {
  textPos_ = 1;
  hiUnit_ = arenaSize_;
  freeHead_.fill(0);
  freedSinceGlue_ = 0;

  root_ = AllocUnits(1);
  uint32_t stats = AllocUnits(128);
  uint8_t* root = P(root_);
  Store16(root, 256);
  Store16(root + 2, 257);
  Store32(root + 4, stats);
  Store32(root + 8, 0);
  uint8_t* s = P(stats);
  for (int i = 0; i < 256; ++i, s += 6) {
    s[0] = static_cast<uint8_t>(i);
    s[1] = 1;
    Store32(s + 2, 0);
  }
  maxCtx_ = minCtx_ = root_;
  maxOrderNow_ = minOrderNow_ = 0;
  found_ = 0;
  prevSuccess_ = 0;
  runLength_ = 0;
}

void Model::MaskContext(uint32_t ctx) {
  uint32_t n = NumStats(P(ctx));
  const uint8_t* s = P(FirstState(ctx));
  for (uint32_t i = 0; i < n; ++i, s += 6) mask_[s[0]] = maskStamp_;
}

uint16_t& Model::BinProbability(uint32_t ctx) {
  const uint8_t* c = P(ctx);
  const uint8_t* state = c + 2;
  uint32_t suffixStats = NumStats(P(Suffix(c)));
  int column = suffixStats <= 1 ? 0 : suffixStats == 2 ? 1 : suffixStats <= 4 ? 2 : 3;
  column |= prevSuccess_ << 2;
  column |= (lastSymbol_ >= 0x40) << 3;
  column |= (state[0] >= 0x40) << 4;
  column |= (runLength_ >= 8) << 5;
  return binSumm_[state[1] - 1][column];
}

SeeContext* Model::SeeFor(uint32_t ctx, uint32_t offered, uint32_t offeredSum, uint32_t& escape) {
  const uint8_t* c = P(ctx);
  uint32_t n = NumStats(c);
  if (n == 256) {
    escape = 1;
    return nullptr;
  }
  uint32_t summ = n == 1 ? c[3] : SummFreq(c);
  uint32_t suffixStats = Suffix(c) ? NumStats(P(Suffix(c))) : 256;
  int column = (summ > 10 * (n + 1)) | ((2 * n < suffixStats) << 1) | ((lastSymbol_ >= 0x40) << 2);
  SeeContext* see = &see_[kCountClass[std::min<uint32_t>(offered, 256)]][column];
  escape = see->Escape(offeredSum);
  return see;
}

// The escape count of a context coded without exclusions. A context holding all 256 values
// can only escape for the end mark.
SeeContext* Model::FirstEscape(uint32_t ctx, uint32_t sum, uint32_t& escape) {
  const uint8_t* c = P(ctx);
  uint32_t n = NumStats(c);
  if (n == 256) {
    escape = 1;
    return nullptr;
  }
  uint32_t suffixStats = NumStats(P(Suffix(c)));
  int column =
      (SummFreq(c) > 10 * (n + 1)) | ((2 * n < suffixStats) << 1) | ((lastSymbol_ >= 0x40) << 2);
  SeeContext* see = &firstSee_[kCountClass[n]][column];
  escape = see->Escape(sum);
  return see;
}

void Model::Rescale(uint32_t ctx) {
  uint8_t* c = P(ctx);
  uint32_t n = NumStats(c);
  uint8_t* first = P(Stats(c));
  uint8_t foundSymbol = P(found_)[0];
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += first[i * 6 + 1];
  uint32_t escape = SummFreq(c) - sum;
  sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t& f = first[i * 6 + 1];
    f = static_cast<uint8_t>((f + 1) >> 1);
    sum += f;
  }
  escape = (escape + 1) >> 1;
  Store16(c + 2, sum + escape);
  // Keep the states ordered by count, so frequent symbols are found first.
  for (uint32_t i = 1; i < n; ++i) {
    uint8_t tmp[6];
    std::memcpy(tmp, first + i * 6, 6);
    uint32_t j = i;
    while (j > 0 && first[(j - 1) * 6 + 1] < tmp[1]) {
      std::memcpy(first + j * 6, first + (j - 1) * 6, 6);
      --j;
    }
    std::memcpy(first + j * 6, tmp, 6);
  }
  for (uint32_t i = 0; i < n; ++i)
    if (first[i * 6] == foundSymbol) found_ = Stats(c) + i * 6;
}

void Model::FirstHit(uint32_t ctx, uint8_t* state, int index, uint32_t total) {
  uint8_t* c = P(ctx);
  prevSuccess_ = (index == 0 && 2u * state[1] > total) ? 1 : 0;
  runLength_ = prevSuccess_ ? runLength_ + 1 : 0;
  uint32_t step = NumStats(c) == 256 ? kFullStep : 4;
  state[1] = static_cast<uint8_t>(state[1] + step);
  Store16(c + 2, SummFreq(c) + step);
  if (index > 0 && state[1] > state[1 - 6]) {
    uint8_t tmp[6];
    std::memcpy(tmp, state, 6);
    std::memcpy(state, state - 6, 6);
    std::memcpy(state - 6, tmp, 6);
    state -= 6;
  }
  found_ = static_cast<uint32_t>(state - arena_);
  if (state[1] > kMaxFreq) Rescale(ctx);
}

void Model::BinaryHit(uint8_t* state) {
  if (state[1] < kBinMaxFreq) ++state[1];
  found_ = static_cast<uint32_t>(state - arena_);
  prevSuccess_ = 1;
  ++runLength_;
}

void Model::MaskedHit(uint32_t ctx, uint8_t* state) {
  uint8_t* c = P(ctx);
  found_ = static_cast<uint32_t>(state - arena_);
  prevSuccess_ = 0;
  runLength_ = 0;
  if (NumStats(c) == 1) {
    if (state[1] < kBinMaxFreq) ++state[1];
    return;
  }
  uint32_t step = NumStats(c) == 256 ? kFullStep : 4;
  state[1] = static_cast<uint8_t>(state[1] + step);
  Store16(c + 2, SummFreq(c) + step);
  if (state[1] > kMaxFreq) Rescale(ctx);
}

// --- Encoding --------------------------------------------------------------------------------

Model::Outcome Model::EncodeFirst(RangeEncoder& rc, int symbol) {
  uint8_t* c = P(minCtx_);
  uint32_t n = NumStats(c), cum = 0;
  uint8_t* s = P(Stats(c));
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += s[i * 6 + 1];
  uint32_t escape;
  SeeContext* see = FirstEscape(minCtx_, sum, escape);
  uint32_t total = sum + escape;
  for (uint32_t i = 0; i < n; ++i, s += 6) {
    if (s[0] == symbol) {
      rc.Encode(cum, s[1], total);
      if (see) see->Update(false);
      FirstHit(minCtx_, s, static_cast<int>(i), total);
      return Outcome::kFound;
    }
    cum += s[1];
  }
  rc.Encode(cum, total - cum, total);
  if (see) see->Update(true);
  NewMask();
  MaskContext(minCtx_);
  prevSuccess_ = 0;
  runLength_ = 0;
  return Outcome::kEscaped;
}

Model::Outcome Model::EncodeBinary(RangeEncoder& rc, int symbol) {
  uint16_t& p = BinProbability(minCtx_);
  uint8_t* state = P(minCtx_) + 2;
  if (state[0] == symbol) {
    rc.EncodeBit(p, true);
    p = static_cast<uint16_t>(p + ((kBinScale - p) >> kBinRate));
    BinaryHit(state);
    return Outcome::kFound;
  }
  rc.EncodeBit(p, false);
  p = static_cast<uint16_t>(p - (p >> kBinRate));
  NewMask();
  mask_[state[0]] = maskStamp_;
  prevSuccess_ = 0;
  runLength_ = 0;
  return Outcome::kEscaped;
}

Model::Outcome Model::EncodeMasked(RangeEncoder& rc, int symbol) {
  uint8_t* c = P(minCtx_);
  uint32_t n = NumStats(c);
  uint8_t* s = P(FirstState(minCtx_));
  uint8_t* hit = nullptr;
  uint32_t sum = 0, hitCum = 0, offered = 0;
  for (uint32_t i = 0; i < n; ++i, s += 6) {
    if (Masked(s[0])) continue;
    if (s[0] == symbol) {
      hit = s;
      hitCum = sum;
    }
    sum += s[1];
    ++offered;
  }
  if (offered == 0) return Outcome::kSkipped;
  uint32_t escape;
  SeeContext* see = SeeFor(minCtx_, offered, sum, escape);
  uint32_t total = sum + escape;
  if (hit != nullptr) {
    rc.Encode(hitCum, hit[1], total);
    if (see) see->Update(false);
    MaskedHit(minCtx_, hit);
    return Outcome::kFound;
  }
  rc.Encode(sum, escape, total);
  if (see) see->Update(true);
  MaskContext(minCtx_);
  return Outcome::kEscaped;
}

void Model::EncodeSymbol(RangeEncoder& rc, int symbol) {
  minOrderNow_ = maxOrderNow_;
  Outcome outcome = NumStats(P(minCtx_)) != 1 ? EncodeFirst(rc, symbol) : EncodeBinary(rc, symbol);
  while (outcome != Outcome::kFound) {
    uint32_t suffix = Suffix(P(minCtx_));
    if (suffix == 0) return;  // the end mark: escaped from the shortest context
    minCtx_ = suffix;
    --minOrderNow_;
    outcome = EncodeMasked(rc, symbol);
  }
  Update();
}

// --- Decoding --------------------------------------------------------------------------------

constexpr int kEscape = -3;
constexpr int kSkipped = -4;
constexpr int kDamaged = -2;

int Model::DecodeFirst(RangeDecoder& rc) {
  uint8_t* c = P(minCtx_);
  uint32_t n = NumStats(c), value;
  uint8_t* s = P(Stats(c));
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += s[i * 6 + 1];
  uint32_t escape;
  SeeContext* see = FirstEscape(minCtx_, sum, escape);
  uint32_t total = sum + escape;
  if (!rc.GetFreq(total, value)) return kDamaged;
  uint32_t cum = 0;
  for (uint32_t i = 0; i < n; ++i, s += 6) {
    if (value < cum + s[1]) {
      rc.Decode(cum, s[1]);
      if (see) see->Update(false);
      int symbol = s[0];
      FirstHit(minCtx_, s, static_cast<int>(i), total);
      return symbol;
    }
    cum += s[1];
  }
  rc.Decode(cum, total - cum);
  if (see) see->Update(true);
  NewMask();
  MaskContext(minCtx_);
  prevSuccess_ = 0;
  runLength_ = 0;
  return kEscape;
}

int Model::DecodeBinary(RangeDecoder& rc) {
  uint16_t& p = BinProbability(minCtx_);
  uint8_t* state = P(minCtx_) + 2;
  if (rc.DecodeBit(p)) {
    p = static_cast<uint16_t>(p + ((kBinScale - p) >> kBinRate));
    int symbol = state[0];
    BinaryHit(state);
    return symbol;
  }
  p = static_cast<uint16_t>(p - (p >> kBinRate));
  NewMask();
  mask_[state[0]] = maskStamp_;
  prevSuccess_ = 0;
  runLength_ = 0;
  return kEscape;
}

int Model::DecodeMasked(RangeDecoder& rc) {
  uint8_t* c = P(minCtx_);
  uint32_t n = NumStats(c);
  uint8_t* s = P(FirstState(minCtx_));
  uint8_t* offeredStates[256];
  uint32_t sum = 0, offered = 0;
  for (uint32_t i = 0; i < n; ++i, s += 6) {
    if (Masked(s[0])) continue;
    offeredStates[offered++] = s;
    sum += s[1];
  }
  if (offered == 0) return kSkipped;
  uint32_t escape;
  SeeContext* see = SeeFor(minCtx_, offered, sum, escape);
  uint32_t total = sum + escape, value;
  if (!rc.GetFreq(total, value)) return kDamaged;
  if (value < sum) {
    uint32_t cum = 0;
    for (uint32_t i = 0;; ++i) {
      uint8_t* state = offeredStates[i];
      if (value < cum + state[1]) {
        rc.Decode(cum, state[1]);
        if (see) see->Update(false);
        int symbol = state[0];
        MaskedHit(minCtx_, state);
        return symbol;
      }
      cum += state[1];
    }
  }
  rc.Decode(sum, escape);
  if (see) see->Update(true);
  MaskContext(minCtx_);
  return kEscape;
}

int Model::DecodeSymbol(RangeDecoder& rc) {
  minOrderNow_ = maxOrderNow_;
  int r = NumStats(P(minCtx_)) != 1 ? DecodeFirst(rc) : DecodeBinary(rc);
  while (r < 0) {
    if (r == kDamaged) return kDamaged;
    uint32_t suffix = Suffix(P(minCtx_));
    if (suffix == 0) return -1;
    minCtx_ = suffix;
    --minOrderNow_;
    r = DecodeMasked(rc);
  }
  if (rc.Overrun()) return kDamaged;
  Update();
  return r;
}

// --- Model update ----------------------------------------------------------------------------

// The first count of a symbol entering a new one-symbol context, from its share in `base`.
uint8_t Model::FirstFreqFrom(uint32_t base, uint8_t symbol) const {
  const uint8_t* c = P(base);
  uint32_t n = NumStats(c);
  if (n == 1) {
    const uint8_t* state = c + 2;
    return state[0] == symbol ? static_cast<uint8_t>(std::min<uint32_t>(state[1], 24)) : 1;
  }
  const uint8_t* s = P(Stats(c));
  for (uint32_t i = 0; i < n; ++i, s += 6) {
    if (s[0] != symbol) continue;
    uint32_t share = 6 * s[1] / SummFreq(c);
    return static_cast<uint8_t>(1 + std::min<uint32_t>(share, 6));
  }
  return 1;
}

uint32_t Model::FindOrAddState(uint32_t ctx, uint8_t symbol, uint32_t successor) {
  uint32_t n = NumStats(P(ctx));
  uint32_t ref = FirstState(ctx);
  for (uint32_t i = 0; i < n; ++i, ref += 6)
    if (P(ref)[0] == symbol) return ref;
  // Not seen here although a longer context has it: add it with the smallest count.
  if (!AddSymbol(ctx, symbol, 0, 2, successor)) return 0;
  return Stats(P(ctx)) + n * 6;
}

// Adds `symbol` to a context that has not seen it; `foundFreq` / `foundTotal` is its share in
// the context where it was found, which sets its first count here.
bool Model::AddSymbol(uint32_t ctx, uint8_t symbol, uint32_t foundFreq, uint32_t foundTotal,
                      uint32_t successor) {
  uint8_t* c = P(ctx);
  uint32_t n = NumStats(c);
  if (n == 1) {
    uint8_t only[6];
    std::memcpy(only, c + 2, 6);
    uint32_t stats = AllocUnits(1);
    if (stats == 0) return false;
    only[1] = static_cast<uint8_t>(std::min<uint32_t>(2u * only[1], kMaxFreq - 4));
    std::memcpy(P(stats), only, 6);
    Store32(c + 4, stats);
    Store16(c + 2, only[1] + 2u);
  } else {
    if ((n & 1) == 0) {
      uint32_t stats = ExpandUnits(Stats(c), static_cast<int>(n / 2));
      if (stats == 0) return false;
      Store32(c + 4, stats);
    }
    Store16(c + 2, SummFreq(c) + 2);
  }
  uint32_t summ = SummFreq(c);
  uint32_t rest = foundTotal > foundFreq ? foundTotal - foundFreq : 1;
  uint32_t freq = std::clamp<uint32_t>((foundFreq * summ + rest / 2) / rest, 1, 7);
  uint8_t* state = P(Stats(c)) + n * 6;
  state[0] = symbol;
  state[1] = static_cast<uint8_t>(freq);
  Store32(state + 2, successor);
  Store16(c, n + 1);
  Store16(c + 2, summ + freq);
  return true;
}

// Builds the context that follows the found symbol from the history text at `upBranch`: every
// context from the start down whose state for the symbol still points into the text gets a new
// one-symbol context holding the byte that followed last time.
uint32_t Model::CreateSuccessors(bool skip, uint32_t upBranch) {
  uint8_t symbol = P(found_)[0];
  uint32_t collected[kMaxOrder + 2];
  int count = 0;
  uint32_t ctx = skip ? Suffix(P(minCtx_)) : minCtx_;
  uint32_t base;
  for (;;) {
    uint32_t state = ctx == minCtx_ ? found_ : FindOrAddState(ctx, symbol, upBranch);
    if (state == 0) return 0;
    uint32_t successor = Successor(P(state));
    if (IsContext(successor)) {
      base = successor;
      break;
    }
    collected[count++] = state;
    uint32_t suffix = Suffix(P(ctx));
    if (suffix == 0) {
      base = ctx;
      break;
    }
    ctx = suffix;
  }
  if (count == 0) return base;
  if (upBranch >= textPos_) return 0;  // cannot happen: text pointers lag the text
  uint8_t next = P(upBranch)[0];
  uint8_t freq = FirstFreqFrom(base, next);
  uint32_t suffix = base;
  for (int i = count - 1; i >= 0; --i) {
    uint32_t fresh = AllocUnits(1);
    if (fresh == 0) return 0;
    uint8_t* c = P(fresh);
    Store16(c, 1);
    c[2] = next;
    c[3] = freq;
    Store32(c + 4, upBranch + 1);
    Store32(c + 8, suffix);
    SetSuccessor(P(collected[i]), fresh);
    suffix = fresh;
  }
  return suffix;
}

void Model::Update() {
  uint8_t* fs = P(found_);
  uint8_t symbol = fs[0];
  lastSymbol_ = symbol;
  int k = minOrderNow_;

  if (textPos_ + 1 >= hiUnit_) {
    ++statistics.restarts;
    Restart();
    return;
  }
  arena_[textPos_++] = symbol;
  uint32_t textPointer = textPos_;

  // The share of the symbol where it was found, for the contexts that must learn it.
  uint32_t foundFreq, foundTotal;
  const uint8_t* minC = P(minCtx_);
  if (NumStats(minC) == 1) {
    foundFreq = fs[1];
    foundTotal = fs[1] + 1;
  } else {
    foundFreq = fs[1];
    foundTotal = SummFreq(minC);
  }

  uint32_t successor = Successor(fs);
  uint32_t next;
  int nextOrder;
  if (IsContext(successor)) {
    next = successor;
    nextOrder = std::min(k + 1, maxOrder_);
  } else if (successor == 0) {
    // Only the first states of the shortest context start without a successor.
    SetSuccessor(fs, textPointer);
    next = root_;
    nextOrder = 0;
  } else {
    next = CreateSuccessors(k == maxOrder_, successor);
    if (next == 0) {
      ++statistics.restarts;
      Restart();
      return;
    }
    if (k == maxOrder_) SetSuccessor(P(found_), next);
    nextOrder = std::min(k + 1, maxOrder_);
  }

  // Every longer context escaped: it learns the symbol now.
  int order = maxOrderNow_;
  for (uint32_t ctx = maxCtx_; ctx != minCtx_; ctx = Suffix(P(ctx)), --order) {
    uint32_t stateSuccessor = (order == maxOrder_ && k + 1 == maxOrder_) ? next : textPointer;
    if (!AddSymbol(ctx, symbol, foundFreq, foundTotal, stateSuccessor)) {
      ++statistics.restarts;
      Restart();
      return;
    }
  }
  maxCtx_ = minCtx_ = next;
  maxOrderNow_ = minOrderNow_ = nextOrder;
}

}  // namespace ppm

// ---------------------------------------------------------------------------------------------

TVLMPPMEncoder::TVLMPPMEncoder(int maxOrder, size_t memoryBytes, uint8_t* out, size_t capacity)
    : model_(std::make_unique<ppm::Model>(maxOrder, memoryBytes)),
      rc_(std::make_unique<ppm::RangeEncoder>(out, capacity)) {}

TVLMPPMEncoder::~TVLMPPMEncoder() = default;

void TVLMPPMEncoder::Encode(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) model_->EncodeSymbol(*rc_, data[i]);
}

bool TVLMPPMEncoder::Finish() {
  model_->EncodeSymbol(*rc_, -1);
  rc_->Flush();
  return !rc_->Overflow();
}

size_t TVLMPPMEncoder::OutputSize() const {
  return rc_->Size();
}

const TVLMPPMStatistics& TVLMPPMEncoder::Statistics() const {
  return model_->statistics;
}

TVLMPPMDecoder::TVLMPPMDecoder(int maxOrder, size_t memoryBytes, const uint8_t* in, size_t size)
    : model_(std::make_unique<ppm::Model>(maxOrder, memoryBytes)),
      rc_(std::make_unique<ppm::RangeDecoder>(in, size)) {}

TVLMPPMDecoder::~TVLMPPMDecoder() = default;

int TVLMPPMDecoder::Decode() {
  int r = model_->DecodeSymbol(*rc_);
  return r >= 0 ? r : (r == -1 ? kEnd : kError);
}

const TVLMPPMStatistics& TVLMPPMDecoder::Statistics() const {
  return model_->statistics;
}

}  // namespace vlm
