#include "platform/tcp_socket.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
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
  for (const auto& c : kCases) {
    std::optional<Ipv4Address> parsed = parseIpv4Address(c.host);
    ASSERT_EQ(c.address, parsed.has_value()) << "host: '" << c.host << "'";
    if (parsed) {
      EXPECT_EQ(c.octets, parsed->octets) << "host: '" << c.host << "'";
    }
  }
}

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
