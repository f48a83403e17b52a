/*
 * Builds the POSIX command line by decoding each argv entry from the text code page; no extra help
 * spellings exist here.
 */
#include "base/code_page.h"
#include "platform/process.h"
#include "platform/text_code_page.h"

namespace kinreaders {

ProgramArguments readProgramArguments(int argc, char** argv) {
  const CodePage page = textCodePage();
  ProgramArguments program;
  // With argc 0 or a null argv[0], the name stays empty.
  if (argc > 0 && argv[0] != nullptr) {
    program.invocation_name = invocationNameFromPath(decodeArgument(page, argv[0]));
  }
  for (int i = 1; i < argc; ++i) program.arguments.push_back(decodeArgument(page, argv[i]));
  return program;
}

std::span<const std::string_view> platformHelpOptions() { return {}; }

}  // namespace kinreaders
