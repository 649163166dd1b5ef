// Memory, file and temporary streams, and the block-wise copy of the stream base.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/file/exception.h"
#include "engine/streams/file_stream.h"
#include "engine/streams/memory_manager.h"
#include "engine/streams/memory_stream.h"
#include "engine/streams/temporary_stream.h"
#include "engine/streams/test_data.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

using test::NativeErrorOf;

// ReadAll sizes the buffer from Size() and rewinds to 0 before reading. It leaves the position at
// the end of the stream, which later checks of Position() rely on.
std::string ReadAll(TVLMStream& stream) {
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  stream.Seek(0, TVLMSeekOrigin::kBeginning);
  EXPECT_EQ(stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())), stream.Size());
  return bytes;
}

// Points $TMPDIR at a fresh folder for the test's temporary files.
class TmpDirScope {
 public:
  // Whether TMPDIR was set is kept apart from its value, so the destructor can unset a variable
  // that was absent instead of setting it to an empty string.
  TmpDirScope() {
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TMPDIR", dir_.Path().c_str(), 1);
  }
  ~TmpDirScope() {
    if (had_)
      setenv("TMPDIR", old_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  const std::filesystem::path& Path() const { return dir_.Path(); }

 private:
  // dir_ is declared first so it exists before the constructor body reads its path. Members are
  // destroyed after the destructor body has already restored TMPDIR.
  test::TempDir dir_;
  bool had_ = false;
  std::string old_;
};

// Capacity is twice the size requested: writing 5 bytes gives 10, and the 11 bytes after " world"
// give 22. Seeking 3 past the end of 11 bytes gives 14, and writing there makes the size 15.
TEST(MemoryStreamTest, GrowsToTwiceTheRequestAndFreesAtSizeZero) {
  uint64_t before = TVLMMemoryManager::Instance().UsedBytes();
  TVLMMemoryStream stream;
  EXPECT_EQ(stream.Write("hello", 5), 5);
  EXPECT_EQ(stream.Capacity(), 10);
  EXPECT_EQ(stream.Write(" world", 6), 6);
  EXPECT_EQ(stream.Capacity(), 22);
  EXPECT_EQ(ReadAll(stream), "hello world");

  // A write beyond the end fills the gap with zero bytes.
  EXPECT_EQ(stream.Seek(3, TVLMSeekOrigin::kEnd), 14);
  EXPECT_EQ(stream.Write("!", 1), 1);
  EXPECT_EQ(ReadAll(stream), std::string("hello world\0\0\0!", 15));
  // A negative target is refused with -1, and the position stays at 15, where the previous ReadAll
  // left it.
  EXPECT_EQ(stream.Seek(-1, TVLMSeekOrigin::kBeginning), -1);
  EXPECT_EQ(stream.Position(), 15);

  // Shrinking below the position pulls the position back to the new size, here from 15 to 4.
  stream.SetSize(4);
  EXPECT_EQ(stream.Position(), 4);
  EXPECT_EQ(ReadAll(stream), "hell");
  // Shrinking to 4 bytes keeps memory allocated. Only size 0 releases the buffer, nulls Memory()
  // and brings the count back to its starting value.
  EXPECT_GT(TVLMMemoryManager::Instance().UsedBytes(), before);
  stream.SetSize(0);
  EXPECT_EQ(stream.Memory(), nullptr);
  EXPECT_EQ(TVLMMemoryManager::Instance().UsedBytes(), before);
}

// With a growth step, capacity is rounded up to a multiple of the step: 10 bytes give 1048576, and
// 1048577 bytes give 2 * 1048576. The newly grown area reads as zero bytes.
TEST(MemoryStreamTest, GrowthStepRoundsTheCapacity) {
  TVLMMemoryStream stream(1048576);
  stream.SetSize(10);
  EXPECT_EQ(stream.Capacity(), 1048576);
  stream.SetSize(1048577);
  EXPECT_EQ(stream.Capacity(), 2 * 1048576);
  EXPECT_EQ(ReadAll(stream), std::string(1048577, '\0'));
}

// A block size of 0 is refused with one code in the constructor and another in SetBlockSize. A
// refused SetBlockSize leaves the default block size in place.
TEST(StreamTest, BlockSizeZeroIsRefused) {
  std::string message;
  EXPECT_EQ(NativeErrorOf([] { TVLMMemoryStream stream(0, 0); }, &message), 10419);
  EXPECT_EQ(message, "Stream block size = 0 is not allowed - Native error: 10419");
  TVLMMemoryStream stream;
  EXPECT_EQ(NativeErrorOf([&] { stream.SetBlockSize(0); }), 10418);
  EXPECT_EQ(stream.BlockSize(), TVLMStream::kDefaultBlockSize);
}

// The copy runs in blocks of the target's block size and reports to the target's callback. A count
// of -1 copies what remains of the source. 250000 bytes in blocks of 100000 give totals of 100000,
// 200000 and 250000, that is 40, 80 and 100 percent.
TEST(StreamTest, CopiesBlockWiseWithProgress) {
  std::string data = test::BinaryRecords(250000);
  TVLMMemoryStream source;
  source.Write(data.data(), static_cast<int64_t>(data.size()));
  source.Seek(0, TVLMSeekOrigin::kBeginning);

  TVLMMemoryStream target;
  target.SetBlockSize(100000);
  std::vector<int> seen;
  target.OnProgress = [&](TVLMStream& sender, int percent, bool&) {
    EXPECT_EQ(&sender, &target);
    seen.push_back(percent);
  };
  EXPECT_EQ(target.CopyFrom(source, -1, 1, 2), 250000);
  EXPECT_EQ(seen, (std::vector<int>{40, 80, 100}));
  EXPECT_EQ(ReadAll(target), data);

  // The callback can stop the copy after a block.
  source.Seek(0, TVLMSeekOrigin::kBeginning);
  TVLMMemoryStream stopped;
  source.SetBlockSize(100000);
  source.OnProgress = [](TVLMStream&, int, bool& go) { go = false; };
  // CopyTo works the other way round: it uses the source's block size and callback. Clearing the
  // flag after the first block stops the copy at 100000 bytes.
  EXPECT_EQ(source.CopyTo(stopped, 250000, 1, 2), 100000);
  EXPECT_EQ(stopped.Size(), 100000);
}

// The source holds only 10 of the 20 bytes asked for, so the block read comes up short. The first
// of the two codes passed in is raised, and the message carries the position, sizes and bytes
// read.
TEST(StreamTest, ShortCopyRaisesTheCallersCode) {
  TVLMMemoryStream source;
  source.Write("0123456789", 10);
  source.Seek(0, TVLMSeekOrigin::kBeginning);
  TVLMMemoryStream target;
  target.SetBlockSize(20);
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { target.CopyFrom(source, 20, 12345, 23456); }, &message), 12345);
  EXPECT_EQ(message,
            "Cannot read from stream. Position = 0, Stream size = 10, Block size = 20, "
            "Bytes Read = 10 - Native error: 12345");
}

