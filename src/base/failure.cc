/*
 * Builds the program's failure values and turns them into printable text. Factory functions fill a
 * Failure's shape, kind, name, operation and text, and errno numbers are mapped onto a
 * FailureKind. renderFailureMessage writes an exchange failure as "kind (ErrorWord "text")", with
 * any wrapped cause rendered recursively inside it, and an I/O failure as "name: operation: kind
 * (detail)". formatFailureLine and quoteForPrinting share appendEscape and separateFromPending,
 * which write backslash escapes and carry a Pending state between characters so that one escape
 * never runs into the next character.
 */
#include "base/failure.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/ascii.h"
#include "base/unicode.h"

namespace kinreaders {
namespace {

// Indexed by the code 0-31. Entries 7 to 13 are single letters, so a BEL prints as "\a" and an LF
// as "\n"; the rest are names such as "\ESC".
const char* const kControlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",
                                       "b",   "t",   "n",   "v",   "f",   "r",   "SO",  "SI",
                                       "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                       "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// Appends the backslash escape of `c`, remembering what the next character must not
// be glued to: a decimal escape must not run into a following digit, and "\SO" must not
// read as "\SOH" when an H follows.
enum class Pending { kNone, kDecimal, kShiftOut };

// Below 32 and 127 take a name; every other character is written as its decimal value, e.g. U+00E9
// becomes "\233" and leaves kDecimal pending.
void appendEscape(std::string& out, char32_t c, Pending& pending) {
  out += '\\';
  if (c == 127) {
    out += "DEL";
    pending = Pending::kNone;
  } else if (c < 32) {
    out += kControlNames[c];
    // Only SO (14) needs kShiftOut, because "\SO" followed by H would read as the separate name
    // "\SOH".
    pending = c == 14 ? Pending::kShiftOut : Pending::kNone;
  } else {
    out += std::to_string(static_cast<unsigned long>(c));
    pending = Pending::kDecimal;
  }
}

// Called before each character is written. After "\233", a following "1" gives "\233\&1", so the
// escape is not read as 2331; the "\&" stands for nothing.
void separateFromPending(std::string& out, char32_t next, Pending pending) {
  if ((pending == Pending::kDecimal && isAsciiDigit(next)) ||
      (pending == Pending::kShiftOut && next == 'H')) {
    out += "\\&";
  }
}

// Walks UTF-8 text character by character, a stray byte as the character of its value,
// so that nothing is lost.
template <typename Visit>
void forEachCharacter(std::string_view text, Visit visit) {
  // decodeUtf8OrByte advances pos past what it read, so each byte ends up in exactly one visited
  // character.
  for (std::size_t pos = 0; pos < text.size();) visit(decodeUtf8OrByte(text, pos));
}

const char* exchangeWord(ExchangeKind kind) {
  switch (kind) {
    case ExchangeKind::kClosed:
      return "ErrorClosed";
    case ExchangeKind::kParse:
      return "ErrorParse";
    case ExchangeKind::kMisc:
      return "ErrorMisc";
    case ExchangeKind::kStatus:
      return "ErrorStatus";
    case ExchangeKind::kTls:
      return "ErrorTLS";
    case ExchangeKind::kService:
      return "ErrorService";
  }
  // Reached only for a value outside the listed enumerators.
  return "ErrorMisc";
}

}  // namespace

const char* kindText(FailureKind kind) {
  switch (kind) {
    case FailureKind::kAlreadyExists:
      return "already exists";
    case FailureKind::kDoesNotExist:
      return "does not exist";
    case FailureKind::kResourceBusy:
      return "resource busy";
    case FailureKind::kResourceExhausted:
      return "resource exhausted";
    case FailureKind::kEndOfFile:
      return "end of file";
    case FailureKind::kIllegalOperation:
      return "illegal operation";
    case FailureKind::kPermissionDenied:
      return "permission denied";
    case FailureKind::kUserError:
      return "user error";
    case FailureKind::kUnsatisfiedConstraints:
      // Misspelt, but the program's exact text.
      return "unsatisified constraints";
    case FailureKind::kSystemError:
      return "system error";
    case FailureKind::kProtocolError:
      return "protocol error";
    case FailureKind::kFailed:
      return "failed";
    case FailureKind::kInvalidArgument:
      return "invalid argument";
    case FailureKind::kInappropriateType:
      return "inappropriate type";
    case FailureKind::kHardwareFault:
      return "hardware fault";
    case FailureKind::kUnsupportedOperation:
      return "unsupported operation";
    case FailureKind::kTimeout:
      return "timeout";
    case FailureKind::kResourceVanished:
      return "resource vanished";
    case FailureKind::kInterrupted:
      return "interrupted";
  }
  // Reached only for a value outside the listed enumerators.
  return "failed";
}

// Any number not listed, including 0, maps to kFailed.
FailureKind kindForErrorNumber(int error_number) {
  switch (error_number) {
    case EEXIST:
      return FailureKind::kAlreadyExists;
    case ENOENT:
    case ESRCH:
    case ENXIO:
    case ECHILD:
      return FailureKind::kDoesNotExist;
    case EBUSY:
    case EDEADLK:
      return FailureKind::kResourceBusy;
    case E2BIG:
    case EAGAIN:
    case ENOMEM:
    case ENFILE:
    case EMFILE:
    case ENOSPC:
    case EMLINK:
    case ENOLCK:
      return FailureKind::kResourceExhausted;
    case ENOTTY:
      return FailureKind::kIllegalOperation;
    case EPERM:
    case EACCES:
    case EFBIG:
    case EROFS:
      return FailureKind::kPermissionDenied;
    case ENOTEMPTY:
      return FailureKind::kUnsatisfiedConstraints;
    case ENOEXEC:
    case EBADF:
    case EINVAL:
    case EDOM:
    case ENAMETOOLONG:
    case EILSEQ:
      return FailureKind::kInvalidArgument;
    case ENOTDIR:
    case EISDIR:
      return FailureKind::kInappropriateType;
    case EIO:
      return FailureKind::kHardwareFault;
    case EXDEV:
    case ENODEV:
    case ESPIPE:
    case ERANGE:
    case ENOSYS:
      return FailureKind::kUnsupportedOperation;
    case EPIPE:
      return FailureKind::kResourceVanished;
    case EINTR:
      return FailureKind::kInterrupted;
    default:
      return FailureKind::kFailed;
  }
}

Failure::Failure(Shape shape, std::string name, std::string operation, FailureKind kind,
                 std::string text)
    : shape_(shape),
      name_(std::move(name)),
      operation_(std::move(operation)),
      kind_(kind),
      text_(std::move(text)) {}

// The shape is not kIo, so renderFailureMessage prints only this text, with no kind word.
Failure Failure::programError(std::string text) {
  return Failure(Shape::kProgramError, {}, {}, FailureKind::kFailed, std::move(text));
}

Failure Failure::io(std::string name, std::string operation, FailureKind kind, std::string detail) {
  return Failure(Shape::kIo, std::move(name), std::move(operation), kind, std::move(detail));
}

// The detail is strerror's text. For example, name "a.txt", operation "open" and ENOENT render as
// "a.txt: open: does not exist (" followed by that text and ")".
Failure Failure::fromErrorNumber(std::string name, std::string operation, int error_number) {
  return io(std::move(name), std::move(operation), kindForErrorNumber(error_number),
            std::strerror(error_number));
}

Failure Failure::userError(std::string text) {
  return io({}, {}, FailureKind::kUserError, std::move(text));
}

Failure Failure::interrupt() {
  return Failure(Shape::kInterrupt, {}, {}, FailureKind::kInterrupted, {});
}

Failure Failure::exchange(ExchangeKind kind, std::string text) {
  // The kind is kUserError, so every exchange message starts "user error (".
  Failure failure(Shape::kExchange, {}, {}, FailureKind::kUserError, std::move(text));
  failure.exchange_kind_ = kind;
  return failure;
}

Failure Failure::wrapping(ExchangeKind kind, std::string context, Failure cause) {
  // A timeout or interrupt is returned unwrapped, so isTimeoutOrInterrupt still recognises it
  // after any number of wrapping calls.
  if (isTimeoutOrInterrupt(cause)) return cause;
  Failure failure = exchange(kind, std::move(context));
  // The cause is held through a shared pointer to const, so copies of this failure share one cause
  // object.
  failure.cause_ = std::make_shared<const Failure>(std::move(cause));
  return failure;
}

bool isTimeoutOrInterrupt(const Failure& failure) {
  return failure.isInterrupt() ||
         (failure.shape() == Failure::Shape::kIo && failure.kind() == FailureKind::kTimeout);
}

namespace {

// An exchange failure's text with its cause: "context (cause)", or either one alone.
std::string exchangeText(const Failure& failure) {
  if (failure.cause() == nullptr) return failure.text();
  // The cause is rendered in full, so a chain of wrapped exchange failures nests one parenthesised
  // message inside another.
  std::string cause = renderFailureMessage(*failure.cause());
  if (failure.text().empty()) return cause;
  if (cause.empty()) return failure.text();
  return failure.text() + " (" + cause + ")";
}

}  // namespace

std::string renderFailureMessage(const Failure& failure) {
  if (failure.isExchange()) {
    std::string message = kindText(failure.kind());
    message += " (";
    message += exchangeWord(failure.exchangeKind());
    // Only ErrorClosed is a word alone; the others print their text even when empty.
    if (failure.exchangeKind() != ExchangeKind::kClosed) {
      message += ' ';
      // Quoting escapes the quotes of a nested cause's message as \", so the outer quotes stay
      // balanced.
      message += quoteForPrinting(exchangeText(failure));
    }
    message += ')';
    return message;
  }
  // Program errors and interrupts print only their text, which is empty for an interrupt.
  if (failure.shape() != Failure::Shape::kIo) return failure.text();
  std::string message;
  if (!failure.name().empty()) message += failure.name() + ": ";
  if (!failure.operation().empty()) message += failure.operation() + ": ";
  message += kindText(failure.kind());
  if (!failure.text().empty()) message += " (" + failure.text() + ")";
  return message;
}

std::string formatFailureLine(std::string_view invocation_name, std::string_view message) {
  std::string line;
  // The extra 3 bytes hold ": " and the final newline; escapes can make the line longer still.
  line.reserve(invocation_name.size() + message.size() + 3);
  Pending pending = Pending::kNone;
  auto put = [&](char32_t c) {
    separateFromPending(line, c, pending);
    // C0 controls, DEL, C1 controls and anything above U+00FF are escaped. Characters 160 to 255
    // are written as their single byte value.
    if (c < 32 || c == 127 || (c >= 128 && c < 160) || c > 255) {
      appendEscape(line, c, pending);
    } else {
      line += static_cast<char>(c);
      pending = Pending::kNone;
    }
  };
  forEachCharacter(invocation_name, put);
  // Sending the separator through put resets pending, so the message's first character is never
  // glued to an escape at the end of the name.
  forEachCharacter(": ", put);
  forEachCharacter(message, put);
  line += '\n';
  return line;
}

std::string quoteForPrinting(std::string_view text) {
  std::string out = "\"";
  Pending pending = Pending::kNone;
  forEachCharacter(text, [&](char32_t c) {
    separateFromPending(out, c, pending);
    // Unlike formatFailureLine, this escapes every character from 127 up, so the quoted text is
    // pure printable ASCII.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      pending = Pending::kNone;
    } else if (c < 32 || c >= 127) {
      appendEscape(out, c, pending);
    } else {
      out += static_cast<char>(c);
      pending = Pending::kNone;
    }
  });
  out += '"';
  return out;
}

}  // namespace kinreaders
