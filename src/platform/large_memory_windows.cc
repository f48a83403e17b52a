#include <windows.h>

#include <new>

#include "platform/large_memory.h"

namespace kinreaders {

// Committed pages of VirtualAlloc come zeroed. Large pages would need a privilege that
// users don't hold, so the pages are the ordinary ones.
LargeMemory::LargeMemory(std::size_t bytes) {
  if (bytes == 0) return;
  data_ = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (data_ == nullptr) throw std::bad_alloc();
  size_ = bytes;
}

void LargeMemory::release() {
  if (data_ != nullptr) ::VirtualFree(data_, 0, MEM_RELEASE);
  data_ = nullptr;
  size_ = 0;
}

bool LargeMemory::extend(std::size_t) { return false; }

}  // namespace kinreaders
