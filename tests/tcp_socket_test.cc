#include "platform/tcp_socket.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace kinreaders {
namespace {

using Octets = std::array<std::uint8_t, 4>;

TEST(Ipv4LookupTest, ADottedAddressIsTakenAsItStands) {
  Result<Ipv4Address> address = lookupIpv4Address("10.20.30.40", DownloadDeadline::startingNow(60));
  ASSERT_TRUE(address.ok()) << renderFailureMessage(address.failure());
  EXPECT_EQ((Octets{10, 20, 30, 40}), address->octets);
}

// The production host is a name, so the lookup's answer must be read right; the hosts
// file answers for localhost without any query leaving the machine.
TEST(Ipv4LookupTest, ANameGivesTheFirstIpv4AddressOfTheAnswer) {
  Result<Ipv4Address> address = lookupIpv4Address("localhost", DownloadDeadline::startingNow(60));
  ASSERT_TRUE(address.ok()) << renderFailureMessage(address.failure());
  EXPECT_EQ((Octets{127, 0, 0, 1}), address->octets);
}

// The system would look up the name before the NUL, here an address of its own.
TEST(Ipv4LookupTest, AHostWithANulIsNotLookedUp) {
  Result<Ipv4Address> address =
      lookupIpv4Address(std::string("127.0.0.1\0.evil", 15), DownloadDeadline::startingNow(60));
  ASSERT_FALSE(address.ok());
  EXPECT_EQ("user error (openTCPConnection: host lookup failure for \"127.0.0.1\\NUL.evil\")",
            renderFailureMessage(address.failure()));
}

// A lookup that ends after the deadline ends the download, though it found the host.
TEST(Ipv4LookupTest, TheDeadlineIsCheckedWhenTheLookupReturns) {
  Result<Ipv4Address> address = lookupIpv4Address("localhost", DownloadDeadline::startingNow(0));
  ASSERT_FALSE(address.ok());
  EXPECT_EQ("download: timeout (not finished within 0 seconds)",
            renderFailureMessage(address.failure()));
}

}  // namespace
}  // namespace kinreaders
