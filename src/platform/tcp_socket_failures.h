#ifndef KINREADERS_PLATFORM_TCP_SOCKET_FAILURES_H_
#define KINREADERS_PLATFORM_TCP_SOCKET_FAILURES_H_

#include <string>

#include "platform/failure.h"

// The failures that tcp_socket_posix.cc and tcp_socket_windows.cc make alike. Included
// by those two files only.
namespace kinreaders {

// No connection within `seconds`: "connect", "timeout".
Failure connectTimeout(int seconds);
// Nothing could be sent for `seconds`: "send", "timeout".
Failure sendTimeout(int seconds);
// Nothing arrived for `seconds`: "recv", "timeout".
Failure receiveTimeout(int seconds);

// The user error "openTCPConnection: no addresses in host entry for <quoted host>": the
// host is known but has no IPv4 address.
Failure noAddressFailure(const std::string& host);
// The user error "openTCPConnection: host lookup failure for <quoted host>".
Failure hostLookupFailure(const std::string& host);

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_TCP_SOCKET_FAILURES_H_
