#include "base/code_page.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/ascii.h"
#include "base/code_page_tables.h"
#include "base/unicode.h"
#include "base/word_scan.h"

namespace kinreaders {
namespace {

constexpr CodePage kUtf16LeCodePage = 1200;
constexpr CodePage kUtf16BeCodePage = 1201;
constexpr CodePage kUtf32LeCodePage = 12000;
constexpr CodePage kUtf32BeCodePage = 12001;

constexpr char32_t kCarriageReturn = U'\r';
constexpr char32_t kLineFeed = U'\n';

enum class Encoding { kUtf8, kUtf16, kUtf32, kLatin1, kSingleByte };

// How the bytes of a page are read and written, looked up once per call.
struct PageCodec {
  Encoding encoding;
  bool big_endian = false;
  // Set for kSingleByte only.
  const SingleByteCodePage* table = nullptr;
};

const SingleByteCodePage* findSingleByteCodePage(CodePage page) {
  const auto pages = singleByteCodePages();
  const auto it = std::lower_bound(
      pages.begin(), pages.end(), page,
      [](const SingleByteCodePage& entry, CodePage wanted) { return entry.page < wanted; });
  return it != pages.end() && it->page == page ? &*it : nullptr;
}

PageCodec codecFor(CodePage page) {
  switch (page) {
    case kUtf8CodePage:
      return {Encoding::kUtf8};
    case kUtf16LeCodePage:
      return {Encoding::kUtf16, false};
    case kUtf16BeCodePage:
      return {Encoding::kUtf16, true};
    case kUtf32LeCodePage:
      return {Encoding::kUtf32, false};
    case kUtf32BeCodePage:
      return {Encoding::kUtf32, true};
    default:
      break;
  }
  if (const SingleByteCodePage* table = findSingleByteCodePage(page)) {
    return {Encoding::kSingleByte, false, table};
  }
  return {Encoding::kLatin1};
}

// Pages whose bytes 0x00-0x7F are ASCII and whose other bytes are not, so runs of ASCII
// can be copied without looking at each character.
bool isAsciiTransparent(const PageCodec& codec) {
  return codec.encoding == Encoding::kUtf8 || codec.encoding == Encoding::kLatin1 ||
         (codec.encoding == Encoding::kSingleByte && codec.table->ascii_compatible);
}

// --- Scanning eight bytes at a time --------------------------------------------------

constexpr std::size_t kWordBytes = sizeof(std::uint64_t);

// The bytes of the word at `data` that are not ASCII or equal `stop`.
inline std::uint64_t markNonAsciiOr(const char* data, unsigned char stop) {
  const std::uint64_t word = loadWord(data);
  return markNonAsciiBytes(word) | markBytesEqualTo(word, stop);
}

// The position of the first byte at or after `pos` that is 0x80 or above or equals
// `stop`; `size` when there is none. This is where almost all the time goes on ASCII
// text, so it looks at two words per step.
std::size_t findNonAsciiOr(const char* data, std::size_t pos, std::size_t size,
                           unsigned char stop) {
  while (size - pos >= 2 * kWordBytes) {
    const std::uint64_t first = markNonAsciiOr(data + pos, stop);
    const std::uint64_t second = markNonAsciiOr(data + pos + kWordBytes, stop);
    if ((first | second) != 0) {
      return first != 0 ? pos + firstMarkedByte(first) : pos + kWordBytes + firstMarkedByte(second);
    }
    pos += 2 * kWordBytes;
  }
  for (; pos < size; ++pos) {
    const auto byte = static_cast<unsigned char>(data[pos]);
    if (byte >= 0x80 || byte == stop) break;
  }
  return pos;
}

// True when no byte of `bytes` is 0x80 or above. Branch-free over whole words, four at a
// time into four accumulators, which the compiler turns into vector registers: this runs
// over every cache file read.
bool isAllAscii(std::string_view bytes) {
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  constexpr std::size_t kStride = 4 * kWordBytes;
  const std::size_t strides = size - size % kStride;
  std::uint64_t seen_in[4] = {0, 0, 0, 0};
  for (std::size_t pos = 0; pos < strides; pos += kStride) {
    for (std::size_t k = 0; k < 4; ++k) seen_in[k] |= loadWord(data + pos + k * kWordBytes);
  }
  std::uint64_t seen = seen_in[0] | seen_in[1] | seen_in[2] | seen_in[3];
  const std::size_t whole = size - size % kWordBytes;
  for (std::size_t pos = strides; pos < whole; pos += kWordBytes) seen |= loadWord(data + pos);
  for (std::size_t pos = whole; pos < size; ++pos) seen |= static_cast<unsigned char>(data[pos]);
  return markNonAsciiBytes(seen) == 0;
}

// --- Decoding ------------------------------------------------------------------------

// Collects decoded characters as UTF-8, turning each CR LF pair into LF.
class NewlineJoiner {
 public:
  explicit NewlineJoiner(std::string& out) : out_(out) {}

