#include "frienddata/http_response.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/ascii.h"
#include "base/unicode.h"

namespace kinreaders {
namespace {

constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kReceiveSize = 16384;

Failure errorClosed() { return Failure::exchange(ExchangeKind::kClosed, {}); }

// `text` holds response bytes, each printed as the character of its value.
Failure errorParse(std::string_view text) {
  std::string characters;
  appendBytesAsCharacters(characters, text);
  return Failure::exchange(ExchangeKind::kParse, std::move(characters));
}

Failure errorMisc(Failure receive_failure) {
  return Failure::wrapping(ExchangeKind::kMisc, {}, std::move(receive_failure));
}

// What an ErrorStatus text keeps of a reason phrase or a location: enough to tell one
// answer from another, not a whole page a peer might put there.
constexpr std::size_t kMaxStatusPieceBytes = 200;

// "503 Service Unavailable - <url>", "404 - <url>",
// "301 Moved Permanently - <url>, Location: https://...". The URL tells which of many
// downloads failed; it has passed the URL check, so it is kept whole.
Failure errorStatus(const ResponseHead& head, std::string_view url) {
  std::string text = head.status_code;
  if (!head.reason_phrase.empty()) {
    text += ' ';
    text += std::string_view(head.reason_phrase).substr(0, kMaxStatusPieceBytes);
  }
  text += " - ";
  text += url;
  if (head.status_code[0] == '3') {
    if (std::optional<std::string_view> location = findHeaderField(head, "Location")) {
      text += ", Location: ";
      text += location->substr(0, kMaxStatusPieceBytes);
    }
  }
  std::string characters;
  appendBytesAsCharacters(characters, text);
  return Failure::exchange(ExchangeKind::kStatus, std::move(characters));
}

std::string_view trimWhiteSpace(std::string_view text) {
  while (!text.empty() && isAsciiWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Saturates instead of wrapping: a size beyond 64 bits means "all that comes".
void appendDigit(std::uint64_t& value, int base, int digit) {
  const std::uint64_t limit = (kUnbounded - static_cast<std::uint64_t>(digit)) / base;
  value = value > limit ? kUnbounded : value * base + static_cast<std::uint64_t>(digit);
}

std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && isAsciiWhiteSpace(line[pos])) ++pos;
    const std::size_t begin = pos;
    while (pos < line.size() && !isAsciiWhiteSpace(line[pos])) ++pos;
    if (pos > begin) words.push_back(line.substr(begin, pos - begin));
  }
  return words;
}

// Turns header lines into fields as they arrive: a continuation line joins the line
// before it first, then a line without ":" is dropped. Joining appends in place, so a
// field of many continuation lines costs time in proportion to its length.
class HeaderFieldCollector {
 public:
  void take(const std::string& line) {
    const bool continues = isSpaceOrTab(line[0]);
    if (continues && started_) {
      joinToPending(line);
      return;
    }
    finishPending();
    pending_ = line;
    started_ = true;
  }

  std::vector<HeaderField> finish() {
    finishPending();
    return std::move(fields_);
  }

 private:
  // pending_ becomes its own text and the line's, each without surrounding white space,
  // with one space between them.
  void joinToPending(std::string_view line) {
    while (!pending_.empty() && isAsciiWhiteSpace(pending_.back())) pending_.pop_back();
    // Only a first line, or one joined from nothing but white space, starts with white
    // space; each is shorter than a line read, so these erasures stay linear.
    std::size_t leading = 0;
    while (leading < pending_.size() && isAsciiWhiteSpace(pending_[leading])) ++leading;
    pending_.erase(0, leading);
    pending_ += ' ';
    pending_ += trimWhiteSpace(line);
  }

  void finishPending() {
    if (!started_) return;
    const std::size_t colon = pending_.find(':');
    if (colon == std::string::npos) return;
    fields_.emplace_back(pending_.substr(0, colon),
                         std::string(trimWhiteSpace(std::string_view(pending_).substr(colon + 1))));
  }

