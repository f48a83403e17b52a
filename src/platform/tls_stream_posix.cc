#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <climits>
#include <memory>
#include <optional>

#include "platform/tls_stream.h"

// The TLS session on OpenSSL 3. OpenSSL reads and writes through a BIO of our own whose
// two operations are the TCP connection's receive and sendAll, so that the failure they
// return (a time limit, the interrupt, a system error) is kept and handed up as it is.
namespace kinreaders {

struct TlsStream::Session {
  explicit Session(TcpConnection tcp_connection, std::string peer_host)
      : tcp(std::move(tcp_connection)), host(std::move(peer_host)) {}
  ~Session() {
    if (ssl != nullptr) SSL_free(ssl);  // frees the BIO too
  }

  TcpConnection tcp;
  std::string host;
  SSL* ssl = nullptr;
  // The failure the connection returned to the BIO, for the caller of the SSL call.
  std::optional<Failure> connection_failure;
  // The first byte the peer sent, once one has come.
  std::optional<unsigned char> first_byte;
  // The TCP stream has ended; OpenSSL asks, to tell an end without a close alert.
  bool tcp_ended = false;
  // The TLS data has ended.
  bool at_end = false;
  // The data ended with the peer's close alert, not with a bare end of the TCP stream.
  bool ended_with_alert = false;
  // A read or write has failed: the session may not be used again, not even for the
  // close alert.
  bool broken = false;
};

namespace {

using Session = TlsStream::Session;

// The TLS 1.2 suites offered: ECDHE key exchange with AES-GCM or ChaCha20-Poly1305.
constexpr const char* kTls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20";

int writeToConnection(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  auto* session = static_cast<Session*>(BIO_get_data(bio));
  Result<void> sent =
      session->tcp.sendAll(std::string_view(data, static_cast<std::size_t>(length)));
  if (!sent.ok()) {
    session->connection_failure = sent.takeFailure();
    return -1;
  }
  return length;
}

int readFromConnection(BIO* bio, char* buffer, int capacity) {
  BIO_clear_retry_flags(bio);
  if (capacity <= 0) return 0;
  auto* session = static_cast<Session*>(BIO_get_data(bio));
  Result<std::size_t> received = session->tcp.receive(buffer, static_cast<std::size_t>(capacity));
  if (!received.ok()) {
    session->connection_failure = received.takeFailure();
    return -1;
  }
  if (*received == 0) session->tcp_ended = true;
  if (*received > 0 && !session->first_byte) {
    session->first_byte = static_cast<unsigned char>(buffer[0]);
  }
  return static_cast<int>(*received);
}

long controlConnection(BIO* bio, int command, long /*number*/, void* /*pointer*/) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      // Writes go straight to the connection, so there is never anything to flush.
      return 1;
    case BIO_CTRL_EOF:
      return static_cast<Session*>(BIO_get_data(bio))->tcp_ended ? 1 : 0;
    default:
      return 0;
  }
}

// The BIO type, made once per run.
BIO_METHOD* connectionMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kinreaders tcp");
    if (m != nullptr) {
      BIO_meth_set_write(m, writeToConnection);
      BIO_meth_set_read(m, readFromConnection);
      BIO_meth_set_ctrl(m, controlConnection);
    }
    return m;
  }();
  return method;
}

// The reason text of the latest error in OpenSSL's queue, which is then emptied.
std::string takeLibraryDetail() {
  const unsigned long error = ERR_peek_last_error();
  ERR_clear_error();
  if (error == 0) return "";
  const char* reason = ERR_reason_error_string(error);
  if (reason != nullptr) return reason;
  char text[256];
  ERR_error_string_n(error, text, sizeof text);
  return text;
}

// Trusts exactly the certificates of kTrustedCaPem.
bool trustEmbeddedCertificates(SSL_CTX* context) {
  BIO* pem = BIO_new_mem_buf(kTrustedCaPem.data(), static_cast<int>(kTrustedCaPem.size()));
  if (pem == nullptr) return false;
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  int added = 0;
  while (X509* certificate = PEM_read_bio_X509(pem, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, certificate) == 1) ++added;
    X509_free(certificate);
  }
  BIO_free(pem);
  // Reading stops with an error at the end of the text; only no certificate is a fault.
  ERR_clear_error();
  return added > 0;
}

