// The disk table object: tables of every field type with indexes, constraints and
// BLOBs created, filled, changed, renamed, emptied and deleted in a database file,
// read back after reopening and from another process; two processes changing one
// table; failed changes (injected faults and failing writes) leaving table,
// indexes, BLOBs and the free-space maps as before.
#include "engine/storage/disk/ZDXDiskEngineTable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/TempPattern.h"
#include "support/TestScale.h"
#include "tests/platform/ForkedChild.h"
#include "tests/storage/disk/JournalFaults.h"
#include "tests/storage/table/FakeCursor.h"
#include "tests/storage/values/FakeExpression.h"
#include "engine/foundation/ZDXCompressionStreams.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/btree/ZDXBTreeRecordIndex.h"
#include "engine/storage/table/ZDXBaseEngineConstraintManager.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/local/ZDXDatabaseDataList.h"
#include "engine/storage/disk/ZDXDiskEngineBlobManager.h"
#include "engine/storage/disk/ZDXDiskEngineConsistency.h"
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEngineRecordManager.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Clock.h"
#include "engine/storage/values/ZDXStorageErrors.h"

// Named, so that the field numbers below stay in this file.
namespace disk_table_test {

// Fewer rows at a smaller test scale, but never so few that the steps below (every
// third row changed, every fourth deleted) touch only a row or two.
const int kRows = std::max(12, ScaledRounds(30));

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
struct TableRow {
  std::string Name;
  std::int32_t Qty = 0;
  Bytes Blob, Memo, WideMemo;
  std::vector<Bytes> Raw;
  bool operator==(const TableRow&) const = default;
};
using TableModel = std::map<std::int32_t, TableRow>;

// A BLOB value of n bytes that compresses a little.
Bytes BlobOf(std::int32_t Id, std::size_t N) {
  Bytes b(N);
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
    t = static_cast<TZDXDiskTableData*>(
        static_cast<TZDXLocalSession&>(Session).DatabaseData()->FindOrCreateTableData(&c));
    try {
      t->OpenTable(&c);
    } catch (...) {
      t->FreeIfNoCursorsConnected();
      t = nullptr;
      throw;
    }
    c.EditFieldDefs().Assign(t->FieldManager()->FieldDefs());
    c.IndexDefsForTest().Assign(t->IndexManager()->IndexDefs());
    c.InitLayout();
    c.SetCurrentRecordBuffer(c.AllocateRecordBuffer());
    c.FirstPosition = true;
  }
  void Close() {
    if (t == nullptr) return;
    std::uint8_t* b = c.CurrentRecordBuffer();
    t->ClearModifiedBLOBFieldsInRecordBuffer(b);
    t->CloseTable(&c);
    t->FreeIfNoCursorsConnected();
    t = nullptr;
    c.SetCurrentRecordBuffer(nullptr);
    c.FreeRecordBuffer(b);
  }
  ~Cursor() {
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
    // Every change flushes its journal: a folder in memory keeps the many changes
    // of these tests quick where the system has one.
    char shm[] = "/dev/shm/ZDXdtXXXXXX";
    std::string tmp = testsupport::TempPattern("ZDXdt");
    const char* name = mkdtemp(shm);
    if (name == nullptr) name = mkdtemp(tmp.data());
    ASSERT_NE(name, nullptr);
    FDir = name;
    FPath = FDir + "/db.zdx";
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
    for (std::size_t i = 0; i < std::size(others); ++i)
      field(("F" + std::to_string(i)).c_str(), others[i].first, others[i].second);
    TZDXIndexDef* pk = Indexes.AddCreated();
    pk->SetName("PK_ALLE");
    pk->SetPrimary(true);
    pk->SetUnique(true);
    pk->AssignByNames({"ID"}, {""}, {""});
    AddConstraintForIndexDef(*pk, Constraints);
    TZDXIndexDef* byName = Indexes.AddCreated();
    byName->SetName("IX_NAME");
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
    t->FreeIfNoCursorsConnected();
  }

  static bool IsRaw(const TZDXFieldDef& d) {
    return !IsBlobBaseFieldType(d.BaseFieldType()) && d.AdvancedFieldType() != aftAutoInc;
  }
  // Small: BLOBs of at most a few pages.
  static TableRow RowFor(std::int32_t Id, std::int32_t Version, const TZDXFieldDefs& Defs,
                         bool Small = false) {
    TableRow r;
    r.Name = "n" + std::to_string((Id * 7919 + Version) % 1000);
    r.Qty = Id * 10 + Version;
    const std::size_t sizes[] = {0, 40, 3000, 9000, 70000};
    r.Blob = BlobOf(Id + Version, sizes[(Id + Version) % (Small ? 4 : 5)]);
    r.Memo = BlobOf(Id * 3, sizes[(Id + 2 * Version) % 4]);
    r.WideMemo = BlobOf(Id, Version % 2 ? 6 : 0);
    for (std::int32_t f = fFirstRaw; f < Defs.Count(); ++f) {
      const TZDXFieldDef& d = *Defs.GetDef(f);
      if (!IsRaw(d)) continue;
      Bytes b(static_cast<std::size_t>(d.DiskDataSize()));
      for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>('a' + (Id + Version * 3 + f + static_cast<int>(i)) % 26);
      r.Raw.push_back(std::move(b));
    }
    return r;
  }

  static void PutBlob(Cursor& k, std::int32_t FieldNo, const Bytes& Value) {
    std::unique_ptr<TZDXStream> s(k.t->InternalCreateBlobStream(&k.c, true, FieldNo, bomWrite));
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
  static void Fill(Cursor& k, std::int32_t Id, const TableRow& r) {
    std::uint8_t* buf = k.Buffer();
    const TZDXFieldDefs& defs = k.t->FieldManager()->FieldDefs();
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
      std::copy(r.Raw[raw].begin(), r.Raw[raw].end(), buf + d.MemoryOffset());
      SetNullBit(false, f, buf);
      ++raw;
    }
    k.t->FieldManager()->ApplyAutoincsToRecordBuffer(k.c.Session(), buf);
    PutBlob(k, fBLOB, r.Blob);
    PutBlob(k, fMEMO, r.Memo);
    PutBlob(k, fWIDEMEMO, r.WideMemo);
  }
  static TableRow ReadRow(Cursor& k, std::int32_t& Id) {
    TableRow r;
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
    k.t->ClearBlobsCacheInRecordBuffer(k.Buffer());
    return r;
  }
  // Moves the cursor onto the record of the id (physical order scan).
  static bool Seek(Cursor& k, std::int32_t Id) {
    k.c.FirstPosition = true;
    k.c.LastPosition = false;
    while (k.t->GetRecordBuffer(&k.c, grmNext) == grrOK) {
      TZDXVariant v;
      k.c.GetFieldValue(v, fID, true);
      if (v.AsInteger() == Id) return true;
    }
    return false;
  }
  static void Insert(Cursor& k, std::int32_t Id, const TableRow& r) {
    Fill(k, Id, r);
    ASSERT_TRUE(k.t->ConstraintManager()->CheckConstraints(k.Session(), k.Buffer(), nullptr, true,
                                                           {}, true, true));
    ASSERT_TRUE(k.t->InsertRecord(&k.c));
  }
  static void Update(Cursor& k, std::int32_t Id, const TableRow& r) {
    ASSERT_TRUE(Seek(k, Id));
    const TZDXPageItemID at = k.c.CurrentRecordID;
    Fill(k, Id, r);
    k.c.CurrentRecordID = at;
    ASSERT_TRUE(k.t->UpdateRecord(&k.c));
  }
  static void Delete(Cursor& k, std::int32_t Id) {
    ASSERT_TRUE(Seek(k, Id));
    ASSERT_TRUE(k.t->DeleteRecord(&k.c));
  }