  void add(char32_t c) {
    if (pending_carriage_return_) {
      pending_carriage_return_ = false;
      if (c == kLineFeed) {
        out_.push_back('\n');
        return;
      }
      out_.push_back('\r');
    }
    if (c == kCarriageReturn) {
      pending_carriage_return_ = true;
    } else if (c < 0x80) {
      out_.push_back(static_cast<char>(c));
    } else {
      appendUtf8(out_, c);
    }
  }

  // A CR at the very end stays.
  void finish() {
    if (pending_carriage_return_) out_.push_back('\r');
    pending_carriage_return_ = false;
  }

 private:
  std::string& out_;
  bool pending_carriage_return_ = false;
};

// Valid UTF-8 decodes to itself, so only the CR of each CR LF pair is left out and the
// rest is copied in runs between them.
bool decodeUtf8Text(std::string_view bytes, std::string& text) {
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t run_start = 0;
  std::size_t pos = 0;
  while ((pos = findNonAsciiOr(data, pos, size, '\r')) < size) {
    if (data[pos] == '\r') {
      if (pos + 1 < size && data[pos + 1] == '\n') {
        text.append(data + run_start, pos - run_start);
        run_start = pos + 1;
        pos += 2;
      } else {
        ++pos;
      }
    } else {
      char32_t ignored;
      if (!decodeUtf8(bytes, pos, ignored)) return false;
    }
  }
  text.append(data + run_start, size - run_start);
  return true;
}

// For Latin-1 (`table` null) and the single-byte pages that leave ASCII alone: ASCII runs
// are copied, other bytes looked up one by one.
bool decodeAsciiTransparentText(std::string_view bytes, const SingleByteCodePage* table,
                                std::string& text) {
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t stop_at = findNonAsciiOr(data, pos, size, '\r');
    text.append(data + pos, stop_at - pos);
    pos = stop_at;
    if (pos == size) break;
    auto byte = static_cast<unsigned char>(data[pos]);
    if (byte == '\r') {
      if (pos + 1 < size && data[pos + 1] == '\n') {
        text.push_back('\n');
        pos += 2;
      } else {
        text.push_back('\r');
        ++pos;
      }
      continue;
    }
    // Text in these pages often has many non-ASCII bytes in a row.
    do {
      const char32_t c = table != nullptr ? table->decode[byte] : byte;
      if (c == kUndefinedCharacter) return false;
      appendUtf8(text, c);
      ++pos;
    } while (pos < size && (byte = static_cast<unsigned char>(data[pos])) >= 0x80);
  }
  return true;
}

bool decodeTableText(std::string_view bytes, const SingleByteCodePage& table, std::string& text) {
  NewlineJoiner joiner(text);
  for (const char byte : bytes) {
    const char32_t c = table.decode[static_cast<unsigned char>(byte)];
    if (c == kUndefinedCharacter) return false;
    joiner.add(c);
  }
  joiner.finish();
  return true;
}

char32_t readUnit(const unsigned char* p, std::size_t width, bool big_endian) {
  char32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const std::size_t shift = 8 * (big_endian ? width - 1 - i : i);
    value |= static_cast<char32_t>(p[i]) << shift;
  }
  return value;
}

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Reads one character of UTF-16 or UTF-32 at `pos` and advances past it. Returns false
// (leaving `pos` alone) for a lone surrogate, a value above 0x10FFFF or a cut-off unit.
bool readWideCharacter(const PageCodec& codec, std::string_view bytes, std::size_t& pos,
                       char32_t& c) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t width = codec.encoding == Encoding::kUtf16 ? 2 : 4;
  if (bytes.size() - pos < width) return false;
  const char32_t unit = readUnit(data + pos, width, codec.big_endian);
  if (width == 4) {
    if (unit > 0x10FFFF || isHighSurrogate(unit) || isLowSurrogate(unit)) return false;
    c = unit;
    pos += 4;
    return true;
  }
  if (isLowSurrogate(unit)) return false;
  if (!isHighSurrogate(unit)) {
    c = unit;
    pos += 2;
    return true;
  }
  if (bytes.size() - pos < 4) return false;
  const char32_t low = readUnit(data + pos + 2, 2, codec.big_endian);
  if (!isLowSurrogate(low)) return false;
  c = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  pos += 4;
  return true;
}

