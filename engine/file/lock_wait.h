// How long the engine waits for a file-wide lock byte: 4500 tries 20 ms apart (about 90
// seconds). Tests lower these through SetLockWaitForTests so a timeout takes milliseconds.
#pragma once

#include <functional>

namespace vlm {

struct TVLMLockWait {
  int Attempts = 4500;
  int PauseMs = 20;
};

TVLMLockWait LockWait();
void SetLockWaitForTests(TVLMLockWait wait);

// Calls `tryLock` until it succeeds or the attempts run out, pausing between failures.
bool WaitForLock(const std::function<bool()>& tryLock);

// The pause of the lost-handle reopen (1 second between attempts); lowered by tests.
int ReopenPauseMs();
void SetReopenPauseForTests(int ms);

}  // namespace vlm
