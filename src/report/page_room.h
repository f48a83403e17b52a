#ifndef KINREADERS_REPORT_PAGE_ROOM_H_
#define KINREADERS_REPORT_PAGE_ROOM_H_

#include <cstddef>

namespace kinreaders {

// Room in a block for a text whose length was worked out beforehand, to be
// written straight into place through a plain pointer: sizing the page once and writing
// it so costs far less than appending piece by piece. The writes go unchecked; finish()
// checks once that they filled the room exactly, and ends the program when they did
// not, since a length worked out wrongly is a bug and writes past the end may already
// have overwritten other memory.
class PageRoom {
 public:
  // Room for `length` bytes at `begin`, in a block the caller owns.
  PageRoom(char* begin, std::size_t length) : begin_(begin), end_(begin + length) {}

  // Where the writing starts.
  char* begin() const { return begin_; }

  // Ends the program, with a line on the standard error stream, unless the writing that
  // started at begin() ended at `written_end`, the end of the room.
  void finish(const char* written_end) const {
    if (written_end != end_) lengthMiscounted();
  }

 private:
  [[noreturn]] static void lengthMiscounted();

  char* begin_;
  char* end_;
};

}  // namespace kinreaders

#endif  // KINREADERS_REPORT_PAGE_ROOM_H_
