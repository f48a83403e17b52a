#ifndef KINREADERS_PLATFORM_TEXT_CODE_PAGE_H_
#define KINREADERS_PLATFORM_TEXT_CODE_PAGE_H_

#include "base/vocabulary.h"

// Which code page the run's text is in is the system's answer (the console's or the
// ANSI code page on Windows, the locale's character set elsewhere); what a code page
// means is base/code_page.h's.
namespace kinreaders {

// The text code page of this run, decided once, at the first call.
CodePage textCodePage();

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_TEXT_CODE_PAGE_H_
