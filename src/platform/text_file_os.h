#ifndef KINREADERS_PLATFORM_TEXT_FILE_OS_H_
#define KINREADERS_PLATFORM_TEXT_FILE_OS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/result.h"

// The file calls of the operating system that text_file.cc builds its policy on, one
// implementation per system (text_file_posix.cc, text_file_windows.cc). Included by
// those three files only. Paths are UTF-8 without NUL; `name` is what failures name.
// Calls that the user's interrupt cuts short end with Failure::interrupt. The operation
// names ("openFile", "hGetContents", "commitAndReleaseBuffer", "hClose") are the
// program's exact texts, odd as they look.
namespace kinreaders {

// The characters after which a path's file name begins.
extern const char* const kPathSeparators;

// A number of this process, which no other running process has.
std::uint64_t currentProcessNumber();

// True when an entry stands under `path` and is not a directory; false on any failure.
bool isNonDirectoryEntry(const std::string& path);

// What a failure says of a file to read that is a device, a pipe or a directory.
inline constexpr const char* kNotARegularFile = "not a regular file";

enum class OpenMode {
  kRead,              // an existing regular file; other readers are admitted, no writers
  kCreateNew,         // a file that must not exist yet, for exclusive use
  kCreateOrTruncate,  // created or truncated in place, for exclusive use
};

// An open file, closed at the latest by the destructor, which ignores errors.
class OsFile {
 public:
  // Fails with "openFile"; a directory under `path` with the kind of EISDIR. For kRead,
  // anything but a regular file fails at once, without waiting for a writer or a device,
  // as "inappropriate type" (kNotARegularFile).
  static Result<OsFile> open(const std::string& path, const std::string& name, OpenMode mode);

  OsFile(OsFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  OsFile& operator=(OsFile&&) = delete;
  OsFile(const OsFile&) = delete;
  ~OsFile();

  // For a file opened with kRead, the size it reported when opened; 0 when it reported
  // none, and for other modes.
  std::size_t size() const { return size_; }
  // Stores up to `capacity` bytes in `buffer` and returns their number, 0 at the end of
  // the file. Fails with "hGetContents".
  Result<std::size_t> readSome(const std::string& name, char* buffer, std::size_t capacity);
  // Writes all of `bytes`. Fails with "commitAndReleaseBuffer".
  Result<void> writeAll(const std::string& name, std::string_view bytes);
  // Returns once the data written so far is on the disk. Fails with
  // "commitAndReleaseBuffer", as a write that did not reach the disk.
  Result<void> flush(const std::string& name);
  // Closes the file, also when it fails with "hClose".
  Result<void> close(const std::string& name);

 private:
  explicit OsFile(int fd) : fd_(fd) {}

  int fd_;  // a C library descriptor; -1 once closed
  std::size_t size_ = 0;
};

// The path that a file replacing `path` whole is moved onto: `path` itself when nothing
// or a regular file stands there, or the file that a symbolic link there leads to, found
// as opening the link finds it (so the system's refusal to follow a link that another
// user planted in a shared folder holds). On POSIX, a link that leads nowhere yet gets
// an empty file where it leads; on Windows it is replaced itself. Fails with "openFile" for `name`,
// without waiting for a writer or a device: a directory with the kind of EISDIR; a FIFO, a device
// or anything else but a regular file as "inappropriate type" (kNotARegularFile); a file the user
// may not write, or that another program holds, with the system's error.
Result<std::string> replacementTarget(const std::string& path, const std::string& name);

// Puts the file `from` under the path `to`, replacing a file there; where the system can,
// the move is on the disk when this returns. Fails with "openFile"
// for `name`: the step that makes the file appear as far as the user can see.
Result<void> moveFileOver(const std::string& from, const std::string& to, const std::string& name);

// Returns once the directory entry of `path`, put there by moveFileOver, is on the disk:
// nothing to do where the move itself waits for that. Fails with
// "commitAndReleaseBuffer" for `name`.
Result<void> flushDirectoryEntry(const std::string& path, const std::string& name);

// Removes the file `path`; a failure is of no interest.
void removeFile(const std::string& path);

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_TEXT_FILE_OS_H_
