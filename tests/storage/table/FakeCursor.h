// A cursor and a session for storage tests: every abstract operation of the
// engine's cursor and session that a test does not give a body raises, so a test
// sees at once when the code under test reaches further than it expects.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/values/ZDXVariant.h"

namespace fake {

// Raises a logic error naming the operation; being noreturn lets overrides with a return type end
// without returning.
[[noreturn]] inline void NotModelled(const char* what) {
  throw std::logic_error(std::string("not modelled by the fake: ") + what);
}

// Counts as connected once it has a session id other than -1; transaction calls only set or clear
// FInTransaction.
class Session : public TZDXBaseSession {
 public:
  bool GetConnected() override { return FSessionID != -1; }
  void SetConnected(bool) override { NotModelled("SetConnected"); }
  bool GetSuppressDBHeaderErrors() override { return false; }
  void SetSuppressDBHeaderErrors(bool) override {}
  void CreateDatabase() override { NotModelled("CreateDatabase"); }
  void DeleteDatabase() override { NotModelled("DeleteDatabase"); }
  void RenameDatabase(const std::string&) override { NotModelled("RenameDatabase"); }
  void GetTablesList(std::vector<std::string>&) override { NotModelled("GetTablesList"); }
  bool TableExists(const std::string&) override { NotModelled("TableExists"); }
  void StartTransaction() override { FInTransaction = true; }
  void Commit(bool) override { FInTransaction = false; }
  void Rollback() override { FInTransaction = false; }
  void FlushBuffers() override {}
};

// The base cursor with a record layout of its own: the memory record of FieldDefs,
// then the bookmark.
class Cursor : public TZDXCursor {
 public:
  // Sets the offsets and sizes of the cursor's record buffer from FieldDefs and
  // shows every field.
  void InitLayout() {
    // Field offsets are computed first, so the layout step that follows sees the current field
    // sizes.
    FFieldDefs.Edit().RecalcFieldOffsets();
    InitRecordBufferLayout();
    const std::int32_t n = FFieldDefs->Count();
    // The visible list is filled anew, so calling this again removes any projection.
    TZDXFieldDefs& visible = FVisibleFieldDefs.Renew();
    for (std::int32_t i = 0; i < n; ++i) {
      auto copy = std::make_unique<TZDXFieldDef>();
      copy->Assign(*FFieldDefs->GetDef(i));
      // Visible field i refers to table field i until a projection changes that.
      copy->SetFieldNoReference(i);
      visible.InternalAdd(std::move(copy));
    }
  }
  // The cursor's own fields, to be set up by the test.
  TZDXFieldDefs& EditFieldDefs() { return FFieldDefs.Edit(); }
  // Lets a test add indexes directly, since AddIndex raises.
  TZDXIndexDefs& IndexDefsForTest() { return FIndexDefs; }
  void SetIsOpen(bool Value) { FIsOpen = Value; }

