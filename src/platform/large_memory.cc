/*
 * The shared parts of LargeMemory: a move hands the block over and leaves the source empty.
 * relinquish and adopt let allocateLargeBlock and freeLargeBlock keep a raw block outside any
 * object, freeing it through a temporary owner whose destructor releases it.
 */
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
  // For example, 1 MiB stays 1 MiB and 3 MiB becomes 4 MiB.
  if (bytes < kHugePageBytes) return bytes;
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

void* LargeMemory::relinquish() {
  size_ = 0;
  return std::exchange(data_, nullptr);
}

LargeMemory LargeMemory::adopt(void* data, std::size_t bytes) {
  LargeMemory block;
  block.data_ = data;
  block.size_ = bytes;
  return block;
}

void* allocateLargeBlock(std::size_t bytes) { return LargeMemory(bytes).relinquish(); }

void freeLargeBlock(void* data, std::size_t bytes) { LargeMemory::adopt(data, bytes); }

}  // namespace kinreaders
