// First, so that the Windows headers come in the order it gives them.
#include "platform/tls_certificate_windows.h"
// Then the standard library's and the program's own.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <memory>
#include <optional>

#include "platform/tls_status_windows.h"
#include "platform/tls_stream.h"
#include "platform/unicode_windows.h"

// The TLS session on Schannel, the system's own TLS, so that the program stays one .exe.
// Schannel only turns bytes into bytes: every byte it wants sent or needs to see goes
// through the TCP connection's sendAll and receive, whose failures (a time limit, the
// interrupt, a system error) are handed up as they are. Schannel is told to leave the
// server's certificate alone; the program checks it itself after the handshake
// (tls_certificate_windows.cc), because Wine's Schannel checks nothing at all.
// Schannel's and the certificate store's functions come from the system folder
// (system_tls_windows.h), never imported.
namespace kinreaders {

struct TlsStream::Session {
  Session(TcpConnection tcp_connection, std::string peer_host)
      : tcp(std::move(tcp_connection)), host(std::move(peer_host)) {}
  ~Session() {
    if (has_context) systemTls().sspi->DeleteSecurityContext(&context);
  }

  TcpConnection tcp;
  std::string host;
  // The server name sent in the handshake: the host, unless that is an IPv4 address.
  std::wstring target_name;
  // The run's credentials, shared by every session.
  CredHandle* credentials = nullptr;
  CtxtHandle context{};
  bool has_context = false;
  ULONG request_flags = 0;
  SecPkgContext_StreamSizes sizes{};
  // Bytes from the peer that Schannel has not taken yet: a record not yet whole, or the
  // records after the one just decrypted.
  std::string received;
  // Decrypted bytes not yet handed to the reader, from plain_taken on.
  std::string plain;
  std::size_t plain_taken = 0;
  // The first byte the peer sent, once one has come.
  std::optional<unsigned char> first_byte;
  bool at_end = false;
  // The data ended with the peer's close alert, not with a bare end of the TCP stream.
  bool ended_with_alert = false;
  // A read or write has failed, or the peer is gone: no close alert is sent.
  bool broken = false;
};

namespace {

using Session = TlsStream::Session;

const SecurityFunctionTableW& sspi() { return *systemTls().sspi; }

constexpr unsigned char kAlertRecord = 21;

// Each receive asks the connection for up to this much: a whole TLS record and its header.
constexpr std::size_t kReceiveSize = 16 * 1024 + 512;

struct ContextBufferFree {
  void operator()(void* buffer) const { sspi().FreeContextBuffer(buffer); }
};
using ContextBuffer = std::unique_ptr<void, ContextBufferFree>;

// The failure of a handshake that Schannel refused with `status`, or that the peer ended
// (status SEC_E_OK) while it still had to answer.
Failure refusedHandshake(const Session& session, SECURITY_STATUS status) {
  const std::string detail = status == SEC_E_OK ? "connection closed by the peer"
                                                : statusDetail("InitializeSecurityContext", status);
  if (session.first_byte && !beginsTlsRecord(*session.first_byte)) {
    return tlsFailure(TlsProblem::kNoTls, session.host, detail);
  }
  switch (status) {
    case SEC_E_WRONG_PRINCIPAL:
      return tlsFailure(TlsProblem::kOtherName, session.host, detail);
    case SEC_E_CERT_EXPIRED:
      return tlsFailure(TlsProblem::kExpired, session.host, detail);
    case SEC_E_UNTRUSTED_ROOT:
    case SEC_E_CERT_UNKNOWN:
      return tlsFailure(TlsProblem::kNotTrusted, session.host, detail);
    default:
      return tlsFailure(TlsProblem::kHandshakeFailed, session.host, detail);
  }
}

// Appends what the peer sends next to session.received. False at the end of the stream.
Result<bool> receiveMore(Session& session) {
  const std::size_t had = session.received.size();
  session.received.resize(had + kReceiveSize);
  Result<std::size_t> received = session.tcp.receive(session.received.data() + had, kReceiveSize);
  session.received.resize(had + (received.ok() ? *received : 0));
  if (!received.ok()) return received.takeFailure();
  if (*received == 0) return false;
  if (!session.first_byte) session.first_byte = static_cast<unsigned char>(session.received[0]);
  return true;
}

// How long Schannel may keep a session for resuming it, in milliseconds: the least it
// takes, since 0 means its default of ten hours. Every download makes a full handshake.
constexpr DWORD kSessionLifespan = 1;

// What both kinds of credentials ask of Schannel. The program checks the server's
// certificate itself (verifyServer) and has no certificate of its own to show; strong
// crypto leaves out the algorithms and suites known to be weak that the system would
// otherwise allow for old peers.
constexpr DWORD kCredentialFlags =
    SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;

// The protocols a session may speak.
constexpr DWORD kProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;

UNICODE_STRING unicodeString(const wchar_t* text) {
  const auto bytes = static_cast<USHORT>(std::wcslen(text) * sizeof(wchar_t));
  return {bytes, bytes, const_cast<wchar_t*>(text)};
}

// Schannel's current credentials (SCH_CREDENTIALS, Windows 10 1809 and later), the only
// ones through which it speaks TLS 1.3. They leave out, before the handshake, what the
// program would refuse after it: every protocol but TLS 1.2 and 1.3, the CBC mode, and
// the key exchanges without forward secrecy.
SECURITY_STATUS acquireCurrentCredentials(CredHandle& handle) {
  UNICODE_STRING cbc = unicodeString(BCRYPT_CHAIN_MODE_CBC);
  CRYPTO_SETTINGS disabled[3]{};
  disabled[0].eAlgorithmUsage = TlsParametersCngAlgUsageCipher;
  disabled[0].strCngAlgId = unicodeString(BCRYPT_AES_ALGORITHM);
  disabled[0].cChainingModes = 1;
  disabled[0].rgstrChainingModes = &cbc;
  disabled[1].eAlgorithmUsage = TlsParametersCngAlgUsageKeyExchange;
  disabled[1].strCngAlgId = unicodeString(BCRYPT_RSA_ALGORITHM);
  disabled[2].eAlgorithmUsage = TlsParametersCngAlgUsageKeyExchange;
  disabled[2].strCngAlgId = unicodeString(BCRYPT_DH_ALGORITHM);
  TLS_PARAMETERS parameters{};
  parameters.grbitDisabledProtocols = ~kProtocols;
  parameters.cDisabledCrypto = static_cast<DWORD>(std::size(disabled));
  parameters.pDisabledCrypto = disabled;
  SCH_CREDENTIALS credentials{};
  credentials.dwVersion = SCH_CREDENTIALS_VERSION;
  credentials.dwFlags = kCredentialFlags;
  credentials.dwSessionLifespan = kSessionLifespan;
  credentials.cTlsParameters = 1;
  credentials.pTlsParameters = &parameters;
  return sspi().AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W),
                                          SECPKG_CRED_OUTBOUND, nullptr, &credentials, nullptr,
                                          nullptr, &handle, nullptr);
}

