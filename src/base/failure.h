#ifndef KINREADERS_BASE_FAILURE_H_
#define KINREADERS_BASE_FAILURE_H_

#include <memory>
#include <string>
#include <string_view>

namespace kinreaders {

// What went wrong, as the failure line names it.
enum class FailureKind {
  kAlreadyExists,
  kDoesNotExist,
  kResourceBusy,
  kResourceExhausted,
  kEndOfFile,
  kIllegalOperation,
  kPermissionDenied,
  kUserError,
  kUnsatisfiedConstraints,
  kSystemError,
  kProtocolError,
  kFailed,
  kInvalidArgument,
  kInappropriateType,
  kHardwareFault,
  kUnsupportedOperation,
  kTimeout,
  kResourceVanished,
  kInterrupted,
};

// The text the failure line shows for `kind`.
const char* kindText(FailureKind kind);

// The kind an operating-system error number (errno value) selects.
FailureKind kindForErrorNumber(int error_number);

// What went wrong in an exchange with the friend-data peer. Each prints as its own word
// in the failure line ("ErrorClosed", "ErrorParse", ...), so a caller that wants to act
// on one (a retry policy, say) asks for the kind instead of reading the text.
enum class ExchangeKind {
  kClosed,   // the connection ended where more of the response was needed; no text
  kParse,    // the response does not follow the expected form
  kMisc,     // a receive failed; that failure is the cause
  kStatus,   // an error or redirect status: code, reason phrase, URL, location
  kTls,      // the TLS session could not be set up: host, problem and detail
  kService,  // the service refused the request in a document: its first line and the URL
};

// Why the run ends early. Made where the failure happens and passed up unchanged to the
// entry point, which alone renders it. All texts are UTF-8.
class Failure {
 public:
  enum class Shape {
    kProgramError,  // a text of its own
    kIo,            // file or stream name, operation, kind, detail
    kInterrupt,     // the user interrupted the run: no failure line, status 252
    kExchange,      // an exchange failure: a user error with its kind and text
  };

  static Failure programError(std::string text);
  // `name` and `operation` may be empty; an empty `detail` is left out.
  static Failure io(std::string name, std::string operation, FailureKind kind, std::string detail);
  // The input/output failure for an errno value: the kind kindForErrorNumber selects,
  // and the C library's text for it as the detail.
  static Failure fromErrorNumber(std::string name, std::string operation, int error_number);
  // An input/output failure of the user-error kind, without file or operation.
  static Failure userError(std::string text);
  static Failure interrupt();
  // A user error printed as the kind's word ("ErrorParse") and, for every kind but
  // kClosed, one space and `text` (UTF-8) quoted as quoteForPrinting does.
  static Failure exchange(ExchangeKind kind, std::string text);
  // The exchange failure of `kind` that `cause` led to, printed as exchange() prints the
  // text `context` followed by " (", the cause's failure message and ")" (the message
  // alone when `context` is empty). A time limit or the interrupt (isTimeoutOrInterrupt)
  // is no failure of the peer: it is returned as it is.
  static Failure wrapping(ExchangeKind kind, std::string context, Failure cause);

  Shape shape() const { return shape_; }
  const std::string& name() const { return name_; }
  const std::string& operation() const { return operation_; }
  FailureKind kind() const { return kind_; }
  // The program error's text, the detail of an input/output failure, or the text of an
  // exchange failure as made (not yet quoted, without its cause).
  const std::string& text() const { return text_; }
  // The failure an exchange failure wraps, or null.
  const Failure* cause() const { return cause_.get(); }

  bool isInterrupt() const { return shape_ == Shape::kInterrupt; }
  bool isExchange() const { return shape_ == Shape::kExchange; }
  // REQUIRES: isExchange()
  ExchangeKind exchangeKind() const { return exchange_kind_; }

 private:
  Failure(Shape shape, std::string name, std::string operation, FailureKind kind, std::string text);

  Shape shape_;
  std::string name_;
  std::string operation_;
  FailureKind kind_;
  std::string text_;
  ExchangeKind exchange_kind_ = ExchangeKind::kMisc;
  // Shared, so that passing a failure up copies no chain of causes.
  std::shared_ptr<const Failure> cause_;
};

// True for a time limit and the user's interrupt: they are the program's own decisions,
// not failures of the peer, so every layer of an exchange passes them up unchanged
// instead of wrapping them in an exchange failure.
bool isTimeoutOrInterrupt(const Failure& failure);

// The failure message, as UTF-8 text: the program error's text, or
// "name: operation: kind (detail)" with the absent pieces left out; an exchange failure
// as "user error (" + its printed form + ")", its cause rendered inside that form.
std::string renderFailureMessage(const Failure& failure);

// The bytes of the failure line for `invocation_name` and `message` (both UTF-8): each
// character as the low 8 bits of its code, ending in a line feed. Control characters
// (0-31, 127, 128-159) and characters above 255 are written escaped (\r, \ESC, \155), so
// that text from a peer can never drive the terminal.
std::string formatFailureLine(std::string_view invocation_name, std::string_view message);

// The printed form of a text as a quoted string: a double quote, the text with the
// backslash escapes for quotes, backslashes, control characters and every character
// above 127, and a closing double quote.
std::string quoteForPrinting(std::string_view text);

}  // namespace kinreaders

#endif  // KINREADERS_BASE_FAILURE_H_
