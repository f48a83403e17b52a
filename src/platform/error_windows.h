#ifndef KINREADERS_PLATFORM_ERROR_WINDOWS_H_
#define KINREADERS_PLATFORM_ERROR_WINDOWS_H_

#include <windows.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/failure.h"
#include "platform/unicode_windows.h"

// Included by the Windows implementation files only.
namespace kinreaders {

// The errno value the C runtime itself gives a Win32 error code, or 0 for a code it has
// no equivalent for. Follows the runtime's own table, so a failure reads the same
// whether it came through _wsopen_s or through a Win32 call.
inline int errorNumberForWindowsError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_FAIL_I24:
    case ERROR_DRIVE_LOCKED:
    case ERROR_SEEK_ON_DEVICE:
    case ERROR_NOT_LOCKED:
    case ERROR_LOCK_FAILED:
      return EACCES;
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_TARGET_HANDLE:
    case ERROR_DIRECT_ACCESS_HANDLE:
      return EBADF;
    case ERROR_ARENA_TRASHED:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_INVALID_BLOCK:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BAD_ENVIRONMENT:
      return E2BIG;
    case ERROR_BAD_FORMAT:
      return ENOEXEC;
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_ACCESS:
    case ERROR_INVALID_DATA:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NO_PROC_SLOTS:
    case ERROR_MAX_THRDS_REACHED:
    case ERROR_NESTING_NOT_ALLOWED:
      return EAGAIN;
    // A pipe whose reading end was closed answers a write with ERROR_NO_DATA on
    // Windows and ERROR_PIPE_NOT_CONNECTED under Wine.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_OPERATION_ABORTED:
      return EINTR;
    default:
      return 0;
  }
}

// The system's own text for a Win32 or Winsock error code, as UTF-8, without the line
// break and final period that FormatMessage puts at its end; "error N" when the system
// has no text for it.
inline std::string systemMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = utf8FromWide(std::wstring_view(buffer, length));
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "error " + std::to_string(error);
  return text;
}

// The failure for a Win32 error code: through the C runtime's errno value where it has
// one, so that kinds and texts match those of the C runtime's own calls; otherwise the
// "failed" kind with the system's text.
inline Failure windowsFailure(std::string name, std::string operation, DWORD error) {
  const int error_number = errorNumberForWindowsError(error);
  if (error_number != 0) {
    return Failure::fromErrorNumber(std::move(name), std::move(operation), error_number);
  }
  return Failure::io(std::move(name), std::move(operation), FailureKind::kFailed,
                     systemMessage(error));
}

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_ERROR_WINDOWS_H_
