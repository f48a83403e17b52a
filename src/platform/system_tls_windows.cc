#include "platform/system_tls_windows.h"

#include <string>

#include "platform/error_windows.h"

namespace kinreaders {
namespace {

SystemTls loaded{};

Failure loadFailure(const wchar_t* dll, const char* call, DWORD error) {
  return windowsFailure(utf8FromWide(dll), call, error);
}

// `dll` from the system folder and nowhere else, named by its full path: by its name
// alone, a module of that name already loaded from another folder would be handed back.
Result<HMODULE> loadFromSystemFolder(const wchar_t* dll) {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return loadFailure(dll, "GetSystemDirectoryW", ::GetLastError());
  }
  const std::wstring path = std::wstring(folder, length) + L"\\" + dll;
  // What the DLL needs in turn comes from the system folder as well.
  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module != nullptr) return module;
  DWORD error = ::GetLastError();
  // A Windows without the search flags refuses them: there the DLL's own folder, the
  // system folder, is searched first for what it needs.
  if (error == ERROR_INVALID_PARAMETER) {
    module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module != nullptr) return module;
    error = ::GetLastError();
  }
  return loadFailure(dll, "LoadLibraryExW", error);
}

// Sets `function` to the export of `module` named `name`; false when there is none.
template <typename Function>
bool take(HMODULE module, const char* name, Function& function) {
  const FARPROC found = ::GetProcAddress(module, name);
  function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
  return found != nullptr;
}

// Fails with the name of the first function that crypt32.dll lacks.
#define KINREADERS_TAKE(function)                                                          \
  if (!take(module, #function, functions.function)) {                                      \
    return loadFailure(L"crypt32.dll", "GetProcAddress(" #function ")", ::GetLastError()); \
  }

Result<void> loadCertificateFunctions(SystemTls& functions) {
  Result<HMODULE> crypt32 = loadFromSystemFolder(L"crypt32.dll");
  if (!crypt32.ok()) return crypt32.takeFailure();
  const HMODULE module = *crypt32;
  KINREADERS_TAKE(CertAddEncodedCertificateToStore);
  KINREADERS_TAKE(CertCloseStore);
  KINREADERS_TAKE(CertCreateCertificateChainEngine);
  KINREADERS_TAKE(CertFindExtension);
  KINREADERS_TAKE(CertFreeCertificateChain);
  KINREADERS_TAKE(CertFreeCertificateChainEngine);
  KINREADERS_TAKE(CertFreeCertificateContext);
  KINREADERS_TAKE(CertGetCertificateChain);
  KINREADERS_TAKE(CertOpenStore);
  KINREADERS_TAKE(CertVerifyCertificateChainPolicy);
  KINREADERS_TAKE(CryptStringToBinaryA);
  return {};
}

#undef KINREADERS_TAKE

Result<void> loadSchannel(SystemTls& functions) {
  Result<HMODULE> secur32 = loadFromSystemFolder(L"secur32.dll");
  if (!secur32.ok()) return secur32.takeFailure();
  INIT_SECURITY_INTERFACE_W initialize = nullptr;
  if (!take(*secur32, "InitSecurityInterfaceW", initialize)) {
    return loadFailure(L"secur32.dll", "GetProcAddress(InitSecurityInterfaceW)", ::GetLastError());
  }
  functions.sspi = initialize();
  if (functions.sspi == nullptr) {
    return loadFailure(L"secur32.dll", "InitSecurityInterfaceW", ::GetLastError());
  }
  return {};
}

}  // namespace

Result<const SystemTls*> loadSystemTls() {
  if (loaded.sspi != nullptr) return &loaded;
  SystemTls functions{};
  KINREADERS_RETURN_IF_FAILED(loadSchannel(functions));
  KINREADERS_RETURN_IF_FAILED(loadCertificateFunctions(functions));
  loaded = functions;
  return &loaded;
}

const SystemTls& systemTls() { return loaded; }

}  // namespace kinreaders
