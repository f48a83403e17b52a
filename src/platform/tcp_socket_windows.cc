#include <winsock2.h>
#include <ws2tcpip.h>
// windows.h after winsock2.h, which it would otherwise pull in in its old version.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/error_windows.h"
#include "platform/interrupt.h"
#include "platform/interrupt_os.h"
#include "platform/tcp_socket_berkeley.inc"
#include "platform/tcp_socket_os.h"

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

// Whether `socket` is ready for `wait` now; a connection attempt that has failed counts
// as ready.
Result<bool> socketReady(SOCKET socket, SocketWait wait) {
  fd_set readable, writable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  if (wait == SocketWait::kReceive) FD_SET(socket, &readable);
  if (wait != SocketWait::kReceive) FD_SET(socket, &writable);
  if (wait == SocketWait::kConnect) FD_SET(socket, &failed);
  timeval now = {0, 0};
  if (::select(0, &readable, &writable, &failed, &now) == SOCKET_ERROR) {
    return socketFailure("select", ::WSAGetLastError());
  }
  return FD_ISSET(socket, &readable) || FD_ISSET(socket, &writable) || FD_ISSET(socket, &failed);
}

}  // namespace

Failure socketFailure(const char* operation, int error) {
  return Failure::io("", operation, kindForSocketError(error), systemMessage(error));
}

// Winsock must be started once per process before its first use.
Result<void> startSocketLayer() {
  static const int error = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (error != 0) return socketFailure("WSAStartup", error);
  return {};
}

int lastSocketError() { return ::WSAGetLastError(); }

bool meansNoAddress(int lookup_error) { return lookup_error == WSANO_DATA; }

bool connectGoesOn(int error) { return error == WSAEWOULDBLOCK; }

Result<std::intptr_t> openStreamSocket() {
  KINREADERS_RETURN_IF_FAILED(startSocketLayer());
  const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return socketFailure("socket", ::WSAGetLastError());
  const BOOL on = TRUE;
  u_long non_blocking = 1;
  const char* failed = nullptr;
  if (::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on),
                   sizeof on) == SOCKET_ERROR) {
    failed = "setsockopt";
  } else if (::ioctlsocket(socket, FIONBIO, &non_blocking) == SOCKET_ERROR) {
    failed = "ioctlsocket";
  }
  if (failed != nullptr) {
    const int error = ::WSAGetLastError();
    ::closesocket(socket);
    return socketFailure(failed, error);
  }
  return static_cast<std::intptr_t>(socket);
}

void closeSocket(std::intptr_t handle) { ::closesocket(static_cast<SOCKET>(handle)); }

Result<void> finishConnect(std::intptr_t handle) {
  const SOCKET socket = static_cast<SOCKET>(handle);
  // A failed attempt shows in the exception set, not as an error of the socket.
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(socket, &failed);
  timeval now = {0, 0};
  if (::select(0, nullptr, nullptr, &failed, &now) == SOCKET_ERROR) {
    return socketFailure("select", ::WSAGetLastError());
  }
  if (!FD_ISSET(socket, &failed)) return {};
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) ==
      SOCKET_ERROR) {
    error = ::WSAGetLastError();
  }
  return socketFailure("connect", error != 0 ? error : WSAECONNREFUSED);
}

Result<std::optional<std::size_t>> sendSome(std::intptr_t handle, std::string_view bytes) {
  const int size = static_cast<int>(std::min(bytes.size(), kMaxTransfer));
  const int sent = ::send(static_cast<SOCKET>(handle), bytes.data(), size, 0);
  if (sent != SOCKET_ERROR) return std::optional<std::size_t>(static_cast<std::size_t>(sent));
  const int error = ::WSAGetLastError();
  if (error == WSAEWOULDBLOCK) return std::optional<std::size_t>();
  return socketFailure("send", error);
}

Result<std::optional<std::size_t>> receiveSome(std::intptr_t handle, char* buffer,
                                               std::size_t capacity) {
  const int size = static_cast<int>(std::min(capacity, kMaxTransfer));
  const int received = ::recv(static_cast<SOCKET>(handle), buffer, size, 0);
  if (received != SOCKET_ERROR) {
    return std::optional<std::size_t>(static_cast<std::size_t>(received));
  }
  const int error = ::WSAGetLastError();
  if (error == WSAEWOULDBLOCK) return std::optional<std::size_t>();
  return socketFailure("recv", error);
}

Result<bool> waitForSocket(std::intptr_t handle, SocketWait wait, Clock::time_point until) {
  const SOCKET socket = static_cast<SOCKET>(handle);
  const long network_events = wait == SocketWait::kConnect   ? FD_CONNECT
                              : wait == SocketWait::kReceive ? FD_READ | FD_CLOSE
                                                             : FD_WRITE | FD_CLOSE;
  SocketEvent event(socket, network_events);
  for (;;) {
    // Reset before looking, so that whatever happens after the look signals it again.
    if (event.get() != nullptr) ::WSAResetEvent(event.get());
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
    Result<bool> ready = socketReady(socket, wait);
    if (!ready.ok()) return ready.takeFailure();
    if (*ready) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    const DWORD slice = static_cast<DWORD>(
        std::min<long long>(left.count(), static_cast<long long>(kWaitSliceMilliseconds)));
    WSAEVENT handles[2];
    DWORD count = 0;
    if (event.get() != nullptr) handles[count++] = event.get();
    if (interruptWakeHandle() != nullptr) handles[count++] = interruptWakeHandle();
    if (count == 0) {
      ::Sleep(slice);
    } else if (::WSAWaitForMultipleEvents(count, handles, FALSE, slice, FALSE) == WSA_WAIT_FAILED) {
      return socketFailure("WSAWaitForMultipleEvents", ::WSAGetLastError());
    }
  }
}

}  // namespace kinreaders
