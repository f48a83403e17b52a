#include "frienddata/dreamwidth_edges.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/ascii.h"

namespace kinreaders {
namespace {

constexpr std::size_t kMaxUserNameLength = 25;
// The longest run of digits read as an account id: every such number fits 64 bits.
constexpr std::size_t kMaxIdDigits = 19;

// The id written as decimal digits in `text`, or nullopt.
std::optional<std::uint64_t> parseAccountId(std::string_view text) {
  if (text.empty() || text.size() > kMaxIdDigits) return std::nullopt;
  std::uint64_t id = 0;
  for (char c : text) {
    if (!isAsciiDigit(c)) return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return id;
}

using Json = nlohmann::json;

// Reads an edges answer as it streams past, keeping only what the document needs: the two
// arrays of ids, the names of the accounts, and the fields that tell the answer apart.
// A DOM of a hostile answer would take many times the answer's size; this takes the ids
// (8 bytes each) and the names. Every event returns false to stop at the first problem,
// whose text problem() then gives.
class EdgesReader final : public nlohmann::json_sax<Json> {
 public:
  std::vector<std::uint64_t> watched;
  std::vector<std::uint64_t> watched_by;
  std::unordered_map<std::uint64_t, std::string> names;
  std::string name;
  std::string account_type;
  bool has_account_id = false, has_name = false, has_account_type = false, has_watched = false,
       has_watched_by = false, has_accounts = false;

  // Why the events stopped, or empty when the JSON itself is malformed.
  const std::string& problem() const { return problem_; }

  bool null() override { return scalar(nullptr, nullptr); }
  bool boolean(bool) override { return scalar(nullptr, nullptr); }
  bool number_integer(number_integer_t value) override {
    if (value < 0) return scalar(nullptr, nullptr);
    const auto id = static_cast<std::uint64_t>(value);
    return scalar(nullptr, &id);
  }
  bool number_unsigned(number_unsigned_t value) override {
    const std::uint64_t id = value;
    return scalar(nullptr, &id);
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(nullptr, nullptr); }
  bool string(string_t& value) override { return scalar(&value, nullptr); }
  bool binary(binary_t&) override { return scalar(nullptr, nullptr); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& key) override;
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Field { kOther, kAccountId, kName, kAccountType, kWatched, kWatchedBy, kAccounts };

  bool scalar(std::string* text, const std::uint64_t* number);
  bool open(bool object);
  bool close();
  bool fail(std::string text) {
    problem_ = std::move(text);
    return false;
  }
  bool failWrongType() {
    switch (field_) {
      case Field::kAccountId:
        return fail("edges answer's account_id is not a number");
      case Field::kName:
        return fail("edges answer's name is not a string");
      case Field::kAccountType:
        return fail("edges answer's account_type is not a string");
      case Field::kWatched:
        return fail("edges answer's watched is not an array of account ids");
      case Field::kWatchedBy:
        return fail("edges answer's watched_by is not an array of account ids");
      case Field::kAccounts:
        return fail("edges answer's accounts is not an object");
      case Field::kOther:
        break;
    }
    return false;
  }
  bool failEntry() {
    return fail("edges answer's accounts hold an entry that is not an account with a user name");
  }

  int depth_ = 0;                // containers open
  int skip_from_ = 0;            // when above 0: a value passed over is open, from this depth on
  Field field_ = Field::kOther;  // the top-level field whose value comes, or is open
  // Inside an entry of "accounts": its id, whether the value to come is its name, and
  // the name once read.
  std::uint64_t entry_id_ = 0;
  bool entry_value_is_name_ = false;
  std::optional<std::string> entry_name_;
  std::string problem_;
};

bool EdgesReader::key(string_t& key) {
  if (skip_from_ > 0) return true;
  if (depth_ == 1) {
    // Of a field given twice the first counts: the second is passed over.
    const auto once = [this](bool& seen, Field field) {
      field_ = seen ? Field::kOther : field;
      seen = true;
    };
    if (key == "account_id") {
      once(has_account_id, Field::kAccountId);
    } else if (key == "name") {
      once(has_name, Field::kName);
    } else if (key == "account_type") {
      once(has_account_type, Field::kAccountType);
    } else if (key == "watched") {
      once(has_watched, Field::kWatched);
    } else if (key == "watched_by") {
      once(has_watched_by, Field::kWatchedBy);
    } else if (key == "accounts") {
      once(has_accounts, Field::kAccounts);
    } else {
      field_ = Field::kOther;
    }
    return true;
  }
  if (depth_ == 2) {  // an id in "accounts"
    const std::optional<std::uint64_t> id = parseAccountId(key);
    if (!id) return failEntry();
    entry_id_ = *id;
    return true;
  }
  // depth 3: a field of an account's entry
  entry_value_is_name_ = key == "name" && !entry_name_;
  return true;
}

bool EdgesReader::scalar(std::string* text, const std::uint64_t* number) {
  if (skip_from_ > 0) return true;
  if (depth_ == 0) return fail("edges answer is not a JSON object");
  if (depth_ == 1) {
    switch (field_) {
      case Field::kAccountId:
        if (number == nullptr && (text == nullptr || !parseAccountId(*text))) {
          return failWrongType();
        }
        return true;
      case Field::kName:
        if (text == nullptr) return failWrongType();
        name = std::move(*text);
        return true;
      case Field::kAccountType:
        if (text == nullptr) return failWrongType();
        account_type = std::move(*text);
        return true;
      case Field::kOther:
        return true;
      default:
        return failWrongType();
    }
  }
  if (depth_ == 2) {
    if (field_ == Field::kAccounts) return failEntry();
    std::optional<std::uint64_t> id;
    if (number != nullptr) {
      id = *number;
    } else if (text != nullptr) {
      id = parseAccountId(*text);
    }
    if (!id) return failWrongType();
    (field_ == Field::kWatched ? watched : watched_by).push_back(*id);
    return true;
  }
  // depth 3: a field of an account's entry
  if (!entry_value_is_name_) return true;
  if (text == nullptr || !isDreamwidthUserName(*text)) return failEntry();
  entry_name_ = std::move(*text);
  entry_value_is_name_ = false;
  return true;
}

bool EdgesReader::open(bool object) {
  ++depth_;
  if (skip_from_ > 0) return true;
  if (depth_ == 1) {
    if (!object) return fail("edges answer is not a JSON object");
    return true;
  }
  if (depth_ == 2) {
    const bool ids = field_ == Field::kWatched || field_ == Field::kWatchedBy;
    if (field_ == Field::kOther) {
      skip_from_ = depth_;
    } else if (object ? field_ != Field::kAccounts : !ids) {
      return failWrongType();
    }
    return true;
  }
  if (depth_ == 3) {
    if (field_ != Field::kAccounts) return failWrongType();
    if (!object) return failEntry();
    entry_name_.reset();
    entry_value_is_name_ = false;
    return true;
  }
  // depth 4: a value inside an account's entry
  if (entry_value_is_name_) return failEntry();
  skip_from_ = depth_;
  return true;
}

bool EdgesReader::close() {
  if (skip_from_ > 0) {
    if (depth_ == skip_from_) skip_from_ = 0;
    --depth_;
    return true;
  }
  if (depth_ == 3) {
    if (!entry_name_) return failEntry();
    // Of an id given twice the first counts, as of a field.
    names.try_emplace(entry_id_, std::move(*entry_name_));
  }
  if (depth_ == 2) field_ = Field::kOther;
  --depth_;
  return true;
}

std::string failureText(std::string_view text, std::string_view url) {
  std::string failure(text);
  failure += " - ";
  failure += url;
  return failure;
}

Failure badAnswer(std::string_view text, std::string_view url) {
  return Failure::exchange(ExchangeKind::kParse, failureText(text, url));
}

// The first field the answer lacks, or null.
const char* missingField(const EdgesReader& reader) {
  if (!reader.has_account_id) return "account_id";
  if (!reader.has_name) return "name";
  if (!reader.has_account_type) return "account_type";
  // Only personal journals and identities read others; a community or a feed has none.
  const bool reads = reader.account_type == "P" || reader.account_type == "I";
  if (reads && !reader.has_watched) return "watched";
  if (!reader.has_watched_by) return "watched_by";
  if (!reader.has_accounts) return "accounts";
  return nullptr;
}

// Appends a line for each id that has a name; false once the document would pass `limit`.
bool appendLines(std::string& document, char marker, const std::vector<std::uint64_t>& ids,
                 const std::unordered_map<std::uint64_t, std::string>& names, std::size_t limit) {
  for (const std::uint64_t id : ids) {
    const auto found = names.find(id);
    if (found == names.end()) continue;
    if (document.size() + found->second.size() + 3 > limit) return false;
    document += marker;
    document += ' ';
    document += found->second;
    document += '\n';
  }
  return true;
}

}  // namespace

bool isDreamwidthUserName(std::string_view name) {
  if (name.empty() || name.size() > kMaxUserNameLength) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || isAsciiDigit(c) || c == '_')) return false;
  }
  return true;
}

