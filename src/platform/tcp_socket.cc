#include "platform/tcp_socket.h"

#include <utility>

// What a connection does alike on every platform; closing the handle is each one's own.
namespace kinreaders {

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