  // A change of a multi-user table as a cursor makes it: under the session's ltRW
  // lock, with the shared counters read first.
  template <typename Change>
  static void Shared(Cursor& k, Change&& change) {
    ASSERT_TRUE(k.t->LockTable(k.Session(), ltRW, 50, 100, true));
    k.t->LoadMostUpdated(k.Session());
    change();
    ASSERT_TRUE(k.t->UnlockTable(k.Session(), ltRW, false));
  }
  static std::int64_t AutoOf(Cursor& k, std::int32_t Id) {
    if (!Seek(k, Id)) return -1;
    TZDXVariant v;
    k.c.GetFieldValue(v, fAUTO, true);
    return v.AsInt64();
  }

  // The table holds exactly the model, in physical order and through both indexes,
  // which check out; the autoincrement values are distinct.
  static void Verify(Cursor& k, const TableModel& m) {
    TableModel seen;
    k.c.SetIndexName("");
    k.c.FirstPosition = true;
    k.c.LastPosition = false;
    while (k.t->GetRecordBuffer(&k.c, grmNext) == grrOK) {
      std::int32_t id = 0;
      TableRow r = ReadRow(k, id);
      EXPECT_TRUE(seen.emplace(id, std::move(r)).second) << "id twice: " << id;
    }
    EXPECT_EQ(seen.size(), m.size());
    for (const auto& [id, row] : m) {
      auto it = seen.find(id);
      ASSERT_NE(it, seen.end()) << "missing id " << id;
      EXPECT_TRUE(it->second == row) << "row " << id << " differs";
    }
    EXPECT_EQ(k.t->InternalGetRecordCount(&k.c), static_cast<std::int64_t>(m.size()));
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
  rtl::ScopedClock FClockInstalled{FClock};
  std::string FDir;
  std::string FPath;
  std::int32_t FListCount = 0;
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
  TableModel m;
  std::int64_t lastAuto = 0;
  {
    Cursor k;
    k.Open(*s, "Alle");
    const TZDXFieldDefs& defs = k.t->FieldManager()->FieldDefs();
    for (std::int32_t id = 1; id <= kRows; ++id) {
      m[id] = RowFor(id, 0, defs);
      Insert(k, id, m[id]);
    }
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
              ZDXErrConstraintPrimaryDuplicate.Code);
    k.t->ClearModifiedBLOBFieldsInRecordBuffer(k.Buffer());
    EXPECT_GE(k.t->GetTotalRecordCount(k.Session()), static_cast<std::int64_t>(m.size()));
  }
  ExpectSoundPages(*s);
  s->SetConnected(false);
  s.reset();

