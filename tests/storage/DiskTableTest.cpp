// The disk table object: tables of every field type with indexes, constraints and
// BLOBs created, filled, changed, renamed, emptied and deleted in a database file,
// read back after reopening and from another process; two processes changing one
// table; failed changes (injected faults and failing writes) leaving table,
// indexes, BLOBs and the free-space maps as before.
#include "engine/storage/ZDXDiskEngineTable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../platform/ForkedChild.h"
#include "FakeCursor.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/ZDXAccessServices.h"
#include "engine/storage/ZDXBTreeRecordIndex.h"
#include "engine/storage/ZDXBaseEngineConstraintManager.h"
#include "engine/storage/ZDXBaseEngineFieldManager.h"
#include "engine/storage/ZDXBaseEngineIndexManager.h"
#include "engine/storage/ZDXDatabaseDataList.h"
#include "engine/storage/ZDXDiskEngineBlobManager.h"
#include "engine/storage/ZDXDiskEngineConsistency.h"
#include "engine/storage/ZDXDiskEngineDatabase.h"
#include "engine/storage/ZDXDiskEnginePageManager.h"
#include "engine/storage/ZDXDiskEngineRecordManager.h"
#include "engine/storage/ZDXLocalSession.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/rtl/Clock.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// This is the row count for every loop in the life-cycle test. With 30, ids 2,5,…,29 are updated
// (10 of them) and 3,7,…,27 deleted (7); with 12, four are updated and three deleted.
constexpr int kRows = 12;
#else
constexpr int kRows = 30;
#endif

// Runs f and returns the NativeError of the engine exception it raises, or 0 if it returns
// normally; any other exception passes through.
template <typename F>
std::int32_t CodeOf(F&& f) {
  try {
    f();
  } catch (const EZDXException& e) {
    return e.NativeError;
  }
  return 0;
}

using Bytes = std::vector<std::uint8_t>;

// Field numbers of the test table.
enum : std::int32_t { fID, fNAME, fQTY, fAUTO, fBLOB, fMEMO, fWIDEMEMO, fFirstRaw };

// One row as the model keeps it: the raw bytes of every other field.
struct Row {
  std::string Name;
  std::int32_t Qty = 0;
  Bytes Blob, Memo, WideMemo;
  // Raw holds one vector per raw field from fFirstRaw on, in field order, matching how RowFor,
  // Fill and ReadRow walk the definitions.
  std::vector<Bytes> Raw;
  // The defaulted comparison covers every member, so Verify compares BLOB contents and raw fields
  // byte for byte.
  bool operator==(const Row&) const = default;
};
using Model = std::map<std::int32_t, Row>;

// A BLOB value of n bytes that compresses a little.
Bytes BlobOf(std::int32_t Id, std::size_t N) {
  Bytes b(N);
  // Values repeat in runs of seven positions (i/7) with a small i%5 ripple, and Id shifts every
  // byte. For Id 1, positions 0 to 7 give 13,14,15,16,17,13,14,46.
  for (std::size_t i = 0; i < N; ++i) b[i] = static_cast<std::uint8_t>((i / 7) * 31 + Id * 13 + i % 5);
  return b;
}

// A cursor of the table, opened and closed through the table object.
struct Cursor {
  fake::Cursor c;
  TZDXDiskTableData* t = nullptr;