bool decodeWideText(const PageCodec& codec, std::string_view bytes, std::string& text) {
  NewlineJoiner joiner(text);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t c;
    if (!readWideCharacter(codec, bytes, pos, c)) return false;
    joiner.add(c);
  }
  joiner.finish();
  return true;
}

// --- Encoding ------------------------------------------------------------------------

void appendUnit(std::string& out, char32_t unit, std::size_t width, bool big_endian) {
  for (std::size_t i = 0; i < width; ++i) {
    const std::size_t shift = 8 * (big_endian ? width - 1 - i : i);
    out.push_back(static_cast<char>((unit >> shift) & 0xFF));
  }
}

bool appendTableByte(const SingleByteCodePage& table, char32_t c, std::string& out) {
  const auto it = std::lower_bound(
      table.encode.begin(), table.encode.end(), c,
      [](const CodePageEncoding& entry, char32_t wanted) { return entry.character < wanted; });
  if (it == table.encode.end() || it->character != c) return false;
  out.push_back(static_cast<char>(it->byte));
  return true;
}

// Appends `c` in the page's encoding; false when the page has no such character.
bool appendCharacter(const PageCodec& codec, char32_t c, std::string& out) {
  switch (codec.encoding) {
    case Encoding::kUtf8:
      appendUtf8(out, c);
      return true;
    case Encoding::kUtf16:
      if (c >= 0x10000) {
        appendUnit(out, 0xD800 + ((c - 0x10000) >> 10), 2, codec.big_endian);
        appendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF), 2, codec.big_endian);
      } else {
        appendUnit(out, c, 2, codec.big_endian);
      }
      return true;
    case Encoding::kUtf32:
      appendUnit(out, c, 4, codec.big_endian);
      return true;
    case Encoding::kLatin1:
      if (c > 0xFF) return false;
      out.push_back(static_cast<char>(c));
      return true;
    case Encoding::kSingleByte:
      return appendTableByte(*codec.table, c, out);
  }
  return false;
}

// ASCII runs up to each LF are copied as they are.
bool encodeAsciiTransparentText(const PageCodec& codec, std::string_view text, std::string& out) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t stop_at = findNonAsciiOr(data, pos, size, '\n');
    out.append(data + pos, stop_at - pos);
    pos = stop_at;
    if (pos == size) break;
    if (data[pos] == '\n') {
      out.append("\r\n", 2);
      ++pos;
      continue;
    }
    char32_t c;
    if (!decodeUtf8(text, pos, c) || !appendCharacter(codec, c, out)) return false;
  }
  return true;
}

bool encodeEachCharacter(const PageCodec& codec, std::string_view text, std::string& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c;
    if (!decodeUtf8(text, pos, c)) return false;
    if (c == kLineFeed && !appendCharacter(codec, kCarriageReturn, out)) return false;
    if (!appendCharacter(codec, c, out)) return false;
  }
  return true;
}

// Appends the bytes from `begin` to `end` one character per byte.
void appendByteRange(std::string& out, std::string_view bytes, std::size_t begin, std::size_t end) {
  appendBytesAsCharacters(out, bytes.substr(begin, end - begin));
}

// The single-byte page that `digits` name ("037" and "37" alike), else kLatin1CodePage.
CodePage singleBytePageNumbered(std::string_view digits) {
  // No listed page has more than four digits; the limit also keeps the number in range.
  if (digits.empty() || digits.size() > 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return isAsciiDigit(c); })) {
    return kLatin1CodePage;
  }
  CodePage number = 0;
  for (const char digit : digits) number = number * 10 + static_cast<CodePage>(digit - '0');
  return findSingleByteCodePage(number) != nullptr ? number : kLatin1CodePage;
}

}  // namespace