  bool started_ = false;
  std::string pending_;  // the last line, with what has joined it so far
  std::vector<HeaderField> fields_;
};

// Reads one line of a response head, which must end within `max_head_bytes` of the
// stream's start.
Result<void> readHeadLine(LineReader& reader, std::uint64_t max_head_bytes, std::string& line) {
  Result<bool> within = reader.readLineWithin(max_head_bytes, line);
  if (!within.ok()) return within.takeFailure();
  if (!*within) {
    return errorParse("readResponse Response head longer than " + std::to_string(max_head_bytes) +
                      " bytes");
  }
  return {};
}

// The value of the hexadecimal digits at the start of `line`; 0 when there are none.
std::uint64_t parseChunkSize(std::string_view line) {
  std::uint64_t size = 0;
  for (char c : line) {
    const int digit = asciiHexDigitValue(c);
    if (digit < 0) break;
    appendDigit(size, 16, digit);
  }
  return size;
}

// Lines up to and including one that is exactly CR LF or the end of the stream.
Result<void> skipLinesThroughBlank(LineReader& reader) {
  std::string line;
  do {
    KINREADERS_RETURN_IF_FAILED(reader.readLine(line));
  } while (line != "\r\n" && !line.empty());
  return {};
}

Result<std::string> readChunkedBody(LineReader& reader) {
  std::string body;
  std::string line;
  for (;;) {
    KINREADERS_RETURN_IF_FAILED(reader.readLine(line));
    const std::uint64_t size = parseChunkSize(line);
    if (size == 0) break;
    KINREADERS_RETURN_IF_FAILED(reader.readBytes(size, body));
    // The line end after the chunk's data; what it holds is of no interest.
    KINREADERS_RETURN_IF_FAILED(reader.readLine(line));
  }
  // Trailer fields are not part of the body.
  KINREADERS_RETURN_IF_FAILED(skipLinesThroughBlank(reader));
  return body;
}

Result<HttpAnswer> readAnswer(LineReader& reader, ResponseHead head) {
  Result<std::string> body = readResponseBody(reader, head);
  if (!body.ok()) return body.takeFailure();
  return HttpAnswer{std::move(head), std::move(*body)};
}

// Sends `request`; of its failures only our own stops matter here, since a broken
// connection is reported by the read that follows.
Result<void> sendRequest(ByteStream& stream, std::string_view request) {
  Result<void> sent = stream.sendAll(request);
  if (!sent.ok() && isTimeoutOrInterrupt(sent.failure())) return sent;
  return {};
}

}  // namespace

Result<bool> LineReader::fill() {
  if (end_of_stream_) return false;
  if (start_ > 0 && start_ * 2 >= buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  // Each receive lands in space of its own: growing buffer_ by a whole receive would
  // zero that much on every call, however few bytes the peer sends at a time.
  if (receive_space_.empty()) receive_space_.resize(kReceiveSize);
  // Nothing past the bound is asked for until every byte up to it has been taken, and
  // then a single byte: so whether a response is too long depends on its bytes alone,
  // not on how they happen to be cut into receives.
  const std::uint64_t room = max_bytes_ - received_;
  const std::size_t wanted =
      room == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(room, kReceiveSize));
  Result<std::size_t> received = source_.receive(receive_space_.data(), wanted);
  if (!received.ok()) return errorMisc(received.takeFailure());
  buffer_.append(receive_space_, 0, *received);
  received_ += *received;
  if (received_ > max_bytes_) {
    return errorParse("readResponse Response longer than " + std::to_string(max_bytes_) + " bytes");
  }
  if (*received == 0) end_of_stream_ = true;
  return *received != 0;
}

Result<void> LineReader::readLine(std::string& line) {
  Result<bool> read = readLineWithin(kUnbounded, line);
  if (!read.ok()) return read.takeFailure();
  return {};
}

Result<bool> LineReader::readLineWithin(std::uint64_t limit, std::string& line) {
  if (closed_) return errorClosed();
  const std::uint64_t consumed = received_ - (buffer_.size() - start_);
  const std::uint64_t room = limit > consumed ? limit - consumed : 0;
  std::size_t scanned = 0;  // bytes after start_ known to hold no LF
  for (;;) {
    const std::size_t lf = buffer_.find('\n', start_ + scanned);
    if (lf != std::string::npos) {
      if (lf + 1 - start_ > room) return false;
      line.assign(buffer_, start_, lf + 1 - start_);
      start_ = lf + 1;
      return true;
    }
    // fill() may move the unread bytes to the front of the buffer.
    scanned = buffer_.size() - start_;
    if (scanned > room) return false;
    Result<bool> more = fill();
    if (!more.ok()) return more.takeFailure();
    if (!*more) break;
  }
  line.assign(buffer_, start_);
  start_ = buffer_.size();
  if (line.empty()) {
    closed_ = true;
  } else {
    line += '\n';
  }
  return true;
}

