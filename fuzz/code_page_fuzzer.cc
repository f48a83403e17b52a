// The code-page codec against a plain reference, per supported page: decoding arbitrary
// bytes, encoding arbitrary text, and the round trip between them. Byte 0 of the input
// picks the page, the rest is bytes to decode and, read two ways, text to encode. Any
// difference from the reference aborts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/code_page.h"
#include "base/code_page_tables.h"

namespace {

using kinreaders::CodePage;
using Characters = std::vector<char32_t>;

enum class Kind { kUtf8, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be, kLatin1, kTable };

struct Page {
  CodePage number;
  Kind kind;
  const kinreaders::SingleByteCodePage* table;
};

std::vector<Page> supportedPages() {
  std::vector<Page> pages = {
      {65001, Kind::kUtf8, nullptr},    {1200, Kind::kUtf16Le, nullptr},
      {1201, Kind::kUtf16Be, nullptr},  {12000, Kind::kUtf32Le, nullptr},
      {12001, Kind::kUtf32Be, nullptr}, {28591, Kind::kLatin1, nullptr},
      {932, Kind::kLatin1, nullptr},    {0, Kind::kLatin1, nullptr},
  };
  for (const kinreaders::SingleByteCodePage& table : kinreaders::singleByteCodePages()) {
    pages.push_back({table.page, Kind::kTable, &table});
  }
  return pages;
}

bool isScalarValue(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// The characters of well-formed UTF-8, by the table of RFC 3629; nullopt otherwise.
std::optional<Characters> fromUtf8(std::string_view bytes) {
  Characters out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    std::size_t length;
    char32_t c;
    if (b0 < 0x80) {
      length = 1, c = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3, c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4, c = b0 & 0x07;
    } else {
      return std::nullopt;
    }
    if (bytes.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (b & 0x3F);
    }
    const char32_t smallest = length == 1 ? 0 : length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (c < smallest || !isScalarValue(c)) return std::nullopt;
    out.push_back(c);
    i += length;
  }
  return out;
}

std::string toUtf8(const Characters& characters) {
  std::string out;
  for (char32_t c : characters) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::uint32_t unitAt(std::string_view bytes, std::size_t at, std::size_t width, bool big_endian) {
  std::uint32_t unit = 0;
  for (std::size_t k = 0; k < width; ++k) {
    const auto b = static_cast<unsigned char>(bytes[at + (big_endian ? k : width - 1 - k)]);
    unit = (unit << 8) | b;
  }
  return unit;
}

// The characters `bytes` stand for in `page`, newlines untouched; nullopt when the page
// does not define them.
std::optional<Characters> referenceDecode(const Page& page, std::string_view bytes) {
  Characters out;
  switch (page.kind) {
    case Kind::kUtf8:
      return fromUtf8(bytes);
    case Kind::kLatin1:
      for (char b : bytes) out.push_back(static_cast<unsigned char>(b));
      return out;
    case Kind::kTable:
      for (char b : bytes) {
        const char16_t c = page.table->decode[static_cast<unsigned char>(b)];
        if (c == kinreaders::kUndefinedCharacter) return std::nullopt;
        out.push_back(c);
      }
      return out;
    case Kind::kUtf32Le:
    case Kind::kUtf32Be:
      if (bytes.size() % 4 != 0) return std::nullopt;
      for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const char32_t c = unitAt(bytes, i, 4, page.kind == Kind::kUtf32Be);
        if (!isScalarValue(c)) return std::nullopt;
        out.push_back(c);
      }
      return out;
    case Kind::kUtf16Le:
    case Kind::kUtf16Be: {
      if (bytes.size() % 2 != 0) return std::nullopt;
      const bool big_endian = page.kind == Kind::kUtf16Be;
      for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char32_t unit = unitAt(bytes, i, 2, big_endian);
        if (unit < 0xD800 || unit > 0xDFFF) {
          out.push_back(unit);
          continue;
        }
        if (unit > 0xDBFF || i + 2 >= bytes.size()) return std::nullopt;
        const char32_t low = unitAt(bytes, i + 2, 2, big_endian);
        if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
        out.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
      }
      return out;
    }
  }
  return std::nullopt;
}

// Each CR LF pair as LF.
Characters joinCrLf(const Characters& characters) {
  Characters out;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (characters[i] == U'\r' && i + 1 < characters.size() && characters[i + 1] == U'\n') continue;
    out.push_back(characters[i]);
  }
  return out;
}

