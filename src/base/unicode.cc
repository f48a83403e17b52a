/*
 * Converts between character codes and UTF-8. appendUtf8 encodes one code. decodeUtf8 accepts only
 * well-formed sequences, with no overlong forms, surrogates or codes above 0x10FFFF, and moves the
 * position only on success. appendBytesAsCharacters re-encodes raw bytes as codes 0 to 255.
 */
#include "base/unicode.h"

namespace kinreaders {

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // For c = 0xE9, the first byte is 0xC0 | 0x03 = 0xC3 and the second is 0x80 | 0x29 = 0xA9.
    const char bytes[] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, sizeof bytes);
  } else if (c < 0x10000) {
    const char bytes[] = {static_cast<char>(0xE0 | (c >> 12)),
                          static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, sizeof bytes);
  } else {
    const char bytes[] = {
        static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
        static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, sizeof bytes);
  }
}

bool decodeUtf8(std::string_view text, std::size_t& pos, char32_t& c) {
  if (pos >= text.size()) return false;
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(pos);
  if (lead < 0x80) {
    c = lead;
    ++pos;
    return true;
  }
  std::size_t length;
  char32_t value;
  // The smallest value each length may carry; anything below is an overlong form.
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    // 0x80-0xBF continue a sequence, 0xC0/0xC1 only start overlong ones and 0xF5 and up
    // would encode more than 0x10FFFF.
    return false;
  }
  // This is checked before any continuation byte is read, so a sequence cut off by the end of the
  // text fails instead of reading past it.
  if (text.size() - pos < length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byteAt(pos + i);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  // The lead ranges still let through overlongs after E0 and F0, codes above 0x10FFFF after F4,
  // and surrogates after ED. For example, E0 80 80 decodes to 0, which is below 0x800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return false;
  }
  c = value;
  pos += length;
  return true;
}

void appendBytesAsCharacters(std::string& out, std::string_view bytes) {
  // Bytes 0x80 and up become two UTF-8 bytes each.
  for (const char byte : bytes) appendUtf8(out, static_cast<unsigned char>(byte));
}

}  // namespace kinreaders
