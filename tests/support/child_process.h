// Runs a piece of a test in a forked process, for what must not touch the test's own process
// (a crash, a hang, a lock held by a second process).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace vlm::test {

// The exit status `child` returns in a forked process (99 when it throws), or -1 when the
// process died. With `seconds` > 0 an alarm ends it after that long, so a hang counts as dying.
inline int InChild(const std::function<int()>& child, int seconds = 0) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (seconds > 0) alarm(static_cast<unsigned>(seconds));
    int code = 99;
    try {
      code = child();
    } catch (...) {
    }
    _exit(code);
  }
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vlm::test
