// TVLMTempFile: a scratch file for records, index pages and large values of temporary tables
// that do not fit in memory. The file is created in the temporary folder ($TMPDIR, else /tmp)
// and unlinked at once, so no other process can open it by name and it disappears when it is
// closed or the process ends. What it holds is user data, so every byte is encrypted (AES-256
// in counter mode, keyed once per process from the system's random source, a fresh nonce per
// file); positioned reads and writes work at any offset.
#pragma once

#include <cstdint>
#include <memory>

namespace vlm {

class TVLMTempFile {
 public:
  // 10104 when the file cannot be created.
  TVLMTempFile();
  ~TVLMTempFile();
  TVLMTempFile(const TVLMTempFile&) = delete;
  TVLMTempFile& operator=(const TVLMTempFile&) = delete;

  // Bytes read (fewer at the end of the file); 10103 on a read error.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count);
  // Writes all bytes; "Error writing to stream" (10102) otherwise.
  void WriteAt(int64_t offset, const void* buffer, int64_t count);
  int64_t Size() const { return size_; }
  // Grows (with zero plain bytes) or cuts the file.
  void SetSize(int64_t size);

 private:
  struct Cipher;
  void Crypt(int64_t offset, uint8_t* bytes, int64_t count);

  int fd_ = -1;
  int64_t size_ = 0;
  std::unique_ptr<Cipher> cipher_;
};

}  // namespace vlm