TEST(FileStreamTest, CreatesOpensAndRefusesWithCodes) {
  test::TempDir dir;
  std::string name = dir.File("data.bin");
  {
    // A file opened with kFileCreate is opened without sharing. A second open with ShareDenyNone
    // is refused while this one is alive.
    TVLMFileStream file(name, kFileCreate);
    EXPECT_EQ(file.Write("abcdef", 6), 6);
    EXPECT_EQ(file.Size(), 6);
    // Created without sharing: a second open fails while this one lives.
    std::string message;
    EXPECT_EQ(
        NativeErrorOf([&] { TVLMFileStream again(name, kFileOpenReadWrite | kFileShareDenyNone); },
                      &message),
        10105);
    EXPECT_EQ(message,
              "Cannot open file. FileName = " + name + ", Mode = 66 - Native error: 10105");
    file.SetSize(3);
    EXPECT_EQ(ReadAll(file), "abc");
  }
  {
    // Two readers that both allow sharing can coexist. An exclusive open is then refused with the
    // same code as above.
    TVLMFileStream shared1(name, kFileOpenRead | kFileShareDenyNone);
    TVLMFileStream shared2(name, kFileOpenRead | kFileShareDenyNone);
    EXPECT_EQ(ReadAll(shared2), "abc");
    EXPECT_EQ(NativeErrorOf([&] {
                TVLMFileStream exclusive(name, kFileOpenReadWrite | kFileShareExclusive);
              }),
              10105);
  }
  {
    // kFileCreate on an existing file truncates it to zero bytes.
    TVLMFileStream replaced(name, kFileCreate);  // always replacing
    EXPECT_EQ(replaced.Size(), 0);
  }
  std::string message;
  // A missing parent directory makes creation fail with the create code. A missing file opened for
  // reading gives the open code instead.
  EXPECT_EQ(
      NativeErrorOf([&] { TVLMFileStream bad(dir.File("no/such/dir/x"), kFileCreate); }, &message),
      10104);
  EXPECT_EQ(message, "Cannot create file. FileName = " + dir.File("no/such/dir/x") +
                         " - Native error: 10104");
  EXPECT_EQ(NativeErrorOf([&] { TVLMFileStream missing(dir.File("missing"), kFileOpenRead); }),
            10105);
}

