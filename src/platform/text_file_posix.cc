#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/code_page.h"
#include "platform/interrupt.h"
#include "platform/posix_error.h"
#include "platform/text_file.h"

namespace kinreaders {
namespace {

bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Owns a descriptor; closing it explicitly reports the error, the destructor ignores it.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Returns 0 or the errno value of close().
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

Result<int> openPath(const std::string& path, const std::string& name, int flags) {
  if (holdsNul(path)) return posixFailure(name, "openFile", EINVAL);
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EINTR) return posixFailure(name, "openFile", errno);
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
  }
}

// Writes all of `bytes`; failures are "commitAndReleaseBuffer".
Result<void> writeAll(int fd, const std::string& name, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno != EINTR) return posixFailure(name, "commitAndReleaseBuffer", errno);
      KINREADERS_RETURN_IF_FAILED(checkInterrupt());
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes ASCII `text`, under a page that leaves ASCII as it is, with each LF as CR LF,
// through a small buffer: a report is megabytes, and a whole encoded copy of it would
// cost as many fresh pages as the text itself.
Result<void> writeAsciiInChunks(int fd, const std::string& name, std::string_view text) {
  constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
  static char chunk[kChunkBytes];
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
    std::memcpy(chunk + filled, pos, piece);
    filled += piece;
    pos += piece;
    if (lf != nullptr) {
      chunk[filled++] = '\r';
      chunk[filled++] = '\n';
      ++pos;
    }
    if (kChunkBytes - filled < 2) {
      KINREADERS_RETURN_IF_FAILED(writeAll(fd, name, std::string_view(chunk, filled)));
      filled = 0;
    }
  }
  return writeAll(fd, name, std::string_view(chunk, filled));
}

// Encodes `text` and writes it all; failures are "commitAndReleaseBuffer". A text that
// can't be encoded fails before anything is written.
Result<void> writeEncoded(int fd, const std::string& name, std::string_view text) {
  const CodePage page = textCodePage();
  if (decodesAsAscii(page, text)) {
    KINREADERS_RETURN_IF_FAILED(writeAsciiInChunks(fd, name, text));
    return checkInterrupt();
  }
  static std::string bytes;  // reused: one cache file after another
  bytes.clear();
  if (!encodeText(page, text, bytes)) {
    return Failure::io(name, "commitAndReleaseBuffer", FailureKind::kInvalidArgument,
                       kCharacterNotInCodePage);
  }
  KINREADERS_RETURN_IF_FAILED(writeAll(fd, name, bytes));
  return checkInterrupt();
}

Result<void> closeFile(ScopedFd& fd, const std::string& name) {
  const int error_number = fd.close();
  if (error_number != 0 && error_number != EINTR) {
    return posixFailure(name, "hClose", error_number);
  }
  return {};
}

// A name in the same directory as `path` (so that rename() stays within one file
// system) that no other run or user of this directory picks.
std::string temporaryPathBeside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  return directory + ".kinreaders-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
         ".tmp";
}

Result<void> writeWholeOrNothing(const std::string& path, std::string_view text) {
  if (holdsNul(path)) return posixFailure(path, "openFile", EINVAL);
  const std::string temporary = temporaryPathBeside(path);
  Result<int> opened = openPath(temporary, path, O_WRONLY | O_CREAT | O_EXCL);
  if (!opened.ok()) return opened.takeFailure();
  ScopedFd fd(*opened);
  Result<void> written = writeEncoded(fd.get(), path, text);
  if (written.ok()) written = closeFile(fd, path);
  // Putting the file under its name is the step that creates it as far as the user
  // can see, so a failure here (say, a directory of that name) reports as opening.
  if (written.ok() && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = posixFailure(path, "openFile", errno);
  }
  if (!written.ok()) ::unlink(temporary.c_str());
  return written;
}

Result<void> writeTruncatingInPlace(const std::string& path, std::string_view text) {
  Result<int> opened = openPath(path, path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!opened.ok()) return opened.takeFailure();
  ScopedFd fd(*opened);
  KINREADERS_RETURN_IF_FAILED(writeEncoded(fd.get(), path, text));
  return closeFile(fd, path);
}

}  // namespace

bool fileEntryExists(const std::string& path) {
  if (holdsNul(path)) return false;
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

Result<std::size_t> readFileBytes(const std::string& path, std::string& buffer) {
  Result<int> opened = openPath(path, path, O_RDONLY);
  if (!opened.ok()) return opened.takeFailure();
  ScopedFd fd(*opened);
  struct stat status;
  std::size_t expected = 0;
  if (::fstat(fd.get(), &status) == 0 && status.st_size > 0) {
    expected = static_cast<std::size_t>(status.st_size);
  }
  // One byte more than the size, so that the read at the end meets end of file in it.
  if (buffer.size() < expected + 1) buffer.resize(expected + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t n = ::read(fd.get(), buffer.data() + filled, buffer.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) return posixFailure(path, "hGetContents", errno);
      KINREADERS_RETURN_IF_FAILED(checkInterrupt());
      continue;
    }
    filled += static_cast<std::size_t>(n);
  }
  KINREADERS_RETURN_IF_FAILED(closeFile(fd, path));
  KINREADERS_RETURN_IF_FAILED(checkInterrupt());
  return filled;
}

Result<void> writeTextFile(const std::string& path, std::string_view text, WriteMode mode) {
  KINREADERS_RETURN_IF_FAILED(checkInterrupt());
  return mode == WriteMode::kWholeOrNothing ? writeWholeOrNothing(path, text)
                                            : writeTruncatingInPlace(path, text);
}

}  // namespace kinreaders
