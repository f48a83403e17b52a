#include "report/report_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/failure.h"
#include "report/page_room.h"
#include "test_support.h"

namespace kinreaders {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

constexpr std::string_view kDomain = "journal.test";

const std::string kKinreadersHead =
    "<table border=0 width=100%><tr><td valign=\"top\"><h3>Kinreaders</h3>"
    "<i>who read your friends</i><p>";
const std::string kInfluencersHead =
    "</td><td valign=\"top\"><h3>Influencers</h3> <i>who your friends read</i><p>";
const std::string kEmptyPage = kKinreadersHead + kInfluencersHead + "</td></tr></table>";

// The row that the page shows for `entry` alone in the kinreaders column or, when
// `mark_friends`, in the influencers column.
std::string rowOf(bool mark_friends, const RankedUser& entry) {
  const std::vector<RankedUser> ranking = {entry};
  const std::string page(mark_friends ? buildReportPage({}, ranking, kDomain).text()
                                      : buildReportPage(ranking, {}, kDomain).text());
  const std::size_t head = kKinreadersHead.size() + (mark_friends ? kInfluencersHead.size() : 0);
  const std::size_t row_length = page.size() - kEmptyPage.size();
  // What is left around the row is the bare page.
  EXPECT_EQ(kEmptyPage, page.substr(0, head) + page.substr(head + row_length));
  return page.substr(head, row_length);
}

TEST(ReportPageTest, EmptyRankingsGiveTheBarePage) {
  EXPECT_EQ(kEmptyPage, buildReportPage({}, {}, kDomain).text());
}

TEST(ReportPageTest, FormatsRowsByColumn) {
  static const struct {
    const char* what;
    bool mark_friends;
    RankedUser entry;
    const char* row;
  } kCases[] = {
      {"kinreaders row",
       false,
       {"alice", 3, false},
       "3 <a href=\"http://alice.journal.test\">alice</a> <br>\n"},
      {"friend left out of kinreaders", false, {"bob", 2, true}, ""},
      {"influencers row",
       true,
       {"dave", 2, false},
       "2 <a href=\"http://dave.journal.test\">dave</a> <br>\n"},
      {"friend starred in influencers",
       true,
       {"carol", 4, true},
       "4 <a href=\"http://carol.journal.test\">carol</a> *<br>\n"},
      {"count in plain digits",
       false,
       {"x", 1234, false},
       "1234 <a href=\"http://x.journal.test\">x</a> <br>\n"},
      {"the largest count",
       true,
       {"x", 18446744073709551615u, false},
       "18446744073709551615 <a href=\"http://x.journal.test\">x</a> <br>\n"},
      {"markup characters escaped in both places",
       true,
       {"<a&b>\"c\"", 2, true},
       "2 <a href=\"http://&lt;a&amp;b&gt;&quot;c&quot;.journal.test\">"
       "&lt;a&amp;b&gt;&quot;c&quot;</a> *<br>\n"},
      {"references are not recognised",
       false,
       {"&amp;", 2, false},
       "2 <a href=\"http://&amp;amp;.journal.test\">&amp;amp;</a> <br>\n"},
      {"other characters percent-encoded in the link target only",
       false,
       {"o'k _-. \xC3\xA9\r", 2, false},
       "2 <a href=\"http://o'k%20_-.%20%C3%A9%0D.journal.test\">o'k _-. \xC3\xA9\r</a> <br>\n"},
      {"a host of its own stays inside the journal link domain",
       true,
       {"u@evil.example/x?", 2, false},
       "2 <a href=\"http://u%40evil.example%2Fx%3F.journal.test\">u@evil.example/x?</a> <br>\n"},
      {"percent-encoded and escaped together",
       false,
       {"a<%>b", 2, false},
       "2 <a href=\"http://a&lt;%25&gt;b.journal.test\">a&lt;%&gt;b</a> <br>\n"},
      {"the empty name", false, {"", 2, false}, "2 <a href=\"http://.journal.test\"></a> <br>\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.row, rowOf(c.mark_friends, c.entry)) << c.what;
  }
}

// Each character that could take a link off the journal host, or that a URL cannot hold
// as it is, written as "%" and the hexadecimal digits of each of its UTF-8 bytes in the
// link target; the shown name keeps it.
TEST(ReportPageTest, PercentEncodesEachUnsafeCharacterInTheLinkTarget) {
  static const struct {
    std::string_view name;
    std::string_view target;
  } kCases[] = {
      {"a\0b"sv, "a%00b"},
      {"a%b", "a%25b"},
      {"a/b", "a%2Fb"},
      {"a\\b", "a%5Cb"},
      {"a?b", "a%3Fb"},
      {"a#b", "a%23b"},
      {"a@b", "a%40b"},
      {"a:b", "a%3Ab"},
      {"a b", "a%20b"},
      {"a\tb", "a%09b"},
      {"a\x01"
       "b",
       "a%01b"},
      {"a\x1F"
       "b",
       "a%1Fb"},
      {"a\x7F"
       "b",
       "a%7Fb"},
      // A downloaded byte 0xE9 is the character 233, held as UTF-8.
      {"a\xC3\xA9"
       "b",
       "a%C3%A9b"},
      {"\xC2\x80", "%C2%80"},
      {"\xE2\x82\xAC", "%E2%82%AC"},
      {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
      // The printable characters at the ends of the range, and the name characters, stay.
      {"!~", "!~"},
      {"Az09_-.", "Az09_-."},
  };
  for (const auto& c : kCases) {
    const std::string name(c.name);
    EXPECT_EQ(
        "2 <a href=\"http://" + std::string(c.target) + ".journal.test\">" + name + "</a> <br>\n",
        rowOf(false, {name, 2, false}))
        << c.name;
  }
}

TEST(ReportPageTest, PutsRowsUnderTheirHeadingsInRankingOrder) {
  const std::vector<RankedUser> kinreaders = {{"alice", 3, false}, {"bob", 2, true}};
  const std::vector<RankedUser> influencers = {{"carol", 4, true}, {"dave", 2, false}};
  EXPECT_EQ(
      "<table border=0 width=100%><tr><td valign=\"top\"><h3>Kinreaders</h3>"
      "<i>who read your friends</i><p>"
      "3 <a href=\"http://alice.journal.test\">alice</a> <br>\n"
      "</td><td valign=\"top\"><h3>Influencers</h3> <i>who your friends read</i><p>"
      "4 <a href=\"http://carol.journal.test\">carol</a> *<br>\n"
      "2 <a href=\"http://dave.journal.test\">dave</a> <br>\n"
      "</td></tr></table>",
      buildReportPage(kinreaders, influencers, kDomain).text());
}

TEST(ReportPageTest, ShowsTheListsAsGivenWithoutSortingOrMerging) {
  // Out of order and repeated: the page neither sorts nor removes anything.
  const std::vector<RankedUser> ranking = {{"b", 2, false}, {"a", 5, false}, {"b", 2, false}};
  const std::string rows =
      "2 <a href=\"http://b.journal.test\">b</a> <br>\n"
      "5 <a href=\"http://a.journal.test\">a</a> <br>\n"
      "2 <a href=\"http://b.journal.test\">b</a> <br>\n";
  EXPECT_EQ(
      "<table border=0 width=100%><tr><td valign=\"top\"><h3>Kinreaders</h3>"
      "<i>who read your friends</i><p>" +
          rows + "</td><td valign=\"top\"><h3>Influencers</h3> <i>who your friends read</i><p>" +
          rows + "</td></tr></table>",
      buildReportPage(ranking, ranking, kDomain).text());
}

TEST(ReportPageTest, AKinreadersColumnOfFriendsOnlyIsEmpty) {
  EXPECT_EQ(kEmptyPage, buildReportPage({{"f", 9, true}, {"g", 2, true}}, {}, kDomain).text());
}

TEST(PageRoomTest, CountsWhatIsPutWithoutStoringIt) {
  PageRoom room;
  room.put("head ");
  room.put("");
  room.put("9 row<br>\n");
  EXPECT_EQ(15u, room.used());
}

TEST(PageRoomTest, WritesIntoItsRoomAndNeverPastIt) {
  // Room for 10 bytes after "head ", in a larger block: a text that would run past the
  // room is not written, nor anything after it, and the bytes past the room stay.
  std::string page = "head ..........!!!!";
  PageRoom room(page.data() + 5, 10);
  room.put("9 row");
  room.put("<br>\n!!");
  room.put("x");
  EXPECT_EQ(5u, room.used());
  EXPECT_EQ("head 9 row.....!!!!", page);

  PageRoom exact(page.data() + 5, 10);
  exact.put("8 row");
  exact.put("<br>\n");
  EXPECT_EQ(10u, exact.used());
  EXPECT_EQ("head 8 row<br>\n!!!!", page);
}

// Runs each test in a fresh empty working directory.
class WriteReportPageTest : public WorkingDirectoryTest {
 protected:
};

TEST_F(WriteReportPageTest, WritesThePageWithCrLfLineEnds) {
  Result<void> written =
      writeReportPage(buildReportPage({{"alice", 3, false}}, {{"carol", 4, true}}, kDomain));
  ASSERT_TRUE(written.ok()) << renderFailureMessage(written.failure());
  EXPECT_EQ(
      "<table border=0 width=100%><tr><td valign=\"top\"><h3>Kinreaders</h3>"
      "<i>who read your friends</i><p>"
      "3 <a href=\"http://alice.journal.test\">alice</a> <br>\r\n"
      "</td><td valign=\"top\"><h3>Influencers</h3> <i>who your friends read</i><p>"
      "4 <a href=\"http://carol.journal.test\">carol</a> *<br>\r\n"
      "</td></tr></table>",
      bytesOf("kinreaders.html"));
}

TEST_F(WriteReportPageTest, ReplacesALongerEarlierReportWhole) {
  std::ofstream("kinreaders.html", std::ios::binary) << std::string(1000, 'x');
  Result<void> written = writeReportPage(buildReportPage({}, {}, kDomain));
  ASSERT_TRUE(written.ok()) << renderFailureMessage(written.failure());
  EXPECT_EQ(kEmptyPage, bytesOf("kinreaders.html"));
}

TEST_F(WriteReportPageTest, ADirectoryUnderTheNameFailsToOpen) {
  fs::create_directory("kinreaders.html");
  Result<void> written = writeReportPage(buildReportPage({}, {}, kDomain));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ("kinreaders.html", written.failure().name());
  EXPECT_EQ("openFile", written.failure().operation());
  EXPECT_EQ(FailureKind::kInappropriateType, written.failure().kind());
  EXPECT_TRUE(fs::is_directory("kinreaders.html"));
}

}  // namespace
}  // namespace kinreaders
