// The in-memory engine: record slots and record numbers, index pages that change
// only when applied, BLOB blocks with their stored form, and a randomized
// comparison of a table (records, both indexes, BLOBs) with a simple model under
// commits, rollbacks and failures injected halfway through changes.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>

#include "support/TestScale.h"
#include "tests/storage/table/FakeCursor.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/table/ZDXBaseEngineConstraintManager.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/btree/ZDXBaseIndex.h"
#include "engine/storage/local/ZDXDatabaseDataList.h"
#include "engine/storage/memory/ZDXMemEngine.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"
#include "support/ZDXTestSupport.h"

namespace {

const int Steps = ScaledRounds(3000);

using testsupport::RaisedCode;

// An empty BLOB is stored as NULL.
std::optional<std::string> Stored(std::optional<std::string> data) {
  if (data && data->empty()) return std::nullopt;
  return data;
}

struct MemRow {
  std::int32_t Grp;
  std::optional<std::string> Data;
  bool operator==(const MemRow&) const = default;
};
using MemModel = std::map<std::int32_t, MemRow>;  // by ID

// Table T (ID integer, GRP integer, DATA BLOB) with a primary index on ID and an
// index on GRP, in a database object of its own.
class MemTable : public ::testing::Test {
 protected:
  void SetUp() override {
    before = MemoryManager.TotalMemAllocated();
    db = std::make_unique<TZDXMemoryDatabaseData>();
    db->ConnectSession(&session);
    cursor.SetSession(&session);
    cursor.SetTableName("T");
    table = static_cast<TZDXMemoryTableData*>(db->FindOrCreateTableData(&cursor));
    TZDXFieldDefs fields;
    auto field = [&](const char* name, TZDXAdvancedFieldType t) {
      TZDXFieldDef* f = fields.AddCreated();
      f->SetName(name);
      f->SetFieldDefDataType(t, 0);
      return f;
    };
    field("ID", aftInteger);
    field("GRP", aftInteger);
    TZDXFieldDef* blob = field("DATA", aftBlob);
    blob->SetBLOBCompressionAlgorithm(acaZLIB);
    blob->SetBLOBCompressionMode(1);
    blob->SetBLOBBlockSize(1000);
    TZDXIndexDefs indexes;
    TZDXIndexDef* pk = indexes.AddCreated();
    pk->SetName("PK_T");
    pk->SetPrimary(true);
    pk->SetUnique(true);
    pk->AssignByNames({"ID"}, {""}, {""});
    TZDXIndexDef* grp = indexes.AddCreated();
    grp->SetName("IX_GRP");
    grp->AssignByNames({"GRP"}, {""}, {""});
    TZDXConstraintDefs constraints;
    AddConstraintForIndexDef(*pk, constraints);
    table->CreateTable(&cursor, fields, indexes, constraints);
    cursor.EditFieldDefs().Assign(table->FieldManager()->FieldDefs());
    cursor.InitLayout();
    cursor.SetCurrentRecordBuffer(cursor.AllocateRecordBuffer());
    table->OpenTable(&cursor);
  }
  void TearDown() override {
    table->CloseTable(&cursor);
    std::uint8_t* b = cursor.CurrentRecordBuffer();
    cursor.SetCurrentRecordBuffer(nullptr);
    if (b != nullptr) cursor.FreeRecordBuffer(b);
    db.reset();
    // The guarded memory manager has every block back.
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
  }

