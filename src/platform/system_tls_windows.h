#ifndef KINREADERS_PLATFORM_SYSTEM_TLS_WINDOWS_H_
#define KINREADERS_PLATFORM_SYSTEM_TLS_WINDOWS_H_

#include <winsock2.h>
// windows.h after winsock2.h, which it would otherwise pull in in its old version.
#include <wincrypt.h>
#include <windows.h>
#define SECURITY_WIN32
#include <security.h>

#include "base/result.h"

// Schannel (secur32.dll) and the certificate functions (crypt32.dll) of the https
// program on Windows, taken from the system folder when first needed instead of imported.
// Neither DLL is one of Windows' KnownDLLs, so an import would be looked for first in
// the program's own folder, and a DLL of that name planted beside it (in a Downloads
// folder, say) would run inside the program. Included by the Windows TLS session only.
namespace kinreaders {

struct SystemTls {
  // Schannel's functions, as secur32.dll hands them out as one table.
  const SecurityFunctionTableW* sspi;
  decltype(&::CertAddEncodedCertificateToStore) CertAddEncodedCertificateToStore;
  decltype(&::CertCloseStore) CertCloseStore;
  decltype(&::CertCreateCertificateChainEngine) CertCreateCertificateChainEngine;
  decltype(&::CertFindExtension) CertFindExtension;
  decltype(&::CertFreeCertificateChain) CertFreeCertificateChain;
  decltype(&::CertFreeCertificateChainEngine) CertFreeCertificateChainEngine;
  decltype(&::CertFreeCertificateContext) CertFreeCertificateContext;
  decltype(&::CertGetCertificateChain) CertGetCertificateChain;
  decltype(&::CertOpenStore) CertOpenStore;
  decltype(&::CertVerifyCertificateChainPolicy) CertVerifyCertificateChainPolicy;
  decltype(&::CryptStringToBinaryA) CryptStringToBinaryA;
};

// Loads both DLLs from the system folder, once per run (they stay loaded), and returns
// their functions. Fails with the DLL's name, the call that failed and the system's
// message.
Result<const SystemTls*> loadSystemTls();

// The functions that loadSystemTls returned. REQUIRES: loadSystemTls() has succeeded.
const SystemTls& systemTls();

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_SYSTEM_TLS_WINDOWS_H_
