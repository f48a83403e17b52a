/*
 * Checks that parseIpv4Address accepts only four dot-separated decimal numbers from 0 to 255, with
 * no leading zero on a multi-digit number, no sign, hex, whitespace or embedded NUL, and returns
 * their octets in order.
 */
#include "base/ipv4_address.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kinreaders {
namespace {

using Octets = std::array<std::uint8_t, 4>;

TEST(Ipv4AddressTest, OnlyFourDecimalNumbersUpTo255AreAnAddress) {
  static const struct {
    std::string host;
    bool address;
    Octets octets;
  } kCases[] = {
      {"127.0.0.1", true, {127, 0, 0, 1}},
      {"0.0.0.0", true, {0, 0, 0, 0}},
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"10.20.30.40", true, {10, 20, 30, 40}},
      {"256.0.0.1", false, {}},
      {"1.2.3", false, {}},
      {"1.2.3.4.5", false, {}},
      {"1.2.3.", false, {}},
      {".1.2.3", false, {}},
      {"1..2.3", false, {}},
      {"01.2.3.4", false, {}},
      {"1.2.3.0004", false, {}},
      {"1.2.3.4 ", false, {}},
      {"+1.2.3.4", false, {}},
      {"0x7f.0.0.1", false, {}},
      {std::string("1.2.3.4\0", 8), false, {}},
      {"localhost", false, {}},
      {"", false, {}},
  };
  // ASSERT_EQ ends the test at the first host whose acceptance is wrong; octets are compared only
  // for hosts that parsed, so the zero-filled octets of rejected cases are never checked.
  for (const auto& c : kCases) {
    std::optional<Ipv4Address> parsed = parseIpv4Address(c.host);
    ASSERT_EQ(c.address, parsed.has_value()) << "host: '" << c.host << "'";
    if (parsed) {
      EXPECT_EQ(c.octets, parsed->octets) << "host: '" << c.host << "'";
    }
  }
}

}  // namespace
}  // namespace kinreaders
