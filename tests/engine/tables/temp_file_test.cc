// The scratch file of temporary tables: it reads back what was written at any offset, across
// rewrites, cuts and gaps, and never encrypts two contents of one place with the same key
// stream (a rewritten chunk, or one written again after a cut, is encrypted afresh).
#include "engine/tables/temp_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace vlm::test {
namespace {

// One chunk of the scratch file; tests place writes relative to it so one write covers a whole
// chunk, part of one, or crosses into the next.
constexpr int64_t kChunk = TVLMTempFile::kChunkSize;

class TempFileTest : public ::testing::Test {
 protected:
  // TMPDIR points at the test's own folder before the file is made, so RawDescriptor can find it
  // by path prefix; the old value, or its absence, is kept for TearDown.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old) oldTmp_ = old;
    hadTmp_ = old != nullptr;
    setenv("TMPDIR", dir_.Path().c_str(), 1);
    file_ = std::make_unique<TVLMTempFile>();
    // Found once, right after construction; every Raw() call reads the stored bytes through this
    // descriptor, without the file's decryption.
    raw_ = RawDescriptor();
  }
  void TearDown() override {
    // The file goes first, while TMPDIR still names the folder; only then is the environment put
    // back as it was.
    file_.reset();
    if (hadTmp_)
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  // The scratch file is unlinked at once; the process still reaches it through its descriptor.
  int RawDescriptor() const {
    // A prefix match still holds when Linux ends the link of an unlinked file with " (deleted)".
    const std::string prefix = dir_.Path().string() + "/VLM";
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      // The error_code overload keeps an unreadable entry from throwing; such an entry is skipped.
      const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
      if (!error && target.rfind(prefix, 0) == 0)
        return std::stoi(entry.path().filename().string());
    }
    // With -1 every later pread in Raw fails, and each such failure is reported too.
    ADD_FAILURE() << "scratch file not found among the open descriptors";
    return -1;
  }
  // The stored (encrypted) bytes at a place; what the file does not reach reads as zero.
  std::vector<uint8_t> Raw(int64_t offset, int64_t count) const {
    std::vector<uint8_t> bytes(static_cast<size_t>(count), 0);
    // pread returns fewer bytes when the file is shorter; the rest keeps its zero initialisation,
    // so places past the end compare as zero.
    if (count > 0) EXPECT_GE(pread(raw_, bytes.data(), bytes.size(), offset), 0);
    return bytes;
  }
  std::vector<uint8_t> Read(int64_t offset, int64_t count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    // ReadAt returns how many bytes it produced, so a read past the size comes back shorter, not
    // zero-padded.
    bytes.resize(static_cast<size_t>(file_->ReadAt(offset, bytes.data(), count)));
    return bytes;
  }
  void Write(int64_t offset, const std::vector<uint8_t>& bytes) {
    file_->WriteAt(offset, bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  std::vector<uint8_t> Random(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random_());
    return bytes;
  }
  // The key stream that encrypted `plain` into `stored`.
  static std::vector<uint8_t> KeyStream(const std::vector<uint8_t>& stored,
                                        const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> key(plain.size());
    // Assumes stored = plain ^ key, so key = stored ^ plain; stored must be at least as long as
    // plain.
    for (size_t i = 0; i < plain.size(); ++i) key[i] = stored[i] ^ plain[i];
    return key;
  }

  TempDir dir_;
  std::string oldTmp_;
  bool hadTmp_ = false;
  std::unique_ptr<TVLMTempFile> file_;
  int raw_ = -1;
  // A fixed seed draws the same contents and steps on every run, so a failure reproduces.
  std::mt19937 random_{20261217};
};

TEST_F(TempFileTest, EveryRewriteOfAPlaceUsesAFreshKeyStream) {
  const std::vector<uint8_t> first = Random(kChunk);
  const std::vector<uint8_t> second = Random(kChunk);
  // The page under test is the second chunk, which has a neighbour on each side.
  Write(kChunk, first);
  const std::vector<uint8_t> storedFirst = Raw(kChunk, kChunk);
  EXPECT_NE(storedFirst, first);

  struct Step {
    const char* what;
    int64_t offset;
    std::vector<uint8_t> bytes;
  };
  // Every step changes the page in its own way; the second writes identical bytes, and the last
  // ends 20 bytes into the third chunk.
  const Step steps[] = {
      {"other content over the whole page", kChunk, second},
      {"the same content again", kChunk, second},
      {"a few bytes inside the page", kChunk + 100, Random(40)},
      {"bytes over the page's end and into the next", 2 * kChunk - 10, Random(30)},
  };
  // Three chunks of plain text: the third picks up the 20 bytes the last step writes past the
  // page.
  std::vector<uint8_t> model(static_cast<size_t>(3 * kChunk), 0);
  std::copy(first.begin(), first.end(), model.begin() + kChunk);
  // The key stream of the page's first content, which the first step is compared with.
  std::vector<uint8_t> before =
      KeyStream(storedFirst, {model.begin() + kChunk, model.end() - kChunk});
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Write(step.offset, step.bytes);
    std::copy(step.bytes.begin(), step.bytes.end(), model.begin() + step.offset);
    const std::vector<uint8_t> page(model.begin() + kChunk, model.begin() + 2 * kChunk);
    EXPECT_EQ(Read(kChunk, kChunk), page);
    // The whole page is encrypted again, not only the bytes written.
    const std::vector<uint8_t> now = KeyStream(Raw(kChunk, kChunk), page);
    // Any 16-byte block whose key stream equals the previous one fails, even when the written
    // bytes are the same as before.
    for (int64_t block = 0; block < kChunk; block += 16)
      EXPECT_FALSE(
          std::equal(now.begin() + block, now.begin() + block + 16, before.begin() + block))
          << "key stream of bytes " << block << ".. used twice";
    before = now;
  }
  // Three chunks are asked for, but the file ends at 2 * kChunk - 10 + 30 = 2 * kChunk + 20; the
  // first chunk, never written, reads as zeros.
  EXPECT_EQ(Read(0, 3 * kChunk),
            std::vector<uint8_t>(model.begin(), model.begin() + 2 * kChunk + 20));
}