  // Another process reads everything, the counters included.
  TForkedChild child([&](const TForkedChild::Channel&) {
    auto c = Connect(false);
    Cursor k;
    k.Open(*c, "Alle");
    Verify(k, m);
    Fill(k, 1000, RowFor(1000, 0, k.t->FieldManager()->FieldDefs()));
    TZDXVariant v;
    k.c.GetFieldValue(v, fAUTO, true);
    k.t->ClearModifiedBLOBFieldsInRecordBuffer(k.Buffer());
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
    t->RenameTable("Neu", &c);
    t->FreeIfNoCursorsConnected();
  }
  EXPECT_FALSE(s->TableExists("Alle"));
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
  EXPECT_EQ(CodeOf([&] { t->CreateTable(&c, none, indexes, constraints); }),
            ZDXErrDiskTableNoFields.Code);
  TZDXFieldDefs fields;
  Define(fields, indexes, constraints);
  // A foreign key: a kind the engine does not build.
  struct ForeignKey : TZDXConstraintDef {
    ForeignKey() : TZDXConstraintDef(ctFK) {}
  };
  TZDXConstraintDefs withForeignKey;
  withForeignKey.InternalAdd(std::make_unique<ForeignKey>());
  EXPECT_EQ(CodeOf([&] { t->CreateTable(&c, fields, indexes, withForeignKey); }),
            ZDXErrDiskTableConstraintKind.Code);
  EXPECT_FALSE(s->TableExists("T"));
  ExpectSoundPages(*s);
  t->CreateTable(&c, fields, indexes, constraints);
  TZDXFieldDefs again;
  TZDXIndexDefs againIndexes;
  TZDXConstraintDefs againConstraints;
  Define(again, againIndexes, againConstraints);
  EXPECT_EQ(CodeOf([&] { t->CreateTable(&c, again, againIndexes, againConstraints); }),
            ZDXErrTableListExists.Code);
  t->FreeIfNoCursorsConnected();

  {
    Cursor a;
    a.Open(*s, "T");
    Cursor b;
    EXPECT_EQ(CodeOf([&] { b.Open(*s, "T", true); }), ZDXErrDiskTableExclusiveOpenCursors.Code);
    fake::Cursor d;
    d.SetSession(s.get());
    d.SetTableName("T");
    // Emptying and deleting need the table to themselves.
    EXPECT_NE(CodeOf([&] { a.t->EmptyTable(&d); }), 0);
    EXPECT_NE(CodeOf([&] { a.t->DeleteTable(&d, false); }), 0);
    // Nor is an open table created anew under its cursors.
    TZDXFieldDefs f3;
    TZDXIndexDefs i3;
    TZDXConstraintDefs c3;
    Define(f3, i3, c3);
    EXPECT_EQ(CodeOf([&] { a.t->CreateTable(&d, f3, i3, c3); }), ZDXErrTableListExists.Code);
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
    Verify(a, {});
  }
  ExpectSoundPages(*s);
  Cursor missing;
  EXPECT_EQ(CodeOf([&] { missing.Open(*s, "Fehlt"); }), ZDXErrTableListOpenUnknown.Code);
  // A database object whose file is not open makes no table object.
  {
    TZDXDiskDatabaseData closed;
    EXPECT_EQ(CodeOf([&] { closed.CreateTableData(&c); }), ZDXErrTableListNilFind.Code);
  }
  // The check itself sees a page that nothing names.
  TZDXPageManager* pm = s->DatabaseData()->PageManager();
  TZDXPage* stray = pm->AddPage(ZDXSystemSessionID, ptTableRecord);
  const std::int32_t strayNo = stray->PageNo();
  pm->PutPage(stray);
  pm->ApplyChanges(ZDXSystemSessionID);
  const TZDXPageAccounting a = CheckPageAccounting(Disk(*s));
  EXPECT_EQ(a.Leaked, std::vector<std::int32_t>{strayNo});
  s->SetConnected(false);
}

// Two processes in multi-user mode change one table: each sees the other's
// commits and counters; a transaction's changes stay unseen until its commit and
// are gone after its rollback.
TEST_F(DiskTableTest, TwoProcessesShareOneTable) {
  CreateDatabase();
  auto s = Connect(true);
  CreateTable(*s, "Alle");
  TableModel m;
  Cursor k;
  k.Open(*s, "Alle");
  const TZDXFieldDefs& defs = k.t->FieldManager()->FieldDefs();
  for (std::int32_t id : {1, 2}) {
    m[id] = RowFor(id, 0, defs);
    Shared(k, [&] { Insert(k, id, m[id]); });
  }
  auto with = [&](TableModel base, std::initializer_list<std::int32_t> ids) {
    for (std::int32_t id : ids) base[id] = RowFor(id, 0, defs);
    return base;
  };

  TForkedChild child([&](const TForkedChild::Channel& parent) {
    auto c = Connect(true);
    // The parent has the table open: an exclusive open waits its 50 tries in vain.
    Cursor exclusive;
    if (CodeOf([&] { exclusive.Open(*c, "Alle", true); }) != ZDXErrDiskTableExclusiveLocked.Code)
      return 3;
    Cursor ck;
    ck.Open(*c, "Alle");
    Verify(ck, m);
    TableModel seen = with(m, {10});
    Shared(ck, [&] { Insert(ck, 10, seen[10]); });
    if (AutoOf(ck, 10) != 3) return 4;
    parent.Send('a');
    if (parent.Receive() != 'b') return 5;
    Verify(ck, seen);  // the parent's transaction is not seen
    parent.Send('c');
    if (parent.Receive() != 'd') return 6;
    seen = with(seen, {11});
    Verify(ck, seen);  // now it is committed
    parent.Send('e');
    if (parent.Receive() != 'f') return 7;
    Verify(ck, seen);  // the rolled back insert never was
    seen = with(seen, {13});
    Shared(ck, [&] { Insert(ck, 13, seen[13]); });
    // 12 was drawn and rolled back: the stored counter did not move.
    if (AutoOf(ck, 13) != 5) return 8;
    ck.Close();
    c->SetConnected(false);
    return testing::Test::HasFailure() ? 1 : 0;
  });
  ASSERT_EQ(child.Receive(), 'a') << "child ended with " << child.Wait();
  m = with(m, {10});
  Verify(k, m);
  EXPECT_EQ(AutoOf(k, 10), 3);
  s->StartTransaction();
  TableModel pending = with(m, {11});
  Shared(k, [&] { Insert(k, 11, pending[11]); });
  EXPECT_EQ(AutoOf(k, 11), 4);
  child.Send('b');
  ASSERT_EQ(child.Receive(), 'c');
  s->Commit(false);
  m = pending;
  child.Send('d');
  ASSERT_EQ(child.Receive(), 'e');
  s->StartTransaction();
  Shared(k, [&] { Insert(k, 12, RowFor(12, 0, defs)); });
  s->Rollback();
  Verify(k, m);
  child.Send('f');
  EXPECT_EQ(child.Wait(), 0);
  m = with(m, {13});
  Verify(k, m);
  EXPECT_EQ(AutoOf(k, 13), 5);
  k.Close();
  ExpectSoundPages(*s);
  s->SetConnected(false);
}

// A change that fails anywhere (inside the statement, or at a write of the file
// while it allocates pages or starts its commit) leaves the table, its indexes and
// BLOBs and the free-space maps as they were; the same change succeeds when tried
// again. Inside a transaction a failed statement leaves the transaction to be
// rolled back: commits refuse, the rollback restores everything.
class DiskTableFaultTest : public DiskTableTest {
 protected:
  enum class Op { Insert, Update, Delete };

  void SetUp() override {
    DiskTableTest::SetUp();
    FScoped = std::make_unique<os::ScopedFileSystem>(FFileSystem);
    CreateDatabase();
    FSession = Connect(false);
    CreateTable(*FSession, "Alle");
    FCursor.Open(*FSession, "Alle");
    const TZDXFieldDefs& defs = FCursor.t->FieldManager()->FieldDefs();
    for (std::int32_t id = 1; id <= 6; ++id) {
      FModel[id] = RowFor(id, 0, defs, true);
      Insert(FCursor, id, FModel[id]);
    }
  }
  void TearDown() override {
    FFileSystem.Plan().Disarm();
    FCursor.Close();
    if (FSession) FSession->SetConnected(false);
    FSession.reset();
    FScoped.reset();
    DiskTableTest::TearDown();
  }
  // Runs the change of the model's next step; the model follows only on success.
  void Run(Op What, std::int32_t Step) {
    const TZDXFieldDefs& defs = FCursor.t->FieldManager()->FieldDefs();
    switch (What) {
      case Op::Insert: {
        const std::int32_t id = 100 + Step;
        TableRow r = RowFor(id, 0, defs, true);
        Fill(FCursor, id, r);
        ASSERT_TRUE(FCursor.t->InsertRecord(&FCursor.c));
        FModel[id] = r;
        break;
      }
      case Op::Update: {
        const std::int32_t id = 1 + Step % 6;
        TableRow r = RowFor(id, Step + 1, defs, true);
        ASSERT_TRUE(Seek(FCursor, id));
        const TZDXPageItemID at = FCursor.c.CurrentRecordID;
        Fill(FCursor, id, r);
        FCursor.c.CurrentRecordID = at;
        ASSERT_TRUE(FCursor.t->UpdateRecord(&FCursor.c));
        FModel[id] = r;
        break;
      }
      case Op::Delete: {
        const std::int32_t id = FModel.begin()->first;
        ASSERT_TRUE(Seek(FCursor, id));
        ASSERT_TRUE(FCursor.t->DeleteRecord(&FCursor.c));
        FModel.erase(id);
        break;
      }
    }
  }
  void ExpectAsModel() {
    Verify(FCursor, FModel);
    ExpectSoundPages(*FSession);
  }

