#include "platform/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "base/code_page.h"
#include "base/line_feed_scan.h"
#include "base/unicode.h"
#include "platform/interrupt.h"
#include "platform/text_code_page.h"
#include "platform/text_file_os.h"

namespace kinreaders {
namespace {

// The system would cut such a path short at the NUL and use another file.
bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

Failure tooLarge(const std::string& path) {
  return Failure::io(path, "hGetContents", FailureKind::kResourceExhausted, kLargerThanAnyDocument);
}

// Reads the whole of `file` (opened as `path`) as it is into the front of `buffer`, which
// only ever grows, and returns the number of bytes read: at most `max_bytes`, or the read
// fails.
Result<std::size_t> readOpenFile(OsFile& file, const std::string& path, std::size_t max_bytes,
                                 std::string& buffer) {
  const std::size_t expected = file.size();
  // Refused before any memory is taken for it: no run of the program writes such a file.
  if (expected > max_bytes) return tooLarge(path);
  // One byte more than the size, so that a file that grew since shows it in this read.
  if (buffer.size() < expected + 1) buffer.resize(expected + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == buffer.size()) {
      // The file grew while it was read: it may grow for ever.
      if (filled > max_bytes) return tooLarge(path);
      // Doubled, but never beyond the one byte past the bound that shows it passed.
      buffer.resize(buffer.size() + std::min(buffer.size(), max_bytes - buffer.size() + 1));
    }
    Result<std::size_t> read = file.readSome(path, buffer.data() + filled, buffer.size() - filled);
    if (!read.ok()) return read.takeFailure();
    if (*read == 0) break;
    filled += *read;
    // Exactly the size the file had when opened, with room left for more: the end of the
    // file, without a call to find it. A file that grew since gave more; one that shrank
    // gave less and meets its end in the next read.
    if (filled == expected) break;
  }
  KINREADERS_RETURN_IF_FAILED(file.close(path));
  KINREADERS_RETURN_IF_FAILED(checkInterrupt());
  return filled;
}

// The end of the piece of `text` that starts at `pos`: at most `size` bytes, and never
// inside a UTF-8 sequence.
std::size_t pieceEnd(std::string_view text, std::size_t pos, std::size_t size) {
  std::size_t end = std::min(text.size(), pos + size);
  while (end < text.size() && end > pos && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return end;
}

// Decodes the UTF-8 `bytes` at `data` in place, piece by piece through `piece`, and
// returns the length of the text, or nothing when the bytes are not valid. Each piece
// ends between characters and never between the CR and the LF of a pair, so the pieces
// decode as the whole would; a text never outgrows its bytes here, so each piece's text
// lands on bytes already decoded.
std::optional<std::size_t> decodeUtf8InPlace(char* data, std::size_t size, std::string& piece) {
  constexpr std::size_t kPieceBytes = std::size_t{64} << 10;
  const std::string_view bytes(data, size);
  std::size_t written = 0;
  for (std::size_t pos = 0; pos < size;) {
    std::size_t end = pieceEnd(bytes, pos, kPieceBytes);
    // Nothing but continuation bytes ahead: not valid, and the whole piece shows it.
    if (end == pos) end = std::min(size, pos + kPieceBytes);
    if (end < size && bytes[end - 1] == '\r' && bytes[end] == '\n') ++end;
    if (!decodeText(kUtf8CodePage, bytes.substr(pos, end - pos), piece)) return std::nullopt;
    std::memcpy(data + written, piece.data(), piece.size());
    written += piece.size();
    pos = end;
  }
  return written;
}

// Lets go of `buffer`'s memory when it holds more than `bytes`.
void releaseIfAbove(std::string& buffer, std::size_t bytes) {
  if (buffer.capacity() > bytes) std::string().swap(buffer);
}

// The size of the writer's buffer: a report is megabytes, and a whole encoded copy of a
// text would cost as many fresh pages as the text itself.
constexpr std::size_t kWriteBufferBytes = std::size_t{64} << 10;
// The buffer is written out once less room than this is left for copying text into it.
constexpr std::size_t kLeastCopyRoom = std::size_t{4} << 10;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The end of the characters of `text` that are whole: a character whose last bytes are
// still to come is left after it.
std::size_t wholeCharactersEnd(std::string_view text) {
  std::size_t lead = text.size();
  // A character's lead byte is among its last four bytes.
  for (int steps = 0; lead > 0 && steps < 4; ++steps) {
    if (!isContinuationByte(text[--lead])) break;
  }
  if (text.empty() || isContinuationByte(text[lead])) return text.size();
  const std::size_t announced = utf8LengthAnnounced(static_cast<unsigned char>(text[lead]));
  return text.size() - lead < announced ? lead : text.size();
}

}  // namespace

Result<std::string_view> TextFileReader::readBytes(const std::string& path, std::size_t max_bytes) {
  bytes_read_ = 0;
  if (holdsNul(path)) return Failure::fromErrorNumber(path, "openFile", EINVAL);
  Result<OsFile> file = OsFile::open(path, path, OpenMode::kRead);
  if (!file.ok()) return file.takeFailure();
  return readOpened(*file, path, max_bytes);
}

Result<std::optional<std::string_view>> TextFileReader::readBytesIfPresent(const std::string& path,
                                                                           std::size_t max_bytes) {
  bytes_read_ = 0;
  if (holdsNul(path)) return std::optional<std::string_view>();
  // Opened straight away: a status query first would cost a second walk of the path for
  // every file that is there. Only a failed open asks whether an entry stands there.
  Result<OsFile> file = OsFile::open(path, path, OpenMode::kRead);
  if (!file.ok()) {
    if (!file.failure().isInterrupt() && !isNonDirectoryEntry(path)) {
      return std::optional<std::string_view>();
    }
    return file.takeFailure();
  }
  Result<std::string_view> bytes = readOpened(*file, path, max_bytes);
  if (!bytes.ok()) return bytes.takeFailure();
  return std::optional<std::string_view>(*bytes);
}

Result<std::string_view> TextFileReader::readOpened(OsFile& file, const std::string& path,
                                                    std::size_t max_bytes) {
  Result<std::size_t> filled = readOpenFile(file, path, max_bytes, bytes_);
  if (!filled.ok()) return filled.takeFailure();
  bytes_read_ = *filled;
  return std::string_view(bytes_.data(), bytes_read_);
}

Result<std::string_view> TextFileReader::decode(const std::string& path) {
  const CodePage page = textCodePage();
  const std::size_t size = bytes_read_;
  bytes_read_ = 0;
  std::optional<std::string_view> text;
  if (page == kUtf8CodePage) {
    if (std::optional<std::size_t> length = decodeUtf8InPlace(bytes_.data(), size, piece_)) {
      text = std::string_view(bytes_.data(), *length);
    }
  } else if (decodeText(page, std::string_view(bytes_.data(), size), text_)) {
    text = text_;
  }
  if (!text) {
    return Failure::io(path, "hGetContents", FailureKind::kInvalidArgument, kInvalidCodePageBytes);
  }
  return *text;
}

void TextFileReader::releaseBuffersAbove(std::size_t bytes) {
  bytes_read_ = 0;
  releaseIfAbove(bytes_, bytes);
  releaseIfAbove(text_, bytes);
}

TextFileWriter::TextFileWriter() = default;

TextFileWriter::~TextFileWriter() { abandon(); }

Result<void> TextFileWriter::write(const std::string& path, std::string_view text, WriteMode mode) {
  KINREADERS_RETURN_IF_FAILED(begin(path, mode));
  KINREADERS_RETURN_IF_FAILED(append(text));
  return finish();
}

Result<void> TextFileWriter::begin(const std::string& path, WriteMode mode) {
  abandon();
  KINREADERS_RETURN_IF_FAILED(checkInterrupt());
  if (holdsNul(path)) return Failure::fromErrorNumber(path, "openFile", EINVAL);
  std::string target = path;
  if (mode == WriteMode::kReplaceWhole) {
    Result<std::string> found = replacementTarget(path, path);
    if (!found.ok()) return found.takeFailure();
    target = std::move(*found);
  }
  std::string temporary = temporaryPathBeside(target);
  Result<OsFile> file = OsFile::open(temporary, path, OpenMode::kCreateNew);
  // A file that stood under the temporary name is someone else's: it stays.
  if (!file.ok()) return file.takeFailure();
  file_ = std::make_unique<OsFile>(std::move(*file));
  path_ = path;
  target_ = std::move(target);
  temporary_ = std::move(temporary);
  mode_ = mode;
  gathered_ = 0;
  pending_.clear();
  if (bytes_.size() < kWriteBufferBytes) bytes_.resize(kWriteBufferBytes);
  return {};
}

Result<void> TextFileWriter::append(std::string_view text) {
  if (file_ == nullptr) return Failure::fromErrorNumber(path_, "commitAndReleaseBuffer", EBADF);
  Result<void> written;
  if (!pending_.empty()) {
    // The bytes that end the character begun before; fewer when a byte that starts
    // something else comes first, which the encoding then refuses.
    const std::size_t missing =
        utf8LengthAnnounced(static_cast<unsigned char>(pending_[0])) - pending_.size();
    std::size_t taken = 0;
    while (taken < missing && taken < text.size() && isContinuationByte(text[taken])) ++taken;
    pending_.append(text.substr(0, taken));
    text.remove_prefix(taken);
    if (taken < missing && text.empty()) return {};
    written = encodeAndWrite(pending_);
    pending_.clear();
  }
  const std::size_t end = wholeCharactersEnd(text);
  if (written.ok()) written = encodeAndWrite(text.substr(0, end));
  if (written.ok()) written = checkInterrupt();
  if (!written.ok()) {
    abandon();
    return written;
  }
  pending_.assign(text.substr(end));
  return {};
}

Result<void> TextFileWriter::finish() {
  if (file_ == nullptr) return Failure::fromErrorNumber(path_, "commitAndReleaseBuffer", EBADF);
  // A character still waiting for its end is written as it is, for the encoding to refuse.
  Result<void> written = encodeAndWrite(pending_);
  pending_.clear();
  if (written.ok()) written = writeGathered();
  if (written.ok()) written = checkInterrupt();
  // A cache file's data goes to the disk before the move: after a crash, a file system
  // may keep a rename and lose the data it names, leaving a cut-off file that is used for
  // ever. A report is not flushed: megabytes cost tens of milliseconds, a good share of a
  // run, to guard against a system crash only, and the next run writes it anew.
  const bool durable = mode_ == WriteMode::kWholeOrNothing;
  if (written.ok() && durable) written = flushWrittenData(*file_, path_);
  Result<void> closed = file_->close(path_);
  file_.reset();
  if (written.ok()) written = closed;
  if (written.ok()) written = moveFileOver(temporary_, target_, path_);
  if (!written.ok()) {
    removeFile(temporary_);
    return written;
  }
  if (!durable) return {};
  written = flushMovedEntry(target_, path_);
  // The file is whole, but a crash could still take its name back: the failed write
  // leaves nothing that a later run would take for its own work.
  if (!written.ok()) removeFile(target_);
  return written;
}

Result<void> TextFileWriter::encodeAndWrite(std::string_view text) {
  const CodePage page = textCodePage();
  char* const out = bytes_.data();
  if (isAsciiInPage(page, text)) {
    // Each LF as CR LF, straight into the buffer.
    while (!text.empty()) {
      if (kWriteBufferBytes - gathered_ < kLeastCopyRoom)
        KINREADERS_RETURN_IF_FAILED(writeGathered());
      const std::size_t room = kWriteBufferBytes - gathered_;
      const std::size_t count = std::min(text.size(), (room - crLfCopyRoom(0)) / 2);
      gathered_ = static_cast<std::size_t>(copyWithCrLf(text.data(), count, out + gathered_) - out);
      text.remove_prefix(count);
    }
    return {};
  }
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = pieceEnd(text, pos, kWriteBufferBytes);
    // Nothing but continuation bytes ahead: not valid, and the whole piece shows it.
    if (end == pos) end = std::min(text.size(), pos + kWriteBufferBytes);
    encoded_.clear();
    if (!encodeText(page, text.substr(pos, end - pos), encoded_)) {
      return Failure::io(path_, "commitAndReleaseBuffer", FailureKind::kInvalidArgument,
                         kCharacterNotInCodePage);
    }
    for (std::string_view bytes = encoded_; !bytes.empty();) {
      const std::size_t count = std::min(bytes.size(), kWriteBufferBytes - gathered_);
      std::memcpy(out + gathered_, bytes.data(), count);
      gathered_ += count;
      bytes.remove_prefix(count);
      if (kWriteBufferBytes - gathered_ < 2) KINREADERS_RETURN_IF_FAILED(writeGathered());
    }
    pos = end;
  }
  return {};
}

Result<void> TextFileWriter::writeGathered() {
  const std::size_t count = gathered_;
  gathered_ = 0;
  return file_->writeAll(path_, std::string_view(bytes_.data(), count));
}

void TextFileWriter::abandon() {
  if (file_ == nullptr) return;
  file_.reset();
  removeFile(temporary_);
}

Result<void> TextFileWriter::flushWrittenData(OsFile& file, const std::string& name) {
  return file.flush(name);
}

Result<void> TextFileWriter::flushMovedEntry(const std::string& path, const std::string& name) {
  return flushDirectoryEntry(path, name);
}

std::string TextFileWriter::temporaryPathBeside(const std::string& path) {
  // In the same directory as `path`, so that the move stays within one file system.
  const std::size_t separator = path.find_last_of(kPathSeparators);
  const std::string directory = separator == std::string::npos ? "" : path.substr(0, separator + 1);
  return directory + ".kinreaders-" + std::to_string(currentProcessNumber()) + "-" +
         std::to_string(temporary_files_++) + ".tmp";
}

Result<void> writeTextFile(const std::string& path, std::string_view text, WriteMode mode) {
  TextFileWriter writer;
  return writer.write(path, text, mode);
}

}  // namespace kinreaders
