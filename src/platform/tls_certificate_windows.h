#ifndef KINREADERS_PLATFORM_TLS_CERTIFICATE_WINDOWS_H_
#define KINREADERS_PLATFORM_TLS_CERTIFICATE_WINDOWS_H_

// The Windows headers first, through the loader's: windows.h after winsock2.h, which it
// would otherwise pull in in its old version.
#include "platform/system_tls_windows.h"
// The names of the algorithms for Schannel's current credentials (SCH_CREDENTIALS),
// which also need UNICODE_STRING and are declared only on request.
#include <bcrypt.h>
#include <subauth.h>
#define SCHANNEL_USE_BLACKLISTS
#include <schannel.h>

#include <string>

#include "base/result.h"

// The check of the server's certificate on Schannel (tls_certificate_windows.cc), made by
// the TLS session (tls_stream_windows.cc) after the handshake. Its Windows headers are
// those the session needs too. Included by those two only.
namespace kinreaders {

// Checks the certificate that the server sent in the handshake of `context`: its chain
// built with the certificates the server sent, up to a root of kTrustedCaPem (the system's
// store when that is empty), valid now and for a server, and naming `host` in its
// subjectAltName. Fails with tlsFailure and `host`. The first call with an embedded CA
// file reads it; later calls reuse what it made.
Result<void> verifyServerCertificate(CtxtHandle& context, const std::string& host);

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_TLS_CERTIFICATE_WINDOWS_H_
