#include "main/program.h"

#include <cerrno>
#include <new>
#include <string_view>

#include "base/failure.h"
#include "base/result.h"
#include "frienddata/friend_data_service.h"
#include "frienddata/friend_data_store.h"
#include "main/command_line.h"
#include "main/run_sequence.h"
#include "platform/console.h"
#include "platform/process.h"
#include "report/report_page.h"

namespace kinreaders {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitInterrupted = 252;

Result<void> printUsage(TextOutput& output) {
  KINREADERS_RETURN_IF_FAILED(output.write(kUsageLine));
  KINREADERS_RETURN_IF_FAILED(output.writeLineBreak());
  return output.flush();
}

Result<void> printText(TextOutput& output, std::string_view text) {
  KINREADERS_RETURN_IF_FAILED(output.write(text));
  return output.flush();
}

Result<void> runOrPrintUsage(const ProgramArguments& program, const Settings& settings) {
  Result<CommandLineRequest> request = readCommandLine(program.arguments, platformHelpOptions());
  if (!request.ok()) return request.takeFailure();
  switch (*request) {
    case CommandLineRequest::kUsage:
      return printUsage(standardOutput());
    case CommandLineRequest::kHelp:
      return printText(standardOutput(),
                       helpText(platformHelpOptions(),
                                friendDataCacheFileName(settings.friend_data.service, "<user>")));
    case CommandLineRequest::kVersion:
      return printText(standardOutput(), versionText(settings));
    case CommandLineRequest::kRun:
      break;
  }
  FriendDataStore store(settings.friend_data);
  const JournalLinkForm journal_links{
      .scheme_prefix = settings.journal_link_scheme_prefix,
      .domain = settings.journal_link_domain,
      .underscore_as_hyphen = settings.journal_link_underscores_as_dashes};
  return runSequence(program.arguments.front(), store, journal_links, standardOutput());
}

int endWithFailure(const ProgramArguments& program, const Failure& failure) {
  // The flush goes first so that the failure line follows the progress text; its own
  // failure is of no interest any more.
  [[maybe_unused]] Result<void> flushed = standardOutput().flush();
  if (failure.isInterrupt()) return kExitInterrupted;
  if (isClosedStdout(failure)) return kExitSuccess;
  writeStderr(formatFailureLine(program.invocation_name, renderFailureMessage(failure)));
  return kExitFailure;
}

}  // namespace

int runProgram(const ProgramArguments& program, const Settings& settings) {
  Result<void> outcome;
  try {
    outcome = runOrPrintUsage(program, settings);
  } catch (const std::bad_alloc&) {
    // The one exception the program meets: out of memory, from operator new and the
    // standard containers, and thrown on purpose by LargeMemory (a refused mapping) and
    // NameTally::grow (tables past what its 32-bit sort keys can name), which keeps
    // every add free of a Result to check. It ends the run like any other failure, with
    // what the unwinding has freed.
    outcome = Failure::fromErrorNumber({}, {}, ENOMEM);
  }
  if (outcome.ok()) return kExitSuccess;
  return endWithFailure(program, outcome.failure());
}

}  // namespace kinreaders
