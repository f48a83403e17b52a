#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/interrupt.h"
#include "platform/text_file_os.h"
#include "platform/windows_error.h"
#include "platform/windows_unicode.h"

namespace kinreaders {
namespace {

// _read and _write take an unsigned int count.
constexpr std::size_t kMaxTransfer = INT_MAX;

bool isDirectory(const std::wstring& path) {
  struct _stati64 status;
  return ::_wstati64(path.c_str(), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
}

// A failure of the C runtime's last call, unless it failed because the interrupt
// handler cancelled it; an interrupt then ends the run as it does everywhere else.
Failure crtFailureOrInterrupt(const std::string& name, const char* operation, int error_number) {
  Result<void> interrupt = checkInterrupt();
  if (!interrupt.ok()) return interrupt.takeFailure();
  return Failure::fromErrorNumber(name, operation, error_number);
}

}  // namespace

const char* const kPathSeparators = "/\\:";

std::uint64_t currentProcessNumber() { return ::GetCurrentProcessId(); }

bool isNonDirectoryEntry(const std::string& path) {
  struct _stati64 status;
  return ::_wstati64(wideFromUtf8(path).c_str(), &status) == 0 &&
         (status.st_mode & _S_IFMT) != _S_IFDIR;
}

// Opened in binary mode: the CR LF convention is applied by the codec, not by the
// runtime. On Windows a directory cannot be opened as a file and answers "access
// denied"; it is reported as a directory, as elsewhere.
Result<OsFile> OsFile::open(const std::string& path, const std::string& name, OpenMode mode) {
  const int flags = mode == OpenMode::kRead        ? _O_RDONLY
                    : mode == OpenMode::kCreateNew ? _O_WRONLY | _O_CREAT | _O_EXCL
                                                   : _O_WRONLY | _O_CREAT | _O_TRUNC;
  const int share = mode == OpenMode::kRead ? _SH_DENYWR : _SH_DENYRW;
  const std::wstring wide_path = wideFromUtf8(path);
  int fd = -1;
  const errno_t error = ::_wsopen_s(&fd, wide_path.c_str(), flags | _O_BINARY | _O_NOINHERIT, share,
                                    _S_IREAD | _S_IWRITE);
  if (error == 0) {
    OsFile file(fd);
    if (mode != OpenMode::kRead) return file;
    // CreateFileW returns at once for a pipe or a device, which would then be read as
    // long as it gives bytes: only a file on a disk is read.
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION information;
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
      return Failure::io(name, "openFile", FailureKind::kInappropriateType, kNotARegularFile);
    }
    if (!::GetFileInformationByHandle(handle, &information)) {
      return windowsFailure(name, "openFile", ::GetLastError());
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Failure::io(name, "openFile", FailureKind::kInappropriateType, kNotARegularFile);
    }
    // The size comes with the rest: asking the runtime would seek to the end and back.
    file.size_ = static_cast<std::size_t>(std::uint64_t{information.nFileSizeHigh} << 32 |
                                          information.nFileSizeLow);
    return file;
  }
  if (error == EACCES && isDirectory(wide_path)) {
    return Failure::fromErrorNumber(name, "openFile", EISDIR);
  }
  return crtFailureOrInterrupt(name, "openFile", error);
}

OsFile::~OsFile() {
  if (fd_ >= 0) ::_close(fd_);
}

Result<std::size_t> OsFile::readSome(const std::string& name, char* buffer, std::size_t capacity) {
  const int n = ::_read(fd_, buffer, static_cast<unsigned>(std::min(capacity, kMaxTransfer)));
  if (n < 0) return crtFailureOrInterrupt(name, "hGetContents", errno);
  return static_cast<std::size_t>(n);
}

Result<void> OsFile::writeAll(const std::string& name, std::string_view bytes) {
  while (!bytes.empty()) {
    const unsigned size = static_cast<unsigned>(std::min(bytes.size(), kMaxTransfer));
    const int n = ::_write(fd_, bytes.data(), size);
    if (n < 0) return crtFailureOrInterrupt(name, "commitAndReleaseBuffer", errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> OsFile::flush(const std::string& name) {
  if (!::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(fd_)))) {
    return windowsFailure(name, "commitAndReleaseBuffer", ::GetLastError());
  }
  return {};
}

Result<void> OsFile::close(const std::string& name) {
  const int result = ::_close(fd_);
  fd_ = -1;
  if (result != 0) return Failure::fromErrorNumber(name, "hClose", errno);
  return {};
}

Result<void> moveFileOver(const std::string& from, const std::string& to, const std::string& name) {
  const std::wstring target = wideFromUtf8(to);
  // Write-through: the move returns once it is on the disk, so no directory is flushed
  // after it.
  if (::MoveFileExW(wideFromUtf8(from).c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  const DWORD error = ::GetLastError();
  return isDirectory(target) ? Failure::fromErrorNumber(name, "openFile", EISDIR)
                             : windowsFailure(name, "openFile", error);
}

Result<void> flushDirectoryEntry(const std::string&, const std::string&) { return {}; }

void removeFile(const std::string& path) { ::_wunlink(wideFromUtf8(path).c_str()); }

}  // namespace kinreaders
