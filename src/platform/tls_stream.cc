#include "platform/tls_stream.h"

#include <utility>

// What the TLS sessions of every platform share: the failure texts, the first-byte test
// for a peer that speaks no TLS, and the stream's making and closing.
namespace kinreaders {
namespace {

const char* problemText(TlsProblem problem) {
  switch (problem) {
    case TlsProblem::kHandshakeFailed:
      return "TLS handshake failed";
    case TlsProblem::kNotTrusted:
      return "certificate not trusted";
    case TlsProblem::kOtherName:
      return "certificate for another name";
    case TlsProblem::kExpired:
      return "certificate expired";
    case TlsProblem::kNoTls:
      return "the peer speaks no TLS";
    case TlsProblem::kNoSystemTls:
      return "the system's TLS could not be loaded";
  }
  return "TLS failure";
}

// "<host>: <problem in words>", the text before any detail.
std::string problemContext(TlsProblem problem, std::string_view host) {
  return std::string(host) + ": " + problemText(problem);
}

}  // namespace

Failure tlsFailure(TlsProblem problem, std::string_view host, std::string_view detail) {
  std::string text = problemContext(problem, host);
  if (!detail.empty()) text += " (" + std::string(detail) + ")";
  return Failure::exchange(ExchangeKind::kTls, std::move(text));
}

Failure tlsFailure(TlsProblem problem, std::string_view host, Failure cause) {
  return Failure::wrapping(ExchangeKind::kTls, problemContext(problem, host), std::move(cause));
}

bool beginsTlsRecord(unsigned char byte) {
  constexpr unsigned char kAlert = 21;
  constexpr unsigned char kHandshake = 22;
  return byte == kAlert || byte == kHandshake;
}

TlsStream::TlsStream(std::unique_ptr<Session> session) : session_(session.release()) {}

// The client's close alert, sent once without waiting for the server's: the server
// closes anyway, since the request asked it to, and a read here could only wait on a
// peer that is done. Sending keeps to the connection's limits; a failure is of no
// interest now.
TlsStream::~TlsStream() { closeSession(*session_); }

}  // namespace kinreaders
