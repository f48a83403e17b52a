/*
 * Turns the command line into one request and writes the help and version texts that answer two of
 * them. readCommandLine looks only at the first argument and matches it against the option lists
 * in a fixed order. helpText aligns the option descriptions in one column. versionText prints one
 * line for each thing the Settings fix, getting the URL pattern from the same functions that build
 * real requests.
 */
#include "main/command_line.h"

#include <algorithm>
#include <string>

#include "frienddata/friend_data_service.h"
#include "frienddata/http_request.h"

namespace kinreaders {
namespace {

// Each list is checked by exact match, so "-hV" or "--Help" is not an option and fails as an
// unknown one.
constexpr std::string_view kHelpOptions[] = {"-h", "--help"};
constexpr std::string_view kVersionOptions[] = {"-V", "--version"};

// A plain linear search: each list holds only two fixed spellings, plus the platform's own.
bool isAnyOf(std::string_view argument, std::span<const std::string_view> options) {
  return std::find(options.begin(), options.end(), argument) != options.end();
}

std::string certificateSource(const Settings& settings) {
  // Any scheme other than "https" is reported as unencrypted, whatever the CA file name holds.
  if (settings.friend_data.scheme.name != "https") {
    return "none (plain http: nothing is encrypted, no certificate is checked)";
  }
  if (settings.trusted_ca_file_name.empty()) return "checked against the system's store";
  return "checked against " + settings.trusted_ca_file_name +
         " only (embedded when the program was built)";
}

}  // namespace

Result<CommandLineRequest> readCommandLine(const std::vector<std::string>& arguments,
                                           std::span<const std::string_view> more_help_options) {
  // No arguments gives the usage line, not a failure.
  if (arguments.empty()) return CommandLineRequest::kUsage;
  const std::string& first = arguments.front();
  // The help spellings begin with "-", so this test must come before the starts_with('-') test
  // below, or "--help" would fail as an unknown option.
  if (isAnyOf(first, kHelpOptions) || isAnyOf(first, more_help_options)) {
    return CommandLineRequest::kHelp;
  }
  if (isAnyOf(first, kVersionOptions)) return CommandLineRequest::kVersion;
  // An empty first argument does not start with "-", so it falls through to kRun as the empty user
  // name.
  if (first.starts_with('-')) {
    return Failure::programError("unknown option " + first + " (" + std::string(kUsageLine) + ")");
  }
  return CommandLineRequest::kRun;
}

std::string helpText(std::span<const std::string_view> more_help_options,
                     std::string_view cache_file) {
  std::string help_options = "-h, --help";
  for (std::string_view option : more_help_options) help_options.append(", ").append(option);
  const std::string version_options = "-V, --version";
  // Example: with "/?" added, help_options is "-h, --help, /?" (14 bytes) against 13 for the
  // version list, so column is 18; without it, max(10, 13) + 4 gives 17.
  const std::size_t column = std::max(help_options.size(), version_options.size()) + 4;
  help_options.resize(column, ' ');
  std::string text(kUsageLine);
  text +=
      "\n"
      "Ranks who reads the friends of a journal user (the kinreaders) and whom the\n"
      "friends read (the influencers), and writes both rankings to kinreaders.html\n"
      "in the working directory, replacing any earlier report.\n"
      "Every friend-data document is downloaded once and kept as ";
  text += cache_file;
  text +=
      "\n"
      "in the working directory; later runs read it from there, so a changed friend\n"
      "list is seen only after that file is deleted.\n"
      "Options:\n"
      "  ";
  text += help_options + "this text\n  ";
  // The version list is padded by hand to the same column that resize gave help_options.
  text += version_options + std::string(column - version_options.size(), ' ');
  text +=
      "the version and what this build is fixed to\n"
      "Exit status: 0 done, 1 failed (one line on standard error), 252 interrupted.\n"
      "Manual: man kinreaders, or README.md beside kinreaders.exe in the Windows ZIP.\n";
  return text;
}

std::string versionText(const Settings& settings) {
  const FriendDataSettings& friend_data = settings.friend_data;
  const SocketTimeLimits& limits = friend_data.time_limits;
  std::string text = "kinreaders " + settings.version + "\n";
  // The journal service's build prints what it always printed; any other names itself.
  std::string url_pattern = friendDataUrl(friend_data.scheme.name, friend_data.host, "NAME");
  if (friend_data.service != FriendDataService::kLiveJournal) {
    text +=
        "friend-data service: " + std::string(friendDataServiceName(friend_data.service)) + "\n";
    url_pattern = friendDataRequest(friend_data, "name").url;
    // The request is built for the placeholder user "name", and its first occurrence is turned
    // into "NAME" so the line shows where a user name goes.
    url_pattern.replace(url_pattern.find("name"), 4, "NAME");
  }
  text += "friend-data URL: " + url_pattern + "\n";
  if (friend_data.connect_address) {
    const auto& octets = friend_data.connect_address->octets;
    text += "connect address: ";
    for (std::size_t i = 0; i < octets.size(); ++i) {
      if (i > 0) text += '.';
      text += std::to_string(octets[i]);
    }
    text += " (instead of looking the host up)\n";
  }
  text += "certificates: " + certificateSource(settings) + "\n";
  text += "journal link domain: " + settings.journal_link_domain + "\n";
  text += "client product token: " + friend_data.product_token + "\n";
  text += "time limits: connect " + std::to_string(limits.connect_seconds) +
          " s, stalled connection " + std::to_string(limits.io_seconds) + " s, whole download " +
          std::to_string(limits.download_seconds) + " s\n";
  const auto interval = friend_data.min_connection_interval.count();
  // A zero interval (in milliseconds) means connections are not spaced at all.
  text += interval == 0 ? "no wait between connections\n"
                        : "at most one connection every " + std::to_string(interval) + " ms\n";
  return text;
}

}  // namespace kinreaders
