// The checks of the server's certificate after a handshake on Schannel: the chain built
// up to a trusted root by the system's certificate functions, its SSL policy, and the
// name taken from the subjectAltName only. Schannel is told to leave the certificate
// alone (tls_stream_windows.cc), since Wine's Schannel checks nothing at all.

// First, so that the Windows headers come in the order it gives them.
#include "platform/tls_certificate_windows.h"
// Then the standard library's and the program's own.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/tls_status_windows.h"
#include "platform/tls_stream.h"
#include "platform/unicode_windows.h"

namespace kinreaders {
namespace {

struct CertificateFree {
  void operator()(const CERT_CONTEXT* certificate) const {
    systemTls().CertFreeCertificateContext(certificate);
  }
};
struct ChainFree {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const {
    systemTls().CertFreeCertificateChain(chain);
  }
};
struct StoreClose {
  void operator()(void* store) const { systemTls().CertCloseStore(store, 0); }
};
struct EngineFree {
  void operator()(void* engine) const {
    systemTls().CertFreeCertificateChainEngine(static_cast<HCERTCHAINENGINE>(engine));
  }
};

using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;
using Store = std::unique_ptr<void, StoreClose>;
using ChainEngine = std::unique_ptr<void, EngineFree>;

// The error bits of a chain's trust status, named.
constexpr NamedCode kTrustBitNames[] = {
    KINREADERS_NAMED(CERT_TRUST_IS_NOT_TIME_VALID),
    KINREADERS_NAMED(CERT_TRUST_IS_NOT_TIME_NESTED),
    KINREADERS_NAMED(CERT_TRUST_IS_REVOKED),
    KINREADERS_NAMED(CERT_TRUST_IS_NOT_SIGNATURE_VALID),
    KINREADERS_NAMED(CERT_TRUST_IS_NOT_VALID_FOR_USAGE),
    KINREADERS_NAMED(CERT_TRUST_IS_UNTRUSTED_ROOT),
    KINREADERS_NAMED(CERT_TRUST_REVOCATION_STATUS_UNKNOWN),
    KINREADERS_NAMED(CERT_TRUST_IS_CYCLIC),
    KINREADERS_NAMED(CERT_TRUST_INVALID_EXTENSION),
    KINREADERS_NAMED(CERT_TRUST_INVALID_POLICY_CONSTRAINTS),
    KINREADERS_NAMED(CERT_TRUST_INVALID_BASIC_CONSTRAINTS),
    KINREADERS_NAMED(CERT_TRUST_INVALID_NAME_CONSTRAINTS),
    KINREADERS_NAMED(CERT_TRUST_IS_OFFLINE_REVOCATION),
    KINREADERS_NAMED(CERT_TRUST_NO_ISSUANCE_CHAIN_POLICY),
    KINREADERS_NAMED(CERT_TRUST_IS_EXPLICIT_DISTRUST),
    KINREADERS_NAMED(CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT),
    KINREADERS_NAMED(CERT_TRUST_IS_PARTIAL_CHAIN),
};

// The names of the error bits of `trust`, with any unnamed bits as a number.
std::string trustDetail(DWORD trust) {
  std::string text = "certificate chain: ";
  DWORD unnamed = trust;
  for (const auto& named : kTrustBitNames) {
    if ((trust & named.code) == 0) continue;
    text += named.name;
    text += " ";
    unnamed &= ~named.code;
  }
  if (unnamed != 0) text += "and others ";
  return text + hexText(trust);
}

// The store of kTrustedCaPem's certificates and the chain engine that trusts them, made
// when the first https download checks its server and kept until the program ends: the
// CA file is read once per run. Null until then.
struct EmbeddedTrust {
  Store roots;
  // Declared after its store, so freed before it.
  ChainEngine engine;
};

EmbeddedTrust& embeddedTrust() {
  static EmbeddedTrust trust;
  return trust;
}

// The chain engine that trusts exactly the certificates of kTrustedCaPem: a store of
// them is its exclusive root. Made at the first call; a failure keeps nothing.
Result<HCERTCHAINENGINE> embeddedTrustEngine(const std::string& host) {
  EmbeddedTrust& trust = embeddedTrust();
  if (trust.engine != nullptr) return static_cast<HCERTCHAINENGINE>(trust.engine.get());
  Store store(
      systemTls().CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (store == nullptr) {
    return tlsFailure(TlsProblem::kNotTrusted, host, lastErrorDetail("CertOpenStore"));
  }
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  int added = 0;
  std::size_t begin = 0;
  while ((begin = kTrustedCaPem.find(kBegin, begin)) != std::string_view::npos) {
    std::size_t end = kTrustedCaPem.find(kEnd, begin);
    if (end == std::string_view::npos) break;
    end += kEnd.size();
    const std::string_view block = kTrustedCaPem.substr(begin, end - begin);
    const DWORD block_size = static_cast<DWORD>(block.size());
    DWORD size = 0;
    if (systemTls().CryptStringToBinaryA(block.data(), block_size, CRYPT_STRING_BASE64HEADER,
                                         nullptr, &size, nullptr, nullptr)) {
      std::vector<BYTE> der(size);
      if (systemTls().CryptStringToBinaryA(block.data(), block_size, CRYPT_STRING_BASE64HEADER,
                                           der.data(), &size, nullptr, nullptr) &&
          systemTls().CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(),
                                                       size, CERT_STORE_ADD_ALWAYS, nullptr)) {
        ++added;
      }
    }
    begin = end;
  }
  if (added == 0) {
    return tlsFailure(TlsProblem::kNotTrusted, host,
                      "no trusted certificate authorities could be loaded");
  }
  CERT_CHAIN_ENGINE_CONFIG config{};
  // The size of the structure before dwExclusiveFlags came: every Windows since 7 reads
  // hExclusiveRoot at this size, and Wine refuses the newer size.
  config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
  config.hExclusiveRoot = store.get();
  HCERTCHAINENGINE engine = nullptr;
  if (!systemTls().CertCreateCertificateChainEngine(&config, &engine)) {
    return tlsFailure(TlsProblem::kNotTrusted, host,
                      lastErrorDetail("CertCreateCertificateChainEngine"));
  }
  trust.roots = std::move(store);
  trust.engine = ChainEngine(engine);
  return engine;
}

// The problem that a chain's trust status `trust` (not 0) shows.
TlsProblem problemOfTrust(DWORD trust) {
  constexpr DWORD kTimeBits = CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED;
  return (trust & ~kTimeBits) == 0 ? TlsProblem::kExpired : TlsProblem::kNotTrusted;
}

// The problem that the SSL policy's verdict `error` (not 0) names.
TlsProblem problemOfPolicyError(DWORD error) {
  switch (static_cast<HRESULT>(error)) {
    case CERT_E_CN_NO_MATCH:
      return TlsProblem::kOtherName;
    case CERT_E_EXPIRED:
      return TlsProblem::kExpired;
    default:
      return TlsProblem::kNotTrusted;
  }
}

// The certificate the server sent, with the others it sent in its store.
Result<Certificate> serverCertificate(CtxtHandle& context, const std::string& host) {
  PCCERT_CONTEXT received = nullptr;
  const SECURITY_STATUS status = systemTls().sspi->QueryContextAttributesW(
      &context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &received);
  if (status != SEC_E_OK || received == nullptr) {
    return tlsFailure(TlsProblem::kNotTrusted, host,
                      statusDetail("QueryContextAttributes", status));
  }
  return Certificate(received);
}

// The chain of `server` up to a root that `engine` trusts (null: the system's default
// engine), built with the certificates the server sent and asked to be valid for a server.
Result<Chain> buildChain(const std::string& host, HCERTCHAINENGINE engine,
                         const CERT_CONTEXT& server) {
  char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {server_auth};
  CERT_CHAIN_PARA chain_parameters{};
  chain_parameters.cbSize = sizeof chain_parameters;
  chain_parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chain_parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  chain_parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT built = nullptr;
  if (!systemTls().CertGetCertificateChain(engine, &server, nullptr, server.hCertStore,
                                           &chain_parameters, 0, nullptr, &built)) {
    return tlsFailure(TlsProblem::kNotTrusted, host, lastErrorDetail("CertGetCertificateChain"));
  }
  return Chain(built);
}

// The system's SSL policy for a server named `host`, then the chain's own trust
// status: trusted, valid now and for a server, and naming the host.
Result<void> checkChainPolicy(const std::string& host, const CERT_CHAIN_CONTEXT& chain) {
  std::wstring server_name = wideFromUtf8(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl_parameters{};
  ssl_parameters.cbSize = sizeof ssl_parameters;
  ssl_parameters.dwAuthType = AUTHTYPE_SERVER;
  ssl_parameters.pwszServerName = server_name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl_parameters;
  CERT_CHAIN_POLICY_STATUS verdict{};
  verdict.cbSize = sizeof verdict;
  if (!systemTls().CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, &chain, &policy,
                                                    &verdict)) {
    return tlsFailure(TlsProblem::kNotTrusted, host,
                      lastErrorDetail("CertVerifyCertificateChainPolicy"));
  }
  if (verdict.dwError != 0) {
    return tlsFailure(problemOfPolicyError(verdict.dwError), host,
                      statusDetail("CertVerifyCertificateChainPolicy", verdict.dwError));
  }
  // Wine's policy check passes a chain that ends below any trusted root; its own status
  // does not.
  const DWORD trust = chain.TrustStatus.dwErrorStatus;
  if (trust != CERT_TRUST_NO_ERROR) {
    return tlsFailure(problemOfTrust(trust), host, trustDetail(trust));
  }
  return {};
}

// The policy check falls back to the subject's CN when there is no subjectAltName; a
// careful client takes the name from the subjectAltName only.
Result<void> checkSubjectAltName(const std::string& host, const CERT_CONTEXT& server) {
  if (systemTls().CertFindExtension(szOID_SUBJECT_ALT_NAME2, server.pCertInfo->cExtension,
                                    server.pCertInfo->rgExtension) == nullptr) {
    return tlsFailure(TlsProblem::kOtherName, host,
                      "no subjectAltName; the subject's name is not checked");
  }
  return {};
}

}  // namespace

Result<void> verifyServerCertificate(CtxtHandle& context, const std::string& host) {
  Result<Certificate> server = serverCertificate(context, host);
  if (!server.ok()) return server.takeFailure();
  // Null for the system's default engine.
  HCERTCHAINENGINE engine = nullptr;
  if (!kTrustedCaPem.empty()) {
    Result<HCERTCHAINENGINE> embedded = embeddedTrustEngine(host);
    if (!embedded.ok()) return embedded.takeFailure();
    engine = *embedded;
  }
  Result<Chain> chain = buildChain(host, engine, **server);
  if (!chain.ok()) return chain.takeFailure();
  KINREADERS_RETURN_IF_FAILED(checkChainPolicy(host, **chain));
  return checkSubjectAltName(host, **server);
}

}  // namespace kinreaders
