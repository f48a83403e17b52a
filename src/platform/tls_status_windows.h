#ifndef KINREADERS_PLATFORM_TLS_STATUS_WINDOWS_H_
#define KINREADERS_PLATFORM_TLS_STATUS_WINDOWS_H_

#include <windows.h>

#include <string>

// The texts of the status codes and errors that the TLS session on Schannel
// (tls_stream_windows.cc) and the check of the server's certificate
// (tls_certificate_windows.cc) put into their failures. Included by those two only.
namespace kinreaders {

// A status code or flag with its name, for the failure texts.
struct NamedCode {
  DWORD code;
  const char* name;
};

// A NamedCode for the constant `code`, named as it is spelled.
#define KINREADERS_NAMED(code) \
  { static_cast<DWORD>(code), #code }

// `value` as "0x" and eight upper-case hexadecimal digits.
std::string hexText(DWORD value);

// "<function>: <status name> <hex>", the detail of a failed Schannel or certificate call;
// a status without a name gets its number only.
std::string statusDetail(const char* function, DWORD status);

// "<function>: <system message> <hex>", the detail of a failed call that reports
// through GetLastError.
std::string lastErrorDetail(const char* function);

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_TLS_STATUS_WINDOWS_H_
