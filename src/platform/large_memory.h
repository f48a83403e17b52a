#ifndef KINREADERS_PLATFORM_LARGE_MEMORY_H_
#define KINREADERS_PLATFORM_LARGE_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace kinreaders {

// The size of a huge page on x86-64 and most 64-bit ARM systems, to which blocks are
// aligned and sized. Elsewhere the advice to use huge pages is taken as a hint at most.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// A block of memory straight from the operating system, for tables of megabytes: it
// comes zeroed, so it need not be cleared before use, and on Linux it is backed by huge
// pages where the system allows them. On a virtual machine each fresh 4 KiB page costs
// microseconds to fault in, more than the work done on it, and a huge page costs one
// fault for 512 of them. Running out of memory throws std::bad_alloc, as operator new
// does.
class LargeMemory {
 public:
  LargeMemory() = default;
  // At least `bytes` of zeroed memory; none for 0.
  explicit LargeMemory(std::size_t bytes);
  LargeMemory(LargeMemory&& other) noexcept;
  LargeMemory& operator=(LargeMemory&& other) noexcept;
  LargeMemory(const LargeMemory&) = delete;
  LargeMemory& operator=(const LargeMemory&) = delete;
  ~LargeMemory();

  void* data() const { return data_; }
  // The bytes usable at data(): at least those asked for.
  std::size_t size() const { return size_; }

  // Makes the block at least `bytes` long (more than size()), its content kept and the
  // new bytes zeroed; data() may change. The pages already in use move as they are,
  // so only the new part is fresh memory. False, the block unchanged, where the system
  // cannot move pages (Windows): a new block must be filled instead.
  bool extend(std::size_t bytes);

  // Gives the block up without freeing it: the caller frees it by adopt(), with the size.
  void* relinquish();
  // The block at `data` of `bytes`, given up by relinquish() before.
  static LargeMemory adopt(void* data, std::size_t bytes);

 private:
  void release();

  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// `bytes` rounded up to whole huge pages from one huge page on: a buffer that fills its
// last huge page in part still faults it in whole, one fault instead of hundreds.
std::size_t bytesUpToWholeHugePages(std::size_t bytes);

// The memory of a LargeMemory of `bytes`, held by the caller until given back by
// freeLargeBlock with the same `bytes`.
void* allocateLargeBlock(std::size_t bytes);
void freeLargeBlock(void* data, std::size_t bytes);

// An allocator for vectors that grow to megabytes, written at once, such as the
// rankings' rows: a buffer of a huge page or more is a block of its own, aligned to a
// huge page, so that all of it faults in 2 MiB at a time (a buffer of the C library's
// own would start a few bytes into its mapping, whose first huge page its header has
// touched already). Smaller ones come from operator new.
template <typename T>
class LargeMemoryAllocator {
 public:
  using value_type = T;

  LargeMemoryAllocator() = default;
  template <typename U>
  LargeMemoryAllocator(const LargeMemoryAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePageBytes) return std::allocator<T>().allocate(n);
    return static_cast<T*>(allocateLargeBlock(bytes));
  }
  void deallocate(T* data, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePageBytes) {
      std::allocator<T>().deallocate(data, n);
    } else {
      freeLargeBlock(data, bytes);
    }
  }

  friend bool operator==(const LargeMemoryAllocator&, const LargeMemoryAllocator&) { return true; }
};

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_LARGE_MEMORY_H_
