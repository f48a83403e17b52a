#include "main/run_sequence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "test_support.h"

namespace kinreaders {
namespace {

namespace fs = std::filesystem;

using Downloads = std::vector<UserName>;

// Standard output as the run sees it: the text written, and how much of it was flushed.
class RecordingOutput : public TextOutput {
 public:
  Result<void> write(std::string_view text) override {
    written_ += text;
    return {};
  }
  Result<void> writeLineBreak() override { return write("\n"); }
  Result<void> flush() override {
    flushed_ = written_.size();
    return {};
  }

  const std::string& written() const { return written_; }
  std::string flushed() const { return written_.substr(0, flushed_); }

 private:
  std::string written_;
  std::size_t flushed_ = 0;
};

// A recording store that owns the run's output and notes, at each download, what had
// been flushed to it since the download before.
class ProgressRecordingStore : public RecordingStore {
 public:
  using RecordingStore::RecordingStore;

  RecordingOutput& output() { return output_; }
  const std::vector<std::string>& outputBeforeDownloads() const { return output_before_; }

 protected:
  Result<void> download(const UserName& user, std::string& document) override {
    const std::string flushed = output_.flushed();
    output_before_.push_back(flushed.substr(noted_));
    noted_ = flushed.size();
    return RecordingStore::download(user, document);
  }

 private:
  RecordingOutput output_;
  std::size_t noted_ = 0;
  std::vector<std::string> output_before_;
};

// The report's two columns, each as "name count[*]; " per row, so that a mismatch
// prints readably.
std::pair<std::string, std::string> columnsOf(const std::string& page) {
  const std::string influencers_head = "<h3>Influencers</h3>";
  const std::size_t split = page.find(influencers_head);
  std::string columns[2];
  for (int column = 0; column < 2; ++column) {
    const std::size_t begin = page.find("<p>", column == 0 ? 0 : split) + 3;
    const std::size_t end = column == 0 ? split : page.size();
    for (std::size_t row = begin, row_end; (row_end = page.find("<br>\r\n", row)) < end;
         row = row_end + 6) {
      const std::string text = page.substr(row, row_end - row);
      const std::size_t name = text.find("\">") + 2;
      columns[column] += text.substr(name, text.find("</a>") - name) + " " +
                         text.substr(0, text.find(' ')) + (text.back() == '*' ? "*" : "") + "; ";
    }
  }
  return {columns[0], columns[1]};
}

// Runs each test in a fresh empty working directory, where the store keeps its cache
// files and the report is written.
class RunSequenceTest : public WorkingDirectoryTest {
 protected:
  // Runs the job for `subject` and returns what it wrote to its output, all of which it
  // must have flushed before it returns.
  static std::string run(const UserName& subject, ProgressRecordingStore& store,
                         Result<void>& result) {
    result = runSequence(subject, store, {.scheme_prefix = "http://", .domain = "journal.test"},
                         store.output());
    EXPECT_EQ(store.output().written(), store.output().flushed()) << "left unflushed";
    return store.output().written();
  }

