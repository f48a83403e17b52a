#ifndef KINREADERS_PLATFORM_UNICODE_H_
#define KINREADERS_PLATFORM_UNICODE_H_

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

// Appends `bytes` taken one character per byte (codes 0 to 255).
void appendBytesAsCharacters(std::string& out, std::string_view bytes);

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_UNICODE_H_
