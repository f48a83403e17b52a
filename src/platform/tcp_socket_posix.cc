#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/interrupt.h"
#include "platform/interrupt_posix.h"
#include "platform/posix_error.h"
#include "platform/tcp_socket.h"
#include "platform/tcp_socket_failures.h"

namespace kinreaders {
namespace {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
// SIGPIPE is ignored at start-up (installInterruptHandlers), which serves as well.
constexpr int kSendFlags = 0;
#endif

using Clock = std::chrono::steady_clock;

// Waits until `fd` shows one of `events` (or an error, which the next call then reports),
// the user interrupts the run, or `seconds` pass; the last gives the failure `timeout`.
Result<void> waitFor(int fd, short events, int seconds, const Failure& timeout) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  const int wake_fd = interruptWakeFd();
  for (;;) {
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return timeout;
    pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    const int ready = ::poll(fds, wake_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return posixFailure("", "poll", errno);
    }
    // The wake descriptor stays readable once interrupted, so the check at the top of
    // the loop ends the wait.
    if (ready > 0 && fds[0].revents != 0) return {};
  }
}

bool meansNoAddress(int gai_error) {
#ifdef EAI_NODATA
  if (gai_error == EAI_NODATA) return true;
#endif
#ifdef EAI_ADDRFAMILY
  if (gai_error == EAI_ADDRFAMILY) return true;
#endif
  return false;
}

Result<void> makeNonBlocking(int fd, const char* operation) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return posixFailure("", operation, errno);
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return {};
}

// Connects `fd`, which is non-blocking, so that the wait can be bounded and interrupted.
Result<void> connectSocket(int fd, const sockaddr_in& peer, int seconds) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return {};
  // EINTR leaves the connection going on in the background, like EINPROGRESS.
  if (errno != EINPROGRESS && errno != EINTR) return posixFailure("", "connect", errno);
  KINREADERS_RETURN_IF_FAILED(waitFor(fd, POLLOUT, seconds, connectTimeout(seconds)));
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) error = errno;
  if (error != 0) return posixFailure("", "connect", error);
  return {};
}

}  // namespace

Result<Ipv4Address> lookupIpv4Address(const std::string& host) {
  in_addr address{};
  if (::inet_pton(AF_INET, host.c_str(), &address) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    // The lookup itself cannot be woken; an interrupt during it counts once it returns.
    const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &answer);
    if (error == 0) {
      const addrinfo* first = answer;
      while (first != nullptr && first->ai_family != AF_INET) first = first->ai_next;
      if (first != nullptr) {
        address = reinterpret_cast<const sockaddr_in*>(first->ai_addr)->sin_addr;
      }
      ::freeaddrinfo(answer);
      KINREADERS_RETURN_IF_FAILED(checkInterrupt());
      if (first == nullptr) return noAddressFailure(host);
    } else {
      KINREADERS_RETURN_IF_FAILED(checkInterrupt());
      return meansNoAddress(error) ? noAddressFailure(host) : hostLookupFailure(host);
    }
  }
  Ipv4Address result;
  std::memcpy(result.octets.data(), &address.s_addr, 4);
  return result;
}

Result<TcpConnection> TcpConnection::open(Ipv4Address address, std::uint16_t port,
                                          SocketTimeLimits limits) {
  KINREADERS_RETURN_IF_FAILED(checkInterrupt());
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return posixFailure("", "socket", errno);
  // Owned from here on: every failure below closes it.
  TcpConnection connection(fd, limits.io_seconds);
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) < 0) {
    return posixFailure("", "setsockopt", errno);
  }
  KINREADERS_RETURN_IF_FAILED(makeNonBlocking(fd, "fcntl"));
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  std::memcpy(&peer.sin_addr.s_addr, address.octets.data(), 4);
  KINREADERS_RETURN_IF_FAILED(connectSocket(fd, peer, limits.connect_seconds));
  return connection;
}

void TcpConnection::close() {
  if (handle_ == kNoHandle) return;
  // No retry on EINTR: on Linux the descriptor is gone even then.
  ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

Result<void> TcpConnection::sendAll(std::string_view bytes) {
  const int fd = static_cast<int>(handle_);
  while (!bytes.empty()) {
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), kSendFlags);
    if (sent >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      KINREADERS_RETURN_IF_FAILED(waitFor(fd, POLLOUT, io_seconds_, sendTimeout(io_seconds_)));
    } else if (errno != EINTR) {
      return posixFailure("", "send", errno);
    }
  }
  return {};
}

Result<std::size_t> TcpConnection::receive(char* buffer, std::size_t capacity) {
  const int fd = static_cast<int>(handle_);
  for (;;) {
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
    const ssize_t received = ::recv(fd, buffer, capacity, 0);
    if (received >= 0) return static_cast<std::size_t>(received);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      KINREADERS_RETURN_IF_FAILED(waitFor(fd, POLLIN, io_seconds_, receiveTimeout(io_seconds_)));
    } else if (errno != EINTR) {
      return posixFailure("", "recv", errno);
    }
  }
}

}  // namespace kinreaders
