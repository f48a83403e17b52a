#include <windows.h>

#include "base/code_page.h"
#include "platform/text_code_page.h"

namespace kinreaders {

CodePage textCodePage() {
  // Without a console (a service, a detached start) GetConsoleCP answers 0, and the
  // system's ANSI code page stands in.
  static const CodePage page = [] {
    const UINT console_page = ::GetConsoleCP();
    return static_cast<CodePage>(console_page != 0 ? console_page : ::GetACP());
  }();
  return page;
}

}  // namespace kinreaders
