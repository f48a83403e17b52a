#include "report/report_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "report/page_room.h"
#include "test_support.h"

namespace kinreaders {
namespace {

namespace fs = std::filesystem;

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
  EXPECT_EQ(190u, kEmptyPage.size());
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
      {"other characters unchanged",
       false,
       {"o'k _-. \xC3\xA9\r", 2, false},
       "2 <a href=\"http://o'k _-. \xC3\xA9\r.journal.test\">o'k _-. \xC3\xA9\r</a> <br>\n"},
      {"the empty name", false, {"", 2, false}, "2 <a href=\"http://.journal.test\"></a> <br>\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.row, rowOf(c.mark_friends, c.entry)) << c.what;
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

// Writes `row` into room for `length` bytes after the first `start` bytes of `page` and
// checks the end.
void putRowInRoom(std::string& page, std::size_t start, const std::string& row,
                  std::size_t length) {
  const PageRoom room(page.data() + start, length);
  std::memcpy(room.begin(), row.data(), row.size());
  room.finish(room.begin() + row.size());
}

TEST(PageRoomTest, RoomFilledExactlyFollowsWhatIsThere) {
  std::string page = "head ..........";
  putRowInRoom(page, 5, "9 row<br>\n", 10);
  EXPECT_EQ("head 9 row<br>\n", page);
}

// A row whose length was worked out wrongly, one byte short or one byte over, must stop
// the program rather than leave a page cut short or written past its end. The room is
// in a larger block, so the overrun here harms nothing.
TEST(PageRoomDeathTest, ARowOfAMiscountedLengthEndsTheProgram) {
  const std::string row = "2 <a href=\"http://b.journal.test\">b</a> <br>\n";
  for (const std::size_t length : {row.size() - 1, row.size() + 1}) {
    EXPECT_DEATH(
        {
          std::string page = row + row;
          putRowInRoom(page, 0, row, length);
        },
        "report page was not filled to its length")
        << length;
  }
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
