#ifndef KINREADERS_REPORT_PAGE_WRITER_H_
#define KINREADERS_REPORT_PAGE_WRITER_H_

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kinreaders {

// Writes a text whose length was worked out beforehand straight into its place: sizing
// the page once costs far less than appending piece by piece. The pieces go unchecked;
// finish() checks once that they filled the room exactly, and ends the program when
// they did not, since a length worked out wrongly is a bug and pieces past the end may
// already have overwritten other memory.
class PageWriter {
 public:
  // Room for `length` more bytes at the end of `text`, filled from its start.
  PageWriter(std::string& text, std::size_t length) {
    const std::size_t start = text.size();
    text.resize(start + length);
    out_ = text.data() + start;
    end_ = out_ + length;
  }
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  void put(std::string_view piece) {
    std::memcpy(out_, piece.data(), piece.size());
    out_ += piece.size();
  }
  void put(char c) { *out_++ = c; }
  // `value` in plain decimal digits.
  void putDecimal(std::uint64_t value) { out_ = std::to_chars(out_, out_ + 20, value).ptr; }

  // Ends the program, with a line on the standard error stream, unless the pieces
  // filled the room exactly.
  void finish() const {
    if (out_ != end_) lengthMiscounted();
  }

 private:
  [[noreturn]] static void lengthMiscounted();

  char* out_;
  char* end_;
};

}  // namespace kinreaders

#endif  // KINREADERS_REPORT_PAGE_WRITER_H_
