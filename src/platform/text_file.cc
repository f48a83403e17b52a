#include "platform/text_file.h"

#include "platform/code_page.h"

namespace kinreaders {
Result<std::string_view> TextFileReader::read(const std::string& path, LineEnds& line_ends) {
  Result<std::size_t> filled = readFileBytes(path, bytes_);
  if (!filled.ok()) return filled.takeFailure();
  const std::string_view bytes(bytes_.data(), *filled);
  const CodePage page = textCodePage();
  if (decodesAsAscii(page, bytes)) {
    line_ends = LineEnds::kCrLf;
    return bytes;
  }
  if (!decodeText(page, bytes, text_)) {
    return Failure::io(path, "hGetContents", FailureKind::kInvalidArgument, kInvalidCodePageBytes);
  }
  line_ends = LineEnds::kLf;
  return std::string_view(text_);
}

}  // namespace kinreaders
