#ifndef KINREADERS_BASE_ASCII_H_
#define KINREADERS_BASE_ASCII_H_

#include <cstddef>
#include <string_view>

namespace kinreaders {

// ASCII's character classes and letter case, as protocols and setting texts use them:
// no locale, and nothing outside ASCII is in a class or has a case. The tests take a byte
// as a char or a decoded character alike; a byte 0x80 or above, signed or not, converts
// to a value past ASCII.

constexpr bool isAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int asciiHexDigitValue(char32_t c) {
  if (isAsciiDigit(c)) return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
  return -1;
}

constexpr bool isAsciiHexDigit(char32_t c) { return asciiHexDigitValue(c) >= 0; }

constexpr bool isAsciiAlphanumeric(char32_t c) {
  return isAsciiDigit(c) || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// The six characters C's isspace takes in the "C" locale: space, HT, LF, VT, FF, CR.
constexpr bool isAsciiWhiteSpace(char32_t c) { return c == U' ' || (c >= U'\t' && c <= U'\r'); }

// The two that start a folded HTTP header line; unlike isAsciiWhiteSpace, not CR or LF.
constexpr bool isSpaceOrTab(char32_t c) { return c == U' ' || c == U'\t'; }

constexpr char toAsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

constexpr char toAsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (toAsciiLower(a[i]) != toAsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace kinreaders

#endif  // KINREADERS_BASE_ASCII_H_
