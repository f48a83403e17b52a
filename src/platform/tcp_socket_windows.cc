#include <winsock2.h>
#include <ws2tcpip.h>
// windows.h after winsock2.h, which it would otherwise pull in in its old version.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/interrupt.h"
#include "platform/tcp_socket.h"
#include "platform/tcp_socket_failures.h"
#include "platform/windows_error.h"
#include "platform/windows_interrupt.h"

namespace kinreaders {
namespace {

using Clock = std::chrono::steady_clock;

// Each wait looks at the socket again at least this often, in case an event of the
// socket was missed; the interrupt event ends a wait at once in any case.
constexpr DWORD kWaitSliceMilliseconds = 250;

// send and recv take an int count.
constexpr std::size_t kMaxTransfer = INT_MAX;

// The kind a Winsock error selects: that of the C runtime's error of the same meaning
// where the shared table lists one, otherwise "failed", as on POSIX.
FailureKind kindForSocketError(int error) {
  switch (error) {
    case WSAEINTR:
      return kindForErrorNumber(EINTR);
    case WSAEBADF:
    case WSAENOTSOCK:
      return kindForErrorNumber(EBADF);
    case WSAEACCES:
      return kindForErrorNumber(EACCES);
    case WSAEINVAL:
    case WSAEFAULT:
      return kindForErrorNumber(EINVAL);
    case WSAEMFILE:
      return kindForErrorNumber(EMFILE);
    case WSAENOBUFS:
    case WSA_NOT_ENOUGH_MEMORY:
      return kindForErrorNumber(ENOMEM);
    case WSAENAMETOOLONG:
      return kindForErrorNumber(ENAMETOOLONG);
    default:
      return FailureKind::kFailed;
  }
}

// The failure for a Winsock error: its kind and the system's description.
Failure socketFailure(const char* operation, int error) {
  return Failure::io("", operation, kindForSocketError(error), systemMessage(error));
}

// Winsock must be started once per process before its first use.
Result<void> startWinsock() {
  static const int error = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (error != 0) return socketFailure("WSAStartup", error);
  return {};
}

// A Winsock event that is signalled while one of `network_events` is pending on a
// socket. Ends the association when done; the socket stays non-blocking.
class SocketEvent {
 public:
  SocketEvent(SOCKET socket, long network_events) : socket_(socket), event_(::WSACreateEvent()) {
    if (event_ != WSA_INVALID_EVENT &&
        ::WSAEventSelect(socket_, event_, network_events) == SOCKET_ERROR) {
      ::WSACloseEvent(event_);
      event_ = WSA_INVALID_EVENT;
    }
  }
  SocketEvent(const SocketEvent&) = delete;
  SocketEvent& operator=(const SocketEvent&) = delete;
  ~SocketEvent() {
    if (event_ == WSA_INVALID_EVENT) return;
    ::WSAEventSelect(socket_, nullptr, 0);
    ::WSACloseEvent(event_);
  }
  // Null when the association failed; the waits then look at the socket in slices.
  WSAEVENT get() const { return event_ == WSA_INVALID_EVENT ? nullptr : event_; }

 private:
  SOCKET socket_;
  WSAEVENT event_;
};

enum class Direction { kConnect, kReceive, kSend };

// Whether `socket` is ready for `direction` now. A connection attempt that has failed
// counts as ready; `connect_error` then holds its error.
Result<bool> socketReady(SOCKET socket, Direction direction, int& connect_error) {
  fd_set readable, writable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  if (direction == Direction::kReceive) FD_SET(socket, &readable);
  if (direction != Direction::kReceive) FD_SET(socket, &writable);
  if (direction == Direction::kConnect) FD_SET(socket, &failed);
  timeval now = {0, 0};
  if (::select(0, &readable, &writable, &failed, &now) == SOCKET_ERROR) {
    return socketFailure("select", ::WSAGetLastError());
  }
  if (FD_ISSET(socket, &failed)) {
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) ==
        SOCKET_ERROR) {
      error = ::WSAGetLastError();
    }
    connect_error = error != 0 ? error : WSAECONNREFUSED;
    return true;
  }
  return FD_ISSET(socket, &readable) || FD_ISSET(socket, &writable);
}

// Waits until `socket` is ready for `direction`, the user interrupts the run, or
// `seconds` pass; the last gives the failure `timeout`.
Result<void> waitFor(SOCKET socket, Direction direction, int seconds, const Failure& timeout,
                     int& connect_error) {
  const long network_events = direction == Direction::kConnect   ? FD_CONNECT
                              : direction == Direction::kReceive ? FD_READ | FD_CLOSE
                                                                 : FD_WRITE | FD_CLOSE;
  SocketEvent event(socket, network_events);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // Reset before looking, so that whatever happens after the look signals it again.
    if (event.get() != nullptr) ::WSAResetEvent(event.get());
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
    Result<bool> ready = socketReady(socket, direction, connect_error);
    if (!ready.ok()) return ready.takeFailure();
    if (*ready) return {};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return timeout;
    const DWORD slice = static_cast<DWORD>(
        std::min<long long>(left.count(), static_cast<long long>(kWaitSliceMilliseconds)));
    WSAEVENT handles[2];
    DWORD count = 0;
    if (event.get() != nullptr) handles[count++] = event.get();
    if (interruptEvent() != nullptr) handles[count++] = interruptEvent();
    if (count == 0) {
      ::Sleep(slice);
    } else if (::WSAWaitForMultipleEvents(count, handles, FALSE, slice, FALSE) == WSA_WAIT_FAILED) {
      return socketFailure("WSAWaitForMultipleEvents", ::WSAGetLastError());
    }
  }
}

