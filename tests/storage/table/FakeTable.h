// A small table engine for storage tests of the table, index and constraint
// managers: records in a vector of slots (record id = slot), indexes as sorted
// vectors of (record copy, record id), one database object handing out object ids.
// It models only what those tests need; other operations raise.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/storage/table/FakeCursor.h"
#include "tests/storage/btree/FakePageManager.h"
#include "engine/storage/btree/ZDXBTreeKeyPath.h"
#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXBaseEngineConstraintManager.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/table/ZDXBaseEngineRecordManager.h"
#include "engine/storage/values/ZDXVariantConvert.h"

namespace fake {

using Record = std::vector<std::uint8_t>;

// Keeps each record as its own byte copy in a slot, and a record's id is {slot, 0}. Slots are only
// appended, so a deleted slot stays empty and is not reused, and later records keep their ids.
// Every change bumps the table state.
class RecordManager : public TZDXBaseRecordManager {
 public:
  // Size is the byte count copied into and out of every slot, so every buffer passed in must hold
  // at least that many bytes.
  explicit RecordManager(std::int32_t Size) { FRecordBufferSize = Size; }

  // An empty optional marks a deleted record. Slots.size() counts deleted slots too, while
  // FRecordCount counts only live ones.
  std::vector<std::optional<Record>> Slots;

  // Clears every slot, so the next AddRecord hands out slot 0 again.
  void Empty(std::int32_t) override {
    Slots.clear();
    FRecordCount = 0;
    IncTableState();
  }
  // Appends a copy and always succeeds. The id is the slot index: the third record added to an
  // empty manager gets {2, 0}.
  bool AddRecord(std::int32_t, std::uint8_t* RecordBuffer, TZDXPageItemID& RecordID) override {
    Slots.emplace_back(Record(RecordBuffer, RecordBuffer + FRecordBufferSize));
    RecordID = {static_cast<std::int32_t>(Slots.size() - 1), 0};
    ++FRecordCount;
    IncTableState();
    return true;
  }
  bool UpdateRecord(std::int32_t, std::uint8_t* RecordBuffer,
                    const TZDXPageItemID& RecordID) override {
    // A deleted or out-of-range slot fails instead of being brought back.
    if (!Live(RecordID.PageNo)) return false;
    Slots[RecordID.PageNo] = Record(RecordBuffer, RecordBuffer + FRecordBufferSize);
    IncTableState();
    return true;
  }
  bool DeleteRecord(std::int32_t, TZDXPageItemID& RecordID) override {
    // Deleting the same id twice fails the second time, so FRecordCount drops only once per
    // record.
    if (!Live(RecordID.PageNo)) return false;
    Slots[RecordID.PageNo].reset();
    --FRecordCount;
    IncTableState();
    return true;
  }
  void GetRecordBuffer(std::int32_t, TZDXNavigationInfo& Info) override {
    std::int32_t slot = Info.RecordID.PageNo;
    // grmCurrent reads exactly the slot in Info.RecordID. Every other mode steps over deleted
    // slots, forward for grmNext and backward otherwise.
    if (Info.GetRecordMode == grmCurrent) {
      if (!Live(slot)) {
        Info.GetRecordResult = grrError;
        return;
      }
    } else {
      const int step = Info.GetRecordMode == grmNext ? 1 : -1;
      // The flags put the start just outside the slots, so the first step lands on slot 0 or on
      // the last slot. If both flags are set, LastPosition wins because it is applied second.
      if (Info.FirstPosition) slot = -1;
      if (Info.LastPosition) slot = static_cast<std::int32_t>(Slots.size());
      // Example: slots {A, deleted, C}, positioned on slot 0 with grmNext. The loop skips slot 1
      // and stops on slot 2.
      do slot += step;
      while (slot >= 0 && slot < static_cast<std::int32_t>(Slots.size()) && !Live(slot));
      // Running off either end reports EOF or BOF and parks at that end with RecordID untouched.
      // Another step the same way fails again, and a step back finds the last or first live
      // record.
      if (!Live(slot)) {
        Info.GetRecordResult = step > 0 ? grrEOF : grrBOF;
        Info.FirstPosition = step < 0;
        Info.LastPosition = step > 0;
        return;
      }
    }
    // On success both flags are cleared and the record is copied into the caller's buffer, which
    // must hold FRecordBufferSize bytes.
    Info.RecordID = {slot, 0};
    Info.FirstPosition = Info.LastPosition = false;
    std::memcpy(Info.RecordBuffer, Slots[slot]->data(),
                static_cast<std::size_t>(FRecordBufferSize));
    Info.GetRecordResult = grrOK;
  }
  std::int32_t CompareRecordID(const TZDXPageItemID& a, const TZDXPageItemID& b) override {
    // Orders by slot alone, since the second part of an id is always 0 here.
    return a.PageNo < b.PageNo ? -1 : a.PageNo > b.PageNo ? 1 : 0;
  }
  std::int64_t GetApproximateRecNo(std::int32_t, const TZDXPageItemID& RecordID) override {
    // Returns the slot plus one, with deleted slots counted. With slot 1 deleted, the record in
    // slot 2 reports 3.
    return RecordID.PageNo + 1;
  }
  bool Live(std::int32_t Slot) const {
    // Range-checked, so GetRecordBuffer can pass it a slot that has stepped off either end.
    return Slot >= 0 && Slot < static_cast<std::int32_t>(Slots.size()) && Slots[Slot].has_value();
  }
};

// Counts of what the indexes of all tables did, for tests.
struct IndexLog {
  // Builds counts CreateIndex calls that got past the injected failure, rebuilds included. Opens
  // counts OpenIndex calls.
  int Builds = 0;
  int Rebuilds = 0;
  int Opens = 0;
};
// This is a function-local static, so the counts are shared by every index of every table in the
// process and persist across tests.
inline IndexLog& Log() {
  static IndexLog log;
  return log;
}

// Keeps entries as (full record copy, record id) pairs, sorted by the index columns and then by
// slot. They live in a process-wide store keyed by manager and index object id, and uniqueness
// checks scan that list.
class Index : public TZDXIndex {
 public:
  explicit Index(TZDXBaseIndexManager& Manager) : TZDXIndex(&Manager), FManager(Manager) {}