bool encodeText(CodePage page, std::string_view text, std::string& out) {
  const PageCodec codec = codecFor(page);
  if (isAsciiTransparent(codec)) return encodeAsciiTransparentText(codec, text, out);
  return encodeEachCharacter(codec, text, out);
}

bool decodeText(CodePage page, std::string_view bytes, std::string& text) {
  // Callers pass the same buffer file after file: clear() keeps its capacity, and
  // reserve() never shrinks it.
  text.clear();
  text.reserve(bytes.size());
  const PageCodec codec = codecFor(page);
  switch (codec.encoding) {
    case Encoding::kUtf8:
      return decodeUtf8Text(bytes, text);
    case Encoding::kUtf16:
    case Encoding::kUtf32:
      return decodeWideText(codec, bytes, text);
    case Encoding::kLatin1:
      return decodeAsciiTransparentText(bytes, nullptr, text);
    case Encoding::kSingleByte:
      if (codec.table->ascii_compatible) {
        return decodeAsciiTransparentText(bytes, codec.table, text);
      }
      return decodeTableText(bytes, *codec.table, text);
  }
  return false;
}

std::string decodeArgument(CodePage page, std::string_view bytes) {
  const PageCodec codec = codecFor(page);
  std::string text;
  text.reserve(bytes.size());
  std::size_t pos = 0;
  switch (codec.encoding) {
    case Encoding::kUtf8:
      while (pos < bytes.size()) appendUtf8(text, decodeUtf8OrByte(bytes, pos));
      break;
    case Encoding::kUtf16:
    case Encoding::kUtf32: {
      const std::size_t width = codec.encoding == Encoding::kUtf16 ? 2 : 4;
      while (pos < bytes.size()) {
        char32_t c;
        if (readWideCharacter(codec, bytes, pos, c)) {
          appendUtf8(text, c);
        } else {
          // A bad unit, or the cut-off bytes at the end.
          const std::size_t end = std::min(pos + width, bytes.size());
          appendByteRange(text, bytes, pos, end);
          pos = end;
        }
      }
      break;
    }
    case Encoding::kLatin1:
      appendBytesAsCharacters(text, bytes);
      break;
    case Encoding::kSingleByte:
      for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        const char32_t c = codec.table->decode[value];
        appendUtf8(text, c == kUndefinedCharacter ? value : c);
      }
      break;
  }
  return text;
}

CodePage codePageForCharsetName(std::string_view name) {
  std::string upper_name(name);
  std::transform(upper_name.begin(), upper_name.end(), upper_name.begin(), toAsciiUpper);
  const std::string_view upper = upper_name;
  struct NamedPage {
    std::string_view name;
    CodePage page;
  };
  static constexpr NamedPage kNamedPages[] = {
      {"UTF-8", kUtf8CodePage},       {"UTF8", kUtf8CodePage},
      {"UTF-16LE", kUtf16LeCodePage}, {"UTF16LE", kUtf16LeCodePage},
      {"UTF-16BE", kUtf16BeCodePage}, {"UTF16BE", kUtf16BeCodePage},
      {"UTF-32LE", kUtf32LeCodePage}, {"UTF32LE", kUtf32LeCodePage},
      {"UTF-32BE", kUtf32BeCodePage}, {"UTF32BE", kUtf32BeCodePage},
  };
  for (const NamedPage& named : kNamedPages) {
    if (upper == named.name) return named.page;
  }
  // Longer prefixes first, so "IBM-437" is not read as "IBM" followed by "-437".
  static constexpr std::string_view kPrefixes[] = {"WINDOWS-", "IBM-", "CP-", "MS-", "IBM", "CP"};
  for (const std::string_view prefix : kPrefixes) {
    if (upper.starts_with(prefix)) return singleBytePageNumbered(upper.substr(prefix.size()));
  }
  return kLatin1CodePage;
}

std::size_t maxEncodedBytesPerByteCharacter(CodePage page) {
  std::size_t widest = 0;
  std::string character, bytes;
  for (char32_t c = 0; c <= 0xFF; ++c) {
    character.clear();
    appendUtf8(character, c);
    bytes.clear();
    // A character the page lacks is never written: it fails the write.
    if (encodeText(page, character, bytes)) widest = std::max(widest, bytes.size());
  }
  return widest;
}

bool isAsciiInPage(CodePage page, std::string_view bytes) {
  return isAsciiTransparent(codecFor(page)) && isAllAscii(bytes);
}

}  // namespace kinreaders
