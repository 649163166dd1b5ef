// The common type of two operands and the common column type.
//
// The matrix is fixed and deliberately not symmetric (SHORTINT with WORD gives WORD, WORD with
// SHORTINT gives INTEGER). It is kept as the result without temporal preference; with the
// preference, text meeting a date, time or timestamp becomes that temporal type, so text
// compared with a date is read as a date.
#include <array>

#include "engine/sql/value_conversion.h"
#include "engine/sql/variant.h"

namespace vlm {
namespace {

constexpr TVLMStorageType NO = TVLMStorageType::Unknown;
constexpr TVLMStorageType CH = TVLMStorageType::Char;
constexpr TVLMStorageType WC = TVLMStorageType::WideChar;
constexpr TVLMStorageType ST = TVLMStorageType::String;
constexpr TVLMStorageType WS = TVLMStorageType::WideString;
constexpr TVLMStorageType SI = TVLMStorageType::ShortInt;
constexpr TVLMStorageType SM = TVLMStorageType::SmallInt;
constexpr TVLMStorageType IN = TVLMStorageType::Integer;
constexpr TVLMStorageType LI = TVLMStorageType::LargeInt;
constexpr TVLMStorageType BY = TVLMStorageType::Byte;
constexpr TVLMStorageType WO = TVLMStorageType::Word;
constexpr TVLMStorageType CA = TVLMStorageType::Cardinal;
constexpr TVLMStorageType SG = TVLMStorageType::Single;
constexpr TVLMStorageType FL = TVLMStorageType::Float;
constexpr TVLMStorageType EX = TVLMStorageType::Extended;
constexpr TVLMStorageType DA = TVLMStorageType::Date;
constexpr TVLMStorageType TI = TVLMStorageType::Time;
constexpr TVLMStorageType DT = TVLMStorageType::DateTime;
constexpr TVLMStorageType LO = TVLMStorageType::Logical;
constexpr TVLMStorageType CU = TVLMStorageType::Currency;

using Row = std::array<TVLMStorageType, 24>;

// Rows and columns in storage-type order 1..24:
// CH WC ST WS SI SM IN LI BY WO CA SG FL EX DA TI DT BL ME WM LO CU BS VB
constexpr std::array<Row, 24> kMatrix = {{
    /*CH*/ {CH, WC, ST, WS, CH, CH, CH, CH, CH, CH, CH, CH,
            CH, CH, CH, CH, CH, NO, CH, WC, CH, CH, NO, NO},
    /*WC*/ {WC, WC, WC, WS, WC, WC, WC, WC, WC, WC, WC, WC,
            WC, WC, WC, WC, WC, NO, WC, WC, WC, WC, NO, NO},
    /*ST*/ {ST, WC, ST, WS, ST, ST, ST, ST, ST, ST, ST, ST,
            ST, ST, ST, ST, ST, NO, ST, WS, ST, ST, NO, NO},
    /*WS*/ {WS, WS, WS, WS, WS, WS, WS, WS, WS, WS, WS, WS,
            WS, WS, WS, WS, WS, NO, WS, WS, WS, WS, NO, NO},
    /*SI*/ {CH, WC, ST, WS, SI, SM, IN, LI, SM, WO, CA, SG,
            FL, EX, DA, TI, DT, NO, NO, NO, SI, CU, NO, NO},
    /*SM*/ {CH, WC, ST, WS, SM, SM, IN, LI, SM, WO, CA, SG,
            FL, EX, DA, TI, DT, NO, NO, NO, SM, CU, NO, NO},
    /*IN*/ {CH, WC, ST, WS, IN, IN, IN, LI, IN, IN, LI, SG,
            FL, EX, DA, TI, DT, NO, NO, NO, IN, CU, NO, NO},
    /*LI*/ {CH, WC, ST, WS, LI, LI, LI, LI, LI, LI, LI, SG,
            FL, EX, DA, TI, DT, NO, NO, NO, LI, CU, NO, NO},
    /*BY*/ {CH, WC, ST, WS, SM, SM, IN, LI, BY, WO, CA, SG,
            FL, EX, DA, TI, DT, NO, NO, NO, BY, CU, NO, NO},
    /*WO*/ {CH, WC, ST, WS, IN, IN, IN, LI, WO, WO, CA, SG,
            FL, EX, DA, TI, DT, NO, NO, NO, WO, CU, NO, NO},
    /*CA*/ {CH, WC, ST, WS, LI, LI, LI, LI, CA, CA, CA, SG,
            FL, EX, DA, TI, DT, NO, NO, NO, CA, CU, NO, NO},
    /*SG*/ {CH, WC, ST, WS, SG, SG, SG, SG, SG, SG, SG, SG,
            FL, EX, DA, TI, DT, NO, NO, NO, SG, CU, NO, NO},
    /*FL*/ {CH, WC, ST, WS, FL, FL, FL, FL, FL, FL, FL, FL,
            FL, EX, DA, TI, DT, NO, NO, NO, FL, CU, NO, NO},
    /*EX*/ {CH, WC, ST, WS, EX, EX, EX, EX, EX, EX, EX, EX,
            EX, EX, DA, TI, DT, NO, NO, NO, EX, CU, NO, NO},
    /*DA*/ {CH, WC, ST, WS, DA, DA, DA, DA, DA, DA, DA, DA,
            DA, DA, DA, DT, DT, NO, NO, NO, NO, NO, NO, NO},
    /*TI*/ {CH, WC, ST, WS, TI, TI, TI, TI, TI, TI, TI, TI,
            TI, TI, DT, TI, DT, NO, NO, NO, NO, NO, NO, NO},
    /*DT*/ {CH, WC, ST, WS, DT, DT, DT, DT, DT, DT, DT, DT,
            DT, DT, DT, DT, DT, NO, NO, NO, NO, NO, NO, NO},
    /*BL*/ {NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO,
            NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO},
    /*ME*/ {CH, WC, ST, WS, NO, NO, NO, NO, NO, NO, NO, NO,
            NO, NO, NO, NO, NO, NO, CH, WC, NO, NO, NO, NO},
    /*WM*/ {WC, WC, WS, WS, NO, NO, NO, NO, NO, NO, NO, NO,
            NO, NO, NO, NO, NO, NO, WC, WC, NO, NO, NO, NO},
    /*LO*/ {CH, WC, ST, WS, SI, SM, IN, LI, BY, WO, CA, SG,
            FL, EX, NO, NO, NO, NO, NO, NO, LO, NO, NO, NO},
    /*CU*/ {CH, WC, ST, WS, CU, CU, CU, CU, CU, CU, CU, SG,
            FL, EX, NO, NO, NO, NO, NO, NO, NO, CU, NO, NO},
    /*BS*/ {NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO,
            NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO},
    /*VB*/ {NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO,
            NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO},
}};

bool InRange(TVLMStorageType t) {
  return static_cast<int>(t) >= 1 && static_cast<int>(t) <= kVLMStorageTypeCount;
}

}  // namespace

TVLMStorageType CommonType(TVLMStorageType left, TVLMStorageType right, bool preferTemporal) {
  if (!InRange(left) || !InRange(right)) return TVLMStorageType::Unknown;
  if (preferTemporal) {
    if (IsTextType(left) && IsTemporalType(right)) return right;
    if (IsTemporalType(left) && IsTextType(right)) return left;
  }
  return kMatrix[static_cast<size_t>(left) - 1][static_cast<size_t>(right) - 1];
}

TVLMColumnType CommonColumnType(TVLMColumnType left, TVLMColumnType right, bool preferTemporal) {
  TVLMStorageType leftStorage = ColumnTypeToStorageType(left);
  TVLMStorageType rightStorage = ColumnTypeToStorageType(right);
  TVLMStorageType common = CommonType(leftStorage, rightStorage, preferTemporal);
  if (common == TVLMStorageType::Unknown) return TVLMColumnType::Unknown;
  if (leftStorage == common) return left;
  if (rightStorage == common) return right;
  return StorageTypeToColumnType(common);
}

}  // namespace vlm
