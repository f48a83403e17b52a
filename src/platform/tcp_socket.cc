#include "platform/tcp_socket.h"

#include <optional>
#include <utility>

#include "platform/interrupt.h"
#include "platform/tcp_socket_os.h"

// Lookup, connect, send and receive as every platform does them: the checks, the time
// limits and their failures. The system calls underneath are each platform's own
// (tcp_socket_os.h).
namespace kinreaders {
namespace {

using Clock = std::chrono::steady_clock;

std::string secondsText(int seconds) {
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// "openTCPConnection" is the program's exact text.
Failure lookupFailure(const char* what, const std::string& host) {
  return Failure::userError(std::string("openTCPConnection: ") + what + " for " +
                            quoteForPrinting(host));
}

// The failure when a wait of `wait` found nothing to do for its own limit of `seconds`.
Failure waitTimeout(SocketWait wait, int seconds) {
  switch (wait) {
    case SocketWait::kConnect:
      return Failure::io("", "connect", FailureKind::kTimeout,
                         "no connection within " + secondsText(seconds));
    case SocketWait::kSend:
      return Failure::io("", "send", FailureKind::kTimeout,
                         "nothing could be sent for " + secondsText(seconds));
    case SocketWait::kReceive:
      break;
  }
  return Failure::io("", "recv", FailureKind::kTimeout,
                     "nothing received for " + secondsText(seconds));
}

Failure downloadTimeout(int seconds) {
  return Failure::io("", "download", FailureKind::kTimeout,
                     "not finished within " + secondsText(seconds));
}

// Waits until `handle` is ready for `wait`, for at most `seconds` and at most until the
// download's deadline; fails with the limit that ran out first.
Result<void> waitWithin(std::intptr_t handle, SocketWait wait, int seconds,
                        const DownloadDeadline& deadline) {
  const Clock::time_point own_end = Clock::now() + std::chrono::seconds(seconds);
  const bool download_ends_first = deadline.at < own_end;
  Result<bool> ready = waitForSocket(handle, wait, download_ends_first ? deadline.at : own_end);
  if (!ready.ok()) return ready.takeFailure();
  if (*ready) return {};
  return download_ends_first ? downloadTimeout(deadline.seconds) : waitTimeout(wait, seconds);
}

}  // namespace

DownloadDeadline DownloadDeadline::startingNow(int seconds) {
  return {Clock::now() + std::chrono::seconds(seconds), seconds};
}

Result<void> DownloadDeadline::check() const {
  if (Clock::now() >= at) return downloadTimeout(seconds);
  return {};
}

Result<Ipv4Address> lookupIpv4Address(const std::string& host, const DownloadDeadline& deadline) {
  // The system would take the name up to a NUL and look up another host.
  if (host.find('\0') != std::string::npos) return lookupFailure("host lookup failure", host);
  if (std::optional<Ipv4Address> written = parseIpv4Address(host)) return *written;
  Result<HostLookup> lookup = lookUpHost(host);
  if (!lookup.ok()) return lookup.takeFailure();
  // The lookup cannot be woken: an interrupt during it counts once it returns.
  KINREADERS_RETURN_IF_FAILED(checkInterrupt());
  switch (lookup->outcome) {
    case HostLookup::Outcome::kFound:
      break;
    case HostLookup::Outcome::kNoAddress:
      return lookupFailure("no addresses in host entry", host);
    case HostLookup::Outcome::kFailed:
      return lookupFailure("host lookup failure", host);
  }
  KINREADERS_RETURN_IF_FAILED(deadline.check());
  return lookup->address;
}

Result<TcpConnection> TcpConnection::open(Ipv4Address address, std::uint16_t port,
                                          SocketTimeLimits limits, DownloadDeadline deadline) {
  KINREADERS_RETURN_IF_FAILED(checkInterrupt());
  KINREADERS_RETURN_IF_FAILED(deadline.check());
  Result<std::intptr_t> handle = openStreamSocket();
  if (!handle.ok()) return handle.takeFailure();
  // Owned from here on: every failure below closes it.
  TcpConnection connection(*handle, limits.io_seconds, deadline);
  Result<bool> connected = startConnect(*handle, address, port);
  if (!connected.ok()) return connected.takeFailure();
  if (!*connected) {
    KINREADERS_RETURN_IF_FAILED(
        waitWithin(*handle, SocketWait::kConnect, limits.connect_seconds, deadline));
    KINREADERS_RETURN_IF_FAILED(finishConnect(*handle));
  }
  return connection;
}

TcpConnection::TcpConnection(std::intptr_t handle, int io_seconds, DownloadDeadline deadline)
    : handle_(handle), io_seconds_(io_seconds), deadline_(deadline) {}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)),
      io_seconds_(other.io_seconds_),
      deadline_(other.deadline_) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNoHandle);
    io_seconds_ = other.io_seconds_;
    deadline_ = other.deadline_;
  }
  return *this;
}

TcpConnection::~TcpConnection() { close(); }

void TcpConnection::close() {
  if (handle_ == kNoHandle) return;
  closeSocket(handle_);
  handle_ = kNoHandle;
}

Result<void> TcpConnection::sendAll(std::string_view bytes) {
  while (!bytes.empty()) {
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
    // Also when the peer takes every byte at once: the limit is on the whole download.
    KINREADERS_RETURN_IF_FAILED(deadline_.check());
    Result<std::optional<std::size_t>> sent = sendSome(handle_, bytes);
    if (!sent.ok()) return sent.takeFailure();
    if (*sent) {
      bytes.remove_prefix(**sent);
    } else {
      KINREADERS_RETURN_IF_FAILED(waitWithin(handle_, SocketWait::kSend, io_seconds_, deadline_));
    }
  }
  return {};
}

Result<std::size_t> TcpConnection::receive(char* buffer, std::size_t capacity) {
  for (;;) {
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
    // Also when bytes keep coming: the limit is on the whole download.
    KINREADERS_RETURN_IF_FAILED(deadline_.check());
    Result<std::optional<std::size_t>> received = receiveSome(handle_, buffer, capacity);
    if (!received.ok()) return received.takeFailure();
    if (*received) return **received;
    KINREADERS_RETURN_IF_FAILED(waitWithin(handle_, SocketWait::kReceive, io_seconds_, deadline_));
  }
}

}  // namespace kinreaders