  const TZDXFieldDef& Def(int no) { return *table->FieldManager()->FieldDefs().GetDef(no); }
  std::int32_t Int(const std::uint8_t* r, int no) {
    return rtl::ReadLE<std::int32_t>(r + Def(no).MemoryOffset());
  }
  void SetInt(std::uint8_t* r, int no, std::int32_t v) {
    rtl::WriteLE<std::int32_t>(r + Def(no).MemoryOffset(), v);
    SetNullBit(false, no, r);
  }
  // The BLOB of the cursor's buffer, written through a BLOB stream.
  void SetBlob(const std::optional<std::string>& data) {
    if (!data) {
      table->ClearBLOBFieldInRecordBuffer(cursor.CurrentRecordBuffer(), 2);
      return;
    }
    std::unique_ptr<TZDXStream> s(table->InternalCreateBlobStream(&cursor, true, 2, bomWrite));
    if (!data->empty())
      s->Write(data->data(), static_cast<std::int64_t>(data->size()));
    else
      s->SetSize(0);
    table->WriteBLOBFieldToRecordBuffer(&cursor, 2, s.get());
  }
  std::optional<std::string> Blob(const std::uint8_t* r) {
    if (GetNullBit(2, r)) return std::nullopt;
    std::uint8_t* saved = cursor.CurrentRecordBuffer();
    cursor.SetCurrentRecordBuffer(const_cast<std::uint8_t*>(r));
    std::unique_ptr<TZDXStream> s(table->InternalCreateBlobStream(&cursor, false, 2, bomRead));
    cursor.SetCurrentRecordBuffer(saved);
    std::string out(static_cast<std::size_t>(s->Size()), '\0');
    EXPECT_EQ(s->Read(out.data(), s->Size()), s->Size());
    return out;
  }
  // Every live record in physical order.
  std::map<std::int32_t, std::pair<MemRow, TZDXPageItemID>> Records() {
    std::map<std::int32_t, std::pair<MemRow, TZDXPageItemID>> out;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(cursor.RecordBufferSize()));
    TZDXNavigationInfo info;
    info.FirstPosition = true;
    info.GetRecordMode = grmNext;
    info.RecordBuffer = buffer.data();
    for (;;) {
      table->RecordManager()->GetRecordBuffer(0, info);
      if (info.GetRecordResult != grrOK) break;
      const std::int32_t id = Int(buffer.data(), 0);
      EXPECT_EQ(out.count(id), 0u) << "ID " << id << " stored twice";
      out[id] = {MemRow{Int(buffer.data(), 1), Blob(buffer.data())}, info.RecordID};
    }
    return out;
  }
  // The keys of an index in its order.
  std::vector<std::int32_t> IndexKeys(int indexNo, int fieldNo) {
    TZDXIndex* index = table->IndexManager()->OpenIndex(
        table->IndexManager()->IndexDefs().GetIndexDef(indexNo)->ObjectID());
    std::vector<std::int32_t> keys;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(cursor.RecordBufferSize()));
    TZDXNavigationInfo info;
    info.FirstPosition = true;
    info.GetRecordMode = grmNext;
    info.RecordBuffer = buffer.data();
    for (;;) {
      index->GetRecordBuffer(0, info, nullptr, -1);
      if (info.GetRecordResult != grrOK) break;
      keys.push_back(Int(buffer.data(), fieldNo));
      if (keys.size() > 100000) break;
    }
    return keys;
  }
  void ExpectEqual(const MemModel& model, const char* where) {
    auto records = Records();
    ASSERT_EQ(records.size(), model.size()) << where;
    for (const auto& [id, row] : model) {
      auto it = records.find(id);
      ASSERT_NE(it, records.end()) << where << ": ID " << id;
      ASSERT_EQ(it->second.first.Grp, row.Grp) << where << ": ID " << id;
      ASSERT_EQ(it->second.first.Data, row.Data) << where << ": ID " << id;
    }
    std::vector<std::int32_t> ids, grps;
    for (const auto& [id, row] : model) {
      ids.push_back(id);
      grps.push_back(row.Grp);
    }
    std::sort(grps.begin(), grps.end());
    ASSERT_EQ(IndexKeys(0, 0), ids) << where;
    ASSERT_EQ(IndexKeys(1, 1), grps) << where;
    ASSERT_EQ(table->RecordManager()->RecordCount(), static_cast<std::int64_t>(model.size()));
  }
  // Puts the stored record of ID into the cursor.
  bool Position(std::int32_t id) {
    auto records = Records();
    auto it = records.find(id);
    if (it == records.end()) return false;
    TZDXNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = it->second.second;
    info.RecordBuffer = cursor.CurrentRecordBuffer();
    table->RecordManager()->GetRecordBuffer(0, info);
    cursor.CurrentRecordID = it->second.second;
    cursor.FirstPosition = cursor.LastPosition = false;
    return info.GetRecordResult == grrOK;
  }
  bool Unique() {
    return table->ConstraintManager()->CheckConstraints(0, cursor.CurrentRecordBuffer(), nullptr,
                                                        true, {}, false, true);
  }

  std::int64_t before = 0;
  std::unique_ptr<TZDXMemoryDatabaseData> db;
  fake::Session session;
  fake::Cursor cursor;
  TZDXMemoryTableData* table = nullptr;
};

