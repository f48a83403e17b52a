#include "report/report_page.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text_file.h"

namespace kinreaders {
namespace {

const char* const kReportFileName = "kinreaders.html";

constexpr std::string_view kKinreadersHead =
    "<table border=0 width=100%><tr><td valign=\"top\"><h3>Kinreaders</h3>"
    "<i>who read your friends</i><p>";
// Unlike the kinreaders heading, this one has a space before its caption.
constexpr std::string_view kInfluencersHead =
    "</td><td valign=\"top\"><h3>Influencers</h3> <i>who your friends read</i><p>";
constexpr std::string_view kPageEnd = "</td></tr></table>";

// The character reference for each byte that needs one; none for all others.
constexpr const char* referenceFor(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return nullptr;
  }
}

// Whether a byte of a name is percent-encoded in a link target. The URL's own
// delimiters, the percent sign, the backslash that browsers take for a slash, and every
// byte that is not a printable ASCII character (space, controls, and each byte of a
// character above 126 in UTF-8): the link can then only name a host under the journal
// link domain, whatever the name holds.
constexpr bool isPercentEncoded(unsigned char c) {
  if (c < 33 || c > 126) return true;
  for (char delimiter : std::string_view("%/\\?#@:")) {
    if (c == static_cast<unsigned char>(delimiter)) return true;
  }
  return false;
}

// What stands in the page for one byte of a name: the byte itself, a character
// reference or a percent-encoding.
struct ByteText {
  char bytes[6] = {};
  std::uint8_t length = 0;

  std::string_view text() const { return std::string_view(bytes, length); }
};
using ByteTexts = std::array<ByteText, 256>;

constexpr ByteText byteTextOf(std::string_view text) {
  ByteText byte_text;
  for (char c : text) byte_text.bytes[byte_text.length++] = c;
  return byte_text;
}

// A name as the page shows it: with its character references.
constexpr ByteTexts kShownName = [] {
  ByteTexts texts{};
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    const char* reference = referenceFor(byte);
    texts[c] = byteTextOf(reference == nullptr ? std::string_view(&byte, 1) : reference);
  }
  return texts;
}();

