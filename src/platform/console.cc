/*
 * Standard output as a TextOutput: each text is encoded into the text code page and added to a
 * buffer, which goes to the system in one write when it reaches 8192 bytes, when the text held a
 * line break and output is a console, or on flush. Once a write finds the reading end closed, the
 * stream counts as closed, and later writes and flushes succeed without output. Whether output is
 * a console is asked only once, on the first write that needs it.
 */
#include "platform/console.h"

#include <string>

#include "base/code_page.h"
#include "platform/console_os.h"
#include "platform/interrupt.h"
#include "platform/text_code_page.h"

namespace kinreaders {
namespace {

// The name of every failure of standard output, which isClosedStdout looks for.
const char* const kStdoutName = "<stdout>";
// The buffer is written out once it holds this many bytes, whether or not output is a console.
constexpr std::size_t kBlockSize = 8192;

// The operation names ("commitAndReleaseBuffer", "hPutChar", "hFlush") are the
// program's exact texts, odd as they look.
class StdoutStream final : public TextOutput {
 public:
  Result<void> write(std::string_view text) override {
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
    return put(text, "commitAndReleaseBuffer");
  }

  Result<void> writeLineBreak() override {
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
    return put("\n", "hPutChar");
  }

  Result<void> flush() override { return flushAs("hFlush"); }

 private:
  Result<void> put(std::string_view text, const char* operation) {
    if (closed_) return {};
    if (!encodeText(textCodePage(), text, buffer_)) {
      return Failure::io(kStdoutName, operation, FailureKind::kInvalidArgument,
                         kCharacterNotInCodePage);
    }
    const bool line_done = text.find('\n') != std::string_view::npos;
    // For example, on a console "\r3/10" stays buffered until a flush, while a text holding "\n"
    // is written at once.
    if (buffer_.size() >= kBlockSize || (line_done && console())) return flushAs(operation);
    return {};
  }

  Result<void> flushAs(const char* operation) {
    if (closed_ || buffer_.empty()) return {};
    Result<void> written = writeStdoutBytes(buffer_, kStdoutName, operation);
    // Cleared even when the write failed, so the same bytes are never written twice.
    buffer_.clear();
    if (!written.ok() && isClosedStdout(written.failure())) closed_ = true;
    return written;
  }

  bool console() {
    if (!console_known_) {
      console_ = stdoutIsConsole();
      console_known_ = true;
    }
    return console_;
  }

  std::string buffer_;
  bool closed_ = false;
  bool console_known_ = false;
  bool console_ = false;
};

}  // namespace

TextOutput& standardOutput() {
  static StdoutStream stream;
  return stream;
}

bool isClosedStdout(const Failure& failure) {
  return failure.shape() == Failure::Shape::kIo && failure.name() == kStdoutName &&
         failure.kind() == FailureKind::kResourceVanished;
}

void writeStderr(std::string_view bytes) { writeStderrBytes(bytes); }

}  // namespace kinreaders
