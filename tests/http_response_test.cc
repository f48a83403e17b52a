/*
 * Tests the HTTP response reading behind exchangeHttpRequest: a table of raw responses is fed
 * through ScriptedStream in each split that splitsOf yields, and every split must give the same
 * body or rendered failure. Further tests use EndlessStream, a peer that never stops sending, to
 * check that error statuses, overlong responses and endless heads stop reading near their bounds.
 * Other tests check that 417 answers resend the request up to kMaxRequestResends, and how send,
 * receive, interrupt and timeout failures surface. The last tests check the pieces directly:
 * LineReader's line and counted reads, readResponseHead's fields, decideStatus's code table and
 * parseContentLength's number rules.
 */
#include "frienddata/http_response.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "test_support.h"

namespace kinreaders {
namespace {

// The tests that inspect stream.sent() expect exactly these bytes for each send, once per resend.
constexpr char kRequest[] = "GET / HTTP/1.1\r\n\r\n";
// The URL that kRequest stands for, as a status failure names it.
#define URL_BOB "http://127.0.0.1:8080/misc/fdata.bml?user=bob"
// Passed as the URL argument of every exchange; each ErrorStatus text repeats it after " - ".
constexpr char kUrl[] = URL_BOB;
// The rendered failure for a stream that ends before the response is complete; compared bare by
// LineReader tests and with the "failure: " prefix by exchange tests.
constexpr char kClosed[] = "user error (ErrorClosed)";

// The body, or the rendered failure after "failure: ".
std::string outcomeOf(const Result<std::string>& result) {
  // An empty body renders as "", which no failure can equal because failures always carry the
  // prefix.
  return result.ok() ? *result : "failure: " + renderFailureMessage(result.failure());
}

// The same rendering for LineReader's Result<void>, with "ok" standing for success.
std::string failureOf(const Result<void>& result) {
  return result.ok() ? "ok" : renderFailureMessage(result.failure());
}

// One row of kResponseCases: exactly one of body and failure is set, and the test builds its
// expected outcome from whichever it is.
struct ResponseCase {
  const char* what;
  const char* response;
  const char* body;     // nullptr when the exchange fails
  const char* failure;  // the rendered failure, nullptr when a body is expected
};

// A macro rather than a constant so rows can join it to their literals at compile time; it holds
// the status line alone, and each row adds fields and the blank line.
#define HEAD_200 "HTTP/1.1 200 OK\r\n"

// Worked traces: a length beyond 64 bits saturates to the largest uint64, so the stream always
// ends first and fails closed. Hex "A" is ten bytes, " world\r\n!!". Without Content-Length or
// chunking the body runs to the end of the stream. "Content-Length : 2" names another field, so
// "okay" is read to the end and gains an LF. A tab-led line extends X-A instead of adding a
// length. 204 needs no body, so a head cut off by the end of the stream still succeeds.
const ResponseCase kResponseCases[] = {
    // Content-Length
    {"exact length", HEAD_200 "Content-Length: 5\r\n\r\nhello", "hello", nullptr},
    {"longer stream than length", HEAD_200 "Content-Length: 5\r\n\r\nhello world", "hello",
     nullptr},
    {"stream ends before the length", HEAD_200 "Content-Length: 5\r\n\r\nabc", nullptr, kClosed},
    {"stream ends right after the head", HEAD_200 "Content-Length: 5\r\n\r\n", nullptr, kClosed},
    {"length zero", HEAD_200 "Content-Length: 0\r\n\r\nignored", "", nullptr},
    {"length with leading spaces", HEAD_200 "Content-Length:    \t 5\r\n\r\nhello!", "hello",
     nullptr},
    {"length with text after the digits", HEAD_200 "Content-Length: 5abc\r\n\r\nhello!", "hello",
     nullptr},
    {"length beyond 64 bits is never complete",
     HEAD_200 "Content-Length: 99999999999999999999999\r\n\r\nall\r\nof it", nullptr, kClosed},
    {"length abc", HEAD_200 "Content-Length: abc\r\n\r\nhello", nullptr,
     "user error (ErrorParse \"unrecognized content-length value abc\")"},
    {"length with a fraction", HEAD_200 "Content-Length: 5.0\r\n\r\nhello", nullptr,
     "user error (ErrorParse \"unrecognized content-length value 5.0\")"},
    {"negative length", HEAD_200 "Content-Length: -5\r\n\r\nhello", nullptr,
     "user error (ErrorParse \"unrecognized content-length value -5\")"},
    // To the end of the stream
    {"last line gains an LF", HEAD_200 "\r\na\nb", "a\nb\n", nullptr},
    {"CR LF in the body stays", HEAD_200 "\r\nx\r\ny\r\n", "x\r\ny\r\n", nullptr},
    {"empty body", HEAD_200 "\r\n", "", nullptr},
    // Chunked
    {"chunked", HEAD_200 "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "hello",
     nullptr},
    {"chunked in any case with spaces",
     HEAD_200 "Transfer-Encoding:   ChUnKeD  \r\n\r\n5\r\nhello\r\n0\r\n\r\n", "hello", nullptr},
    {"chunk extensions, hex sizes and trailers",
     HEAD_200 "Transfer-Encoding: chunked\r\n\r\n5;a=b\r\nhello\r\nA\r\n world\r\n!!\r\n"
              "0\r\nX-Trailer: 1\r\n\r\n",
     "hello world\r\n!!", nullptr},
    {"last chunk ended by the end of the stream",
     HEAD_200 "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n", "hello", nullptr},
    {"a size line that is no number ends the body",
     HEAD_200 "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\n\r\n", "hello", nullptr},
    {"chunk cut off", HEAD_200 "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", nullptr, kClosed},
    {"no last chunk", HEAD_200 "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", nullptr,
     kClosed},
    {"chunk size beyond 64 bits",
     HEAD_200 "Transfer-Encoding: chunked\r\n\r\nfffffffffffffffffffff\r\nabc", nullptr, kClosed},
    {"transfer coding wins over length",
     HEAD_200 "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
     "hello", nullptr},
    {"gzip", HEAD_200 "Transfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\nok", nullptr,
     "user error (ErrorParse \"sendHTTP Unknown Transfer-Encoding\")"},
    // Head
    {"blank lines before the status line", "\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
     "ok", nullptr},
    {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", "ok", nullptr},
    {"bare LF ends head lines", "HTTP/1.1 200 OK\nContent-Length: 2\n\r\nokay", "ok", nullptr},
    {"fields without a colon are dropped", HEAD_200 "not a field\r\nContent-Length: 2\r\n\r\nokay",
     "ok", nullptr},
    {"the first of repeated fields counts",
     HEAD_200 "Content-Length: 2\r\nContent-Length: 4\r\n\r\nokay", "ok", nullptr},
    {"field names in any case", HEAD_200 "content-LENGTH: 2\r\n\r\nokay", "ok", nullptr},
    {"a space before the colon makes another name", HEAD_200 "Content-Length : 2\r\n\r\nokay",
     "okay\n", nullptr},
    {"a continuation line belongs to the field before it",
     HEAD_200 "X-A: 1\r\n\tContent-Length: 2\r\n\r\nokay", "okay\n", nullptr},
    {"a bare LF blank line does not end the head", HEAD_200 "Content-Length: 2\r\n\nok", nullptr,
     kClosed},
    {"head cut off, body needed", HEAD_200 "Content-Length: 0\r\n", nullptr, kClosed},
    {"head cut off, no body needed", "HTTP/1.1 204 No Content\r\n", "", nullptr},
    {"nothing at all", "", nullptr, kClosed},
    {"only blank lines", "\r\n\r\n", nullptr, kClosed},
    {"status line of one word", "HTTP/1.1\r\n", nullptr,
     "user error (ErrorParse \"parseResponseHead Response status line parse failure: "
     "HTTP/1.1\\r\\n\")"},
    {"status line of one word, then fields", "HTTP/1.1\r\nContent-Length: 2\r\n\r\nok", nullptr,
     "user error (ErrorParse \"parseResponseHead Response status line parse failure: "
     "HTTP/1.1\\r\\n\")"},
    // Status codes
    {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
     "ok", nullptr},
    {"1xx answers with fields, twice",
     "HTTP/1.1 102 P\r\nA: b\r\n\r\nHTTP/1.1 199 Q\r\n\r\nHTTP/1.1 200 OK\r\n\r\nok", "ok\n",
     nullptr},
    {"101", "HTTP/1.1 101 Switching Protocols\r\n\r\nbody", "", nullptr},
    {"204 with a length", "HTTP/1.1 204 No Content\r\nContent-Length: 4\r\n\r\nbody", "", nullptr},
    {"304", "HTTP/1.1 304 Not Modified\r\n\r\nbody", "", nullptr},
    {"305", "HTTP/1.1 305 Use Proxy\r\nLocation: http://proxy/\r\n\r\nbody", "", nullptr},
    {"301 fails with its status, body unread",
     "HTTP/1.1 301 Moved\r\nLocation: http://elsewhere/\r\nContent-Length: 5\r\n\r\nmoved", nullptr,
     "user error (ErrorStatus \"301 Moved - " URL_BOB ", Location: http://elsewhere/\")"},
    {"404 fails with its status",
     "HTTP/1.1 404 Not Found\r\nContent-Length: 14\r\n\r\n<p>missing</p>", nullptr,
     "user error (ErrorStatus \"404 Not Found - " URL_BOB "\")"},
    {"500 without framing", "HTTP/1.1 500 Oops\r\n\r\nbroken\n", nullptr,
     "user error (ErrorStatus \"500 Oops - " URL_BOB "\")"},
    {"503 head ended by the end of the stream", "HTTP/1.1 503 Busy\r\nRetry-After: 5\r\n", nullptr,
     "user error (ErrorStatus \"503 Busy - " URL_BOB "\")"},
    {"417 then 200",
     "HTTP/1.1 417 Expectation Failed\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok",
     nullptr},
    {"600", "HTTP/1.1 600 Odd\r\n\r\nbody", nullptr,
     "user error (ErrorParse \"Invalid response: Response code 600 not recognised\")"},
    {"099", "HTTP/1.1 099 Odd\r\n\r\nbody", nullptr,
     "user error (ErrorParse \"Invalid response: Response code 099 not recognised\")"},
    {"code of two characters", "HTTP/1.1 20 OK\r\n\r\nbody", nullptr,
     "user error (ErrorParse \"Invalid response: Response code 20 not recognised\")"},
};

// Every case must give one outcome however the response is cut into receives; the message names
// the case and its first chunk to identify the split.
TEST(HttpExchangeTest, ResponsesSplitAnywhereGiveTheSameOutcome) {
  for (const ResponseCase& c : kResponseCases) {
    const std::string expected =
        c.body != nullptr ? std::string(c.body) : std::string("failure: ") + c.failure;
    // splitsOf comes from test_support.h; every split it returns is checked.
    for (const std::vector<std::string>& chunks : splitsOf(c.response)) {
      ScriptedStream stream(chunks);
      EXPECT_EQ(expected, outcomeOf(exchangeHttpRequest(stream, kRequest, kUrl)))
          << c.what << ", first chunk: '" << chunks.front() << "'";
    }
  }
}

// A stream that ends without its close alert may have been cut by anyone on the way:
// only a body whose own framing says it is whole survives that.
TEST(HttpExchangeTest, AnUncleanEndFailsOnlyABodyReadToTheEndOfTheStream) {
  // Each outcome is the full rendered string, with the "failure: " prefix where the exchange
  // fails.
  static const struct {
    const char* what;
    const char* response;
    const char* outcome;
  } cases[] = {
      {"read to the end", HEAD_200 "\r\na\nb\n", "failure: user error (ErrorClosed)"},
      {"read to the end, empty", HEAD_200 "\r\n", "failure: user error (ErrorClosed)"},
      {"counted", HEAD_200 "Content-Length: 5\r\n\r\nhello", "hello"},
      {"chunked", HEAD_200 "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "hello"},
      {"chunked, the trailer cut", HEAD_200 "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n",
       "hello"},
      {"no body", "HTTP/1.1 204 No Content\r\n", ""},
  };
  // Even a complete body read to the end fails here, while counted and chunked bodies and bodyless
  // answers survive; the cut trailer still counts as whole because the last chunk arrived.
  for (const auto& c : cases) {
    ScriptedStream stream({c.response});
    stream.endUncleanly();
    EXPECT_EQ(c.outcome, outcomeOf(exchangeHttpRequest(stream, kRequest, kUrl))) << c.what;
  }
}

// A peer that sends `prefix`, then `pattern` over and over, and counts the bytes.
class EndlessStream : public ByteStream {
 public:
  // pattern_ must not be empty, since receive takes its index modulo pattern_.size().
  EndlessStream(std::string prefix, std::string pattern)
      : prefix_(std::move(prefix)), pattern_(std::move(pattern)) {}
  // Fills every byte asked for and never ends or fails, so only the reader's own bounds can stop
  // it. With prefix "ab", pattern "x" and capacity 4, the first call yields "abxx" and sent_
  // becomes 4.
  Result<std::size_t> receive(char* buffer, std::size_t capacity) override {
    for (std::size_t i = 0; i < capacity; ++i, ++sent_) {
      buffer[i] = sent_ < prefix_.size() ? prefix_[sent_]
                                         : pattern_[(sent_ - prefix_.size()) % pattern_.size()];
    }
    return capacity;
  }
  // Accepts and drops the request, so only what is received shapes the outcome.
  Result<void> sendAll(std::string_view) override { return {}; }
  // Bytes handed to the reader so far, which tests use to bound how far it read past a limit.
  std::uint64_t bytesSent() const { return sent_; }

 private:
  std::string prefix_;
  std::string pattern_;
  std::uint64_t sent_ = 0;
};

// The ErrorStatus text of `head` followed by a body: the status with its reason phrase,
// the URL asked for, and for 3xx a Location.
std::string statusOutcome(const std::string& head) {
  // The added "\r\n" is the blank line that ends `head`, so `head` must end with its own last CRLF
  // or LF; the HTML after it is the body.
  ScriptedStream stream({head + "\r\n<html><body>error page</body></html>\n"});
  return outcomeOf(exchangeHttpRequest(stream, kRequest, kUrl));
}

// Every head carries a Location, but only 3xx codes put it in the failure text; 599 still counts
// as an error status.
TEST(HttpExchangeTest, ErrorAndRedirectStatusesFailWithTheirStatus) {
  static const struct {
    const char* code;
    const char* reason;
  } kCodes[] = {
      {"300", "Multiple Choices"},
      {"301", "Moved Permanently"},
      {"302", "Found"},
      {"303", "See Other"},
      {"307", "Temporary Redirect"},
      {"308", "Permanent Redirect"},
      {"400", "Bad Request"},
      {"403", "Forbidden"},
      {"404", "Not Found"},
      {"410", "Gone"},
      {"412", "Precondition Failed"},
      {"429", "Too Many Requests"},
      {"500", "Internal Server Error"},
      {"502", "Bad Gateway"},
      {"503", "Service Unavailable"},
      {"599", "Odd"},
  };
  // Only the text is compared; no connection is made.
  const std::string location = "https://www.livejournal.com/misc/fdata.bml?user=bob";
  for (const auto& c : kCodes) {
    const std::string head = std::string("HTTP/1.1 ") + c.code + " " + c.reason +
                             "\r\nLocation: " + location + "\r\nContent-Length: 38\r\n";
    std::string expected =
        std::string("failure: user error (ErrorStatus \"") + c.code + " " + c.reason + " - " + kUrl;
    // The code's first character alone decides whether Location is expected, matching the 3xx
    // rule.
    if (c.code[0] == '3') expected += ", Location: " + location;
    EXPECT_EQ(expected + "\")", statusOutcome(head)) << c.code;
  }
}

// The reason phrase and the location are cut, the URL never: it names the download.
TEST(HttpExchangeTest, StatusTextsAreTrimmedCutAndEscaped) {
  // Reasons and locations are cut to their first 200 characters, so 250 shows the cut.
  const std::string long_reason(250, 'r');
  const std::string long_location = "http://h/" + std::string(250, 'l');
  // Every expected text ends with this, whatever the head.
  const std::string at = std::string(" - ") + kUrl;
  // Rows show that the code and reason are trimmed while inner spaces stay, a bare LF ends the
  // status line too, the first Location in any case wins and is trimmed, a code like 5a0 still
  // fails by status, and quotes, backslashes and non-printing bytes are escaped.
  const struct {
    std::string head;
    std::string text;  // inside the quotes
  } kCases[] = {
      {"HTTP/1.1 404\r\n", "404" + at},
      {"HTTP/1.1 404 \t \r\n", "404" + at},
      {"HTTP/1.1   503 \t  Service   Unavailable  \r\n", "503 Service   Unavailable" + at},
      {"HTTP/1.1 503 Busy\n", "503 Busy" + at},
      {"HTTP/1.1 404 Not Found\r\nLocation: http://h/\r\n", "404 Not Found" + at},
      {"HTTP/1.1 302\r\nlocation:   http://a/  \r\nLocation: http://b/\r\n",
       "302" + at + ", Location: http://a/"},
      {"HTTP/1.1 302 Found\r\n", "302 Found" + at},
      {"HTTP/1.1 5a0 Odd\r\n", "5a0 Odd" + at},
      {"HTTP/1.1 500 " + long_reason + "\r\n", "500 " + long_reason.substr(0, 200) + at},
      {"HTTP/1.1 301 M\r\nLocation: " + long_location + "\r\n",
       "301 M" + at + ", Location: " + long_location.substr(0, 200)},
      {"HTTP/1.1 500 caf\xe9 \"q\" \\ \x1b[0m\r\n", "500 caf\\233 \\\"q\\\" \\\\ \\ESC[0m" + at},
  };
  // Each head goes through statusOutcome, so the HTML body follows it.
  for (const auto& c : kCases) {
    EXPECT_EQ("failure: user error (ErrorStatus \"" + c.text + "\")", statusOutcome(c.head))
        << c.head;
  }
  // The URL is well over 200 characters yet must appear whole.
  const std::string long_url = "http://h/misc/fdata.bml?user=" + std::string(250, 'u');
  ScriptedStream stream({"HTTP/1.1 410 Gone\r\nLocation: http://h/\r\n\r\n"});
  EXPECT_EQ("failure: user error (ErrorStatus \"410 Gone - " + long_url + "\")",
            outcomeOf(exchangeHttpRequest(stream, kRequest, long_url)));
}

TEST(HttpExchangeTest, AnErrorStatusLeavesAnEndlessBodyUnread) {
  // The head is complete and the body never ends, so success is impossible unless the body is left
  // unread.
  EndlessStream stream("HTTP/1.1 503 Service Unavailable\r\n\r\n", "x");
  Result<std::string> exchanged = exchangeHttpRequest(stream, kRequest, kUrl);
  EXPECT_EQ(
      std::string("failure: user error (ErrorStatus \"503 Service Unavailable - ") + kUrl + "\")",
      outcomeOf(exchanged));
  ASSERT_FALSE(exchanged.ok());
  // The failure's kind tells a status failure apart from parse or stream failures.
  EXPECT_EQ(ExchangeKind::kStatus, exchanged.failure().exchangeKind());
  // The head's receive, and not one more.
  EXPECT_LE(stream.bytesSent(), 16384u);
}

TEST(HttpExchangeTest, APeerThatNeverStopsSendingIsCutOffAtTheLimit) {
  // Each answer is 25 bytes; repeated past 1000 bytes, they keep going beyond the limit of 200
  // passed to exchangeHttpRequest.
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  std::string endless_interim;
  while (endless_interim.size() < 1000) endless_interim += interim;
  std::string endless_chunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  while (endless_chunks.size() < 1000) endless_chunks += "5\r\nhello\r\n";
  // The limit counts the whole response, interim answers and chunk data included.
  const std::string too_long =
      "failure: user error (ErrorParse \"readResponse Response longer than 200 bytes\")";
  // One response never reaches a final head, the other never reaches its last chunk, so both cross
  // 200 bytes.
  for (const std::string& response : {endless_interim, endless_chunks}) {
    ScriptedStream stream({response});
    EXPECT_EQ(too_long, outcomeOf(exchangeHttpRequest(stream, kRequest, kUrl, 200)));
  }
  // Up to the limit, a response is read whole (to the end of the stream, which adds an LF
  // to the last line).
  const std::string fits = "HTTP/1.1 200 OK\r\n\r\n" + std::string(181, 'x');
  // The head is 17 + 2 = 19 bytes and the body 181, so the response sits exactly on the limit.
  ASSERT_EQ(200u, fits.size());
  ScriptedStream stream({fits});
  EXPECT_EQ(std::string(181, 'x') + "\n",
            outcomeOf(exchangeHttpRequest(stream, kRequest, kUrl, 200)));
  // Bytes past the limit that the response does not need fail nothing, however the
  // receives happen to cut them.
  const std::string framed = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  // The limit equals the framed response's size, so "and more" lies wholly past it and must not
  // fail the exchange.
  for (const std::vector<std::string>& chunks : splitsOf(framed + "and more")) {
    ScriptedStream more(chunks);
    EXPECT_EQ("ok", outcomeOf(exchangeHttpRequest(more, kRequest, kUrl, framed.size())))
        << chunks.front();
  }
}

// The request is sent once and again after each refusal.
TEST(HttpExchangeTest, The417AnswerMakesTheRequestBeSentAgain) {
  const std::string refused = "HTTP/1.1 417 Expectation Failed\r\n\r\n";
  ScriptedStream stream({refused, refused, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  EXPECT_EQ("ok", outcomeOf(exchangeHttpRequest(stream, kRequest, kUrl)));
  // Three identical sends: the first and two resends.
  EXPECT_EQ(std::vector<std::string>(3, kRequest), stream.sent());
}

// A 417 head that the end of the stream cuts off fails closed and triggers no resend, also when an
// interim answer came first.
TEST(HttpExchangeTest, A417HeadEndedByTheEndOfTheStreamSendsNothingMore) {
  for (const char* response :
       {"HTTP/1.1 417 Expectation Failed\r\n", "HTTP/1.1 417 Expectation Failed\r\nA: b\r\n",
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 417 No\r\nA: b"}) {
    for (const std::vector<std::string>& chunks : splitsOf(response)) {
      ScriptedStream stream(chunks);
      EXPECT_EQ(std::string("failure: ") + kClosed,
                outcomeOf(exchangeHttpRequest(stream, kRequest, kUrl)))
          << response;
      EXPECT_EQ(std::vector<std::string>{kRequest}, stream.sent()) << response;
    }
  }
}

// The resend limit is reached exactly, then passed by one.
TEST(HttpExchangeTest, RepeatedRefusalsEndAfterTheResendLimit) {
  const std::string refused = "HTTP/1.1 417 Expectation Failed\r\n\r\n";
  std::string answers;
  for (int i = 0; i < kMaxRequestResends; ++i) answers += refused;
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

  // kMaxRequestResends refusals and then a success: the last resend is still allowed.
  ScriptedStream last_chance({answers + ok});
  EXPECT_EQ("ok", outcomeOf(exchangeHttpRequest(last_chance, kRequest, kUrl)));
  // The first send plus kMaxRequestResends resends.
  EXPECT_EQ(kMaxRequestResends + 1u, last_chance.sent().size());

  // One refusal more than the limit allows; the 200 after it is never read.
  ScriptedStream refusing({answers + refused + ok});
  // The expected text spells the count as 10, so it must track kMaxRequestResends.
  EXPECT_EQ(
      "failure: user error (ErrorParse \"sendHTTP Response code 417 answered again after 10 "
      "resends of the request\")",
      outcomeOf(exchangeHttpRequest(refusing, kRequest, kUrl)));
  // The last refusal sends nothing more.
  EXPECT_EQ(kMaxRequestResends + 1u, refusing.sent().size());
}

// A broken send is not reported as itself: the read that follows decides, closed on an empty
// stream and a body when an answer arrives.
TEST(HttpExchangeTest, ASendFailureIsReportedByTheReadThatFollows) {
  const Failure broken = Failure::io("", "send", FailureKind::kResourceVanished, "Broken pipe");
  ScriptedStream closed({});
  closed.failSends(broken);
  EXPECT_EQ(std::string("failure: ") + kClosed,
            outcomeOf(exchangeHttpRequest(closed, kRequest, kUrl)));

  ScriptedStream answered({"HTTP/1.1 200 OK\r\n\r\nanswered anyway"});
  answered.failSends(broken);
  EXPECT_EQ("answered anyway\n", outcomeOf(exchangeHttpRequest(answered, kRequest, kUrl)));
}

// The program's own stops are no failure of the peer: they must not turn into ErrorMisc.
const Failure kOwnStops[] = {
    Failure::interrupt(),
    Failure::io("", "recv", FailureKind::kTimeout, "nothing received for 2 seconds"),
};

// Interrupts and timeouts keep their own failure on both the receive and the send side, unlike the
// broken pipe above, which the following read replaces.
TEST(HttpExchangeTest, InterruptAndTimeLimitsPassUnchanged) {
  for (const Failure& stop : kOwnStops) {
    ScriptedStream receiving({"HTTP/1.1 200 OK\r\n"});
    // The head arrives without its blank line, so the reader must receive again and meets the
    // stop.
    receiving.failAfterChunks(stop);
    Result<std::string> received = exchangeHttpRequest(receiving, kRequest, kUrl);
    ASSERT_FALSE(received.ok());
    // Checked apart from the text so an interrupt keeps its kind and not only its wording.
    EXPECT_EQ(stop.isInterrupt(), received.failure().isInterrupt());
    EXPECT_EQ(renderFailureMessage(stop), renderFailureMessage(received.failure()));

    ScriptedStream sending({"HTTP/1.1 200 OK\r\n\r\nok"});
    sending.failSends(stop);
    Result<std::string> sent = exchangeHttpRequest(sending, kRequest, kUrl);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(renderFailureMessage(stop), renderFailureMessage(sent.failure()));
  }
}

// A plain receive failure becomes ErrorMisc holding "op: kind (detail)", with the detail's quotes
// escaped inside the quoted message.
TEST(HttpExchangeTest, AReceiveErrorBecomesErrorMiscWithItsPrintedForm) {
  ScriptedStream stream({"HTTP/1.1 200 OK\r\n\r\npart"});
  stream.failAfterChunks(Failure::io("", "recv", FailureKind::kFailed, "Connection \"reset\""));
  EXPECT_EQ("failure: user error (ErrorMisc \"recv: failed (Connection \\\"reset\\\")\")",
            outcomeOf(exchangeHttpRequest(stream, kRequest, kUrl)));
}

// `bytes` in chunks of `size` bytes: a head of a megabyte split at every byte would take
// too long, and odd sizes still put the boundaries everywhere in a line.
std::vector<std::string> chunksOf(const std::string& bytes, std::size_t size) {
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < bytes.size(); at += size) chunks.push_back(bytes.substr(at, size));
  return chunks;
}

// The byte count in this text must equal kMaxResponseHeadBytes.
const std::string kHeadTooLong =
    "failure: user error (ErrorParse \"readResponse Response head longer than 1048576 bytes\")";

// Repeats `unit` after `text` until it reaches `size` bytes, the last copy cut to fit.
std::string repeatedTo(std::string text, const std::string& unit, std::size_t size) {
  while (text.size() < size) text += unit.substr(0, size - text.size());
  return text;
}

TEST(HttpExchangeTest, ResponseHeadsAreBounded) {
  // Interim answers and blank lines before the status line count toward the same bound.
  const std::size_t bound = kMaxResponseHeadBytes;
  const std::string status = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
  // A head of one long field, `size` bytes up to and including its blank line.
  auto longField = [&](std::size_t size) {
    // Fills to size - 4, then the field's CRLF and the blank line add 4, so the head is exactly
    // `size` bytes; "okay" then yields "ok" by its length of 2.
    return repeatedTo(status + "X: ", "x", size - 4) + "\r\n\r\nokay";
  };
  const std::string interim = "HTTP/1.1 100 Continue\r\nA: b\r\n\r\n";
  std::string interims;  // as many as fit before the final head
  while (interims.size() + interim.size() + status.size() + 2 <= bound) interims += interim;
  // status is 17 + 19 = 36 bytes, so the blank lines take bound - 38 bytes, an even count of whole
  // CRLF pairs, and blank lines, status and blank line end exactly at the bound.
  const std::string blank_lines = repeatedTo("", "\r\n", bound - status.size() - 2);
  // A bare LF line does not end the head, so a bound's worth of them overruns it; a 204 head cut
  // off at the bound still succeeds with an empty body.
  const struct {
    const char* what;
    std::string response;
    const char* body;  // nullptr when the head is too long
  } kCases[] = {
      {"one field, the head exactly at the bound", longField(bound), "ok"},
      {"one field, a byte more", longField(bound + 1), nullptr},
      {"interim answers within the bound", interims + status + "\r\nok", "ok"},
      {"interim answers past the bound", interims + interim + status + "\r\nok", nullptr},
      {"blank lines before the status line, at the bound", blank_lines + status + "\r\nok", "ok"},
      {"blank lines before the status line, past the bound",
       "\r\n" + blank_lines + status + "\r\nok", nullptr},
      {"header lines of a bare LF each", status + std::string(bound, '\n') + "\r\nok", nullptr},
      {"a head cut off by the end of the stream at the bound",
       repeatedTo("HTTP/1.1 204 No\r\nX: ", "x", bound), ""},
  };
  for (const auto& c : kCases) {
    // 4099-byte chunks put receive boundaries at shifting places in the lines.
    ScriptedStream stream(chunksOf(c.response, 4099));
    EXPECT_EQ(c.body != nullptr ? c.body : kHeadTooLong,
              outcomeOf(exchangeHttpRequest(stream, kRequest, kUrl)))
        << c.what;
  }
}

// Every pattern keeps the head from ending; the reader must fail at the bound.
TEST(HttpExchangeTest, AnEndlessHeadStopsAtTheBoundWithoutReadingOn) {
  static const struct {
    const char* prefix;
    const char* pattern;
  } kCases[] = {
      {"", "x"},                                     // a status line without end
      {"", "\r\n"},                                  // blank lines before it
      {"", "HTTP/1.1 100 Continue\r\n\r\n"},         // interim answers
      {"HTTP/1.1 200 OK\r\n", "a\n"},                // header lines
      {"HTTP/1.1 200 OK\r\nX: ", "y"},               // one header line without end
      {"HTTP/1.1 200 OK\r\nX: y\r\n", " more\r\n"},  // continuation lines
  };
  for (const auto& c : kCases) {
    EndlessStream stream(c.prefix, c.pattern);
    EXPECT_EQ(kHeadTooLong, outcomeOf(exchangeHttpRequest(stream, kRequest, kUrl))) << c.pattern;
    // No more than one receive beyond the bound was asked for.
    EXPECT_LE(stream.bytesSent(), kMaxResponseHeadBytes + 16384) << c.pattern;
  }
}

// Continuation lines are trimmed on both sides and joined with one space, so " 0 \r\n" turns "v"
// into "v 0"; 100000 of them check that joining scales.
TEST(ResponseHeadTest, ManyContinuationLinesJoinIntoOneValue) {
  std::string head = "HTTP/1.1 200 OK\r\nX: v\r\n";
  std::string value = "v";
  for (int i = 0; i < 100000; ++i) {
    const std::string word = std::to_string(i % 10);
    head += (i % 2 == 0 ? " " : "\t ") + word + " \r\n";
    value += " " + word;
  }
  // "Y: z" after them checks that the head continues normally past the run.
  ScriptedStream stream(chunksOf(head + "Y: z\r\n\r\n", 5000));
  LineReader reader(stream);
  Result<ResponseHead> parsed = readResponseHead(reader);
  ASSERT_TRUE(parsed.ok()) << renderFailureMessage(parsed.failure());
  ASSERT_EQ(2u, parsed->fields.size());
  EXPECT_EQ("X", parsed->fields[0].first);
  // EXPECT_TRUE keeps a failure from printing the long value.
  EXPECT_TRUE(parsed->fields[0].second == value);
  EXPECT_EQ((HeaderField{"Y", "z"}), parsed->fields[1]);
}

TEST(LineReaderTest, ALineLimitedToAPositionOfTheStream) {
  ScriptedStream stream({"ab\ncd", "ef\ngh"});
  LineReader reader(stream);
  std::string line;
  // "ab\n" ends at stream position 3, exactly the limit, so it is handed out.
  Result<bool> within = reader.readLineWithin(3, line);
  ASSERT_TRUE(within.ok() && *within);
  EXPECT_EQ("ab\n", line);
  // "cdef\n" would end at 8: past 7, nothing is handed out; at 8 it fits.
  within = reader.readLineWithin(7, line);
  ASSERT_TRUE(within.ok());
  EXPECT_FALSE(*within);
  within = reader.readLineWithin(8, line);
  ASSERT_TRUE(within.ok() && *within);
  EXPECT_EQ("cdef\n", line);
  // A last line cut off by the end of the stream counts the bytes received.
  within = reader.readLineWithin(10, line);
  ASSERT_TRUE(within.ok() && *within);
  EXPECT_EQ("gh\n", line);
}

// Each line keeps its own CRLF or LF; after the last line an empty line signals the end, and any
// later read fails closed.
TEST(LineReaderTest, LinesKeepTheirEndsAndAnUnendedLastLineGainsAnLf) {
  ScriptedStream stream({"a\r\nb", "\nc"});
  LineReader reader(stream);
  std::string line;
  for (const char* expected : {"a\r\n", "b\n", "c\n", ""}) {
    ASSERT_TRUE(reader.readLine(line).ok());
    EXPECT_EQ(expected, line);
  }
  EXPECT_EQ(kClosed, failureOf(reader.readLine(line)));
  std::string bytes;
  // A counted read of zero bytes fails too once the end is known.
  EXPECT_EQ(kClosed, failureOf(reader.readBytes(0, bytes)));
  // The end is remembered: the source is not asked again.
  EXPECT_EQ(1, stream.receivesAfterEnd());
}

// A counted read at the end succeeds with what there is; the end is reported only by the line read
// that comes after.
TEST(LineReaderTest, ACountedReadAtTheEndReturnsFewerBytesAndDoesNotClose) {
  ScriptedStream stream({"ab", "c"});
  LineReader reader(stream);
  std::string bytes;
  ASSERT_TRUE(reader.readBytes(5, bytes).ok());
  EXPECT_EQ("abc", bytes);
  ASSERT_TRUE(reader.readBytes(5, bytes).ok());
  // The second call succeeds and `bytes` still holds "abc".
  EXPECT_EQ("abc", bytes);
  std::string line = "x";
  ASSERT_TRUE(reader.readLine(line).ok());
  // The empty line replaces "x": this is the end signal.
  EXPECT_EQ("", line);
  EXPECT_EQ(kClosed, failureOf(reader.readBytes(0, bytes)));
}

// The counted read leaves the rest of the same receive buffered for the line read.
TEST(LineReaderTest, ACountedReadTakesNoMoreThanItsCount) {
  ScriptedStream stream({"abcdef\n"});
  LineReader reader(stream);
  std::string bytes;
  ASSERT_TRUE(reader.readBytes(2, bytes).ok());
  std::string line;
  ASSERT_TRUE(reader.readLine(line).ok());
  EXPECT_EQ("ab", bytes);
  EXPECT_EQ("cdef\n", line);
}

TEST(LineReaderTest, LongLinesSpanManyReceives) {
  // Each line is 100002 bytes, so reads must join many receives and split where the first line
  // ends.
  const std::string long_line = std::string(100000, 'x') + "\r\n";
  ScriptedStream stream({long_line + long_line});
  LineReader reader(stream);
  std::string line;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(reader.readLine(line).ok());
    EXPECT_EQ(long_line, line);
  }
}

// "A:  x: y \t" splits at its first colon into "A" and the trimmed "x: y"; "B:" gives an empty
// value; "  2" continues C as "1 2".
TEST(ResponseHeadTest, FieldsAreSplitAtTheFirstColonAndTrimmed) {
  ScriptedStream stream({"HTTP/1.1 200 OK\r\nA:  x: y \t\r\nB:\r\nC: 1\r\n  2\r\n\r\n"});
  LineReader reader(stream);
  Result<ResponseHead> head = readResponseHead(reader);
  ASSERT_TRUE(head.ok());
  EXPECT_EQ("200", head->status_code);
  EXPECT_EQ((std::vector<HeaderField>{{"A", "x: y"}, {"B", ""}, {"C", "1 2"}}), head->fields);
  // Field names match in any case.
  EXPECT_EQ("x: y", findHeaderField(*head, "a").value_or("absent"));
  EXPECT_FALSE(findHeaderField(*head, "D").has_value());
}

// The table shows the rule: three characters, a first digit of 1 to 5 and two lowercase hex digits
// after it; 1xx are interim except 101, 417 is resent, 204, 205, 304 and 305 have no body, and
// other 3xx, 4xx and 5xx fail.
TEST(StatusDecisionTest, EachCodeHasItsAction) {
  static const struct {
    const char* code;
    StatusAction action;
  } kCases[] = {
      {"100", StatusAction::kInterim},       {"101", StatusAction::kEmptyBody},
      {"102", StatusAction::kInterim},       {"1ff", StatusAction::kInterim},
      {"200", StatusAction::kReadBody},      {"204", StatusAction::kEmptyBody},
      {"205", StatusAction::kEmptyBody},     {"206", StatusAction::kReadBody},
      {"2a0", StatusAction::kReadBody},      {"301", StatusAction::kFailStatus},
      {"304", StatusAction::kEmptyBody},     {"305", StatusAction::kEmptyBody},
      {"314", StatusAction::kFailStatus},    {"404", StatusAction::kFailStatus},
      {"417", StatusAction::kResend},        {"418", StatusAction::kFailStatus},
      {"407", StatusAction::kFailStatus},    {"500", StatusAction::kFailStatus},
      {"504", StatusAction::kFailStatus},    {"5ff", StatusAction::kFailStatus},
      {"000", StatusAction::kUnrecognised},  {"099", StatusAction::kUnrecognised},
      {"600", StatusAction::kUnrecognised},  {"700", StatusAction::kUnrecognised},
      {"800", StatusAction::kUnrecognised},  {"999", StatusAction::kUnrecognised},
      {"a00", StatusAction::kUnrecognised},  {"F04", StatusAction::kUnrecognised},
      {"2x0", StatusAction::kUnrecognised},  {"20", StatusAction::kUnrecognised},
      {"2000", StatusAction::kUnrecognised}, {"", StatusAction::kUnrecognised},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.action, decideStatus(c.code)) << "code: '" << c.code << "'";
  }
}

// Leading spaces and tabs are skipped and the leading digits are taken; any text after them is
// ignored unless it completes a fraction or exponent ("5.0", "5e3"), which rejects the value.
// Signs and a leading point are rejected, and values past 64 bits saturate to the largest uint64.
TEST(ContentLengthTest, ALeadingDecimalIntegerIsTheLength) {
  constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  static const struct {
    const char* value;
    std::optional<std::uint64_t> length;
  } kCases[] = {
      {"5", 5},
      {"  \t5", 5},
      {"007", 7},
      {"0", 0},
      {"5abc", 5},
      {"5 6", 5},
      {"5.", 5},
      {"5e", 5},
      {"5e+", 5},
      {"5.0", {}},
      {"5e3", {}},
      {"5E+3", {}},
      {"5e-3", {}},
      {"abc", {}},
      {"", {}},
      {"-5", {}},
      {"+5", {}},
      {".5", {}},
      {"18446744073709551614", kAll - 1},
      {"18446744073709551615", kAll},
      {"18446744073709551616", kAll},
      {"99999999999999999999999", kAll},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.length, parseContentLength(c.value)) << "value: '" << c.value << "'";
  }
}

}  // namespace
}  // namespace kinreaders
