/*
 * Keeps a table's constraint definitions in a list that cursors can share, ties them to field and
 * index object ids, and tests records against them. LoadMetadata puts a new list in place.
 * LinkObjectIds then turns the stored field and index names into object ids, and
 * FillConstraintAutoNames names the unnamed not null and check constraints. CheckConstraints finds
 * fields only by those ids, so linking has to come before any check. Changes go through
 * FConstraintDefs.Edit() and reads through the dereference. Unique and primary-key constraints
 * come and go with their index through AddConstraintFromIndex and DeleteConstraintForIndexID.
 */
#include "engine/storage/table/ZDXBaseEngineConstraintManager.h"

#include <string>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXVariant.h"
#include "engine/storage/values/ZDXVariantConvert.h"
#include "platform/rtl/Random.h"
#include "platform/text/CaseMap.h"
#include "platform/text/Utf.h"

namespace {

// Suffixes drawn for a generated name that is taken: 0 to 65534.
constexpr std::uint32_t kAutoNameSuffixRange = 65535;

// Returns the field definition with that object id, or throws Error with the id as its argument
// when no field has it.
const TZDXFieldDef& FieldByObjectId(const TZDXFieldDefs& Defs, std::int32_t ObjectID,
                                    const TZDXError& Error) {
  auto* f = static_cast<const TZDXFieldDef*>(Defs.GetDefByObjectId(ObjectID));
  if (f == nullptr) throw EZDXException(Error, {ObjectID});
  return *f;
}

// Resolves a field name to its object id; an unknown name throws Error with the name as its
// argument.
std::int32_t FieldIdByName(const TZDXFieldDefs& Defs, const std::string& Name,
                           const TZDXError& Error) {
  const TZDXFieldDef* f = Defs.GetFieldDefByName(Name);
  if (f == nullptr) throw EZDXException(Error, {Name});
  return f->ObjectID();
}

// The field's value in Record as a value linked to the record's bytes.
void FieldValue(const TZDXFieldDef& Field, std::int32_t FieldNo, const std::uint8_t* Record,
                TZDXVariant& Value) {
  // A NULL field gives a cleared variant of the field's base type, so IsNull() holds; otherwise
  // the variant covers MemoryDataSize bytes at MemoryOffset and must not outlive Record.
  if (GetNullBit(FieldNo, Record))
    Value.Clear(Field.BaseFieldType());
  else
    Value.SetData(Record + Field.MemoryOffset(), Field.MemoryDataSize(), Field.BaseFieldType(),
                  false);
}

std::string ValueText(const TZDXVariant& Value) {
  return Value.AsAnsiString();
}

}  // namespace

// Read through the table's field manager at each call, so it always sees the current field list.
const TZDXFieldDefs& TZDXBaseConstraintManager::FieldDefs() const {
  return FTableData->FieldManager()->FieldDefs();
}

void TZDXBaseConstraintManager::LoadMetadata(rtl::TStream& Stream) {
  // A new list: cursors that opened with the old one keep it.
  FConstraintDefs.Renew().LoadFromStream(Stream);
}

void TZDXBaseConstraintManager::SaveMetadata(rtl::TStream& Stream) {
  FConstraintDefs->SaveToStream(Stream);
}

// Primary-key and unique definitions share one layout (index name plus columns), and the primary
// flag only picks which errors are raised. Not null and check hold a single column. Any other kind
// throws.
void TZDXBaseConstraintManager::LinkObjectId(TZDXConstraintDef& ConstraintDef) {
  const TZDXFieldDefs& fields = FieldDefs();
  switch (ConstraintDef.ConstraintType()) {
    case ctPK:
    case ctUnique: {
      auto& c = static_cast<TZDXConstraintDefUnique&>(ConstraintDef);
      const bool primary = c.ConstraintType() == ctPK;
      const TZDXIndexDef* index =
          FTableData->IndexManager()->IndexDefs().GetIndexDefByName(c.IndexName);
      if (index == nullptr)
        throw EZDXException(
            primary ? ZDXErrConstraintLinkPrimaryNoIndex : ZDXErrConstraintLinkUniqueNoIndex,
            {c.IndexName});
      // The index id is stored before the columns are resolved, so an unknown column throws after
      // some ids are already filled.
      c.IndexObjectID = index->ObjectID();
      for (TZDXConstraintColumn& column : c.Columns)
        column.ColumnObjectID = FieldIdByName(
            fields, column.ColumnName,
            primary ? ZDXErrConstraintLinkPrimaryNoField : ZDXErrConstraintLinkUniqueNoField);
      return;
    }
    case ctNotNull:
    case ctCheck: {
      auto& c = static_cast<TZDXColumnConstraintDef&>(ConstraintDef);
      c.ColumnObjectID = FieldIdByName(fields, c.ColumnName, ZDXErrConstraintLinkColumnNoField);
      return;
    }
    default:
      throw EZDXException(ZDXErrConstraintLinkKindUnknown);
  }
}

