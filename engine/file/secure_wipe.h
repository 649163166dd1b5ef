// Wiping secrets (passwords, derived keys) from memory in a way the compiler may not drop.
#pragma once

#include <string.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vlm {

inline void SecureWipe(void* buffer, size_t size) {
  if (buffer != nullptr && size > 0) explicit_bzero(buffer, size);
}
inline void SecureWipe(std::string& text) {
  SecureWipe(text.data(), text.capacity());
  text.clear();
}
template <typename T>
void SecureWipe(std::vector<T>& bytes) {
  SecureWipe(bytes.data(), bytes.capacity() * sizeof(T));
  bytes.clear();
}

}  // namespace vlm