  void Open(TZDXBaseSession& Session, const std::string& Name, bool Exclusive = false) {
    c.SetSession(&Session);
    c.SetTableName(Name);
    c.SetExclusive(Exclusive);
    // FindOrCreateTableData returns the table object that cursors of that name share; the
    // static_cast assumes a disk database.
    t = static_cast<TZDXDiskTableData*>(
        static_cast<TZDXLocalSession&>(Session).DatabaseData()->FindOrCreateTableData(&c));
    try {
      t->OpenTable(&c);
    } catch (...) {
      t->FreeIfNoCursorsConnected();
      t = nullptr;
      throw;
    }
    // The field and index definitions must be copied and the layout built before a record buffer
    // of the right size can be allocated.
    c.FieldDefs().Assign(t->FieldManager()->FieldDefs());
    c.IndexDefsForTest().Assign(t->IndexManager()->IndexDefs());
    c.InitLayout();
    c.SetCurrentRecordBuffer(c.AllocateRecordBuffer());
    // With FirstPosition set, the next grmNext read starts from the first record.
    c.FirstPosition = true;
  }
  void Close() {
    // Close returns at once for a cursor that was never opened or is already closed, so the
    // destructor can call it again after an explicit Close.
    if (t == nullptr) return;
    std::uint8_t* b = c.CurrentRecordBuffer();
    // BLOB changes pending in the buffer are dropped before closing; the buffer is freed only
    // after the table has released the cursor.
    t->ClearModifiedBLOBFieldsInRecordBuffer(b);
    t->CloseTable(&c);
    t->FreeIfNoCursorsConnected();
    t = nullptr;
    c.SetCurrentRecordBuffer(nullptr);
    c.FreeRecordBuffer(b);
  }
  ~Cursor() {
    // Exceptions from closing are swallowed because a throwing destructor would end the program.
    try {
      Close();
    } catch (...) {
    }
  }
  std::uint8_t* Buffer() { return c.CurrentRecordBuffer(); }
  std::int32_t Session() { return c.Session()->SessionID(); }
};

class DiskTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/ZDXdtXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    FDir = name;
    FPath = FDir + "/db.zdx";
    // The size of the database list is saved so that TearDown can check every database object this
    // test made has been freed.
    FListCount = ZDXDatabaseDataList().Count();
  }
  void TearDown() override {
    EXPECT_EQ(ZDXDatabaseDataList().Count(), FListCount) << "a database object was left behind";
    std::filesystem::remove_all(FDir);
  }

  std::unique_ptr<TZDXLocalSession> Connect(bool MultiUser) {
    auto s = std::make_unique<TZDXLocalSession>();
    s->SetDatabaseName("db");
    s->SetDatabaseFileName(FPath);
    s->SetMaxSessionCount(4);
    s->SetMultiUser(MultiUser);
    // A forked child gets a database object of its own, as another process has.
    if (getpid() != FParent) s->SetSessionName("kind");
    s->SetConnected(true);
    return s;
  }
  void CreateDatabase() {
    // This session only creates the file; it is never connected and is destroyed on return.
    auto s = std::make_unique<TZDXLocalSession>();
    s->SetDatabaseName("db");
    s->SetDatabaseFileName(FPath);
    s->SetMaxSessionCount(4);
    s->CreateDatabase();
  }
  static TZDXDiskDatabaseData& Disk(TZDXLocalSession& s) {
    return *dynamic_cast<TZDXDiskDatabaseData*>(s.DatabaseData());
  }

  // ID integer (primary key), NAME string(20) not null with an index, QTY integer
  // checked to 0..1000000, AUTO autoincrement, three BLOB kinds, then one field of
  // every other type.
  static void Define(TZDXFieldDefs& Fields, TZDXIndexDefs& Indexes,
                     TZDXConstraintDefs& Constraints) {
    // Appends one field; field numbers follow the order of calls, which the fID…fFirstRaw enum
    // relies on.
    auto field = [&](const char* name, TZDXAdvancedFieldType t, std::int32_t size) {
      TZDXFieldDef* f = Fields.AddCreated();
      f->SetName(name);
      f->SetFieldDefDataType(t, size);
      return f;
    };
    field("ID", aftInteger, 0);
    field("NAME", aftString, 20);
    field("QTY", aftInteger, 0);
    field("AUTO", aftAutoInc, 0);
    TZDXFieldDef* blob = field("BLOB", aftBlob, 0);
    // Only BLOB is compressed with 4096-byte blocks; RowFor gives it up to 70000 bytes, so values
    // span many blocks.
    blob->SetBLOBCompressionAlgorithm(acaZLIB);
    blob->SetBLOBCompressionMode(1);
    blob->SetBLOBBlockSize(4096);
    field("MEMO", aftMemo, 0);
    field("WIDEMEMO", aftWideMemo, 0);
    const std::pair<TZDXAdvancedFieldType, std::int32_t> others[] = {
        {aftChar, 5},      {aftWideChar, 3},  {aftWideString, 10}, {aftShortint, 0},
        {aftSmallint, 0},  {aftLargeint, 0},  {aftByte, 0},        {aftWord, 0},
        {aftCardinal, 0},  {aftSingle, 0},    {aftDouble, 0},      {aftExtended, 0},
        {aftBoolean, 0},   {aftCurrency, 0},  {aftDate, 0},        {aftTime, 0},
        {aftDateTime, 0},  {aftTimeStamp, 0}, {aftBytes, 8},       {aftVarBytes, 8},
        {aftGuid, 0},      {aftGraphic, 0},   {aftFormattedMemo, 0}};
    // The remaining types are named F0 to F22 after their place in the list and start at
    // fFirstRaw.
    for (std::size_t i = 0; i < std::size(others); ++i)
      field(("F" + std::to_string(i)).c_str(), others[i].first, others[i].second);
    TZDXIndexDef* pk = Indexes.AddCreated();
    pk->SetName("PK_ALLE");
    pk->SetPrimary(true);
    pk->SetUnique(true);
    pk->AssignByNames({"ID"}, {""}, {""});
    // The constraint that enforces the primary key is built from the index definition itself.
    AddConstraintForIndexDef(*pk, Constraints);
    TZDXIndexDef* byName = Indexes.AddCreated();
    byName->SetName("IX_NAME");
    // IX_NAME is not unique, so rows whose names coincide are all accepted.
    byName->AssignByNames({"NAME"}, {""}, {""});
    Constraints.AddNotNull()->ColumnName = "NAME";
    TZDXConstraintDefCheck* check = Constraints.AddCheck();
    check->ColumnName = "QTY";
    check->MinValue().SetAsInteger(0);
    check->MaxValue().SetAsInteger(1000000);
  }
  void CreateTable(TZDXLocalSession& s, const std::string& Name) {
    fake::Cursor c;
    c.SetSession(&s);
    c.SetTableName(Name);
    TZDXFieldDefs fields;
    TZDXIndexDefs indexes;
    TZDXConstraintDefs constraints;
    Define(fields, indexes, constraints);
    auto* t = static_cast<TZDXDiskTableData*>(s.DatabaseData()->FindOrCreateTableData(&c));
    t->CreateTable(&c, fields, indexes, constraints);
    // No cursor holds the table object, so it is released here; Cursor::Open later finds or
    // creates it again.
    t->FreeIfNoCursorsConnected();
  }

  static bool IsRaw(const TZDXFieldDef& d) {
    // By this rule ID, NAME and QTY are raw too, but the helpers start at fFirstRaw and set those
    // three through field values. Autoincrement values are drawn by the engine, and BLOB kinds go
    // through streams.
    return !IsBlobBaseFieldType(d.BaseFieldType()) && d.AdvancedFieldType() != aftAutoInc;
  }
  static Row RowFor(std::int32_t Id, std::int32_t Version, const TZDXFieldDefs& Defs) {
    Row r;
    // Example, Id 2 and Version 1: the name is "n839" (15839 % 1000), Qty is 21, Blob is sizes[3]
    // = 9000 bytes, Memo is sizes[0] = empty, and WideMemo is 6 bytes.
    r.Name = "n" + std::to_string((Id * 7919 + Version) % 1000);
    r.Qty = Id * 10 + Version;
    const std::size_t sizes[] = {0, 40, 3000, 9000, 70000};
    r.Blob = BlobOf(Id + Version, sizes[(Id + Version) % 5]);
    r.Memo = BlobOf(Id * 3, sizes[(Id + 2 * Version) % 4]);
    r.WideMemo = BlobOf(Id, Version % 2 ? 6 : 0);
    for (std::int32_t f = fFirstRaw; f < Defs.Count(); ++f) {
      const TZDXFieldDef& d = *Defs.GetDef(f);
      if (!IsRaw(d)) continue;
      // Each raw field is filled to its full DiskDataSize with letters, whatever value those bytes
      // mean for its type.
      Bytes b(static_cast<std::size_t>(d.DiskDataSize()));
      for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>('a' + (Id + Version * 3 + f + static_cast<int>(i)) % 26);
      r.Raw.push_back(std::move(b));
    }
    return r;
  }

  static void PutBlob(Cursor& k, std::int32_t FieldNo, const Bytes& Value) {
    std::unique_ptr<TZDXStream> s(k.t->InternalCreateBlobStream(&k.c, true, FieldNo, bomWrite));
    // An empty value sets the stream size to 0 rather than writing nothing, so any earlier content
    // is truncated.
    if (Value.empty())
      s->SetSize(0);
    else
      s->WriteBuffer(Value.data(), static_cast<std::int64_t>(Value.size()));
    k.t->WriteBLOBFieldToRecordBuffer(&k.c, FieldNo, s.get());
  }
  static Bytes GetBlob(Cursor& k, std::int32_t FieldNo) {
    std::unique_ptr<TZDXStream> s(k.t->InternalCreateBlobStream(&k.c, false, FieldNo, bomRead));
    Bytes b(static_cast<std::size_t>(s->Size()));
    if (!b.empty()) s->ReadBuffer(b.data(), static_cast<std::int64_t>(b.size()));
    return b;
  }
  // Fills the cursor's buffer with the row (the autoincrement value drawn anew).
  static void Fill(Cursor& k, std::int32_t Id, const Row& r) {
    std::uint8_t* buf = k.Buffer();
    const TZDXFieldDefs& defs = k.t->FieldManager()->FieldDefs();
    // The buffer is initialised first so that nothing from the row filled before can carry over.
    k.c.InternalInitRecord(buf, true);
    TZDXVariant id, name, qty;
    id.SetAsInteger(Id);
    k.c.SetFieldValue(id, fID, true, nullptr);
    name.SetAsAnsiString(r.Name);
    k.c.SetFieldValue(name, fNAME, true, nullptr);
    qty.SetAsInteger(r.Qty);
    k.c.SetFieldValue(qty, fQTY, true, nullptr);
    std::size_t raw = 0;
    for (std::int32_t f = fFirstRaw; f < defs.Count(); ++f) {
      const TZDXFieldDef& d = *defs.GetDef(f);
      if (!IsRaw(d)) continue;
      // Raw bytes are copied straight to the field's memory offset, bypassing SetFieldValue, and
      // the null bit is cleared so the field counts as set.
      std::copy(r.Raw[raw].begin(), r.Raw[raw].end(), buf + d.MemoryOffset());
      SetNullBit(false, f, buf);
      ++raw;
    }
    // An autoincrement value is drawn on every Fill, updates included, which is why the life-cycle
    // test adds one to drawn for each update.
    k.t->FieldManager()->ApplyAutoincsToRecordBuffer(k.c.Session(), buf);
    PutBlob(k, fBLOB, r.Blob);
    PutBlob(k, fMEMO, r.Memo);
    PutBlob(k, fWIDEMEMO, r.WideMemo);
  }
  static Row ReadRow(Cursor& k, std::int32_t& Id) {
    Row r;
    const std::uint8_t* buf = k.Buffer();
    const TZDXFieldDefs& defs = k.t->FieldManager()->FieldDefs();
    TZDXVariant id, name, qty;
    k.c.GetFieldValue(id, fID, true);
    Id = id.AsInteger();
    k.c.GetFieldValue(name, fNAME, true);
    r.Name = name.AsAnsiString();
    k.c.GetFieldValue(qty, fQTY, true);
    r.Qty = qty.AsInteger();
    for (std::int32_t f = fFirstRaw; f < defs.Count(); ++f) {
      const TZDXFieldDef& d = *defs.GetDef(f);
      if (!IsRaw(d)) continue;
      r.Raw.emplace_back(buf + d.MemoryOffset(), buf + d.MemoryOffset() + d.DiskDataSize());
    }
    r.Blob = GetBlob(k, fBLOB);
    r.Memo = GetBlob(k, fMEMO);
    r.WideMemo = GetBlob(k, fWIDEMEMO);
    // The BLOB cache that these reads left in the buffer is cleared before the cursor moves to
    // another record.
    k.t->ClearBlobsCacheInRecordBuffer(k.Buffer());
    return r;
  }
  // Moves the cursor onto the record of the id (physical order scan).
  static bool Seek(Cursor& k, std::int32_t Id) {
    // Both position flags are reset so each call scans from the first record in physical order.
    k.c.FirstPosition = true;
    k.c.LastPosition = false;
    while (k.t->GetRecordBuffer(&k.c, grmNext) == grrOK) {
      TZDXVariant v;
      k.c.GetFieldValue(v, fID, true);
      if (v.AsInteger() == Id) return true;
    }
    return false;
  }
  static void Insert(Cursor& k, std::int32_t Id, const Row& r) {
    Fill(k, Id, r);
    // A failing ASSERT returns only from this helper; the calling test keeps running with the
    // failure recorded.
    ASSERT_TRUE(k.t->ConstraintManager()->CheckConstraints(k.Session(), k.Buffer(), nullptr, true,
                                                           {}, true, true));
    ASSERT_TRUE(k.t->InsertRecord(&k.c));
  }
  static void Update(Cursor& k, std::int32_t Id, const Row& r) {
    ASSERT_TRUE(Seek(k, Id));
    // The position found by Seek is saved around Fill and restored so that UpdateRecord changes
    // that record.
    const TZDXPageItemID at = k.c.CurrentRecordID;
    Fill(k, Id, r);
    k.c.CurrentRecordID = at;
    ASSERT_TRUE(k.t->UpdateRecord(&k.c));
  }
  static void Delete(Cursor& k, std::int32_t Id) {
    ASSERT_TRUE(Seek(k, Id));
    ASSERT_TRUE(k.t->DeleteRecord(&k.c));
  }

  // The table holds exactly the model, in physical order and through both indexes,
  // which check out; the autoincrement values are distinct.
  static void Verify(Cursor& k, const Model& m) {
    Model seen;
    // An empty index name reads in physical order.
    k.c.SetIndexName("");
    k.c.FirstPosition = true;
    k.c.LastPosition = false;
    while (k.t->GetRecordBuffer(&k.c, grmNext) == grrOK) {
      std::int32_t id = 0;
      Row r = ReadRow(k, id);
      // seen is keyed by id, so a row met twice is reported here instead of replacing the first
      // one.
      EXPECT_TRUE(seen.emplace(id, std::move(r)).second) << "id twice: " << id;
    }
    EXPECT_EQ(seen.size(), m.size());
    for (const auto& [id, row] : m) {
      auto it = seen.find(id);
      ASSERT_NE(it, seen.end()) << "missing id " << id;
      EXPECT_TRUE(it->second == row) << "row " << id << " differs";
    }
    EXPECT_EQ(k.t->InternalGetRecordCount(&k.c), static_cast<std::int64_t>(m.size()));
    // Each index must list every row in key order: ids strictly rising, names never falling, since
    // IX_NAME allows equal names.
    for (const char* index : {"PK_ALLE", "IX_NAME"}) {
      k.c.SetIndexName(index);
      k.c.FirstPosition = true;
      k.c.LastPosition = false;
      std::size_t n = 0;
      std::string last;
      std::int32_t lastId = -1;
      while (k.t->GetRecordBuffer(&k.c, grmNext) == grrOK) {
        ++n;
        TZDXVariant v;
        k.c.GetFieldValue(v, std::string(index) == "PK_ALLE" ? fID : fNAME, true);
        if (std::string(index) == "PK_ALLE") {
          EXPECT_GT(v.AsInteger(), lastId);
          lastId = v.AsInteger();
        } else {
          EXPECT_GE(v.AsAnsiString(), last);
          last = v.AsAnsiString();
        }
      }
      EXPECT_EQ(n, m.size()) << index;
      // The B-tree's own structure is checked too, beyond the order of the records it returns.
      auto* tree = dynamic_cast<TZDXBTreeRecordIndex*>(
          k.t->IndexManager()->OpenIndex(k.c.IndexID()));
      ASSERT_NE(tree, nullptr);
      tree->CheckIntegrity(k.Session());
    }
    k.c.SetIndexName("");
  }
  static void ExpectSoundPages(TZDXLocalSession& s) {
    const TZDXPageAccounting a = CheckPageAccounting(Disk(s));
    EXPECT_TRUE(a.Sound()) << a.Describe();
  }

  rtl::FakeClock FClock;
  // Members are built in declaration order, so the fake clock exists before it is installed and is
  // uninstalled before it is destroyed.
  rtl::ScopedClock FClockInstalled{FClock};
  std::string FDir;
  std::string FPath;
  std::int32_t FListCount = 0;
  // Set when the fixture is built in the parent; a forked child's getpid differs, which is how
  // Connect detects the child.
  pid_t FParent = getpid();
};

