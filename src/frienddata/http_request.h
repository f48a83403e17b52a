#ifndef KINREADERS_FRIENDDATA_HTTP_REQUEST_H_
#define KINREADERS_FRIENDDATA_HTTP_REQUEST_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/vocabulary.h"

// The request side of a friend-data download: the URL, its check, and the request head.
namespace kinreaders {

// `scheme` ("http" or "https") + "://" + host + "/misc/fdata.bml?user=" + user, the name
// copied as it is.
std::string friendDataUrl(std::string_view scheme, std::string_view host, const UserName& user);

// True when the friend-data URL of `user` is a URI by RFC 3986. The name lands in the
// query (from its first "#" on, in the fragment), so every byte must be unreserved, a
// sub-delimiter, ":", "@", "/", "?", a "%" with two hexadecimal digits after it, or the
// first "#". Every control character and every byte of a non-ASCII character fails.
bool isValidUrlUserName(const UserName& user);

// The request head for `user`, byte for byte: the request line, the fields Connection,
// User-Agent (`token`), Host (`host`) and Content-Length (0) in this order, each line
// ended by CR LF, and the blank line. REQUIRES: isValidUrlUserName(user).
std::string friendDataRequestHead(std::string_view host, std::string_view token,
                                  const UserName& user);

// The request head of a GET of `target` from `host` (the Host field's value), with the
// fields and line ends of friendDataRequestHead, which is this head for its target.
std::string getRequestHead(std::string_view target, std::string_view host, std::string_view token);

// The request target of the friend-data document of `user`: "/misc/fdata.bml?user="
// and the name, copied as it is.
std::string friendDataTarget(const UserName& user);

struct HostAndPort {
  std::string host;
  std::uint16_t port;
};

// Splits a friend-data host setting at its ":" into host and port; `default_port` (the
// scheme's) when there is no ":". Fails with a program error naming the setting when the
// port after a ":" is not a decimal number from 1 to 65535 (empty or 0 included).
Result<HostAndPort> splitHostAndPort(std::string_view authority, std::uint16_t default_port);

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_HTTP_REQUEST_H_
