// The record grid on the offscreen platform: a QTableView over the grid model on password books
// of 1,000 and 100,000 records (the password book's table layout). Times opening the dataset
// until the first paint of the grid, and a jump to the last row (Ctrl+End) until it is painted.
// The model reads only the rows on screen, so both times should hardly grow with the book: the
// goal is a 100k/1k ratio under 2x.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_record_grid [rounds]
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/password_file.h"
#include "app/ui/qt/data_aware/record_grid_model.h"
#include "dataset/data_source.h"
#include "dataset/query.h"
#include "dataset/table.h"
#include "engine/file/database.h"

using Clock = std::chrono::steady_clock;

namespace {

// The same password creates each book and opens it on every measurement.
constexpr char kPassword[] = "bench password";

// Counts the paints of the grid's viewport.
class TPaintCounter : public QObject {
 public:
  int Paints = 0;
  // Counts each paint event reaching the viewport; the base class's result lets the event go on to
  // be painted.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return QObject::eventFilter(watched, event);
  }
};

void OpenBook(vlm::TVLMDatabase& db, const std::string& path) {
  db.SetDatabaseName("bench");
  db.SetDatabaseFileName(path);
  db.SetPassword(kPassword);
  db.SetSilentMode(true);
  db.Open();
}

// A password file with `count` records in `passwds`.
void MakeBook(const std::string& path, int count) {
  // Removing first makes CreatePasswordFile start from no file.
  std::filesystem::remove(path);
  brindle::CreatePasswordFile(path, kPassword);
  vlm::TVLMDatabase db;
  OpenBook(db, path);
  vlm::TVLMTable table;
  table.SetDatabase(&db);
  table.SetTableName("passwds");
  table.Open();
  const char* categories[] = {"Misc", "Ftp", "E-mail", "Banking", "Forums"};
  // Rows go in inside transactions of 5,000: the commit runs after i = 4999, 9999 and so on, each
  // followed by a new transaction; a book of 1,000 rows never reaches it, and the commit after the
  // loop takes what is left.
  db.StartTransaction();
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    table.Append();
    table.FieldByName("itemCat").SetAsString(categories[i % 5]);
    table.FieldByName("itemName").SetAsString("Site number " + n);
    table.FieldByName("UserName").SetAsString("user" + n + "@example.org");
    table.FieldByName("passes").SetAsString("pw-" + n + "-x7Q!");
    table.FieldByName("URL").SetAsString("https://site" + n + ".example.org/login");
    table.FieldByName("DateCreated").SetAsDateTime(46023.0);  // 1 January 2026
    table.FieldByName("active").SetAsBoolean(true);
    table.Post();
    if (i % 5000 == 4999) {
      db.Commit(false);
      db.StartTransaction();
    }
  }
  db.Commit();
  table.Close();
  db.Close();
}

// Runs events until the viewport was painted once more than `before` (a bounded wait).
void WaitForPaint(QTableView& view, TPaintCounter& counter, int before) {
  // At most 1,000 rounds, so a view that never paints cannot hang the benchmark; the measured time
  // then includes the whole wait.
  for (int i = 0; i < 1000 && counter.Paints <= before; ++i) {
    QApplication::processEvents();
    // Asks for a repaint when processing events did not bring one.
    if (counter.Paints <= before) view.viewport()->repaint();
  }
}

// One measurement: the two times in milliseconds and the model's row-read count afterwards.
struct TTimes {
  double OpenToPaintMs = 0;
  double EndToPaintMs = 0;
  int RowReads = 0;
};