// CreateTemporary names its file under $TMPDIR with the prefix VLM and removes the name right
// away. The folder is empty while the open descriptor still reads and writes.
TEST(FileStreamTest, TemporaryFileIsUnlinkedAtOnce) {
  TmpDirScope tmp;
  auto file = TVLMFileStream::CreateTemporary();
  EXPECT_EQ(file->FileName().rfind((tmp.Path() / "VLM").string(), 0), 0u) << file->FileName();
  EXPECT_FALSE(std::filesystem::exists(file->FileName()));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
  EXPECT_EQ(file->Write("xyz", 3), 3);
  EXPECT_EQ(ReadAll(*file), "xyz");
}

// Exactly 1048576 bytes stay in memory. Writing 1000 bytes at 1048000 raises the size to 1049000,
// so the data moves to a file. The position stays at 1049000, and the last 4576 bytes bring the
// size to 1048576 + 5000.
TEST(TemporaryStreamTest, MovesToAFileBeyondOneMegabyteKeepingPositionAndContent) {
  TmpDirScope tmp;
  std::string data = test::BinaryRecords(1048576 + 5000);
  TVLMTemporaryStream stream;
  EXPECT_EQ(stream.Write(data.data(), 1048576), 1048576);
  EXPECT_FALSE(stream.InFile());
  // Rewrite a part in the middle, then cross the limit from there.
  ASSERT_EQ(stream.Seek(1048000, TVLMSeekOrigin::kBeginning), 1048000);
  EXPECT_EQ(stream.Write(data.data() + 1048000, 1000), 1000);
  EXPECT_TRUE(stream.InFile());
  EXPECT_EQ(stream.Position(), 1049000);
  EXPECT_EQ(stream.Write(data.data() + 1049000, 4576), 4576);
  EXPECT_EQ(ReadAll(stream), data);
  EXPECT_EQ(stream.File()->FileName().rfind((tmp.Path() / "VLM").string(), 0), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
  // The descriptor lives while the stream does.
  std::string link =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(stream.File()->Handle()));
  EXPECT_NE(link.find("(deleted)"), std::string::npos) << link;
}

// With the constructor flag true, even 3 MiB of size and a write past it stay in memory.
TEST(TemporaryStreamTest, StaysInMemoryWithTemporaryFilesDisabled) {
  TVLMTemporaryStream stream(true);
  stream.SetSize(3 * 1048576);
  EXPECT_FALSE(stream.InFile());
  EXPECT_EQ(stream.Seek(0, TVLMSeekOrigin::kEnd), 3 * 1048576);
  EXPECT_EQ(stream.Write("end", 3), 3);
  EXPECT_FALSE(stream.InFile());
  EXPECT_EQ(stream.Size(), 3 * 1048576 + 3);
}

// Growth by SetSize also moves the data to a file. The three bytes written before are kept, and
// the bytes after them read as zero.
TEST(TemporaryStreamTest, GrowingBySetSizeAlsoMoves) {
  TmpDirScope tmp;
  TVLMTemporaryStream stream;
  stream.Write("abc", 3);
  stream.SetSize(2 * 1048576);
  EXPECT_TRUE(stream.InFile());
  EXPECT_EQ(stream.Size(), 2 * 1048576);
  stream.Seek(0, TVLMSeekOrigin::kBeginning);
  char head[4] = {};
  EXPECT_EQ(stream.Read(head, 4), 4);
  EXPECT_EQ(std::string(head, 4), std::string("abc\0", 4));
}

}  // namespace
}  // namespace vlm