  using EntryList = std::vector<std::pair<Record, TZDXPageItemID>>;
  // The entries stay with the index's id while the index object comes and goes,
  // as a stored tree would.
  EntryList& Entries() { return Store()[{&FManager, FIndexDef.ObjectID()}]; }

  void CreateIndex(std::int32_t SessionID, TZDXIndexDef& aIndexDef, bool AddTableRecords) override {
    // The base call runs first so that FIndexDef holds the definition whose object id keys the
    // entries. The injected failure fires after that, but before anything is logged or stored.
    TZDXIndex::CreateIndex(SessionID, aIndexDef, AddTableRecords);
    if (FailNextBuild()) {
      // The flag is cleared before throwing, so only the next build fails.
      FailNextBuild() = false;
      throw EZDXException(99998, "Injected build failure");
    }
    ++Log().Builds;
    // Each build takes a fresh root number from a shared counter starting at 1000 and writes it to
    // both definitions.
    aIndexDef.SetRootPageNo(++NextRoot());
    FIndexDef.SetRootPageNo(aIndexDef.RootPageNo());
    Entries().clear();
    // Relies on the table's record manager being a fake::RecordManager, as fake::Table creates it.
    // Entries are refilled from every live slot in slot order.
    auto& records = static_cast<RecordManager&>(*Table().RecordManager());
    for (std::size_t i = 0; i < records.Slots.size(); ++i)
      if (records.Slots[i]) Insert(*records.Slots[i], {static_cast<std::int32_t>(i), 0});
  }
  void OpenIndex(const TZDXIndexDef& aIndexDef) override {
    TZDXIndex::OpenIndex(aIndexDef);
    ++Log().Opens;
  }
  void DropIndex(std::int32_t) override {
    // When the injected failure fires, the stored entries stay in place. Otherwise they are
    // erased, so a later index object with the same id starts empty.
    if (FailNextDrop()) {
      FailNextDrop() = false;
      throw EZDXException(99997, "Injected drop failure");
    }
    Store().erase({&FManager, FIndexDef.ObjectID()});
  }
  void EmptyIndex(std::int32_t) override { Entries().clear(); }
  void RebuildTemporaryIndex(std::int32_t SessionID, bool AddTableRecords) override {
    // Drops and then builds under the same definition. If the build's injected failure fires, the
    // entries are already gone by then.
    ++Log().Rebuilds;
    DropIndex(0);
    CreateIndex(SessionID, FIndexDef, AddTableRecords);
  }
  void GetRecordBuffer(std::int32_t, TZDXNavigationInfo&, TZDXIndexPositionCache*,
                       std::int32_t) override {
    NotModelled("index GetRecordBuffer");
  }
  void GetClosestRecordBuffer(std::int32_t, TZDXNavigationInfo&, TZDXIndexPositionCache*,
                              std::int32_t) override {
    NotModelled("index GetClosestRecordBuffer");
  }
  std::unique_ptr<TZDXKeyPath> CreateIndexPosition() override { NotModelled("positions"); }
  void FreeIndexPosition(std::unique_ptr<TZDXKeyPath>& p) override { p.reset(); }
  bool GetIndexPosition(std::int32_t, const TZDXPageItemID&, const std::uint8_t*,
                        TZDXKeyPath*) override {
    NotModelled("positions");
  }
  std::int32_t CompareRecordPositionsInIndex(const TZDXKeyPath*, const TZDXKeyPath*) override {
    NotModelled("positions");
  }
  std::int64_t GetRecNoByRecordID(std::int32_t, const TZDXPageItemID& RecordID,
                                  const std::uint8_t*) override {
    // Returns the entry's 1-based place in key order, found by a linear search, or -1 when the id
    // has no entry.
    for (std::size_t i = 0; i < Entries().size(); ++i)
      if (Entries()[i].second == RecordID) return static_cast<std::int64_t>(i) + 1;
    return -1;
  }
  TZDXPageItemID GetRecordIDByRecNo(std::int32_t, std::int64_t RecNo) override {
    // RecNo is 1-based. at() raises std::out_of_range for 0 or for a number past the end.
    return Entries().at(static_cast<std::size_t>(RecNo - 1)).second;
  }
  void ApplyDistinctToRecordBitmap(std::int32_t, TZDXIndexPositionFilter&, std::int32_t) override {
    NotModelled("DISTINCT");
  }
  std::unique_ptr<TZDXIndexSearchInfo> CreateSearchInfo() override { NotModelled("scans"); }
  void FreeSearchInfo(std::unique_ptr<TZDXIndexSearchInfo>& s) override { s.reset(); }
  bool FindRecordByBounds(std::int32_t, bool, bool, const TZDXBTreeScanBound*,
                          const TZDXBTreeScanBound*, const std::uint8_t*, TZDXPageItemID&,
                          TZDXIndexSearchInfo*) override {
    NotModelled("scans");
  }
  std::int32_t CompareRecordBuffersByIndex(const std::uint8_t* a, const std::uint8_t* b,
                                           std::int32_t Count) override {
    // Compares only the index's columns, at most Count of them, in index order.
    return Compare(a, b, Count);
  }
  // The fake's keys hold no text, so a prefix compares as the whole value.
  std::int32_t CompareRecordBufferWithKey(const std::uint8_t* a, const std::uint8_t* b,
                                          std::int32_t Count, bool) override {
    return Compare(a, b, Count);
  }
  std::int32_t CompareScanBounds(const TZDXBTreeScanBound&, const TZDXBTreeScanBound&) override {
    NotModelled("scans");
  }
  std::int64_t GetApproxRangeRecordCountByBounds(std::int32_t, std::int64_t,
                                                 const TZDXBTreeScanBound&,
                                                 const TZDXBTreeScanBound&) override {
    NotModelled("scans");
  }
  // NULLs count as equal keys.
  bool CanInsertRecord(std::int32_t, const std::uint8_t* RecordBuffer) override {
    // Non-unique indexes accept every record. Unique and primary indexes refuse a record whose key
    // equals any stored entry's.
    if (!FIndexDef.Unique() && !FIndexDef.Primary()) return true;
    return std::none_of(Entries().begin(), Entries().end(), [&](const auto& e) {
      return Compare(e.first.data(), RecordBuffer, FIndexDef.ColumnCount()) == 0;
    });
  }
  bool CanUpdateRecord(std::int32_t SessionID, const std::uint8_t* Old,
                       const std::uint8_t* New) override {
    // An update that keeps its key is allowed. Otherwise the new key must be free, and the old
    // entry still counts: changing key 1 to 2 while another record holds 2 is refused.
    return Compare(Old, New, FIndexDef.ColumnCount()) == 0 || CanInsertRecord(SessionID, New);
  }
  void InsertRecord(std::int32_t, const std::uint8_t* RecordBuffer,
                    const TZDXPageItemID& RecordID) override {
    // The countdown runs before the entry goes in, so an injected failure leaves the index
    // unchanged.
    Countdown(InsertsBeforeFailure());
    Insert(Record(RecordBuffer, RecordBuffer + RecordSize()), RecordID);
  }
  void DeleteRecord(std::int32_t, const std::uint8_t*, const TZDXPageItemID& RecordID) override {
    // As with inserts, an injected failure raises before the entry is removed.
    Countdown(DeletesBeforeFailure());
    Remove(RecordID);
  }
  void UpdateRecord(std::int32_t SessionID, const std::uint8_t*, const std::uint8_t* NewRecordBuffer,
                    const TZDXPageItemID& RecordID, bool BeforeNewRecordIsStored) override {
    // fake::Table calls this twice per update: before the store it removes the old entry by id,
    // and after the store it inserts the new buffer. The insert countdown therefore also covers
    // updates.
    if (BeforeNewRecordIsStored)
      Remove(RecordID);
    else
      InsertRecord(SessionID, NewRecordBuffer, RecordID);
  }
  std::int32_t GetMaxEntriesPerPage() override { return 100; }
  std::int32_t GetEntrySize() override { return 16; }
  void GetRecordIDByIndexPosition(std::int32_t, const TZDXKeyPath*, TZDXPageItemID&) override {
    NotModelled("positions");
  }

