// The common-type matrix, checked cell by cell against the table as published (cells "A/B"
// give the result without and with temporal preference), and the common column type.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/sql/variant.h"

namespace vlm {
namespace {

using S = TVLMStorageType;

// The tests cast a position in this list straight to a storage type, so the order must match the
// enum's numbering. Codes gives each name its position from 1 to 24, and "-" is 0, the Unknown
// type.
const char* const kColumns =
    "CH WC ST WS SI SM IN LI BY WO CA SG FL EX DA TI DT BL ME WM LO CU BS VB";

// One line per left type, in the same column order; "-" is no common type.
const char* const kRows[] = {
    "CH | CH | WC | ST | WS | CH | CH | CH | CH | CH | CH | CH | CH | CH | CH | CH/DA | CH/TI | "
    "CH/DT | - | CH | WC | CH | CH | - | -",
    "WC | WC | WC | WC | WS | WC | WC | WC | WC | WC | WC | WC | WC | WC | WC | WC/DA | WC/TI | "
    "WC/DT | - | WC | WC | WC | WC | - | -",
    "ST | ST | WC | ST | WS | ST | ST | ST | ST | ST | ST | ST | ST | ST | ST | ST/DA | ST/TI | "
    "ST/DT | - | ST | WS | ST | ST | - | -",
    "WS | WS | WS | WS | WS | WS | WS | WS | WS | WS | WS | WS | WS | WS | WS | WS/DA | WS/TI | "
    "WS/DT | - | WS | WS | WS | WS | - | -",
    "SI | CH | WC | ST | WS | SI | SM | IN | LI | SM | WO | CA | SG | FL | EX | DA | TI | DT | - | "
    "- | - | SI | CU | - | -",
    "SM | CH | WC | ST | WS | SM | SM | IN | LI | SM | WO | CA | SG | FL | EX | DA | TI | DT | - | "
    "- | - | SM | CU | - | -",
    "IN | CH | WC | ST | WS | IN | IN | IN | LI | IN | IN | LI | SG | FL | EX | DA | TI | DT | - | "
    "- | - | IN | CU | - | -",
    "LI | CH | WC | ST | WS | LI | LI | LI | LI | LI | LI | LI | SG | FL | EX | DA | TI | DT | - | "
    "- | - | LI | CU | - | -",
    "BY | CH | WC | ST | WS | SM | SM | IN | LI | BY | WO | CA | SG | FL | EX | DA | TI | DT | - | "
    "- | - | BY | CU | - | -",
    "WO | CH | WC | ST | WS | IN | IN | IN | LI | WO | WO | CA | SG | FL | EX | DA | TI | DT | - | "
    "- | - | WO | CU | - | -",
    "CA | CH | WC | ST | WS | LI | LI | LI | LI | CA | CA | CA | SG | FL | EX | DA | TI | DT | - | "
    "- | - | CA | CU | - | -",
    "SG | CH | WC | ST | WS | SG | SG | SG | SG | SG | SG | SG | SG | FL | EX | DA | TI | DT | - | "
    "- | - | SG | CU | - | -",
    "FL | CH | WC | ST | WS | FL | FL | FL | FL | FL | FL | FL | FL | FL | EX | DA | TI | DT | - | "
    "- | - | FL | CU | - | -",
    "EX | CH | WC | ST | WS | EX | EX | EX | EX | EX | EX | EX | EX | EX | EX | DA | TI | DT | - | "
    "- | - | EX | CU | - | -",
    "DA | CH/DA | WC/DA | ST/DA | WS/DA | DA | DA | DA | DA | DA | DA | DA | DA | DA | DA | DA | "
    "DT | DT | - | - | - | - | - | - | -",
    "TI | CH/TI | WC/TI | ST/TI | WS/TI | TI | TI | TI | TI | TI | TI | TI | TI | TI | TI | DT | "
    "TI | DT | - | - | - | - | - | - | -",
    "DT | CH/DT | WC/DT | ST/DT | WS/DT | DT | DT | DT | DT | DT | DT | DT | DT | DT | DT | DT | "
    "DT | DT | - | - | - | - | - | - | -",
    "BL | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | "
    "- | -",
    "ME | CH | WC | ST | WS | - | - | - | - | - | - | - | - | - | - | - | - | - | - | CH | WC | - "
    "| - | - | -",
    "WM | WC | WC | WS | WS | - | - | - | - | - | - | - | - | - | - | - | - | - | - | WC | WC | - "
    "| - | - | -",
    "LO | CH | WC | ST | WS | SI | SM | IN | LI | BY | WO | CA | SG | FL | EX | - | - | - | - | - "
    "| - | LO | - | - | -",
    "CU | CH | WC | ST | WS | CU | CU | CU | CU | CU | CU | CU | SG | FL | EX | - | - | - | - | - "
    "| - | - | CU | - | -",
    "BS | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | "
    "- | -",
    "VB | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | "
    "- | -",
};

// Splits on a separator that may be several characters long and keeps empty pieces. For example,
// Split("CH/DA", "/") gives {"CH", "DA"}, while a cell with no "/" gives a single piece.
std::vector<std::string> Split(const std::string& text, const std::string& by) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at; (at = text.find(by, start)) != std::string::npos; start = at + by.size())
    out.push_back(text.substr(start, at - start));
  // The text after the last separator is always pushed, so the result holds one more piece than
  // there are separators, and never zero pieces.
  out.push_back(text.substr(start));
  return out;
}