  os::TFaultInjectingFileSystem FFileSystem;
  std::unique_ptr<os::ScopedFileSystem> FScoped;
  std::unique_ptr<TZDXLocalSession> FSession;
  Cursor FCursor;
  TableModel FModel;
};

TEST_F(DiskTableFaultTest, AFailedChangeOutsideATransactionLeavesTheTableAsItWas) {
  os::TFaultPlan& plan = FFileSystem.Plan();
  std::int32_t step = 0;
  std::uint64_t most = 0;
  for (Op what : {Op::Insert, Op::Update, Op::Delete}) {
    SCOPED_TRACE(static_cast<int>(what));
    // Every write of the change: those of its page allocations and those of its
    // commit (a commit cut short is undone by the rollback journal). A fault the
    // database file's retry absorbs lets the change succeed; the next k goes on.
    for (std::uint64_t k = 1;; ++k) {
      SCOPED_TRACE(k);
      const TableModel kept = FModel;
      const std::uint64_t c0 = plan.Count(os::TFileOperation::Write);
      plan.Arm(os::TFileOperation::Write, k, os::TFault::NoSpace);
      const std::int32_t code = CodeOf([&] { Run(what, step); });
      const bool reached = plan.Count(os::TFileOperation::Write) - c0 >= k;
      plan.Disarm();
      if (code == 0) {
        ++step;
        ExpectAsModel();
        if (!reached) {
          most = std::max(most, k);
          break;
        }
        continue;
      }
      FModel = kept;
      ExpectAsModel();
      ASSERT_FALSE(testing::Test::HasFailure());
    }
    // Faults inside the statement, between its parts.
    for (int point = 1; point <= 3; ++point) {
      SCOPED_TRACE(point);
      FCursor.t->FaultHook = [&](int Point) {
        if (Point == point) throw EZDXException(ZDXErrDiskTableNotOpen, {std::string("x")});
      };
      EXPECT_EQ(CodeOf([&] { Run(what, step); }), ZDXErrDiskTableNotOpen.Code);
      FCursor.t->FaultHook = nullptr;
      ExpectAsModel();
    }
  }
  // Some change wrote while it allocated pages.
  EXPECT_GT(most, 3u);
  // What the file holds, read afresh.
  FCursor.Close();
  FSession->SetConnected(false);
  FSession->SetConnected(true);
  FCursor.Open(*FSession, "Alle");
  ExpectAsModel();
}

TEST_F(DiskTableFaultTest, AFailedChangeInsideATransactionLeavesOnlyTheRollback) {
  os::TFaultPlan& plan = FFileSystem.Plan();
  std::int32_t step = 0;
  for (Op what : {Op::Insert, Op::Update, Op::Delete}) {
    for (int point = 0; point <= 3; ++point) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(what) << " at " << point);
      const TableModel before = FModel;
      FSession->StartTransaction();
      Run(Op::Insert, 50 + step++);  // an earlier statement of the transaction
      if (point == 0) {
        // A write that fails while the statement allocates its pages.
        plan.Arm(os::TFileOperation::Write, 1, os::TFault::NoSpace);
      } else {
        FCursor.t->FaultHook = [&](int Point) {
          if (Point == point) throw EZDXException(ZDXErrDiskTableNotOpen, {std::string("x")});
        };
      }
      const TableModel kept = FModel;
      const std::int32_t code = CodeOf([&] { Run(what, step); });
      plan.Disarm();
      FCursor.t->FaultHook = nullptr;
      if (code == 0) {
        // The statement needed no new page: nothing failed.
        FSession->Rollback();
        FModel = before;
        ExpectAsModel();
        continue;
      }
      FModel = kept;
      EXPECT_EQ(CodeOf([&] { FSession->Commit(false); }), ZDXErrDiskTransactionBroken.Code);
      EXPECT_TRUE(FSession->InTransaction());
      // No further change is taken either.
      EXPECT_EQ(CodeOf([&] { Run(Op::Insert, 200 + step); }), ZDXErrDiskTransactionBroken.Code);
      FSession->Rollback();
      FModel = before;
      ExpectAsModel();
    }
  }
  // A commit that cannot write (a full disk) leaves the transaction open; its
  // rollback restores the table.
  const TableModel before = FModel;
  FSession->StartTransaction();
  Run(Op::Insert, 99);
  plan.Arm(os::TFileOperation::Write, 1, os::TFault::NoSpace, true);
  EXPECT_NE(CodeOf([&] { FSession->Commit(false); }), 0);
  plan.Disarm();
  EXPECT_TRUE(FSession->InTransaction());
  FSession->Rollback();
  FModel = before;
  ExpectAsModel();
}

// A statement that fails inside a batch update outside a transaction takes the
// batch's earlier changes with it: the rest of the batch is refused and it cannot
// be applied, only cancelled, after which the table takes changes again.
TEST_F(DiskTableFaultTest, AFailedChangeInABatchLeavesOnlyItsCancel) {
  const TableModel before = FModel;
  const std::int32_t session = FCursor.Session();
  FCursor.c.BeginBatchUpdate();
  Run(Op::Insert, 0);  // an earlier statement of the batch
  FCursor.t->FaultHook = [&](int Point) {
    if (Point == 2) throw EZDXException(ZDXErrDiskTableNotOpen, {std::string("x")});
  };
  EXPECT_EQ(CodeOf([&] { Run(Op::Update, 1); }), ZDXErrDiskTableNotOpen.Code);
  FCursor.t->FaultHook = nullptr;
  EXPECT_EQ(CodeOf([&] { Run(Op::Insert, 2); }), ZDXErrDiskBatchBroken.Code);
  EXPECT_EQ(CodeOf([&] { FCursor.t->ApplyChanges(session, false); }), ZDXErrDiskBatchBroken.Code);
  FCursor.t->CancelChanges(session, false);
  FCursor.c.CancelBatchUpdate();
  FModel = before;
  ExpectAsModel();
  Run(Op::Insert, 3);
  ExpectAsModel();
  // A batch left without a cancel holds up no later change outside a batch.
  FCursor.c.BeginBatchUpdate();
  FCursor.t->FaultHook = [&](int Point) {
    if (Point == 1) throw EZDXException(ZDXErrDiskTableNotOpen, {std::string("x")});
  };
  EXPECT_EQ(CodeOf([&] { Run(Op::Insert, 4); }), ZDXErrDiskTableNotOpen.Code);
  FCursor.t->FaultHook = nullptr;
  FCursor.c.EndBatchUpdate();
  Run(Op::Insert, 5);
  ExpectAsModel();
}

