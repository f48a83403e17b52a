#include "frienddata/friend_data_lines.h"

#include <cstring>

namespace kinreaders {
namespace {

// Bytes in the UTF-8 character that starts with `lead` (the text is well-formed).
std::size_t utf8Length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

template <bool kCrLfLineEnds>
void selectNames(std::string_view document, LinkDirection direction,
                 std::vector<std::string_view>& names) {
  const char marker = direction == LinkDirection::Reads ? '>' : '<';
  const char* const end = document.data() + document.size();
  const char* line = document.data();
  while (line < end) {
    const void* lf = std::memchr(line, '\n', end - line);
    const char* const next_line = lf != nullptr ? static_cast<const char*>(lf) + 1 : end;
    const char* line_end = lf != nullptr ? static_cast<const char*>(lf) : end;
    if (kCrLfLineEnds && lf != nullptr && line < line_end && line_end[-1] == '\r') --line_end;
    if (line < line_end && *line == marker) {
      // The second character is a separator dropped unseen, however many bytes it
      // takes; a line of one or two characters gives the empty name.
      const char* name = line + 1;
      if (name < line_end) name += utf8Length(static_cast<unsigned char>(*name));
      names.emplace_back(name, line_end - name);
    }
    line = next_line;
  }
}

}  // namespace

void selectFriendNames(std::string_view document, LinkDirection direction,
                       std::vector<std::string_view>& names) {
  selectNames<false>(document, direction, names);
}

void selectFriendNamesCrLf(std::string_view document, LinkDirection direction,
                           std::vector<std::string_view>& names) {
  selectNames<true>(document, direction, names);
}

}  // namespace kinreaders