  void CreateTable(TZDXFieldDefs&, TZDXIndexDefs&, TZDXConstraintDefs&) override {
    NotModelled("CreateTable");
  }
  void DeleteTable() override { NotModelled("DeleteTable"); }
  void EmptyTable() override { NotModelled("EmptyTable"); }
  void RenameTable(const std::string&) override { NotModelled("RenameTable"); }
  // Setting up field definitions only rebuilds the layout from the fields already in place.
  void InternalInitFieldDefs() override { InitLayout(); }
  void OpenTableByFieldDefs(TZDXFieldDefs&, TZDXIndexDefs&, TZDXConstraintDefs&) override {
    NotModelled("OpenTableByFieldDefs");
  }
  void CloseTable() override { NotModelled("CloseTable"); }
  // Table and record locks always succeed and hold nothing, so locking code under test goes on as
  // if it had the lock.
  void LockTableData() override {}
  void UnlockTableData() override {}
  bool LockTable(TZDXLockType, std::int32_t, std::int32_t, bool) override { return true; }
  bool UnlockTable(TZDXLockType, bool) override { return true; }
  void AddIndex(TZDXIndexDef&) override { NotModelled("AddIndex"); }
  void DeleteIndex(const std::string&) override { NotModelled("DeleteIndex"); }
  void DeleteAllIndexes() override { NotModelled("DeleteAllIndexes"); }
  std::string FindOrCreateIndex(const std::vector<std::string>&, const std::vector<std::string>&,
                                const std::vector<std::string>&, bool&) override {
    NotModelled("FindOrCreateIndex");
  }
  bool IndexExists(const std::vector<std::string>&, const std::vector<std::string>&,
                   const std::vector<std::string>&) override {
    NotModelled("IndexExists");
  }
  void CopyFieldValue(std::int32_t, bool, std::int32_t, TZDXCursor*) override {
    NotModelled("CopyFieldValue");
  }
  // Every field NULL.
  void InternalInitRecord(std::uint8_t* RecordBuffer, bool) override {
    // Only the NULL bits of the table fields are set; no field value bytes are written here.
    for (std::int32_t i = 0; i < FFieldDefs->Count(); ++i) SetNullBit(true, i, RecordBuffer);
  }
  std::int64_t GetRecordCount() override { NotModelled("GetRecordCount"); }
  TZDXGetRecordResult GetRecordBuffer(TZDXGetRecordMode) override {
    NotModelled("GetRecordBuffer");
  }
  TZDXGetRecordResult WalkRecords(std::uint8_t*, TZDXRecordVisitor&) override { NotModelled("WalkRecords"); }
  void SetRecNo(std::int64_t) override { NotModelled("SetRecNo"); }
  std::int64_t GetRecNo() override { NotModelled("GetRecNo"); }
  std::int32_t CompareRecordsOrder(const TZDXPageItemID&, const TZDXPageItemID&) override {
    NotModelled("CompareRecordsOrder");
  }
  // Moving to the first or last record only sets the two position flags; no record id changes.
  void InternalFirst() override {
    FirstPosition = true;
    LastPosition = false;
  }
  void InternalLast() override {
    FirstPosition = false;
    LastPosition = true;
  }
  void InternalInsert() override { NotModelled("InternalInsert"); }
  void InternalEdit() override { NotModelled("InternalEdit"); }
  void InternalCancel(bool) override { NotModelled("InternalCancel"); }
  void InternalPost(bool) override { NotModelled("InternalPost"); }
  void InternalDelete() override { NotModelled("InternalDelete"); }
  // No record is ever reported as locked.
  bool IsRecordLocked() override { return false; }
  void ApplyDistinct(const std::vector<std::string>&, const std::vector<std::string>&,
                     const std::vector<std::string>&) override {
    NotModelled("ApplyDistinct");
  }
  void ActivateFilters(const std::string&, bool, bool) override { NotModelled("ActivateFilters"); }
  void DeactivateFilters() override { NotModelled("DeactivateFilters"); }
  bool Locate(const std::string&, const rtl::Variant&, bool, bool) override {
    NotModelled("Locate");
  }
  bool FindKey(TZDXSearchCondition) override { NotModelled("FindKey"); }
  bool IsAnyRecordMatchCondition(const std::string&, TZDXDataOperator,
                                 const TZDXVariant&) override {
    NotModelled("IsAnyRecordMatchCondition");
  }
  TZDXStream* InternalCreateBlobStream(bool, bool, std::int32_t, TZDXBLOBOpenMode, bool) override {
    NotModelled("InternalCreateBlobStream");
  }
  void InternalCloseBLOB(std::int32_t) override { NotModelled("InternalCloseBLOB"); }
  // No BLOB streams exist, so there is nothing to clear.
  void ClearBLOBStreams(bool) override {}
  std::int64_t LastAutoincValue(std::int32_t) override { NotModelled("LastAutoincValue"); }
  // A batch update only sets FBatchUpdate; cancelling clears it just as ending does.
  void BeginBatchUpdate() override { FBatchUpdate = true; }
  void EndBatchUpdate() override { FBatchUpdate = false; }
  void CancelBatchUpdate() override { FBatchUpdate = false; }
  bool CheckConstraints(bool) override { NotModelled("CheckConstraints"); }
};

}  // namespace fake