void TZDXBaseConstraintManager::LinkObjectIds() {
  // Goes through Edit, so the ids are written to the table's own list and not to one a cursor
  // opened with.
  TZDXConstraintDefs& defs = FConstraintDefs.Edit();
  for (std::int32_t i = 0; i < defs.Count(); ++i) LinkObjectId(*defs.GetDef(i));
}

void TZDXBaseConstraintManager::FillConstraintAutoNames() {
  TZDXConstraintDefs& defs = FConstraintDefs.Edit();
  for (std::int32_t i = 0; i < defs.Count(); ++i) {
    TZDXConstraintDef& c = *defs.GetDef(i);
    // A constraint that already has a name keeps it, whatever its kind.
    if (!c.Name().empty()) continue;
    const char* kind = c.ConstraintType() == ctNotNull ? "C_NotNull"
                       : c.ConstraintType() == ctCheck ? "C_Check"
                                                       : nullptr;
    // Only not null and check constraints get generated names; an unnamed constraint of any other
    // kind stops the whole pass.
    if (kind == nullptr) throw EZDXException(ZDXErrConstraintAutoNameKindUnknown);
    // The cast holds because only the two column kinds get past the check above.
    const auto& column = static_cast<const TZDXColumnConstraintDef&>(c);
    // For example, a not null on column A of table T gives the base "$C_NotNull$T$A".
    const std::string base =
        std::string("$") + kind + "$" + column.TableName + "$" + column.ColumnName;
    std::string candidate = CutName(base);
    // The loop runs until no definition has the candidate name. Each retry shortens the base to
    // leave room for a fresh random suffix, e.g. "$C_Check$T$A" plus "42" gives "$C_Check$T$A42".
    while (defs.GetDefNumberByName(candidate) != -1) {
      // The suffix must survive the cut to the name length: behind a base name that
      // fills it, every candidate would be cut back to the taken name for ever.
      const std::string suffix = std::to_string(rtl::RandomBelow(kAutoNameSuffixRange));
      candidate =
          base.substr(0, text::Utf8FitBytes(base, ZDXMaxNameLength - suffix.size())) + suffix;
    }
    c.SetName(candidate);
  }
}

void TZDXBaseConstraintManager::AddConstraintFromIndex(const TZDXIndexDef& IndexDef) {
  TZDXConstraintDefs& defs = FConstraintDefs.Edit();
  // The count before the addition marks where the catch block cuts the list back to.
  const std::int32_t count = defs.Count();
  try {
    TZDXConstraintDefUnique* c = AddConstraintForIndexDef(IndexDef, defs);
    // A null result means the index implies no constraint, and nothing was added.
    if (c == nullptr) return;
    c->SetObjectID(FTableData->DatabaseData()->GetNewObjectId());
    // Linking resolves the index and columns by name; an unknown one throws into the catch block,
    // which removes the new entry.
    LinkObjectId(*c);
  } catch (...) {
    // An unlinked constraint would refuse every later record (its columns name no
    // field): a failed addition leaves the definitions as they were.
    while (defs.Count() > count) defs.Delete(count);
    throw;
  }
}

void TZDXBaseConstraintManager::DeleteConstraintForIndexID(std::int32_t IndexObjectID) {
  // Searches the shared list and asks for an editable one only when a match is found, so an index
  // without a constraint leaves the list shared.
  const TZDXConstraintDefs& defs = *FConstraintDefs;
  for (std::int32_t i = 0; i < defs.Count(); ++i) {
    const TZDXConstraintDef& c = *defs.GetDef(i);
    if (c.ConstraintType() != ctPK && c.ConstraintType() != ctUnique) continue;
    if (static_cast<const TZDXConstraintDefUnique&>(c).IndexObjectID != IndexObjectID) continue;
    FConstraintDefs.Edit().Delete(i);
    // Only the first matching constraint is removed.
    return;
  }
}

