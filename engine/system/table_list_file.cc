// The table list: loading it (every entry read from the file checked like a new table's name),
// finding, adding, deleting and renaming tables, and writing it back whole.
#include "engine/system/table_list_file.h"

#include <cstring>
#include <unordered_set>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"

namespace vlm {

// Names of different length never match. Only a–z are folded to upper case, so "Orders" equals
// "ORDERS", while bytes outside ASCII must match exactly.
bool SameObjectName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : char(c); };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

namespace {
// Refuses an empty name and one over 255 bytes, because the entry keeps the name's length in a
// single byte.
void CheckName(const std::string& name) {
  if (name.empty()) throw EDatabaseError("Table name missing");
  if (name.size() > TVLMTableListFile::kMaxNameBytes)
    throw EDatabaseError("Table name '" + name + "' is longer than 255 bytes");
}
}  // namespace

TVLMTableListFile::TVLMTableListFile(TVLMDiskPageManager& pages)
    : file_(pages, static_cast<uint16_t>(TVLMPageType::TableList)) {}

// The new file holds zero bytes, so a Load right after it yields no tables.
int32_t TVLMTableListFile::Create() {
  entries_.clear();
  return file_.Create(kVLMSystemSession);
}

// Only records the first page; the entries stay as they were until Load.
void TVLMTableListFile::Open(int32_t firstPage) {
  if (file_.IsOpen()) throw EVLMException(30393, "Table list file already opened.");
  file_.Open(firstPage);
}

// Dropping the entries keeps a later Open from finding tables of the list that was closed.
void TVLMTableListFile::Close() {
  file_.Close();
  entries_.clear();
}

void TVLMTableListFile::Load() {
  std::vector<uint8_t> bytes = file_.ReadAll(kVLMSystemSession);
  // Entries come from the file: each must be whole and name a table as CreateTable would accept
  // it (a non-empty name, unique regardless of case), or the list is damaged.
  if (bytes.size() % kEntrySize != 0) throw EVLMException(20237, "Invalid database format");
  // Entries are built aside and moved in only at the end, so a damaged entry leaves the loaded
  // list unchanged.
  std::vector<TVLMTableListEntry> entries;
  entries.reserve(bytes.size() / kEntrySize);
  std::unordered_set<std::string> names;  // upper-cased as SameObjectName compares them
  for (size_t i = 0; i < bytes.size(); i += kEntrySize) {
    const uint8_t* e = bytes.data() + i;
    TVLMTableListEntry entry;
    entry.Name.assign(reinterpret_cast<const char*>(e + 1), e[0]);  // at most 255 of 255 bytes
    // The four 4-byte fields sit at offsets 256, 260, 264 and 268 and fill the entry to 272 bytes.
    entry.TableId = GetI32(e + 256);
    entry.MetadataPage = GetI32(e + 260);
    entry.MostUpdatedPage = GetI32(e + 264);
    entry.LocksPage = GetI32(e + 268);
    std::string folded = entry.Name;
    for (char& c : folded)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // An empty name, or a second name equal to an earlier one after folding, marks the list as
    // damaged.
    if (entry.Name.empty() || !names.insert(std::move(folded)).second)
      throw EVLMException(20237, "Invalid database format");
    entries.push_back(std::move(entry));
  }
  entries_ = std::move(entries);
}

void TVLMTableListFile::Save() {
  // Zero-filled, so the bytes after a short name are zeros.
  std::vector<uint8_t> bytes(entries_.size() * kEntrySize, 0);
  for (size_t i = 0; i < entries_.size(); ++i) {
    uint8_t* e = bytes.data() + i * kEntrySize;
    const TVLMTableListEntry& entry = entries_[i];
    // The cast keeps the length exactly, since CheckName and Load limit names to 255 bytes.
    e[0] = static_cast<uint8_t>(entry.Name.size());
    std::memcpy(e + 1, entry.Name.data(), entry.Name.size());
    PutI32(e + 256, entry.TableId);
    PutI32(e + 260, entry.MetadataPage);
    PutI32(e + 264, entry.MostUpdatedPage);
    PutI32(e + 268, entry.LocksPage);
  }
  // The whole list is rewritten on each change; three tables make 816 bytes.
  file_.WriteWhole(kVLMSystemSession, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// A linear scan that returns the first case-folded match; a loaded list holds at most one.
std::vector<TVLMTableListEntry>::const_iterator TVLMTableListFile::Locate(
    const std::string& name) const {
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (SameObjectName(it->Name, name)) return it;
  return entries_.end();
}

void TVLMTableListFile::Add(const TVLMTableListEntry& entry) {
  CheckName(entry.Name);
  if (Locate(entry.Name) != entries_.end())
    throw EVLMException(30395, "Cannot create table. Table '%s' already exists", {entry.Name});
  entries_.push_back(entry);
  Save();
}

TVLMTableListEntry TVLMTableListFile::Find(const std::string& name) const {
  auto it = Locate(name);
  if (it == entries_.end()) throw EVLMException(30396, "Table '%s' not exists.", {name});
  return *it;
}

bool TVLMTableListFile::Contains(const std::string& name) const {
  return Locate(name) != entries_.end();
}

void TVLMTableListFile::Delete(const std::string& name) {
  auto it = Locate(name);
  if (it == entries_.end()) throw EVLMException(30405, "Table '%s' not exists.", {name});
  entries_.erase(it);
  Save();
}

void TVLMTableListFile::Rename(const std::string& oldName, const std::string& newName) {
  auto it = Locate(oldName);
  if (it == entries_.end()) throw EVLMException(30397, "Table '%s' not exists.", {oldName});
  CheckName(newName);
  auto other = Locate(newName);
  // Renaming a table to its own name in another case is allowed, because the match is that same
  // entry.
  if (other != entries_.end() && other != it)
    throw EVLMException(30395, "Cannot create table. Table '%s' already exists", {newName});
  // Locate returns a const iterator, so the entry is changed through its index.
  entries_[static_cast<size_t>(it - entries_.begin())].Name = newName;
  Save();
}

std::vector<std::string> TVLMTableListFile::Names() {
  // Rereads the file, so the names are those the system session now holds.
  Load();
  std::vector<std::string> names;
  for (const auto& e : entries_) names.push_back(e.Name);
  return names;
}

}  // namespace vlm
