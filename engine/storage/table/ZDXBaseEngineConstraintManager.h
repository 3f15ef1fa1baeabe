// The constraint manager of a table object: the table's constraint definitions
// (not null, check, unique, primary key), tied to its fields and indexes by object
// id, with generated names for unnamed ones, the constraints that unique and
// primary indexes imply, and the check of a new or changed record against them
// all before it is stored.
//
// The checks find fields by object id, so renaming a field does not break a
// constraint. NULLs count as equal in unique indexes, and a primary key of several
// columns accepts a record in which only some key columns are NULL.
//
// No lock of its own: callers hold the lock of the table's database object.
#pragma once

#include <cstdint>

#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/values/ZDXSharedDefs.h"
#include "engine/storage/btree/ZDXBaseNavigation.h"
#include "platform/rtl/Stream.h"

class TZDXTableData;

class TZDXBaseConstraintManager {
 public:
  explicit TZDXBaseConstraintManager(TZDXTableData* aTableData) : FTableData(aTableData) {}
  TZDXBaseConstraintManager(const TZDXBaseConstraintManager&) = delete;
  TZDXBaseConstraintManager& operator=(const TZDXBaseConstraintManager&) = delete;

  void LoadMetadata(rtl::TStream& Stream);
  void SaveMetadata(rtl::TStream& Stream);
  // Fills the object ids of the definition from the names of its field or index
  // and columns (30325 / 30326 an unknown index, 30331 / 30332 / 30027 an unknown
  // field, 30037 a kind without links).
  void LinkObjectId(TZDXConstraintDef& ConstraintDef);
  void LinkObjectIds();
  // Names every unnamed not null and check constraint "$C_NotNull$<table>$<column>"
  // or "$C_Check$<table>$<column>", followed by a random number 0 to 65534 when the
  // name is taken; 30038 for an unnamed constraint of another kind.
  void FillConstraintAutoNames();
  // Adds the constraint a unique or primary index implies, with a new object id.
  void AddConstraintFromIndex(const TZDXIndexDef& IndexDef);
  // Deletes the first unique or primary-key constraint of that index.
  void DeleteConstraintForIndexID(std::int32_t IndexObjectID);
  // True when no constraint is violated. The first violation ends the check: it
  // raises its error with RaiseException, else the answer is False. Unique and
  // primary-key duplicates are looked for only with CheckUniqueIndexes. Missing
  // fields (30024, 30028, 30329) and kinds without a check (30036) always raise.
  bool CheckConstraints(std::int32_t SessionID, const std::uint8_t* NewRecordBuffer,
                        const std::uint8_t* OldRecordBuffer, bool ToInsert,
                        const TZDXPageItemID& CurrentRecordID, bool RaiseException,
                        bool CheckUniqueIndexes);

  const TZDXConstraintDefs& ConstraintDefs() const { return *FConstraintDefs; }
  // The constraints to change: from then on a list of the table's own, not the
  // one cursors opened with.
  TZDXConstraintDefs& EditConstraintDefs() { return FConstraintDefs.Edit(); }
  // The constraints as cursors share them.
  const TZDXSharedDefs<TZDXConstraintDefs>& SharedConstraintDefs() const { return FConstraintDefs; }

 private:
  const TZDXFieldDefs& FieldDefs() const;

  TZDXSharedDefs<TZDXConstraintDefs> FConstraintDefs;
  TZDXTableData* FTableData;
};
