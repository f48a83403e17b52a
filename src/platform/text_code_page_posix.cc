#include <langinfo.h>

#include <clocale>

#include "base/code_page.h"
#include "platform/text_code_page.h"

namespace kinreaders {

CodePage textCodePage() {
  // The locale's character set does not change during a run, and asking again would
  // cost a setlocale() each time.
  static const CodePage page = [] {
    std::setlocale(LC_CTYPE, "");
    const char* name = nl_langinfo(CODESET);
    return codePageForCharsetName(name != nullptr ? name : "");
  }();
  return page;
}

}  // namespace kinreaders
