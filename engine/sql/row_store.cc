// Chunked record storage of SELECT results that moves cold chunks to a scratch file past its
// memory limit.
#include "engine/sql/row_store.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"
#include "engine/system/internal_file.h"
#include "engine/tables/temp_file.h"

namespace vlm {

namespace {

constexpr int64_t kChunkTarget = 32768;
// Enough chunks that the rows a caller is working on stay put.
constexpr int64_t kMinResident = 4;

std::atomic<int64_t> gMemoryLimit{0};

// Buffers of full-size chunks that results let go of, kept for the next result: memory the
// process touched already costs no page faults, and results come and go in bursts.
constexpr size_t kPoolChunks = 1024;
std::mutex gPoolLock;
std::vector<std::unique_ptr<uint8_t[]>> gPool;

std::unique_ptr<uint8_t[]> NewChunk(int64_t bytes) {
  if (bytes == kChunkTarget) {
    std::lock_guard<std::mutex> lock(gPoolLock);
    if (!gPool.empty()) {
      std::unique_ptr<uint8_t[]> buffer = std::move(gPool.back());
      gPool.pop_back();
      return buffer;
    }
  }
  return std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(bytes));
}

// Rows may hold passwords in clear: a buffer is wiped before it is kept or freed.
void ReleaseChunk(std::unique_ptr<uint8_t[]> buffer, int64_t bytes) {
  if (!buffer) return;
  SecureWipe(buffer.get(), static_cast<size_t>(bytes));
  if (bytes != kChunkTarget) return;
  std::lock_guard<std::mutex> lock(gPoolLock);
  if (gPool.size() < kPoolChunks) gPool.push_back(std::move(buffer));
}

}  // namespace

void TVLMRowStore::SetMemoryLimit(int64_t bytes) {
  gMemoryLimit = std::max<int64_t>(bytes, 0);
}

int64_t TVLMRowStore::MemoryLimit() {
  int64_t limit = gMemoryLimit;
  if (limit > 0) return limit;
  return static_cast<int64_t>(VLMRecentAvailableMemory() / 10);
}

TVLMRowStore::TVLMRowStore(int32_t recordLength) : length_(std::max<int32_t>(recordLength, 1)) {
  // Small limits get small chunks, so the chunks kept in memory stay within the limit.
  const int64_t limit = MemoryLimit();
  const int64_t chunkBytes = std::min<int64_t>(kChunkTarget, limit / (2 * kMinResident));
  chunkRows_ = std::max<int64_t>(1, chunkBytes / length_);
  allocated_ = std::max<int64_t>(chunkBytes, ChunkBytes());
  maxResident_ = std::max<int64_t>(kMinResident, limit / ChunkBytes());
}

TVLMRowStore::TVLMRowStore() = default;
TVLMRowStore::~TVLMRowStore() {
  ReleaseChunks();
}

void TVLMRowStore::ReleaseChunks() {
  for (TChunk& chunk : chunks_) ReleaseChunk(std::move(chunk.Data), allocated_);
  chunks_.clear();
}

TVLMRowStore::TVLMRowStore(TVLMRowStore&& other) noexcept {
  *this = std::move(other);
}

TVLMRowStore& TVLMRowStore::operator=(TVLMRowStore&& other) noexcept {
  if (this == &other) return *this;
  ReleaseChunks();
  length_ = other.length_;
  chunkRows_ = other.chunkRows_;
  allocated_ = other.allocated_;
  count_ = other.count_;
  resident_ = other.resident_;
  maxResident_ = other.maxResident_;
  clock_ = other.clock_;
  chunks_ = std::move(other.chunks_);
  file_ = std::move(other.file_);
  other.chunks_.clear();
  other.count_ = other.resident_ = 0;
  return *this;
}

void TVLMRowStore::Reserve(int64_t rows) {
  if (rows > 0) chunks_.reserve(static_cast<size_t>((rows + chunkRows_ - 1) / chunkRows_));
}

std::unique_ptr<uint8_t[]> TVLMRowStore::Evict(size_t except) {
  size_t victim = chunks_.size();
  for (size_t i = 0; i < chunks_.size(); ++i) {
    if (i == except || !chunks_[i].Data) continue;
    if (victim == chunks_.size() || chunks_[i].LastUse < chunks_[victim].LastUse) victim = i;
  }
  if (victim == chunks_.size()) return nullptr;
  TChunk& c = chunks_[victim];
  if (c.Dirty || !c.InFile) {
    if (!file_) file_ = std::make_unique<TVLMTempFile>();
    file_->WriteAt(static_cast<int64_t>(victim) * ChunkBytes(), c.Data.get(), ChunkBytes());
    c.InFile = true;
    c.Dirty = false;
  }
  --resident_;
  return std::move(c.Data);
}

uint8_t* TVLMRowStore::Chunk(size_t chunk, bool forWrite) {
  TChunk& c = chunks_[chunk];
  c.LastUse = ++clock_;
  if (!c.Data) {
    std::unique_ptr<uint8_t[]> buffer;
    if (resident_ >= maxResident_) buffer = Evict(chunk);
    if (!buffer) buffer = NewChunk(allocated_);
    if (c.InFile) {
      const int64_t at = static_cast<int64_t>(chunk) * ChunkBytes();
      const int64_t got = file_->ReadAt(at, buffer.get(), ChunkBytes());
      if (got != ChunkBytes())
        throw EVLMException(10136,
                            "Cannot read from stream. Position = %d, Stream size = %d, Block size "
                            "= %d, Bytes Read = %d",
                            {at, file_->Size(), ChunkBytes(), got});
    }
    c.Data = std::move(buffer);
    ++resident_;
  }
  if (forWrite) c.Dirty = true;
  return c.Data.get();
}

uint8_t* TVLMRowStore::Append() {
  const int64_t row = count_;
  const size_t chunk = static_cast<size_t>(row / chunkRows_);
  if (chunk == chunks_.size()) chunks_.emplace_back();
  uint8_t* data = Chunk(chunk, true);
  ++count_;
  return data + (row % chunkRows_) * length_;
}

uint8_t* TVLMRowStore::Row(int64_t row, bool forWrite) {
  return Chunk(static_cast<size_t>(row / chunkRows_), forWrite) + (row % chunkRows_) * length_;
}

}  // namespace vlm