std::string RandomBlob(std::mt19937& rng) {
  static const std::size_t sizes[] = {0, 1, 11, 999, 1000, 1001, 4096, 20000};
  const std::size_t n = sizes[rng() % 8];
  std::string s(n, '\0');
  // Half compressible text, half noise.
  const bool noise = rng() % 2;
  for (std::size_t i = 0; i < n; ++i)
    s[i] = noise ? static_cast<char>(rng()) : static_cast<char>('a' + (i / 7) % 26);
  return s;
}

TEST_F(MemTable, RandomChangesMatchModelThroughCommitsRollbacksAndFailures) {
  std::mt19937 rng(20261212);
  MemModel model, saved;
  bool inTx = false;
  int failures = 0, failuresInTx = 0, pageFailures = 0, rollbacks = 0, commits = 0;
  // Fault point for the next change (0: none): 1 and 2 in the table's change, 3
  // at the pageOps-th page read or added inside the index changes. With no page
  // cache every index page comes from the store, so page faults strike in the
  // middle of B-tree searches and splits.
  int injectAt = 0;
  int pageOps = 0;
  bool armed = false;
  table->FaultHook = [&](int point) {
    if (armed && point == injectAt) throw EZDXException(99999, "Injected failure");
  };
  auto* pages = static_cast<TZDXMemoryPageManager*>(table->PageManager());
  pages->SetCacheCapacity(0);
  pages->FaultHook = [&] {
    if (armed && injectAt == 3 && --pageOps == 0) throw EZDXException(99999, "Injected failure");
  };
  // The hooks refer to this scope; the table outlives it.
  struct HooksOff {
    TZDXMemoryTableData* table;
    TZDXMemoryPageManager* pages;
    ~HooksOff() {
      table->FaultHook = nullptr;
      pages->FaultHook = nullptr;
    }
  } hooksOff{table, pages};
  // A change with the fault armed: false when it failed (the failure is the
  // injected one, also when the page manager reports it under its own code).
  auto change = [&](auto&& f) {
    armed = true;
    try {
      f();
    } catch (const EZDXException& e) {
      armed = false;
      EXPECT_TRUE(e.NativeError == 99999 || (injectAt == 3 && pageOps == 0)) << e.Message();
      return false;
    }
    armed = false;
    return true;
  };
  for (int step = 0; step < Steps; ++step) {
    const unsigned op = rng() % 100;
    injectAt = rng() % 5 == 0 ? static_cast<int>(1 + rng() % 3) : 0;
    pageOps = 1 + static_cast<int>(rng() % 4);
    const std::int32_t id = static_cast<std::int32_t>(rng() % 60);
    bool failed = false;
    if (op < 40) {  // insert
      std::uint8_t* r = cursor.CurrentRecordBuffer();
      cursor.InternalInitRecord(r, true);
      SetInt(r, 0, id);
      SetInt(r, 1, static_cast<std::int32_t>(rng() % 7));
      std::optional<std::string> data;
      if (rng() % 4 != 0) data = RandomBlob(rng);
      SetBlob(data);
      if (!Unique()) {
        EXPECT_TRUE(model.count(id)) << step;
        table->ClearBLOBFieldInRecordBuffer(r, 2);  // the edit is cancelled
        continue;
      }
      EXPECT_FALSE(model.count(id)) << step;
      if (change([&] { ASSERT_TRUE(table->InsertRecord(&cursor)); }))
        model[id] = MemRow{Int(r, 1), Stored(data)};
      else
        failed = true;
      // The posted buffer's blocks belong to the record now, or go with the edit.
      if (failed) table->ClearBLOBFieldInRecordBuffer(r, 2);
      cursor.InternalInitRecord(r, true);
    } else if (op < 70) {  // update
      if (!Position(id)) continue;
      std::uint8_t* r = cursor.CurrentRecordBuffer();
      MemRow row = model.at(id);
      std::int32_t newId = id;
      if (rng() % 3 == 0) newId = static_cast<std::int32_t>(rng() % 60);
      SetInt(r, 0, newId);
      row.Grp = static_cast<std::int32_t>(rng() % 7);
      SetInt(r, 1, row.Grp);
      const unsigned blobOp = rng() % 3;
      if (blobOp == 1) {
        row.Data = RandomBlob(rng);
        SetBlob(row.Data);
        row.Data = Stored(row.Data);
      } else if (blobOp == 2) {
        row.Data.reset();
        SetBlob(row.Data);
      }
      if (newId != id && model.count(newId)) {
        // Refused by the unique check before the table is asked.
        if (blobOp == 1) table->ClearBLOBFieldInRecordBuffer(r, 2);
        continue;
      }
      if (change([&] { ASSERT_TRUE(table->UpdateRecord(&cursor)); })) {
        model.erase(id);
        model[newId] = row;
      } else {
        failed = true;
        if (blobOp == 1) table->ClearBLOBFieldInRecordBuffer(r, 2);
      }
    } else if (op < 88) {  // delete
      if (!Position(id)) continue;
      if (change([&] { ASSERT_TRUE(table->DeleteRecord(&cursor)); }))
        model.erase(id);
      else
        failed = true;
    } else if (op < 93) {
      if (!inTx) {
        session.StartTransaction();
        saved = model;
        inTx = true;
      }
    } else if (op < 97) {
      if (inTx) {
        db->Commit(0, false);
        session.Commit(false);
        inTx = false;
        ++commits;
      }
    } else if (inTx) {
      db->Rollback(0);
      session.Rollback();
      model = saved;
      inTx = false;
      ++rollbacks;
    }
    failures += failed;
    failuresInTx += failed && inTx;
    pageFailures += failed && injectAt == 3;
    if (failed && inTx) {
      // Only the whole transaction can be undone now: every change and the
      // commit are refused until it is rolled back.
      ASSERT_TRUE(table->TransactionBroken());
      EXPECT_EQ(RaisedCode([&] { db->Commit(0, false); }), ZDXErrMemTransactionBroken.Code);
      db->Rollback(0);
      session.Rollback();
      model = saved;
      inTx = false;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectEqual(model, failed ? "after a failure" : "after a step"))
        << "step " << step;
  }
  injectAt = 0;
  if (inTx) {
    db->Commit(0, false);
    session.Commit(false);
  }
  ExpectEqual(model, "at the end");
  // The run met every path it is meant to.
  EXPECT_GT(failures, failuresInTx);
  EXPECT_GT(failuresInTx, 0);
  EXPECT_GT(pageFailures, 0);
  EXPECT_GT(rollbacks, 0);
  EXPECT_GT(commits, 0);
}