// The credentials of Windows before 10 1809 (SCHANNEL_CRED), which name protocols and
// algorithms but not modes: AES stands for CBC as well as GCM, so checkSession
// decides after the handshake.
SECURITY_STATUS acquireOldCredentials(CredHandle& handle) {
  SCHANNEL_CRED settings{};
  settings.dwVersion = SCHANNEL_CRED_VERSION;
  settings.dwFlags = kCredentialFlags;
  settings.dwSessionLifespan = kSessionLifespan;
  // The protocols are named, never left 0: with 0, Wine also allows TLS 1.0, 1.1 and SSL 3.
  // A Windows that cannot offer TLS 1.3 here refuses its bit; TLS 1.2 alone then.
  SECURITY_STATUS status = SEC_E_UNSUPPORTED_FUNCTION;
  for (const DWORD protocols : {kProtocols, DWORD{SP_PROT_TLS1_2_CLIENT}}) {
    settings.grbitEnabledProtocols = protocols;
    status = sspi().AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W),
                                              SECPKG_CRED_OUTBOUND, nullptr, &settings, nullptr,
                                              nullptr, &handle, nullptr);
    if (status == SEC_E_OK) return status;
  }
  return status;
}

// What every session of a run shares, made when the first https download needs it and
// kept until the program ends, instead of being acquired again for every download.
struct RunState {
  RunState() = default;
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;
  ~RunState() {
    if (has_credentials) sspi().FreeCredentialsHandle(&credentials);
  }

