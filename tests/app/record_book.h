// Password files with invented records for the record list tests: a new book made by the
// program's own creation routine, then filled through a table component.
#pragma once

#include <string>
#include <vector>

#include "app/password_file.h"
#include "dataset/table.h"
#include "engine/file/database.h"

namespace brindle::test {

struct TInventedRecord {
  std::string category;
  std::string name;
  std::string user;
  std::string password;
  std::string url;
  std::string notes;
  bool active = true;
};

// Writes a new password file at `path` holding `records` in the given order.
inline void WriteRecordBook(const std::string& path, const std::string& masterPassword,
                            const std::vector<TInventedRecord>& records) {
  CreatePasswordFile(path, masterPassword);
  vlm::TVLMDatabase db;
  db.SetDatabaseName("recordbook");
  db.SetDatabaseFileName(path);
  db.SetPassword(masterPassword);
  db.Open();
  vlm::TVLMTable table;
  table.SetDatabase(&db);
  table.SetTableName(std::string(kTablePasswds));
  table.Open();
  for (const TInventedRecord& r : records) {
    table.Append();
    auto text = [&table](const char* field, const std::string& value) {
      if (!value.empty()) table.FieldByName(field).SetAsString(value);
    };
    text("itemCat", r.category);
    text("itemName", r.name);
    text("UserName", r.user);
    text("passes", r.password);
    text("URL", r.url);
    text("itemNotes", r.notes);
    table.FieldByName("DateCreated").SetAsDateTime(45300.0);  // a day in January 2024
    table.FieldByName("itemFlag").SetAsBoolean(false);
    table.FieldByName("active").SetAsBoolean(r.active);
    table.Post();
  }
  table.Close();
  db.Close();
}

// A small book: two categories, mixed letter case, a quote in a name, one archived record.
inline std::vector<TInventedRecord> SampleRecords() {
  return {
      {"Forums", "abacus club", "ann", "pw-one", "https://abacus.example", "first notes", true},
      {"Banking", "ABC savings", "bob", "pw-two", "", "second notes", true},
      {"Misc", "o'brien games", "cid", "pw-three", "ftp://files.example", "", true},
      {"Banking", "Zeta loans", "dee", "pw-four", "zeta.example", "fourth notes", true},
      {"Forums", "about town", "eve", "pw-five", "", "", false},
  };
}

}  // namespace brindle::test
