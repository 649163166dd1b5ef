// The join's key table: open addressing over key hashes, chains of rows per key.
#include "engine/sql/join_key_table.h"

#include <functional>

#include "engine/file/secure_wipe.h"

namespace vlm {

namespace {

uint64_t HashOf(std::string_view key) {
  return std::hash<std::string_view>{}(key);
}

}  // namespace

TVLMJoinKeyTable::~TVLMJoinKeyTable() {
  // Keys are column values, which may be secrets.
  SecureWipe(bytes_);
}

void TVLMJoinKeyTable::Reserve(int64_t rows) {
  if (rows <= 0) return;
  next_.reserve(static_cast<size_t>(rows));
  // The smallest power of two, at least 16, that holds twice the rows: 20 rows give 16, then 32,
  // then 64, so Add's half-full rule does not grow for them.
  size_t wanted = 16;
  while (wanted < static_cast<size_t>(rows) * 2) wanted *= 2;
  if (wanted > slots_.size()) Grow(wanted);
}

// Linear probing from the hash's low bits yields either the slot holding the key or the first free
// slot, which Add fills and Find reports as -1.
size_t TVLMJoinKeyTable::Locate(uint64_t hash, std::string_view key) const {
  const size_t mask = slots_.size() - 1;
  for (size_t at = static_cast<size_t>(hash) & mask;; at = (at + 1) & mask) {
    const TSlot& slot = slots_[at];
    if (slot.First < 0) return at;
    if (slot.Hash == hash && slot.Length == key.size() &&
        std::string_view(bytes_.data() + slot.Offset, slot.Length) == key)
      return at;
  }
}

void TVLMJoinKeyTable::Grow(size_t slots) {
  std::vector<TSlot> old = std::move(slots_);
  slots_.assign(slots, TSlot());
  // Callers pass powers of two, which this mask needs. Entries move by their stored hash, and
  // their offsets stay valid because bytes_ is untouched.
  const size_t mask = slots - 1;
  for (const TSlot& slot : old) {
    if (slot.First < 0) continue;
    size_t at = static_cast<size_t>(slot.Hash) & mask;
    while (slots_[at].First >= 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

void TVLMJoinKeyTable::Add(std::string_view key, int64_t row) {
  if (row < 0) return;
  // At most half the slots are taken, so every walk ends at a free one.
  if (static_cast<size_t>(keys_ + 1) * 2 > slots_.size())
    Grow(slots_.empty() ? 16 : slots_.size() * 2);
  if (next_.size() <= static_cast<size_t>(row)) next_.resize(static_cast<size_t>(row) + 1, -1);
  const uint64_t hash = HashOf(key);
  // Growth already happened above, so no resize can move this reference while it is used.
  TSlot& slot = slots_[Locate(hash, key)];
  if (slot.First < 0) {
    slot.Hash = hash;
    slot.Offset = bytes_.size();
    slot.Length = key.size();
    slot.First = slot.Last = row;
    bytes_.append(key);
    ++keys_;
    return;
  }
  // A repeated key links the row after the chain's last row, keeping matches in the order they
  // were added.
  next_[static_cast<size_t>(slot.Last)] = row;
  slot.Last = row;
}

int64_t TVLMJoinKeyTable::Find(std::string_view key) const {
  // With no slots the mask would wrap around, and Locate would read past the empty vector.
  if (slots_.empty()) return -1;
  return slots_[Locate(HashOf(key), key)].First;
}

}  // namespace vlm
