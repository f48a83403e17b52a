#ifndef KINREADERS_BASE_UNICODE_H_
#define KINREADERS_BASE_UNICODE_H_

#include <cstddef>
#include <string>
#include <string_view>

// Text inside the program is UTF-8: byte order is then character-code order, and names
// from the command line can hold any Unicode character.
namespace kinreaders {

// Appends the UTF-8 encoding of `c`. REQUIRES: c is at most 0x10FFFF.
void appendUtf8(std::string& out, char32_t c);

// Decodes the character at `pos` and advances `pos` past it. Returns false (and leaves
// `pos` alone) when no well-formed UTF-8 sequence starts there.
bool decodeUtf8(std::string_view text, std::size_t& pos, char32_t& c);

// Decodes the character at `pos` and advances `pos` past it; a byte that starts no
// well-formed sequence is taken as the character of its value, so a walk over any bytes
// loses none. REQUIRES: pos < text.size().
inline char32_t decodeUtf8OrByte(std::string_view text, std::size_t& pos) {
  char32_t c;
  if (!decodeUtf8(text, pos, c)) c = static_cast<unsigned char>(text[pos++]);
  return c;
}

// Bytes in the UTF-8 character that starts with `lead`, as the lead byte announces them,
// whether or not the bytes after it follow: 1 for ASCII and for a byte that only
// continues a sequence.
constexpr std::size_t utf8LengthAnnounced(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Appends `bytes` taken one character per byte (codes 0 to 255).
void appendBytesAsCharacters(std::string& out, std::string_view bytes);

}  // namespace kinreaders

#endif  // KINREADERS_BASE_UNICODE_H_