// Starts from the "-" entry, then numbers each whitespace-separated name in turn. A repeated name
// would overwrite its earlier entry and leave the map short, and the size check in the test
// catches that.
std::map<std::string, int> Codes() {
  std::map<std::string, int> codes{{"-", 0}};
  std::istringstream in(kColumns);
  std::string name;
  for (int code = 1; in >> name; ++code) codes[name] = code;
  return codes;
}

TEST(CommonTypeTest, EveryCellWithAndWithoutTemporalPreference) {
  auto codes = Codes();
  // 24 type names plus "-" give 25 entries.
  ASSERT_EQ(codes.size(), 25u);
  ASSERT_EQ(std::size(kRows), 24u);
  int cells = 0;
  for (int left = 1; left <= 24; ++left) {
    auto row = Split(kRows[left - 1], " | ");
    // Each row is its own label followed by 24 cells, so it splits into 25 pieces.
    ASSERT_EQ(row.size(), 25u) << kRows[left - 1];
    // The row label must equal the row's position, so a row written out of order fails before any
    // of its cells are compared.
    ASSERT_EQ(codes.at(row[0]), left);
    for (int right = 1; right <= 24; ++right) {
      auto cell = Split(row[right], "/");
      int plain = codes.at(cell[0]);
      // A cell without "/" gives the same result for both flags. For example, row CH under column
      // DA reads "CH/DA": the plain result is CH (1) and the temporal result is DA (15).
      int temporal = codes.at(cell.size() == 2 ? cell[1] : cell[0]);
      auto l = static_cast<S>(left), r = static_cast<S>(right);
      EXPECT_EQ(static_cast<int>(CommonType(l, r, false)), plain)
          << row[0] << " with column " << right;
      EXPECT_EQ(static_cast<int>(CommonType(l, r, true)), temporal)
          << row[0] << " with column " << right;
      ++cells;
    }
  }
  // Every pair of the 24 types is checked once: 24 × 24 = 576.
  EXPECT_EQ(cells, 576);
}

// Unknown on either side gives Unknown, whichever value the preference flag has.
TEST(CommonTypeTest, TypeZeroGivesZero) {
  for (int t = 0; t <= 24; ++t) {
    EXPECT_EQ(CommonType(S::Unknown, static_cast<S>(t), false), S::Unknown);
    EXPECT_EQ(CommonType(static_cast<S>(t), S::Unknown, true), S::Unknown);
  }
  // 25 is one past the last code, and it also gives Unknown.
  EXPECT_EQ(CommonType(static_cast<S>(25), S::Integer, false), S::Unknown);
}

// The table is not symmetric. The SI row has WO under column WO, but the WO row has IN under
// column SI, so argument order matters.
TEST(CommonTypeTest, NotSymmetric) {
  EXPECT_EQ(CommonType(S::ShortInt, S::Word, false), S::Word);
  EXPECT_EQ(CommonType(S::Word, S::ShortInt, false), S::Integer);
  EXPECT_EQ(CommonType(S::Single, S::Currency, false), S::Currency);
  EXPECT_EQ(CommonType(S::Currency, S::Single, false), S::Single);
}

TEST(CommonTypeTest, CommonColumnType) {
  using C = TVLMColumnType;
  // The left column type wins when its storage type is the common one.
  EXPECT_EQ(CommonColumnType(C::AutoInc, C::SmallInt), C::AutoInc);
  // Else the right one.
  EXPECT_EQ(CommonColumnType(C::SmallInt, C::AutoIncLargeInt), C::AutoIncLargeInt);
  // Else the first column type of the common storage type: WORD with SHORTINT is INTEGER.
  EXPECT_EQ(CommonColumnType(C::Word, C::ShortInt), C::Integer);
  EXPECT_EQ(CommonColumnType(C::Guid, C::Integer), C::Guid);
  // In the ME row the ME column reads CH, so two Memo columns fall back to the first column type
  // of that storage type, which is Char.
  EXPECT_EQ(CommonColumnType(C::Memo, C::Memo), C::Char);
  // The ST row reads "ST/DA" under DA, so without preference the left storage type is the common
  // one and String is kept.
  EXPECT_EQ(CommonColumnType(C::String, C::Date), C::String);
  EXPECT_EQ(CommonColumnType(C::String, C::TimeStamp, true), C::TimeStamp);
  // Every cell of the BL row is "-", so there is no common storage type and the result is Unknown.
  EXPECT_EQ(CommonColumnType(C::Blob, C::Integer), C::Unknown);
}

}  // namespace
}  // namespace vlm
