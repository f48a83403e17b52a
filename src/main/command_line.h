#ifndef KINREADERS_MAIN_COMMAND_LINE_H_
#define KINREADERS_MAIN_COMMAND_LINE_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "main/settings.h"

// What the command line asks of the program, and the texts that answer the options.
namespace kinreaders {

inline constexpr std::string_view kUsageLine = "usage: kinreaders username";

enum class CommandLineRequest {
  kUsage,    // no argument: the usage line
  kHelp,     // -h, --help or a platform's own spelling: the help text
  kVersion,  // -V or --version: the version text
  kRun,      // the run for the first argument, the subject
};

// The request of `arguments` (those after the program's name): only the first counts.
// `more_help_options` are the platform's own spellings of -h ("/?" on Windows). No user
// name of the service begins with "-", so any other first argument that does is a
// mistyped option: it fails with the program error
// "unknown option <argument> (usage: kinreaders username)". An empty first argument is
// the empty user name. Touches nothing.
Result<CommandLineRequest> readCommandLine(const std::vector<std::string>& arguments,
                                           std::span<const std::string_view> more_help_options);

// The help text, ASCII with LF line ends: the usage line first, then what the program
// does, its files, its exit statuses, its options (those of `more_help_options` among
// them) and where its manual is. `cache_file` is how the cache files are named.
std::string helpText(std::span<const std::string_view> more_help_options,
                     std::string_view cache_file = "friends_<user>.txt");

// The version text, with LF line ends: "kinreaders " and the version, then one line for
// each thing `settings` fixes: the friend-data URL, the certificate source, the journal
// link domain, the client product token, the three time limits, and the least interval
// between connections ("at most one connection every <n> ms", or "no wait between
// connections" for none).
std::string versionText(const Settings& settings);

}  // namespace kinreaders

#endif  // KINREADERS_MAIN_COMMAND_LINE_H_
