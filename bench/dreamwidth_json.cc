// Times the parse and conversion of Dreamwidth edges answers with two JSON libraries:
// nlohmann-json, through the program's own dreamwidthEdgesDocument (a SAX reader), and
// RapidJSON (1.1.0 in Debian), a DOM walked into the same document. The answers are
// those of the bench's large circle: the subject reads 2,000 accounts and is read by as
// many, ids of seven digits; and a friend's answer of 150 each way. Prints the best of
// the runs per answer and library, and checks that both give the same document.
//
//   cmake --build build --target kinreaders_bench_dreamwidth_json
//   build/bench/dreamwidth_json [RUNS]

#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "frienddata/dreamwidth_edges.h"

namespace {

// An answer as the server writes it: ids as numbers, every id of the arrays named in
// "accounts" (keys as strings), the arrays a personal account has beside them.
std::string edgesAnswer(int watched, int watched_by) {
  const auto id = [](int i) { return std::to_string(1000000 + i * 7); };
  const auto name = [](int i) { return "user_" + std::to_string(i); };
  std::string body = R"({"account_id":999,"name":"subject","account_type":"P","watched":[)";
  for (int i = 0; i < watched; ++i) {
    if (i > 0) body += ',';
    body += id(i);
  }
  body += R"(],"trusted":[],"trusted_by":[],"member_of":[],"watched_by":[)";
  for (int i = 0; i < watched_by; ++i) {
    if (i > 0) body += ',';
    body += id(watched / 2 + i);
  }
  body += R"(],"accounts":{)";
  const int accounts = watched / 2 + watched_by;
  for (int i = 0; i < std::max(watched, accounts); ++i) {
    if (i > 0) body += ',';
    body += '"' + id(i) + R"(":{"name":")" + name(i) + R"(","type":"P"})";
  }
  body += "}}";
  return body;
}

// The same document from a RapidJSON DOM.
bool rapidJsonDocument(const std::string& body, std::string& document) {
  rapidjson::Document json;
  json.Parse(body.c_str(), body.size());
  if (json.HasParseError() || !json.IsObject()) return false;
  const auto accounts = json.FindMember("accounts");
  if (accounts == json.MemberEnd() || !accounts->value.IsObject()) return false;
  std::unordered_map<std::uint64_t, std::string> names;
  for (const auto& entry : accounts->value.GetObject()) {
    const auto name = entry.value.FindMember("name");
    if (name == entry.value.MemberEnd() || !name->value.IsString()) return false;
    names.emplace(std::strtoull(entry.name.GetString(), nullptr, 10), name->value.GetString());
  }
  document.clear();
  for (const char* field : {"watched", "watched_by"}) {
    const auto ids = json.FindMember(field);
    if (ids == json.MemberEnd() || !ids->value.IsArray()) return false;
    for (const auto& id : ids->value.GetArray()) {
      const auto found = names.find(id.GetUint64());
      if (found == names.end()) continue;
      document += field[7] == '_' ? "< " : "> ";
      document += found->second;
      document += '\n';
    }
  }
  return true;
}

template <typename Convert>
double bestMicroseconds(int runs, Convert convert) {
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    convert();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  const struct {
    const char* what;
    int watched, watched_by;
  } kAnswers[] = {{"subject, 2,000 each way", 2000, 2000}, {"friend, 150 each way", 150, 150}};
  std::printf("%-26s %9s %12s %12s\n", "answer", "bytes", "nlohmann us", "RapidJSON us");
  for (const auto& answer : kAnswers) {
    const std::string body = edgesAnswer(answer.watched, answer.watched_by);
    std::string ours, theirs;
    const double nlohmann = bestMicroseconds(runs, [&] {
      if (!kinreaders::dreamwidthEdgesDocument(body, "subject", "u", ours).ok()) std::abort();
    });
    const double rapidjson = bestMicroseconds(runs, [&] {
      if (!rapidJsonDocument(body, theirs)) std::abort();
    });
    if (ours != theirs) {
      std::fprintf(stderr, "the documents differ\n");
      return 1;
    }
    std::printf("%-26s %9zu %12.0f %12.0f\n", answer.what, body.size(), nlohmann, rapidjson);
  }
  return 0;
}
