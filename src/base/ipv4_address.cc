/*
 * Reads a dotted-decimal IPv4 address by cutting the host text at each dot; each piece must pass
 * parseOctet's digit and range checks, or the whole parse fails.
 */
#include "base/ipv4_address.h"

#include "base/ascii.h"

namespace kinreaders {
namespace {

// One number of a dotted-decimal address: 1 to 3 digits, no leading zero, at most 255.
std::optional<std::uint8_t> parseOctet(std::string_view digits) {
  if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) {
    return std::nullopt;
  }
  int value = 0;
  for (char c : digits) {
    if (!isAsciiDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<Ipv4Address> parseIpv4Address(std::string_view host) {
  Ipv4Address address;
  for (std::size_t i = 0; i < address.octets.size(); ++i) {
    const bool last = i + 1 == address.octets.size();
    // The last number runs to the end of the text, so trailing text fails: in "1.2.3.4.5" the last
    // piece "4.5" holds a non-digit.
    const std::size_t dot = last ? host.size() : host.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint8_t> octet = parseOctet(host.substr(0, dot));
    if (!octet) return std::nullopt;
    address.octets[i] = *octet;
    host.remove_prefix(last ? dot : dot + 1);
  }
  return address;
}

}  // namespace kinreaders