// An index the file refuses leaves neither a definition nor a page behind, and
// so does a drop it refuses, at the latest once the next change has found the
// disk taking writes again; both go through then.
TEST_F(DiskTableFaultTest, FailedIndexChangesLeaveTheTableAsItWas) {
  os::TFaultPlan& plan = FFileSystem.Plan();
  TZDXDiskTableData& t = *FCursor.t;
  const std::int32_t count = t.IndexManager()->IndexDefs().Count();
  std::int32_t step = 300;
  auto withFaults = [&](const std::function<void()>& Change, std::int32_t CountAfterFailure) {
    int failures = 0;
    for (std::uint64_t k = 1;; ++k) {
      SCOPED_TRACE(k);
      // Every write from the k-th on fails, so that no retry gets past it.
      const std::uint64_t c0 = plan.Count(os::TFileOperation::Write);
      plan.Arm(os::TFileOperation::Write, k, os::TFault::NoSpace, true);
      const std::int32_t code = CodeOf(Change);
      const bool reached = plan.Count(os::TFileOperation::Write) - c0 >= k;
      const bool absorbed = OnlyJournalWritesFailed(plan);
      plan.Disarm();
      if (code == 0) {
        ASSERT_TRUE(!reached || absorbed) << "a failed write was reported as success";
        break;
      }
      ++failures;
      Run(Op::Insert, step++);
      EXPECT_EQ(t.IndexManager()->IndexDefs().Count(), CountAfterFailure);
      ExpectAsModel();
      ASSERT_FALSE(testing::Test::HasFailure());
    }
    EXPECT_GT(failures, 0);
  };
  withFaults(
      [&] {
        TZDXIndexDef byQty;
        byQty.SetName("IX_QTY");
        byQty.AssignByNames({"QTY"}, {""}, {""});
        t.AddIndex(byQty, &FCursor.c);
      },
      count);
  ASSERT_EQ(t.IndexManager()->IndexDefs().Count(), count + 1);
  ExpectAsModel();
  const std::int32_t added = t.IndexManager()->IndexDefs().GetIndexDef(count)->ObjectID();
  withFaults([&] { t.DeleteIndex(added, &FCursor.c); }, count + 1);
  EXPECT_EQ(t.IndexManager()->IndexDefs().Count(), count);
  ExpectAsModel();
}

// A table whose pages cannot be freed stays listed and whole, and deleting it
// again once the disk takes writes frees every page.
TEST_F(DiskTableFaultTest, ADeleteThatCannotFreeItsPagesKeepsTheTable) {
  FCursor.Close();
  os::TFaultPlan& plan = FFileSystem.Plan();
  auto deleteTable = [&] {
    fake::Cursor c;
    c.SetSession(FSession.get());
    c.SetTableName("Alle");
    auto* t = static_cast<TZDXDiskTableData*>(FSession->DatabaseData()->FindOrCreateTableData(&c));
    struct Free {
      TZDXDiskTableData* t;
      ~Free() { t->FreeIfNoCursorsConnected(); }
    } free{t};
    t->DeleteTable(&c, false);
  };
  int failures = 0;
  for (std::uint64_t k = 1;; ++k) {
    SCOPED_TRACE(k);
    const std::uint64_t c0 = plan.Count(os::TFileOperation::Write);
    plan.Arm(os::TFileOperation::Write, k, os::TFault::NoSpace);
    const std::int32_t code = CodeOf(deleteTable);
    failures += code != 0;
    const bool reached = plan.Count(os::TFileOperation::Write) - c0 >= k;
    const bool absorbed = OnlyJournalWritesFailed(plan);
    plan.Disarm();
    if (code == 0) {
      ASSERT_TRUE(!reached || absorbed) << "a failed write was reported as success";
      break;
    }
    EXPECT_EQ(code, ZDXErrDiskTableDeletePages.Code);
    ASSERT_TRUE(FSession->TableExists("Alle"));
    FCursor.Open(*FSession, "Alle");
    ExpectAsModel();
    FCursor.Close();
  }
  EXPECT_GT(failures, 2);
  EXPECT_FALSE(FSession->TableExists("Alle"));
  ExpectSoundPages(*FSession);
}

// A field rename the file refuses leaves the definitions in memory as the file has
// them, the index columns included; once the disk takes writes it renames, and a
// fresh open reads the new name.
TEST_F(DiskTableFaultTest, AFailedFieldRenameKeepsTheOldName) {
  os::TFaultPlan& plan = FFileSystem.Plan();
  TZDXDiskTableData& t = *FCursor.t;
  auto names = [&] {
    std::vector<std::string> n{t.FieldManager()->FieldDefs().GetDef(fNAME)->Name()};
    const TZDXIndexDefs& defs = t.IndexManager()->IndexDefs();
    for (std::int32_t i = 0; i < defs.Count(); ++i)
      for (std::int32_t c = 0; c < defs.GetIndexDef(i)->ColumnCount(); ++c)
        n.push_back(defs.GetIndexDef(i)->GetIndexColumn(c)->FieldName);
    return n;
  };
  const std::vector<std::string> before = names();
  ASSERT_EQ(before, (std::vector<std::string>{"NAME", "ID", "NAME"}));
  int failures = 0;
  for (std::uint64_t k = 1;; ++k) {
    SCOPED_TRACE(k);
    const std::uint64_t c0 = plan.Count(os::TFileOperation::Write);
    plan.Arm(os::TFileOperation::Write, k, os::TFault::NoSpace);
    const std::int32_t code = CodeOf([&] { t.RenameField("NAME", "TITEL"); });
    const bool reached = plan.Count(os::TFileOperation::Write) - c0 >= k;
    const bool absorbed = OnlyJournalWritesFailed(plan);
    plan.Disarm();
    if (code == 0) {
      ASSERT_TRUE(!reached || absorbed) << "a failed write was reported as success";
      break;
    }
    ++failures;
    EXPECT_EQ(names(), before);
    ExpectAsModel();
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"TITEL", "ID", "TITEL"}));
  FCursor.Close();
  FCursor.Open(*FSession, "Alle");
  EXPECT_EQ(FCursor.t->FieldManager()->FieldDefs().GetDef(fNAME)->Name(), "TITEL");
  ExpectSoundPages(*FSession);
}