// A name as a link target: percent-encoded, then with its character references (which
// the percent-encoding never needs).
constexpr ByteTexts kLinkTarget = [] {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  ByteTexts texts = kShownName;
  for (int c = 0; c < 256; ++c) {
    if (!isPercentEncoded(static_cast<unsigned char>(c))) continue;
    const char encoded[3] = {'%', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
    texts[c] = byteTextOf(std::string_view(encoded, 3));
  }
  return texts;
}();

// A label: the link target with each "_" as "-".
constexpr ByteTexts kHyphenLinkTarget = [] {
  ByteTexts texts = kLinkTarget;
  texts['_'] = byteTextOf("-");
  return texts;
}();

// Whether each byte stands for itself both in a link target of `link_target` and on
// show; a byte changed in either is changed in the link target.
using ByteFlags = std::array<bool, 256>;
constexpr ByteFlags itselfIn(const ByteTexts& link_target) {
  ByteFlags itself{};
  for (int c = 0; c < 256; ++c) {
    itself[c] = link_target[c].length == 1 && link_target[c].bytes[0] == static_cast<char>(c);
  }
  return itself;
}
constexpr ByteFlags kItselfInLink = itselfIn(kLinkTarget);
constexpr ByteFlags kItselfInHyphenLink = itselfIn(kHyphenLinkTarget);

bool standsForItself(std::string_view name, const ByteFlags& itself) {
  for (char c : name) {
    if (!itself[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

// The pieces handed to the sink: large enough that handing one over costs nothing next
// to making it, small enough to stay in cache while it is written.
constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

// Gathers the page into a buffer of one piece and hands the buffer to the sink whenever
// it is full. After a failure of the sink it takes text and drops it.
class PageBuffer {
 public:
  explicit PageBuffer(PageSink& sink) : sink_(sink), bytes_(new char[kPieceBytes]) {}

  // Adds `text` after what was put before.
  void put(std::string_view text) {
    if (text.size() <= kPieceBytes - used_) {
      std::memcpy(bytes_.get() + used_, text.data(), text.size());
      used_ += text.size();
      return;
    }
    putAcrossPieces(text);
  }

  // Where the next `count` bytes at most go, which may be written and then left:
  // commit() says where what was put ends. REQUIRES: count <= kPieceBytes.
  char* room(std::size_t count) {
    if (count > kPieceBytes - used_) handOver();
    return bytes_.get() + used_;
  }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - bytes_.get()); }

  bool failed() const { return !outcome_.ok(); }

  // Hands over what is left; the outcome of the whole page.
  Result<void> finish() {
    handOver();
    return std::move(outcome_);
  }

 private:
  void putAcrossPieces(std::string_view text) {
    while (!text.empty()) {
      const std::size_t count = std::min(text.size(), kPieceBytes - used_);
      std::memcpy(bytes_.get() + used_, text.data(), count);
      used_ += count;
      text.remove_prefix(count);
      if (used_ == kPieceBytes) handOver();
    }
  }

  void handOver() {
    if (outcome_.ok() && used_ > 0) outcome_ = sink_.take(std::string_view(bytes_.get(), used_));
    used_ = 0;
  }

  PageSink& sink_;
  std::unique_ptr<char[]> bytes_;
  std::size_t used_ = 0;
  Result<void> outcome_;
};

// A text of at most kBlockBytes, kept in a block of that size for copying whole: a copy
// of a fixed size is a move or two, a copy of any length a call.
constexpr std::size_t kBlockBytes = 32;
struct Block {
  explicit Block(std::string_view text) : size(text.size()) {
    std::memcpy(bytes, text.data(), std::min(text.size(), kBlockBytes));
  }
  bool fits() const { return size <= kBlockBytes; }
  // Copies the block to `out` whole; returns the end of the text in it.
  char* copyTo(char* out) const {
    std::memcpy(out, bytes, kBlockBytes);
    return out + size;
  }

  char bytes[kBlockBytes] = {};
  std::size_t size;
};

// Puts `name` with each byte as `texts` gives it; `itself` when every byte of the name
// stands for itself.
void putName(PageBuffer& page, std::string_view name, bool itself, const ByteTexts& texts) {
  // Nearly every name has nothing to replace.
  if (itself) {
    page.put(name);
    return;
  }
  for (char c : name) page.put(texts[static_cast<unsigned char>(c)].text());
}

constexpr std::string_view kPlainRowTail = "</a> <br>\n";
constexpr std::string_view kFriendRowTail = "</a> *<br>\n";

// The parts of every row that `links` fixes.
struct RowForm {
  explicit RowForm(const JournalLinkForm& links)
      : link_start(" <a href=\"" + links.scheme_prefix),
        link_middle("." + links.domain + "\">"),
        link_target(links.underscore_as_hyphen ? kHyphenLinkTarget : kLinkTarget),
        itself(links.underscore_as_hyphen ? kItselfInHyphenLink : kItselfInLink),
        link_start_block(link_start),
        link_middle_block(link_middle) {}

  std::string link_start;   // before the label
  std::string link_middle;  // from the label's end to the shown name
  const ByteTexts& link_target;
  const ByteFlags& itself;
  // The same texts for copying whole, where they fit a block.
  Block link_start_block;
  Block link_middle_block;
  Block plain_tail{kPlainRowTail};
  Block friend_tail{kFriendRowTail};
};

// Names up to this long are copied as one block of this size.
constexpr std::size_t kShortNameBytes = 16;

// The most that a row of a short name that stands for itself writes, each part a whole
// block: the count, the link's start, the name, the link's middle, the name, the tail.
constexpr std::size_t kShortRowBytes = 20 + 3 * kBlockBytes + 2 * kShortNameBytes;

// Whether `name`'s buffer may be read for kShortNameBytes from its start: a string's
// buffer holds its capacity and the terminating NUL, and a short name's is its own
// 16-byte buffer. The bytes past the name are copied and then written over.
bool readableAsShortName(const UserName& name) {
  return name.size() <= kShortNameBytes && name.capacity() + 1 >= kShortNameBytes;
}

// The row of `entry`, as makeReportPage describes it.
void putRow(PageBuffer& page, bool mark_friends, const RankedUser& entry, const RowForm& form) {
  const bool itself = standsForItself(entry.name, form.itself);
  const bool friend_mark = mark_friends && entry.is_friend;
  if (itself && readableAsShortName(entry.name) && form.link_start_block.fits() &&
      form.link_middle_block.fits()) {
    // Nearly every row: a short name, nothing in it to replace, and a common domain.
    char* out = page.room(kShortRowBytes);
    out = std::to_chars(out, out + 20, entry.count).ptr;
    out = form.link_start_block.copyTo(out);
    std::memcpy(out, entry.name.data(), kShortNameBytes);
    out += entry.name.size();
    out = form.link_middle_block.copyTo(out);
    std::memcpy(out, entry.name.data(), kShortNameBytes);
    out += entry.name.size();
    out = (friend_mark ? form.friend_tail : form.plain_tail).copyTo(out);
    page.commit(out);
    return;
  }
  char digits[20];
  const std::to_chars_result count = std::to_chars(digits, digits + sizeof digits, entry.count);
  page.put(std::string_view(digits, count.ptr - digits));
  page.put(form.link_start);
  putName(page, entry.name, itself, form.link_target);
  page.put(form.link_middle);
  putName(page, entry.name, itself, kShownName);
  page.put(friend_mark ? kFriendRowTail : kPlainRowTail);
}

struct Column {
  std::string_view heading;
  // Friends are starred in this column; otherwise they are left out.
  bool mark_friends;
};
constexpr Column kColumns[2] = {{kKinreadersHead, false}, {kInfluencersHead, true}};

// Column `column`'s heading and rows, until the sink fails. The ranking is let go once
// its column is made.
void putColumn(PageBuffer& page, const Column& column, Ranking ranking, const RowForm& form) {
  page.put(column.heading);
  for (const RankedUser& entry : ranking) {
    if (page.failed()) return;
    if (column.mark_friends || !entry.is_friend) putRow(page, column.mark_friends, entry, form);
  }
}

// Hands the file writer's append each piece of the page.
class FileSink : public PageSink {
 public:
  explicit FileSink(TextFileWriter& writer) : writer_(writer) {}
  Result<void> take(std::string_view piece) override { return writer_.append(piece); }

 private:
  TextFileWriter& writer_;
};

}  // namespace

Result<void> makeReportPage(Ranking kinreaders, Ranking influencers, const JournalLinkForm& links,
                            PageSink& sink) {
  const RowForm form(links);
  PageBuffer page(sink);
  putColumn(page, kColumns[0], std::move(kinreaders), form);
  putColumn(page, kColumns[1], std::move(influencers), form);
  page.put(kPageEnd);
  return page.finish();
}

Result<void> writeReportPage(Ranking kinreaders, Ranking influencers,
                             const JournalLinkForm& links) {
  TextFileWriter writer;
  KINREADERS_RETURN_IF_FAILED(writer.begin(kReportFileName, WriteMode::kReplaceWhole));
  FileSink sink(writer);
  // A failure abandons the new file: the earlier report stays as it was.
  KINREADERS_RETURN_IF_FAILED(
      makeReportPage(std::move(kinreaders), std::move(influencers), links, sink));
  return writer.finish();
}

}  // namespace kinreaders