TEST_F(MemTable, RollbackUndoesRecordsIndexesAndBlobs) {
  auto insert = [&](std::int32_t id, const std::string& data) {
    std::uint8_t* r = cursor.CurrentRecordBuffer();
    cursor.InternalInitRecord(r, true);
    SetInt(r, 0, id);
    SetInt(r, 1, id % 3);
    SetBlob(data);
    ASSERT_TRUE(table->InsertRecord(&cursor));
    cursor.InternalInitRecord(r, true);
  };
  MemModel model;
  for (int i = 0; i < 300; ++i) {
    insert(i, std::string(static_cast<std::size_t>(i % 50), 'x'));
    model[i] = MemRow{i % 3, Stored(std::string(static_cast<std::size_t>(i % 50), 'x'))};
  }
  const std::size_t blocks = table->OwnedBlockCount();
  session.StartTransaction();
  // Enough inserts to split index pages, then deletes and updates.
  for (int i = 300; i < 900; ++i) insert(i, "new");
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(Position(i));
    ASSERT_TRUE(table->DeleteRecord(&cursor));
  }
  ASSERT_TRUE(Position(150));
  SetBlob(std::string("changed"));
  ASSERT_TRUE(table->UpdateRecord(&cursor));
  db->Rollback(0);
  session.Rollback();
  ExpectEqual(model, "after the rollback");
  EXPECT_EQ(table->OwnedBlockCount(), blocks);
}