// Outside a transaction, a failed change whose own undo fails too (the counters
// cannot be read again) leaves no session stuck: once the file reads again the
// next change undoes what was left and goes through, and a session that leaves
// hands no refusal on to the next one of its id.
TEST_F(DiskTableTest, AFailedUndoOutsideATransactionIsMendedByTheNextChange) {
  CreateDatabase();
  auto s = Connect(true);
  CreateTable(*s, "Alle");
  std::int32_t tableID = -1, meta = -1, mostUpdated = -1, locks = -1;
  Disk(*s).FindTableInList("Alle", tableID, meta, mostUpdated, locks);
  TZDXPageManager& pm = *s->DatabaseData()->PageManager();
  // The stored size of the counters, damaged and put back.
  std::int32_t kept = 0;
  auto size = [&](bool Damage) {
    TZDXPage* page = pm.GetPage(ZDXSystemSessionID, mostUpdated, ZDXAnyPageType, false);
    if (Damage) kept = rtl::ReadLE<std::int32_t>(page->PageData() + 1);
    rtl::WriteLE<std::int32_t>(page->PageData() + 1, Damage ? 0x7FFFFF00 : kept);
    page->SetIsDirty(true);
    pm.PutPage(page);
    pm.ApplyChanges(ZDXSystemSessionID);
  };
  TableModel m;
  auto insert = [&](TZDXLocalSession& Session, std::int32_t Id, bool Fail) {
    Cursor k;
    k.Open(Session, "Alle");
    const TableRow r = RowFor(Id, 0, k.t->FieldManager()->FieldDefs(), true);
    if (Fail)
      k.t->FaultHook = [&](int Point) {
        if (Point != 2) return;
        size(true);
        throw EZDXException(ZDXErrDiskTableNotOpen, {std::string("x")});
      };
    ASSERT_TRUE(k.t->LockTable(k.Session(), ltRW, 50, 100, true));
    const std::int32_t code = CodeOf([&] {
      k.t->LoadMostUpdated(k.Session());
      Fill(k, Id, r);
      k.t->InsertRecord(&k.c);
    });
    k.t->FaultHook = nullptr;
    k.t->ClearModifiedBLOBFieldsInRecordBuffer(k.Buffer());
    k.t->UnlockTable(k.Session(), ltRW, false);
    if (Fail) {
      EXPECT_EQ(code, ZDXErrDiskTableNotOpen.Code);
      size(false);
      return;
    }
    EXPECT_EQ(code, 0);
    m[Id] = r;
  };
  insert(*s, 1, false);
  insert(*s, 2, true);
  insert(*s, 3, false);
  auto other = Connect(true);
  insert(*other, 4, true);
  const std::int32_t id = other->SessionID();
  other->SetConnected(false);
  other = Connect(true);
  EXPECT_EQ(other->SessionID(), id);
  insert(*other, 5, false);
  other->SetConnected(false);
  {
    Cursor k;
    k.Open(*s, "Alle");
    Verify(k, m);
  }
  ExpectSoundPages(*s);
  s->SetConnected(false);
}

// Counters loaded while the session held no shared or read-write lock of the
// table (here at the open) are read from the file again: another process may have
// committed since.
TEST_F(DiskTableTest, CountersLoadedWithoutALockAreReadAgain) {
  CreateDatabase();
  auto s = Connect(true);
  CreateTable(*s, "Alle");
  Cursor k;
  k.Open(*s, "Alle");
  TForkedChild child([&](const TForkedChild::Channel&) {
    auto c = Connect(true);
    Cursor ck;
    ck.Open(*c, "Alle");
    Shared(ck, [&] { Insert(ck, 1, RowFor(1, 0, ck.t->FieldManager()->FieldDefs(), true)); });
    ck.Close();
    c->SetConnected(false);
    return testing::Test::HasFailure() ? 1 : 0;
  });
  ASSERT_EQ(child.Wait(), 0);
  k.t->LoadMostUpdated(k.Session());
  EXPECT_EQ(k.t->RecordManager()->RecordCount(), 1);
  k.Close();
  s->SetConnected(false);
}

// Where other processes write, the counters are read again before every move. What
// is kept on the records (a scan's bitmap, the plans, the positions) is marked stale
// by a load that brings other counters, and by nothing else: a reading that finds
// the counters unchanged keeps it, or a scan through another index's range would
// search every match again at every move.
TEST_F(DiskTableTest, CountersReadAgainMarkKeptRecordStateStaleOnlyWhenTheyChanged) {
  CreateDatabase();
  auto s = Connect(true);
  CreateTable(*s, "Alle");
  Cursor k;
  k.Open(*s, "Alle");
  Insert(k, 1, RowFor(1, 0, k.t->FieldManager()->FieldDefs(), true));
  const auto otherProcessInserts = [&](std::int32_t Id) {
    TForkedChild child([&](const TForkedChild::Channel&) {
      auto c = Connect(true);
      Cursor ck;
      ck.Open(*c, "Alle");
      Shared(ck, [&] { Insert(ck, Id, RowFor(Id, 0, ck.t->FieldManager()->FieldDefs(), true)); });
      ck.Close();
      c->SetConnected(false);
      return testing::Test::HasFailure() ? 1 : 0;
    });
    ASSERT_EQ(child.Wait(), 0);
  };
  struct TStep {
    const char* Name;
    std::function<void()> Act;
    bool Stale;
    std::int64_t Records;
  };
  const TStep steps[] = {
      {"read again, nothing changed", [] {}, false, 1},
      {"read once more", [] {}, false, 1},
      {"another process committed", [&] { otherProcessInserts(2); }, true, 2},
      {"read again after it", [] {}, false, 2},
      {"an own change", [&] { Insert(k, 3, RowFor(3, 0, k.t->FieldManager()->FieldDefs(), true)); }, true, 3},
      {"own change rolled back",
       [&] {
         s->StartTransaction();
         Insert(k, 4, RowFor(4, 0, k.t->FieldManager()->FieldDefs(), true));
         s->Rollback();
       },
       true, 3},
      {"another commit while this one kept its counters", [&] { otherProcessInserts(5); }, true, 4},
  };
  k.t->LoadMostUpdated(k.Session());
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    const std::int32_t before = k.t->RecordManager()->CacheState();
    step.Act();
    k.t->LoadMostUpdated(k.Session());
    EXPECT_EQ(k.t->RecordManager()->CacheState() != before, step.Stale);
    EXPECT_EQ(k.t->RecordManager()->RecordCount(), step.Records);
  }
  k.Close();
  s->SetConnected(false);
}

