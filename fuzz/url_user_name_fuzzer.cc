// The user-name check of the friend-data URL against the same rule written out plainly:
// the name is split at its first "#" into a query part and a fragment part, and each
// part is walked character by character. Any disagreement aborts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frienddata/http_request.h"

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(unsigned char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

bool isHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// query and fragment of RFC 3986: *( pchar / "/" / "?" ), pchar being unreserved,
// pct-encoded, sub-delims, ":" or "@".
bool isQueryOrFragment(std::string_view part) {
  std::size_t i = 0;
  while (i < part.size()) {
    const auto c = static_cast<unsigned char>(part[i]);
    if (isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/' || c == '?') {
      i += 1;
    } else if (c == '%' && part.size() - i >= 3 && isHexDigit(part[i + 1]) &&
               isHexDigit(part[i + 2])) {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

bool referenceCheck(std::string_view name) {
  const std::size_t hash = name.find('#');
  if (hash == std::string_view::npos) return isQueryOrFragment(name);
  return isQueryOrFragment(name.substr(0, hash)) && isQueryOrFragment(name.substr(hash + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kinreaders::UserName name(reinterpret_cast<const char*>(data), size);
  const bool valid = kinreaders::isValidUrlUserName(name);
  if (valid != referenceCheck(name)) std::abort();
  if (valid) {
    // A name that passes cannot break the request line it is put in.
    const std::string head = kinreaders::friendDataRequestHead("h", "t", name);
    const std::string line = "GET /misc/fdata.bml?user=" + name + " HTTP/1.1\r\n";
    if (head.compare(0, line.size(), line) != 0 || line.find('\n') != line.size() - 1 ||
        name.find(' ') != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
