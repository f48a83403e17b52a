#include "report/report_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/code_page.h"
#include "base/failure.h"
#include "platform/text_code_page.h"
#include "test_support.h"

namespace kinreaders {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

const JournalLinkForm kLinks{.scheme_prefix = "http://", .domain = "journal.test"};

// The page of the two rankings, as its pieces make it.
std::string pageOf(const Ranking& kinreaders, const Ranking& influencers,
                   const JournalLinkForm& links = kLinks) {
  PageText page;
  EXPECT_TRUE(makeReportPage(kinreaders, influencers, links, page).ok());
  return page.text;
}

const std::string kKinreadersHead =
    "<table border=0 width=100%><tr><td valign=\"top\"><h3>Kinreaders</h3>"
    "<i>who read your friends</i><p>";
const std::string kInfluencersHead =
    "</td><td valign=\"top\"><h3>Influencers</h3> <i>who your friends read</i><p>";
const std::string kEmptyPage = kKinreadersHead + kInfluencersHead + "</td></tr></table>";

// The row that the page shows for `entry` alone in the kinreaders column or, when
// `mark_friends`, in the influencers column.
std::string rowOf(bool mark_friends, const RankedUser& entry) {
  const Ranking ranking = {entry};
  const std::string page(mark_friends ? pageOf({}, ranking) : pageOf(ranking, {}));
  const std::size_t head = kKinreadersHead.size() + (mark_friends ? kInfluencersHead.size() : 0);
  const std::size_t row_length = page.size() - kEmptyPage.size();
  // What is left around the row is the bare page.
  EXPECT_EQ(kEmptyPage, page.substr(0, head) + page.substr(head + row_length));
  return page.substr(head, row_length);
}

TEST(ReportPageTest, EmptyRankingsGiveTheBarePage) { EXPECT_EQ(kEmptyPage, pageOf({}, {})); }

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
  const Ranking kinreaders = {{"alice", 3, false}, {"bob", 2, true}};
  const Ranking influencers = {{"carol", 4, true}, {"dave", 2, false}};
  EXPECT_EQ(
      "<table border=0 width=100%><tr><td valign=\"top\"><h3>Kinreaders</h3>"
      "<i>who read your friends</i><p>"
      "3 <a href=\"http://alice.journal.test\">alice</a> <br>\n"
      "</td><td valign=\"top\"><h3>Influencers</h3> <i>who your friends read</i><p>"
      "4 <a href=\"http://carol.journal.test\">carol</a> *<br>\n"
      "2 <a href=\"http://dave.journal.test\">dave</a> <br>\n"
      "</td></tr></table>",
      pageOf(kinreaders, influencers));
}

TEST(ReportPageTest, ShowsTheListsAsGivenWithoutSortingOrMerging) {
  // Out of order and repeated: the page neither sorts nor removes anything.
  const Ranking ranking = {{"b", 2, false}, {"a", 5, false}, {"b", 2, false}};
  const std::string rows =
      "2 <a href=\"http://b.journal.test\">b</a> <br>\n"
      "5 <a href=\"http://a.journal.test\">a</a> <br>\n"
      "2 <a href=\"http://b.journal.test\">b</a> <br>\n";
  EXPECT_EQ(
      "<table border=0 width=100%><tr><td valign=\"top\"><h3>Kinreaders</h3>"
      "<i>who read your friends</i><p>" +
          rows + "</td><td valign=\"top\"><h3>Influencers</h3> <i>who your friends read</i><p>" +
          rows + "</td></tr></table>",
      pageOf(ranking, ranking));
}

TEST(ReportPageTest, AKinreadersColumnOfFriendsOnlyIsEmpty) {
  EXPECT_EQ(kEmptyPage, pageOf({{"f", 9, true}, {"g", 2, true}}, {}));
}