TEST_F(MemTable, TransactionOfAnotherSessionAndDdlInTransactionAreRefused) {
  std::uint8_t* r = cursor.CurrentRecordBuffer();
  cursor.InternalInitRecord(r, true);
  SetInt(r, 0, 1);
  SetInt(r, 1, 1);
  session.StartTransaction();
  ASSERT_TRUE(table->InsertRecord(&cursor));
  fake::Session other;
  db->ConnectSession(&other);
  fake::Cursor c2;
  c2.SetSession(&other);
  c2.SetTableName("T");
  c2.EditFieldDefs().Assign(table->FieldManager()->FieldDefs());
  c2.InitLayout();
  std::uint8_t* b2 = c2.AllocateRecordBuffer();
  c2.SetCurrentRecordBuffer(b2);
  SetInt(b2, 0, 2);
  SetInt(b2, 1, 2);
  EXPECT_EQ(RaisedCode([&] { table->InsertRecord(&c2); }), ZDXErrMemOtherTransaction.Code);
  EXPECT_EQ(RaisedCode([&] { table->EmptyTable(&cursor); }), ZDXErrMemEmptyInTransaction.Code);
  TZDXIndexDef def;
  def.SetName("IX2");
  def.AssignByNames({"ID"}, {"D"}, {""});
  EXPECT_EQ(RaisedCode([&] { table->AddIndex(def, &cursor); }), ZDXErrMemIndexInTransaction.Code);
  db->Commit(0, false);
  session.Commit(false);
  ASSERT_TRUE(table->InsertRecord(&c2));
  EXPECT_EQ(table->RecordManager()->RecordCount(), 2);
  c2.SetCurrentRecordBuffer(nullptr);
  c2.FreeRecordBuffer(b2);
  db->DisconnectSession(&other);
}

// Sessions of the in-memory database share id 0: each one's commit and rollback
// must still finish only the changes that session made.
TEST_F(MemTable, EachSessionFinishesOnlyItsOwnTransaction) {
  fake::Session other;
  db->ConnectSession(&other);
  std::uint8_t* r = cursor.CurrentRecordBuffer();
  cursor.InternalInitRecord(r, true);
  SetInt(r, 0, 1);
  SetInt(r, 1, 1);
  SetBlob(std::string(5000, 'q'));
  session.StartTransaction();
  ASSERT_TRUE(table->InsertRecord(&cursor));
  cursor.InternalInitRecord(r, true);
  // A change failing halfway leaves the transaction to its rollback.
  SetInt(r, 0, 2);
  SetInt(r, 1, 2);
  table->FaultHook = [](int point) {
    if (point == 2) throw EZDXException(99999, "Injected failure");
  };
  EXPECT_EQ(RaisedCode([&] { table->InsertRecord(&cursor); }), 99999);
  table->FaultHook = nullptr;
  ASSERT_TRUE(table->TransactionBroken());
  fake::Cursor c2;
  c2.SetSession(&other);
  c2.SetCurrentRecordBuffer(r);
  // The other session is told the table is another's, and its own commit and
  // rollback pass the table by.
  EXPECT_EQ(RaisedCode([&] { table->InsertRecord(&c2); }), ZDXErrMemOtherTransaction.Code);
  c2.SetCurrentRecordBuffer(nullptr);
  cursor.InternalInitRecord(r, true);
  other.StartTransaction();
  db->CommitSession(other, false);
  other.Commit(false);
  other.StartTransaction();
  db->RollbackSession(other);
  other.Rollback();
  EXPECT_EQ(table->TransactionSession(), &session);
  ASSERT_NO_FATAL_FAILURE(ExpectEqual(MemModel{{1, MemRow{1, std::string(5000, 'q')}}}, "kept"));
  db->RollbackSession(session);
  session.Rollback();
  ASSERT_NO_FATAL_FAILURE(ExpectEqual(MemModel{}, "after the rollback"));
  EXPECT_EQ(table->OwnedBlockCount(), 0u);
  db->DisconnectSession(&other);
}