  // The key pairs the manager's address with the index object id, so the same id under two
  // managers keeps two separate lists. Being static, the store outlives index objects.
  static std::map<std::pair<const void*, std::int32_t>, EntryList>& Store() {
    static std::map<std::pair<const void*, std::int32_t>, EntryList> store;
    return store;
  }
  // These are one-shot flags set by tests, and each is cleared by the call that consumes it.
  static bool& FailNextBuild() {
    static bool fail = false;
    return fail;
  }
  static bool& FailNextDrop() {
    static bool fail = false;
    return fail;
  }
  // Calls that still succeed before one raises; -1: none raises.
  static int& InsertsBeforeFailure() {
    static int n = -1;
    return n;
  }
  static int& DeletesBeforeFailure() {
    static int n = -1;
    return n;
  }
  // Example: n = 2 lets two calls pass (n goes to 1, then 0). The third call raises and leaves n
  // at -1, after which calls pass again.
  static void Countdown(int& n) {
    if (n < 0) return;
    if (n-- == 0) throw EZDXException(99996, "Injected entry failure");
  }

 private:
  // Shared by all indexes, so root numbers never repeat within the process.
  static std::int32_t& NextRoot() {
    static std::int32_t root = 1000;
    return root;
  }
  TZDXTableData& Table() const { return *FManager.TableData(); }
  std::int32_t RecordSize() const {
    return Table().FieldManager()->FieldDefs().GetMemoryRecordBufferSize();
  }
  // Walks the index columns in order and returns the first nonzero result, negated for a
  // descending column. Field bytes are located by name through the table's field definitions, and
  // both sides' null bits are passed to the value comparison.
  std::int32_t Compare(const std::uint8_t* a, const std::uint8_t* b, std::int32_t Count) const {
    const TZDXFieldDefs& defs = Table().FieldManager()->FieldDefs();
    for (std::int32_t c = 0; c < Count && c < FIndexDef.ColumnCount(); ++c) {
      const TZDXIndexColumn& column = *FIndexDef.GetIndexColumn(c);
      const std::int32_t no = defs.GetDefNumberByName(column.FieldName);
      const TZDXFieldDef& f = *defs.GetDef(no);
      std::int32_t r = CompareValuesSigned(a + f.MemoryOffset(), b + f.MemoryOffset(),
                                           f.BaseFieldType(), f.BaseFieldType(), GetNullBit(no, a),
                                           GetNullBit(no, b), -1, column.CaseInsensitive);
      if (column.Descending) r = -r;
      if (r != 0) return r;
    }
    return 0;
  }
  void Insert(Record r, TZDXPageItemID id) {
    // Inserts before the first entry with a greater key, or with an equal key and a higher slot,
    // keeping the order key then slot. Equal keys inserted from slots 3 and 1 end up as 1, 3.
    auto at = std::find_if(Entries().begin(), Entries().end(), [&](const auto& e) {
      const std::int32_t c = Compare(e.first.data(), r.data(), FIndexDef.ColumnCount());
      return c > 0 || (c == 0 && e.second.PageNo > id.PageNo);
    });
    Entries().insert(at, {std::move(r), id});
  }
  void Remove(const TZDXPageItemID& id) {
    // Removes only the first entry with that id; an id with no entry is ignored.
    auto it = std::find_if(Entries().begin(), Entries().end(),
                           [&](const auto& e) { return e.second == id; });
    if (it != Entries().end()) Entries().erase(it);
  }