Result<void> LineReader::readBytes(std::uint64_t count, std::string& out) {
  if (closed_) return errorClosed();
  // Room for what can still come, at once: growing step by step would hold the old copy
  // and the new one together, up to twice the body. A reservation only claims pages as
  // bytes land in it, so a count the peer does not keep costs nothing. Many small counts
  // (chunks) still grow the room by doubling, not by each count.
  const std::uint64_t can_come = (buffer_.size() - start_) + (max_bytes_ - received_);
  const std::uint64_t wanted = out.size() + std::min(count, can_come);
  if (wanted > out.capacity()) {
    const std::uint64_t doubled =
        std::min<std::uint64_t>(2 * out.capacity(), out.size() + can_come);
    out.reserve(static_cast<std::size_t>(std::max(wanted, doubled)));
  }
  for (;;) {
    const std::size_t available = buffer_.size() - start_;
    const std::size_t taken = count < available ? static_cast<std::size_t>(count) : available;
    out.append(buffer_, start_, taken);
    start_ += taken;
    count -= taken;
    if (count == 0) return {};
    Result<bool> more = fill();
    if (!more.ok()) return more.takeFailure();
    if (!*more) return {};
  }
}

Result<void> LineReader::readToEnd(std::string& out) {
  if (closed_) return errorClosed();
  const std::size_t begin = out.size();
  for (;;) {
    out.append(buffer_, start_);
    start_ = buffer_.size();
    Result<bool> more = fill();
    if (!more.ok()) return more.takeFailure();
    if (!*more) break;
  }
  closed_ = true;
  if (!source_.endedCleanly()) return errorClosed();
  if (out.size() > begin && out.back() != '\n') out += '\n';
  return {};
}

Result<ResponseHead> readResponseHead(LineReader& reader, std::uint64_t max_head_bytes) {
  std::string status_line;
  do {
    KINREADERS_RETURN_IF_FAILED(readHeadLine(reader, max_head_bytes, status_line));
  } while (status_line == "\r\n");
  if (status_line.empty()) return errorClosed();
  HeaderFieldCollector fields;
  std::string line;
  for (;;) {
    KINREADERS_RETURN_IF_FAILED(readHeadLine(reader, max_head_bytes, line));
    if (line == "\r\n" || line.empty()) break;
    fields.take(line);
  }
  const std::vector<std::string_view> words = splitWords(status_line);
  if (words.size() < 2) {
    // The program's exact text, odd names and all.
    return errorParse("parseResponseHead Response status line parse failure: " + status_line);
  }
  ResponseHead head;
  head.status_code = std::string(words[1]);
  const std::size_t after_code =
      static_cast<std::size_t>(words[1].data() - status_line.data()) + words[1].size();
  head.reason_phrase =
      std::string(trimWhiteSpace(std::string_view(status_line).substr(after_code)));
  head.fields = fields.finish();
  return head;
}

std::optional<std::string_view> findHeaderField(const ResponseHead& head, std::string_view name) {
  for (const HeaderField& field : head.fields) {
    if (equalsIgnoringAsciiCase(field.first, name)) return std::string_view(field.second);
  }
  return std::nullopt;
}

StatusAction decideStatus(std::string_view code) {
  if (code.size() != 3) return StatusAction::kUnrecognised;
  const int d1 = asciiHexDigitValue(code[0]), d2 = asciiHexDigitValue(code[1]),
            d3 = asciiHexDigitValue(code[2]);
  if (d1 < 0 || d2 < 0 || d3 < 0) return StatusAction::kUnrecognised;
  const bool x04_or_x05 = d2 == 0 && (d3 == 4 || d3 == 5);
  switch (d1) {
    case 1:
      return d2 == 0 && d3 == 1 ? StatusAction::kEmptyBody : StatusAction::kInterim;
    case 2:
      return x04_or_x05 ? StatusAction::kEmptyBody : StatusAction::kReadBody;
    case 3:
      return x04_or_x05 ? StatusAction::kEmptyBody : StatusAction::kFailStatus;
    case 4:
      return d2 == 1 && d3 == 7 ? StatusAction::kResend : StatusAction::kFailStatus;
    case 5:
      return StatusAction::kFailStatus;
    default:
      return StatusAction::kUnrecognised;
  }
}

