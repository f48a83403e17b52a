#ifndef KINREADERS_PLATFORM_TCP_SOCKET_OS_H_
#define KINREADERS_PLATFORM_TCP_SOCKET_OS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/ipv4_address.h"
#include "base/result.h"

// The socket calls of the operating system that tcp_socket.cc builds lookup, connect,
// send and receive on, one implementation per system (tcp_socket_posix.cc,
// tcp_socket_windows.cc) but for the lookup and the start of a connection, whose calls
// every system shares (tcp_socket_berkeley.inc, included by both). Included by those
// files only. A handle
// is a descriptor on POSIX and a SOCKET on Windows. Failures carry the operation of the
// call and the kind and description of the system's error.
namespace kinreaders {

// What a host-name lookup found.
struct HostLookup {
  enum class Outcome {
    kFound,      // `address` is the first IPv4 address of the answer
    kNoAddress,  // the host is known but has no IPv4 address
    kFailed,     // the host is unknown, or the name service did not answer
  };
  Outcome outcome;
  Ipv4Address address;
};

// Starts the system's socket layer, once per process, before its first use (Winsock;
// nothing on POSIX). Fails with "WSAStartup".
Result<void> startSocketLayer();

// The failure of `operation` for an error code of the system's socket calls (errno;
// a Winsock error).
Failure socketFailure(const char* operation, int error);

// The error code of the socket call that failed last on this thread (errno; Winsock's
// last error).
int lastSocketError();

// Whether getaddrinfo's `lookup_error` means that the host is known but has no IPv4
// address, rather than unknown.
bool meansNoAddress(int lookup_error);

// Whether a non-blocking connect that failed with `error` goes on in the background.
bool connectGoesOn(int error);

// Asks the system's name service for the IPv4 addresses of `host` (no NUL). Blocks
// until it answers; the interrupt cannot wake it. Fails only when the system's socket
// layer cannot be started.
Result<HostLookup> lookUpHost(const std::string& host);

// A new IPv4 TCP socket: non-blocking, keep-alive on, not inherited by child processes.
// The socket is closed again when a later step fails.
Result<std::intptr_t> openStreamSocket();

// Closes `handle`; errors of closing are of no interest.
void closeSocket(std::intptr_t handle);

// Starts connecting `handle` to `address`:`port`: true when connected at once, false
// when the connection is on its way (wait for kConnect, then finishConnect). Fails with
// "connect".
Result<bool> startConnect(std::intptr_t handle, Ipv4Address address, std::uint16_t port);

// The outcome of a connection on its way whose wait has ended. Fails with "connect".
Result<void> finishConnect(std::intptr_t handle);

// Sends what the socket takes of `bytes` now: that number, or nothing when it takes
// none now. A closed peer gives a failure value, never a signal. Fails with "send".
Result<std::optional<std::size_t>> sendSome(std::intptr_t handle, std::string_view bytes);

// Receives up to `capacity` bytes that have come: their number, 0 at the end of the
// stream, or nothing when none has come yet. Fails with "recv".
Result<std::optional<std::size_t>> receiveSome(std::intptr_t handle, char* buffer,
                                               std::size_t capacity);

enum class SocketWait { kConnect, kSend, kReceive };

// Waits until `handle` is ready for `wait` (a failed connection counts as ready): true
// then, false once `until` has passed. The user's interrupt ends the wait at once with
// Failure::interrupt.
Result<bool> waitForSocket(std::intptr_t handle, SocketWait wait,
                           std::chrono::steady_clock::time_point until);

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_TCP_SOCKET_OS_H_