void appendUnit(std::string& out, std::uint32_t unit, std::size_t width, bool big_endian) {
  for (std::size_t k = 0; k < width; ++k) {
    const std::size_t shift = 8 * (big_endian ? width - 1 - k : k);
    out += static_cast<char>((unit >> shift) & 0xFF);
  }
}

// The bytes of `c` in `page`; false when the page lacks it. A table page writes the
// lowest byte that stands for the character.
bool referenceEncodeOne(const Page& page, char32_t c, std::string& out) {
  switch (page.kind) {
    case Kind::kUtf8:
      out += toUtf8({c});
      return true;
    case Kind::kLatin1:
      if (c > 0xFF) return false;
      out += static_cast<char>(c);
      return true;
    case Kind::kTable:
      for (int b = 0; b < 256; ++b) {
        if (page.table->decode[b] != kinreaders::kUndefinedCharacter &&
            page.table->decode[b] == c) {
          out += static_cast<char>(b);
          return true;
        }
      }
      return false;
    case Kind::kUtf32Le:
    case Kind::kUtf32Be:
      appendUnit(out, c, 4, page.kind == Kind::kUtf32Be);
      return true;
    case Kind::kUtf16Le:
    case Kind::kUtf16Be: {
      const bool big_endian = page.kind == Kind::kUtf16Be;
      if (c < 0x10000) {
        appendUnit(out, c, 2, big_endian);
      } else {
        appendUnit(out, 0xD800 + ((c - 0x10000) >> 10), 2, big_endian);
        appendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF), 2, big_endian);
      }
      return true;
    }
  }
  return false;
}

// `characters` written in `page`, each LF as CR LF; nullopt when one is missing.
std::optional<std::string> referenceEncode(const Page& page, const Characters& characters) {
  std::string out;
  for (char32_t c : characters) {
    if (c == U'\n' && !referenceEncodeOne(page, U'\r', out)) return std::nullopt;
    if (!referenceEncodeOne(page, c, out)) return std::nullopt;
  }
  return out;
}

std::optional<std::string> decode(CodePage page, std::string_view bytes) {
  std::string text = "left over";
  if (!kinreaders::decodeText(page, bytes, text)) return std::nullopt;
  return text;
}

std::optional<std::string> encode(CodePage page, std::string_view text) {
  std::string out = "kept";
  if (!kinreaders::encodeText(page, text, out)) return std::nullopt;
  // Encoding appends.
  if (out.compare(0, 4, "kept") != 0) std::abort();
  return out.substr(4);
}

// Encodes `text`, which may be any bytes, and checks the outcome against the reference
// and, when it succeeds, the way back.
void checkEncode(const Page& page, std::string_view text) {
  const std::optional<Characters> characters = fromUtf8(text);
  const std::optional<std::string> expected =
      characters ? referenceEncode(page, *characters) : std::nullopt;
  const std::optional<std::string> encoded = encode(page.number, text);
  if (encoded != expected) std::abort();
  // A text written by these rules reads back unchanged.
  if (encoded && decode(page.number, *encoded) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<Page> pages = supportedPages();
  if (size < 1) return 0;
  const Page& page = pages[data[0] % pages.size()];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Decoding: the reference's characters with CR LF joined, or a failure for both.
  const std::optional<Characters> characters = referenceDecode(page, bytes);
  const std::optional<std::string> decoded = decode(page.number, bytes);
  if (decoded != (characters ? std::optional(toUtf8(joinCrLf(*characters))) : std::nullopt)) {
    std::abort();
  }
  // Whatever decodes encodes again, to text that decodes the same.
  if (decoded) {
    const std::optional<std::string> encoded = encode(page.number, *decoded);
    if (!encoded || decode(page.number, *encoded) != decoded) std::abort();
  }
  if (kinreaders::isAsciiInPage(page.number, bytes) &&
      decoded != toUtf8(joinCrLf(Characters(bytes.begin(), bytes.end())))) {
    std::abort();
  }
  // An argument always decodes, to well-formed text; to the page's characters when it
  // defines the bytes.
  const std::string argument = kinreaders::decodeArgument(page.number, bytes);
  if (!fromUtf8(argument) || (characters && argument != toUtf8(*characters))) std::abort();

  // Encoding: the bytes as UTF-8 text, and as 16-bit characters, which reach every
  // character a single-byte page has.
  checkEncode(page, bytes);
  Characters wide;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char32_t c = static_cast<unsigned char>(bytes[i]) |
                       static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (isScalarValue(c)) wide.push_back(c);
  }
  checkEncode(page, toUtf8(wide));
  return 0;
}