std::optional<std::uint64_t> parseContentLength(std::string_view value) {
  std::size_t pos = 0;
  while (pos < value.size() && isAsciiWhiteSpace(value[pos])) ++pos;
  if (pos == value.size() || !isAsciiDigit(value[pos])) return std::nullopt;
  std::uint64_t length = 0;
  for (; pos < value.size() && isAsciiDigit(value[pos]); ++pos) {
    appendDigit(length, 10, value[pos] - '0');
  }
  // "5.0" and "5e3" are numbers, just not whole ones; "5." and "5e" are 5 and a rest.
  const std::string_view rest = value.substr(pos);
  auto digitAt = [&rest](std::size_t i) { return i < rest.size() && isAsciiDigit(rest[i]); };
  if (!rest.empty() && rest[0] == '.' && digitAt(1)) return std::nullopt;
  if (!rest.empty() && (rest[0] == 'e' || rest[0] == 'E')) {
    const bool signed_exponent = rest.size() > 1 && (rest[1] == '+' || rest[1] == '-');
    if (digitAt(signed_exponent ? 2 : 1)) return std::nullopt;
  }
  return length;
}

Result<std::string> readResponseBody(LineReader& reader, const ResponseHead& head) {
  if (std::optional<std::string_view> coding = findHeaderField(head, "Transfer-Encoding")) {
    const std::string_view trimmed = trimWhiteSpace(*coding);
    if (!equalsIgnoringAsciiCase(trimmed, "chunked")) {
      // The program's exact text, though the failure is in the response, not the send.
      return errorParse("sendHTTP Unknown Transfer-Encoding");
    }
    return readChunkedBody(reader);
  }
  if (std::optional<std::string_view> value = findHeaderField(head, "Content-Length")) {
    const std::optional<std::uint64_t> length = parseContentLength(*value);
    if (!length) return errorParse("unrecognized content-length value " + std::string(*value));
    std::string body;
    KINREADERS_RETURN_IF_FAILED(reader.readBytes(*length, body));
    // A body cut short is a lost answer, not a shorter document.
    if (body.size() < *length) return errorClosed();
    return body;
  }
  std::string body;
  KINREADERS_RETURN_IF_FAILED(reader.readToEnd(body));
  return body;
}

Failure errorStatusFailure(const ResponseHead& head, std::string_view url) {
  return errorStatus(head, url);
}

Result<std::string> exchangeHttpRequest(ByteStream& stream, std::string_view request,
                                        std::string_view url, std::uint64_t max_response_bytes,
                                        std::uint64_t max_head_bytes) {
  Result<HttpAnswer> answer =
      exchangeHttpAnswer(stream, request, url, {}, max_response_bytes, max_head_bytes);
  if (!answer.ok()) return answer.takeFailure();
  return std::move(answer->body);
}

Result<HttpAnswer> exchangeHttpAnswer(ByteStream& stream, std::string_view request,
                                      std::string_view url,
                                      std::span<const std::string_view> error_bodies_read,
                                      std::uint64_t max_response_bytes,
                                      std::uint64_t max_head_bytes) {
  KINREADERS_RETURN_IF_FAILED(sendRequest(stream, request));
  LineReader reader(stream, max_response_bytes);
  int resends = 0;
  for (;;) {
    Result<ResponseHead> head = readResponseHead(reader, max_head_bytes);
    if (!head.ok()) return head.takeFailure();
    switch (decideStatus(head->status_code)) {
      case StatusAction::kInterim:
        continue;
      case StatusAction::kEmptyBody:
        return HttpAnswer{std::move(*head), std::string()};
      case StatusAction::kResend:
        // A head ended by the end of the stream has closed the connection: nothing more
        // goes on the wire, and the next read fails with ErrorClosed.
        if (reader.closed()) continue;
        // A peer that refuses every time must not keep the run going forever.
        if (resends == kMaxRequestResends) {
          // "sendHTTP" begins it as it begins the program's other exchange failures.
          return errorParse("sendHTTP Response code 417 answered again after " +
                            std::to_string(kMaxRequestResends) + " resends of the request");
        }
        ++resends;
        KINREADERS_RETURN_IF_FAILED(sendRequest(stream, request));
        continue;
      case StatusAction::kReadBody:
        return readAnswer(reader, std::move(*head));
      case StatusAction::kFailStatus:
        if (std::find(error_bodies_read.begin(), error_bodies_read.end(), head->status_code) !=
            error_bodies_read.end()) {
          return readAnswer(reader, std::move(*head));
        }
        // An error page or a redirect is no friend list, and its body may never end:
        // the connection is closed with the body unread.
        return errorStatus(*head, url);
      case StatusAction::kUnrecognised:
        return errorParse("Invalid response: Response code " + head->status_code +
                          " not recognised");
    }
  }
}

}  // namespace kinreaders
