#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

Result<OsFile> OsFile::open(const std::string& path, const std::string& name, OpenMode mode) {
  const int flags = mode == OpenMode::kRead        ? O_RDONLY
                    : mode == OpenMode::kCreateNew ? O_WRONLY | O_CREAT | O_EXCL
                                                   : O_WRONLY | O_CREAT | O_TRUNC;
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd >= 0) return OsFile(fd);
    if (errno != EINTR) return Failure::fromErrorNumber(name, "openFile", errno);
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
  }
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

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace kinreaders