// Each change loads the counters first; a session's own counters may stay in memory
// between its changes, but another session's change, a commit or a rollback moves
// them, and the next change of the first session must count from there.
TEST_F(DiskTableTest, CountersFollowOtherSessionsCommitsAndRollbacks) {
  CreateDatabase();
  auto s = Connect(false);
  auto t = Connect(false);
  CreateTable(*s, "Alle");
  Cursor a, b;
  a.Open(*s, "Alle");
  b.Open(*t, "Alle");
  TableModel m;
  auto insert = [&](Cursor& k, std::int32_t Id, bool Kept) {
    k.t->LoadMostUpdated(k.Session());
    const TableRow r = RowFor(Id, 0, k.t->FieldManager()->FieldDefs());
    Insert(k, Id, r);
    if (Kept) m[Id] = r;
  };
  const struct {
    Cursor* k;
    std::int32_t id;
  } before[] = {{&a, 1}, {&a, 2}, {&b, 3}, {&a, 4}, {&b, 5}, {&b, 6}, {&a, 7}};
  for (const auto& step : before) insert(*step.k, step.id, true);
  s->StartTransaction();
  insert(a, 8, false);
  insert(a, 9, false);
  s->Rollback();
  insert(a, 10, true);
  insert(b, 11, true);
  s->StartTransaction();
  insert(a, 12, true);
  s->Commit(true);
  insert(b, 13, true);
  // A cancelled batch reads no counters back itself: the next change does.
  a.c.BeginBatchUpdate();
  insert(a, 14, false);
  insert(a, 15, false);
  a.t->CancelChanges(a.Session(), false);
  a.c.CancelBatchUpdate();
  insert(a, 16, true);
  Verify(a, m);
  b.t->LoadMostUpdated(b.Session());
  EXPECT_EQ(b.t->InternalGetRecordCount(&b.c), static_cast<std::int64_t>(m.size()));
  std::set<std::int64_t> autos;
  std::int64_t last = 0;
  for (const auto& [id, row] : m) {
    const std::int64_t value = AutoOf(a, id);
    EXPECT_GT(value, last) << "id " << id;
    last = value;
    autos.insert(value);
  }
  EXPECT_EQ(autos.size(), m.size());
  a.Close();
  b.Close();
  ExpectSoundPages(*s);
  t->SetConnected(false);
  s->SetConnected(false);
}

// A session that leaves inside its transaction takes its table changes with it.
TEST_F(DiskTableTest, LeavingInsideATransactionRollsTheTablesBack) {
  CreateDatabase();
  auto s = Connect(true);
  CreateTable(*s, "Alle");
  TableModel m;
  {
    Cursor k;
    k.Open(*s, "Alle");
    m[1] = RowFor(1, 0, k.t->FieldManager()->FieldDefs());
    Shared(k, [&] { Insert(k, 1, m[1]); });
  }
  auto leaving = Connect(true);
  const std::int32_t id = leaving->SessionID();
  {
    Cursor k;
    k.Open(*leaving, "Alle");
    leaving->StartTransaction();
    Shared(k, [&] { Insert(k, 2, RowFor(2, 0, k.t->FieldManager()->FieldDefs())); });
    Shared(k, [&] { Delete(k, 1); });
  }
  leaving->SetConnected(false);
  auto next = Connect(true);
  EXPECT_EQ(next->SessionID(), id);
  EXPECT_FALSE(next->DatabaseData()->PageManager()->HasChanges(id));
  {
    Cursor k;
    k.Open(*next, "Alle");
    Verify(k, m);
  }
  next->SetConnected(false);
  ExpectSoundPages(*s);
  s->SetConnected(false);
}

// Counters that disagree with the record pages are mended by the repair load.
TEST_F(DiskTableTest, TheRepairLoadRebuildsTheRecordPageIndex) {
  CreateDatabase();
  auto s = Connect(false);
  CreateTable(*s, "Alle");
  TableModel m;
  {
    Cursor k;
    k.Open(*s, "Alle");
    for (std::int32_t id = 1; id <= 5; ++id) {
      m[id] = RowFor(id, 0, k.t->FieldManager()->FieldDefs());
      Insert(k, id, m[id]);
    }
    // The stored count goes wrong with the next change.
    k.t->RecordManager()->SetRecordCount(40);
    m[6] = RowFor(6, 0, k.t->FieldManager()->FieldDefs());
    Insert(k, 6, m[6]);
  }
  {
    Cursor k;
    k.Open(*s, "Alle");
    EXPECT_EQ(k.t->InternalGetRecordCount(&k.c), 41);
  }
  {
    Cursor k;
    k.c.SetSession(s.get());
    k.c.SetTableName("Alle");
    auto* t = static_cast<TZDXDiskTableData*>(s->DatabaseData()->FindOrCreateTableData(&k.c));
    t->SetIsRepairing(true);
    k.Open(*s, "Alle");
    Verify(k, m);
  }
  {
    Cursor k;
    k.Open(*s, "Alle");
    Verify(k, m);
  }
  // The old page index's pages were given back.
  ExpectSoundPages(*s);
  s->SetConnected(false);
}

// A most-updated file whose header claims more than the counters ever take is
// refused before that much is read; the repair load writes the counters anew.
TEST_F(DiskTableTest, ADamagedCounterSizeIsRefusedAndRepaired) {
  CreateDatabase();
  auto s = Connect(false);
  CreateTable(*s, "Alle");
  TableModel m;
  {
    Cursor k;
    k.Open(*s, "Alle");
    m[1] = RowFor(1, 0, k.t->FieldManager()->FieldDefs(), true);
    Insert(k, 1, m[1]);
  }
  std::int32_t id = -1, meta = -1, mostUpdated = -1, locks = -1;
  Disk(*s).FindTableInList("Alle", id, meta, mostUpdated, locks);
  TZDXPageManager& pm = *s->DatabaseData()->PageManager();
  TZDXPage* page = pm.GetPage(ZDXSystemSessionID, mostUpdated, ZDXAnyPageType, false);
  rtl::WriteLE<std::int32_t>(page->PageData() + 1, 0x7FFFFF00);
  page->SetIsDirty(true);
  pm.PutPage(page);
  pm.ApplyChanges(ZDXSystemSessionID);
  Cursor k;
  EXPECT_EQ(CodeOf([&] { k.Open(*s, "Alle"); }), ZDXErrDiskTableHeaderData.Code);
  k.c.SetSession(s.get());
  k.c.SetTableName("Alle");
  s->DatabaseData()->FindOrCreateTableData(&k.c)->SetIsRepairing(true);
  k.Open(*s, "Alle");
  Verify(k, m);
  k.Close();
  ExpectSoundPages(*s);
  s->SetConnected(false);
}