TEST_F(TempFileTest, BytesWrittenAgainAfterACutAreEncryptedAfresh) {
  const std::vector<uint8_t> bytes = Random(1000);
  Write(0, bytes);
  // The key stream of the half the cut removes.
  const std::vector<uint8_t> oldKey = KeyStream(Raw(500, 500), {bytes.begin() + 500, bytes.end()});
  // After the cut the 1000-byte read returns only the first 500.
  file_->SetSize(500);
  EXPECT_EQ(file_->Size(), 500);
  EXPECT_EQ(Read(0, 1000), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 500));
  const std::vector<uint8_t> again = Random(500);
  // Writing 500..999 again brings the size back to 1000; these bytes must not get their old key
  // stream.
  Write(500, again);
  const std::vector<uint8_t> newKey = KeyStream(Raw(500, 500), again);
  // Blocks start at 0, 16, …, 480; the last 4 bytes (500 = 31 * 16 + 4) are left out.
  for (int64_t block = 0; block + 16 <= 500; block += 16)
    EXPECT_FALSE(
        std::equal(newKey.begin() + block, newKey.begin() + block + 16, oldKey.begin() + block));
  std::vector<uint8_t> expected(bytes.begin(), bytes.begin() + 500);
  expected.insert(expected.end(), again.begin(), again.end());
  EXPECT_EQ(Read(0, 1000), expected);
}

