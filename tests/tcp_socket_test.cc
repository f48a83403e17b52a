#include "platform/tcp_socket.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace kinreaders {
namespace {

using Octets = std::array<std::uint8_t, 4>;

TEST(Ipv4LookupTest, ADottedAddressIsTakenAsItStands) {
  Result<Ipv4Address> address = lookupIpv4Address("10.20.30.40");
  ASSERT_TRUE(address.ok()) << renderFailureMessage(address.failure());
  EXPECT_EQ((Octets{10, 20, 30, 40}), address->octets);
}

// The production host is a name, so the lookup's answer must be read right; the hosts
// file answers for localhost without any query leaving the machine.
TEST(Ipv4LookupTest, ANameGivesTheFirstIpv4AddressOfTheAnswer) {
  Result<Ipv4Address> address = lookupIpv4Address("localhost");
  ASSERT_TRUE(address.ok()) << renderFailureMessage(address.failure());
  EXPECT_EQ((Octets{127, 0, 0, 1}), address->octets);
}

}  // namespace
}  // namespace kinreaders
