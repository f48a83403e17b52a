#ifndef KINREADERS_PLATFORM_UNICODE_WINDOWS_H_
#define KINREADERS_PLATFORM_UNICODE_WINDOWS_H_

#include <windows.h>

#include <string>
#include <string_view>

// Included by the Windows implementation files only: the system speaks UTF-16, the
// program UTF-8.
namespace kinreaders {

// `text` (UTF-16) as UTF-8; an unpaired surrogate becomes U+FFFD.
inline std::string utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

// `text` (UTF-8) as UTF-16; a byte that starts no well-formed sequence becomes U+FFFD.
inline std::wstring wideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
  return out;
}

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_UNICODE_WINDOWS_H_