  CredHandle credentials{};
  bool has_credentials = false;
};

RunState& runState() {
  static RunState state;
  return state;
}

// The run's credentials, acquired at the first call. A failure keeps nothing: the next
// call would try anew, but the failure ends the run anyway.
Result<CredHandle*> sharedCredentials(const std::string& host) {
  RunState& state = runState();
  if (state.has_credentials) return &state.credentials;
  SECURITY_STATUS status = acquireCurrentCredentials(state.credentials);
  // A system that does not know the structure refuses it. One may also take it and
  // ignore what it leaves out (Wine 8 does, and offers TLS 1.0 and 1.1 with all of its
  // suites): checkSession refuses what comes of that.
  if (status != SEC_E_OK) status = acquireOldCredentials(state.credentials);
  if (status != SEC_E_OK) {
    return tlsFailure(TlsProblem::kHandshakeFailed, host,
                      statusDetail("AcquireCredentialsHandle", status));
  }
  state.has_credentials = true;
  return &state.credentials;
}

// Marks the session, once made, as one that no later connection may resume, as a new
// set of credentials for each connection did. Schannel keeps the sessions of one set of
// credentials in a cache and would resume them by itself; the credentials' short
// lifespan expires them, this mark covers the Windows that keep a session past it.
void forbidResumption(Session& session) {
  SCHANNEL_SESSION_TOKEN token{SCHANNEL_SESSION, SSL_SESSION_DISABLE_RECONNECTS};
  SecBuffer control[1] = {{sizeof token, SECBUFFER_TOKEN, &token}};
  SecBufferDesc control_description = {SECBUFFER_VERSION, 1, control};
  // A system without the token (Wine) has no cache to resume from either.
  static_cast<void>(sspi().ApplyControlToken(&session.context, &control_description));
}

// One call of InitializeSecurityContextW with the session's credentials, server name and
// flags, on its context once there is one: the client's hello (no input), the next step
// of the handshake, or the close alert. `output` gets the bytes to send.
SECURITY_STATUS stepContext(Session& session, SecBufferDesc* input, SecBufferDesc& output) {
  ULONG attributes = 0;
  return sspi().InitializeSecurityContextW(
      session.credentials, session.has_context ? &session.context : nullptr,
      session.target_name.empty() ? nullptr : session.target_name.data(), session.request_flags, 0,
      0, input, 0, &session.context, &output, &attributes, nullptr);
}

// Sends the client's hello.
Result<void> startHandshake(Session& session) {
  session.request_flags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                          ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;
  SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
  SecBufferDesc out_description = {SECBUFFER_VERSION, 1, out};
  const SECURITY_STATUS status = stepContext(session, nullptr, out_description);
  ContextBuffer token(out[0].pvBuffer);
  if (status != SEC_I_CONTINUE_NEEDED) return refusedHandshake(session, status);
  session.has_context = true;
  Result<void> sent = session.tcp.sendAll(
      std::string_view(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer));
  if (!sent.ok()) return tlsFailure(TlsProblem::kHandshakeFailed, session.host, sent.takeFailure());
  return {};
}