// A record buffer read before its record changed names a block that is gone: it
// is refused, never read or freed again. A buffer copied from a stored record and
// stored as another record gets a block of its own.
TEST_F(MemTable, StaleAndCopiedBuffersDoNotShareOrReuseFreedBlocks) {
  std::uint8_t* r = cursor.CurrentRecordBuffer();
  cursor.InternalInitRecord(r, true);
  SetInt(r, 0, 1);
  SetInt(r, 1, 1);
  SetBlob(std::string(3000, 'f'));
  ASSERT_TRUE(table->InsertRecord(&cursor));
  ASSERT_TRUE(Position(1));
  std::vector<std::uint8_t> stale(r, r + cursor.RecordBufferSize());
  SetBlob(std::string(3000, 's'));
  ASSERT_TRUE(table->UpdateRecord(&cursor));

  cursor.SetCurrentRecordBuffer(stale.data());
  EXPECT_EQ(
      RaisedCode([&] {
        std::unique_ptr<TZDXStream>(table->InternalCreateBlobStream(&cursor, false, 2, bomRead));
      }),
      ZDXErrMemStaleBlob.Code);
  TZDXPartialTemporaryBLOBDescriptor d;
  std::uint8_t* data = nullptr;
  EXPECT_EQ(RaisedCode([&] { table->GetDirectBlobData(&cursor, 2, stale.data(), d, data); }),
            ZDXErrMemStaleBlob.Code);
  EXPECT_EQ(RaisedCode([&] { table->InsertRecord(&cursor); }), ZDXErrMemStaleBlob.Code);
  SetBlob(std::string(10, 'n'));  // replaces the stale block without freeing it
  table->ClearBLOBFieldInRecordBuffer(stale.data(), 2);
  cursor.SetCurrentRecordBuffer(r);

  ASSERT_TRUE(Position(1));
  SetInt(r, 0, 2);
  ASSERT_TRUE(table->InsertRecord(&cursor));
  ASSERT_TRUE(Position(1));
  ASSERT_TRUE(table->DeleteRecord(&cursor));
  ASSERT_NO_FATAL_FAILURE(ExpectEqual(MemModel{{2, MemRow{1, std::string(3000, 's')}}}, "copied"));
  EXPECT_EQ(table->OwnedBlockCount(), 1u);
  EXPECT_EQ(table->EditBlockCount(), 0u);
  // An update of the deleted record answers False and changes nothing.
  cursor.CurrentRecordID = {0, 0};
  SetInt(r, 0, 3);
  EXPECT_FALSE(table->UpdateRecord(&cursor));
  ASSERT_NO_FATAL_FAILURE(ExpectEqual(MemModel{{2, MemRow{1, std::string(3000, 's')}}}, "deleted"));
}

