#include "platform/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/code_page.h"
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

// Reads the whole file as it is into the front of `buffer`, which only ever grows, and
// returns the number of bytes read: at most `max_bytes`, or the read fails.
Result<std::size_t> readFileBytes(const std::string& path, std::size_t max_bytes,
                                  std::string& buffer) {
  if (holdsNul(path)) return Failure::fromErrorNumber(path, "openFile", EINVAL);
  Result<OsFile> file = OsFile::open(path, path, OpenMode::kRead);
  if (!file.ok()) return file.takeFailure();
  const std::size_t expected = file->size();
  // Refused before any memory is taken for it: no run of the program writes such a file.
  if (expected > max_bytes) return tooLarge(path);
  // One byte more than the size, so that the read at the end meets end of file in it.
  if (buffer.size() < expected + 1) buffer.resize(expected + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == buffer.size()) {
      // The file grew while it was read: it may grow for ever.
      if (filled > max_bytes) return tooLarge(path);
      // Doubled, but never beyond the one byte past the bound that shows it passed.
      buffer.resize(buffer.size() + std::min(buffer.size(), max_bytes - buffer.size() + 1));
    }
    Result<std::size_t> read = file->readSome(path, buffer.data() + filled, buffer.size() - filled);
    if (!read.ok()) return read.takeFailure();
    if (*read == 0) break;
    filled += *read;
  }
  KINREADERS_RETURN_IF_FAILED(file->close(path));
  KINREADERS_RETURN_IF_FAILED(checkInterrupt());
  return filled;
}

// Writes ASCII `text`, under a page that leaves ASCII as it is, with each LF as CR LF,
// through `chunk`: a report is megabytes, and a whole encoded copy of it would cost as
// many fresh pages as the text itself.
Result<void> writeAsciiInChunks(OsFile& file, const std::string& name, std::string_view text,
                                std::string& chunk) {
  constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
  if (chunk.size() < kChunkBytes) chunk.resize(kChunkBytes);
  char* const out = chunk.data();
  std::size_t filled = 0;
  const char* pos = text.data();
  const char* const end = pos + text.size();
  while (pos < end) {
    // A piece up to and including the next LF, at most what leaves room for its CR.
    const std::size_t room = kChunkBytes - filled - 1;
    const std::size_t span = std::min<std::size_t>(room, end - pos);
    const void* lf = std::memchr(pos, '\n', span);
    const std::size_t piece =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - pos) : span;
    std::memcpy(out + filled, pos, piece);
    filled += piece;
    pos += piece;
    if (lf != nullptr) {
      out[filled++] = '\r';
      out[filled++] = '\n';
      ++pos;
    }
    if (kChunkBytes - filled < 2) {
      KINREADERS_RETURN_IF_FAILED(file.writeAll(name, std::string_view(out, filled)));
      filled = 0;
    }
  }
  return file.writeAll(name, std::string_view(out, filled));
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

// Encodes `text` piece by piece through `bytes` and writes it all; failures are
// "commitAndReleaseBuffer". A whole encoded copy would cost as much memory as the text
// again, and a downloaded document may be a hundred megabytes; so a first pass only
// encodes, that a text that can't be encoded fails before anything is written.
Result<void> writeEncoded(OsFile& file, const std::string& name, std::string_view text,
                          std::string& bytes) {
  const CodePage page = textCodePage();
  if (isAsciiInPage(page, text)) {
    KINREADERS_RETURN_IF_FAILED(writeAsciiInChunks(file, name, text, bytes));
    return checkInterrupt();
  }
  constexpr std::size_t kPieceBytes = std::size_t{64} << 10;
  for (const bool writing : {false, true}) {
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t end = pieceEnd(text, pos, kPieceBytes);
      bytes.clear();
      if (!encodeText(page, text.substr(pos, end - pos), bytes)) {
        return Failure::io(name, "commitAndReleaseBuffer", FailureKind::kInvalidArgument,
                           kCharacterNotInCodePage);
      }
      if (writing) KINREADERS_RETURN_IF_FAILED(file.writeAll(name, bytes));
      pos = end;
    }
  }
  return checkInterrupt();
}

// Writes `text` and closes the file, whatever the write gave.
Result<void> writeAndClose(OsFile& file, const std::string& name, std::string_view text,
                           std::string& bytes) {
  Result<void> written = writeEncoded(file, name, text, bytes);
  Result<void> closed = file.close(name);
  return written.ok() ? closed : written;
}

}  // namespace

bool fileEntryExists(const std::string& path) {
  return !holdsNul(path) && isNonDirectoryEntry(path);
}

Result<std::string_view> TextFileReader::readBytes(const std::string& path, std::size_t max_bytes) {
  bytes_read_ = 0;
  Result<std::size_t> filled = readFileBytes(path, max_bytes, bytes_);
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

Result<void> TextFileWriter::write(const std::string& path, std::string_view text, WriteMode mode) {
  KINREADERS_RETURN_IF_FAILED(checkInterrupt());
  if (holdsNul(path)) return Failure::fromErrorNumber(path, "openFile", EINVAL);
  if (mode == WriteMode::kTruncateInPlace) {
    Result<OsFile> file = OsFile::open(path, path, OpenMode::kCreateOrTruncate);
    if (!file.ok()) return file.takeFailure();
    return writeAndClose(*file, path, text, bytes_);
  }
  const std::string temporary = temporaryPathBeside(path);
  Result<OsFile> file = OsFile::open(temporary, path, OpenMode::kCreateNew);
  // A file that stood under the temporary name is someone else's: it stays.
  if (!file.ok()) return file.takeFailure();
  // The data goes to the disk before the move: after a crash, a file system may keep a
  // rename and lose the data it names, leaving a cut-off file that is used for ever.
  Result<void> written = writeEncoded(*file, path, text, bytes_);
  if (written.ok()) written = flushWrittenData(*file, path);
  Result<void> closed = file->close(path);
  if (written.ok()) written = closed;
  if (written.ok()) written = moveFileOver(temporary, path, path);
  if (!written.ok()) {
    removeFile(temporary);
    return written;
  }
  written = flushMovedEntry(path, path);
  // The file is whole, but a crash could still take its name back: the failed write
  // leaves nothing that a later run would take for its own work.
  if (!written.ok()) removeFile(path);
  return written;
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
