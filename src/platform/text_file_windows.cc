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

#include "platform/error_windows.h"
#include "platform/interrupt.h"
#include "platform/text_file_os.h"
#include "platform/unicode_windows.h"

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

std::size_t OsFile::size() const {
  const long long size = ::_filelengthi64(fd_);
  return size > 0 ? static_cast<std::size_t>(size) : 0;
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

Result<std::string> replacementTarget(const std::string& path, const std::string& name) {
  const std::wstring wide_path = wideFromUtf8(path);
  // Opened for writing, not truncated, and shared with no one: a file the user may not
  // write, or that another program holds, is refused as a write in place was.
  int fd = -1;
  const errno_t error =
      ::_wsopen_s(&fd, wide_path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYRW, 0);
  if (error != 0) {
    // Nothing there, or a link that leads nowhere: the new file takes the name.
    if (error == ENOENT) return path;
    if (error == EACCES && isDirectory(wide_path)) {
      return Failure::fromErrorNumber(name, "openFile", EISDIR);
    }
    return crtFailureOrInterrupt(name, "openFile", error);
  }
  struct Closer {
    int fd;
    ~Closer() { ::_close(fd); }
  } const closer{fd};
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  // A device or a pipe opens at once too, and is not a file to replace.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    return Failure::io(name, "openFile", FailureKind::kInappropriateType, kNotARegularFile);
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) {
    return windowsFailure(name, "openFile", ::GetLastError());
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Failure::fromErrorNumber(name, "openFile", EISDIR);
  }
  // The file moved over is the one the open reached, by its final path: a symbolic link
  // (a reparse point, or under Wine the Unix link) gives the file it leads to, so that
  // the move does not replace the link itself.
  std::wstring final_path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle, final_path.data(),
                                                     static_cast<DWORD>(final_path.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return windowsFailure(name, "openFile", ::GetLastError());
    if (length < final_path.size()) {
      final_path.resize(length);
      return utf8FromWide(final_path);
    }
    final_path.resize(length);
  }
}

}  // namespace kinreaders
