// TFaultFileOps: file operations that fail on purpose, for tests of every write path.
//
// It counts the calls that change a file (pwrite, ftruncate, fsync) and, once armed, makes the
// Nth of them fail with an I/O error: only that call, or that call and every later one (a disk
// that went bad, or a machine about to lose power). A failing write may first put half of its
// bytes into the file, as a torn write does.
//
// It also keeps, for every file opened through it, the content the file had at its last
// successful sync (or when it was first opened); PowerCut() puts every such file back to that
// image, as if the machine had lost power: what was not synced is gone.
#pragma once

#include <cerrno>
#include <map>
#include <string>

#include "engine/file/file_ops.h"

namespace vlm::test {

class TFaultFileOps : public TVLMFileOps {
 public:
  enum Kind : unsigned { kWrite = 1, kTruncate = 2, kSync = 4, kAnyChange = 7 };
  struct Plan {
    int FailAt = 0;               // the Nth counted call after arming fails; 0 never
    unsigned Kinds = kAnyChange;  // which calls count
    bool Persistent = false;      // every counted call after the Nth fails too
    bool Torn = false;            // a failing write first writes half of its bytes
    int Error = EIO;
  };

  // Counting starts again from zero.
  void Arm(const Plan& plan);
  void Disarm() { plan_ = Plan(); }
  // Counted calls since the last Arm (all of them, failed or not).
  int Calls() const { return calls_; }
  // Whether a failure has been injected since the last Arm.
  bool Injected() const { return injected_; }

  // Every file opened through this object gets back the content it had at its last sync.
  void PowerCut();

  int Open(const char* path, int flags, mode_t mode) override;
  int Close(int fd) override;
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t position) override;
  int Truncate(int fd, off_t size) override;
  int Sync(int fd) override;

 private:
  // True when this counted call must fail (errno set).
  bool ShouldFail(Kind kind);
  static std::string ContentOf(int fd);

  Plan plan_;
  int calls_ = 0;
  bool injected_ = false;
  std::map<int, std::string> paths_;           // open descriptor -> path
  std::map<std::string, std::string> synced_;  // path -> content at the last sync
};

}  // namespace vlm::test
