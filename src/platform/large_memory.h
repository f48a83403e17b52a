#ifndef KINREADERS_PLATFORM_LARGE_MEMORY_H_
#define KINREADERS_PLATFORM_LARGE_MEMORY_H_

#include <cstddef>
#include <vector>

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

 private:
  void release();

  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Asks the system to back the whole huge pages within the `bytes` at `data`, memory
// allocated elsewhere (say, a vector's buffer of megabytes) and not touched yet, by huge
// pages when they are touched; when `data` lies in the first small page of a huge page,
// that huge page as well, made huge at once (the allocator's header before `data` has
// touched it). Only a hint; nothing on systems without huge pages.
void adviseHugePages(void* data, std::size_t bytes);

// The bytes to ask the allocator for, for a buffer of at least `bytes`, so that the
// buffer ends where a whole huge page does: `bytes` itself below a huge page; above, up
// to whole huge pages, less a few words for the allocator's header. The allocator gives
// such a buffer a mapping of its own, which the system aligns to a huge page, so only
// the part past the last whole huge page the buffer fills stays in small pages.
std::size_t bytesUpToWholeHugePages(std::size_t bytes);

// Reserves room in `buffer` (empty) for at least `count` elements, up to whole huge
// pages (bytesUpToWholeHugePages), and advises huge pages for all of it: megabytes of
// rows written at once then fault in 2 MiB at a time, the first huge page included
// (adviseHugePages collapses it).
template <typename T>
void reserveInWholeHugePages(std::vector<T>& buffer, std::size_t count) {
  const std::size_t bytes = bytesUpToWholeHugePages(count * sizeof(T));
  buffer.reserve(bytes / sizeof(T));
  adviseHugePages(buffer.data(), bytes);
}

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_LARGE_MEMORY_H_
