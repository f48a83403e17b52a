#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/interrupt.h"
#include "platform/text_file_os.h"

namespace kinreaders {

const char* const kPathSeparators = "/";

std::uint64_t currentProcessNumber() { return static_cast<std::uint64_t>(::getpid()); }

bool isNonDirectoryEntry(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

namespace {

// Opens `path` for `flags`, retrying when a signal cuts the call short.
Result<int> openDescriptor(const std::string& path, const std::string& name, int flags) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EINTR) return Failure::fromErrorNumber(name, "openFile", errno);
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
  }
}

// The directory that holds `path`, as a path to open.
std::string directoryOf(const std::string& path) {
  const std::size_t separator = path.find_last_of('/');
  if (separator == std::string::npos) return ".";
  return separator == 0 ? "/" : path.substr(0, separator);
}

}  // namespace

Result<OsFile> OsFile::open(const std::string& path, const std::string& name, OpenMode mode) {
  // A FIFO would block the open until some writer came, and a terminal could become the
  // controlling one: a file to read is opened without waiting, and looked at first.
  const int flags = mode == OpenMode::kRead        ? O_RDONLY | O_NONBLOCK | O_NOCTTY
                    : mode == OpenMode::kCreateNew ? O_WRONLY | O_CREAT | O_EXCL
                                                   : O_WRONLY | O_CREAT | O_TRUNC;
  Result<int> fd = openDescriptor(path, name, flags);
  if (!fd.ok()) return fd.takeFailure();
  OsFile file(*fd);
  if (mode != OpenMode::kRead) return file;
  struct stat status;
  if (::fstat(*fd, &status) != 0) return Failure::fromErrorNumber(name, "openFile", errno);
  if (!S_ISREG(status.st_mode)) {
    return Failure::io(name, "openFile", FailureKind::kInappropriateType, kNotARegularFile);
  }
  const int status_flags = ::fcntl(*fd, F_GETFL);
  if (status_flags < 0 || ::fcntl(*fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    return Failure::fromErrorNumber(name, "openFile", errno);
  }
  return file;
}

OsFile::~OsFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t OsFile::size() const {
  struct stat status;
  if (::fstat(fd_, &status) != 0 || status.st_size <= 0) return 0;
  return static_cast<std::size_t>(status.st_size);
}

Result<std::size_t> OsFile::readSome(const std::string& name, char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Failure::fromErrorNumber(name, "hGetContents", errno);
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
  }
}

Result<void> OsFile::writeAll(const std::string& name, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno != EINTR) return Failure::fromErrorNumber(name, "commitAndReleaseBuffer", errno);
      KINREADERS_RETURN_IF_FAILED(checkInterrupt());
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> OsFile::flush(const std::string& name) {
  // The data and the size: what a later run reads back. The file's times may wait.
  while (::fdatasync(fd_) != 0) {
    if (errno != EINTR) return Failure::fromErrorNumber(name, "commitAndReleaseBuffer", errno);
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
  }
  return {};
}

Result<void> OsFile::close(const std::string& name) {
  const int result = ::close(fd_);
  fd_ = -1;
  // After EINTR the descriptor is gone all the same, and the data was handed over.
  if (result != 0 && errno != EINTR) return Failure::fromErrorNumber(name, "hClose", errno);
  return {};
}

Result<void> moveFileOver(const std::string& from, const std::string& to, const std::string& name) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return Failure::fromErrorNumber(name, "openFile", errno);
  }
  return {};
}

Result<void> flushDirectoryEntry(const std::string& path, const std::string& name) {
  const std::string directory = directoryOf(path);
  int fd;
  while ((fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
    // A directory the user may write in but not list cannot be opened to be flushed;
    // the file's data is on the disk already, and at worst a crash loses its name, so
    // that a later run downloads it again.
    if (errno == EACCES) return {};
    if (errno != EINTR) return Failure::fromErrorNumber(name, "commitAndReleaseBuffer", errno);
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
  }
  for (;;) {
    const int result = ::fsync(fd);
    const int error = errno;
    if (result != 0 && error == EINTR) {
      Result<void> interrupt = checkInterrupt();
      if (interrupt.ok()) continue;
      ::close(fd);
      return interrupt;
    }
    ::close(fd);
    // Some file systems cannot flush a directory, and say so with EINVAL.
    if (result != 0 && error != EINVAL) {
      return Failure::fromErrorNumber(name, "commitAndReleaseBuffer", error);
    }
    return {};
  }
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

namespace {

// Refuses a status that is not a regular file's.
Result<void> requireRegularFile(const struct stat& status, const std::string& name) {
  if (S_ISDIR(status.st_mode)) return Failure::fromErrorNumber(name, "openFile", EISDIR);
  if (!S_ISREG(status.st_mode)) {
    return Failure::io(name, "openFile", FailureKind::kInappropriateType, kNotARegularFile);
  }
  return {};
}

// Closes a descriptor when it goes out of scope.
struct DescriptorCloser {
  int fd;
  ~DescriptorCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::string> replacementTarget(const std::string& path, const std::string& name) {
  // Every look at `path` follows a link there as the system does for the user, so a link
  // that the system refuses to follow (protected_symlinks: another user's link in a
  // sticky, world-writable folder) fails here with EACCES.
  struct stat status;
  int fd = -1;
  if (::stat(path.c_str(), &status) == 0) {
    KINREADERS_RETURN_IF_FAILED(requireRegularFile(status, name));
    // Refuses a file the user may not write, or one another program holds, as a write in
    // place did; without O_NONBLOCK a FIFO put there since would block the open.
    Result<int> opened = openDescriptor(path, name, O_WRONLY | O_NONBLOCK | O_NOCTTY);
    if (!opened.ok()) return opened.takeFailure();
    fd = *opened;
  } else {
    const int error = errno;
    struct stat link;
    const bool dangling_link =
        error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (error == ENOENT && !dangling_link) return path;  // the new file takes the name
    if (!dangling_link) return Failure::fromErrorNumber(name, "openFile", error);
    // The user's link to a file not made yet: the file is made where it leads.
    Result<int> opened = openDescriptor(path, name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY);
    if (!opened.ok()) return opened.takeFailure();
    fd = *opened;
  }
  const DescriptorCloser closer{fd};
  // What was opened is what counts: the entry may have changed since the look before.
  if (::fstat(fd, &status) != 0) return Failure::fromErrorNumber(name, "openFile", errno);
  KINREADERS_RETURN_IF_FAILED(requireRegularFile(status, name));
  struct stat entry;
  if (::lstat(path.c_str(), &entry) != 0) return Failure::fromErrorNumber(name, "openFile", errno);
  if (!S_ISLNK(entry.st_mode)) return path;
  // The file moved over must be the one the protected open reached: realpath reads the
  // links itself, past the system's check, so its answer is only taken when it names
  // that same file.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Failure::fromErrorNumber(name, "openFile", errno);
  std::string target(resolved);
  std::free(resolved);
  struct stat target_status;
  if (::stat(target.c_str(), &target_status) != 0) {
    return Failure::fromErrorNumber(name, "openFile", errno);
  }
  if (target_status.st_dev != status.st_dev || target_status.st_ino != status.st_ino) {
    return Failure::fromErrorNumber(name, "openFile", EAGAIN);
  }
  return target;
}

}  // namespace kinreaders