// Shared reads of a multi-user table wait for another process's write lock (in
// no time under the test clock) and are refused, each with its own code.
TEST_F(DiskTableTest, SharedReadsAreRefusedWhileAnotherProcessWrites) {
  CreateDatabase();
  auto s = Connect(true);
  CreateTable(*s, "Alle");
  Cursor k;
  k.Open(*s, "Alle");
  Shared(k, [&] { Insert(k, 1, RowFor(1, 0, k.t->FieldManager()->FieldDefs())); });
  TForkedChild child([&](const TForkedChild::Channel& parent) {
    auto c = Connect(true);
    Cursor ck;
    ck.Open(*c, "Alle");
    if (!ck.t->LockTable(ck.Session(), ltRW, 50, 100, true)) return 1;
    parent.Send('l');
    if (parent.Receive() != 'u') return 2;
    if (!ck.t->UnlockTable(ck.Session(), ltRW, false)) return 3;
    ck.Close();
    c->SetConnected(false);
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'l');
  fake::Expression anything;
  const std::pair<std::int32_t, std::function<void()>> cases[] = {
      {ZDXErrDiskTableLocateLocked.Code, [&] { k.t->Locate(&k.c, &anything); }},
      {ZDXErrDiskTableFindKeyLocked.Code, [&] { k.t->FindKey(&k.c, scEqual); }},
      {ZDXErrDiskTableSetRecNoLocked.Code, [&] { k.t->SetRecNo(&k.c, 1); }},
      {ZDXErrDiskTableGetRecNoLocked.Code, [&] { k.t->GetRecNo(&k.c); }},
      {ZDXErrDiskTableRecordCountLocked.Code, [&] { k.t->InternalGetRecordCount(&k.c); }},
      {ZDXErrDiskTableInternalSetRecNoLocked.Code, [&] { k.t->InternalSetRecNo(&k.c, 1); }},
      {ZDXErrDiskTableInternalGetRecNoLocked.Code, [&] { k.t->InternalGetRecNo(&k.c); }},
  };
  for (const auto& [code, read] : cases) EXPECT_EQ(CodeOf(read), code);
  k.c.FirstPosition = true;
  EXPECT_EQ(k.t->GetRecordBuffer(&k.c, grmNext), grrError);
  child.Send('u');
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(k.t->InternalGetRecordCount(&k.c), 1);
  k.c.FirstPosition = true;
  EXPECT_EQ(k.t->GetRecordBuffer(&k.c, grmNext), grrOK);
  k.Close();
  s->SetConnected(false);
}

// After a delete the cursor stands on the next record, else on the prior one, else
// before the first.
TEST_F(DiskTableTest, ADeleteLeavesTheCursorOnANeighbour) {
  CreateDatabase();
  auto s = Connect(false);
  CreateTable(*s, "Alle");
  Cursor k;
  k.Open(*s, "Alle");
  for (std::int32_t id = 1; id <= 3; ++id)
    Insert(k, id, RowFor(id, 0, k.t->FieldManager()->FieldDefs(), true));
  auto standsOn = [&]() -> std::int32_t {
    if (k.c.FirstPosition) return 0;
    k.t->GetRecordBuffer(&k.c, grmCurrent);
    TZDXVariant v;
    k.c.GetFieldValue(v, fID, true);
    return v.AsInteger();
  };
  const std::pair<std::int32_t, std::int32_t> steps[] = {{3, 2}, {1, 2}, {2, 0}};
  for (const auto& [deleted, then] : steps) {
    Delete(k, deleted);
    EXPECT_EQ(standsOn(), then) << "after deleting " << deleted;
  }
  Verify(k, {});
  k.Close();
  ExpectSoundPages(*s);
  s->SetConnected(false);
}

// An index added inside a transaction goes with its rollback, definition and
// pages, and one dropped comes back.
TEST_F(DiskTableTest, IndexChangesFollowTheRollback) {
  CreateDatabase();
  auto s = Connect(false);
  CreateTable(*s, "Alle");
  Cursor k;
  k.Open(*s, "Alle");
  TableModel m;
  for (std::int32_t id = 1; id <= 4; ++id) {
    m[id] = RowFor(id, 0, k.t->FieldManager()->FieldDefs(), true);
    Insert(k, id, m[id]);
  }
  TZDXBaseIndexManager& indexes = *k.t->IndexManager();
  const std::int32_t count = indexes.IndexDefs().Count();
  s->StartTransaction();
  TZDXIndexDef byQty;
  byQty.SetName("IX_QTY");
  byQty.AssignByNames({"QTY"}, {""}, {""});
  k.t->AddIndex(byQty, &k.c);
  EXPECT_EQ(indexes.IndexDefs().Count(), count + 1);
  k.t->DeleteIndex(indexes.IndexDefs().GetIndexDef(1)->ObjectID(), &k.c);
  s->Rollback();
  ASSERT_EQ(indexes.IndexDefs().Count(), count);
  EXPECT_EQ(indexes.IndexDefs().GetIndexDef(1)->Name(), "IX_NAME");
  m[5] = RowFor(5, 0, k.t->FieldManager()->FieldDefs(), true);
  Insert(k, 5, m[5]);
  Verify(k, m);
  k.Close();
  ExpectSoundPages(*s);
  s->SetConnected(false);
}

// A plain stream handed to the table becomes the BLOB's value, compressed as the
// field asks.
TEST_F(DiskTableTest, APlainStreamBecomesTheBLOBValue) {
  CreateDatabase();
  auto s = Connect(false);
  CreateTable(*s, "Alle");
  Cursor k;
  k.Open(*s, "Alle");
  TableModel m;
  m[1] = RowFor(1, 0, k.t->FieldManager()->FieldDefs(), true);
  Fill(k, 1, m[1]);
  m[1].Blob = BlobOf(9, 20000);
  TZDXMemoryStream plain;
  plain.WriteBuffer(m[1].Blob.data(), static_cast<std::int64_t>(m[1].Blob.size()));
  k.t->WriteBLOBFieldToRecordBuffer(&k.c, fBLOB, &plain);
  ASSERT_TRUE(k.t->InsertRecord(&k.c));
  Verify(k, m);
  k.Close();
  ExpectSoundPages(*s);
  s->SetConnected(false);
}

}  // namespace disk_table_test
