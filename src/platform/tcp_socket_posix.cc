#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/interrupt.h"
#include "platform/interrupt_os.h"
#include "platform/tcp_socket_berkeley.inc"
#include "platform/tcp_socket_os.h"

namespace kinreaders {
namespace {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
// SIGPIPE is ignored at start-up (installInterruptHandlers), which serves as well.
constexpr int kSendFlags = 0;
#endif

using Clock = std::chrono::steady_clock;

// A call that would block or was cut short by a signal has done nothing yet; the wait
// that follows looks at the interrupt.
bool isNotYet(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

Result<void> startSocketLayer() { return {}; }

int lastSocketError() { return errno; }

bool meansNoAddress(int lookup_error) {
#ifdef EAI_NODATA
  if (lookup_error == EAI_NODATA) return true;
#endif
#ifdef EAI_ADDRFAMILY
  if (lookup_error == EAI_ADDRFAMILY) return true;
#endif
  return false;
}

// EINTR leaves the connection going on in the background, like EINPROGRESS.
bool connectGoesOn(int error) { return error == EINPROGRESS || error == EINTR; }

Failure socketFailure(const char* operation, int error) {
  return Failure::fromErrorNumber("", operation, error);
}

Result<std::intptr_t> openStreamSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return socketFailure("socket", errno);
  const int on = 1;
  const char* failed = nullptr;
  if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) < 0) {
    failed = "setsockopt";
  } else if (const int flags = ::fcntl(fd, F_GETFL);
             flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    failed = "fcntl";
  }
  if (failed != nullptr) {
    const int error = errno;
    ::close(fd);
    return socketFailure(failed, error);
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return std::intptr_t{fd};
}

void closeSocket(std::intptr_t handle) {
  // No retry on EINTR: on Linux the descriptor is gone even then.
  ::close(static_cast<int>(handle));
}

Result<void> finishConnect(std::intptr_t handle) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(static_cast<int>(handle), SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
    error = errno;
  }
  if (error != 0) return socketFailure("connect", error);
  return {};
}

Result<std::optional<std::size_t>> sendSome(std::intptr_t handle, std::string_view bytes) {
  const ssize_t sent = ::send(static_cast<int>(handle), bytes.data(), bytes.size(), kSendFlags);
  if (sent >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(sent));
  if (isNotYet(errno)) return std::optional<std::size_t>();
  return socketFailure("send", errno);
}

Result<std::optional<std::size_t>> receiveSome(std::intptr_t handle, char* buffer,
                                               std::size_t capacity) {
  const ssize_t received = ::recv(static_cast<int>(handle), buffer, capacity, 0);
  if (received >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(received));
  if (isNotYet(errno)) return std::optional<std::size_t>();
  return socketFailure("recv", errno);
}

Result<bool> waitForSocket(std::intptr_t handle, SocketWait wait, Clock::time_point until) {
  const short events = wait == SocketWait::kReceive ? POLLIN : POLLOUT;
  const int wake_fd = interruptWakeHandle();
  for (;;) {
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[2] = {{static_cast<int>(handle), events, 0}, {wake_fd, POLLIN, 0}};
    const int timeout = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
    const int ready = ::poll(fds, wake_fd >= 0 ? 2 : 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return socketFailure("poll", errno);
    }
    // An error on the socket counts as ready: the next call reports it. The wake
    // descriptor stays readable once interrupted, so the check at the top of the loop
    // ends the wait.
    if (ready > 0 && fds[0].revents != 0) return true;
  }
}

}  // namespace kinreaders