// The whole life of a table in one file: created, filled, changed, read back after
// reopening and from another process, renamed, emptied and deleted, with every page
// accounted for after each step.
TEST_F(DiskTableTest, LifeCycleReadsBackEverywhere) {
  CreateDatabase();
  auto s = Connect(false);
  CreateTable(*s, "Alle");
  ExpectSoundPages(*s);
  Model m;
  std::int64_t lastAuto = 0;
  {
    Cursor k;
    k.Open(*s, "Alle");
    const TZDXFieldDefs& defs = k.t->FieldManager()->FieldDefs();
    for (std::int32_t id = 1; id <= kRows; ++id) {
      m[id] = RowFor(id, 0, defs);
      Insert(k, id, m[id]);
    }
    // drawn counts autoincrement values: one per insert to start, then one more for each update.
    std::int64_t drawn = kRows;
    for (std::int32_t id = 2; id <= kRows; id += 3, ++drawn) {
      m[id] = RowFor(id, 1, defs);
      Update(k, id, m[id]);
    }
    for (std::int32_t id = 3; id <= kRows; id += 4) {
      Delete(k, id);
      m.erase(id);
    }
    Verify(k, m);
    lastAuto = k.t->LastAutoincValue(fAUTO, s.get());
    EXPECT_EQ(lastAuto, drawn);
    // A duplicate key is refused by the stored constraint.
    Fill(k, 1, m[1]);
    EXPECT_EQ(CodeOf([&] {
                k.t->ConstraintManager()->CheckConstraints(k.Session(), k.Buffer(), nullptr, true,
                                                           {}, true, true);
              }),
              30319);
    // Nothing will insert the rejected buffer, so its BLOB streams are dropped.
    k.t->ClearModifiedBLOBFieldsInRecordBuffer(k.Buffer());
    EXPECT_GE(k.t->GetTotalRecordCount(k.Session()), static_cast<std::int64_t>(m.size()));
  }
  ExpectSoundPages(*s);
  // The parent closes and frees its session before forking, so it holds no connection while the
  // child runs.
  s->SetConnected(false);
  s.reset();

  // Another process reads everything, the counters included.
  TForkedChild child([&](const TForkedChild::Channel&) {
    auto c = Connect(false);
    Cursor k;
    k.Open(*c, "Alle");
    Verify(k, m);
    // Filling a buffer draws the next autoincrement value without inserting it, and that value
    // must be lastAuto + 1.
    Fill(k, 1000, RowFor(1000, 0, k.t->FieldManager()->FieldDefs()));
    TZDXVariant v;
    k.c.GetFieldValue(v, fAUTO, true);
    k.t->ClearModifiedBLOBFieldsInRecordBuffer(k.Buffer());
    // The child exits with 1 for a failed expectation, 2 for a wrong autoincrement value and 0
    // otherwise; the parent sees only this code.
    return testing::Test::HasFailure() ? 1 : (v.AsInt64() == lastAuto + 1 ? 0 : 2);
  });
  EXPECT_EQ(child.Wait(), 0);

  s = Connect(false);
  {
    Cursor k;
    k.Open(*s, "Alle");
    Verify(k, m);
  }
  // Renamed: the old name is gone, the new one has the rows.
  {
    fake::Cursor c;
    c.SetSession(s.get());
    c.SetTableName("Alle");
    auto* t = static_cast<TZDXDiskTableData*>(s->DatabaseData()->FindOrCreateTableData(&c));
    // The rename goes through the table object found under the old name, which is released
    // afterwards.
    t->RenameTable("Neu", &c);
    t->FreeIfNoCursorsConnected();
  }
  EXPECT_FALSE(s->TableExists("Alle"));
  // The table was renamed to "Neu" but is found as "neu", so TableExists is expected to match
  // regardless of case.
  EXPECT_TRUE(s->TableExists("neu"));
  {
    Cursor k;
    k.Open(*s, "Neu");
    Verify(k, m);
  }
  // Emptied: no row, every page but the structures' own given back.
  {
    fake::Cursor c;
    c.SetSession(s.get());
    c.SetTableName("Neu");
    auto* t = static_cast<TZDXDiskTableData*>(s->DatabaseData()->FindOrCreateTableData(&c));
    t->EmptyTable(&c);
    t->FreeIfNoCursorsConnected();
  }
  ExpectSoundPages(*s);
  {
    Cursor k;
    k.Open(*s, "Neu");
    Verify(k, {});
    EXPECT_EQ(k.t->GetTotalRecordCount(k.Session()), 1);
    m.clear();
    // A row inserted after emptying must read back and pass the index checks, so the emptied
    // structures still work.
    m[5] = RowFor(5, 2, k.t->FieldManager()->FieldDefs());
    Insert(k, 5, m[5]);
    Verify(k, m);
  }
  // Deleted: gone from the list, and every page it had is free again.
  {
    fake::Cursor c;
    c.SetSession(s.get());
    c.SetTableName("Neu");
    auto* t = static_cast<TZDXDiskTableData*>(s->DatabaseData()->FindOrCreateTableData(&c));
    // Deleting through the table object found by name; its pages must then show up as free in the
    // accounting.
    t->DeleteTable(&c, false);
    t->FreeIfNoCursorsConnected();
  }
  EXPECT_FALSE(s->TableExists("Neu"));
  ExpectSoundPages(*s);
  s->SetConnected(false);
}