// The link's scheme and domain come from the form; a label writes each "_" of the name
// as "-", and only in the link: the shown name keeps it.
TEST(ReportPageTest, LinksTakeTheFormGiven) {
  static const struct {
    const char* what;
    JournalLinkForm links;
    std::string name;
    const char* row;
  } kCases[] = {
      {"http, name as it is",
       {"http://", "journal.test", false},
       "a_b",
       "2 <a href=\"http://a_b.journal.test\">a_b</a> <br>\n"},
      {"https, label",
       {"https://", "journal.test", true},
       "_a__b_",
       "2 <a href=\"https://-a--b-.journal.test\">_a__b_</a> <br>\n"},
      {"label of a name without _",
       {"https://", "other.example", true},
       "ab-c",
       "2 <a href=\"https://ab-c.other.example\">ab-c</a> <br>\n"},
      {"label percent-encoded and escaped as well",
       {"https://", "journal.test", true},
       "a_b c&d",
       "2 <a href=\"https://a-b%20c&amp;d.journal.test\">a_b c&amp;d</a> <br>\n"},
      // Rows are made in fixed-size blocks where the parts fit: both sides of each bound.
      {"a name of 16 bytes",
       {"http://", "journal.test", false},
       "0123456789abcdef",
       "2 <a href=\"http://0123456789abcdef.journal.test\">0123456789abcdef</a> <br>\n"},
      {"a name of 17 bytes",
       {"http://", "journal.test", false},
       "0123456789abcdefg",
       "2 <a href=\"http://0123456789abcdefg.journal.test\">0123456789abcdefg</a> <br>\n"},
      {"a link start of 32 bytes",
       {"https://eeeeeeeeeeeeee", "d.example", false},
       "ab",
       "2 <a href=\"https://eeeeeeeeeeeeeeab.d.example\">ab</a> <br>\n"},
      {"a link start of 33 bytes",
       {"https://eeeeeeeeeeeeeee", "d.example", false},
       "ab",
       "2 <a href=\"https://eeeeeeeeeeeeeeeab.d.example\">ab</a> <br>\n"},
      {"a link middle of 32 bytes",
       {"http://", "journal-domain.example.org.ab", false},
       "ab",
       "2 <a href=\"http://ab.journal-domain.example.org.ab\">ab</a> <br>\n"},
      {"a link middle of 33 bytes",
       {"http://", "journal-domain.example.org.abc", false},
       "ab",
       "2 <a href=\"http://ab.journal-domain.example.org.abc\">ab</a> <br>\n"},
  };
  const std::string bare = kKinreadersHead + kInfluencersHead;
  for (const auto& c : kCases) {
    EXPECT_EQ(kKinreadersHead + c.row + kInfluencersHead + "</td></tr></table>",
              pageOf({{c.name, 2, false}}, {}, c.links))
        << c.what;
  }
}

// Records the pieces it is given, and fails the one numbered `fail_at` (from 0).
class RecordingSink : public PageSink {
 public:
  explicit RecordingSink(std::size_t fail_at = SIZE_MAX) : fail_at_(fail_at) {}
  Result<void> take(std::string_view piece) override {
    pieces.emplace_back(piece);
    if (pieces.size() - 1 == fail_at_) return Failure::fromErrorNumber("sink", "take", EIO);
    return {};
  }
  std::vector<std::string> pieces;

 private:
  std::size_t fail_at_;
};

// Rows of every length, among them names of characters beyond ASCII, so that the pieces
// end at every offset of a row and inside characters.
Ranking longRanking() {
  Ranking ranking;
  for (int i = 0; i < 40000; ++i) {
    ranking.push_back({std::string(i % 37, 'a' + i % 26) + (i % 3 == 0 ? "\xC3\xA9" : ""),
                       static_cast<std::uint64_t>(100000 - i), i % 5 == 0});
  }
  return ranking;
}

// A page of megabytes comes in pieces of at most 64 KiB that, put together, are the page.
TEST(ReportPageTest, ALongPageComesInBoundedPiecesThatMakeThePage) {
  const Ranking ranking = longRanking();
  std::string expected = kKinreadersHead;
  for (const bool mark : {false, true}) {
    for (const RankedUser& entry : ranking) {
      if (entry.is_friend && !mark) continue;
      expected +=
          std::to_string(entry.count) + " <a href=\"http://" +
          (entry.name.ends_with("\xC3\xA9") ? entry.name.substr(0, entry.name.size() - 2) + "%C3%A9"
                                            : entry.name) +
          ".journal.test\">" + entry.name + "</a> " + (mark && entry.is_friend ? "*" : "") +
          "<br>\n";
    }
    if (!mark) expected += kInfluencersHead;
  }
  expected += "</td></tr></table>";
  RecordingSink sink;
  ASSERT_TRUE(makeReportPage(ranking, ranking, kLinks, sink).ok());
  ASSERT_GT(sink.pieces.size(), 20u);
  std::string page;
  for (const std::string& piece : sink.pieces) {
    EXPECT_LE(piece.size(), std::size_t{64} << 10);
    EXPECT_FALSE(piece.empty());
    page += piece;
  }
  EXPECT_TRUE(expected == page) << "page of " << page.size() << " bytes";
}