struct ContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using Context = std::unique_ptr<SSL_CTX, ContextFree>;

// The settings every session of a run shares, with the trusted certificates loaded.
Result<Context> makeContext(const std::string& host) {
  Context context(SSL_CTX_new(TLS_client_method()));
  if (context == nullptr) {
    return tlsFailure(TlsProblem::kHandshakeFailed, host, takeLibraryDetail());
  }
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  // A renegotiation asked by the server is refused: the program makes one handshake,
  // checked as a whole, per connection. An end of the stream without the close alert is
  // left an error, so that receive can tell it from the peer's own end. No session is
  // kept or resumed: every download makes a full handshake, as if it were the first.
  SSL_CTX_set_options(context.get(), SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET);
  SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
  // TLS 1.2 only with forward secrecy and an AEAD cipher; TLS 1.3's suites are all such.
  if (SSL_CTX_set_cipher_list(context.get(), kTls12Ciphers) != 1) {
    return tlsFailure(TlsProblem::kHandshakeFailed, host, takeLibraryDetail());
  }
  const bool trusted = kTrustedCaPem.empty() ? SSL_CTX_set_default_verify_paths(context.get()) == 1
                                             : trustEmbeddedCertificates(context.get());
  if (!trusted) {
    return tlsFailure(TlsProblem::kNotTrusted, host,
                      "no trusted certificate authorities could be loaded");
  }
  return context;
}

// The run's one context, made at its first https download: reading the system's store
// costs tens of milliseconds, which every download would otherwise pay again. A failed
// attempt keeps nothing, so the next call would try anew; the failure ends the run anyway.
Result<SSL_CTX*> sharedContext(const std::string& host) {
  struct Holder {
    // OpenSSL frees its own state at exit, from a handler it registers when first used.
    // Used here first, it registers that handler before this holder's destructor, which
    // therefore runs first, while the context can still be freed.
    Holder() { OPENSSL_init_ssl(0, nullptr); }
    Context context;
  };
  static Holder held;
  if (held.context == nullptr) {
    Result<Context> made = makeContext(host);
    if (!made.ok()) return made.takeFailure();
    held.context = std::move(*made);
  }
  return held.context.get();
}

