#include "main/run_sequence.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/console.h"
#include "report/report_page.h"
#include "tally/tally.h"

namespace kinreaders {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitInterrupted = 252;

Result<void> printUsage() {
  KINREADERS_RETURN_IF_FAILED(writeStdout("usage: kinreaders username"));
  KINREADERS_RETURN_IF_FAILED(writeStdoutLineBreak());
  return flushStdout();
}

Result<void> runOrPrintUsage(const ProgramArguments& program, const Settings& settings) {
  if (program.arguments.empty()) return printUsage();
  FriendDataStore store(settings.friend_data);
  return runSequence(program.arguments.front(), store, settings.journal_link_domain);
}

int endWithFailure(const ProgramArguments& program, const Failure& failure) {
  // The flush goes first so that the failure line follows the progress text; its own
  // failure is of no interest any more.
  [[maybe_unused]] Result<void> flushed = flushStdout();
  if (failure.isInterrupt()) return kExitInterrupted;
  if (isClosedStdout(failure)) return kExitSuccess;
  writeStderr(formatFailureLine(program.invocation_name, renderFailureMessage(failure)));
  return kExitFailure;
}

}  // namespace

Result<void> runSequence(const UserName& subject, FriendDataStore& store,
                         std::string_view journal_link_domain) {
  std::vector<UserName> friends;
  {
    Result<FriendDocument> document = store.load(subject);
    if (!document.ok()) return document.takeFailure();
    document->forEachName(LinkDirection::Reads,
                          [&friends](std::string_view name) { friends.emplace_back(name); });
  }
  Result<std::vector<RankedUser>> kinreaders =
      tallyAcrossFriends(store, friends, LinkDirection::ReadBy);
  if (!kinreaders.ok()) return kinreaders.takeFailure();
  Result<std::vector<RankedUser>> influencers =
      tallyAcrossFriends(store, friends, LinkDirection::Reads);
  if (!influencers.ok()) return influencers.takeFailure();
  KINREADERS_RETURN_IF_FAILED(
      writeReportPage(std::move(*kinreaders), std::move(*influencers), journal_link_domain));
  KINREADERS_RETURN_IF_FAILED(writeStdout("\ndone!\n"));
  KINREADERS_RETURN_IF_FAILED(writeStdoutLineBreak());
  return flushStdout();
}

int runProgram(const ProgramArguments& program, const Settings& settings) {
  Result<void> outcome;
  try {
    outcome = runOrPrintUsage(program, settings);
  } catch (const std::bad_alloc&) {
    // The one exception the standard library throws at us: out of memory ends the run
    // like any other failure, with what the unwinding has freed.
    outcome = Failure::io({}, {}, FailureKind::kResourceExhausted, std::strerror(ENOMEM));
  }
  if (outcome.ok()) return kExitSuccess;
  return endWithFailure(program, outcome.failure());
}

}  // namespace kinreaders