// The stored form of a BLOB block: NumBlocks Int32, UncompressedSize Int64, then
// the compressed chain.
TEST_F(MemTable, BlobBlockGoldenBytes) {
  table->FieldManager()->EditFieldDefs().GetDef(2)->SetBLOBCompressionAlgorithm(acaNone);
  SetBlob(std::string("Papyrant"));
  TZDXPartialTemporaryBLOBDescriptor d;
  std::uint8_t* data = nullptr;
  table->GetDirectBlobData(&cursor, 2, cursor.CurrentRecordBuffer(), d, data);
  EXPECT_EQ(d.NumBlocks, 0);
  EXPECT_EQ(d.UncompressedSize, 8);
  ASSERT_EQ(d.CompressedSize, 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 8), "Papyrant");
  const std::uint8_t* block = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(
      rtl::ReadLE<std::uint64_t>(cursor.CurrentRecordBuffer() + Def(2).MemoryOffset())));
  const std::uint8_t golden[] = {0, 0, 0,   0,   8,   0,   0,   0,   0,   0,
                                 0, 0, 'P', 'a', 'p', 'y', 'r', 'a', 'n', 't'};
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(block), 20);
  EXPECT_EQ(std::memcmp(block, golden, sizeof golden), 0);
  // A block set directly reads back through a stream.
  table->SetDirectBlobData(&cursor, 2, cursor.CurrentRecordBuffer(), d, data);
  EXPECT_EQ(Blob(cursor.CurrentRecordBuffer()), "Papyrant");
  table->FreeDirectBlobData(&cursor, 2, cursor.CurrentRecordBuffer(), d, data);
  EXPECT_EQ(data, nullptr);
  table->ClearBLOBFieldInRecordBuffer(cursor.CurrentRecordBuffer(), 2);

  // A compressed value of several blocks: the header counts them, the chain
  // follows as the compressed BLOB stream writes it.
  table->FieldManager()->EditFieldDefs().GetDef(2)->SetBLOBCompressionAlgorithm(acaZLIB);
  std::string value;
  for (int i = 0; i < 2500; ++i) value += static_cast<char>('a' + (i * 7) % 26);
  SetBlob(value);
  block = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(
      rtl::ReadLE<std::uint64_t>(cursor.CurrentRecordBuffer() + Def(2).MemoryOffset())));
  const std::uint8_t head[] = {3, 0, 0, 0, 0xC4, 0x09, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(block, head, sizeof head), 0);
  TZDXBLOBDescriptor bd;
  bd.BlockSize = 1000;
  bd.CompressionAlgorithm = acaZLIB;
  bd.CompressionMode = 1;
  TZDXMemoryStream chain;
  {
    TZDXCompressedBLOBStream writer(chain, bd, true, false);
    writer.Write(value.data(), static_cast<std::int64_t>(value.size()));
    writer.Flush();
  }
  ASSERT_EQ(MemoryManager.GetMemoryBufferSize(block), 12 + chain.Size());
  EXPECT_EQ(std::memcmp(block + 12, chain.Buffer(), static_cast<std::size_t>(chain.Size())), 0);
  table->ClearBLOBFieldInRecordBuffer(cursor.CurrentRecordBuffer(), 2);
}

TEST(MemRecordManager, SlotsRecordNumbersAndNavigation) {
  TZDXMemoryRecordManager m(4, 3);
  std::uint8_t r[4] = {};
  TZDXPageItemID id;
  for (std::uint8_t i = 0; i < 20; ++i) {
    r[0] = i;
    ASSERT_TRUE(m.AddRecord(0, r, id));
    EXPECT_EQ(id.PageNo, i);
  }
  EXPECT_EQ(m.RecNoOfSlot(7), 8);
  for (std::int32_t s : {0, 3, 9, 10, 19}) {
    TZDXPageItemID d{s, 0};
    ASSERT_TRUE(m.DeleteRecord(0, d));
  }
  TZDXPageItemID again{3, 0};
  EXPECT_FALSE(m.DeleteRecord(0, again));
  EXPECT_FALSE(m.UpdateRecord(0, r, again));
  EXPECT_EQ(m.FirstRecordID(), 1);
  EXPECT_EQ(m.LastRecordID(), 18);
  std::vector<std::int32_t> live;
  for (std::int32_t s = 0; s < 20; ++s)
    if (m.IsLive(s)) live.push_back(s);
  ASSERT_EQ(m.RecordCount(), static_cast<std::int64_t>(live.size()));
  for (std::size_t k = 0; k < live.size(); ++k) {
    EXPECT_EQ(m.SlotOfRecNo(static_cast<std::int64_t>(k) + 1), live[k]);
    EXPECT_EQ(m.RecNoOfSlot(live[k]), static_cast<std::int64_t>(k) + 1);
  }
  EXPECT_EQ(m.SlotOfRecNo(0), -1);
  EXPECT_EQ(m.SlotOfRecNo(static_cast<std::int64_t>(live.size()) + 1), -1);
  // The slot freed at the end is reused; others are not.
  r[0] = 99;
  ASSERT_TRUE(m.AddRecord(0, r, id));
  EXPECT_EQ(id.PageNo, 19);
  // Backwards from the last position meets every live slot.
  TZDXNavigationInfo info;
  info.LastPosition = true;
  info.GetRecordMode = grmPrior;
  std::uint8_t out[4];
  info.RecordBuffer = out;
  std::vector<std::int32_t> seen;
  for (;;) {
    m.GetRecordBuffer(0, info);
    if (info.GetRecordResult != grrOK) break;
    seen.insert(seen.begin(), info.RecordID.PageNo);
  }
  live.push_back(19);
  EXPECT_EQ(seen, live);
  EXPECT_EQ(RaisedCode([] { TZDXMemoryRecordManager z(0, 10); }), ZDXErrMemRecordSizeZero.Code);
}

