#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "base/code_page.h"
#include "platform/text_code_page.h"
#include "test_support.h"

namespace kinreaders {
namespace {

namespace fs = std::filesystem;

// Runs each test inside a fresh empty working directory.
class TextFileTest : public WorkingDirectoryTest {
 protected:
  // The file's text as a reader decodes it.
  static std::string readBack(const std::string& path) {
    TextFileReader reader;
    Result<std::string_view> bytes = reader.readBytes(path);
    EXPECT_TRUE(bytes.ok());
    if (!bytes.ok()) return {};
    Result<std::string_view> text = reader.decode(path);
    EXPECT_TRUE(text.ok());
    return text.ok() ? std::string(*text) : std::string();
  }
  static std::vector<std::string> entries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(TextFileTest, LineFeedsAreStoredAsCrLfAndReadBack) {
  static const struct {
    std::string text;
    std::string bytes;
  } kCases[] = {
      {"", ""},
      {"> bob\n< carol\n", "> bob\r\n< carol\r\n"},
      {"> bob\r\n", "> bob\r\r\n"},
      {"lone\rcr\r", "lone\rcr\r"},
      {"no final line break", "no final line break"},
  };
  for (const auto& c : kCases) {
    for (WriteMode mode : {WriteMode::kWholeOrNothing, WriteMode::kReplaceWhole}) {
      ASSERT_TRUE(writeTextFile("f.txt", c.text, mode).ok());
      EXPECT_EQ(c.bytes, bytesOf("f.txt"));
      EXPECT_EQ(c.text, readBack("f.txt"));
    }
  }
  EXPECT_EQ(std::vector<std::string>{"f.txt"}, entries());
}

// Long texts go out in pieces; a line break must come out whole wherever a piece ends.
TEST_F(TextFileTest, LongTextsKeepEveryLineBreakAcrossPieces) {
  std::vector<std::string> texts = {std::string(200000, 'x'), std::string(150000, '\n')};
  // Lines of every length from 1 to 40 bytes, so that breaks fall on every offset.
  std::string lines;
  for (int length = 1; lines.size() < 300000; length = length % 40 + 1) {
    lines.append(length - 1, 'a' + length % 26);
    lines.push_back('\n');
  }
  texts.push_back(lines);
  texts.push_back(lines + "tail without a break");
  for (const std::string& text : texts) {
    std::string expected;
    for (char c : text) {
      if (c == '\n') expected.push_back('\r');
      expected.push_back(c);
    }
    for (WriteMode mode : {WriteMode::kWholeOrNothing, WriteMode::kReplaceWhole}) {
      ASSERT_TRUE(writeTextFile("f.txt", text, mode).ok());
      EXPECT_TRUE(expected == bytesOf("f.txt")) << "text of " << text.size() << " bytes";
    }
  }
}

// Other texts are encoded piece by piece as well: a piece must never end inside a
// character, and a character the page lacks must fail the write however far into the
// text it comes. The reference is the whole text encoded at once, in this run's page.
TEST_F(TextFileTest, LongNonAsciiTextsComeOutAsTheWholeTextEncoded) {
  std::vector<std::string> texts;
  // Each pattern's length is prime to the piece size, so the pieces end at every offset
  // of its characters.
  for (const char* pattern :
       {"\xc3\xa9\n", "ab\xe2\x82\xac\xc3\xbc\n", "\xf0\x9f\x98\x80\xc3\xa9"}) {
    std::string text;
    while (text.size() < 300000) text += pattern;
    texts.push_back(text);
  }
  texts.push_back(std::string(200000, 'x') + "\xc3\xa9");
  for (const std::string& text : texts) {
    std::string expected;
    const bool encodable = encodeText(textCodePage(), text, expected);
    for (WriteMode mode : {WriteMode::kWholeOrNothing, WriteMode::kReplaceWhole}) {
      fs::remove("f.txt");
      Result<void> written = writeTextFile("f.txt", text, mode);
      ASSERT_EQ(encodable, written.ok()) << "text of " << text.size() << " bytes";
      if (encodable) {
        EXPECT_TRUE(expected == bytesOf("f.txt")) << "text of " << text.size() << " bytes";
      } else {
        EXPECT_TRUE(entries().empty());
      }
    }
  }
}

TEST_F(TextFileTest, ReplacesAnEarlierFileWhole) {
  putBytes("f.txt", "a much longer earlier content");
  ASSERT_TRUE(writeTextFile("f.txt", "new", WriteMode::kReplaceWhole).ok());
  EXPECT_EQ("new", bytesOf("f.txt"));
  ASSERT_TRUE(writeTextFile("f.txt", "newer", WriteMode::kWholeOrNothing).ok());
  EXPECT_EQ("newer", bytesOf("f.txt"));
}

TEST_F(TextFileTest, DecodingTurnsOnlyCrLfPairsIntoLineFeeds) {
  // The byte above 127 makes the reader decode, whatever the code page.
  putBytes("f.txt", "a\r\r\nb\n\rc\r\xc3\xa9\r");
  EXPECT_FALSE(isAsciiInPage(textCodePage(), bytesOf("f.txt")));
  TextFileReader reader;
  Result<std::string_view> bytes = reader.readBytes("f.txt");
  ASSERT_TRUE(bytes.ok());
  Result<std::string_view> text = reader.decode("f.txt");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ("a\r\nb\n\rc\r", text->substr(0, 8));
  EXPECT_EQ('\r', text->back());
}

// A long file is decoded piece by piece: a piece must never end inside a character or
// between the CR and the LF of a pair, and bytes not valid in the page must fail however
// far into the file they come. The reference is the whole file decoded at once, in this
// run's page.
TEST_F(TextFileTest, LongFilesDecodeAsTheirWholeBytes) {
  const auto repeated = [](std::string_view pattern) {
    std::string bytes;
    while (bytes.size() < 300000) bytes += pattern;
    return bytes;
  };
  const std::string x64k(65535, 'x');  // one short of the reader's pieces
  const std::string cases[] = {
      // Lengths prime to the pieces' size, so the pieces end at every offset of a pattern.
      repeated("\xc3\xa9\r\nx"),
      repeated("a\xe2\x82\xac\r\r\n"),
      repeated("\xf0\x9f\x98\x80\rz"),
      x64k + "\r\n\xc3\xa9",
      x64k + "\xc3x" + x64k,
      x64k + "\r" + std::string(70000, '\x80'),
      std::string(200000, 'x') + "\xff",
  };
  TextFileReader reader;
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::Message() << "file of " << bytes.size() << " bytes");
    std::string expected;
    const bool valid = decodeText(textCodePage(), bytes, expected);
    putBytes("f.txt", bytes);
    ASSERT_TRUE(reader.readBytes("f.txt").ok());
    Result<std::string_view> text = reader.decode("f.txt");
    ASSERT_EQ(valid, text.ok());
    if (valid) {
      EXPECT_TRUE(expected == *text);
    } else {
      EXPECT_EQ("f.txt: hGetContents: invalid argument (invalid code page byte sequence)",
                renderFailureMessage(text.failure()));
    }
  }
}

TEST_F(TextFileTest, ReadingIfPresentPassesByNoEntryAndADirectoryAlone) {
  putBytes("empty.txt", "");
  putBytes("ten.txt", "0123456789");
  fs::create_directory("dir.txt");
  TextFileReader reader;
  static const struct {
    std::string path;
    std::size_t max_bytes;
    const char* outcome;  // the bytes read, "absent", or the failure's message
  } kCases[] = {
      {"ten.txt", SIZE_MAX, "0123456789"},
      {"ten.txt", 10, "0123456789"},
      {"empty.txt", SIZE_MAX, ""},
      {"dir.txt", SIZE_MAX, "absent"},
      {"missing.txt", SIZE_MAX, "absent"},
      {"missing/f.txt", SIZE_MAX, "absent"},
      {std::string("ten.txt\0x", 9), SIZE_MAX, "absent"},
      {std::string(5000, 'n'), SIZE_MAX, "absent"},
      {"ten.txt", 9,
       "ten.txt: hGetContents: resource exhausted (larger than any friend-data document)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path.substr(0, 20));
    Result<std::optional<std::string_view>> read = reader.readBytesIfPresent(c.path, c.max_bytes);
    std::string outcome;
    if (!read.ok()) {
      outcome = renderFailureMessage(read.failure());
    } else {
      outcome = *read ? std::string(**read) : "absent";
    }
    EXPECT_EQ(c.outcome, outcome);
  }
}

TEST_F(TextFileTest, FailuresNameTheFileAndStep) {
  fs::create_directory("dir.txt");
  const std::string with_nul("a\0b.txt", 7);
  static const struct {
    std::string path;
    WriteMode mode;
    const char* message_prefix;
  } kCases[] = {
      {"dir.txt", WriteMode::kWholeOrNothing, "dir.txt: openFile: inappropriate type ("},
      {"dir.txt", WriteMode::kReplaceWhole, "dir.txt: openFile: inappropriate type ("},
      {with_nul, WriteMode::kWholeOrNothing, "a"},
      {"missing/f.txt", WriteMode::kWholeOrNothing, "missing/f.txt: openFile: does not exist ("},
  };
  for (const auto& c : kCases) {
    Result<void> written = writeTextFile(c.path, "text\n", c.mode);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ("openFile", written.failure().operation());
    EXPECT_EQ(c.path, written.failure().name());
    EXPECT_EQ(0u, renderFailureMessage(written.failure()).rfind(c.message_prefix, 0))
        << renderFailureMessage(written.failure());
  }
  Result<void> nul = writeTextFile(with_nul, "x", WriteMode::kWholeOrNothing);
  EXPECT_EQ(FailureKind::kInvalidArgument, nul.failure().kind());
  // Nothing is left behind by the failed writes: no partial or temporary file.
  EXPECT_EQ(std::vector<std::string>{"dir.txt"}, entries());
  EXPECT_TRUE(fs::is_empty("dir.txt"));
}

TEST_F(TextFileTest, ReaderHandsOutBytesAsTheyAre) {
  putBytes("ascii.txt", "> bob\r\n< carol\r\n");
  putBytes("latin.txt", "> b\xc3\xa9\r\n");
  putBytes("empty.txt", "");
  TextFileReader reader;
  Result<std::string_view> bytes = reader.readBytes("ascii.txt");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ("> bob\r\n< carol\r\n", *bytes);
  EXPECT_TRUE(isAsciiInPage(textCodePage(), *bytes));
  // Anything beyond ASCII needs decoding, whatever the code page; the buffer of the
  // longer file read before does not show through.
  bytes = reader.readBytes("latin.txt");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ("> b\xc3\xa9\r\n", *bytes);
  EXPECT_FALSE(isAsciiInPage(textCodePage(), *bytes));
  Result<std::string_view> text = reader.decode("latin.txt");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ("> b", text->substr(0, 3));
  EXPECT_EQ('\n', text->back());
  EXPECT_NE('\r', (*text)[text->size() - 2]);
  bytes = reader.readBytes("empty.txt");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ("", *bytes);
  EXPECT_TRUE(isAsciiInPage(textCodePage(), *bytes));
}

TEST_F(TextFileTest, ReaderRefusesADirectoryAndAFileAboveItsBound) {
  putBytes("ten.txt", "0123456789");
  fs::create_directory("dir.txt");
  TextFileReader reader;
  Result<std::string_view> bytes = reader.readBytes("ten.txt", 10);
  ASSERT_TRUE(bytes.ok()) << renderFailureMessage(bytes.failure());
  EXPECT_EQ("0123456789", *bytes);
  bytes = reader.readBytes("ten.txt", 9);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ("ten.txt: hGetContents: resource exhausted (larger than any friend-data document)",
            renderFailureMessage(bytes.failure()));
  bytes = reader.readBytes("dir.txt");
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ("openFile", bytes.failure().operation());
  EXPECT_EQ(FailureKind::kInappropriateType, bytes.failure().kind());
  EXPECT_EQ((std::vector<std::string>{"dir.txt", "ten.txt"}), entries());
}

// A cache file's data and name go to the disk, and a failed flush leaves no file; a
// replacing file is not flushed.
TEST_F(TextFileTest, OnlyWholeOrNothingWritesAreFlushed) {
  for (const auto step : {FlushFailingWriter::Step::kData, FlushFailingWriter::Step::kMovedEntry}) {
    FlushFailingWriter writer(step);
    EXPECT_TRUE(writer.write("report.txt", "r\n", WriteMode::kReplaceWhole).ok());
    Result<void> written = writer.write("cache.txt", "c\n", WriteMode::kWholeOrNothing);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ("cache.txt", written.failure().name());
    EXPECT_EQ("commitAndReleaseBuffer", written.failure().operation());
    EXPECT_EQ(std::vector<std::string>{"report.txt"}, entries());
  }
}

// A text handed over in pieces, split anywhere, even inside a character, comes out as the
// whole text encoded at once; bytes that are not UTF-8 fail as they would there, wherever
// the pieces end.
TEST_F(TextFileTest, AppendedPiecesComeOutAsTheWholeText) {
  const std::string texts[] = {
      "plain ascii\nlines\n",           "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\n\xc3\xbc",
      "cut short at the end \xe2\x82",  "a lead before ascii \xc3x",
      "a stray continuation \x80 byte", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80",
  };
  TextFileWriter writer;
  for (const std::string& text : texts) {
    std::string expected;
    const bool encodable = encodeText(textCodePage(), text, expected);
    for (std::size_t size = 1; size <= 5; ++size) {
      SCOPED_TRACE(testing::Message() << "pieces of " << size << " for " << text);
      fs::remove("f.txt");
      ASSERT_TRUE(writer.begin("f.txt", WriteMode::kReplaceWhole).ok());
      Result<void> written;
      for (std::size_t pos = 0; pos < text.size() && written.ok(); pos += size) {
        written = writer.append(std::string_view(text).substr(pos, size));
      }
      if (written.ok()) written = writer.finish();
      ASSERT_EQ(encodable, written.ok());
      if (encodable) {
        EXPECT_TRUE(expected == bytesOf("f.txt"));
      } else {
        EXPECT_EQ(
            "f.txt: commitAndReleaseBuffer: invalid argument (character is not in the "
            "code page)",
            renderFailureMessage(written.failure()));
        EXPECT_TRUE(entries().empty());
      }
    }
  }
}

// A file begun and never finished, by a failure of its maker before the end, never
// appears, and what stood under its path stays.
TEST_F(TextFileTest, AnUnfinishedFileLeavesTheEarlierOne) {
  putBytes("f.txt", "earlier");
  {
    TextFileWriter writer;
    ASSERT_TRUE(writer.begin("f.txt", WriteMode::kReplaceWhole).ok());
    ASSERT_TRUE(writer.append(std::string(200000, 'x')).ok());
  }
  EXPECT_EQ("earlier", bytesOf("f.txt"));
  EXPECT_EQ(std::vector<std::string>{"f.txt"}, entries());
}

TEST_F(TextFileTest, ReadingAMissingFileFailsToOpen) {
  TextFileReader reader;
  Result<std::string_view> read = reader.readBytes("missing.txt");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ("missing.txt: openFile: does not exist (No such file or directory)",
            renderFailureMessage(read.failure()));
}

}  // namespace
}  // namespace kinreaders
