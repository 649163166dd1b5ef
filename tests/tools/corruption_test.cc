// Random damage to small valid database files: byte flips, truncations and zeroed regions, aimed
// half of the time at what no page checksum covers (the header, page headers, plain pages).
// Each damaged copy is opened through the connection and run through the vellum tool's info,
// verify-password and tables. Every run must end in an engine error or in the right data:
// never a crash, a hang, a sanitizer report, an exception the engine did not raise itself, or an
// allocation out of proportion to the file.
//
// The trials are seeded and bounded. VLM_CORRUPTION_TRIALS sets their number (default 240; a
// tenth of them also run the tool, three processes each) and VLM_CORRUPTION_SEED the seed, for
// long runs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "engine/file/database.h"
#include "engine/file/exception.h"
#include "engine/pages/disk_page_manager.h"
#include "engine/system/table_list_file.h"
#include "support/largest_allocation.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vlm {
namespace {

constexpr const char* kPassword = "master pw";  // the shared fixture's password, used for all

int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

// The shared fixture written by an independent implementation: the shared folder beside the
// checkout (VLM_FIXTURES overrides).
std::string FixturePath() {
  if (const char* dir = std::getenv("VLM_FIXTURES"))
    return std::string(dir) + "/book-three-records.vlm";
  const std::filesystem::path source(__FILE__);  // tests/tools/corruption_test.cc
  return (source.parent_path().parent_path().parent_path().parent_path() / "shared" / "fixtures" /
          "book-three-records.vlm")
      .string();
}

struct Image {
  std::string name;
  std::string bytes;
  uint32_t pageSize;
  bool encrypted;
  std::vector<std::string> tables;  // what an intact copy lists
};

// A small file made by the engine: pages of 512 bytes, two tables in its list.
Image EngineImage(const test::TempDir& dir, const std::string& name, const std::string& password,
                  uint8_t cipher) {
  const std::string path = dir.File(name);
  {
    TVLMDatabase db;
    db.SetDatabaseName("corruption-maker");
    db.SetDatabaseFileName(path);
    db.SetPassword(password);
    db.SetCryptoAlgorithm(cipher);
    db.SetPageSize(512);
    db.SetMaxConnections(5);
    db.SetSilentMode(true);
    db.CreateDatabase();
  }
  TVLMDiskPageManager pm;
  TVLMOpenOptions options;
  pm.OpenFile(path, TVLMPassword(password, cipher), options);
  TVLMTableListFile list(pm);
  list.Open(4);
  list.Load();
  list.Add({"passwds", 1, 5, 6, 7});
  list.Add({"categories", 2, 8, 9, 10});
  pm.CommitSession(kVLMSystemSession);
  pm.Close();
  return {name, test::ReadFileBytes(path), 512, !password.empty(), {"passwds", "categories"}};
}

// One random damage of a copy of `image`; `what` describes it for failure messages.
std::string Damage(const Image& image, std::mt19937& random, std::string& what) {
  std::string bytes = image.bytes;
  auto below = [&](size_t n) { return n == 0 ? size_t{0} : size_t(random() % n); };
  // Half of the damage goes where no checksum looks: the 380 header bytes and page headers.
  auto target = [&] {
    if (random() % 2 == 0) return below(bytes.size());
    if (random() % 2 == 0) return below(380);
    const size_t pages = (bytes.size() - 380) / image.pageSize;
    return 380 + below(pages) * image.pageSize + below(40);
  };
  switch (random() % 4) {
    case 0:
    case 1: {
      const size_t flips = 1 + below(8);
      what = std::to_string(flips) + " byte flips at";
      for (size_t i = 0; i < flips; ++i) {
        const size_t at = target();
        bytes[at] = static_cast<char>(bytes[at] ^ (1 + below(255)));
        what += " " + std::to_string(at);
      }
      break;
    }
    case 2: {
      const size_t length = below(bytes.size());
      what = "cut to " + std::to_string(length) + " bytes";
      bytes.resize(length);
      break;
    }
    default: {
      const size_t at = target();
      const size_t length = std::min(bytes.size() - at, 1 + below(1024));
      what = "zeroed " + std::to_string(length) + " bytes at " + std::to_string(at);
      bytes.replace(at, length, length, '\0');
      break;
    }
  }
  return bytes;
}

// Aborts the whole test program when one trial runs for minutes (each takes well under a second,
// its tool runs included, even under the sanitizers): a hang must fail the suite, not stall it.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Start(std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    what_ = std::move(what);
    ++trial_;
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t last = trial_;
    while (!stop_) {
      if (wake_.wait_for(lock, std::chrono::seconds(300), [&] { return stop_; })) return;
      if (trial_ == last) {
        std::fprintf(stderr, "corruption trial hangs: %s\n", what_.c_str());
        std::abort();
      }
      last = trial_;
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string what_;
  uint64_t trial_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// Opens the file through the connection and lists its tables. Empty when an engine error ended
// it; the names otherwise. Any other exception fails the test.
std::optional<std::vector<std::string>> ListThroughConnection(const std::string& path,
                                                              bool readOnly) {
  try {
    TVLMDatabase db;
    db.SetDatabaseName("corruption");
    db.SetDatabaseFileName(path);
    db.SetPassword(kPassword);
    db.SetSilentMode(true);
    db.SetReadOnly(readOnly);
    db.Open();
    std::vector<std::string> names;
    db.GetTableNames(names);
    db.Close();
    return names;
  } catch (const EVLMException&) {
  } catch (const EDatabaseError&) {
  } catch (const EVLMEngineError&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not an engine error: " << e.what();
  }
  return std::nullopt;
}

struct ToolRun {
  int status = -1;  // the exit status, -1 when the tool died or had to be killed
  std::string out, err;
};

// Runs the vellum tool with the password in its environment; a run that takes more than 30
// seconds is killed and counts as died.
ToolRun RunTool(const test::TempDir& dir, const std::vector<std::string>& arguments) {
  const std::string out = dir.File("tool.out"), err = dir.File("tool.err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("VELLUM_PASSWORD=", 0) != 0) env.emplace_back(*e);
  env.push_back(std::string("VELLUM_PASSWORD=") + kPassword);
  // A sanitizer report must not pass for the tool's own exit status 1.
  env.push_back("ASAN_OPTIONS=exitcode=86:detect_leaks=1");
  env.push_back("UBSAN_OPTIONS=halt_on_error=1:exitcode=86");
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{VELLUM_CLI_PATH};
  args.insert(args.end(), arguments.begin(), arguments.end());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ToolRun run;
  if (posix_spawn(&pid, VELLUM_CLI_PATH, &actions, nullptr, argv.data(), envp.data()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return run;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = test::ReadFileBytes(out);
  run.err = test::ReadFileBytes(err);
  return run;
}

TEST(CorruptionTest, DamagedFilesEndInAnEngineErrorOrTheRightData) {
  test::TempDir dir;
  std::vector<Image> images;
  images.push_back(EngineImage(dir, "plain.vlm", "", 0));
  images.push_back(EngineImage(dir, "aes.vlm", kPassword, 1));
  const std::string fixture = FixturePath();
  if (std::filesystem::exists(fixture))
    images.push_back({"fixture.vlm",
                      test::ReadFileBytes(fixture),
                      4096,
                      true,
                      {"passwds", "categories", "details"}});
  else
    std::fprintf(stderr, "corruption test: no fixture at %s, engine-made files only\n",
                 fixture.c_str());

  const std::string path = dir.File("damaged.vlm");
  // Every intact image opens and lists its tables, through the connection and the tool.
  for (const Image& image : images) {
    test::WriteFileBytes(path, image.bytes);
    EXPECT_EQ(ListThroughConnection(path, true), image.tables) << image.name;
    ToolRun tables = RunTool(dir, {"tables", path});
    EXPECT_EQ(tables.status, 0) << image.name << ": " << tables.err;
  }

  const int trials = EnvNumber("VLM_CORRUPTION_TRIALS", 240);
  const unsigned seed = static_cast<unsigned>(EnvNumber("VLM_CORRUPTION_SEED", 20261216));
  std::mt19937 random(seed);
  Watchdog watchdog;
  for (int trial = 0; trial < trials; ++trial) {
    const Image& image = images[size_t(trial) % images.size()];
    std::string what;
    test::WriteFileBytes(path, Damage(image, random, what));
    const std::string context = "seed " + std::to_string(seed) + ", trial " +
                                std::to_string(trial) + ", " + image.name + ": " + what;
    SCOPED_TRACE(context);
    watchdog.Start(context);

    test::ResetLargestAllocation();
    const bool readOnly = trial % 3 != 0;
    const auto names = ListThroughConnection(path, readOnly);
    // Nothing read from a damaged file may reserve much more than the file holds.
    EXPECT_LT(test::LargestAllocation(), image.bytes.size() * 4 + (size_t{1} << 20));
    if (names) {
      if (image.encrypted) {
        // Checksummed pages either decrypt to what was written or are refused.
        EXPECT_EQ(*names, image.tables);
      } else {
        for (const std::string& name : *names) EXPECT_FALSE(name.empty());
      }
    }

    if (trial % 10 == 0) {
      for (const char* command : {"info", "verify-password", "tables"}) {
        ToolRun run = RunTool(dir, {command, path});
        EXPECT_TRUE(run.status == 0 || run.status == 1 || run.status == 2)
            << command << " ended with " << run.status << "\n"
            << run.err;
        EXPECT_EQ(run.err.find("vellum: "), std::string::npos) << command << ": " << run.err;
        if (run.status == 0 && image.encrypted && std::string(command) == "tables") {
          std::string expected;
          for (const auto& name : image.tables) expected += name + "\n";
          EXPECT_EQ(run.out, expected);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vlm
