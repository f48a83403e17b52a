/*
 * Tests Failure, the program's failure value, and the text helpers that render it. A failure is a
 * program error, an I/O failure with file, operation, kind and system text, a user error, an
 * exchange failure of some ExchangeKind, or an exchange that wraps a cause. The tests check the
 * rendered message of each shape, the kind and cause a caller can inspect, and wrapping passing
 * timeouts and the interrupt through. They also cover the error-number mapping and the escaping
 * used for the final failure line and for quoted text.
 */
#include "base/failure.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kinreaders {
namespace {

// I/O failures render as "file: operation: kind (text)", leaving out an empty file and an empty
// text. kClosed renders without text, and every other exchange kind quotes its text with escapes.
// The é in "café" (code point 233) prints as \233. A wrapped cause is rendered in parentheses
// after the text, or alone when the text is empty.
TEST(FailureTest, RendersEachShape) {
  static const struct {
    Failure failure;
    const char* message;
  } kCases[] = {
      {Failure::programError("getRequest: Not a valid URL - http://h/x y"),
       "getRequest: Not a valid URL - http://h/x y"},
      {Failure::io("friends_a.txt", "openFile", FailureKind::kPermissionDenied,
                   "Permission denied"),
       "friends_a.txt: openFile: permission denied (Permission denied)"},
      {Failure::io("<stdout>", "hFlush", FailureKind::kResourceExhausted, ""),
       "<stdout>: hFlush: resource exhausted"},
      {Failure::io("", "connect", FailureKind::kDoesNotExist, "No route"),
       "connect: does not exist (No route)"},
      // The kind and the C library's text of the error number.
      {Failure::fromErrorNumber("friends_a.txt", "openFile", ENOENT),
       "friends_a.txt: openFile: does not exist (No such file or directory)"},
      {Failure::fromErrorNumber("<stdout>", "commitAndReleaseBuffer", EPIPE),
       "<stdout>: commitAndReleaseBuffer: resource vanished (Broken pipe)"},
      {Failure::userError("ErrorClosed"), "user error (ErrorClosed)"},
      {Failure::userError(""), "user error"},
      {Failure::exchange(ExchangeKind::kClosed, ""), "user error (ErrorClosed)"},
      {Failure::exchange(ExchangeKind::kParse, "bad \"line\"\r\n"),
       "user error (ErrorParse \"bad \\\"line\\\"\\r\\n\")"},
      {Failure::exchange(ExchangeKind::kParse, ""), "user error (ErrorParse \"\")"},
      {Failure::exchange(ExchangeKind::kMisc, "recv: failed (reset)"),
       "user error (ErrorMisc \"recv: failed (reset)\")"},
      {Failure::exchange(ExchangeKind::kStatus, "503 Service Unavailable"),
       "user error (ErrorStatus \"503 Service Unavailable\")"},
      {Failure::exchange(ExchangeKind::kTls, "h: certificate expired (caf\xc3\xa9)"),
       "user error (ErrorTLS \"h: certificate expired (caf\\233)\")"},
      {Failure::exchange(ExchangeKind::kService, "! no such user - http://h/"),
       "user error (ErrorService \"! no such user - http://h/\")"},
      // A wrapped cause is rendered inside the quoted text, escapes and all.
      {Failure::wrapping(ExchangeKind::kMisc, "",
                         Failure::io("", "recv", FailureKind::kFailed, "Connection \"reset\"")),
       "user error (ErrorMisc \"recv: failed (Connection \\\"reset\\\")\")"},
      {Failure::wrapping(ExchangeKind::kTls, "h: TLS handshake failed",
                         Failure::io("", "recv", FailureKind::kFailed, "reset")),
       "user error (ErrorTLS \"h: TLS handshake failed (recv: failed (reset))\")"},
      {Failure::wrapping(
           ExchangeKind::kTls, "h: the system's TLS could not be loaded",
           Failure::io("secur32.dll", "LoadLibraryExW", FailureKind::kDoesNotExist, "not found")),
       "user error (ErrorTLS \"h: the system's TLS could not be loaded (secur32.dll: "
       "LoadLibraryExW: does not exist (not found))\")"},
      {Failure::wrapping(ExchangeKind::kMisc, "", Failure::programError("")),
       "user error (ErrorMisc \"\")"},
      {Failure::wrapping(ExchangeKind::kTls, "h: TLS handshake failed",
                         Failure::wrapping(ExchangeKind::kMisc, "", Failure::userError("x"))),
       "user error (ErrorTLS \"h: TLS handshake failed (user error (ErrorMisc \\\"user error "
       "(x)\\\"))\")"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.message, renderFailureMessage(c.failure));
}

// A caller can act on the kind of an exchange failure without reading its text.
TEST(FailureTest, ExchangeFailuresKeepTheirKindAndText) {
  // An exchange failure reports kUserError as its general kind, and text() keeps the raw text, not
  // the rendered message.
  const Failure status = Failure::exchange(ExchangeKind::kStatus, "404");
  ASSERT_TRUE(status.isExchange());
  EXPECT_EQ(ExchangeKind::kStatus, status.exchangeKind());
  EXPECT_EQ(FailureKind::kUserError, status.kind());
  EXPECT_EQ("404", status.text());
  // A user error with the text "ErrorClosed" renders exactly like a closed exchange but is not
  // one, so callers must use isExchange, not the message.
  EXPECT_FALSE(Failure::userError("ErrorClosed").isExchange());
}

// The wrapped failure stays a value a caller can look at, not only text.
TEST(FailureTest, WrappingKeepsTheCause) {
  const Failure wrapped = Failure::wrapping(ExchangeKind::kMisc, "",
                                            Failure::io("", "recv", FailureKind::kFailed, "reset"));
  ASSERT_TRUE(wrapped.isExchange());
  EXPECT_EQ(ExchangeKind::kMisc, wrapped.exchangeKind());
  ASSERT_NE(nullptr, wrapped.cause());
  EXPECT_EQ("recv", wrapped.cause()->operation());
  EXPECT_EQ(FailureKind::kFailed, wrapped.cause()->kind());
  // A copy still has its cause and renders the same.
  const Failure copy = wrapped;
  EXPECT_EQ(renderFailureMessage(wrapped), renderFailureMessage(copy));
  EXPECT_EQ(nullptr, Failure::exchange(ExchangeKind::kMisc, "x").cause());
}

// The program's own stops are no failure of the peer: wrapping hands them back as they are.
TEST(FailureTest, WrappingPassesTimeLimitsAndTheInterruptThrough) {
  // A timeout wrapped as a TLS failure comes back unchanged: not an exchange, and rendered without
  // the TLS text.
  const Failure timeout =
      Failure::io("", "recv", FailureKind::kTimeout, "nothing received for 2 seconds");
  const Failure wrapped_timeout =
      Failure::wrapping(ExchangeKind::kTls, "h: TLS handshake failed", timeout);
  EXPECT_FALSE(wrapped_timeout.isExchange());
  EXPECT_EQ(renderFailureMessage(timeout), renderFailureMessage(wrapped_timeout));
  EXPECT_TRUE(Failure::wrapping(ExchangeKind::kMisc, "", Failure::interrupt()).isInterrupt());
}

TEST(FailureTest, OnlyTimeLimitsAndTheInterruptEndTheRunAsTheyAre) {
  static const struct {
    Failure failure;
    bool as_it_is;
  } kCases[] = {
      {Failure::interrupt(), true},
      {Failure::io("", "recv", FailureKind::kTimeout, "nothing received for 2 seconds"), true},
      {Failure::io("", "recv", FailureKind::kFailed, "reset"), false},
      {Failure::userError("timeout"), false},
      {Failure::exchange(ExchangeKind::kClosed, ""), false},
      {Failure::programError("x"), false},
  };
  // Only the interrupt and an I/O failure of kind kTimeout count; a user error whose text says
  // "timeout" does not.
  for (const auto& c : kCases) {
    EXPECT_EQ(c.as_it_is, isTimeoutOrInterrupt(c.failure)) << renderFailureMessage(c.failure);
  }
}

TEST(FailureTest, ErrorNumbersSelectKinds) {
  static const struct {
    int error_number;
    const char* kind;
  } kCases[] = {
      {EEXIST, "already exists"},
      {ENOENT, "does not exist"},
      {ECHILD, "does not exist"},
      {EDEADLK, "resource busy"},
      {ENOSPC, "resource exhausted"},
      {ENOLCK, "resource exhausted"},
      {ENOTTY, "illegal operation"},
      {EFBIG, "permission denied"},
      {EROFS, "permission denied"},
      {ENOTEMPTY, "unsatisified constraints"},
      {ENAMETOOLONG, "invalid argument"},
      {EILSEQ, "invalid argument"},
      {EISDIR, "inappropriate type"},
      {ENOTDIR, "inappropriate type"},
      {EIO, "hardware fault"},
      {ERANGE, "unsupported operation"},
      {EXDEV, "unsupported operation"},
      {EPIPE, "resource vanished"},
      {EINTR, "interrupted"},
      {ECONNREFUSED, "failed"},
      {ETIMEDOUT, "failed"},
      {0, "failed"},
  };
  // Error numbers without a kind of their own, here ECONNREFUSED, ETIMEDOUT and 0, fall back to
  // "failed".
  for (const auto& c : kCases) {
    EXPECT_STREQ(c.kind, kindText(kindForErrorNumber(c.error_number))) << c.error_number;
  }
}

// formatFailureLine prefixes the program name and ": " and ends the line with LF. Control
// characters become escape names, and code points above 255 become decimal escapes, so € (8364) is
// \8364. Latin-1 characters come out as one raw byte (é as 0xE9), while quotes and backslashes
// stay as they are. \& follows an escape whose next character would change its reading, as \SO
// before H or \155 before 5.
TEST(FailureTest, FailureLineEscapesWhatCouldDriveATerminal) {
  static const struct {
    const char* message;  // UTF-8
    const char* line;     // bytes
  } kCases[] = {
      {"plain text", "prog: plain text\n"},
      {"a\r\nb\tc", "prog: a\\r\\nb\\tc\n"},
      {"\x1b[31mred", "prog: \\ESC[31mred\n"},
      {"del\x7f", "prog: del\\DEL\n"},
      {"c1 \xc2\x9b"
       "5",
       "prog: c1 \\155\\&5\n"},
      {"latin \xc3\xa9 stays", "prog: latin \xe9 stays\n"},
      {"wide \xe2\x82\xac", "prog: wide \\8364\n"},
      {"so \x0eH", "prog: so \\SO\\&H\n"},
      {"quote \" and \\ stay", "prog: quote \" and \\ stay\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.line, formatFailureLine("prog", c.message));
}

// quoteForPrinting wraps the text in quotes and escapes quotes and backslashes as well. It decodes
// UTF-8, so é becomes \233, and inserts \& only where a following digit, or the H after \SO, would
// join the escape.
TEST(FailureTest, QuotesForPrinting) {
  static const struct {
    std::string text;
    const char* printed;
  } kCases[] = {
      {"HTTP/1.1\r\n", "\"HTTP/1.1\\r\\n\""},
      {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
      {std::string("\0\x01\x07\x08\x0b\x0c\x1f\x7f", 8), "\"\\NUL\\SOH\\a\\b\\v\\f\\US\\DEL\""},
      {"\x0eH \x0e"
       "A",
       "\"\\SO\\&H \\SOA\""},
      {"\xc3\xa9"
       "1 \xc3\xa9x",
       "\"\\233\\&1 \\233x\""},
      {"", "\"\""},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.printed, quoteForPrinting(c.text));
}

}  // namespace
}  // namespace kinreaders
