#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tally/name_tally.h"

namespace kinreaders {
namespace {

// Counts every name of `names` in `tally`, one occurrence at a time.
void countNames(NameTally& tally, const std::vector<std::string_view>& names) {
  for (std::string_view name : names) tally.add(name);
}

// An entry read out, holding its own copy of the name.
struct ReadOutEntry {
  std::string name;
  std::uint64_t count = 0;
  bool marked = false;
};

// The entries counted at least `min_count` times in the tally's count order, each marked
// when its name is one of `marked_names`.
std::vector<ReadOutEntry> entriesInCountOrder(NameTally& tally, std::uint64_t min_count,
                                              const std::vector<std::string>& marked_names) {
  std::vector<ReadOutEntry> entries;
  tally.forEachEntryInCountOrder(
      min_count, marked_names, [&entries](std::size_t n) { entries.reserve(n); },
      [&entries](const TallyEntry& entry) {
        entries.push_back(ReadOutEntry{std::string(entry.name), entry.count, entry.marked});
      });
  return entries;
}

std::map<std::string, std::uint64_t> contents(NameTally& tally) {
  std::map<std::string, std::uint64_t> counts;
  for (const ReadOutEntry& entry : entriesInCountOrder(tally, 1, {})) {
    counts.emplace(std::string(entry.name), entry.count);
  }
  return counts;
}

TEST(NameTallyTest, CountsEveryOccurrenceUnderItsExactName) {
  static const struct {
    const char* what;
    std::vector<std::string_view> names;
    std::map<std::string, std::uint64_t> counts;
  } kCases[] = {
      {"nothing counted", {}, {}},
      {"Bob and bob apart", {"Bob", "bob", "bob"}, {{"Bob", 1}, {"bob", 2}}},
      {"twice in one list adds 2", {"x", "y", "x"}, {{"x", 2}, {"y", 1}}},
      {"no trimming", {"a", " a", "a ", "a\r"}, {{"a", 1}, {" a", 1}, {"a ", 1}, {"a\r", 1}}},
      {"the empty name is a name", {"", "", "e"}, {{"", 2}, {"e", 1}}},
      {"a NUL is part of the name",
       {std::string_view("a\0b", 3), "a"},
       {{std::string("a\0b", 3), 1}, {"a", 1}}},
      // Same first 8 bytes, different tails: the whole name counts, at every length
      // around 8 and 16 bytes.
      {"long names differing late",
       {"abcdefgh1", "abcdefgh2", "abcdefghijklmno", "abcdefghijklmnop", "abcdefghijklmnoq",
        "abcdefghijklmnopq", "abcdefghijklmnopr", "abcdefgh1", "abcdefghijklmnopq"},
       {{"abcdefgh1", 2},
        {"abcdefgh2", 1},
        {"abcdefghijklmno", 1},
        {"abcdefghijklmnop", 1},
        {"abcdefghijklmnoq", 1},
        {"abcdefghijklmnopq", 2},
        {"abcdefghijklmnopr", 1}}},
      {"trailing NULs are not padding",
       {"ab", std::string_view("ab\0", 3)},
       {{"ab", 1}, {std::string("ab\0", 3), 1}}},
  };
  for (const auto& c : kCases) {
    NameTally tally;
    countNames(tally, c.names);
    EXPECT_EQ(c.counts, contents(tally)) << c.what;
  }
}

// Names read from a larger text in whole words must count as the same names added on
// their own: every length up to 17 bytes, at every distance from the text's end, with
// bytes after each name (NUL among them) that must not become part of it.
TEST(NameTallyTest, NamesInsideATextCountAsTheNamesAlone) {
  static constexpr char kBytes[] = "abc\0def\xFFghijklmnopqrstuvwxyz\0\0";
  const std::string text = std::string(kBytes, sizeof kBytes - 1) + "tail";
  std::vector<std::string_view> names;
  for (std::size_t start = 0; start < text.size(); ++start) {
    for (std::size_t length = 0; length <= 17 && start + length <= text.size(); ++length) {
      names.push_back(std::string_view(text).substr(start, length));
    }
  }
  NameTally alone;
  countNames(alone, names);
  NameTally inside;
  for (std::string_view name : names) inside.add(NameInText{name, text.data() + text.size()});
  EXPECT_EQ(contents(alone), contents(inside));
}

// Many names, with repeats and prefixes, through several growths of the table: the counts
// and the order must be exactly those of an ordered map.
TEST(NameTallyTest, AgreesWithAnOrderedMapOverManyNames) {
  std::mt19937 random(7);
  std::map<std::string, std::uint64_t> expected;
  std::vector<std::string> pool;
  for (int i = 0; i < 20000; ++i) {
    std::string name;
    const int length = static_cast<int>(random() % 14);
    for (int j = 0; j < length; ++j)
      name.push_back(static_cast<char>("aZ_9\xC3\xA9"[random() % 6]));
    pool.push_back(name);
  }
  NameTally tally;
  std::vector<std::string_view> batch;
  for (int i = 0; i < 100000; ++i) {
    // Skewed towards the start of the pool, so that some names gather large counts.
    const std::string& name = pool[(random() % pool.size()) * (random() % 1000) / 1000];
    batch.push_back(name);
    ++expected[name];
  }
  countNames(tally, batch);
  EXPECT_EQ(expected, contents(tally));

  // Highest count first, equal counts in the map's order.
  std::vector<ReadOutEntry> at_least_three = entriesInCountOrder(tally, 3, {});
  std::vector<std::pair<std::string, std::uint64_t>> got, wanted;
  for (const ReadOutEntry& entry : at_least_three) got.emplace_back(entry.name, entry.count);
  for (const auto& [name, count] : expected) {
    if (count >= 3) wanted.emplace_back(name, count);
  }
  std::stable_sort(wanted.begin(), wanted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  EXPECT_EQ(wanted, got);
}

// Names wait in per-table buffers before they are counted, and the order is made by a
// radix sort over the first 16 bytes: counts read between adds, names longer than 16
// bytes alike in their first 16 (more than a radix group holds), and counts spread over
// several bytes must all come out as an ordered map gives them, and ranked by count.
TEST(NameTallyTest, AgreesWithAnOrderedMapAcrossBuffersAndLongNames) {
  std::mt19937 random(11);
  std::vector<std::string> pool;
  for (int i = 0; i < 300; ++i) {
    // Same 16 bytes then different tails, or that 16-byte head cut short.
    std::string name = "0123456789abcdef";
    name.resize(i % 2 == 0 ? 16 : random() % 16);
    for (int j = static_cast<int>(random() % 6); j > 0; --j) {
      name.push_back(static_cast<char>("\0a\xFF"[random() % 3]));
    }
    pool.push_back(name);
  }
  std::map<std::string, std::uint64_t> expected;
  NameTally tally;
  for (int i = 0; i < 60000; ++i) {
    // The first names of the pool gather counts above 255.
    const std::string& name = pool[i % 4 == 0 ? i % 3 : random() % pool.size()];
    tally.add(name);
    ++expected[name];
    if (i % 9973 == 0) {
      EXPECT_EQ(expected, contents(tally)) << i;
    }
  }
  EXPECT_EQ(expected, contents(tally));

  std::vector<std::pair<std::uint64_t, std::string>> by_count;
  for (const auto& [name, count] : expected) {
    if (count >= 2) by_count.emplace_back(count, name);
  }
  std::stable_sort(by_count.begin(), by_count.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  const std::vector<ReadOutEntry> count_order = entriesInCountOrder(tally, 2, {});
  // A later read-out leaves the names of an earlier one as they were.
  EXPECT_EQ(expected, contents(tally));
  std::vector<std::pair<std::uint64_t, std::string>> got;
  for (const ReadOutEntry& entry : count_order) got.emplace_back(entry.count, entry.name);
  EXPECT_EQ(by_count, got);
}

// Counts of 4,096 and more share one group of the sort, ordered by comparing counts:
// equal ones there still go by name, long names alike in their first 16 bytes too.
TEST(NameTallyTest, HighCountsGoByCountThenName) {
  const std::string head(16, 'h');
  const std::vector<std::pair<std::string, std::uint64_t>> counts = {
      {"b", 5000},        {"a", 5000},  {"c", 5001}, {head + "z", 4096},
      {head + "y", 4096}, {head, 4096}, {"d", 4095}, {"e", 2}};
  NameTally tally;
  for (const auto& [name, count] : counts) {
    for (std::uint64_t k = 0; k < count; ++k) tally.add(name);
  }
  std::vector<std::pair<std::string, std::uint64_t>> got;
  for (const ReadOutEntry& entry : entriesInCountOrder(tally, 2, {})) {
    got.emplace_back(entry.name, entry.count);
  }
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {
      {"c", 5001},        {"a", 5000},        {"b", 5000}, {head, 4096},
      {head + "y", 4096}, {head + "z", 4096}, {"d", 4095}, {"e", 2}};
  EXPECT_EQ(expected, got);
}

// Room made for a guessed number of names, too few, about right or far too many, or
// asked for once names are counted (and then ignored), changes no count.
TEST(NameTallyTest, RoomForExpectedNamesChangesNoCount) {
  for (const std::size_t guess : {std::size_t{0}, std::size_t{50000}, std::size_t{100000000}}) {
    NameTally tally;
    tally.expect(guess);
    std::map<std::string, std::uint64_t> expected;
    for (int i = 0; i < 120000; ++i) {
      std::string name = std::to_string(i % 70001 * 7919 % 100003);
      name.push_back('n');
      tally.add(name);
      ++expected[name];
      if (i == 60000) tally.expect(guess + 1000000);
    }
    EXPECT_EQ(expected, contents(tally)) << guess;
  }
}

// A cleared tally keeps its grown tables but must count as a new one: no name, short or
// long, pending or counted, and no count survives, and names counted afterwards (some
// the same as before) start from nothing.
TEST(NameTallyTest, ClearingForgetsEveryNameAndCount) {
  NameTally tally;
  for (int i = 0; i < 5000; ++i) {
    tally.add("name" + std::to_string(i % 1500));
    tally.add("a name longer than sixteen bytes " + std::to_string(i % 7));
  }
  ASSERT_EQ(1507u, contents(tally).size());
  tally.add("pending");  // waits in its table's buffer
  tally.clear();
  EXPECT_TRUE(entriesInCountOrder(tally, 1, {}).empty());

  const std::vector<std::string_view> after = {"name1", "new", "a name longer than sixteen bytes 1",
                                               "name1"};
  countNames(tally, after);
  const std::map<std::string, std::uint64_t> expected = {
      {"a name longer than sixteen bytes 1", 1}, {"name1", 2}, {"new", 1}};
  EXPECT_EQ(expected, contents(tally));
}

// Marks go by exact bytes to the entries read out, whatever the name's length; a marked
// name never counted, or counted too rarely, adds nothing.
TEST(NameTallyTest, ReadOutMarksExactlyTheNamesAsked) {
  const std::string long_name = "a name longer than sixteen bytes";
  NameTally tally;
  countNames(tally, {"ab", "ab", std::string_view("ab\0", 3), std::string_view("ab\0", 3), "Ab",
                     "Ab", "once", long_name, long_name, long_name + "!", long_name + "!"});
  const std::vector<std::string> marked = {"ab", "once", long_name, "absent", "ab", "Ab "};
  std::vector<std::string> got;
  for (const ReadOutEntry& entry : entriesInCountOrder(tally, 2, marked)) {
    got.push_back(entry.name + (entry.marked ? "*" : ""));
  }
  // All counted twice: by name alone, "Ab" < "a name..." < "ab" < "ab\0".
  const std::vector<std::string> expected = {"Ab", long_name + "*", long_name + "!", "ab*",
                                             std::string("ab\0", 3)};
  EXPECT_EQ(expected, got);
  for (const ReadOutEntry& entry : entriesInCountOrder(tally, 2, {})) EXPECT_FALSE(entry.marked);
}

}  // namespace
}  // namespace kinreaders
