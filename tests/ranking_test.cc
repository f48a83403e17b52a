/*
 * Checks rankTally on tallies filled by adding each name once per unit of its count. The
 * table-driven test pins the order: counts below 2 are dropped, higher counts come first, and ties
 * go by unsigned byte comparison of the names, so a proper prefix, the empty name and NUL bytes
 * sort as raw bytes. A second test checks friend marking, and describe turns each ranking into
 * text so a mismatch prints whole.
 */
#include "tally/ranking.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tally/name_tally.h"

namespace kinreaders {
namespace {

using Counts = std::vector<std::pair<std::string, std::uint64_t>>;

// A tally holding each name with its count, the names added in the order given.
void fill(NameTally& tally, const Counts& counts) {
  // Calls add once per unit of count, so the tally's count for a name equals the number given; a
  // count of 0 adds nothing for that name.
  for (const auto& [name, count] : counts) {
    for (std::uint64_t i = 0; i < count; ++i) tally.add(name);
  }
}

// "name count[*]" per entry, "*" for a friend, so that a mismatch prints readably.
std::string describe(const Ranking& ranking) {
  std::string text;
  for (const RankedUser& entry : ranking) {
    // Each entry ends in "; ", so an empty ranking gives the empty string, and two descriptions
    // match only when name, count and mark agree entry by entry in order.
    text += entry.name + " " + std::to_string(entry.count) + (entry.is_friend ? "*" : "") + "; ";
  }
  return text;
}

TEST(RankingTest, KeepsCountsAboveOneHighestFirstThenByCharacterCode) {
  static const struct {
    const char* what;
    Counts tally;
    Counts ranking;
  } kCases[] = {
      {"empty tally", {}, {}},
      {"counts of 1 are dropped", {{"a", 1}, {"b", 1}}, {}},
      {"the threshold is 2",
       {{"dave", 1}, {"carol", 5}, {"bob", 3}, {"alice", 3}},
       {{"carol", 5}, {"alice", 3}, {"bob", 3}}},
      {"capitals before small letters", {{"abe", 2}, {"Zed", 2}}, {{"Zed", 2}, {"abe", 2}}},
      {"digits before capitals", {{"Ann", 2}, {"9lives", 2}}, {{"9lives", 2}, {"Ann", 2}}},
      {"underscore between capitals and small letters",
       {{"a_", 2}, {"_x", 2}, {"Zz", 2}},
       {{"Zz", 2}, {"_x", 2}, {"a_", 2}}},
      {"a proper prefix first",
       {{"anna", 2}, {"ann", 2}, {"an", 2}},
       {{"an", 2}, {"ann", 2}, {"anna", 2}}},
      {"the empty name first", {{"a", 2}, {"", 2}}, {{"", 2}, {"a", 2}}},
      {"names alike in their first 8 bytes",
       {{"abcdefgha", 2}, {"abcdefghZ", 2}, {"abcdefgh", 2}, {"abcdefgg~", 2}},
       {{"abcdefgg~", 2}, {"abcdefgh", 2}, {"abcdefghZ", 2}, {"abcdefgha", 2}}},
      {"a NUL byte is a character, not the end",
       {{std::string("ab\0", 3), 2}, {"ab", 2}, {std::string("a\0b", 3), 2}},
       {{std::string("a\0b", 3), 2}, {"ab", 2}, {std::string("ab\0", 3), 2}}},
      // Above 127 a signed byte comparison would put these before "z".
      {"characters above 127 after ASCII, by code",
       {{"\xC3\xBF", 2}, {"z", 2}, {"\xC3\xA9", 2}, {"\xC4\x80", 2}},
       {{"z", 2}, {"\xC3\xA9", 2}, {"\xC3\xBF", 2}, {"\xC4\x80", 2}}},
      {"count before name",
       {{"a", 2}, {"b", 7}, {"c", 3}, {"d", 7}},
       {{"b", 7}, {"d", 7}, {"c", 3}, {"a", 2}}},
      {"counts compare by value, not as text", {{"x", 10}, {"y", 9}}, {{"x", 10}, {"y", 9}}},
  };
  for (const auto& c : kCases) {
    NameTally tally;
    fill(tally, c.tally);
    Ranking expected;
    // Every expected entry is unmarked because rankTally below is given no friends.
    for (const auto& [name, count] : c.ranking) expected.push_back({name, count, false});
    const Ranking ranking = rankTally(tally, {});
    EXPECT_EQ(describe(expected), describe(ranking)) << c.what;
  }
}

TEST(RankingTest, MarksFriendsByExactEquality) {
  NameTally tally;
  // Names differing only by case or a trailing space are separate tally entries, so only exact
  // matches take the friend mark.
  fill(tally, {{"Bob", 2}, {"bob", 2}, {"carol", 3}, {"carol ", 2}, {"subject", 3}});
  // carol is listed twice among the friends and still ranked once.
  const std::vector<UserName> friends = {"carol", "Bob", "carol", "eve"};
  // carol and subject tie at 3 and 'c' (99) sorts before 's' (115); among the 2s, "Bob" precedes
  // "bob" since 'B' is 66 and 'b' 98, and "carol " comes after both. "eve" has no tally entry, so
  // it adds no row.
  const Ranking expected = {{"carol", 3, true},
                            {"subject", 3, false},
                            {"Bob", 2, true},
                            {"bob", 2, false},
                            {"carol ", 2, false}};
  const Ranking ranking = rankTally(tally, friends);
  EXPECT_EQ(describe(expected), describe(ranking));
}

}  // namespace
}  // namespace kinreaders
