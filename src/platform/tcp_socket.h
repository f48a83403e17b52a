#ifndef KINREADERS_PLATFORM_TCP_SOCKET_H_
#define KINREADERS_PLATFORM_TCP_SOCKET_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_source.h"
#include "base/ipv4_address.h"
#include "base/result.h"

// IPv4 TCP connections for the friend-data download. Every wait on the network also
// wakes for the user's interrupt (ending with Failure::interrupt) and is bounded by a
// time limit (ending with the kind "timeout"), so no peer can stall a run forever.
namespace kinreaders {

struct SocketTimeLimits {
  int connect_seconds;   // from the start of connecting to the established connection
  int io_seconds;        // for each wait in which nothing can be sent or received
  int download_seconds;  // for one whole download: lookup, connect, handshake, exchange
};

// The moment by which one download must be done. Every wait of the download ends there
// at the latest, so a peer that keeps sending a byte now and then cannot hold it longer.
struct DownloadDeadline {
  std::chrono::steady_clock::time_point at;
  int seconds;  // the limit, which the failure names

  // The deadline of a download that starts now and may take `seconds`.
  static DownloadDeadline startingNow(int seconds);

  // Fails with "download", "timeout" and the limit once the deadline has passed.
  Result<void> check() const;
};

// The address of `host`: a dotted-decimal IPv4 address is taken as it stands, any other
// host is looked up and the first IPv4 address of the answer is taken. Fails with the
// user-error texts "openTCPConnection: host lookup failure for <quoted host>" (also for
// a host holding a NUL, which the system would cut short) and "openTCPConnection: no
// addresses in host entry for <quoted host>". The lookup itself cannot be woken: the
// interrupt and `deadline` are checked when it returns. Touches the system's name service.
Result<Ipv4Address> lookupIpv4Address(const std::string& host, const DownloadDeadline& deadline);

// A connected IPv4 TCP stream with keep-alive enabled. Owns its socket, which the
// destructor closes. Every wait on it also ends at the download's deadline, with the
// failure of DownloadDeadline::check.
class TcpConnection final : public ByteStream {
 public:
  // Connects to `address`:`port`. A refused or failed connection fails with the
  // operation "connect", the kind of the system's error and its description; when the
  // connection is not made within limits.connect_seconds, with "connect" and "timeout".
  // The socket is closed before the failure is returned.
  static Result<TcpConnection> open(Ipv4Address address, std::uint16_t port,
                                    SocketTimeLimits limits, DownloadDeadline deadline);

  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;
  ~TcpConnection() override;

  // Sends all of `bytes`. A closed peer gives a failure value, never a signal. Fails
  // with "send" and the system's error, or "send" and "timeout" when nothing can be sent
  // for the io limit.
  Result<void> sendAll(std::string_view bytes) override;

  // Fails with "recv" and the system's error, or "recv" and "timeout" when nothing
  // arrives for the io limit.
  Result<std::size_t> receive(char* buffer, std::size_t capacity) override;

  // Closes the socket now; later calls do nothing. Errors of closing are of no interest.
  void close();

 private:
  // The handle is an opaque integer: a descriptor on POSIX, a SOCKET on Windows;
  // kNoHandle when closed.
  static constexpr std::intptr_t kNoHandle = -1;

  TcpConnection(std::intptr_t handle, int io_seconds, DownloadDeadline deadline);

  std::intptr_t handle_;
  int io_seconds_;
  DownloadDeadline deadline_;
};

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_TCP_SOCKET_H_