TEST_F(TempFileTest, AgreesWithAModelAndNeverReusesAKeyStream) {
  std::vector<uint8_t> model;
  // The key stream last seen at each place written, kept past cuts: a place written again must
  // show another one.
  std::vector<uint8_t> lastKey;
  std::vector<bool> written;  // ever written (lastKey means something)
  std::vector<bool> live;     // written and not cut away since
  // Grows but never shrinks, so what was known about a place before a cut is still there when it
  // is written again.
  auto grow = [&](size_t size) {
    if (lastKey.size() < size) {
      lastKey.resize(size);
      written.resize(size);
      live.resize(size);
    }
  };
  for (int step = 0; step < 600; ++step) {
    const int64_t size = static_cast<int64_t>(model.size());
    // Kinds 0-5 write, 6-7 set the size, 8-9 read: 60, 20 and 20 percent.
    const int kind = static_cast<int>(random_() % 10);
    if (kind < 6) {
      // Offsets run up to 2999 bytes past the end, so writes leave gaps that must read as zero.
      const int64_t offset = static_cast<int64_t>(random_() % static_cast<uint32_t>(size + 3000));
      // One write in ten may be up to 19999 bytes long; the others stay under 300.
      const std::vector<uint8_t> bytes = Random(random_() % (kind == 0 ? 20000 : 300));
      const int64_t end = offset + static_cast<int64_t>(bytes.size());
      Write(offset, bytes);
      if (static_cast<int64_t>(model.size()) < end) model.resize(static_cast<size_t>(end), 0);
      std::copy(bytes.begin(), bytes.end(), model.begin() + offset);
      grow(model.size());
      const std::vector<uint8_t> key = KeyStream(Raw(offset, end - offset), bytes);
      // A single byte of two key streams matches by chance one time in 256, so only a write where
      // every compared byte repeats counts as reuse, and fewer than 8 compared bytes are too few
      // to judge.
      int64_t compared = 0, same = 0;
      for (int64_t i = offset; i < end; ++i) {
        if (!written[static_cast<size_t>(i)]) continue;
        ++compared;
        same += key[static_cast<size_t>(i - offset)] == lastKey[static_cast<size_t>(i)];
      }
      if (compared >= 8) EXPECT_LT(same, compared) << "step " << step << ": key stream reused";
      for (int64_t i = offset; i < end; ++i)
        written[static_cast<size_t>(i)] = live[static_cast<size_t>(i)] = true;
    } else if (kind < 8) {
      // The new size may be below or up to 4999 bytes past the end; the model grows with zeros the
      // same way.
      const int64_t to = static_cast<int64_t>(random_() % static_cast<uint32_t>(size + 5000));
      file_->SetSize(to);
      model.resize(static_cast<size_t>(to), 0);
      // Cut places stop being live but keep written and lastKey, which the next write there is
      // compared with.
      for (size_t i = static_cast<size_t>(to); i < live.size(); ++i) live[i] = false;
    } else {
      const int64_t offset = static_cast<int64_t>(random_() % static_cast<uint32_t>(size + 100));
      const int64_t count = static_cast<int64_t>(random_() % 9000);
      // Reads may start past the end and ask for up to 8999 bytes; the expected bytes stop at the
      // model's size and are empty when the offset is at or past it.
      const int64_t end = std::min<int64_t>(offset + count, size);
      const std::vector<uint8_t> expected =
          offset < end ? std::vector<uint8_t>(model.begin() + offset, model.begin() + end)
                       : std::vector<uint8_t>{};
      ASSERT_EQ(Read(offset, count), expected) << "step " << step;
    }
    ASSERT_EQ(file_->Size(), static_cast<int64_t>(model.size()));
    // Re-keyed chunks change the key stream of places not written in this step.
    grow(model.size());
    const std::vector<uint8_t> stored = Raw(0, static_cast<int64_t>(model.size()));
    // Only live places are refreshed, so a place cut away keeps the key stream it had before the
    // cut.
    for (size_t i = 0; i < model.size(); ++i)
      if (live[i]) lastKey[i] = stored[i] ^ model[i];
  }
  // The 10 extra bytes check that nothing reads back past the size.
  ASSERT_EQ(Read(0, static_cast<int64_t>(model.size()) + 10), model);
}

TEST_F(TempFileTest, NegativePlacesAreRefused) {
  uint8_t byte = 0;
  // A read reports one code for a negative place, and the write and the size change report
  // another.
  EXPECT_EQ(NativeErrorOf([&] { file_->ReadAt(-1, &byte, 1); }), 10103);
  EXPECT_EQ(NativeErrorOf([&] { file_->WriteAt(-1, &byte, 1); }), 10102);
  EXPECT_EQ(NativeErrorOf([&] { file_->SetSize(-1); }), 10102);
}

}  // namespace
}  // namespace vlm::test
