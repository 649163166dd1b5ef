// The lock-wait constants and the seam through which tests shorten them.

#include "engine/file/lock_wait.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace vlm {
namespace {
// Atomics, so tests can lower these while other threads read them; the first two start equal to
// TVLMLockWait's defaults.
std::atomic<int> gAttempts{4500};
std::atomic<int> gPauseMs{20};
std::atomic<int> gReopenPauseMs{1000};
}  // namespace

TVLMLockWait LockWait() {
  return TVLMLockWait{gAttempts.load(), gPauseMs.load()};
}

void SetLockWaitForTests(TVLMLockWait wait) {
  gAttempts = wait.Attempts;
  gPauseMs = wait.PauseMs;
}

bool WaitForLock(const std::function<bool()>& tryLock) {
  const TVLMLockWait wait = LockWait();
  // At most Attempts calls; the pause also follows the last failure, and with Attempts of zero or
  // less tryLock is never called and the result is false.
  for (int attempt = 0; attempt < wait.Attempts; ++attempt) {
    if (tryLock()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(wait.PauseMs));
  }
  return false;
}

int ReopenPauseMs() {
  return gReopenPauseMs.load();
}
void SetReopenPauseForTests(int ms) {
  gReopenPauseMs = ms;
}

}  // namespace vlm
