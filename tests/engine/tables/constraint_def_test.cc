// Constraints: the names of unnamed ones, the constraints primary and unique indexes imply,
// the lookup of their targets, and copies of a polymorphic list.
#include "engine/tables/constraint_def.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/file/exception.h"
#include "support/engine_errors.h"

namespace vlm {
namespace {

using test::NativeErrorOf;
using C = TVLMColumnType;

TEST(ConstraintFromIndex, PrimaryAndUniqueIndexesNameTheirColumns) {
  // Which constraint an index yields is set by its last two flags: the fourth (true here) gives a
  // primary key, the third (true for "U" below) gives a unique constraint, and neither gives none.
  TVLMIndexDef primary("PK_passwds", {{"itemID"}}, false, true);
  primary.SetObjectID(9);
  auto pk = VLMConstraintFromIndex(primary);
  ASSERT_NE(pk, nullptr);
  EXPECT_EQ(pk->ConstraintType(), TVLMConstraintType::PrimaryKey);
  // The name is the kind prefix followed by each column name after a "$". Here one column gives
  // "C_PK$itemID". The index's own name and object ID become the constraint's target name and
  // target ID.
  EXPECT_EQ(pk->Name(), std::string("C_PK") + "$" + "itemID");
  EXPECT_EQ(pk->TargetName(), "PK_passwds");
  EXPECT_EQ(pk->TargetID(), 9);
  // The dynamic_cast checks that the concrete class is the primary subclass, not only that the
  // reported type is PrimaryKey.
  ASSERT_NE(dynamic_cast<TVLMConstraintDefPrimary*>(pk.get()), nullptr);

  TVLMIndexDef unique("U", {{"a"}, {"b"}}, true, false);
  auto u = VLMConstraintFromIndex(unique);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->ConstraintType(), TVLMConstraintType::Unique);
  // Two columns add two "$"-separated parts in index order, giving "C_Unique$a$b".
  EXPECT_EQ(u->Name(), "C_Unique$a$b");
  // The static_cast is sound only because the Unique check above has already passed.
  const auto& columns = static_cast<TVLMConstraintDefUnique&>(*u).Columns();
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[1].FieldName, "b");

  // This index sets neither flag, so no constraint comes back.
  EXPECT_EQ(VLMConstraintFromIndex(TVLMIndexDef("plain", {{"a"}})), nullptr);
}

TEST(ConstraintNames, UnnamedConstraintsGetTableAndFieldNames) {
  TVLMConstraintDefs constraints;
  constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("", "itemName"));
  constraints.Add(std::make_unique<TVLMConstraintDefCheck>("", "itemName"));
  constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("Mine", "URL"));
  // NameUnnamed fills only empty names, as "$" + kind + "$" + table + "$" + field. The explicitly
  // named "Mine" is kept unchanged.
  constraints.NameUnnamed("passwds");
  EXPECT_EQ(constraints[0].Name(),
            std::string("$") + "C_NotNull" + "$" + "passwds" + "$" + "itemName");
  EXPECT_EQ(constraints[1].Name(), "$C_Check$passwds$itemName");
  EXPECT_EQ(constraints[2].Name(), "Mine");
}

TEST(ConstraintNames, ATakenNameGetsANumberBelow65535) {
  TVLMConstraintDefs constraints;
  // This name is exactly what the two unnamed constraints below would get, so each must take a
  // numeric suffix. The test fixes only that the suffixes are digits, below 65535 and distinct,
  // not which numbers are used.
  constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("$C_NotNull$t$f", "f"));
  constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("", "f"));
  constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("", "f"));
  constraints.NameUnnamed("t");
  const std::string base = "$C_NotNull$t$f";
  for (int i : {1, 2}) {
    const std::string& name = constraints[i].Name();
    ASSERT_GT(name.size(), base.size());
    EXPECT_EQ(name.substr(0, base.size()), base);
    std::string suffix = name.substr(base.size());
    // npos means every character is a digit. An empty suffix would also pass here, but the size
    // check above already rules it out.
    EXPECT_EQ(suffix.find_first_not_of("0123456789"), std::string::npos) << name;
    EXPECT_LT(std::stol(suffix), 65535);
  }
  EXPECT_NE(constraints[1].Name(), constraints[2].Name());
}

TEST(ConstraintNames, AGeneratedNameLongerThan255BytesIsRefused) {
  TVLMConstraintDefs constraints;
  // The generated name would be "$C_NotNull$table$" (17 bytes) plus 240 bytes, which is 257 and
  // over the 255 limit.
  constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("", std::string(240, 'f')));
  EXPECT_EQ(NativeErrorOf([&] { constraints.NameUnnamed("table"); }), kVLMErrConstraintNameTooLong);
  // A refused name leaves the constraint unnamed rather than holding a truncated name.
  EXPECT_TRUE(constraints[0].Name().empty());
}

