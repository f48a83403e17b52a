/*
 * Tests the parsing of the command line and the help and version texts it leads to. Each request
 * is turned into a word or a failure message so that tables of cases can compare plain strings. A
 * build's extra help options go in as a list: an empty list stands for POSIX and kWindowsHelp for
 * Windows. The version tests start from one fixed Settings and change a single field per case.
 */
#include "main/command_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"

namespace kinreaders {
namespace {

// The extra help option a Windows build accepts; passing it both marks /? as help and lists it in
// the help text.
constexpr std::string_view kWindowsHelp[] = {"/?"};

// What a command line asks for, as a word, or the failure message.
std::string requestOf(const std::vector<std::string>& arguments,
                      std::span<const std::string_view> more_help_options) {
  Result<CommandLineRequest> request = readCommandLine(arguments, more_help_options);
  // A failure becomes its rendered message, so a case can expect the exact text of an unknown
  // option.
  if (!request.ok()) return renderFailureMessage(request.failure());
  switch (*request) {
    case CommandLineRequest::kUsage:
      return "usage";
    case CommandLineRequest::kHelp:
      return "help";
    case CommandLineRequest::kVersion:
      return "version";
    case CommandLineRequest::kRun:
      return "run";
  }
  // Reached only if the request holds none of the four enumerators, since the switch has no
  // default.
  return "?";
}

// Only the first argument decides: alice --help runs, while --help alice asks for help. Empty, /h
// and a-b run because they are not options. Any other word starting with a dash, including - and
// --, fails. /? is help only when it is passed as a more-help option.
TEST(CommandLineTest, FirstArgumentDecides) {
  static const struct {
    std::vector<std::string> arguments;
    const char* posix;
    const char* windows;
  } kCases[] = {
      {{}, "usage", "usage"},
      {{"alice"}, "run", "run"},
      {{""}, "run", "run"},
      {{"alice", "--help"}, "run", "run"},
      {{"-h"}, "help", "help"},
      {{"--help", "alice"}, "help", "help"},
      {{"/?"}, "run", "help"},
      {{"-V"}, "version", "version"},
      {{"--version"}, "version", "version"},
      {{"-v"},
       "unknown option -v (usage: kinreaders username)",
       "unknown option -v (usage: kinreaders username)"},
      {{"--HELP"},
       "unknown option --HELP (usage: kinreaders username)",
       "unknown option --HELP (usage: kinreaders username)"},
      {{"-"},
       "unknown option - (usage: kinreaders username)",
       "unknown option - (usage: kinreaders username)"},
      {{"--", "alice"},
       "unknown option -- (usage: kinreaders username)",
       "unknown option -- (usage: kinreaders username)"},
      {{"-help"},
       "unknown option -help (usage: kinreaders username)",
       "unknown option -help (usage: kinreaders username)"},
      {{"/h"}, "run", "run"},
      {{"a-b"}, "run", "run"},
  };
  for (const auto& c : kCases) {
    // Labels a failing case by its first argument, or (none) for an empty list, so front() is
    // never called on an empty vector.
    const std::string line = c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(c.posix, requestOf(c.arguments, {})) << line;
    EXPECT_EQ(c.windows, requestOf(c.arguments, kWindowsHelp)) << line;
  }
}

TEST(CommandLineTest, HelpStartsWithTheUsageLineAndListsThePlatformsOptions) {
  const std::string posix = helpText({});
  // find('\n') + 1 keeps the first line with its newline; with no newline, npos + 1 wraps to 0 and
  // the empty prefix fails the check.
  EXPECT_EQ("usage: kinreaders username\n", posix.substr(0, posix.find('\n') + 1));
  // The descriptions start at column 19 here, and at column 20 in the Windows text because the
  // longer "-h, --help, /?" widens the option column.
  EXPECT_NE(std::string::npos, posix.find("\n  -h, --help       this text\n"));
  EXPECT_NE(std::string::npos,
            posix.find("\n  -V, --version    the version and what this build is fixed to\n"));
  EXPECT_EQ(std::string::npos, posix.find("/?"));
  const std::string windows = helpText(kWindowsHelp);
  EXPECT_NE(std::string::npos, windows.find("\n  -h, --help, /?    this text\n"));
  EXPECT_NE(std::string::npos,
            windows.find("\n  -V, --version     the version and what this build is fixed to\n"));
  for (const std::string& text : {posix, windows}) {
    EXPECT_EQ('\n', text.back());
    // Each character must be a newline or printable ASCII (32 to 126); a failure prints the
    // offending character's code.
    for (char c : text) EXPECT_TRUE(c == '\n' || (c >= ' ' && c < 127)) << int{c};
  }
}

TEST(CommandLineTest, HelpNamesTheServicesCacheFiles) {
  EXPECT_NE(std::string::npos,
            helpText({}, "dreamwidth_<user>.txt")
                .find("downloaded once and kept as dreamwidth_<user>.txt\nin the working"));
  // The one-argument call must match the call naming friends_<user>.txt, so the second argument
  // only changes the cache file the text names.
  EXPECT_EQ(helpText({}), helpText({}, "friends_<user>.txt"));
}

// The time limits {7, 8, 900} appear in the version text as connect 7 s, stalled connection 8 s
// and whole download 900 s.
Settings settingsFor(std::string_view scheme, std::string trusted_ca_file_name) {
  return {.version = "1.2.3",
          .friend_data = {.scheme = {scheme, 0},
                          .host = "friends.example:8443",
                          .product_token = "kin/1.2 (+me@example.org)",
                          .time_limits = {7, 8, 900}},
          .trusted_ca_file_name = std::move(trusted_ca_file_name),
          .journal_link_domain = "journal.example"};
}

// An empty CA file name means the system's store, a named file means that file only, and http
// checks nothing whatever file was named.
TEST(CommandLineTest, VersionNamesWhatTheBuildIsFixedTo) {
  static const struct {
    const char* scheme;
    const char* trusted_ca;
    const char* certificates;
  } kCases[] = {
      {"https", "", "checked against the system's store"},
      {"https", "ca.pem", "checked against ca.pem only (embedded when the program was built)"},
      // An http program uses none, whatever file the build named.
      {"http", "ca.pem", "none (plain http: nothing is encrypted, no certificate is checked)"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(std::string("kinreaders 1.2.3\n"
                          "friend-data URL: ") +
                  c.scheme +
                  "://friends.example:8443/misc/fdata.bml?user=NAME\n"
                  "certificates: " +
                  c.certificates +
                  "\n"
                  "journal link domain: journal.example\n"
                  "client product token: kin/1.2 (+me@example.org)\n"
                  "time limits: connect 7 s, stalled connection 8 s, whole download 900 s\n"
                  "no wait between connections\n",
              versionText(settingsFor(c.scheme, c.trusted_ca)))
        << c.scheme << " " << c.trusted_ca;
  }
}

// The journal service's build prints what it always printed; a Dreamwidth build names
// its service, and either names a connect address when it has one.
TEST(CommandLineTest, VersionNamesTheServiceAndTheConnectAddress) {
  static const struct {
    FriendDataService service;
    std::optional<Ipv4Address> connect_address;
    const char* head;
  } kCases[] = {
      {FriendDataService::kLiveJournal, Ipv4Address{{10, 0, 255, 1}},
       "kinreaders 1.2.3\n"
       "friend-data URL: https://friends.example:8443/misc/fdata.bml?user=NAME\n"
       "connect address: 10.0.255.1 (instead of looking the host up)\n"},
      {FriendDataService::kDreamwidth, std::nullopt,
       "kinreaders 1.2.3\n"
       "friend-data service: dreamwidth\n"
       "friend-data URL: https://NAME.friends.example:8443/data/edges\n"},
      {FriendDataService::kDreamwidth, Ipv4Address{{127, 0, 0, 1}},
       "kinreaders 1.2.3\n"
       "friend-data service: dreamwidth\n"
       "friend-data URL: https://NAME.friends.example:8443/data/edges\n"
       "connect address: 127.0.0.1 (instead of looking the host up)\n"},
  };
  // Only the head and the certificates line are compared. "certificates: " is 14 characters and
  // the description is 34, plus the newline, which gives the 49.
  for (const auto& c : kCases) {
    Settings settings = settingsFor("https", "");
    settings.friend_data.service = c.service;
    settings.friend_data.connect_address = c.connect_address;
    EXPECT_EQ(std::string(c.head) + "certificates: checked against the system's store\n",
              versionText(settings).substr(0, std::strlen(c.head) + 49))
        << c.head;
  }
}

TEST(CommandLineTest, VersionEndsWithTheIntervalBetweenConnections) {
  static const struct {
    int interval_ms;
    const char* line;
  } kCases[] = {
      {0, "no wait between connections\n"},
      {1, "at most one connection every 1 ms\n"},
      {200, "at most one connection every 200 ms\n"},
      {60000, "at most one connection every 60000 ms\n"},
  };
  for (const auto& c : kCases) {
    Settings settings = settingsFor("http", "");
    // The interval is printed in milliseconds, and 0 prints "no wait". The ends_with check also
    // requires this line to come straight after the time limits line.
    settings.friend_data.min_connection_interval = std::chrono::milliseconds(c.interval_ms);
    EXPECT_TRUE(versionText(settings).ends_with("whole download 900 s\n" + std::string(c.line)))
        << c.interval_ms;
  }
}

}  // namespace
}  // namespace kinreaders