Result<void> setUp(Session& session) {
  Result<SSL_CTX*> context = sharedContext(session.host);
  if (!context.ok()) return context.takeFailure();
  session.ssl = SSL_new(*context);
  BIO* bio = session.ssl != nullptr && connectionMethod() != nullptr ? BIO_new(connectionMethod())
                                                                     : nullptr;
  if (bio == nullptr) {
    return tlsFailure(TlsProblem::kHandshakeFailed, session.host, takeLibraryDetail());
  }
  BIO_set_data(bio, &session);
  BIO_set_init(bio, 1);
  SSL_set_bio(session.ssl, bio, bio);
  X509_VERIFY_PARAM* verify = SSL_get0_param(session.ssl);
  // The name must be in the subjectAltName: a subject CN naming the host is not enough,
  // as browsers have long held.
  X509_VERIFY_PARAM_set_hostflags(
      verify, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  const bool named = parseIpv4Address(session.host)
                         ? X509_VERIFY_PARAM_set1_ip_asc(verify, session.host.c_str()) == 1
                         : SSL_set_tlsext_host_name(session.ssl, session.host.c_str()) == 1 &&
                               SSL_set1_host(session.ssl, session.host.c_str()) == 1;
  if (!named) return tlsFailure(TlsProblem::kHandshakeFailed, session.host, takeLibraryDetail());
  return {};
}

// True when the latest error in OpenSSL's queue is the end of the TCP stream where a
// record or the close alert was due.
bool lastErrorIsUnexpectedEnd() {
  const unsigned long error = ERR_peek_last_error();
  return ERR_GET_LIB(error) == ERR_LIB_SSL &&
         ERR_GET_REASON(error) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

// The failure of a handshake that OpenSSL refused.
Failure handshakeFailure(Session& session) {
  if (session.connection_failure) {
    Failure failure = std::move(*session.connection_failure);
    ERR_clear_error();
    return tlsFailure(TlsProblem::kHandshakeFailed, session.host, std::move(failure));
  }
  const long verify = SSL_get_verify_result(session.ssl);
  if (verify != X509_V_OK) {
    ERR_clear_error();
    const char* detail = X509_verify_cert_error_string(verify);
    switch (verify) {
      case X509_V_ERR_HOSTNAME_MISMATCH:
      case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return tlsFailure(TlsProblem::kOtherName, session.host, detail);
      case X509_V_ERR_CERT_HAS_EXPIRED:
        return tlsFailure(TlsProblem::kExpired, session.host, detail);
      default:
        return tlsFailure(TlsProblem::kNotTrusted, session.host, detail);
    }
  }
  const bool cut = session.tcp_ended && lastErrorIsUnexpectedEnd();
  std::string detail = takeLibraryDetail();
  if (session.tcp_ended && (detail.empty() || cut)) detail = "connection closed by the peer";
  if (session.first_byte && !beginsTlsRecord(*session.first_byte)) {
    return tlsFailure(TlsProblem::kNoTls, session.host, detail);
  }
  return tlsFailure(TlsProblem::kHandshakeFailed, session.host, detail);
}

// The failure of a read or write after the handshake.
Failure transferFailure(Session& session, const char* operation) {
  session.broken = true;
  if (session.connection_failure) {
    Failure failure = std::move(*session.connection_failure);
    session.connection_failure.reset();
    ERR_clear_error();
    return failure;
  }
  std::string detail = takeLibraryDetail();
  if (detail.empty()) detail = "TLS session with " + session.host + " broken";
  return Failure::io("", operation, FailureKind::kProtocolError, detail);
}

}  // namespace

Result<std::unique_ptr<TlsStream>> TlsStream::open(TcpConnection connection,
                                                   const std::string& host) {
  ERR_clear_error();
  auto session = std::make_unique<Session>(std::move(connection), host);
  KINREADERS_RETURN_IF_FAILED(setUp(*session));
  if (SSL_connect(session->ssl) != 1) return handshakeFailure(*session);
  // With SSL_VERIFY_PEER a finished handshake has a verified certificate; this guards
  // against a cipher suite without one.
  if (SSL_get0_peer_certificate(session->ssl) == nullptr) {
    return tlsFailure(TlsProblem::kNotTrusted, host, "no certificate");
  }
  return std::make_unique<TlsStream>(std::move(session));
}

void TlsStream::SessionFree::operator()(Session* session) const { delete session; }

void TlsStream::closeSession(Session& session) {
  if (session.broken) return;
  SSL_shutdown(session.ssl);
  session.connection_failure.reset();
  ERR_clear_error();
}

Result<void> TlsStream::sendAll(std::string_view bytes) {
  Session& session = *session_;
  while (!bytes.empty()) {
    const int length = bytes.size() > INT_MAX ? INT_MAX : static_cast<int>(bytes.size());
    const int written = SSL_write(session.ssl, bytes.data(), length);
    if (written <= 0) return transferFailure(session, "send");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<std::size_t> TlsStream::receive(char* buffer, std::size_t capacity) {
  Session& session = *session_;
  if (session.at_end) return std::size_t{0};
  const int length = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
  const int received = SSL_read(session.ssl, buffer, length);
  if (received > 0) return static_cast<std::size_t>(received);
  const int error = SSL_get_error(session.ssl, received);
  if (error == SSL_ERROR_ZERO_RETURN) {
    session.at_end = true;
    session.ended_with_alert = true;
    return std::size_t{0};
  }
  // The end of the TCP stream without the close alert ends the data too; whether that
  // is a whole answer is for the reader to say (endedCleanly).
  if (error == SSL_ERROR_SSL && !session.connection_failure && lastErrorIsUnexpectedEnd()) {
    ERR_clear_error();
    session.at_end = true;
    session.broken = true;
    return std::size_t{0};
  }
  return transferFailure(session, "recv");
}

bool TlsStream::endedCleanly() const { return session_->ended_with_alert; }

}  // namespace kinreaders
