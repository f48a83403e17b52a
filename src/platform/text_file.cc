#include "platform/text_file.h"

#include "platform/code_page.h"

namespace kinreaders {
bool decodesToItself(std::string_view bytes) { return decodesAsAscii(textCodePage(), bytes); }

Result<std::string_view> TextFileReader::readBytes(const std::string& path) {
  Result<std::size_t> filled = readFileBytes(path, bytes_);
  if (!filled.ok()) return filled.takeFailure();
  return std::string_view(bytes_.data(), *filled);
}

Result<std::string_view> TextFileReader::decode(const std::string& path, std::string_view bytes) {
  if (!decodeText(textCodePage(), bytes, text_)) {
    return Failure::io(path, "hGetContents", FailureKind::kInvalidArgument, kInvalidCodePageBytes);
  }
  return std::string_view(text_);
}

}  // namespace kinreaders
