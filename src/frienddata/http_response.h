#ifndef KINREADERS_FRIENDDATA_HTTP_RESPONSE_H_
#define KINREADERS_FRIENDDATA_HTTP_RESPONSE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_source.h"
#include "base/result.h"

// The HTTP/1.1 exchange of one friend-data download, over any ByteStream. Everything
// here is bytes: a response byte is a char, nothing is decoded.
//
// An unsuccessful exchange fails with an exchange failure (Failure::exchange) of kind
// kClosed, kParse, kMisc or kStatus, printed "ErrorClosed", "ErrorParse <quoted text>",
// "ErrorMisc <quoted text>" or "ErrorStatus <quoted text>", each response byte in the
// text taken as one character. ErrorMisc wraps the failed receive as its cause
// (Failure::wrapping); an interrupt and the time limits of the stream pass through
// unchanged (isTimeoutOrInterrupt).
namespace kinreaders {

// The most one response may bring, head and body together: more than ten times the
// largest friend list (a line per user, a few megabytes), yet small enough that a run
// holding one such answer, its text and its cache file stays within a few hundred
// megabytes.
inline constexpr std::uint64_t kMaxResponseBytes = std::uint64_t{64} << 20;

// The most the response heads of one exchange may take together: the lines before each
// status line, the status lines and the header lines of every interim, 417 and final
// answer. Real heads take a few hundred bytes; without a bound of its own a head could
// take as much memory as a whole response, and many times its size.
inline constexpr std::uint64_t kMaxResponseHeadBytes = std::uint64_t{1} << 20;

// Lines and counted bytes from a ByteSource, with the end-of-stream rule of a request
// sent with "Connection: close": once a line read meets the end of the stream with
// nothing before it, the connection counts as closed, and every later read fails with
// ErrorClosed.
class LineReader {
 public:
  // Fails with ErrorParse once a read needs more than the first `max_bytes` of the
  // stream and the peer sends more: a peer that sends without end (interim answers,
  // header lines, chunks) must not keep the run going, or fill the memory, forever.
  explicit LineReader(ByteSource& source, std::uint64_t max_bytes = kMaxResponseBytes)
      : source_(source), max_bytes_(max_bytes) {}

  // Replaces `line` with the bytes up to and including the next LF. Bytes that the end of
  // the stream cuts off get an LF appended; at the end of the stream `line` becomes
  // empty and the connection counts as closed. Fails with ErrorClosed once closed, with
  // ErrorMisc when the source fails.
  Result<void> readLine(std::string& line);

  // The same for a line that must end within the first `limit` bytes of the stream.
  // Returns false, handing out nothing, when it would end later; to find that out it
  // holds no more than one receive beyond the limit.
  Result<bool> readLineWithin(std::uint64_t limit, std::string& line);

  // Appends the next `count` bytes to `out`, fewer when the stream ends first (which does
  // not close the connection). `out` reserves room for no more than the bound lets
  // come, so `count` may be anything the peer claims. Fails with ErrorClosed once
  // closed, even for a count of 0.
  Result<void> readBytes(std::uint64_t count, std::string& out);

  // Appends every byte up to the end of the stream to `out`, and an LF when the last of
  // them is not one, then counts the connection as closed: the same as reading lines
  // to the end and joining them, without holding a line and the body at once. Fails
  // with ErrorClosed once closed, and when the source's end was not a clean one
  // (ByteSource::endedCleanly): then nothing tells the whole body from a cut one.
  Result<void> readToEnd(std::string& out);

  // True once a line read has met the end of the stream.
  bool closed() const { return closed_; }

 private:
  // Receives more bytes into buffer_; false at the end of the stream.
  Result<bool> fill();