// Connects `socket`, which is non-blocking, so that the wait can be bounded and
// interrupted.
Result<void> connectSocket(SOCKET socket, const sockaddr_in& peer, int seconds) {
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
    return {};
  }
  const int error = ::WSAGetLastError();
  if (error != WSAEWOULDBLOCK) return socketFailure("connect", error);
  int connect_error = 0;
  KINREADERS_RETURN_IF_FAILED(
      waitFor(socket, Direction::kConnect, seconds, connectTimeout(seconds), connect_error));
  if (connect_error != 0) return socketFailure("connect", connect_error);
  return {};
}

}  // namespace

Result<Ipv4Address> lookupIpv4Address(const std::string& host) {
  KINREADERS_RETURN_IF_FAILED(startWinsock());
  in_addr address{};
  if (host.find('\0') != std::string::npos) return hostLookupFailure(host);
  if (::inet_pton(AF_INET, host.c_str(), &address) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    // The lookup itself cannot be woken; an interrupt during it counts once it returns.
    const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &answer);
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
    if (error != 0) {
      return error == WSANO_DATA ? noAddressFailure(host) : hostLookupFailure(host);
    }
    const addrinfo* first = answer;
    while (first != nullptr && first->ai_family != AF_INET) first = first->ai_next;
    if (first != nullptr) {
      address = reinterpret_cast<const sockaddr_in*>(first->ai_addr)->sin_addr;
    }
    ::freeaddrinfo(answer);
    if (first == nullptr) return noAddressFailure(host);
  }
  Ipv4Address result;
  std::memcpy(result.octets.data(), &address.s_addr, 4);
  return result;
}

Result<TcpConnection> TcpConnection::open(Ipv4Address address, std::uint16_t port,
                                          SocketTimeLimits limits) {
  KINREADERS_RETURN_IF_FAILED(checkInterrupt());
  KINREADERS_RETURN_IF_FAILED(startWinsock());
  const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return socketFailure("socket", ::WSAGetLastError());
  // Owned from here on: every failure below closes it.
  TcpConnection connection(static_cast<std::intptr_t>(socket), limits.io_seconds);
  const BOOL on = TRUE;
  if (::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on),
                   sizeof on) == SOCKET_ERROR) {
    return socketFailure("setsockopt", ::WSAGetLastError());
  }
  u_long non_blocking = 1;
  if (::ioctlsocket(socket, FIONBIO, &non_blocking) == SOCKET_ERROR) {
    return socketFailure("ioctlsocket", ::WSAGetLastError());
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = ::htons(port);
  std::memcpy(&peer.sin_addr.s_addr, address.octets.data(), 4);
  KINREADERS_RETURN_IF_FAILED(connectSocket(socket, peer, limits.connect_seconds));
  return connection;
}

void TcpConnection::close() {
  if (handle_ == kNoHandle) return;
  ::closesocket(static_cast<SOCKET>(handle_));
  handle_ = kNoHandle;
}

Result<void> TcpConnection::sendAll(std::string_view bytes) {
  const SOCKET socket = static_cast<SOCKET>(handle_);
  while (!bytes.empty()) {
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
    const int size = static_cast<int>(std::min(bytes.size(), kMaxTransfer));
    const int sent = ::send(socket, bytes.data(), size, 0);
    if (sent != SOCKET_ERROR) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    const int error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return socketFailure("send", error);
    int unused = 0;
    KINREADERS_RETURN_IF_FAILED(
        waitFor(socket, Direction::kSend, io_seconds_, sendTimeout(io_seconds_), unused));
  }
  return {};
}

Result<std::size_t> TcpConnection::receive(char* buffer, std::size_t capacity) {
  const SOCKET socket = static_cast<SOCKET>(handle_);
  const int size = static_cast<int>(std::min(capacity, kMaxTransfer));
  for (;;) {
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
    const int received = ::recv(socket, buffer, size, 0);
    if (received != SOCKET_ERROR) return static_cast<std::size_t>(received);
    const int error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return socketFailure("recv", error);
    int unused = 0;
    KINREADERS_RETURN_IF_FAILED(
        waitFor(socket, Direction::kReceive, io_seconds_, receiveTimeout(io_seconds_), unused));
  }
}

}  // namespace kinreaders
