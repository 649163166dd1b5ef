// TVLMTempFile: a scratch file for records, index pages and large values of temporary tables
// that do not fit in memory. The file is created in the temporary folder ($TMPDIR, else /tmp)
// and unlinked at once, so no other process can open it by name and it disappears when it is
// closed or the process ends. What it holds is user data, so every byte is encrypted (AES-256
// in counter mode, keyed once per process from the system's random source); positioned reads
// and writes work at any offset.
//
// Counter mode must never encrypt two contents with the same keystream, or the difference of
// the two shows through. The file is therefore cut into chunks of kChunkSize bytes, and each
// chunk is encrypted under a key stream of its own: counter block = a random nonce of the file,
// the chunk's write generation, and the cipher block within the chunk. A write that only
// extends a chunk's content continues its key stream; a write over bytes the chunk already
// holds (or a cut through it) gives the whole chunk a fresh generation and encrypts it again.
// Generations live in memory only: the file is private to this object.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vlm {

class TVLMTempFile {
 public:
  // Bytes of one chunk (256 cipher blocks).
  static constexpr int64_t kChunkSize = 4096;

  // 10104 when the file cannot be created.
  TVLMTempFile();
  ~TVLMTempFile();
  TVLMTempFile(const TVLMTempFile&) = delete;
  TVLMTempFile& operator=(const TVLMTempFile&) = delete;

  // Bytes read (fewer at the end of the file); 10103 on a read error. Bytes never written
  // read as zero.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count);
  // Writes all bytes; "Error writing to stream" (10102) otherwise.
  void WriteAt(int64_t offset, const void* buffer, int64_t count);
  int64_t Size() const { return size_; }
  // Grows (with zero plain bytes) or cuts the file.
  void SetSize(int64_t size);

 private:
  struct Cipher;
  // What a chunk holds: its generation (0: nothing written yet) and how many of its bytes,
  // from its start, are encrypted under that generation. Bytes past them read as zero and no
  // key stream past them has been used.
  struct Chunk {
    uint64_t Generation = 0;
    uint32_t Used = 0;
  };
  Chunk& ChunkAt(int64_t index);
  // En- or decrypts `count` bytes at `within` in the key stream of `generation`.
  void Crypt(uint64_t generation, int64_t within, uint8_t* bytes, int64_t count);
  void ReadExact(int64_t offset, uint8_t* bytes, int64_t count);
  void WriteExact(int64_t offset, const uint8_t* bytes, int64_t count);
  // Keeps the first `keep` bytes of the chunk under a fresh generation.
  void Rekey(int64_t index, int64_t keep, uint8_t* scratch);

  int fd_ = -1;
  int64_t size_ = 0;
  uint64_t nextGeneration_ = 1;
  std::vector<Chunk> chunks_;
  std::unique_ptr<Cipher> cipher_;
};

}  // namespace vlm
