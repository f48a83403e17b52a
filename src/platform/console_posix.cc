/*
 * The POSIX side of the console streams: both writers loop until every byte is taken, as write may
 * take fewer. On standard output, EINTR fails with a pending interrupt or else retries, and any
 * other error becomes the system's failure. Standard error retries on EINTR and stops quietly on
 * any other error or a zero-byte write.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/console_os.h"
#include "platform/interrupt.h"

namespace kinreaders {

bool stdoutIsConsole() { return isatty(STDOUT_FILENO) == 1; }

Result<void> writeStdoutBytes(std::string_view bytes, const char* name, const char* operation) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      // A reader that does not drain the pipe must not keep an interrupt waiting.
      if (errno == EINTR) {
        KINREADERS_RETURN_IF_FAILED(checkInterrupt());
        continue;
      }
      return Failure::fromErrorNumber(name, operation, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void writeStderrBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace kinreaders
