#ifndef KINREADERS_PLATFORM_TEXT_FILE_H_
#define KINREADERS_PLATFORM_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

  // readBytes for a file that may be missing: nothing, and no failure, when no entry
  // stands under `path` or a directory does. Any failure to find that out counts as no
  // entry, as does a path holding NUL; an entry there that cannot be read fails as
  // readBytes does.
  Result<std::optional<std::string_view>> readBytesIfPresent(const std::string& path,
                                                             std::size_t max_bytes = SIZE_MAX);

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
  // The bytes of `file`, just opened as `path`, read into bytes_.
  Result<std::string_view> readOpened(OsFile& file, const std::string& path, std::size_t max_bytes);

  std::string bytes_;
  std::size_t bytes_read_ = 0;  // bytes_ beyond this is spare room
  std::string text_;
  std::string piece_;  // one piece of a text decoded in place
};

enum class WriteMode {
  // The file appears under `path` only once complete, and the write returns once the
  // file and its name are on the disk: a failure or an interrupt leaves whatever stood
  // there before and no partial file.
  kWholeOrNothing,
  // The file replaces what stands under `path` only once complete: a failure, an
  // interrupt or a killed run leaves the earlier file. Nothing is flushed to the disk, so
  // a crash of the system may still lose the new file. A symbolic link under `path` is
  // followed, so the file replaces the one the link leads to. Anything but a regular file under
  // `path` (a directory, a
  // FIFO, a device) fails at once, as does a file the user may not write.
  kReplaceWhole,
};

// Writes text files one after another through a buffer it keeps, so that once the
// largest file has been encoded, writing allocates nothing. A file is written whole by
// write, or piece by piece: begin, append as often as needed, then finish. Either way it
// is written to a new file beside its path and moved over the path once complete, so a
// failure, an interrupt or a write never finished leaves what stood there before.
class TextFileWriter {
 public:
  TextFileWriter();
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;
  // Abandons a file begun and not finished: it never appears under its path.
  virtual ~TextFileWriter();

  // Writes `text` (UTF-8) encoded in the text code page, each LF as CR LF, into a file
  // opened for exclusive use. Fails as begin, append and finish do.
  Result<void> write(const std::string& path, std::string_view text, WriteMode mode);

  // Starts the file for `path`, abandoning one begun before. Fails with "openFile" when
  // the file cannot be made or `mode` refuses what stands under `path`.
  Result<void> begin(const std::string& path, WriteMode mode);
  // Adds `text` (UTF-8) to the file begun, encoded in the text code page, each LF as
  // CR LF; a character may be split between two calls. A character outside the code page
  // fails with "commitAndReleaseBuffer", "invalid argument", "character is not in the code
  // page"; a refused write with "commitAndReleaseBuffer". A failure abandons the file.
  // REQUIRES: begin succeeded, and nothing failed since.
  Result<void> append(std::string_view text);
  // Puts the file begun in place as its mode says. Fails with "commitAndReleaseBuffer"
  // (the last bytes, or their flush to the disk), "hClose" or "openFile" (the move), and
  // then leaves no file under the path, nor the earlier file's replacement.
  // REQUIRES: begin succeeded, and nothing failed since.
  Result<void> finish();

 protected:
  // The two steps that put a kWholeOrNothing file on the disk: the data written to
  // `file` before the move, then the moved file's name; failures name `name`. Virtual so
  // that tests can make them fail.
  virtual Result<void> flushWrittenData(OsFile& file, const std::string& name);
  virtual Result<void> flushMovedEntry(const std::string& path, const std::string& name);

 private:
  // A name beside `path` that no other run picks, nor an earlier write of this writer.
  std::string temporaryPathBeside(const std::string& path);
  // Encodes and writes `text`, which ends between characters (or is the last of a file).
  Result<void> encodeAndWrite(std::string_view text);
  // Writes the bytes gathered in `bytes_`.
  Result<void> writeGathered();
  // Closes the file begun and removes it.
  void abandon();

  std::string bytes_;             // encoded bytes waiting to be written, then spare room
  std::size_t gathered_ = 0;      // how much of bytes_ waits
  std::string encoded_;           // a piece of text beyond ASCII, encoded
  std::string pending_;           // the start of a character that the next append ends
  std::unique_ptr<OsFile> file_;  // the file begun; none when none is
  std::string path_;              // what the file begun is for, as failures name it
  std::string target_;            // where it is moved once complete
  std::string temporary_;         // where it is written until then
  WriteMode mode_ = WriteMode::kWholeOrNothing;
  unsigned temporary_files_ = 0;
};

// Writes one file as TextFileWriter::write does.
Result<void> writeTextFile(const std::string& path, std::string_view text, WriteMode mode);

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_TEXT_FILE_H_
