// The failing file operations and the synced images behind a simulated power cut.
#include "support/fault_file_ops.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vlm::test {

// The count and the flag start again, so Calls() and Injected() cover only the calls after this.
void TFaultFileOps::Arm(const Plan& plan) {
  plan_ = plan;
  calls_ = 0;
  injected_ = false;
}

bool TFaultFileOps::ShouldFail(Kind kind) {
  // Unarmed, or a kind outside the plan's mask: the call is not even counted.
  if (plan_.FailAt <= 0 || (plan_.Kinds & kind) == 0) return false;
  ++calls_;
  // With FailAt 3, calls 1 and 2 pass, call 3 fails, and calls 4 onward pass unless Persistent.
  if (calls_ < plan_.FailAt || (calls_ > plan_.FailAt && !plan_.Persistent)) return false;
  injected_ = true;
  errno = plan_.Error;
  return true;
}

std::string TFaultFileOps::ContentOf(int fd) {
  std::string content;
  char chunk[65536];
  off_t position = 0;
  for (;;) {
    ssize_t n = ::pread(fd, chunk, sizeof chunk, position);
    // Stops at end of file or on a read error.
    if (n <= 0) break;
    content.append(chunk, static_cast<size_t>(n));
    position += n;
  }
  return content;
}

int TFaultFileOps::Open(const char* path, int flags, mode_t mode) {
  const int fd = TVLMFileOps::Open(path, flags, mode);
  if (fd < 0) return fd;
  paths_[fd] = path;
  // A file seen for the first time counts as synced as it stands (created ones are empty).
  if (!synced_.count(path)) synced_[path] = ContentOf(fd);
  return fd;
}

int TFaultFileOps::Close(int fd) {
  paths_.erase(fd);
  return TVLMFileOps::Close(fd);
}

ssize_t TFaultFileOps::PWrite(int fd, const void* buffer, size_t count, off_t position) {
  if (ShouldFail(kWrite)) {
    // Only the Nth call tears; later failures under Persistent write nothing, and errno is set
    // again after the partial write.
    if (plan_.Torn && calls_ == plan_.FailAt && count > 1)
      (void)TVLMFileOps::PWrite(fd, buffer, count / 2, position);
    errno = plan_.Error;
    return -1;
  }
  return TVLMFileOps::PWrite(fd, buffer, count, position);
}

int TFaultFileOps::Truncate(int fd, off_t size) {
  if (ShouldFail(kTruncate)) return -1;
  return TVLMFileOps::Truncate(fd, size);
}

int TFaultFileOps::Sync(int fd) {
  if (ShouldFail(kSync)) return -1;
  const int result = TVLMFileOps::Sync(fd);
  if (result == 0) {
    auto it = paths_.find(fd);
    // Only a successful sync moves the image that PowerCut restores.
    if (it != paths_.end()) synced_[it->second] = ContentOf(fd);
  }
  return result;
}

void TFaultFileOps::PowerCut() {
  for (const auto& [path, content] : synced_) {
    // A file removed meanwhile stays removed.
    if (!std::filesystem::exists(path)) continue;
    // Truncating and rewriting leaves exactly the synced bytes, dropping anything written after.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  // Disarmed so that the recovery after the cut runs without injected failures.
  Disarm();
}

}  // namespace vlm::test