TEST(ReportPageTest, StopsAtTheSinksFailure) {
  const Ranking ranking = longRanking();
  RecordingSink sink(/*fail_at=*/2);
  Result<void> made = makeReportPage(ranking, ranking, kLinks, sink);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ("sink: take: hardware fault (Input/output error)",
            renderFailureMessage(made.failure()));
  EXPECT_EQ(3u, sink.pieces.size());
}

// Runs each test in a fresh empty working directory.
class WriteReportPageTest : public WorkingDirectoryTest {
 protected:
};

TEST_F(WriteReportPageTest, WritesThePageWithCrLfLineEnds) {
  Result<void> written = writeReportPage({{"alice", 3, false}}, {{"carol", 4, true}}, kLinks);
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
  Result<void> written = writeReportPage({}, {}, kLinks);
  ASSERT_TRUE(written.ok()) << renderFailureMessage(written.failure());
  EXPECT_EQ(kEmptyPage, bytesOf("kinreaders.html"));
}

TEST_F(WriteReportPageTest, ADirectoryUnderTheNameFailsToOpen) {
  fs::create_directory("kinreaders.html");
  Result<void> written = writeReportPage({}, {}, kLinks);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ("kinreaders.html", written.failure().name());
  EXPECT_EQ("openFile", written.failure().operation());
  EXPECT_EQ(FailureKind::kInappropriateType, written.failure().kind());
  EXPECT_TRUE(fs::is_directory("kinreaders.html"));
}

// The page with each LF as CR LF, as the file holds it where the text code page leaves
// ASCII and the names' characters as UTF-8 has them.
std::string withCrLf(const std::string& page) {
  std::string bytes;
  for (char c : page) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

std::vector<std::string> entriesOf(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(WriteReportPageTest, WritesALongPageWholeAsItIsMade) {
  const Ranking ranking = longRanking();
  Result<void> written = writeReportPage(ranking, ranking, kLinks);
  ASSERT_TRUE(written.ok()) << renderFailureMessage(written.failure());
  std::string expected;
  ASSERT_TRUE(encodeText(textCodePage(), pageOf(ranking, ranking), expected));
  EXPECT_TRUE(expected == bytesOf("kinreaders.html"));
  EXPECT_EQ(std::vector<std::string>{"kinreaders.html"}, entriesOf("."));
}

// A failure while the page is written, megabytes into it, leaves the earlier report and
// nothing else.
TEST_F(WriteReportPageTest, AFailedWriteKeepsTheEarlierReport) {
  putBytes("kinreaders.html", "earlier report\r\n");
  Ranking ranking = longRanking();
  // Not UTF-8: no code page can hold it.
  ranking.push_back({"bad\xFF", 2, false});
  Result<void> written = writeReportPage({}, ranking, kLinks);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(
      "kinreaders.html: commitAndReleaseBuffer: invalid argument (character is not in the "
      "code page)",
      renderFailureMessage(written.failure()));
  EXPECT_EQ("earlier report\r\n", bytesOf("kinreaders.html"));
  EXPECT_EQ(std::vector<std::string>{"kinreaders.html"}, entriesOf("."));
}

// A link the user made into another folder is followed: the report replaces the file it
// leads to (made there when it is missing), and the link stays.
TEST_F(WriteReportPageTest, ALinkLeadsTheReportToItsFile) {
  fs::create_directory("web");
  for (const bool target_exists : {true, false}) {
    SCOPED_TRACE(target_exists ? "to a file" : "to no file yet");
    fs::remove("web/report.html");
    fs::remove("kinreaders.html");
    if (target_exists) putBytes("web/report.html", "earlier report");
    try {
      fs::create_symlink(fs::absolute("web/report.html"), "kinreaders.html");
    } catch (const fs::filesystem_error&) {
      GTEST_SKIP() << "this system makes no symbolic links here";
    }
    Result<void> written = writeReportPage({{"alice", 3, false}}, {}, kLinks);
    ASSERT_TRUE(written.ok()) << renderFailureMessage(written.failure());
    EXPECT_EQ(withCrLf(pageOf({{"alice", 3, false}}, {})), bytesOf("web/report.html"));
    EXPECT_TRUE(fs::is_symlink("kinreaders.html"));
    EXPECT_EQ(std::vector<std::string>{"report.html"}, entriesOf("web"));
    EXPECT_EQ((std::vector<std::string>{"kinreaders.html", "web"}), entriesOf("."));
  }
}

}  // namespace
}  // namespace kinreaders
