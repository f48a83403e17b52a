#ifndef KINREADERS_PLATFORM_TEXT_FILE_H_
#define KINREADERS_PLATFORM_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

// Files of the working directory as text under the text code page: LF stored as CR LF.
// Paths are UTF-8 and reach the operating system as Unicode. Failures name the path
// and the step that failed: "openFile", "hGetContents", "commitAndReleaseBuffer" or
// "hClose", the program's exact texts, odd as they look.
namespace kinreaders {

class OsFile;

// What a failure says of a file to read that is larger than its reader allows.
inline constexpr const char* kLargerThanAnyDocument = "larger than any friend-data document";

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
  // "hGetContents". A file that is not a regular one (a FIFO, a device, a directory)
  // fails at once with "openFile", "inappropriate type", "not a regular file"; one of more
  // than `max_bytes` bytes with "hGetContents", "resource exhausted",
  // kLargerThanAnyDocument, before its bytes are read.
  Result<std::string_view> readBytes(const std::string& path, std::size_t max_bytes = SIZE_MAX);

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
  TextFileWriter() = default;
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;
  virtual ~TextFileWriter() = default;

  // Writes `text` (UTF-8) encoded in the text code page, each LF as CR LF, into a file
  // opened for exclusive use. A character outside the code page fails with
  // "commitAndReleaseBuffer", "invalid argument", "character is not in the code page".
  // kWholeOrNothing returns once the file, and its name, are on the disk; a failure to
  // put them there fails with "commitAndReleaseBuffer" and leaves no file under `path`.
  Result<void> write(const std::string& path, std::string_view text, WriteMode mode);

 protected:
  // The two steps that put a kWholeOrNothing file on the disk: the data written to
  // `file` before the move, then the moved file's name; failures name `name`. Virtual so
  // that tests can make them fail.
  virtual Result<void> flushWrittenData(OsFile& file, const std::string& name);
  virtual Result<void> flushMovedEntry(const std::string& path, const std::string& name);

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
