#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "platform/large_memory.h"

namespace kinreaders {

LargeMemory::LargeMemory(std::size_t bytes) {
  if (bytes == 0) return;
  // Only whole, aligned huge pages can be huge, so a block of one or more is mapped with
  // room to align its start, and the surplus is given back. The part after its last
  // whole huge page stays in small pages: a huge page there would count 2 MiB of memory
  // for what may be a few bytes.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t rounded = (bytes + page - 1) / page * page;
  const bool huge = rounded >= kHugePageBytes;
  const std::size_t mapped = huge ? rounded + kHugePageBytes : rounded;
  void* start = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  char* block = static_cast<char*>(start);
  if (huge) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t head = (kHugePageBytes - address % kHugePageBytes) % kHugePageBytes;
    block += head;
    if (head != 0) ::munmap(start, head);
    ::munmap(block + rounded, mapped - head - rounded);
#ifdef MADV_HUGEPAGE
    // Only a hint: a system without transparent huge pages gives small ones.
    ::madvise(block, rounded / kHugePageBytes * kHugePageBytes, MADV_HUGEPAGE);
#endif
  }
  data_ = block;
  size_ = rounded;
}

bool LargeMemory::extend(std::size_t bytes) {
#if defined(__linux__)
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t rounded = (bytes + page - 1) / page * page;
  if (data_ == nullptr || rounded <= size_ || size_ < kHugePageBytes) return false;
  // Moved or extended where it is, the pages keep their frames: no copy, and huge pages
  // stay huge where the new place is aligned as the old one (the system aligns a
  // mapping of whole huge pages to a huge page).
  void* moved = ::mremap(data_, size_, rounded, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return false;
  data_ = moved;
  size_ = rounded;
#ifdef MADV_HUGEPAGE
  ::madvise(data_, rounded / kHugePageBytes * kHugePageBytes, MADV_HUGEPAGE);
#endif
  return true;
#else
  static_cast<void>(bytes);
  return false;
#endif
}

void LargeMemory::release() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace kinreaders
