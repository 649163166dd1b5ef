// The export file's bytes (mark, encoding, quoting, line ends) and the writer's handling of
// failed system calls: nothing of a failed export remains and an older file stays as it was.

#include "app/csv_writer.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brindle::test {
namespace {

using vlm::test::ReadFileBytes;
using vlm::test::WriteFileBytes;

// ASCII text as UTF-16LE bytes.
std::string Wide(std::string_view ascii) {
  std::string bytes;
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

struct TLineCase {
  std::vector<std::string> values;
  std::string line;
};

TEST(CsvLineTest, QuotesDoublesAndJoinsAsTheFileFormatSays) {
  const TLineCase cases[] = {
      {{"plain"}, "plain\r\n"},
      {{"a", "b"}, "a,b\r\n"},
      {{"Smith, John"}, "\"Smith, John\"\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"\""}, "\"\"\"\"\r\n"},
      // Line breaks become "|" (CR LF counts once); they alone never cause quotes.
      {{"a\r\nb"}, "a|b\r\n"},
      {{"a\rb\r\n\r\nc"}, "a|b||c\r\n"},
      {{"a\nb"}, "a|b\r\n"},
      {{"x,\r\n\"y\""}, "\"x,|\"\"y\"\"\"\r\n"},
      // Empty values are nothing between the commas.
      {{"", "", ""}, ",,\r\n"},
      {{""}, "\r\n"},
      {{"", "end"}, ",end\r\n"},
      {{"Grüße", "日本"}, "Grüße,日本\r\n"},
  };
  for (const TLineCase& c : cases) {
    EXPECT_EQ(CsvLine(c.values), c.line) << c.values.front();
  }
}

TEST(CsvLineTest, NonAsciiTextBecomesUtf16LowByteFirst) {
  // é (U+00E9), € (U+20AC) and a character outside the basic plane (a surrogate pair).
  EXPECT_EQ(Utf16LeBytes("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
            std::string("\xE9\x00\xAC\x20\x3D\xD8\x00\xDE", 8));
  // A byte that is not UTF-8 is written as the replacement character.
  EXPECT_EQ(Utf16LeBytes("a\xFF"), std::string("a\x00\xFD\xFF", 4));
}

class CsvWriterTest : public ::testing::Test {
 protected:
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  vlm::test::TempDir dir_;
};

TEST_F(CsvWriterTest, WritesTheMarkThenOneUtf16LineWithCrLfPerRow) {
  const std::string path = dir_.File("out.csv");
  WriteFileBytes(path, "an older, longer file that must be replaced entirely");
  {
    TCsvWriter writer(path);
    writer.WriteRow({"a,b", "c"});
    writer.WriteRow({"", ""});
    writer.WriteRow({"\xC3\xA9"});
    writer.Commit();
  }
  const std::string expected = std::string("\xFF\xFE") + Wide("\"a,b\",c\r\n,\r\n") +
                               std::string("\xE9\x00", 2) + Wide("\r\n");
  EXPECT_EQ(ReadFileBytes(path), expected);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"out.csv"});
}

TEST_F(CsvWriterTest, NoRowsGiveTheMarkAlone) {
  const std::string path = dir_.File("empty.csv");
  TCsvWriter writer(path);
  writer.Commit();
  EXPECT_EQ(ReadFileBytes(path), "\xFF\xFE");
}

TEST_F(CsvWriterTest, AWriterThatIsNotCommittedLeavesNothing) {
  const std::string path = dir_.File("out.csv");
  {
    TCsvWriter writer(path);
    writer.WriteRow({"secret"});
  }
  EXPECT_TRUE(FolderEntries().empty());
}

// System calls that fail at a chosen point, or write a few bytes at a time.
class TFaultyOps : public TCsvFileOps {
 public:
  enum class TFault { None, Create, FirstWrite, SecondWrite, ZeroWrite, Sync, Close, Rename };
  explicit TFaultyOps(TFault fault) : fault_(fault) {}

  int CreateTemp(std::string& nameTemplate) override {
    if (fault_ == TFault::Create) return FailWith(EACCES);
    return TCsvFileOps::CreateTemp(nameTemplate);
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    ++writes;
    if (fault_ == TFault::FirstWrite && writes == 1) return FailWith(ENOSPC);
    if (fault_ == TFault::SecondWrite && writes == 2) return FailWith(EIO);
    if (fault_ == TFault::ZeroWrite) return 0;
    // Short writes: the writer must carry on where the system stopped.
    return TCsvFileOps::Write(fd, data, std::min<size_t>(size, 4096 + 3));
  }
  int Sync(int fd) override {
    if (fault_ == TFault::Sync) return FailWith(EIO);
    return TCsvFileOps::Sync(fd);
  }
  int Close(int fd) override {
    const int result = TCsvFileOps::Close(fd);
    if (fault_ == TFault::Close) return FailWith(EIO);
    return result;
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (fault_ == TFault::Rename) return FailWith(EXDEV);
    return TCsvFileOps::Rename(from, to);
  }

  int writes = 0;

 private:
  static int FailWith(int error) {
    errno = error;
    return -1;
  }
  TFault fault_;
};

TEST_F(CsvWriterTest, AnyFailedCallIsReportedAndLeavesTheOlderFileAlone) {
  using TFault = TFaultyOps::TFault;
  const std::string path = dir_.File("out.csv");
  const std::string older = "older export";
  // Enough rows that the data goes out in more than one write before the commit.
  std::vector<std::string> row = {std::string(200, 'x'), "y"};
  for (TFault fault : {TFault::Create, TFault::FirstWrite, TFault::SecondWrite, TFault::ZeroWrite,
                       TFault::Sync, TFault::Close, TFault::Rename}) {
    SCOPED_TRACE(static_cast<int>(fault));
    WriteFileBytes(path, older);
    TFaultyOps ops(fault);
    std::string message;
    try {
      TCsvWriter writer(path, ops);
      for (int i = 0; i < 1000; ++i) writer.WriteRow(row);
      writer.Commit();
      ADD_FAILURE() << "the failure was not reported";
    } catch (const ECsvWriteError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_EQ(ReadFileBytes(path), older);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"out.csv"});
  }
}

TEST_F(CsvWriterTest, ShortWritesStillGiveTheWholeFile) {
  const std::string path = dir_.File("out.csv");
  TFaultyOps ops(TFaultyOps::TFault::None);
  std::string expected = "\xFF\xFE";
  {
    TCsvWriter writer(path, ops);
    for (int i = 0; i < 500; ++i) {
      const std::string value = "row " + std::to_string(i) + std::string(100, 'v');
      writer.WriteRow({value});
      expected += Wide(value + "\r\n");
    }
    writer.Commit();
  }
  EXPECT_GT(ops.writes, 1);
  EXPECT_EQ(ReadFileBytes(path), expected);
}

}  // namespace
}  // namespace brindle::test