// Feeds the peer's handshake messages to Schannel and sends its answers until the
// handshake is done, receiving first when `receive_first` or when Schannel needs more.
// Bytes after the handshake stay in session.received for the first record.
Result<void> continueHandshake(Session& session, bool receive_first) {
  bool receive = receive_first;
  for (;;) {
    if (receive) {
      Result<bool> more = receiveMore(session);
      if (!more.ok())
        return tlsFailure(TlsProblem::kHandshakeFailed, session.host, more.takeFailure());
      if (!*more) return refusedHandshake(session, SEC_E_OK);
    }
    SecBuffer in[2] = {{static_cast<unsigned long>(session.received.size()), SECBUFFER_TOKEN,
                        session.received.data()},
                       {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc in_description = {SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc out_description = {SECBUFFER_VERSION, 1, out};
    const SECURITY_STATUS status = stepContext(session, &in_description, out_description);
    ContextBuffer token(out[0].pvBuffer);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      receive = true;
      continue;
    }
    if (status == SEC_I_INCOMPLETE_CREDENTIALS &&
        (session.request_flags & ISC_REQ_USE_SUPPLIED_CREDS) == 0) {
      // The server asks for a client certificate; go on without one.
      session.request_flags |= ISC_REQ_USE_SUPPLIED_CREDS;
      receive = false;
      continue;
    }
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
      return refusedHandshake(session, status);
    }
    if (out[0].cbBuffer > 0 && out[0].pvBuffer != nullptr) {
      Result<void> sent = session.tcp.sendAll(
          std::string_view(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer));
      if (!sent.ok())
        return tlsFailure(TlsProblem::kHandshakeFailed, session.host, sent.takeFailure());
    }
    const std::size_t extra = in[1].BufferType == SECBUFFER_EXTRA ? in[1].cbBuffer : 0;
    session.received.erase(0, session.received.size() - extra);
    if (status == SEC_E_OK) return {};
    receive = session.received.empty();
  }
}

// The TLS 1.2 suites a session may have (IANA numbers): ECDHE with AES-GCM or
// ChaCha20-Poly1305.
constexpr DWORD kAcceptedTls12Suites[] = {
    0xC02B,  // TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256
    0xC02C,  // TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384
    0xC02F,  // TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256
    0xC030,  // TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384
    0xCCA8,  // TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256
    0xCCA9,  // TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256
};

// Whether a TLS 1.2 session's suite is one of kAcceptedTls12Suites. Wine gives no suite
// number, only the key exchange and a name built from the parts it knows (none for
// ChaCha20): there an ECDHE key exchange and "_GCM_" in the name stand for the list.
bool isAcceptedTls12Suite(const SecPkgContext_CipherInfo& suite,
                          const SecPkgContext_ConnectionInfo& connection) {
  if (suite.dwCipherSuite != 0) {
    return std::find(std::begin(kAcceptedTls12Suites), std::end(kAcceptedTls12Suites),
                     suite.dwCipherSuite) != std::end(kAcceptedTls12Suites);
  }
  return connection.aiExch == CALG_ECDH_EPHEM &&
         std::wstring_view(suite.szCipherSuite).find(L"_GCM_") != std::wstring_view::npos;
}

// The name of a key exchange or cipher as the system's connection details give it
// (CryptoAPI's algorithm identifiers); one not listed as its number.
std::string algorithmName(ALG_ID algorithm) {
  switch (algorithm) {
    case CALG_ECDH_EPHEM:
      return "ECDHE";
    case CALG_ECDH:
      return "ECDH";
    case CALG_DH_EPHEM:
      return "DHE";
    case CALG_RSA_KEYX:
      return "RSA";
    case CALG_AES_128:
      return "AES-128";
    case CALG_AES_192:
      return "AES-192";
    case CALG_AES_256:
      return "AES-256";
    case CALG_3DES:
      return "3DES";
    case CALG_DES:
      return "DES";
    case CALG_RC4:
      return "RC4";
    default:
      return "algorithm " + hexText(algorithm);
  }
}

// Why a TLS 1.2 session's suite is refused. A suite named in full is refused for what it
// lacks. One whose name holds an algorithm the system does not know (Wine names
// ChaCha20 "<unknown>", and leaves out the names of other suites' parts) is described by
// the parts the system's connection details do give: one whose key exchange is known
// and not ECDHE is refused for that; otherwise the check cannot tell what the suite is,
// and it is refused without a claim on what it lacks, naming the cipher where the
// system gives one.
std::string refusedSuiteText(const SecPkgContext_CipherInfo& suite,
                             const SecPkgContext_ConnectionInfo& connection) {
  const std::string name = utf8FromWide(suite.szCipherSuite);
  if (name.empty() || name.find("<unknown>") != std::string::npos) {
    // Wine gives no number for a part it does not know (0).
    const std::string cipher =
        connection.aiCipher != 0 ? "cipher " + algorithmName(connection.aiCipher) : "";
    if (connection.aiExch != 0 && connection.aiExch != CALG_ECDH_EPHEM) {
      return "a cipher suite with key exchange " + algorithmName(connection.aiExch) +
             (cipher.empty() ? "" : " and " + cipher) +
             " not accepted: TLS 1.2 needs ECDHE with AES-GCM or ChaCha20-Poly1305";
    }
    return "an unnamed cipher suite" + (cipher.empty() ? "" : " with " + cipher) +
           " not accepted: the system does not say which it is";
  }
  std::string text = "cipher suite " + name;
  // Wine leaves the number out (0).
  if (suite.dwCipherSuite != 0) {
    text += ' ';
    text += hexText(suite.dwCipherSuite);
  }
  return text + " not accepted: TLS 1.2 needs ECDHE with AES-GCM or ChaCha20-Poly1305";
}

// The name of a protocol older than TLS 1.2.
std::string olderProtocolName(DWORD protocol) {
  switch (protocol) {
    case SP_PROT_TLS1_1_CLIENT:
      return "TLS 1.1";
    case SP_PROT_TLS1_0_CLIENT:
      return "TLS 1.0";
    case SP_PROT_SSL3_CLIENT:
      return "SSL 3.0";
    default:
      return hexText(protocol);
  }
}

// Refuses a session older than TLS 1.2, and a TLS 1.2 session whose suite lacks forward
// secrecy or an AEAD cipher (TLS 1.3 suites are all such). The credentials say so to
// Schannel beforehand, but the older ones cannot name modes, and a system may ignore
// what the current ones leave out; the check comes before any byte of the request is
// sent.
Result<void> checkSession(Session& session) {
  SecPkgContext_ConnectionInfo connection{};
  SECURITY_STATUS status =
      sspi().QueryContextAttributesW(&session.context, SECPKG_ATTR_CONNECTION_INFO, &connection);
  if (status == SEC_E_OK && (connection.dwProtocol & SP_PROT_TLS1_3_CLIENT) != 0) return {};
  // A protocol the system does not name (0) is left to the suite's check.
  if (status == SEC_E_OK && connection.dwProtocol != 0 &&
      (connection.dwProtocol & SP_PROT_TLS1_2_CLIENT) == 0) {
    return tlsFailure(TlsProblem::kHandshakeFailed, session.host,
                      "protocol " + olderProtocolName(connection.dwProtocol) +
                          " not accepted: TLS 1.2 or newer needed");
  }
  SecPkgContext_CipherInfo suite{};
  suite.dwVersion = SECPKGCONTEXT_CIPHERINFO_V1;
  if (status == SEC_E_OK) {
    status = sspi().QueryContextAttributesW(&session.context, SECPKG_ATTR_CIPHER_INFO, &suite);
  }
  if (status != SEC_E_OK) {
    return tlsFailure(TlsProblem::kHandshakeFailed, session.host,
                      statusDetail("QueryContextAttributes", status));
  }
  if (isAcceptedTls12Suite(suite, connection)) return {};
  return tlsFailure(TlsProblem::kHandshakeFailed, session.host,
                    refusedSuiteText(suite, connection));
}

Failure recordFailure(const char* operation, const char* function, SECURITY_STATUS status) {
  return Failure::io("", operation, FailureKind::kProtocolError, statusDetail(function, status));
}

// After DecryptMessage returned SEC_I_RENEGOTIATE, with the message it could not take
// at the start of session.received. Under TLS 1.3 that is a message after the handshake
// (a session ticket, a key update) for InitializeSecurityContext; under TLS 1.2 it is the
// server asking for a new handshake, which this program does not make.
Result<void> takeHandshakeMessage(Session& session) {
  SecPkgContext_ConnectionInfo connection{};
  if (sspi().QueryContextAttributesW(&session.context, SECPKG_ATTR_CONNECTION_INFO, &connection) !=
          SEC_E_OK ||
      (connection.dwProtocol & SP_PROT_TLS1_3_CLIENT) == 0) {
    return Failure::io("", "recv", FailureKind::kProtocolError,
                       "the peer asked for a new TLS handshake, which is not supported (" +
                           statusDetail("DecryptMessage", SEC_I_RENEGOTIATE) + ")");
  }
  return continueHandshake(session, false);
}

// Decrypts the next record into session.plain, receiving its bytes first as needed. At
// the end of the stream, with or without the peer's close alert, sets session.at_end, and
// session.ended_with_alert when the alert came.
Result<void> decryptNextRecord(Session& session) {
  for (;;) {
    if (!session.received.empty()) {
      const unsigned char record_type = static_cast<unsigned char>(session.received[0]);
      SecBuffer buffers[4] = {{static_cast<unsigned long>(session.received.size()), SECBUFFER_DATA,
                               session.received.data()},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc description = {SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS status =
          sspi().DecryptMessage(&session.context, &description, 0, nullptr);
      if (status == SEC_I_CONTEXT_EXPIRED) {
        session.at_end = true;
        session.ended_with_alert = true;
        return {};
      }
      if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && status != SEC_E_INCOMPLETE_MESSAGE) {
        return recordFailure("recv", "DecryptMessage", status);
      }
      if (status != SEC_E_INCOMPLETE_MESSAGE) {
        // The record is decrypted in place: take its data before dropping its bytes.
        std::size_t extra = 0;
        session.plain.clear();
        session.plain_taken = 0;
        for (const SecBuffer& buffer : buffers) {
          if (buffer.BufferType == SECBUFFER_DATA && buffer.pvBuffer != nullptr) {
            session.plain.assign(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
          } else if (buffer.BufferType == SECBUFFER_EXTRA) {
            extra = buffer.cbBuffer;
          }
        }
        session.received.erase(0, session.received.size() - extra);
        if (status == SEC_I_RENEGOTIATE) return takeHandshakeMessage(session);
        // Wine hands the peer's close alert over as a record without data.
        if (session.plain.empty() && record_type == kAlertRecord) {
          session.at_end = true;
          session.ended_with_alert = true;
        }
        return {};
      }
    }
    Result<bool> more = receiveMore(session);
    if (!more.ok()) return more.takeFailure();
    if (!*more) {
      // The peer is gone: there is no one to send the close alert to.
      session.at_end = true;
      session.broken = true;
      return {};
    }
  }
}

}  // namespace

Result<std::unique_ptr<TlsStream>> TlsStream::open(TcpConnection connection,
                                                   const std::string& host) {
  Result<const SystemTls*> loaded = loadSystemTls();
  if (!loaded.ok()) {
    return tlsFailure(TlsProblem::kNoSystemTls, host, loaded.takeFailure());
  }
  auto session = std::make_unique<Session>(std::move(connection), host);
  if (!parseIpv4Address(host)) session->target_name = wideFromUtf8(host);
  Result<CredHandle*> credentials = sharedCredentials(host);
  if (!credentials.ok()) return credentials.takeFailure();
  session->credentials = *credentials;
  KINREADERS_RETURN_IF_FAILED(startHandshake(*session));
  KINREADERS_RETURN_IF_FAILED(continueHandshake(*session, true));
  forbidResumption(*session);
  KINREADERS_RETURN_IF_FAILED(verifyServerCertificate(session->context, host));
  KINREADERS_RETURN_IF_FAILED(checkSession(*session));
  const SECURITY_STATUS status =
      sspi().QueryContextAttributesW(&session->context, SECPKG_ATTR_STREAM_SIZES, &session->sizes);
  if (status != SEC_E_OK) {
    return tlsFailure(TlsProblem::kHandshakeFailed, host,
                      statusDetail("QueryContextAttributes", status));
  }
  return std::make_unique<TlsStream>(std::move(session));
}

void TlsStream::SessionFree::operator()(Session* session) const { delete session; }

void TlsStream::closeSession(Session& session) {
  if (session.broken) return;
  DWORD shutdown = SCHANNEL_SHUTDOWN;
  SecBuffer control[1] = {{sizeof shutdown, SECBUFFER_TOKEN, &shutdown}};
  SecBufferDesc control_description = {SECBUFFER_VERSION, 1, control};
  if (sspi().ApplyControlToken(&session.context, &control_description) != SEC_E_OK) return;
  SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
  SecBufferDesc out_description = {SECBUFFER_VERSION, 1, out};
  const SECURITY_STATUS status = stepContext(session, nullptr, out_description);
  ContextBuffer alert(out[0].pvBuffer);
  if ((status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED) && out[0].pvBuffer != nullptr &&
      out[0].cbBuffer > 0) {
    static_cast<void>(session.tcp.sendAll(
        std::string_view(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer)));
  }
}

Result<void> TlsStream::sendAll(std::string_view bytes) {
  Session& session = *session_;
  const SecPkgContext_StreamSizes& sizes = session.sizes;
  std::string record;
  while (!bytes.empty()) {
    const std::size_t length = std::min<std::size_t>(bytes.size(), sizes.cbMaximumMessage);
    record.assign(sizes.cbHeader + length + sizes.cbTrailer, '\0');
    char* header = record.data();
    char* data = header + sizes.cbHeader;
    std::memcpy(data, bytes.data(), length);
    SecBuffer buffers[4] = {{sizes.cbHeader, SECBUFFER_STREAM_HEADER, header},
                            {static_cast<unsigned long>(length), SECBUFFER_DATA, data},
                            {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, data + length},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc description = {SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = sspi().EncryptMessage(&session.context, 0, &description, 0);
    if (status != SEC_E_OK) {
      session.broken = true;
      return recordFailure("send", "EncryptMessage", status);
    }
    // The trailer may come out shorter than its room.
    const std::size_t size = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
    Result<void> sent = session.tcp.sendAll(std::string_view(record.data(), size));
    if (!sent.ok()) {
      session.broken = true;
      return sent;
    }
    bytes.remove_prefix(length);
  }
  return {};
}

Result<std::size_t> TlsStream::receive(char* buffer, std::size_t capacity) {
  Session& session = *session_;
  for (;;) {
    if (session.plain_taken < session.plain.size()) {
      const std::size_t size = std::min(capacity, session.plain.size() - session.plain_taken);
      std::memcpy(buffer, session.plain.data() + session.plain_taken, size);
      session.plain_taken += size;
      return size;
    }
    if (session.at_end) return std::size_t{0};
    Result<void> decrypted = decryptNextRecord(session);
    if (!decrypted.ok()) {
      session.broken = true;
      return decrypted.takeFailure();
    }
  }
}

bool TlsStream::endedCleanly() const { return session_->ended_with_alert; }

}  // namespace kinreaders
