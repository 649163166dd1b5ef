// Killing a real process that adds password-book records through the cursor API: one record per
// commit, or transactions of 1 to 50 records, each committed record's number reported over a
// pipe, SIGKILL at a random moment. After each kill the file must open without the repair
// question, pass the integrity checks (record, page and BLOB index trees, record-page counts
// against the record count, exact free-space maps), hold every reported record with its exact
// values and no record of a transaction that did not commit. The same file takes several kills
// in a row, so the trees grow deep. VLM_CRASH_KILLS sets the number of kills per mode.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/tables/connection_session.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/table_data.h"
#include "support/map_checker.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

constexpr int kKillsPerFile = 20;
constexpr const char* kCategories[] = {"Misc",   "Banking", "Email", "Shops",
                                       "Travel", "Work",    "Games", "Home"};

int Kills() {
  const char* text = std::getenv("VLM_CRASH_KILLS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 8;
}

// What record number k holds in each field; ItemId is k itself.
struct Expected {
  std::string Category, Name, User, Password, Url, Notes;
  int32_t Day = 0, Flag = 0;
  bool Active = false;
};

Expected ValuesOf(int32_t k) {
  Expected e;
  e.Category = kCategories[k % 8];
  // Names arrive out of order so the name index splits everywhere.
  e.Name = "site " + std::to_string(k * 7919 % 10007) + "/" + std::to_string(k);
  if (k % 5 != 0) e.User = "user" + std::to_string(k);
  e.Password = "pw-" + std::to_string(k * 2654435761u % 1000003);
  e.Url = "https://example.org/" + std::to_string(k);
  const size_t size = k % 40 == 0 ? 20000 : k % 9 == 0 ? 3000 : k % 3 == 0 ? 12 : 0;
  for (size_t i = 0; i < size; ++i) e.Notes.push_back(static_cast<char>('a' + (k * 31 + i) % 26));
  e.Day = 40000 + k;
  e.Flag = k % 3;
  e.Active = k % 2 == 0;
  return e;
}

TVLMVariant Text(const std::string& s) {
  TVLMVariant v;
  v.SetAsString(s);
  return v;
}

// One connection with the table engine and a cursor on passwds.
class Book {
 public:
  explicit Book(const std::string& path, std::function<void(bool&)> onNeedRepair = nullptr) {
    db_.SetDatabaseName("crash");
    db_.SetDatabaseFileName(path);
    db_.SetPassword("pw");
    db_.SetCryptoAlgorithm(1);
    if (onNeedRepair) {
      db_.OnNeedRepair = [onNeedRepair](TVLMDatabase&, bool& repair) { onNeedRepair(repair); };
    } else {
      db_.SetSilentMode(true);
    }
  }
  ~Book() {
    cursor_.reset();
    engine_.reset();
    db_.Close();
  }
  void Create() {
    db_.CreateDatabase();
    Open();
    TVLMFieldDefs fields;
    fields.AddNew("itemCat", TVLMColumnType::String, 50);
    fields.AddNew("itemName", TVLMColumnType::String, 100);
    fields.AddNew("UserName", TVLMColumnType::String, 50);
    fields.AddNew("passes", TVLMColumnType::String, 100);
    fields.AddNew("URL", TVLMColumnType::String, 200);
    fields.AddNew("itemNotes", TVLMColumnType::Memo);
    fields.AddNew("DateCreated", TVLMColumnType::Date);
    fields.AddNew("itemFlag", TVLMColumnType::Integer);
    fields.AddNew("active", TVLMColumnType::Logical);
    fields.AddNew("ItemId", TVLMColumnType::AutoInc);
    TVLMIndexDefs indexes;
    indexes.AddNew("BY_NAME", {{"itemName"}});
    indexes.AddNew("BY_CAT", {{"itemCat"}, {"ItemId"}});
    cursor_->CreateTable(fields, indexes, {});
  }
  void Open() {
    db_.Open();
    engine_ = VLMTableEngineFor(db_.SessionObject()->Data());
    cursor_ = std::make_unique<TVLMLocalCursor>(VLMConnectionSession(db_, *engine_));
    cursor_->SetTableName("passwds");
  }
  TVLMDatabase& Db() { return db_; }
  TVLMLocalCursor& Cursor() { return *cursor_; }
  TVLMTableData& Table() { return *engine_->FindOpenTable("passwds"); }

  // Posts record k; its ItemId must come out as k.
  void Post(int32_t k) {
    const Expected e = ValuesOf(k);
    TVLMLocalCursor& c = *cursor_;
    c.InitRecord();
    c.SetFieldValue("itemCat", Text(e.Category));
    c.SetFieldValue("itemName", Text(e.Name));
    if (!e.User.empty()) c.SetFieldValue("UserName", Text(e.User));
    c.SetFieldValue("passes", Text(e.Password));
    c.SetFieldValue("URL", Text(e.Url));
    TVLMVariant day, flag, active;
    day.SetAsDate(e.Day);
    c.SetFieldValue("DateCreated", day);
    flag.SetAsInteger(e.Flag);
    c.SetFieldValue("itemFlag", flag);
    active.SetAsLogical(e.Active);
    c.SetFieldValue("active", active);
    if (!e.Notes.empty()) {
      const int32_t notes = c.TableFields().IndexOfName("itemNotes");
      c.OpenBlob(TVLMBlobOpenMode::Write, notes)
          .Write(e.Notes.data(), static_cast<int64_t>(e.Notes.size()));
      c.CloseBlob(notes);
    }
    if (c.Post(true) != 0 || c.GetFieldValue("ItemId").AsLargeInt() != k) _exit(3);
  }

 private:
  TVLMDatabase db_;
  std::shared_ptr<TVLMDatabaseData> engine_;
  std::unique_ptr<TVLMLocalCursor> cursor_;
};

// How many records each commit of a child adds: 1 in autocommit mode, 1 to 50 in transactions.
std::vector<int32_t> CommitSizes(int mode, unsigned seed, size_t count) {
  std::mt19937 random(seed);
  std::vector<int32_t> sizes;
  for (size_t i = 0; i < count; ++i)
    sizes.push_back(mode == 0 ? 1 : 1 + static_cast<int32_t>(random() % 50));
  return sizes;
}

// Adds records after the `first` - 1 already in the file, commit by commit, reporting the
// number of the last record of each commit.
[[noreturn]] void Child(const std::string& path, int mode, bool durable, int32_t first,
                        unsigned seed, int fd) {
  // Nothing may unwind into the test runner's code in the child.
  try {
    Book book(path);
    book.Db().SetDurableCommits(durable);
    book.Open();
    book.Cursor().OpenTable();
    int32_t k = first - 1;
    for (int32_t size : CommitSizes(mode, seed, 1u << 16)) {
      if (mode == 1) book.Db().StartTransaction();
      for (int32_t i = 0; i < size; ++i) book.Post(++k);
      if (mode == 1) book.Db().Commit(durable);
      if (write(fd, &k, sizeof k) != sizeof k) _exit(2);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "child: %s\n", e.what());
  }
  _exit(4);
}

// Opens the file after a kill and checks it; returns the number of records it holds.
int32_t CheckFile(const std::string& path, int32_t lastReported, int32_t nextCommitEnd,
                  bool& journalPlayed) {
  bool asked = false;
  int32_t count = 0;
  {
    Book book(path, [&asked](bool& repair) {
      asked = true;
      repair = false;
    });
    book.Open();
    EXPECT_FALSE(asked) << "the repair question was asked";
    journalPlayed = book.Db().SessionObject()->Data().Pages().Header().JournalAtOpen() ==
                    TVLMJournal::Recovery::Restored;
    TVLMLocalCursor& c = book.Cursor();
    c.OpenTable();
    count = static_cast<int32_t>(c.RecordCount());
    // The commit whose report the kill cut off may have finished, as a whole.
    EXPECT_TRUE(count == lastReported || count == nextCommitEnd)
        << count << " records after " << lastReported << " were reported";
    const int32_t session = book.Db().SessionObject()->SessionId();
    TVLMTableData& table = book.Table();
    TVLMDiskTableStorage& storage = dynamic_cast<TVLMDiskTableStore&>(table.Store()).Storage();
    EXPECT_EQ(storage.Records().IndexedRecordCount(session), count);
    EXPECT_GE(storage.Records().PageIndex().CheckIntegrity(session).Entries, 0);
    if (storage.Blobs().Store().HasPageIndex())
      storage.Blobs().Store().PageIndex().CheckIntegrity(session);
    for (int32_t i = 0; i < table.IndexCount(); ++i)
      EXPECT_EQ(table.Index(i).CheckIntegrity(session).Entries, count) << "index " << i;

    std::vector<bool> seen(static_cast<size_t>(count) + 1, false);
    const int32_t notes = c.TableFields().IndexOfName("itemNotes");
    c.First();
    while (c.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk) {
      const int64_t k = c.GetFieldValue("ItemId").AsLargeInt();
      if (k < 1 || k > count || seen[static_cast<size_t>(k)]) {
        ADD_FAILURE() << "unexpected record " << k;
        break;
      }
      seen[static_cast<size_t>(k)] = true;
      const Expected e = ValuesOf(static_cast<int32_t>(k));
      std::string stored;
      if (!c.IsNull(notes)) {
        TVLMLocalBLOBStream& stream = c.OpenBlob(TVLMBlobOpenMode::Read, notes);
        stored.resize(static_cast<size_t>(stream.Size()));
        stream.Read(stored.data(), static_cast<int64_t>(stored.size()));
        c.CloseBlob(notes);
      }
      const bool same = c.GetFieldValue("itemCat").AsString() == e.Category &&
                        c.GetFieldValue("itemName").AsString() == e.Name &&
                        c.GetFieldValue("UserName").AsString() == e.User &&
                        c.IsNull(c.TableFields().IndexOfName("UserName")) == e.User.empty() &&
                        c.GetFieldValue("passes").AsString() == e.Password &&
                        c.GetFieldValue("URL").AsString() == e.Url && stored == e.Notes &&
                        c.GetFieldValue("DateCreated").AsDate() == e.Day &&
                        c.GetFieldValue("itemFlag").AsInteger() == e.Flag &&
                        c.GetFieldValue("active").AsLogical() == e.Active;
      if (!same) {
        ADD_FAILURE() << "record " << k << " does not hold its values";
        break;
      }
    }
    for (int32_t k = 1; k <= count && !::testing::Test::HasFailure(); ++k)
      EXPECT_TRUE(seen[static_cast<size_t>(k)]) << "record " << k << " is missing";
  }
  const test::TMapReport report = test::CheckFreeSpaceMaps(path);
  EXPECT_EQ(report.State, TVLMMainHeader::kConsistent);
  EXPECT_TRUE(report.Clean()) << report.Describe();
  return count;
}

TEST(RecordCrashTest, KilledPostsKeepEveryCommittedRecordAndNothingElse) {
  const int kills = Kills();
  std::mt19937 random(4242);
  for (int mode = 0; mode < 2; ++mode) {
    int played = 0;
    int32_t posted = 0;
    std::unique_ptr<test::TempDir> dir;
    std::string path;
    int32_t count = 0;
    for (int run = 0; run < kills; ++run) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " run " + std::to_string(run));
      if (run % kKillsPerFile == 0) {
        dir = std::make_unique<test::TempDir>();
        path = dir->File("book.vlm");
        Book book(path);
        book.Create();
        count = 0;
      }
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      const unsigned seed = random();
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(fds[0]);
        // Syncing or not makes no difference to a killed process, but the paths differ.
        Child(path, mode, run % 2 == 1, count + 1, seed, fds[1]);
      }
      close(fds[1]);
      usleep(20000 + random() % 150000);
      kill(child, SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
      int32_t last = count, k = 0;
      while (read(fds[0], &k, sizeof k) == sizeof k) last = k;
      close(fds[0]);
      // The end of the commit after the last one reported, from the child's own sizes.
      int32_t next = count;
      for (int32_t size : CommitSizes(mode, seed, 1u << 16)) {
        next += size;
        if (next > last) break;
      }
      bool journalPlayed = false;
      const int32_t now = CheckFile(path, last, next, journalPlayed);
      if (journalPlayed) ++played;
      posted += now - count;
      count = now;
      if (::testing::Test::HasFailure()) return;
    }
    std::printf("mode %s: %d kills, %d records committed, journal played back after %d\n",
                mode == 0 ? "autocommit" : "transactions", kills, posted, played);
  }
}

}  // namespace
}  // namespace vlm