TEST(MemPageManager, ChangesReachTheStoreOnlyWhenApplied) {
  TZDXMemoryPageManager pm;
  TZDXPage* p = pm.AddPage(0, 0);
  const std::int32_t no = p->PageNo();
  p->PageBuffer()[100] = 7;
  pm.PutPage(p);
  pm.ApplyChanges(0);
  p = pm.GetPage(0, no, ZDXAnyPageType, false);
  p->PageBuffer()[100] = 9;
  p->SetIsDirty(true);
  pm.PutPage(p);
  pm.CancelChanges(0);
  p = pm.GetPage(0, no, ZDXAnyPageType, false);
  EXPECT_EQ(p->PageBuffer()[100], 7);
  pm.PutPage(p);
  // A page added and cancelled gives its number back.
  TZDXPage* q = pm.AddPage(0, 0);
  const std::int32_t added = q->PageNo();
  pm.PutPage(q);
  pm.CancelChanges(0);
  EXPECT_EQ(pm.GetPageCount(), 1);
  q = pm.AddPage(0, 0);
  EXPECT_EQ(q->PageNo(), added);
  pm.PutPage(q);
  pm.ApplyChanges(0);

  // Saved and loaded, the pages come back.
  rtl::TMemoryStream s;
  pm.SaveToStream(s);
  s.Seek(0, rtl::soBeginning);
  TZDXMemoryPageManager loaded;
  loaded.LoadFromStream(s);
  p = loaded.GetPage(0, no, ZDXAnyPageType, false);
  EXPECT_EQ(p->PageBuffer()[100], 7);
  loaded.PutPage(p);
  // A damaged count is refused before it sizes anything.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(s.Size()));
  s.Seek(0, rtl::soBeginning);
  s.Read(bytes.data(), s.Size());
  rtl::WriteLE<std::int32_t>(bytes.data(), 1 << 30);
  rtl::TMemoryStream bad;
  bad.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  bad.Seek(0, rtl::soBeginning);
  TZDXMemoryPageManager refused;
  EXPECT_EQ(RaisedCode([&] { refused.LoadFromStream(bad); }), ZDXErrMemStoreRead.Code);
  // A page count that disagrees with the map is refused after the map was read:
  // the manager keeps its own map, so no page number indexes past its blocks.
  s.Seek(0, rtl::soBeginning);
  std::vector<std::uint8_t> good(static_cast<std::size_t>(s.Size()));
  s.Read(good.data(), s.Size());
  rtl::WriteLE<std::int32_t>(good.data() + 16, rtl::ReadLE<std::int32_t>(good.data() + 16) + 1);
  rtl::TMemoryStream mismatch;
  mismatch.Write(good.data(), static_cast<std::int64_t>(good.size()));
  mismatch.Seek(0, rtl::soBeginning);
  EXPECT_EQ(RaisedCode([&] { refused.LoadFromStream(mismatch); }), ZDXErrMemStoreRead.Code);
  EXPECT_EQ(RaisedCode([&] { refused.PutPage(refused.GetPage(0, no, ZDXAnyPageType, false)); }),
            ZDXErrMemPageReadReleased.Code);
  TZDXPage* fresh = refused.AddPage(0, 0);
  fresh->PageBuffer()[1] = 3;
  refused.PutPage(fresh);
  refused.ApplyChanges(0);
}

TEST(MemDatabase, ListHoldsMemoryDatabaseFromTheStart) {
  TZDXDatabaseDataListLock lock;
  TZDXDatabaseDataList& list = ZDXDatabaseDataList();
  int found = 0;
  for (std::int32_t i = 0; i < list.Count(); ++i)
    if (list.Items(i)->DatabaseName() == "MEMORY") ++found;
  EXPECT_EQ(found, 1);
  TZDXMemoryDatabaseData& db = ZDXMemoryDatabase();
  EXPECT_EQ(db.DatabaseName(), "MEMORY");
  const std::int32_t id = db.GetNewObjectId();
  EXPECT_EQ(db.GetNewObjectId(), id + 1);
}

}  // namespace