class ResolveTest : public ::testing::Test {
 protected:
  ResolveTest() {
    fields.AddNew("a", C::Integer).SetObjectID(2);
    fields.AddNew("b", C::Integer).SetObjectID(3);
    // The index column is "A" while the field is "a". The FieldID of 2 expected below shows that
    // column lookup ignores case; the check on "B" shows the same.
    indexes.AddNew("PK", {{"A"}}, true, true).SetObjectID(4);
    indexes.AddNew("UB", {{"b"}}, true, false).SetObjectID(5);
  }

  TVLMFieldDefs fields;
  TVLMIndexDefs indexes;
};

TEST_F(ResolveTest, TargetsAndColumnsGetTheirIds) {
  TVLMConstraintDefs constraints;
  // This adds one constraint per index in index order, so entry 0 comes from PK and entry 1 from
  // UB.
  for (const auto& index : indexes) constraints.Add(VLMConstraintFromIndex(*index));
  constraints.Add(std::make_unique<TVLMConstraintDefCheck>("", "B"));
  constraints.ResolveTargets(fields, indexes);
  EXPECT_EQ(constraints[0].TargetID(), 4);
  EXPECT_EQ(static_cast<TVLMConstraintDefUnique&>(constraints[0]).Columns()[0].FieldID, 2);
  EXPECT_EQ(constraints[1].TargetID(), 5);
  EXPECT_EQ(static_cast<TVLMConstraintDefUnique&>(constraints[1]).Columns()[0].FieldID, 3);
  // A check constraint resolves to the field's object ID, not to an index.
  EXPECT_EQ(constraints[2].TargetID(), 3);
}

TEST_F(ResolveTest, MissingTargetsRaiseTheCodeOfTheirKind) {
  struct Case {
    std::unique_ptr<TVLMConstraintDef> constraint;
    int32_t code;
    const char* message;
  };
  // key builds a primary or unique constraint with the given target index and one column whose
  // field ID starts at 0, so resolution has to fill it in.
  auto key = [](bool primary, const char* index, const char* field) {
    std::unique_ptr<TVLMConstraintDefUnique> c;
    if (primary)
      c = std::make_unique<TVLMConstraintDefPrimary>("k");
    else
      c = std::make_unique<TVLMConstraintDefUnique>("k");
    c->SetTargetName(index);
    c->Columns().push_back({field, 0});
    return c;
  };
  // Primary and unique constraints raise different codes for a missing index and for a missing
  // field, while not-null and check share one code.
  Case cases[] = {
      {key(true, "nope", "a"), 30325, "Index 'nope' not found"},
      {key(false, "nope", "a"), 30326, "Index 'nope' not found"},
      {key(true, "PK", "zz"), 30331, "Field 'zz' not found"},
      {key(false, "UB", "zz"), 30332, "Field 'zz' not found"},
      {std::make_unique<TVLMConstraintDefNotNull>("n", "zz"), 30027, "Field 'zz' not found"},
      {std::make_unique<TVLMConstraintDefCheck>("c", "zz"), 30027, "Field 'zz' not found"},
  };
  for (Case& c : cases) {
    // Each case gets a fresh list, so a constraint left over from an earlier case cannot raise
    // first.
    TVLMConstraintDefs constraints;
    constraints.Add(std::move(c.constraint));
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { constraints.ResolveTargets(fields, indexes); }, &message),
              c.code);
    // Only a substring of the message is required, so surrounding text may vary.
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST(ConstraintDefs, CopiesKeepEachKindAndOwnTheirItems) {
  TVLMConstraintDefs constraints;
  auto& check = constraints.Add(std::make_unique<TVLMConstraintDefCheck>("c", "f"));
  TVLMVariant low(TVLMStorageType::Integer);
  low.SetAsInteger(3);
  check.SetMinValue(low);
  constraints.Add(std::make_unique<TVLMConstraintDefPrimary>("p"));
  // The copy must be deep: it has distinct objects, the Check keeps its minimum value of 3, and
  // the second entry is still the primary subclass.
  TVLMConstraintDefs copy(constraints);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_NE(&copy[0], &constraints[0]);
  EXPECT_EQ(static_cast<TVLMConstraintDefCheck&>(copy[0]).MinValue().AsInteger(), 3);
  EXPECT_NE(dynamic_cast<TVLMConstraintDefPrimary*>(&copy[1]), nullptr);
  // Deleting from the original leaves the copy's first item readable, so each list owns its own
  // items.
  constraints.Delete(0);
  EXPECT_EQ(copy[0].Name(), "c");
  // "C" finds "c", so name lookup ignores case. After the delete, the original holds only "p" and
  // returns -1.
  EXPECT_EQ(constraints.IndexOfName("C"), -1);
  EXPECT_EQ(copy.IndexOfName("C"), 0);
}

}  // namespace
}  // namespace vlm
