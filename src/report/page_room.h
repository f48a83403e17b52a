#ifndef KINREADERS_REPORT_PAGE_ROOM_H_
#define KINREADERS_REPORT_PAGE_ROOM_H_

#include <cstddef>
#include <cstring>
#include <string_view>

namespace kinreaders {

// Where a text built piece by piece goes: nowhere, only counting its length, or into
// room of a length counted so. Sizing a page once and writing it straight into its block
// costs far less than appending piece by piece; running the one code that describes the
// text once with each kind of room makes the two agree by construction, and the room
// refuses any byte past its end, so that no mistake can write past the block.
class PageRoom {
 public:
  // Room that counts the length of what is put, and stores nothing.
  PageRoom() = default;
  // Room for `length` bytes at `begin`, in a block the caller owns.
  PageRoom(char* begin, std::size_t length) : begin_(begin), length_(length) {}

  // Adds `text` after what was put before. In room of a fixed length, a text that does
  // not fit is not written, and neither is anything after it.
  void put(std::string_view text) {
    if (begin_ != nullptr) {
      if (closed_ || text.size() > length_ - used_) {
        closed_ = true;
        return;
      }
      std::memcpy(begin_ + used_, text.data(), text.size());
    }
    used_ += text.size();
  }

  // The length of what was put (when counting) or written.
  std::size_t used() const { return used_; }

 private:
  char* begin_ = nullptr;
  std::size_t length_ = 0;
  std::size_t used_ = 0;
  bool closed_ = false;
};

}  // namespace kinreaders

#endif  // KINREADERS_REPORT_PAGE_ROOM_H_