// Refusals: no fields, a foreign key (nothing of the table stays), a listed name
// (the cursor deletes the old table first; so does this test), exclusive opens.
TEST_F(DiskTableTest, CreateAndOpenRefusals) {
  CreateDatabase();
  auto s = Connect(false);
  fake::Cursor c;
  c.SetSession(s.get());
  c.SetTableName("T");
  auto* t = static_cast<TZDXDiskTableData*>(s->DatabaseData()->FindOrCreateTableData(&c));
  TZDXFieldDefs none;
  TZDXIndexDefs indexes;
  TZDXConstraintDefs constraints;
  EXPECT_EQ(CodeOf([&] { t->CreateTable(&c, none, indexes, constraints); }), 20128);
  TZDXFieldDefs fields;
  Define(fields, indexes, constraints);
  // A foreign key: a kind the engine does not build.
  struct ForeignKey : TZDXConstraintDef {
    ForeignKey() : TZDXConstraintDef(ctFK) {}
  };
  TZDXConstraintDefs withForeignKey;
  // The constraint list holds just one foreign-key definition, and the failed create must leave
  // neither the table nor any page behind.
  withForeignKey.InternalAdd(std::make_unique<ForeignKey>());
  EXPECT_EQ(CodeOf([&] { t->CreateTable(&c, fields, indexes, withForeignKey); }), 30040);
  EXPECT_FALSE(s->TableExists("T"));
  ExpectSoundPages(*s);
  // The table is created for real, so a second create of the now listed name must be refused.
  t->CreateTable(&c, fields, indexes, constraints);
  TZDXFieldDefs again;
  TZDXIndexDefs againIndexes;
  TZDXConstraintDefs againConstraints;
  Define(again, againIndexes, againConstraints);
  EXPECT_EQ(CodeOf([&] { t->CreateTable(&c, again, againIndexes, againConstraints); }), 30395);
  t->FreeIfNoCursorsConnected();

  {
    Cursor a;
    a.Open(*s, "T");
    Cursor b;
    // While cursor a holds the table open, a second cursor asking for exclusive use is refused.
    EXPECT_EQ(CodeOf([&] { b.Open(*s, "T", true); }), 20242);
    fake::Cursor d;
    d.SetSession(s.get());
    d.SetTableName("T");
    // Emptying and deleting need the table to themselves.
    EXPECT_NE(CodeOf([&] { a.t->EmptyTable(&d); }), 0);
    EXPECT_NE(CodeOf([&] { a.t->DeleteTable(&d, false); }), 0);
    // The open cursor can still insert after the refused empty and delete.
    Insert(a, 1, RowFor(1, 0, a.t->FieldManager()->FieldDefs()));
  }
  // Replacing: delete, then create under the same name.
  {
    fake::Cursor d;
    d.SetSession(s.get());
    d.SetTableName("T");
    auto* u = static_cast<TZDXDiskTableData*>(s->DatabaseData()->FindOrCreateTableData(&d));
    u->DeleteTable(&d, false);
    TZDXFieldDefs f2;
    TZDXIndexDefs i2;
    TZDXConstraintDefs c2;
    Define(f2, i2, c2);
    u->CreateTable(&d, f2, i2, c2);
    u->FreeIfNoCursorsConnected();
  }
  {
    Cursor a;
    a.Open(*s, "T");
    // The replacement is empty, because the row inserted by a went with the deleted table.
    Verify(a, {});
  }
  ExpectSoundPages(*s);
  // Its open fails, so t stays null and the destructor does nothing.
  Cursor missing;
  EXPECT_EQ(CodeOf([&] { missing.Open(*s, "Fehlt"); }), 30396);
  // The check itself sees a page that nothing names.
  TZDXPageManager* pm = s->DatabaseData()->PageManager();
  // A page is allocated under the system session and its change applied, yet no table records it,
  // so the accounting must report exactly this page as leaked.
  TZDXPage* stray = pm->AddPage(ZDXSystemSessionID, ptTableRecord);
  const std::int32_t strayNo = stray->PageNo();
  pm->PutPage(stray);
  pm->ApplyChanges(ZDXSystemSessionID);
  const TZDXPageAccounting a = CheckPageAccounting(Disk(*s));
  EXPECT_EQ(a.Leaked, std::vector<std::int32_t>{strayNo});
  s->SetConnected(false);
}

}  // namespace
