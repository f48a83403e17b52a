#ifndef KINREADERS_BASE_CODE_PAGE_TABLES_H_
#define KINREADERS_BASE_CODE_PAGE_TABLES_H_

#include <span>

#include "base/vocabulary.h"

// The single-byte code pages' tables, generated into code_page_tables.cc by
// tools/gen_code_page_tables.py.
namespace kinreaders {

// Marks a byte that the page leaves undefined. U+FFFF is a noncharacter no page maps to.
inline constexpr char16_t kUndefinedCharacter = 0xFFFF;

// A character of a page and the byte that encodes it.
struct CodePageEncoding {
  char16_t character;
  unsigned char byte;
};

struct SingleByteCodePage {
  CodePage page;
  // Whether bytes 0x00-0x7F stand for the ASCII characters of the same codes.
  bool ascii_compatible;
  // The character of each byte, or kUndefinedCharacter.
  char16_t decode[256];
  // Every character of the page, sorted by character. Where several bytes decode to one
  // character, the lowest of them encodes it.
  std::span<const CodePageEncoding> encode;
};

// Every single-byte page, sorted by page number.
std::span<const SingleByteCodePage> singleByteCodePages();

}  // namespace kinreaders

#endif  // KINREADERS_BASE_CODE_PAGE_TABLES_H_
