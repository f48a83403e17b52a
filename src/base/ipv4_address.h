#ifndef KINREADERS_BASE_IPV4_ADDRESS_H_
#define KINREADERS_BASE_IPV4_ADDRESS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The address of a peer, below both the connection (tcp_socket.h) and the system calls
// it is made of (tcp_socket_os.h).
namespace kinreaders {

struct Ipv4Address {
  std::array<std::uint8_t, 4> octets;  // in the order written: 127, 0, 0, 1
};

// The address written in `host` when it is a dotted-decimal IPv4 address: four decimal
// numbers from 0 to 255 without leading zeros, separated by dots, nothing else.
std::optional<Ipv4Address> parseIpv4Address(std::string_view host);

}  // namespace kinreaders

#endif  // KINREADERS_BASE_IPV4_ADDRESS_H_