  ByteSource& source_;
  const std::uint64_t max_bytes_;
  std::uint64_t received_ = 0;
  std::string receive_space_;
  std::string buffer_;
  std::size_t start_ = 0;  // buffer_ before start_ has been handed out
  bool end_of_stream_ = false;
  bool closed_ = false;
};

// A header field as received: name (compared without regard to letter case) and value
// without surrounding white space.
using HeaderField = std::pair<std::string, std::string>;

struct ResponseHead {
  std::string status_code;    // the second word of the status line
  std::string reason_phrase;  // the rest of it, without surrounding white space
  std::vector<HeaderField> fields;
};

// Reads a response head: skips lines that are exactly CR LF, takes the next line as the
// status line, then header lines up to a line that is exactly CR LF or the end of the
// stream. Lines without ":" are dropped; a line that begins with a space or a tab
// continues the field before it (joined with one space). Fails with ErrorClosed when the
// stream ends before the status line, with ErrorParse when the status line has fewer
// than two words or when the head ends past the first `max_head_bytes` of the stream.
Result<ResponseHead> readResponseHead(LineReader& reader,
                                      std::uint64_t max_head_bytes = kMaxResponseHeadBytes);

// The value of the first field named `name` (any letter case), or nullopt.
std::optional<std::string_view> findHeaderField(const ResponseHead& head, std::string_view name);

// What a status code calls for.
enum class StatusAction {
  kInterim,       // 1xx but 101: read another response head
  kEmptyBody,     // 101, 204, 205, 304, 305: done, no body is read
  kResend,        // 417: send the request again and read another head
  kReadBody,      // any other 2xx
  kFailStatus,    // any other 3xx to 5xx: fail with ErrorStatus, the body unread
  kUnrecognised,  // first digit 0 or 6 to f, or not three hexadecimal digits
};

// The action for `code`, the status line's second word. Each of its three characters is
// a hexadecimal digit.
StatusAction decideStatus(std::string_view code);

// The number a Content-Length value starts with: white space, then decimal digits, other
// text after them ignored. nullopt when there are no digits or a fraction or an exponent
// follows them. A number too large for 64 bits gives UINT64_MAX, more than any response
// may bring.
std::optional<std::uint64_t> parseContentLength(std::string_view value);

// Reads the body that `head` announces: chunked when a Transfer-Encoding field is
// present (any other coding fails with ErrorParse), else the Content-Length bytes (an
// unreadable value fails with ErrorParse, a stream that ends before them with
// ErrorClosed), else all lines to the end of the stream, which must end cleanly
// (ErrorClosed otherwise, see LineReader::readToEnd).
// The first occurrence of a field counts.
Result<std::string> readResponseBody(LineReader& reader, const ResponseHead& head);

// How often a 417 answer may make the request be sent again; one more 417 fails.
inline constexpr int kMaxRequestResends = 10;

// Sends `request` over `stream` and returns the body of the response, after interim
// answers are passed over and a 417 answer has made the request be sent again (unless
// its head was ended by the end of the stream, which closes the connection); empty for
// a status whose answer has no body. An error or redirect status (kFailStatus) fails
// with ErrorStatus and leaves the body unread; its text is the code as received, then
// one space and the reason phrase when there is one, then " - " and `url` (the URL the
// request asks for, ASCII), then for a 3xx answer with a Location field ", Location: "
// and the first one's value, the reason phrase and the value each cut to their first
// 200 bytes. A failure to send is not reported by itself: the read that follows meets
// the closed connection. Fails with the exchange failures above, with ErrorParse once
// the response passes `max_response_bytes` or its heads together pass `max_head_bytes`.
// Touches only `stream`.
Result<std::string> exchangeHttpRequest(ByteStream& stream, std::string_view request,
                                        std::string_view url,
                                        std::uint64_t max_response_bytes = kMaxResponseBytes,
                                        std::uint64_t max_head_bytes = kMaxResponseHeadBytes);

// The final answer of an exchange: its head, and its body (empty when it has none).
struct HttpAnswer {
  ResponseHead head;
  std::string body;
};

// The same exchange, for a service whose error answers carry a document: an answer whose
// status code is one of `error_bodies_read` (such as "404") has its body read, within the
// same bounds, as a successful answer's is, and is handed over with its head. Every
// other status fails or passes exactly as exchangeHttpRequest says.
Result<HttpAnswer> exchangeHttpAnswer(ByteStream& stream, std::string_view request,
                                      std::string_view url,
                                      std::span<const std::string_view> error_bodies_read,
                                      std::uint64_t max_response_bytes = kMaxResponseBytes,
                                      std::uint64_t max_head_bytes = kMaxResponseHeadBytes);

// The ErrorStatus failure that exchangeHttpRequest gives for the answer `head` to the
// request for `url`.
Failure errorStatusFailure(const ResponseHead& head, std::string_view url);

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_HTTP_RESPONSE_H_
