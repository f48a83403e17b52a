#include "platform/large_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kinreaders {
namespace {

TEST(LargeMemoryTest, GivesZeroedMemoryOfAtLeastTheSizeAndMovesIt) {
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{5000}, std::size_t{3} << 20}) {
    LargeMemory memory(bytes);
    ASSERT_NE(nullptr, memory.data()) << bytes;
    const unsigned char* bytes_read = static_cast<const unsigned char*>(memory.data());
    EXPECT_TRUE(std::all_of(bytes_read, bytes_read + bytes, [](unsigned char b) { return b == 0; }))
        << bytes;
    static_cast<char*>(memory.data())[bytes - 1] = 'x';
    LargeMemory moved = std::move(memory);
    EXPECT_EQ(nullptr, memory.data());
    EXPECT_EQ('x', static_cast<const char*>(moved.data())[bytes - 1]);
  }
  EXPECT_EQ(nullptr, LargeMemory(0).data());
}

// An extended block keeps what was written and gives zeroed bytes past it, through
// several extensions in a row (the tables grow one after another); where the system
// cannot extend, the block is left as it was.
TEST(LargeMemoryTest, ExtendedBlocksKeepTheirContentAndAddZeroedBytes) {
  constexpr std::size_t kHuge = kHugePageBytes;
  LargeMemory memory(kHuge);
  std::size_t size = kHuge;
  std::size_t written = 0;
  for (const std::size_t bytes : {2 * kHuge, 3 * kHuge, 5 * kHuge + 4096}) {
    unsigned char* data = static_cast<unsigned char*>(memory.data());
    for (std::size_t i = (written + 996) / 997 * 997; i < size; i += 997) {
      data[i] = static_cast<unsigned char>(i % 251 + 1);
    }
    written = size;
    const void* before = memory.data();
    if (!memory.extend(bytes)) {
      EXPECT_EQ(before, memory.data());
      EXPECT_EQ(size, memory.size());
      break;
    }
    ASSERT_GE(memory.size(), bytes);
    data = static_cast<unsigned char*>(memory.data());
    for (std::size_t i = 0; i < memory.size(); ++i) {
      const unsigned char expected =
          i < written && i % 997 == 0 ? static_cast<unsigned char>(i % 251 + 1) : 0;
      ASSERT_EQ(expected, data[i]) << i << " after extending to " << bytes;
    }
    size = memory.size();
  }
}

// Below a huge page a size is left as asked; from one on, it is rounded up to whole
// huge pages.
TEST(LargeMemoryTest, SizesOfAHugePageOrMoreReachToTheEndOfAHugePage) {
  constexpr std::size_t kHuge = kHugePageBytes;
  static const struct {
    std::size_t bytes;
    std::size_t rounded;
  } kCases[] = {
      {0, 0},
      {1, 1},
      {kHuge - 1, kHuge - 1},
      {kHuge, kHuge},
      {kHuge + 1, 2 * kHuge},
      {5 * kHuge + 1, 6 * kHuge},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.rounded, bytesUpToWholeHugePages(c.bytes)) << c.bytes;
  }
}

// Vectors with the allocator hold what is put in them across growths from small buffers
// to blocks of huge pages, which start on a huge page.
TEST(LargeMemoryTest, VectorsOfTheAllocatorGrowFromSmallBuffersToHugePages) {
  std::vector<std::array<char, 48>, LargeMemoryAllocator<std::array<char, 48>>> rows;
  for (std::size_t i = 0; i < 200000; ++i) {
    rows.push_back({});
    rows.back()[i % 48] = static_cast<char>(i % 127 + 1);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(static_cast<char>(i % 127 + 1), rows[i][i % 48]) << i;
  }
#if defined(__linux__)
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(rows.data()) % kHugePageBytes);
#endif
  rows.clear();
  rows.shrink_to_fit();
  rows.reserve(10);
  EXPECT_GE(rows.capacity(), 10u);
}

}  // namespace
}  // namespace kinreaders
