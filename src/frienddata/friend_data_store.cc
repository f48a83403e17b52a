#include "frienddata/friend_data_store.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "base/code_page.h"
#include "base/unicode.h"
#include "frienddata/friend_data_download.h"
#include "frienddata/friend_data_service.h"
#include "frienddata/http_response.h"
#include "platform/text_code_page.h"

namespace kinreaders {
namespace {

// The longest file name that every file system the program meets takes: 255 bytes of
// UTF-8 on Linux, 255 UTF-16 units on Windows, which are never more than the UTF-8
// bytes. The temporary name a cache file is written under is short, whatever the user.
constexpr std::size_t kMaxFileNameBytes = 255;

// A name with a path separator or a drive colon would put the file outside the
// working directory, and one too long for a file name would fail every write of it; so
// its document is downloaded at every call instead.
bool canBeCached(const UserName& user, const std::string& file_name) {
  return user.find_first_of("/\\:") == UserName::npos && file_name.size() <= kMaxFileNameBytes;
}

// Buffers up to this size are kept from one document to the next: every real friend
// list fits. A longer document's buffers are let go once the next load starts, or one
// answer near the response bound would be held, as downloaded and as read back, beside
// the next document's.
constexpr std::size_t kKeptBufferBytes = std::size_t{4} << 20;

// The largest cache file a run writes: an answer's longest body, each byte one character,
// encoded in the text code page with each LF as CR LF (128 MiB in UTF-8 or a single-byte
// page). Anything larger was put there by someone else, and could take all memory.
std::size_t maxCacheFileBytes() {
  static const std::size_t bytes =
      kMaxResponseBytes * maxEncodedBytesPerByteCharacter(textCodePage());
  return bytes;
}

// What a refusal's text keeps of its line: enough to read it, not a whole page.
constexpr std::size_t kMaxRefusalCharacters = 200;

// The first `count` characters of UTF-8 `text`; a byte that starts no character counts
// as one.
std::string_view firstCharacters(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (; count > 0 && pos < text.size(); --count) decodeUtf8OrByte(text, pos);
  return text.substr(0, pos);
}

// `text`'s first line without its line end (an LF and a CR before it), the same whether
// the document was downloaded or read back from a cache file.
std::string_view firstLine(std::string_view text, bool crlf_line_ends) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.size() == text.size()) return line;
  // As stored, the document's LF became CR LF, so the CR of that pair goes as well as
  // the document's own CR before its LF.
  const int line_end_crs = crlf_line_ends ? 2 : 1;
  for (int i = 0; i < line_end_crs && line.ends_with('\r'); ++i) line.remove_suffix(1);
  return line;
}

// Fails when `text` is the service's refusal of the subject `user`: taken for a friend
// list, that would end in an empty report written over the last good one.
Result<void> accepted(std::string_view text, bool crlf_line_ends, DocumentOwner owner,
                      const FriendDataSettings& settings, const UserName& user) {
  if (owner != DocumentOwner::kSubject) return {};
  const std::string_view line = firstLine(text, crlf_line_ends);
  if (line.empty() || line.front() != '!') return {};
  std::string refusal(firstCharacters(line, kMaxRefusalCharacters));
  refusal += " - ";
  refusal += friendDataRequest(settings, user).url;
  return Failure::exchange(ExchangeKind::kService, std::move(refusal));
}

}  // namespace

FriendDataStore::FriendDataStore(FriendDataSettings settings)
    : settings_(std::move(settings)), pacer_(settings_.min_connection_interval) {}

auto FriendDataStore::load(const UserName& user, DocumentOwner owner) -> Result<LoadedDocument> {
  // The document before this one is done with: no name of it outlives its forEachName.
  if (downloaded_.capacity() > kKeptBufferBytes) std::string().swap(downloaded_);
  cache_reader_.releaseBuffersAbove(kKeptBufferBytes);
  const std::string path = friendDataCacheFileName(settings_.service, user);
  const bool cacheable = canBeCached(user, path);
  if (cacheable) {
    // A missing file (or a directory in its place) is downloaded; any other entry is read.
    Result<std::optional<std::string_view>> bytes =
        cache_reader_.readBytesIfPresent(path, maxCacheFileBytes());
    if (!bytes.ok()) return bytes.takeFailure();
    if (*bytes) {
      LoadedDocument document{**bytes, true};
      if (!isAsciiInPage(textCodePage(), **bytes)) {
        Result<std::string_view> text = cache_reader_.decode(path);
        if (!text.ok()) return text.takeFailure();
        document = LoadedDocument{*text, false};
      }
      KINREADERS_RETURN_IF_FAILED(
          accepted(document.text, document.crlf_line_ends, owner, settings_, user));
      return document;
    }
  }
  KINREADERS_RETURN_IF_FAILED(download(user, downloaded_));
  // The names come from the text just downloaded; the file is not read back. A refusal
  // is not cached, so that the next run asks again.
  KINREADERS_RETURN_IF_FAILED(accepted(downloaded_, false, owner, settings_, user));
  if (cacheable) {
    // A cut-off file would be used unchanged by every later run, so the file appears
    // only once it is complete.
    KINREADERS_RETURN_IF_FAILED(cacheWriter().write(path, downloaded_, WriteMode::kWholeOrNothing));
  }
  return LoadedDocument{downloaded_, false};
}

Result<void> FriendDataStore::download(const UserName& user, std::string& document) {
  return downloadFriendData(settings_, user, pacer_, document);
}

}  // namespace kinreaders
