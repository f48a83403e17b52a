#ifndef KINREADERS_PLATFORM_TEXT_FILE_H_
#define KINREADERS_PLATFORM_TEXT_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"

// Files of the working directory as text under the text code page: LF stored as CR LF.
// Paths are UTF-8 and reach the operating system as Unicode. Failures name the path
// and the step that failed: "openFile", "hGetContents", "commitAndReleaseBuffer" or
// "hClose", the program's exact texts, odd as they look.
namespace kinreaders {

// One status query: true when an entry stands under `path` and is not a directory.
// Every failure of the query (no entry, no access, a name the file system rejects, a
// name holding NUL) gives false.
bool fileEntryExists(const std::string& path);

// Reads text files one after another through buffers it keeps, so that once the largest
// file has been seen, reading allocates nothing. The file admits other readers, but no
// writers, while it is open.
class TextFileReader {
 public:
  // The file's bytes as they are, valid until the next call. Fails with "openFile" or
  // "hGetContents".
  Result<std::string_view> readBytes(const std::string& path);

  // The bytes of the last readBytes (read from `path`, which failures name) decoded from
  // the text code page, each CR LF pair turned into LF; valid until the next call. Where
  // the text is never longer than its bytes (UTF-8), it takes their place, so a file
  // costs its size once, not twice: the bytes are invalid after this call. Fails with
  // "hGetContents", "invalid argument", "invalid code page byte sequence" for bytes not
  // valid in the text code page.
  Result<std::string_view> decode(const std::string& path);

  // Lets go of each buffer that has grown past `bytes`: one long file must not keep its
  // size in memory for all the short ones after it. Views handed out before are invalid.
  void releaseBuffersAbove(std::size_t bytes);

 private:
  std::string bytes_;
  std::size_t bytes_read_ = 0;  // bytes_ beyond this is spare room
  std::string text_;
  std::string piece_;  // one piece of a text decoded in place
};

enum class WriteMode {
  // The file appears under `path` only once complete: a failure or an interrupt leaves
  // whatever stood there before and no partial file.
  kWholeOrNothing,
  // Created or truncated in place, as other programs expect of a report: a failure
  // leaves the part written so far.
  kTruncateInPlace,
};

// Writes text files one after another through a buffer it keeps, so that once the
// largest file has been encoded, writing allocates nothing.
class TextFileWriter {
 public:
  // Writes `text` (UTF-8) encoded in the text code page, each LF as CR LF, into a file
  // opened for exclusive use. A character outside the code page fails with
  // "commitAndReleaseBuffer", "invalid argument", "character is not in the code page".
  Result<void> write(const std::string& path, std::string_view text, WriteMode mode);

 private:
  // A name beside `path` that no other run picks, nor an earlier write of this writer.
  std::string temporaryPathBeside(const std::string& path);

  std::string bytes_;
  unsigned temporary_files_ = 0;
};

// Writes one file as TextFileWriter::write does.
Result<void> writeTextFile(const std::string& path, std::string_view text, WriteMode mode);

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_TEXT_FILE_H_