  // The manager must outlive the index, because every comparison reaches the table through it.
  TZDXBaseIndexManager& FManager;
};

inline TZDXIndexFactory IndexFactory() {
  // This is the default for Table::Factory, which a test can replace before CreateTable to get a
  // different kind of index.
  return [](TZDXBaseIndexManager& m) { return std::make_unique<Index>(m); };
}

// Owns two fake page managers, one for indexes and one for temporary indexes. Outside a
// transaction, every write is applied to both of them right away.
class Table : public TZDXTableData {
 public:
  Table(TZDXDatabaseData* Db, const std::string& Name) : TZDXTableData(Db) {
    FTableName = Name;
    // Indexes reach pages_ through the base class's FPageManager. tempPages_ is handed to the
    // index manager in CreateTable.
    FPageManager = &pages_;
  }
  ~Table() override {
    // The managers go before the page managers they use.
    FIndexManager.reset();
  }

  // The cast holds once CreateRecordManager has run.
  fake::RecordManager& Records() { return static_cast<fake::RecordManager&>(*FRecordManager); }

  // The kind of index the table's index manager makes.
  TZDXIndexFactory Factory = IndexFactory();

  void CreateRecordManager() override {
    FRecordManager = std::make_unique<fake::RecordManager>(GetCheckedRecordBufferSize());
  }
  // Creates the managers first, then sets the definitions in the order fields, records, indexes,
  // constraints. The record manager is sized after the fields exist, and the indexes are built
  // from the still-empty record manager.
  void CreateTable(TZDXCursor* Cursor, TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                   TZDXConstraintDefs& ConstraintDefs) override {
    FFieldManager = std::make_unique<TZDXBaseFieldManager>(this);
    FIndexManager = std::make_unique<TZDXBaseIndexManager>(this, &tempPages_, Factory);
    FConstraintManager = std::make_unique<TZDXBaseConstraintManager>(this);
    SetFieldDefs(FieldDefs);
    CreateRecordManager();
    SetIndexDefs(IndexDefs);
    FIndexManager->CreateIndexesByIndexDefs(Cursor);
    SetConstraintDefs(ConstraintDefs);
    Apply(Cursor);
  }
  void AddIndex(TZDXIndexDef& IndexDef, TZDXCursor* Cursor) override {
    // The table lock is held across the base call and the apply. On an exception the lock is
    // released and the error rethrown without applying.
    Lock();
    try {
      TZDXTableData::AddIndex(IndexDef, Cursor);
    } catch (...) {
      Unlock();
      throw;
    }
    Apply(Cursor);
    Unlock();
  }
  void DeleteIndex(std::int32_t IndexID, TZDXCursor* Cursor) override {
    // Uses the same lock, rethrow and apply pattern as AddIndex.
    Lock();
    try {
      TZDXTableData::DeleteIndex(IndexID, Cursor);
    } catch (...) {
      Unlock();
      throw;
    }
    Apply(Cursor);
    Unlock();
  }
  // Both page managers take part in a commit or a rollback.
  void ApplyChanges(std::int32_t SessionID, bool InTransaction) override {
    TZDXTableData::ApplyChanges(SessionID, InTransaction);
    // The temporary index pages are applied here only outside a transaction.
    if (!InTransaction) tempPages_.ApplyChanges(SessionID);
  }
  void CancelChanges(std::int32_t SessionID, bool InTransaction) override {
    TZDXTableData::CancelChanges(SessionID, InTransaction);
    if (!InTransaction) tempPages_.CancelChanges(SessionID);
  }
  std::int64_t GetTotalRecordCount(std::int32_t) override {
    // Counts slots, deleted ones included, so it can exceed InternalGetRecordCount.
    return static_cast<std::int64_t>(Records().Slots.size());
  }
  std::int64_t RecordIDToPosition(const TZDXPageItemID& RecordID) override {
    // Positions and slots are the same number, so these two conversions invert each other.
    return RecordID.PageNo;
  }
  TZDXPageItemID PositionToRecordID(std::int64_t Position) override {
    return {static_cast<std::int32_t>(Position), 0};
  }
  void WriteBLOBFieldToRecordBuffer(TZDXCursor*, std::int32_t, TZDXStream*) override {
    NotModelled("BLOBs");
  }
  TZDXStream* InternalCreateBlobStream(TZDXCursor*, bool, std::int32_t, TZDXBLOBOpenMode) override {
    NotModelled("BLOBs");
  }
  void GetDirectBlobData(TZDXCursor*, std::int32_t, std::uint8_t*,
                         TZDXPartialTemporaryBLOBDescriptor&, std::uint8_t*&) override {
    NotModelled("BLOBs");
  }
  void SetDirectBlobData(TZDXCursor*, std::int32_t, std::uint8_t*,
                         TZDXPartialTemporaryBLOBDescriptor&, std::uint8_t*&) override {
    NotModelled("BLOBs");
  }
  void FreeDirectBlobData(TZDXCursor*, std::int32_t, std::uint8_t*,
                          TZDXPartialTemporaryBLOBDescriptor&, std::uint8_t*&) override {
    NotModelled("BLOBs");
  }
  bool InsertRecord(TZDXCursor* Cursor) override {
    Lock();
    const bool ok = Records().AddRecord(Session(Cursor), Cursor->CurrentRecordBuffer(),
                                        Cursor->CurrentRecordID);
    // Only a record the record manager stored is indexed, since the index needs its id.
    if (ok) FIndexManager->InsertRecord(Cursor);
    Apply(Cursor);
    Unlock();
    return ok;
  }
  bool DeleteRecord(TZDXCursor* Cursor) override {
    // Index entries are removed first, found by the cursor's record id.
    FIndexManager->DeleteRecord(Cursor);
    const bool ok = Records().DeleteRecord(Session(Cursor), Cursor->CurrentRecordID);
    Apply(Cursor);
    return ok;
  }
  bool UpdateRecord(TZDXCursor* Cursor) override {
    // Brackets the store as Index::UpdateRecord expects: true before the record is stored, false
    // after.
    FIndexManager->UpdateRecord(Cursor, true);
    const bool ok = Records().UpdateRecord(Session(Cursor), Cursor->CurrentRecordBuffer(),
                                           Cursor->CurrentRecordID);
    FIndexManager->UpdateRecord(Cursor, false);
    Apply(Cursor);
    return ok;
  }
  void InternalSetRecNo(TZDXCursor* Cursor, std::int64_t RecNo) override {
    std::int64_t n = 0;
    // RecNo counts live records from 1 in slot order: with slots {A, deleted, C}, RecNo 2 selects
    // slot 2. A RecNo beyond the live count leaves the cursor where it was.
    for (std::size_t i = 0; i < Records().Slots.size(); ++i)
      if (Records().Slots[i] && ++n == RecNo)
        Cursor->CurrentRecordID = {static_cast<std::int32_t>(i), 0};
  }
  std::int64_t InternalGetRecNo(TZDXCursor* Cursor) override {
    std::int64_t n = 0;
    // Counts live slots up to and including the cursor's, which inverts InternalSetRecNo. A cursor
    // on a deleted slot gets the number of the live record before it.
    for (std::int32_t i = 0; i <= Cursor->CurrentRecordID.PageNo; ++i)
      if (Records().Live(i)) ++n;
    return n;
  }
  // Counts live records only, unlike GetTotalRecordCount.
  std::int64_t InternalGetRecordCount(TZDXCursor*) override { return Records().RecordCount(); }

