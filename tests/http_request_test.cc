/*
 * Checks the journal service's URL and request-head builders and the host-setting parser.
 * `friendDataUrl` pastes the name into the query unchanged. `isValidUrlUserName` decides whether
 * that URL is still a URI. `friendDataRequestHead` writes four fields in fixed order.
 * `splitHostAndPort` splits "host[:port]" into a host and a port.
 */
#include "frienddata/http_request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kinreaders {
namespace {

TEST(FriendDataUrlTest, TheNameIsCopiedAsItIs) {
  EXPECT_EQ("http://127.0.0.1:47613/misc/fdata.bml?user=a b",
            friendDataUrl("http", "127.0.0.1:47613", "a b"));
  EXPECT_EQ("http://www.example.test/misc/fdata.bml?user=",
            friendDataUrl("http", "www.example.test", ""));
  EXPECT_EQ("https://www.example.test/misc/fdata.bml?user=bob",
            friendDataUrl("https", "www.example.test", "bob"));
}

// From these cases, unreserved characters, sub-delimiters, ":@/?" and well-formed percent escapes
// pass, and one "#" may start a fragment. A second "#" fails, as does a bad escape before or after
// the "#". Spaces, quotes, brackets, control bytes, DEL, NUL and any non-ASCII byte also fail.
TEST(FriendDataUrlTest, OnlyNamesThatKeepTheUrlAUriPass) {
  static const struct {
    std::string name;
    bool valid;
  } kCases[] = {
      {"", true},
      {"bob", true},
      {"AZaz09-._~", true},
      {"!$&'()*+,;=", true},
      {":@/?", true},
      {"%41%aF%09", true},
      {"a#b", true},
      {"#", true},
      {"a#b?c/d%20", true},
      {"a#b#c", false},
      {"##", false},
      {"%", false},
      {"%4", false},
      {"a%4", false},
      {"%4g", false},
      {"%%41", false},
      {"%41#%4", false},
      {"a b", false},
      {"a\"b", false},
      {"<", false},
      {">", false},
      {"\\", false},
      {"^", false},
      {"`", false},
      {"{", false},
      {"|", false},
      {"}", false},
      {"[", false},
      {"]", false},
      {"bob\r", false},
      {"bob\n", false},
      {"a\tb", false},
      {"\x7f", false},
      {std::string("a\0b", 3), false},
      {"caf\xc3\xa9", false},
      {"\xe9", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.valid, isValidUrlUserName(c.name)) << "name: '" << c.name << "'";
  }
}

TEST(FriendDataRequestTest, TheHeadIsExactlyTheFourFieldsInOrder) {
  EXPECT_EQ(
      "GET /misc/fdata.bml?user=bob HTTP/1.1\r\n"
      "Connection: close\r\n"
      "User-Agent: kinreaders-test/1.0\r\n"
      "Host: www.example.test:8080\r\n"
      "Content-Length: 0\r\n"
      "\r\n",
      friendDataRequestHead("www.example.test:8080", "kinreaders-test/1.0", "bob"));
  // A fragment is sent too: the request target is the URL's, unchanged.
  EXPECT_EQ(
      "GET /misc/fdata.bml?user=a&b=c#d HTTP/1.1\r\nConnection: close\r\nUser-Agent: t\r\n"
      "Host: h\r\nContent-Length: 0\r\n\r\n",
      friendDataRequestHead("h", "t", "a&b=c#d"));
  // An empty name leaves the query value empty but still sends the request.
  EXPECT_EQ(
      "GET /misc/fdata.bml?user= HTTP/1.1\r\nConnection: close\r\nUser-Agent: t\r\n"
      "Host: h\r\nContent-Length: 0\r\n\r\n",
      friendDataRequestHead("h", "t", ""));
}

// From these cases, the default port applies only when there is no colon, and leading zeros are
// read ("0080" is 80). An empty port, zero, anything above 65535, an overflowing number, a sign or
// a non-digit is refused.
TEST(FriendDataRequestTest, TheHostSettingNamesHostAndPort) {
  static const struct {
    const char* setting;
    std::uint16_t default_port;
    const char* host;
    int port;  // -1: the setting is refused
  } kCases[] = {
      {"www.example.test", 80, "www.example.test", 80},
      {"www.example.test", 443, "www.example.test", 443},
      {"127.0.0.1:47613", 443, "127.0.0.1", 47613},
      {"h:1", 80, "h", 1},
      {"h:0080", 443, "h", 80},
      {"h:65535", 80, "h", 65535},
      {"h:", 80, "", -1},
      {"h:0", 80, "", -1},
      {"h:000", 80, "", -1},
      {"h:65536", 80, "", -1},
      {"h:99999999999", 80, "", -1},
      {"h:8x", 80, "", -1},
      {"h:-1", 80, "", -1},
  };
  for (const auto& c : kCases) {
    Result<HostAndPort> split = splitHostAndPort(c.setting, c.default_port);
    ASSERT_EQ(c.port >= 0, split.ok()) << c.setting;
    // A refused setting has no host or port to compare, so only the outcome is checked.
    if (!split.ok()) continue;
    EXPECT_EQ(c.host, split->host) << c.setting;
    EXPECT_EQ(c.port, split->port) << c.setting;
  }
}

}  // namespace
}  // namespace kinreaders
