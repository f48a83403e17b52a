#ifndef KINREADERS_BASE_CODE_PAGE_H_
#define KINREADERS_BASE_CODE_PAGE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "base/vocabulary.h"

namespace kinreaders {

// The code pages (CodePage): 65001 is UTF-8; 1200/1201 UTF-16 LE/BE; 12000/12001
// UTF-32 LE/BE (none with a byte-order mark); 37, 437, 500, 737, 775, 850, 852, 855, 857,
// 860-866, 869, 874, 875, 1026 and 1250-1258 are single-byte pages with their standard
// tables; every other page is treated as ISO 8859-1.

inline constexpr CodePage kUtf8CodePage = 65001;
inline constexpr CodePage kLatin1CodePage = 28591;

inline constexpr const char* kCharacterNotInCodePage = "character is not in the code page";
inline constexpr const char* kInvalidCodePageBytes = "invalid code page byte sequence";

// Appends `text` (UTF-8) encoded in `page`, each LF written as CR LF. Returns false when
// a character is not in the page; `out` then holds an unspecified prefix.
bool encodeText(CodePage page, std::string_view text, std::string& out);

// Replaces `text` with `bytes` decoded from `page` (as UTF-8), each CR LF pair turned
// into LF; a CR not followed by LF stays. Returns false when the bytes are not valid in
// the page; `text` then holds an unspecified prefix.
bool decodeText(CodePage page, std::string_view bytes, std::string& text);

// The most bytes that encodeText writes into `page` for one character from U+0000 to
// U+00FF, an LF counted with the CR written before it: what each byte of a downloaded
// answer, taken as one character, can become.
std::size_t maxEncodedBytesPerByteCharacter(CodePage page);

// True when every byte of `bytes` is ASCII and `page` leaves ASCII as it is: decoding
// them would change nothing but turn each CR LF pair into LF, and encoding them as text
// nothing but write each LF as CR LF. So a cache file of such bytes can be used as
// stored by a reader that knows its lines end in CR LF.
bool isAsciiInPage(CodePage page, std::string_view bytes);

// Decodes a command-line argument from `page` without newline translation. Bytes that
// are not valid in the page are taken one byte per character, so nothing is rejected.
std::string decodeArgument(CodePage page, std::string_view bytes);

// The page a locale's character set name stands for (as nl_langinfo(CODESET) gives it:
// "UTF-8", "CP1251", "IBM437", ...); kLatin1CodePage for any other name.
CodePage codePageForCharsetName(std::string_view name);

}  // namespace kinreaders

#endif  // KINREADERS_BASE_CODE_PAGE_H_
