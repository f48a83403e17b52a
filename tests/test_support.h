#ifndef KINREADERS_TESTS_TEST_SUPPORT_H_
#define KINREADERS_TESTS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_source.h"
#include "frienddata/friend_data_store.h"
#include "platform/text_file.h"

namespace kinreaders {

// A peer that answers with preset chunks, one per receive, then the end of the stream
// (or a failure, when set); it records every send.
class ScriptedStream : public ByteStream {
 public:
  explicit ScriptedStream(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {
    // An empty chunk would read as the end of the stream.
    chunks_.erase(std::remove(chunks_.begin(), chunks_.end(), std::string()), chunks_.end());
  }

  // The receive after the last chunk fails with `failure` instead of ending the stream.
  void failAfterChunks(Failure failure) { failure_ = std::move(failure); }
  // Every send fails with `failure`.
  void failSends(Failure failure) { send_failure_ = std::move(failure); }
  // The end of the stream is not a clean one, as a TLS session cut without its close
  // alert.
  void endUncleanly() { clean_end_ = false; }

  Result<std::size_t> receive(char* buffer, std::size_t capacity) override {
    if (next_ == chunks_.size()) {
      if (failure_) return *failure_;
      ++receives_after_end_;
      return std::size_t{0};
    }
    std::string& chunk = chunks_[next_];
    const std::size_t count = std::min(capacity, chunk.size() - offset_);
    std::memcpy(buffer, chunk.data() + offset_, count);
    offset_ += count;
    if (offset_ == chunk.size()) {
      ++next_;
      offset_ = 0;
    }
    return count;
  }

  bool endedCleanly() const override { return clean_end_; }

  Result<void> sendAll(std::string_view bytes) override {
    sent_.emplace_back(bytes);
    if (send_failure_) return *send_failure_;
    return {};
  }

  // Every send, in order.
  const std::vector<std::string>& sent() const { return sent_; }
  // How often the end of the stream was reported: a reader that remembers it asks once.
  int receivesAfterEnd() const { return receives_after_end_; }

 private:
  std::vector<std::string> chunks_;
  std::size_t next_ = 0;
  std::size_t offset_ = 0;
  std::optional<Failure> failure_;
  std::optional<Failure> send_failure_;
  std::vector<std::string> sent_;
  int receives_after_end_ = 0;
  bool clean_end_ = true;
};

// A writer whose step that puts a whole-or-nothing file on the disk fails as a disk that
// lost the data does (EIO): the flush of the data before the move, or of the moved
// file's name after it. Everything else is the writer's own.
class FlushFailingWriter : public TextFileWriter {
 public:
  enum class Step { kData, kMovedEntry };
  explicit FlushFailingWriter(Step step) : step_(step) {}

 protected:
  Result<void> flushWrittenData(OsFile& file, const std::string& name) override {
    if (step_ == Step::kData) return Failure::fromErrorNumber(name, "commitAndReleaseBuffer", EIO);
    return TextFileWriter::flushWrittenData(file, name);
  }
  Result<void> flushMovedEntry(const std::string& path, const std::string& name) override {
    if (step_ == Step::kMovedEntry) {
      return Failure::fromErrorNumber(name, "commitAndReleaseBuffer", EIO);
    }
    return TextFileWriter::flushMovedEntry(path, name);
  }

 private:
  Step step_;
};

// A store whose downloads are scripted and recorded: a user's download gives the document
// set for the user, and fails with "download: failed (no document scripted)" for any other
// user. Everything else (the cache files, their reading and writing) is the store's own.
class RecordingStore : public FriendDataStore {
 public:
  using Documents = std::map<UserName, std::string>;

  explicit RecordingStore(Documents documents = {},
                          FriendDataService service = FriendDataService::kLiveJournal)
      : FriendDataStore(FriendDataSettings{{"http", 80},
                                           "127.0.0.1:1",
                                           "kinreaders-test/1.0",
                                           {2, 2, 60},
                                           std::chrono::milliseconds(0),
                                           service}),
        documents_(std::move(documents)) {}

  // The users whose documents were downloaded, in order.
  const std::vector<UserName>& downloads() const { return downloads_; }

  // Cache files are written with `writer` from now on, which must outlive the store.
  void writeCacheFilesWith(TextFileWriter& writer) { writer_ = &writer; }

 protected:
  TextFileWriter& cacheWriter() override {
    return writer_ != nullptr ? *writer_ : FriendDataStore::cacheWriter();
  }

  Result<void> download(const UserName& user, std::string& document) override {
    downloads_.push_back(user);
    const auto it = documents_.find(user);
    if (it == documents_.end()) {
      return Failure::io({}, "download", FailureKind::kFailed, "no document scripted");
    }
    document = it->second;
    return {};
  }

 private:
  Documents documents_;
  std::vector<UserName> downloads_;
  TextFileWriter* writer_ = nullptr;
};

// Every way of cutting `bytes` in two, plus one byte per chunk, so that a reader meets
// each boundary (a CR and its LF apart, a chunk size cut in the middle) at least once.
inline std::vector<std::vector<std::string>> splitsOf(const std::string& bytes) {
  std::vector<std::vector<std::string>> splits;
  for (std::size_t at = 0; at <= bytes.size(); ++at) {
    splits.push_back({bytes.substr(0, at), bytes.substr(at)});
  }
  std::vector<std::string> single_bytes;
  for (char c : bytes) single_bytes.emplace_back(1, c);
  splits.push_back(std::move(single_bytes));
  return splits;
}

// A test that runs inside a fresh empty working directory of its own, removed after it.
class WorkingDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    previous_ = std::filesystem::current_path();
    // Named for the test, and random besides: test processes may run side by side.
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("kinreaders-") + test->test_suite_name() + "-" + test->name() + "-" +
            std::to_string(std::random_device()()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  static std::string bytesOf(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  static void putBytes(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

}  // namespace kinreaders

#endif  // KINREADERS_TESTS_TEST_SUPPORT_H_
