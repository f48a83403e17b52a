#ifndef KINREADERS_PLATFORM_PROCESS_H_
#define KINREADERS_PLATFORM_PROCESS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The command line as the program sees it.
namespace kinreaders {

struct ProgramArguments {
  // The program's own name for failure lines, without its directory part.
  std::string invocation_name;
  // The arguments after the program's name, as UTF-8 text.
  std::vector<std::string> arguments;
};

// Reads the command line. On POSIX the arguments are decoded from the text code page,
// bytes not valid in it taken one per character; on Windows they come as Unicode.
ProgramArguments readProgramArguments(int argc, char** argv);

// The platform's own spellings of a request for help, beside -h and --help: "/?" on
// Windows, where console programs answer it; none elsewhere, where it is a path.
std::span<const std::string_view> platformHelpOptions();

// `path` without everything up to and including its last slash or backslash; a
// separator in the very first position does not count.
std::string invocationNameFromPath(std::string_view path);

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_PROCESS_H_