bool TZDXBaseConstraintManager::CheckConstraints(std::int32_t SessionID,
                                                 const std::uint8_t* NewRecordBuffer,
                                                 const std::uint8_t* OldRecordBuffer, bool ToInsert,
                                                 const TZDXPageItemID& CurrentRecordID,
                                                 bool RaiseException, bool CheckUniqueIndexes) {
  const TZDXFieldDefs& fields = FieldDefs();
  const TZDXConstraintDefs& defs = *FConstraintDefs;
  // Constraints are tested in definition order, so the first failing one decides the error or the
  // False result.
  for (std::int32_t i = 0; i < defs.Count(); ++i) {
    const TZDXConstraintDef& def = *defs.GetDef(i);
    switch (def.ConstraintType()) {
      case ctNotNull: {
        const auto& c = static_cast<const TZDXColumnConstraintDef&>(def);
        const TZDXFieldDef& f =
            FieldByObjectId(fields, c.ColumnObjectID, ZDXErrConstraintNotNullNoField);
        // The field is looked up by id for its error and name; its position in the list is what
        // the null bit is read by.
        if (!GetNullBit(fields.GetDefNumberByObjectId(c.ColumnObjectID), NewRecordBuffer)) break;
        if (!RaiseException) return false;
        throw EZDXException(ZDXErrConstraintNotNullViolated, {c.Name(), f.Name()});
      }
      case ctCheck: {
        const auto& c = static_cast<const TZDXConstraintDefCheck&>(def);
        const TZDXFieldDef& f =
            FieldByObjectId(fields, c.ColumnObjectID, ZDXErrConstraintCheckNoField);
        TZDXVariant value;
        FieldValue(f, fields.GetDefNumberByObjectId(c.ColumnObjectID), NewRecordBuffer, value);
        // A NULL value passes every check constraint; only NOT NULL refuses it.
        if (value.IsNull()) break;
        // Compares bound against value. cmprGreater means the bound is larger: with Min 10 and
        // value 5 the value is below the minimum; with Max 100 and value 150 the result is
        // cmprLower. A value equal to a bound passes, and a NULL bound sets no limit on that side.
        auto compare = [&](const TZDXVariant& bound) {
          return CompareValues(bound.pData(), value.pData(), bound.DataType(), value.DataType(),
                               false, false, -1, false, LOCALE_USER_DEFAULT, bound.DataSize(),
                               value.DataSize());
        };
        if (!c.MinValue().IsNull() && compare(c.MinValue()) == cmprGreater) {
          if (!RaiseException) return false;
          throw EZDXException(ZDXErrConstraintCheckBelowMin,
                              {c.Name(), f.Name(), ValueText(c.MinValue())});
        }
        if (!c.MaxValue().IsNull() && compare(c.MaxValue()) == cmprLower) {
          if (!RaiseException) return false;
          throw EZDXException(ZDXErrConstraintCheckAboveMax,
                              {c.Name(), f.Name(), ValueText(c.MaxValue())});
        }
        break;
      }
      case ctUnique: {
        if (!CheckUniqueIndexes) break;
        const auto& c = static_cast<const TZDXConstraintDefUnique&>(def);
        // The duplicate test belongs to the table data, which is given the old record, the insert
        // flag and the current record id.
        if (!FTableData->IsUniqueConstraintFailed(SessionID, c.IndexObjectID, NewRecordBuffer,
                                                  OldRecordBuffer, ToInsert, CurrentRecordID))
          break;
        if (!RaiseException) return false;
        throw EZDXException(ZDXErrConstraintUniqueDuplicate, {c.Name()});
      }
      case ctPK: {
        if (!CheckUniqueIndexes) break;
        const auto& c = static_cast<const TZDXConstraintDefUnique&>(def);
        // The key fails only when every key column is NULL; the first non-NULL column ends the
        // scan. A key with no columns counts as all NULL.
        bool allNull = true;
        for (const TZDXConstraintColumn& column : c.Columns) {
          // Called only for its error on a missing field; the definition it returns is not used.
          FieldByObjectId(fields, column.ColumnObjectID, ZDXErrConstraintPrimaryNoField);
          if (!GetNullBit(fields.GetDefNumberByObjectId(column.ColumnObjectID), NewRecordBuffer)) {
            allNull = false;
            break;
          }
        }
        if (allNull) {
          if (!RaiseException) return false;
          std::string names;
          for (const TZDXConstraintColumn& column : c.Columns)
            names += (names.empty() ? "" : ",") + column.ColumnName;
          throw EZDXException(ZDXErrConstraintPrimaryAllNull, {c.Name(), names});
        }
        // The duplicate test runs only once the key is known to have a non-NULL column.
        if (!FTableData->IsUniqueConstraintFailed(SessionID, c.IndexObjectID, NewRecordBuffer,
                                                  OldRecordBuffer, ToInsert, CurrentRecordID))
          break;
        if (!RaiseException) return false;
        throw EZDXException(ZDXErrConstraintPrimaryDuplicate, {c.Name()});
      }
      default:
        throw EZDXException(ZDXErrConstraintCheckKindUnknown);
    }
  }
  // Reached only when no constraint failed.
  return true;
}
