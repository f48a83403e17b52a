#ifndef KINREADERS_MAIN_BUILD_SETTINGS_H_
#define KINREADERS_MAIN_BUILD_SETTINGS_H_

// The settings fixed when the program is built (CMake cache variables of the same names,
// prefixed KINREADERS_). Each program variant links its own generated definitions, so
// test builds can point at a local server without recompiling the rest.
namespace kinreaders {

// The project's version, such as "1.0.0".
extern const char* const kProgramVersion;
// Host of the friend-data interface, optionally followed by ":" and a port.
extern const char* const kFriendDataHost;
// The User-Agent value of every request.
extern const char* const kClientProductToken;
// https: the name (without directory) of the certificate-authority file embedded when
// building; empty: the system's store, and in an http build.
extern const char* const kTrustedCaFileName;
// Domain of the journal links in the report.
extern const char* const kJournalLinkDomain;
// Seconds after which connecting is given up.
extern const int kConnectTimeoutSeconds;
// Seconds without progress in sending or receiving after which a connection is given up.
extern const int kIoTimeoutSeconds;
// Seconds after which one whole download (lookup, connect, TLS handshake, request and
// response) is given up, however steadily the peer sends.
extern const int kDownloadTimeLimitSeconds;

}  // namespace kinreaders

#endif  // KINREADERS_MAIN_BUILD_SETTINGS_H_
