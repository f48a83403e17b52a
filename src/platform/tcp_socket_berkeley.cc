#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#endif

#include <cstring>

#include "platform/tcp_socket_os.h"

// Host lookup and the start of a connection: the calls and address structures that
// Winsock took over from Berkeley sockets, the same on every system but for their
// headers and how a call's error is read.
namespace kinreaders {
namespace {

#ifdef _WIN32
using SocketHandle = SOCKET;

int lastSocketError() { return ::WSAGetLastError(); }

bool meansNoAddress(int lookup_error) { return lookup_error == WSANO_DATA; }

bool connectGoesOn(int error) { return error == WSAEWOULDBLOCK; }
#else
using SocketHandle = int;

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
#endif

}  // namespace

Result<HostLookup> lookUpHost(const std::string& host) {
  KINREADERS_RETURN_IF_FAILED(startSocketLayer());
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &answer);
  if (error != 0) {
    return HostLookup{
        meansNoAddress(error) ? HostLookup::Outcome::kNoAddress : HostLookup::Outcome::kFailed, {}};
  }
  HostLookup lookup{HostLookup::Outcome::kNoAddress, {}};
  for (const addrinfo* entry = answer; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET) continue;
    const in_addr& address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
    std::memcpy(lookup.address.octets.data(), &address.s_addr, 4);
    lookup.outcome = HostLookup::Outcome::kFound;
    break;
  }
  ::freeaddrinfo(answer);
  return lookup;
}

Result<bool> startConnect(std::intptr_t handle, Ipv4Address address, std::uint16_t port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  std::memcpy(&peer.sin_addr.s_addr, address.octets.data(), 4);
  if (::connect(static_cast<SocketHandle>(handle), reinterpret_cast<const sockaddr*>(&peer),
                sizeof peer) == 0) {
    return true;
  }
  const int error = lastSocketError();
  if (connectGoesOn(error)) return false;
  return socketFailure("connect", error);
}

}  // namespace kinreaders