  static std::pair<std::string, std::string> reportColumns() {
    return columnsOf(bytesOf("kinreaders.html"));
  }
};

constexpr const char* kDone = "\ndone!\n\n";

TEST_F(RunSequenceTest, CountsBothDirectionsAcrossTheFriendsWithProgress) {
  ProgressRecordingStore store(RecordingStore::Documents{
      {"me", "> a\n> b\n> c\n< fan\n"},
      {"a", "> x\n> y\n< r\n< s\n< r\n"},
      {"b", "> x\n> Y\n< s\n"},
      {"c", "> x\n> a\n"},
  });
  Result<void> result;
  EXPECT_EQ(std::string("\r1/3\r2/3\r3/3\r1/3\r2/3\r3/3") + kDone, run("me", store, result));
  ASSERT_TRUE(result.ok()) << renderFailureMessage(result.failure());
  // r twice within a's document, s once each in a and b; x read by every friend.
  EXPECT_EQ(std::make_pair(std::string("r 2; s 2; "), std::string("x 3; ")), reportColumns());
  // The second tally finds every document in the cache.
  EXPECT_EQ((Downloads{"me", "a", "b", "c"}), store.downloads());
}

// The counter of each friend reaches standard output before that friend's document is
// loaded, and the next one only after it: at each download, exactly one more counter.
TEST_F(RunSequenceTest, ProgressForEachFriendComesBetweenTheLoads) {
  ProgressRecordingStore store(
      RecordingStore::Documents{{"me", "> a\n> b\n> c\n"}, {"a", ""}, {"b", ""}, {"c", ""}});
  Result<void> result;
  EXPECT_EQ(std::string("\r1/3\r2/3\r3/3\r1/3\r2/3\r3/3") + kDone, run("me", store, result));
  ASSERT_TRUE(result.ok()) << renderFailureMessage(result.failure());
  EXPECT_EQ((std::vector<std::string>{"", "\r1/3", "\r2/3", "\r3/3"}),
            store.outputBeforeDownloads());
}

TEST_F(RunSequenceTest, AFailureAtOneFriendLeavesTheFriendsAfterItUntouched) {
  putBytes("kinreaders.html", "earlier report");
  ProgressRecordingStore store(
      RecordingStore::Documents{{"me", "> a\n> b\n> c\n"}, {"a", "> x\n"}, {"c", "> x\n"}});
  Result<void> result;
  // b's download fails.
  EXPECT_EQ("\r1/3\r2/3", run("me", store, result));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ("download: failed (no document scripted)", renderFailureMessage(result.failure()));
  EXPECT_EQ((Downloads{"me", "a", "b"}), store.downloads());
  EXPECT_TRUE(fs::exists("friends_a.txt"));
  EXPECT_FALSE(fs::exists("friends_b.txt"));
  EXPECT_FALSE(fs::exists("friends_c.txt"));
  EXPECT_EQ("earlier report", bytesOf("kinreaders.html"));
}

TEST_F(RunSequenceTest, AFailureForTheSubjectWritesNothing) {
  ProgressRecordingStore store;
  Result<void> result;
  EXPECT_EQ("", run("me", store, result));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(Downloads{"me"}, store.downloads());
  EXPECT_TRUE(fs::is_empty("."));
}

// The service's refusal of the subject ends the run before the first progress text and
// leaves the report of an earlier run as it was.
TEST_F(RunSequenceTest, TheServicesRefusalOfTheSubjectEndsTheRunBeforeTheTallies) {
  putBytes("kinreaders.html", "earlier report");
  ProgressRecordingStore store(
      RecordingStore::Documents{{"alcie", "! invalid user, or no such user\n"}});
  Result<void> result;
  EXPECT_EQ("", run("alcie", store, result));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(
      "user error (ErrorService \"! invalid user, or no such user - "
      "http://127.0.0.1:1/misc/fdata.bml?user=alcie\")",
      renderFailureMessage(result.failure()));
  EXPECT_EQ(Downloads{"alcie"}, store.downloads());
  EXPECT_FALSE(fs::exists("friends_alcie.txt"));
  EXPECT_EQ("earlier report", bytesOf("kinreaders.html"));
}

// The same answer for a friend is that friend's document: no names, counted all the same.
TEST_F(RunSequenceTest, AFriendTheServiceRefusesCountsAsOneWithoutFriends) {
  ProgressRecordingStore store(RecordingStore::Documents{
      {"me", "> gone\n> b\n"}, {"gone", "! invalid user, or no such user\n"}, {"b", "> x\n< y\n"}});
  Result<void> result;
  EXPECT_EQ(std::string("\r1/2\r2/2\r1/2\r2/2") + kDone, run("me", store, result));
  ASSERT_TRUE(result.ok()) << renderFailureMessage(result.failure());
  EXPECT_EQ("! invalid user, or no such user\r\n", bytesOf("friends_gone.txt"));
  EXPECT_EQ((Downloads{"me", "gone", "b"}), store.downloads());
}

// A friend listed twice is walked twice; friends' own names are counted like any other,
// left out of the kinreaders column and marked among the influencers.
TEST_F(RunSequenceTest, WalksDuplicateFriendsAndMarksFriends) {
  ProgressRecordingStore store(RecordingStore::Documents{
      {"me", "> a\n> b\n> c\n> d\n> a\n"},
      {"a", "> b\n> z\n< b\n< w\n"},
      {"b", "> a\n> z\n< w\n"},
      {"c", "> a\n> b\n> C\n"},
      {"d", "> C\n"},
  });
  Result<void> result;
  EXPECT_EQ(std::string("\r1/5\r2/5\r3/5\r4/5\r5/5\r1/5\r2/5\r3/5\r4/5\r5/5") + kDone,
            run("me", store, result));
  ASSERT_TRUE(result.ok()) << renderFailureMessage(result.failure());
  EXPECT_EQ(std::make_pair(std::string("w 3; "), std::string("b 3*; z 3; C 2; a 2*; ")),
            reportColumns());
  EXPECT_EQ((Downloads{"me", "a", "b", "c", "d"}), store.downloads());
}

TEST_F(RunSequenceTest, ProgressCountsPastNineAndEmptyDocumentsStillCount) {
  RecordingStore::Documents documents;
  std::string subject_document;
  std::string progress;
  for (int i = 1; i <= 12; ++i) {
    const std::string name = "f" + std::to_string(i);
    subject_document += "> " + name + "\n";
    documents[name] = "";
    progress += "\r" + std::to_string(i) + "/12";
  }
  documents["me"] = subject_document;
  ProgressRecordingStore store(std::move(documents));
  Result<void> result;
  EXPECT_EQ(progress + progress + kDone, run("me", store, result));
  ASSERT_TRUE(result.ok()) << renderFailureMessage(result.failure());
  EXPECT_EQ(std::make_pair(std::string(), std::string()), reportColumns());
}

TEST_F(RunSequenceTest, NoFriendsWritesOnlyTheFinalMessage) {
  ProgressRecordingStore store(RecordingStore::Documents{{"me", "< fan\n"}});
  Result<void> result;
  EXPECT_EQ(kDone, run("me", store, result));
  ASSERT_TRUE(result.ok()) << renderFailureMessage(result.failure());
  EXPECT_EQ(std::make_pair(std::string(), std::string()), reportColumns());
}

}  // namespace
}  // namespace kinreaders
