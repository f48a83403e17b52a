// The response reader against anything a peer may send. After two control bytes the
// input is what the peer sends; 417 answers make the request be "sent" to nowhere.
//
// Control byte 0 seeds the sizes of the pieces the peer's bytes arrive in; the outcome
// must be the same as when they arrive whole, since a reader may not depend on where a
// receive happens to end. Control byte 1 sets the bounds on heads and on the response,
// from 16 bytes up to far beyond any input, so that inputs of a few kilobytes meet them
// (the program's own bounds of megabytes are a matter for the unit tests). Any
// difference, an unexpected failure text or a sanitizer report aborts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frienddata/http_response.h"

namespace {

using kinreaders::Result;

constexpr char kRequest[] = "GET /misc/fdata.bml?user=fuzz HTTP/1.1\r\n\r\n";
constexpr std::string_view kUrl = "http://fuzz.test/misc/fdata.bml?user=fuzz";

class FuzzedPeer : public kinreaders::ByteStream {
 public:
  // `piece_seed` 0 hands out as much as the reader asks for.
  FuzzedPeer(std::string_view bytes, std::uint32_t piece_seed)
      : bytes_(bytes), random_(piece_seed) {}

  Result<std::size_t> receive(char* buffer, std::size_t capacity) override {
    std::size_t count = std::min(capacity, bytes_.size() - at_);
    if (random_ != 0) {
      random_ = random_ * 1103515245u + 12345u;
      // Mostly tiny pieces, now and then a large one.
      const std::size_t piece = (random_ >> 16) % 8 == 0 ? 4096 : 1 + (random_ >> 20) % 7;
      count = std::min(count, piece);
    }
    std::copy_n(bytes_.data() + at_, count, buffer);
    at_ += count;
    return count;
  }

  Result<void> sendAll(std::string_view bytes) override {
    if (bytes != kRequest) std::abort();
    ++sends_;
    return {};
  }

  int sends() const { return sends_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::uint32_t random_;
  int sends_ = 0;
};

// The body, or the rendered failure.
std::string outcomeOf(const Result<std::string>& result) {
  return result.ok() ? *result : kinreaders::renderFailureMessage(result.failure());
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// True when " - " and kUrl stand in `text` at the end or before ", Location: ". A peer's
// reason phrase or location may hold the same bytes, so every place counts.
bool namesUrlBeforeAnyLocation(std::string_view text) {
  const std::string named_url = " - " + std::string(kUrl);
  for (std::size_t at = text.find(named_url); at != std::string_view::npos;
       at = text.find(named_url, at + 1)) {
    const std::string_view rest = text.substr(at + named_url.size());
    if (rest.empty() || startsWith(rest, ", Location: ")) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::uint32_t piece_seed = data[0] | 0x100u;
  const std::uint64_t max_head_bytes = std::uint64_t{16} << (data[1] & 15);
  const std::uint64_t max_response_bytes = max_head_bytes << (data[1] >> 4 & 3);

  FuzzedPeer whole(bytes, 0);
  const Result<std::string> whole_result =
      kinreaders::exchangeHttpRequest(whole, kRequest, kUrl, max_response_bytes, max_head_bytes);
  FuzzedPeer pieces(bytes, piece_seed);
  const Result<std::string> pieces_result =
      kinreaders::exchangeHttpRequest(pieces, kRequest, kUrl, max_response_bytes, max_head_bytes);

  const std::string outcome = outcomeOf(whole_result);
  if (whole_result.ok() != pieces_result.ok() || outcome != outcomeOf(pieces_result) ||
      whole.sends() != pieces.sends()) {
    std::abort();
  }
  if (whole.sends() < 1 || whole.sends() > 1 + kinreaders::kMaxRequestResends) std::abort();
  if (whole_result.ok()) {
    if (whole_result->size() > bytes.size()) std::abort();
  } else {
    // The peer never fails a receive, so ErrorMisc cannot come up.
    const kinreaders::Failure& failure = whole_result.failure();
    if (!failure.isExchange()) std::abort();
    switch (failure.exchangeKind()) {
      case kinreaders::ExchangeKind::kClosed:
        if (outcome != "user error (ErrorClosed)") std::abort();
        break;
      case kinreaders::ExchangeKind::kParse:
        if (!startsWith(outcome, "user error (ErrorParse \"")) std::abort();
        break;
      case kinreaders::ExchangeKind::kStatus:
        // Code, reason phrase and location, each piece cut: at most 416 characters of
        // two UTF-8 bytes each, however long the peer's status line or Location field;
        // and the URL whole, before any location.
        if (!startsWith(outcome, "user error (ErrorStatus \"") ||
            !namesUrlBeforeAnyLocation(failure.text()) ||
            failure.text().size() > 832 + 3 + kUrl.size()) {
          std::abort();
        }
        break;
      default:
        std::abort();
    }
  }
  return 0;
}