// The grid over the table itself, or over the main window's live record list.
TTimes Measure(const std::string& path, bool query) {
  vlm::TVLMDatabase db;
  OpenBook(db, path);
  vlm::TVLMTable passwds;
  passwds.SetDatabase(&db);
  passwds.SetTableName("passwds");
  vlm::TVLMQuery list;
  list.SetDatabase(&db);
  list.SetSQLText(
      "Select itemCat,itemName,UserName,passes,URL,itemNotes,DateCreated,itemFlag,active From "
      "passwds WHERE active=True ORDER By itemCat Asc");
  list.SetRequestLive(true);
  // Chooses the plain table or the live query; the source and model below work on either through
  // the dataset base.
  vlm::TVLMDataSet& table = query ? static_cast<vlm::TVLMDataSet&>(list) : passwds;
  vlm::TVLMDataSource source(&table);
  QTableView view;
  view.resize(900, 700);
  brindle::qt::TRecordGridModel model(source);
  model.SetFieldNames({"itemCat", "itemName", "UserName", "passes", "URL"});
  // The passes column is shown masked.
  model.SetColumnMasked("passes", true);
  model.AttachView(view);
  TPaintCounter counter;
  // The filter goes on the viewport, where the rows are painted.
  view.viewport()->installEventFilter(&counter);
  view.show();
  // Paints caused by showing the empty view happen here, so they count into before and not into
  // the timed open.
  QApplication::processEvents();

  TTimes times;
  int before = counter.Paints;
  auto start = Clock::now();
  // The clock starts before Open, so opening the dataset is part of the first time.
  table.Open();
  WaitForPaint(view, counter, before);
  times.OpenToPaintMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

  before = counter.Paints;
  start = Clock::now();
  // sendEvent delivers the key press at once, inside the timed span.
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
  QApplication::sendEvent(&view, &end);
  WaitForPaint(view, counter, before);
  times.EndToPaintMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Read after both steps, so it covers the open and the jump together.
  times.RowReads = static_cast<int>(model.RowReads());
  // Only warns: the times are still reported when Ctrl+End did not reach the last record.
  if (table.RecNo() != table.RecordCount())
    std::fprintf(stderr, "warning: Ctrl+End left the dataset on record %lld of %lld\n",
                 static_cast<long long>(table.RecNo()),
                 static_cast<long long>(table.RecordCount()));
  table.Close();
  db.Close();
  return times;
}

// Sorts a copy and takes the middle; with an even count it takes the upper middle, so four values
// give index 2.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // An explicitly set platform is kept; otherwise offscreen is used.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // At least one round, so Median always gets a value.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vlm-bench-grid";
  std::filesystem::create_directories(dir);

  const int sizes[] = {1000, 100000};
  std::string paths[2];
  for (int s = 0; s < 2; ++s) {
    // paths[s] pairs with sizes[s], so index 0 is the 1,000-record book and index 1 the
    // 100,000-record one.
    paths[s] = (dir / ("book" + std::to_string(sizes[s]) + ".vlm")).string();
    const auto made = Clock::now();
    MakeBook(paths[s], sizes[s]);
    std::printf("book of %d records written in %.0f ms\n", sizes[s],
                std::chrono::duration<double, std::milli>(Clock::now() - made).count());
  }
  // Both modes are measured on the same two books.
  for (const bool query : {false, true}) {
    std::printf("%s\n",
                query ? "over the live record list (ORDER BY itemCat)" : "over the table passwds");
    double open[2] = {0, 0};
    double end[2] = {0, 0};
    for (int s = 0; s < 2; ++s) {
      std::vector<double> opens, ends;
      int reads = 0;
      for (int r = 0; r < rounds; ++r) {
        const TTimes t = Measure(paths[s], query);
        opens.push_back(t.OpenToPaintMs);
        ends.push_back(t.EndToPaintMs);
        // Keeps the row-read count of the last round only.
        reads = t.RowReads;
      }
      open[s] = Median(opens);
      end[s] = Median(ends);
      std::printf(
          "  %7d records: open to first paint %8.2f ms, Ctrl+End to paint %8.2f ms "
          "(%d rows read)\n",
          sizes[s], open[s], end[s], reads);
    }
    // open[1] / open[0] divides the 100,000-record median by the 1,000-record median.
    std::printf("  ratio 100k/1k: open to paint %.2fx, Ctrl+End to paint %.2fx (goal under 2x)\n",
                open[1] / open[0], end[1] / end[0]);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
