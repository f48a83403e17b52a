#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tally/name_tally.h"
#include "tally/ranking.h"

namespace kinreaders {
namespace {

// What rankTally must give for `counts`: counts of 2 or more, highest first, then by name.
std::vector<std::pair<std::uint64_t, std::string>> expectedRanking(
    const std::map<std::string, std::uint64_t>& counts) {
  std::vector<std::pair<std::uint64_t, std::string>> ranking;
  for (const auto& [name, count] : counts) {
    if (count >= 2) ranking.emplace_back(count, name);
  }
  std::stable_sort(ranking.begin(), ranking.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  return ranking;
}

// A circle's worth of distinct names takes the tables through several growths, each into
// a new block of huge pages; a cleared tally then counts another set in the grown tables.
// Each read-out after the first sorts its keys in a block let go before (an outgrown
// table, the last read-out's keys), still holding what was written there. Counts and
// ranking must stay those of an ordered map throughout.
TEST(LargeTallyTest, CountsAndRanksExactlyThroughGrowthAndClearing) {
  std::mt19937 random(3);
  // Distinct names of 6 to 17 bytes, both sides of the longest name kept in a slot: the
  // round's letter, `n` in five base-36 digits, then filler.
  const auto name_of = [](int round, std::uint32_t n) {
    std::string name(6 + n % 12, '_');
    name[0] = static_cast<char>('a' + round);
    for (int i = 5; i > 0; --i, n /= 36) name[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
    return name;
  };
  NameTally tally;
  for (int round = 0; round < 2; ++round) {
    std::map<std::string, std::uint64_t> expected;
    const std::uint32_t distinct = round == 0 ? 250000 : 120000;
    for (int i = 0; i < 600000; ++i) {
      // Every name at least once, then some of them many times.
      const std::uint32_t n = i < static_cast<int>(distinct)
                                  ? static_cast<std::uint32_t>(i)
                                  : random() % distinct * (random() % 100) / 100;
      const std::string name = name_of(round, n);
      tally.add(name);
      ++expected[name];
    }
    // Every name with its count, and none of the other round's.
    std::map<std::string, std::uint64_t> counted;
    tally.forEachEntryInCountOrder(
        1, {}, [](std::size_t) {},
        [&counted](const TallyEntry& entry) { counted.emplace(entry.name, entry.count); });
    ASSERT_EQ(expected, counted) << round;
    const std::vector<std::string> friends = {name_of(round, 0), "absent"};
    std::vector<std::pair<std::uint64_t, std::string>> got;
    for (const RankedUser& entry : rankTally(tally, friends)) {
      got.emplace_back(entry.count, entry.name);
      EXPECT_EQ(entry.name == friends[0], entry.is_friend) << entry.name;
    }
    EXPECT_EQ(expectedRanking(expected), got) << round;
    tally.clear();
  }
}

}  // namespace
}  // namespace kinreaders
