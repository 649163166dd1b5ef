// TVLMByteLock: a byte-range lock on the database file, held for a scope.
//
// The file's lock bytes act as mutexes between processes (header, table list, object id
// counter, session slots, table locks). Taking one by hand means releasing it on every path,
// including the exceptional ones; this type does that. Take it with Try (one attempt) or Wait
// (the engine's lock wait), test Held(), and either let it go out of scope (a failed release is
// swallowed there, since destructors never throw) or call Release() where a failed release must
// be reported.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/file/database_file.h"

namespace vlm {

class TVLMByteLock {
 public:
  TVLMByteLock() = default;

  // One attempt; Held() tells whether it was granted.
  static TVLMByteLock Try(TVLMDatabaseFile& file, int64_t position, int64_t length = 1) {
    return TVLMByteLock(file, position, length, file.LockByte(position, length));
  }
  // Attempts for the engine's lock wait (4500 tries, 20 ms apart, unless tests lower it).
  static TVLMByteLock Wait(TVLMDatabaseFile& file, int64_t position, int64_t length = 1) {
    return TVLMByteLock(file, position, length, file.WaitLockByte(position, length));
  }

  TVLMByteLock(TVLMByteLock&& other) noexcept
      : file_(std::exchange(other.file_, nullptr)),
        position_(other.position_),
        length_(other.length_) {}
  TVLMByteLock& operator=(TVLMByteLock&& other) noexcept {
    if (this != &other) {
      ReleaseQuietly();
      file_ = std::exchange(other.file_, nullptr);
      position_ = other.position_;
      length_ = other.length_;
    }
    return *this;
  }
  TVLMByteLock(const TVLMByteLock&) = delete;
  TVLMByteLock& operator=(const TVLMByteLock&) = delete;
  ~TVLMByteLock() { ReleaseQuietly(); }

  bool Held() const { return file_ != nullptr; }
  int64_t Position() const { return position_; }

  // Releases now. False when the release failed; nothing is held afterwards either way, so a
  // failure is reported once and never retried from the destructor. True when nothing was held.
  bool Release() {
    TVLMDatabaseFile* file = std::exchange(file_, nullptr);
    return file == nullptr || !file->IsOpen() || file->UnlockByte(position_, length_);
  }

 private:
  TVLMByteLock(TVLMDatabaseFile& file, int64_t position, int64_t length, bool held)
      : file_(held ? &file : nullptr), position_(position), length_(length) {}

  void ReleaseQuietly() noexcept {
    try {
      Release();
    } catch (...) {
    }
  }

  TVLMDatabaseFile* file_ = nullptr;
  int64_t position_ = 0;
  int64_t length_ = 0;
};

}  // namespace vlm