  // The pages of the indexes and of the temporary indexes.
  fake::PageManager pages_, tempPages_;

 private:
  // Outside a transaction every change is applied at once (the engine's own changes
  // as the system session's).
  void Apply(TZDXCursor* Cursor) {
    // Inside a transaction nothing is applied. A missing cursor or session counts as outside a
    // transaction.
    if (Cursor != nullptr && Cursor->Session() != nullptr && Cursor->Session()->InTransaction())
      return;
    for (fake::PageManager* pages : {&pages_, &tempPages_}) pages->ApplyChanges(Session(Cursor));
  }
  static std::int32_t Session(const TZDXCursor* Cursor) {
    // Falls back to -2 when there is no cursor or no session.
    return Cursor != nullptr && Cursor->Session() != nullptr ? Cursor->Session()->SessionID() : -2;
  }
};

// Table creation and object id handout are serialised on FCSect.
class Database : public TZDXDatabaseData {
 public:
  TZDXTableData* CreateTableData(TZDXCursor* Cursor) override {
    std::lock_guard guard(FCSect);
    return AddTableData(std::make_unique<Table>(this, Cursor->TableName()));
  }
  std::int32_t GetNewObjectId() override {
    std::lock_guard guard(FCSect);
    // Ids start at 1 and rise by one per call, separately for each database.
    return ++last_;
  }

 private:
  std::int32_t last_ = 0;
};

}  // namespace fake
