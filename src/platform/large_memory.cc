#include "platform/large_memory.h"

#include <utility>

namespace kinreaders {

LargeMemory::LargeMemory(LargeMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LargeMemory& LargeMemory::operator=(LargeMemory&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

LargeMemory::~LargeMemory() { release(); }

std::size_t bytesUpToWholeHugePages(std::size_t bytes) {
  // The header that the allocator puts before a buffer of its own mapping, rounded up.
  constexpr std::size_t kAllocatorBytes = 64;
  if (bytes < kHugePageBytes) return bytes;
  return (bytes + kAllocatorBytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes -
         kAllocatorBytes;
}

}  // namespace kinreaders
