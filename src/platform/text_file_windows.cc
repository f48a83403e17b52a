#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/code_page.h"
#include "platform/interrupt.h"
#include "platform/text_file.h"
#include "platform/windows_error.h"
#include "platform/windows_unicode.h"

namespace kinreaders {
namespace {

// _read and _write take an unsigned int count.
constexpr std::size_t kMaxTransfer = INT_MAX;

bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

bool isDirectory(const std::wstring& path) {
  struct _stati64 status;
  return ::_wstati64(path.c_str(), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
}

// A failure of the C runtime's last call, unless it failed because the interrupt
// handler cancelled it; an interrupt then ends the run as it does everywhere else.
Failure crtFailureOrInterrupt(const std::string& name, const char* operation, int error_number) {
  Result<void> interrupt = checkInterrupt();
  if (!interrupt.ok()) return interrupt.takeFailure();
  return crtFailure(name, operation, error_number);
}

// Owns a C runtime descriptor; closing it explicitly reports the error, the destructor
// ignores it.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd_ >= 0) ::_close(fd_);
  }
  int get() const { return fd_; }
  // Returns 0 or the errno value of _close().
  int close() {
    const int result = ::_close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Opens `path` in binary mode (the CR LF convention is applied by the codec, not by
// the runtime) with the sharing mode `share`. On Windows a directory cannot be opened
// as a file and answers "access denied"; it is reported as a directory, as elsewhere.
Result<int> openPath(const std::wstring& path, const std::string& name, int flags, int share) {
  int fd = -1;
  const errno_t error =
      ::_wsopen_s(&fd, path.c_str(), flags | _O_BINARY | _O_NOINHERIT, share, _S_IREAD | _S_IWRITE);
  if (error == 0) return fd;
  if (error == EACCES && isDirectory(path)) return crtFailure(name, "openFile", EISDIR);
  return crtFailureOrInterrupt(name, "openFile", error);
}

// Encodes `text` and writes it all; failures are "commitAndReleaseBuffer".
Result<void> writeEncoded(int fd, const std::string& name, std::string_view text) {
  static std::string bytes;  // reused: one cache file after another
  bytes.clear();
  if (!encodeText(textCodePage(), text, bytes)) {
    return Failure::io(name, "commitAndReleaseBuffer", FailureKind::kInvalidArgument,
                       kCharacterNotInCodePage);
  }
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const unsigned size = static_cast<unsigned>(std::min(rest.size(), kMaxTransfer));
    const int n = ::_write(fd, rest.data(), size);
    if (n < 0) return crtFailureOrInterrupt(name, "commitAndReleaseBuffer", errno);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return checkInterrupt();
}

Result<void> closeFile(ScopedFd& fd, const std::string& name) {
  const int error_number = fd.close();
  if (error_number != 0) return crtFailure(name, "hClose", error_number);
  return {};
}

// A name in the same directory as `path` (so that the move stays within one volume)
// that no other run or user of this directory picks.
std::wstring temporaryPathBeside(const std::wstring& path) {
  static std::atomic<unsigned> counter{0};
  const std::size_t separator = path.find_last_of(L"/\\:");
  const std::wstring directory =
      separator == std::wstring::npos ? L"" : path.substr(0, separator + 1);
  return directory + L".kinreaders-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter++) + L".tmp";
}

Result<void> writeWholeOrNothing(const std::string& path, std::string_view text) {
  if (holdsNul(path)) return crtFailure(path, "openFile", EINVAL);
  const std::wstring target = wideFromUtf8(path);
  const std::wstring temporary = temporaryPathBeside(target);
  Result<int> opened = openPath(temporary, path, _O_WRONLY | _O_CREAT | _O_EXCL, _SH_DENYRW);
  if (!opened.ok()) return opened.takeFailure();
  ScopedFd fd(*opened);
  Result<void> written = writeEncoded(fd.get(), path, text);
  if (written.ok()) written = closeFile(fd, path);
  // Putting the file under its name is the step that creates it as far as the user
  // can see, so a failure here (say, a directory of that name) reports as opening.
  if (written.ok() &&
      !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = ::GetLastError();
    written = isDirectory(target) ? crtFailure(path, "openFile", EISDIR)
                                  : windowsFailure(path, "openFile", error);
  }
  if (!written.ok()) {
    if (fd.get() >= 0) fd.close();
    ::_wunlink(temporary.c_str());
  }
  return written;
}

Result<void> writeTruncatingInPlace(const std::string& path, std::string_view text) {
  if (holdsNul(path)) return crtFailure(path, "openFile", EINVAL);
  Result<int> opened =
      openPath(wideFromUtf8(path), path, _O_WRONLY | _O_CREAT | _O_TRUNC, _SH_DENYRW);
  if (!opened.ok()) return opened.takeFailure();
  ScopedFd fd(*opened);
  KINREADERS_RETURN_IF_FAILED(writeEncoded(fd.get(), path, text));
  return closeFile(fd, path);
}

}  // namespace

bool fileEntryExists(const std::string& path) {
  if (holdsNul(path)) return false;
  struct _stati64 status;
  return ::_wstati64(wideFromUtf8(path).c_str(), &status) == 0 &&
         (status.st_mode & _S_IFMT) != _S_IFDIR;
}

Result<std::size_t> readFileBytes(const std::string& path, std::string& buffer) {
  if (holdsNul(path)) return crtFailure(path, "openFile", EINVAL);
  Result<int> opened = openPath(wideFromUtf8(path), path, _O_RDONLY, _SH_DENYWR);
  if (!opened.ok()) return opened.takeFailure();
  ScopedFd fd(*opened);
  const long long size = ::_filelengthi64(fd.get());
  const std::size_t expected = size > 0 ? static_cast<std::size_t>(size) : 0;
  // One byte more than the size, so that the read at the end meets end of file in it.
  if (buffer.size() < expected + 1) buffer.resize(expected + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == buffer.size()) buffer.resize(buffer.size() * 2);
    const unsigned room = static_cast<unsigned>(std::min(buffer.size() - filled, kMaxTransfer));
    const int n = ::_read(fd.get(), buffer.data() + filled, room);
    if (n == 0) break;
    if (n < 0) return crtFailureOrInterrupt(path, "hGetContents", errno);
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
