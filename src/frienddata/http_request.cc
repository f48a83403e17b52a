/*
 * Builds the friend-data URL and request target from a user name, checks that the name can sit in
 * a URI query, assembles a GET request head, and splits a host setting into host and port.
 * friendDataRequestHead is getRequestHead applied to friendDataTarget's output, so both produce
 * the same head layout.
 */
#include "frienddata/http_request.h"

#include "base/ascii.h"

namespace kinreaders {
namespace {

// Before the user name both in the URL printed for a failure and in the request line.
constexpr char kFriendDataPath[] = "/misc/fdata.bml?user=";

// pchar of RFC 3986 other than a percent-encoding (unreserved, sub-delims, ":", "@"),
// plus "/" and "?", which query and fragment admit.
bool isQueryCharacter(char c) {
  constexpr std::string_view kPunctuation =
      "-._~"
      "!$&'()*+,;="
      ":@"
      "/?";
  return isAsciiAlphanumeric(c) || kPunctuation.find(c) != std::string_view::npos;
}

}  // namespace

std::string friendDataUrl(std::string_view scheme, std::string_view host, const UserName& user) {
  return std::string(scheme) + "://" + std::string(host) + kFriendDataPath + user;
}

bool isValidUrlUserName(const UserName& user) {
  // Only the first "#" is admitted; any later "#" falls through to the failure, because the name
  // is already in the fragment by then.
  bool in_fragment = false;
  for (std::size_t i = 0; i < user.size(); ++i) {
    const char c = user[i];
    if (isQueryCharacter(c)) continue;
    // A "%" must have two hex digits after it, and i skips past them. For example, "a%2Fb" passes,
    // while a trailing "%2" fails because i + 2 is not below the size.
    if (c == '%' && i + 2 < user.size() && isAsciiHexDigit(user[i + 1]) &&
        isAsciiHexDigit(user[i + 2])) {
      i += 2;
      continue;
    }
    if (c == '#' && !in_fragment) {
      in_fragment = true;
      continue;
    }
    return false;
  }
  return true;
}

std::string friendDataRequestHead(std::string_view host, std::string_view token,
                                  const UserName& user) {
  return getRequestHead(friendDataTarget(user), host, token);
}

std::string friendDataTarget(const UserName& user) { return kFriendDataPath + user; }

std::string getRequestHead(std::string_view target, std::string_view host, std::string_view token) {
  std::string head = "GET " + std::string(target) + " HTTP/1.1\r\n";
  head += "Connection: close\r\n";
  head += "User-Agent: " + std::string(token) + "\r\n";
  head += "Host: " + std::string(host) + "\r\n";
  head += "Content-Length: 0\r\n";
  head += "\r\n";
  return head;
}

namespace {

Failure noValidPort(std::string_view authority) {
  return Failure::programError("friend-data host setting has no valid port: " +
                               std::string(authority));
}

}  // namespace

Result<HostAndPort> splitHostAndPort(std::string_view authority, std::uint16_t default_port) {
  const std::size_t colon = authority.find(':');
  if (colon == std::string_view::npos) return HostAndPort{std::string(authority), default_port};
  // The configure step refuses the same ports, so a program's own setting always passes.
  std::uint32_t port = 0;
  for (char c : authority.substr(colon + 1)) {
    // The bound is checked after each digit, so the 32-bit sum never wraps. For example, "host:80"
    // yields port 80, while "host:" or "host:0" leaves 0 and fails.
    if (!isAsciiDigit(c)) return noValidPort(authority);
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    if (port > 65535) return noValidPort(authority);
  }
  if (port == 0) return noValidPort(authority);
  return HostAndPort{std::string(authority.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

}  // namespace kinreaders