Result<void> dreamwidthEdgesDocument(std::string_view body, std::string_view user,
                                     std::string_view url, std::string& document,
                                     std::size_t max_document_bytes) {
  EdgesReader reader;
  if (!Json::sax_parse(body.begin(), body.end(), &reader)) {
    if (!reader.problem().empty()) return badAnswer(reader.problem(), url);
    return badAnswer("edges answer is not JSON", url);
  }
  if (const char* field = missingField(reader)) {
    return badAnswer(std::string("edges answer has no ") + field, url);
  }
  if (!isDreamwidthUserName(reader.name)) {
    return badAnswer("edges answer's name is not a user name", url);
  }
  if (reader.name != user) {
    return badAnswer("edges answer is for " + reader.name + ", not " + std::string(user), url);
  }
  document.clear();
  const std::size_t limit = max_document_bytes;
  if (!appendLines(document, '>', reader.watched, reader.names, limit) ||
      !appendLines(document, '<', reader.watched_by, reader.names, limit)) {
    return badAnswer(
        "edges answer makes a document longer than " + std::to_string(limit) + " bytes", url);
  }
  return {};
}

bool dreamwidthGoneDocument(std::string_view status_code, std::string_view body,
                            std::string& document) {
  // The service's own error answers are a few dozen bytes; anything much longer is some
  // other page, and is not worth parsing.
  constexpr std::size_t kMaxGoneBodyBytes = 4096;
  if (body.size() > kMaxGoneBodyBytes) return false;
  const Json answer = Json::parse(body.begin(), body.end(), nullptr, false);
  if (!answer.is_object()) return false;
  const auto error = answer.find("error");
  if (error == answer.end() || !error->is_string()) return false;
  const std::string& text = error->get_ref<const std::string&>();
  static constexpr struct {
    std::string_view status;
    std::string_view text;
  } kGone[] = {
      {"404", "invalid account"}, {"404", "deleted"}, {"410", "expunged"}, {"403", "suspended"}};
  for (const auto& gone : kGone) {
    if (gone.status == status_code && gone.text == text) {
      document = "! " + text + "\n";
      return true;
    }
  }
  return false;
}

}  // namespace kinreaders
