// An edges answer, as Dreamwidth's server or a hostile stand-in sends it, turned into a
// document or a failure. Checked: a document holds only "> name" lines and then "< name"
// lines of user names, within its bound; a failure is a parse failure naming the URL;
// an answer that a plain JSON parse takes is never called not JSON, and one it refuses
// never gives a document; and an error
// answer becomes a refusal line only in the service's four forms. Any breach aborts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "frienddata/dreamwidth_edges.h"

namespace {

constexpr std::string_view kUrl = "https://alice.dw.test/data/edges";

void check(bool condition) {
  if (!condition) std::abort();
}

// Every line is "> name" or "< name" with a user name, every ">" line before every "<".
void checkDocument(std::string_view document, std::size_t bound) {
  check(document.size() <= bound);
  bool read_by = false;
  while (!document.empty()) {
    const std::size_t lf = document.find('\n');
    check(lf != std::string_view::npos && lf >= 3);
    const std::string_view line = document.substr(0, lf);
    check(line[0] == '>' || line[0] == '<');
    check(line[1] == ' ');
    check(kinreaders::isDreamwidthUserName(line.substr(2)));
    if (line[0] == '<') read_by = true;
    check(!(read_by && line[0] == '>'));
    document.remove_prefix(lf + 1);
  }
}

void checkEdges(std::string_view body, std::size_t bound) {
  std::string document;
  kinreaders::Result<void> made =
      kinreaders::dreamwidthEdgesDocument(body, "alice", kUrl, document, bound);
  const bool json =
      !nlohmann::json::parse(body.begin(), body.end(), nullptr, false, false).is_discarded();
  if (made.ok()) {
    check(json);
    checkDocument(document, bound);
    return;
  }
  const kinreaders::Failure& failure = made.failure();
  check(failure.isExchange() && failure.exchangeKind() == kinreaders::ExchangeKind::kParse);
  const std::string& text = failure.text();
  check(text.starts_with("edges answer") && text.ends_with(" - " + std::string(kUrl)));
  // The reader may stop at a wrong shape before the JSON goes wrong, never the other way.
  check(!(json && text.starts_with("edges answer is not JSON - ")));
}

void checkGone(std::string_view status, std::string_view body) {
  std::string document = "untouched";
  if (!kinreaders::dreamwidthGoneDocument(status, body, document)) {
    check(document == "untouched");
    return;
  }
  check(document == "! invalid account\n" || document == "! deleted\n" ||
        document == "! expunged\n" || document == "! suspended\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  checkEdges(body, kinreaders::kMaxResponseBytes);
  // A small bound as well, so that the bound is met by inputs of a fuzzer's size.
  checkEdges(body, 64);
  for (std::string_view status : {"403", "404", "410", "500"}) checkGone(status, body);
  return 0;
}
