#include "platform/large_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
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

// Below a huge page a buffer is left as asked; from one on, the buffer and the
// allocator's header (64 bytes) end together on a huge page, never a whole huge page
// further than needed.
TEST(LargeMemoryTest, BuffersOfAHugePageOrMoreReachToTheEndOfAHugePage) {
  constexpr std::size_t kHuge = kHugePageBytes;
  static const struct {
    std::size_t bytes;
    std::size_t reserved;
  } kCases[] = {
      {0, 0},
      {1, 1},
      {kHuge - 1, kHuge - 1},
      {kHuge, 2 * kHuge - 64},
      {2 * kHuge - 64, 2 * kHuge - 64},
      {2 * kHuge - 63, 3 * kHuge - 64},
      {5 * kHuge + 1, 6 * kHuge - 64},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.reserved, bytesUpToWholeHugePages(c.bytes)) << c.bytes;
  }
  for (const std::size_t count : {std::size_t{0}, std::size_t{10}, std::size_t{100000}}) {
    std::vector<std::array<char, 48>> rows;
    reserveInWholeHugePages(rows, count);
    EXPECT_GE(rows.capacity(), count);
    EXPECT_EQ(bytesUpToWholeHugePages(count * 48) / 48, rows.capacity()) << count;
  }
}

}  // namespace
}  // namespace kinreaders
