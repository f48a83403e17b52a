#include "frienddata/friend_data_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "test_support.h"

namespace kinreaders {
namespace {

// Nothing listens on port 1.
const FriendDataSettings kUnreachable{
    {"http", 80}, "127.0.0.1:1", "kinreaders-test/1.0", {2, 2, 60}};

// One run's pacer, without a wait: the downloads here do not depend on it.
ConnectionPacer noPacing() { return ConnectionPacer(std::chrono::milliseconds(0)); }

TEST(FriendDataDownloadTest, AnInvalidNameFailsBeforeAnyConnection) {
  std::string document = "unchanged";
  ConnectionPacer pacer = noPacing();
  Result<void> downloaded = downloadFriendData(kUnreachable, "a b", pacer, document);
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ(Failure::Shape::kProgramError, downloaded.failure().shape());
  // A connection attempt would have given the connect failure instead.
  EXPECT_EQ("getRequest: Not a valid URL - http://127.0.0.1:1/misc/fdata.bml?user=a b",
            renderFailureMessage(downloaded.failure()));
  EXPECT_EQ("unchanged", document);
  // The URL in the text has the scheme of the settings, whichever peer stream is linked.
  FriendDataSettings over_https = kUnreachable;
  over_https.scheme = {"https", 443};
  downloaded = downloadFriendData(over_https, "a b", pacer, document);
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ("getRequest: Not a valid URL - https://127.0.0.1:1/misc/fdata.bml?user=a b",
            renderFailureMessage(downloaded.failure()));
}

TEST(FriendDataDownloadTest, ARefusedConnectionGivesTheSocketFailure) {
  std::string document;
  ConnectionPacer pacer = noPacing();
  Result<void> downloaded = downloadFriendData(kUnreachable, "bob", pacer, document);
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ("connect: failed (Connection refused)", renderFailureMessage(downloaded.failure()));
}

// The whole download's clock starts before the lookup: with no time at all, not even
// the refused connection is tried.
TEST(FriendDataDownloadTest, TheWholeDownloadLimitCoversTheConnection) {
  FriendDataSettings no_time = kUnreachable;
  no_time.time_limits.download_seconds = 0;
  std::string document;
  ConnectionPacer pacer = noPacing();
  Result<void> downloaded = downloadFriendData(no_time, "bob", pacer, document);
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ("download: timeout (not finished within 0 seconds)",
            renderFailureMessage(downloaded.failure()));
}

// The pacer's wait comes before the whole download's clock starts: a wait longer than
// the limit still leaves the download its full time, here to be refused as usual.
TEST(FriendDataDownloadTest, ASecondConnectionWaitsOutTheIntervalOutsideTheLimit) {
  FriendDataSettings one_second = kUnreachable;
  one_second.time_limits.download_seconds = 1;
  ConnectionPacer pacer(std::chrono::milliseconds(1200));
  std::string document;
  Result<void> first = downloadFriendData(one_second, "bob", pacer, document);
  ASSERT_FALSE(first.ok());
  const auto first_end = std::chrono::steady_clock::now();
  Result<void> second = downloadFriendData(one_second, "bob", pacer, document);
  ASSERT_FALSE(second.ok());
  EXPECT_GE(std::chrono::steady_clock::now() - first_end, std::chrono::milliseconds(1100));
  EXPECT_EQ("connect: failed (Connection refused)", renderFailureMessage(second.failure()));
}

TEST(FriendDataExchangeTest, EachBodyByteBecomesOneCharacter) {
  using namespace std::string_literals;
  const std::string body = "# Note\r\n> caf\xe9\r\n< \x80\xff\x00!\n"s;
  ScriptedStream stream(
      {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body});
  std::string document = "replaced";
  ASSERT_TRUE(exchangeFriendData(stream, "GET\r\n\r\n", "http://h/", document).ok());
  EXPECT_EQ("# Note\r\n> caf\xc3\xa9\r\n< \xc2\x80\xc3\xbf\x00!\n"s, document);
  EXPECT_EQ(std::vector<std::string>{"GET\r\n\r\n"}, stream.sent());
}

TEST(FriendDataExchangeTest, ResponseBytesArePrintedEscapedInFailures) {
  static const struct {
    const char* status_line;
    const char* printed;
  } kCases[] = {
      {"HTTP/1.1\r\n", "HTTP/1.1\\r\\n"},  {"a\"b\\c\r\n", "a\\\"b\\\\c\\r\\n"},
      {"\x7f\r\n", "\\DEL\\r\\n"},         {"\x0eH\r\n", "\\SO\\&H\\r\\n"},
      {"\x0eI\r\n", "\\SOI\\r\\n"},        {"\x01\x07\x08\x1b\x1f", "\\SOH\\a\\b\\ESC\\US\\n"},
      {"\xe9\x34\r\n", "\\233\\&4\\r\\n"}, {"\xe9x\x80\xff", "\\233x\\128\\255\\n"},
  };
  for (const auto& c : kCases) {
    ScriptedStream stream({c.status_line});
    std::string document;
    Result<void> exchanged = exchangeFriendData(stream, "GET\r\n\r\n", "http://h/", document);
    ASSERT_FALSE(exchanged.ok()) << c.printed;
    EXPECT_EQ(std::string("user error (ErrorParse \"parseResponseHead Response status line "
                          "parse failure: ") +
                  c.printed + "\")",
              renderFailureMessage(exchanged.failure()));
  }
}

}  // namespace
}  // namespace kinreaders
