#include "platform/tcp_socket.h"

#include <utility>

#include "platform/tcp_socket_failures.h"

// What a connection does alike on every platform; closing the handle is each one's own.
namespace kinreaders {
namespace {

std::string secondsText(int seconds) {
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// "openTCPConnection" is the program's exact text.
Failure lookupFailure(const char* what, const std::string& host) {
  return Failure::userError(std::string("openTCPConnection: ") + what + " for " +
                            quoteForPrinting(host));
}

}  // namespace

Failure connectTimeout(int seconds) {
  return Failure::io("", "connect", FailureKind::kTimeout,
                     "no connection within " + secondsText(seconds));
}

Failure sendTimeout(int seconds) {
  return Failure::io("", "send", FailureKind::kTimeout,
                     "nothing could be sent for " + secondsText(seconds));
}

Failure receiveTimeout(int seconds) {
  return Failure::io("", "recv", FailureKind::kTimeout,
                     "nothing received for " + secondsText(seconds));
}

Failure noAddressFailure(const std::string& host) {
  return lookupFailure("no addresses in host entry", host);
}

Failure hostLookupFailure(const std::string& host) {
  return lookupFailure("host lookup failure", host);
}

TcpConnection::TcpConnection(std::intptr_t handle, int io_seconds)
    : handle_(handle), io_seconds_(io_seconds) {}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), io_seconds_(other.io_seconds_) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNoHandle);
    io_seconds_ = other.io_seconds_;
  }
  return *this;
}

TcpConnection::~TcpConnection() { close(); }

}  // namespace kinreaders
