// Dataset field and index definitions to the engine's definitions and back.
#include "dataset/def_conversion.h"

#include <memory>
#include <utility>

namespace vlm {

namespace {

// True when some not-null constraint's target matches the field name under VLMSameObjectName.
bool HasNotNull(const TVLMConstraintDefs& constraints, std::string_view fieldName) {
  for (const auto& c : constraints)
    if (c->ConstraintType() == TVLMConstraintType::NotNull &&
        VLMSameObjectName(c->TargetName(), fieldName))
      return true;
  return false;
}

// The first check constraint on the field, or nullptr; any later one is never read.
const TVLMConstraintDefCheck* CheckOf(const TVLMConstraintDefs& constraints,
                                      std::string_view fieldName) {
  for (const auto& c : constraints)
    if (c->ConstraintType() == TVLMConstraintType::Check &&
        VLMSameObjectName(c->TargetName(), fieldName))
      return static_cast<const TVLMConstraintDefCheck*>(c.get());
  return nullptr;
}

// A missing bound is Null of the field's storage type, which is how it is stored.
TVLMVariant Bound(const TVLMVariant& value, TVLMStorageType storageType) {
  TVLMVariant bound;
  // A Null bound is cleared to the storage type, so a check with only a minimum keeps a typed Null
  // maximum.
  if (value.IsNull())
    bound.Clear(storageType);
  else
    bound.Assign(value, true);
  return bound;
}

}  // namespace

void VLMFieldDefsFromAdv(const TVLMAdvFieldDefs& advFields, TVLMFieldDefs& fields,
                         TVLMConstraintDefs& constraints) {
  // Fields and constraints are built in copies, so a raise from the type mapping or from Assign
  // leaves both arguments as they were.
  TVLMFieldDefs built;
  TVLMConstraintDefs added(constraints);
  for (const TVLMAdvFieldDef& adv : advFields) {
    auto field =
        std::make_unique<TVLMFieldDef>(adv.Name, FieldTypeToColumnType(adv.DataType), adv.Size);
    field->SetDefaultValue(adv.DefaultValue);
    field->SetBlobCompressionAlgorithm(adv.BlobCompressionAlgorithm);
    field->SetBlobCompressionMode(adv.BlobCompressionMode);
    field->SetBlobBlockSize(adv.BlobBlockSize);
    field->SetAutoincIncrement(adv.AutoincIncrement);
    field->SetAutoincInitialValue(adv.AutoincInitialValue);
    field->SetAutoincMinValue(adv.AutoincMinValue);
    field->SetAutoincMaxValue(adv.AutoincMaxValue);
    field->SetAutoincCycled(adv.AutoincCycled);
    // Read before the move below, which empties `field`.
    TVLMStorageType storageType = field->StorageType();
    built.Add(std::move(field));

    // One not-null constraint per required field, whoever asked for it before.
    if (adv.Required && !HasNotNull(added, adv.Name))
      added.Add(std::make_unique<TVLMConstraintDefNotNull>("", adv.Name));
    // Either bound alone is enough for a check, and both go into one constraint.
    if (!adv.MinValue.IsNull() || !adv.MaxValue.IsNull()) {
      auto check = std::make_unique<TVLMConstraintDefCheck>("", adv.Name);
      check->SetMinValue(Bound(adv.MinValue, storageType));
      check->SetMaxValue(Bound(adv.MaxValue, storageType));
      added.Add(std::move(check));
    }
  }
  // Assign refuses repeated names before anything is replaced.
  fields.Assign(built);
  // Constraints are replaced only after fields.Assign returned, so the two change together.
  constraints = std::move(added);
}

void VLMIndexDefsFromAdv(const TVLMAdvIndexDefs& advIndexes, TVLMIndexDefs& indexes,
                         TVLMConstraintDefs& constraints) {
  // Unlike the field conversion, constraints are appended as each index is made, while `indexes`
  // is replaced only after the loop.
  TVLMIndexDefs built;
  for (const TVLMAdvIndexDef& adv : advIndexes) {
    TVLMIndexDef& index = built.AddNew(adv.Name, adv.Columns, adv.Unique, adv.Primary);
    // Only an index that implies a constraint, as VLMConstraintFromIndex decides, adds one.
    if (auto constraint = VLMConstraintFromIndex(index)) constraints.Add(std::move(constraint));
  }
  indexes = std::move(built);
}

TVLMAdvFieldDefs VLMAdvFieldDefsFromEngine(const TVLMFieldDefs& fields,
                                           const TVLMConstraintDefs& constraints) {
  TVLMAdvFieldDefs result;
  for (const auto& field : fields) {
    // The dataset type is mapped back from the column type; ftAutoInc is then tested for the
    // required mark.
    TVLMFieldType dataType = ColumnTypeToFieldType(field->ColumnType());
    // Unsized column types report size 0; an autoinc field is never marked required, even when a
    // not-null constraint targets it.
    TVLMAdvFieldDef& adv = result.Add(
        field->Name(), dataType, IsSizedColumnType(field->ColumnType()) ? field->Size() : 0,
        dataType != ftAutoInc && HasNotNull(constraints, field->Name()));
    adv.DefaultValue.Assign(field->DefaultValue(), true);
    // Without a check constraint, MinValue and MaxValue are not assigned here.
    if (const TVLMConstraintDefCheck* check = CheckOf(constraints, field->Name())) {
      adv.MinValue.Assign(check->MinValue(), true);
      adv.MaxValue.Assign(check->MaxValue(), true);
    }
    adv.BlobCompressionAlgorithm = field->BlobCompressionAlgorithm();
    adv.BlobCompressionMode = field->BlobCompressionMode();
    adv.BlobBlockSize = field->BlobBlockSize();
    adv.AutoincIncrement = field->AutoincIncrement();
    adv.AutoincInitialValue = field->AutoincInitialValue();
    adv.AutoincMinValue = field->AutoincMinValue();
    adv.AutoincMaxValue = field->AutoincMaxValue();
    adv.AutoincCycled = field->AutoincCycled();
  }
  return result;
}

TVLMAdvIndexDefs VLMAdvIndexDefsFromEngine(const TVLMIndexDefs& indexes) {
  TVLMAdvIndexDefs result;
  for (const auto& index : indexes) {
    if (index->Temporary()) continue;
    // Each kept index is copied by name, columns and its primary and unique flags.
    result.Add({index->Name(), index->Columns(), index->Primary(), index->Unique()});
  }
  return result;
}

}  // namespace vlm
