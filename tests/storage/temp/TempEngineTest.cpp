// The temporary engine: with a small memory limit its records, index pages and
// BLOBs spill to temporary files and read back exactly; the files hold none of
// the written text in the clear; a rollback drops what a transaction appended.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/ZDXCipher.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/btree/ZDXBaseIndex.h"
#include "engine/storage/btree/ZDXTempEngineSpillFile.h"
#include "engine/storage/local/ZDXDatabaseDataList.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/table/ZDXBaseEngineConstraintManager.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/temp/ZDXTempEngine.h"
#include "engine/storage/temp/ZDXTempRecordCoding.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/File.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/storage/table/FakeCursor.h"

namespace {

const std::string Marker = "PAPYRANT-PLAIN-MARKER";

// Table W (ID integer, NAME string(40), DATA BLOB) with an index on ID.
class TempTable : public ::testing::Test {
 protected:
  void SetUp() override {
    before = MemoryManager.TotalMemAllocated();
    ZDXSetTempEngineMemoryLimit(16384);
    db = std::make_unique<TZDXTemporaryDatabaseData>();
    db->ConnectSession(&session);
    cursor.SetSession(&session);
    cursor.SetTableName("W");
    table = static_cast<TZDXTemporaryTableData*>(db->FindOrCreateTableData(&cursor));
    TZDXFieldDefs fields;
    auto field = [&](const char* name, TZDXAdvancedFieldType t, std::int32_t size) {
      TZDXFieldDef* f = fields.AddCreated();
      f->SetName(name);
      f->SetFieldDefDataType(t, size);
      return f;
    };
    field("ID", aftInteger, 0);
    field("NAME", aftString, 40);
    field("DATA", aftBlob, 0)->SetBLOBBlockSize(2000);
    TZDXIndexDefs indexes;
    TZDXIndexDef* ix = indexes.AddCreated();
    ix->SetName("IX_ID");
    ix->AssignByNames({"ID"}, {""}, {""});
    TZDXConstraintDefs constraints;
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
    ZDXSetTempEngineMemoryLimit(0);
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
  }

  static std::string Name(std::int32_t i) { return Marker + std::to_string(i); }
  static std::string Data(std::int32_t i) {
    std::string s;
    for (int k = 0; k <= i % 40; ++k) s += Marker + "/" + std::to_string(i) + ";";
    return s;
  }
  void Insert(std::int32_t i) {
    Fill(i);
    ASSERT_TRUE(table->InsertRecord(&cursor));
  }
  // The cursor's buffer as record i.
  void Fill(std::int32_t i) {
    std::uint8_t* r = cursor.CurrentRecordBuffer();
    cursor.InternalInitRecord(r, true);
    TZDXVariant v;
    v.SetAsInteger(i);
    cursor.SetFieldValue(v, 0, true, nullptr);
    TZDXVariant n;
    n.SetAsAnsiString(Name(i));
    cursor.SetFieldValue(n, 1, true, nullptr);
    if (i % 5 != 0) {
      std::unique_ptr<TZDXStream> s(table->InternalCreateBlobStream(&cursor, true, 2, bomWrite));
      const std::string d = Data(i);
      s->Write(d.data(), static_cast<std::int64_t>(d.size()));
      table->WriteBLOBFieldToRecordBuffer(&cursor, 2, s.get());
    }
  }
  // Reads record i back (physical order) and checks every field.
  void ExpectRecord(const std::uint8_t* r, std::int32_t i) {
    std::uint8_t* saved = cursor.CurrentRecordBuffer();
    cursor.SetCurrentRecordBuffer(const_cast<std::uint8_t*>(r));
    TZDXVariant v;
    cursor.GetFieldValue(v, 0, true);
    EXPECT_EQ(v.AsInteger(), i);
    cursor.GetFieldValue(v, 1, true);
    EXPECT_EQ(v.AsAnsiString(), Name(i));
    if (i % 5 == 0) {
      EXPECT_TRUE(GetNullBit(2, r));
    } else {
      std::unique_ptr<TZDXStream> s(table->InternalCreateBlobStream(&cursor, false, 2, bomRead));
      std::string got(static_cast<std::size_t>(s->Size()), '\0');
      s->Read(got.data(), s->Size());
      EXPECT_EQ(got, Data(i));
    }
    cursor.SetCurrentRecordBuffer(saved);
  }
  std::int64_t CheckAll(std::int32_t count) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(cursor.RecordBufferSize()));
    TZDXNavigationInfo info;
    info.FirstPosition = true;
    info.GetRecordMode = grmNext;
    info.RecordBuffer = buffer.data();
    std::int32_t n = 0;
    for (;; ++n) {
      table->RecordManager()->GetRecordBuffer(0, info);
      if (info.GetRecordResult != grrOK) break;
      ExpectRecord(buffer.data(), n);
      if (::testing::Test::HasFailure()) return n;
    }
    EXPECT_EQ(n, count);
    // The index gives them in ID order.
    TZDXIndex* index = table->IndexManager()->OpenIndex(
        table->IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID());
    TZDXNavigationInfo ii;
    ii.FirstPosition = true;
    ii.GetRecordMode = grmNext;
    ii.RecordBuffer = buffer.data();
    std::int32_t expected = 0;
    // Bounded: a damaged index may lead round in a circle.
    while (expected <= count) {
      index->GetRecordBuffer(0, ii, nullptr, -1);
      if (ii.GetRecordResult != grrOK) break;
      EXPECT_EQ(rtl::ReadLE<std::int32_t>(
                    buffer.data() + table->FieldManager()->FieldDefs().GetDef(0)->MemoryOffset()),
                expected);
      ++expected;
    }
    EXPECT_EQ(expected, count);
    return n;
  }
  static bool HoldsMarker(TZDXEncryptedSpillFile* file) {
    os::IFile& f = file->File();
    std::string bytes(static_cast<std::size_t>(f.Size()), '\0');
    f.ReadExactAt(bytes.data(), f.Size(), 0);
    return bytes.find("PAPYRANT") != std::string::npos ||
           bytes.find(Marker.substr(9)) != std::string::npos;
  }

  std::int64_t before = 0;
  std::unique_ptr<TZDXTemporaryDatabaseData> db;
  fake::Session session;
  fake::Cursor cursor;
  TZDXTemporaryTableData* table = nullptr;
};

TEST_F(TempTable, SpillsRecordsPagesAndBlobsAndReadsThemBackEncrypted) {
  constexpr std::int32_t count = 3000;
  for (std::int32_t i = 0; i < count; ++i) ASSERT_NO_FATAL_FAILURE(Insert(i));
  auto* records = table->TempRecordManager();
  ASSERT_NE(records->RecordFile(), nullptr);
  EXPECT_LT(records->MaxCachedRecordCount(), count);
  auto* pages = static_cast<TZDXTemporaryPageManager*>(table->PageManager());
  ASSERT_NE(pages->PageFile(), nullptr);
  ASSERT_FALSE(table->BLOBFile()->InMemory());
  CheckAll(count);
  // Flushed and read whole, no spill file shows the text written.
  records->RecordFile()->Flush(1);
  pages->PageFile()->Flush(1);
  table->BLOBFile()->SpillFile()->Flush(1);
  EXPECT_FALSE(HoldsMarker(records->RecordFile()));
  EXPECT_FALSE(HoldsMarker(pages->PageFile()));
  EXPECT_FALSE(HoldsMarker(table->BLOBFile()->SpillFile()));
  EXPECT_GT(records->RecordFile()->File().Size(), 0);
}

TEST_F(TempTable, RollbackDropsTheAppendsOfTheTransaction) {
  for (std::int32_t i = 0; i < 500; ++i) ASSERT_NO_FATAL_FAILURE(Insert(i));
  session.StartTransaction();
  for (std::int32_t i = 500; i < 1500; ++i) ASSERT_NO_FATAL_FAILURE(Insert(i));
  db->Rollback(0);
  session.Rollback();
  CheckAll(500);
  // Appending goes on where the table stood.
  for (std::int32_t i = 500; i < 700; ++i) ASSERT_NO_FATAL_FAILURE(Insert(i));
  session.StartTransaction();
  ASSERT_NO_FATAL_FAILURE(Insert(700));
  db->Commit(0, false);
  session.Commit(false);
  CheckAll(701);
  EXPECT_FALSE(table->UpdateRecord(&cursor));
  EXPECT_FALSE(table->DeleteRecord(&cursor));
}

// Sessions of the temporary database share id 0: another session neither
// appends into a running transaction (its rows would be cut off by that
// rollback) nor finishes it.
TEST_F(TempTable, EachSessionFinishesOnlyItsOwnTransaction) {
  for (std::int32_t i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(Insert(i));
  fake::Session other;
  db->ConnectSession(&other);
  fake::Cursor c2;
  c2.SetSession(&other);
  c2.SetTableName("W");
  c2.EditFieldDefs().Assign(table->FieldManager()->FieldDefs());
  c2.InitLayout();
  std::uint8_t* b2 = c2.AllocateRecordBuffer();
  c2.SetCurrentRecordBuffer(b2);
  c2.InternalInitRecord(b2, true);
  session.StartTransaction();
  for (std::int32_t i = 10; i < 20; ++i) ASSERT_NO_FATAL_FAILURE(Insert(i));
  try {
    table->InsertRecord(&c2);
    ADD_FAILURE() << "appended into another session's transaction";
  } catch (const EZDXException& e) {
    EXPECT_EQ(e.NativeError, ZDXErrMemOtherTransaction.Code);
  }
  other.StartTransaction();
  db->CommitSession(other, false);
  other.Commit(false);
  other.StartTransaction();
  db->RollbackSession(other);
  other.Rollback();
  EXPECT_EQ(table->TransactionSession(), &session);
  db->RollbackSession(session);
  session.Rollback();
  CheckAll(10);
  c2.SetCurrentRecordBuffer(nullptr);
  c2.FreeRecordBuffer(b2);
  db->DisconnectSession(&other);
}

// Writes to the spill files fail now and then (a full disk): a failed insert or
// commit leaves the table as it was, a rollback after a failed commit gives back
// exactly the table before the transaction, and index pages the page file
// refused are kept until it takes them.
TEST_F(TempTable, FailedSpillWritesLeaveTheTableAsItWas) {
  os::TFaultInjectingFileSystem faults;
  os::ScopedFileSystem use(faults);
  std::int32_t stored = 0;
  int failedInserts = 0;
  auto tryInsert = [&]() {
    try {
      Fill(stored);
      if (table->InsertRecord(&cursor)) {
        ++stored;
        return;
      }
    } catch (...) {
    }
    ++failedInserts;
  };
  std::size_t mostPending = 0;
  auto* pages = static_cast<TZDXTemporaryPageManager*>(table->PageManager());
  for (int round = 0; round < 24; ++round) {
    if (round % 2 == 0) {
      faults.Plan().Arm(os::TFileOperation::Write, 1 + round % 5, os::TFault::NoSpace);
      for (int k = 0; k < 60; ++k) {
        tryInsert();
        mostPending = std::max(mostPending, pages->PendingFilePageCount());
      }
      faults.Plan().Disarm();
    } else {
      const std::int32_t before = stored;
      session.StartTransaction();
      for (int k = 0; k < 60; ++k) tryInsert();
      faults.Plan().Arm(os::TFileOperation::Write, 1 + round % 3, os::TFault::NoSpace);
      bool committed = true;
      try {
        db->CommitSession(session, false);
      } catch (...) {
        committed = false;
      }
      faults.Plan().Disarm();
      mostPending = std::max(mostPending, pages->PendingFilePageCount());
      if (committed) {
        session.Commit(false);
      } else {
        db->RollbackSession(session);
        session.Rollback();
        stored = before;
      }
    }
    ASSERT_EQ(CheckAll(stored), stored) << "round " << round;
  }
  EXPECT_GT(failedInserts, 0);
  EXPECT_GT(mostPending, 0u);
  EXPECT_GT(stored, 200);
  // With the disk writable again the next change writes what waited.
  ASSERT_NO_FATAL_FAILURE(Insert(stored++));
  EXPECT_EQ(pages->PendingFilePageCount(), 0u);
  CheckAll(stored);
}

// Batches of appends against single inserts: in random rounds of both, in
// transactions kept or rolled back, with batches given up by a failing record
// maker and by full disks, the table holds records 0..n-1 in order and in its
// index, where n is what the model kept.
TEST_F(TempTable, BatchesOfAppendsStoreWhatSingleInsertsStore) {
  std::mt19937 random(4711);
  auto pick = [&](int Below) { return static_cast<int>(random() % static_cast<unsigned>(Below)); };
  os::TFaultInjectingFileSystem faults;
  os::ScopedFileSystem use(faults);
  std::int32_t stored = 0;
  int refused = 0;
  int failed = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const std::int32_t before = stored;
    const int size = pick(4) == 0 ? pick(3) : pick(250);
    const bool inTransaction = pick(3) == 0;
    const bool single = pick(2) == 0;
    const bool failing = !single && pick(4) == 0;
    const bool fullDisk = !single && !failing && pick(5) == 0;
    if (inTransaction) session.StartTransaction();
    if (fullDisk) faults.Plan().Arm(os::TFileOperation::Write, 1 + pick(40), os::TFault::NoSpace, true);
    bool thrown = false;
    if (single) {
      for (int k = 0; k < size; ++k) ASSERT_NO_FATAL_FAILURE(Insert(stored++));
    } else {
      const int failAt = failing ? pick(size + 1) : -1;
      TZDXTableData::TAppendResult result = TZDXTableData::arNotTaken;
      try {
        result = table->AppendRecords(&cursor, size, [&](std::int64_t I, std::uint8_t* Buffer) {
          EXPECT_EQ(Buffer, cursor.CurrentRecordBuffer());
          if (I == failAt) throw EZDXException(ZDXErrTempRetrievingRecord);
          Fill(before + static_cast<std::int32_t>(I));
        });
      } catch (const std::exception&) {
        thrown = true;
      }
      const auto count = static_cast<std::int32_t>(table->RecordManager()->RecordCount());
      if (thrown) {
        ++failed;
        // The whole batch is given up (inside a transaction by its rollback).
        if (!inTransaction) {
          EXPECT_EQ(count, before);
        }
        EXPECT_TRUE(failing || fullDisk);
      } else if (result == TZDXTableData::arRefused) {
        // A record refused ends the batch; those before it stay.
        ++refused;
        EXPECT_TRUE(fullDisk);
        EXPECT_GE(count, before);
        EXPECT_LT(count, before + size);
        stored = count;
      } else {
        ASSERT_EQ(result, TZDXTableData::arAppended);
        EXPECT_EQ(count, before + size);
        stored = count;
      }
      if (!thrown && stored > before) {
        EXPECT_EQ(TZDXTemporaryRecordManager::RecordNo(cursor.CurrentRecordID), stored - 1);
        EXPECT_FALSE(cursor.FirstPosition || cursor.LastPosition);
      }
    }
    faults.Plan().Disarm();
    if (inTransaction) {
      if (thrown || pick(2) == 0) {
        db->RollbackSession(session);
        session.Rollback();
        stored = before;
      } else {
        db->CommitSession(session, false);
        session.Commit(false);
      }
    } else if (thrown) {
      stored = before;
    }
    ASSERT_EQ(CheckAll(stored), stored);
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(stored, 1000);
}

// Equal pages, and pages with a common start, must not show as such in the file.
TEST(TempSpillFile, EqualPagesGiveDifferentCipherPages) {
  const std::int64_t before = MemoryManager.TotalMemAllocated();
  {
    TZDXEncryptedSpillFile file;
    std::string page(ZDXSpillPageSize, 'A');
    file.WriteAt(0, page.data(), ZDXSpillPageSize, 1);
    file.WriteAt(ZDXSpillPageSize, page.data(), ZDXSpillPageSize, 1);
    page[ZDXSpillPageSize - 1] = 'B';
    file.WriteAt(2 * std::int64_t{ZDXSpillPageSize}, page.data(), ZDXSpillPageSize, 1);
    file.Flush(1);
    std::string stored(static_cast<std::size_t>(file.File().Size()), '\0');
    ASSERT_EQ(stored.size(), 3u * ZDXSpillPageSize);
    file.File().ReadExactAt(stored.data(), file.File().Size(), 0);
    const auto p = [&](int n) {
      return stored.substr(static_cast<std::size_t>(n) * ZDXSpillPageSize, 16);
    };
    EXPECT_NE(p(0), p(1));
    EXPECT_NE(p(0), p(2));
    EXPECT_NE(p(1), p(2));
    // Read back from the file, not from the page held in memory.
    std::string back(3 * ZDXSpillPageSize, '\0');
    file.ReadAt(0, back.data(), 3 * ZDXSpillPageSize, 1);
    EXPECT_EQ(back.substr(0, 2 * ZDXSpillPageSize), std::string(2 * ZDXSpillPageSize, 'A'));
    EXPECT_EQ(back.substr(2 * ZDXSpillPageSize), page);
  }
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}

// Runs of whole pages, single pages read back past the page kept in memory, byte
// writes across page borders and cuts, at random, at several page sizes and in both codings: the file
// answers what a plain model holds (zeros for pages never written, also in gaps before written
// ones), and never stores a page as it is.
TEST(TempSpillFile, WholePageRunsAndByteWritesAgreeWithAModel) {
  std::mt19937 random(51);
  // Both codings: on the AES instructions and without them; 1000 is not whole blocks.
  struct TCase {
    std::int32_t PageSize;
    bool Hardware;
  };
  for (const TCase c : {TCase{ZDXSpillPageSize, true}, TCase{1024, true}, TCase{1000, true},
                        TCase{ZDXSpillPageSize, false}}) {
    SCOPED_TRACE(std::to_string(c.PageSize) + (c.Hardware ? " hardware" : " portable"));
    const std::int32_t pageSize = c.PageSize;
    SetRijndaelHardwareAllowed(c.Hardware);
    TZDXEncryptedSpillFile file(pageSize);
    SetRijndaelHardwareAllowed(true);
    ASSERT_EQ(file.PageSize(), pageSize);
    std::string model;
    auto pageOf = [&](std::int64_t No) {
      std::string page(static_cast<std::size_t>(pageSize), '\0');
      const std::size_t at = static_cast<std::size_t>(No * pageSize);
      if (at < model.size())
        page.replace(0, std::min(page.size(), model.size() - at), model, at, page.size());
      return page;
    };
    for (int op = 0; op < 400; ++op) {
      const std::int64_t no = random() % 40;
      switch (random() % 5) {
        case 4: {
          // Cut anywhere, also inside the page kept in memory.
          const std::size_t size = model.empty() ? 0 : random() % model.size();
          file.Truncate(static_cast<std::int64_t>(size), 1);
          model.resize(std::min(model.size(), size));
          break;
        }
        case 0: {
          const std::int32_t count = 1 + static_cast<std::int32_t>(random() % 6);
          std::vector<std::string> pages(static_cast<std::size_t>(count));
          std::vector<const std::uint8_t*> images;
          for (auto& page : pages) {
            page.assign(static_cast<std::size_t>(pageSize), static_cast<char>('a' + random() % 26));
            page[random() % page.size()] = '#';
            images.push_back(reinterpret_cast<const std::uint8_t*>(page.data()));
          }
          file.WritePages(no, images.data(), count, 1);
          const std::size_t end = static_cast<std::size_t>((no + count) * pageSize);
          if (model.size() < end) model.resize(end, '\0');
          for (std::int32_t i = 0; i < count; ++i)
            model.replace(static_cast<std::size_t>((no + i) * pageSize),
                          pages[static_cast<std::size_t>(i)].size(),
                          pages[static_cast<std::size_t>(i)]);
          break;
        }
        case 1: {
          const std::int64_t at = no * pageSize + random() % pageSize;
          const std::string bytes(1 + random() % (2 * pageSize),
                                  static_cast<char>('A' + random() % 26));
          file.WriteAt(at, bytes.data(), static_cast<std::int64_t>(bytes.size()), 1);
          if (model.size() < at + bytes.size())
            model.resize(static_cast<std::size_t>(at) + bytes.size(), '\0');
          model.replace(static_cast<std::size_t>(at), bytes.size(), bytes);
          break;
        }
        case 2: {
          std::string page(static_cast<std::size_t>(pageSize), '?');
          file.ReadPage(no, reinterpret_cast<std::uint8_t*>(page.data()), 1);
          ASSERT_TRUE(page == pageOf(no)) << "op " << op << " page " << no;
          break;
        }
        default: {
          const std::int64_t at = no * pageSize + random() % pageSize;
          std::string bytes(1 + random() % (2 * pageSize), '?');
          file.ReadAt(at, bytes.data(), static_cast<std::int64_t>(bytes.size()), 1);
          std::string want = at < static_cast<std::int64_t>(model.size())
                                 ? model.substr(static_cast<std::size_t>(at), bytes.size())
                                 : "";
          want.resize(bytes.size(), '\0');
          ASSERT_TRUE(bytes == want) << "op " << op;
        }
      }
      ASSERT_EQ(file.Size(), static_cast<std::int64_t>(model.size()));
    }
    file.Flush(1);
    std::string stored(static_cast<std::size_t>(file.File().Size()), '\0');
    file.File().ReadExactAt(stored.data(), file.File().Size(), 0);
    // A page of zeros may lie in a gap never written, which holds no cipher.
    for (std::size_t at = 0; at + pageSize <= stored.size() && at + pageSize <= model.size();
         at += pageSize)
      if (model.find_first_not_of('\0', at) < at + pageSize) {
        EXPECT_NE(stored.substr(at, 64), model.substr(at, 64)) << "page " << at / pageSize;
      }
  }
}

// A target before the start or past the range of a position is refused (-1) and
// the position kept, in memory and after the move into the spill file; a write
// whose end would pass that range writes nothing.
TEST(TempSpillStream, SeekRefusesTargetsOutsideThePositionRange) {
  for (const bool spilled : {false, true}) {
    SCOPED_TRACE(spilled ? "spilled" : "in memory");
    TZDXSpillStream s(false, spilled ? 4 : 1 << 20);
    ASSERT_EQ(s.Write("0123456789", 10), 10);
    EXPECT_EQ(s.InMemory(), !spilled);
    ASSERT_EQ(s.Seek(3, rtl::soBeginning), 3);
    const struct {
      std::int64_t Offset;
      rtl::TSeekOrigin Origin;
    } refused[] = {{-1, rtl::soBeginning},      {-4, rtl::soCurrent}, {INT64_MAX, rtl::soCurrent},
                   {INT64_MIN, rtl::soCurrent}, {-11, rtl::soEnd},    {INT64_MAX, rtl::soEnd}};
    for (const auto& c : refused) {
      EXPECT_EQ(s.Seek(c.Offset, c.Origin), -1) << c.Offset << " from " << int(c.Origin);
      EXPECT_EQ(s.Position(), 3);
    }
    ASSERT_EQ(s.Seek(INT64_MAX - 2, rtl::soBeginning), INT64_MAX - 2);
    EXPECT_EQ(s.Write("abc", 3), 0);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Seek(0, rtl::soEnd), 10);
  }
}

// Records of 200,000 bytes, twelve in memory under the limit, the rest in the
// spill file; each with a run of zeros of its own length and place, so that the
// records held packed in memory differ in size and a few share a block. Every
// record reads back whole after appends across block boundaries, cuts inside a
// block and in the file, and appends after a cut.
TEST(TempRecordManager, RecordsCrossMemoryBlocksAndTheSpillFile) {
  const std::int64_t before = MemoryManager.TotalMemAllocated();
  constexpr std::int32_t size = 200000;
  ZDXSetTempEngineMemoryLimit(std::int64_t{12} * size);
  {
    TZDXTemporaryRecordManager records(size, 1, false);
    ASSERT_EQ(records.MaxCachedRecordCount(), 12);
    std::vector<std::uint8_t> buffer(size);
    // Record n holds n + generation in every byte but a run of zeros it places.
    auto fillRecord = [&](int Value, std::vector<std::uint8_t>& Record) {
      std::fill(Record.begin(), Record.end(), static_cast<std::uint8_t>(Value));
      const std::size_t from = static_cast<std::size_t>(Value) * 7919 % size;
      const std::size_t to = std::min<std::size_t>(size, from + static_cast<std::size_t>(Value) * 15013 % size);
      std::fill(Record.begin() + static_cast<std::ptrdiff_t>(from), Record.begin() + static_cast<std::ptrdiff_t>(to),
                std::uint8_t{0});
    };
    std::vector<std::uint8_t> want(size);
    std::vector<int> stored;
    auto add = [&](int Value) {
      fillRecord(Value, buffer);
      TZDXPageItemID id;
      ASSERT_TRUE(records.AddRecord(0, buffer.data(), id));
      EXPECT_EQ(TZDXTemporaryRecordManager::RecordNo(id), static_cast<std::int64_t>(stored.size()));
      stored.push_back(Value);
    };
    auto expectAll = [&] {
      TZDXNavigationInfo info;
      info.FirstPosition = true;
      info.GetRecordMode = grmNext;
      info.RecordBuffer = buffer.data();
      std::vector<int> got;
      for (;;) {
        records.GetRecordBuffer(0, info);
        if (info.GetRecordResult != grrOK) break;
        const int value = got.size() < stored.size() ? stored[got.size()] : -1;
        got.push_back(value);
        fillRecord(value, want);
        EXPECT_TRUE(buffer == want) << "record " << got.size() - 1;
      }
      EXPECT_EQ(got, stored);
    };
    records.Reserve(18);
    for (int n = 0; n < 18; ++n) ASSERT_NO_FATAL_FAILURE(add(n));
    ASSERT_NE(records.RecordFile(), nullptr);
    expectAll();
    for (const std::int64_t cut : {std::int64_t{15}, std::int64_t{7}, std::int64_t{3}}) {
      SCOPED_TRACE(cut);
      records.Truncate(cut);
      stored.resize(static_cast<std::size_t>(cut));
      expectAll();
      // Room made ahead, within memory and past it, changes nothing of what is read.
      records.Reserve(cut + 11);
      for (int n = 0; n < 11; ++n) ASSERT_NO_FATAL_FAILURE(add(100 + n + static_cast<int>(cut)));
      expectAll();
    }
    records.Empty(0);
    stored.clear();
    expectAll();
    for (int n = 0; n < 6; ++n) ASSERT_NO_FATAL_FAILURE(add(50 + n));
    expectAll();
  }
  ZDXSetTempEngineMemoryLimit(0);
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}

// An emptied table holds next to nothing of the records it held, however many
// there were (a kept query's result table lives on emptied between its runs),
// and takes records again as before.
TEST(TempRecordManager, AnEmptiedTableHoldsNoRecords) {
  constexpr std::int32_t size = 64;
  TZDXTemporaryRecordManager records(size, 1, true);
  std::vector<std::uint8_t> buffer(size);
  auto add = [&](int Count) {
    for (int n = 0; n < Count; ++n) {
      std::fill(buffer.begin(), buffer.end(), static_cast<std::uint8_t>(n + 1));
      TZDXPageItemID id;
      ASSERT_TRUE(records.AddRecord(0, buffer.data(), id));
    }
  };
  for (const int count : {5000, 3, 5000}) {
    SCOPED_TRACE(count);
    ASSERT_NO_FATAL_FAILURE(add(count));
    EXPECT_GE(records.HeldBytes(), std::int64_t{count} * 8);
    records.Empty(0);
    EXPECT_LE(records.HeldBytes(), 4096);
  }
  ASSERT_NO_FATAL_FAILURE(add(2));
  TZDXNavigationInfo info;
  info.FirstPosition = true;
  info.GetRecordMode = grmNext;
  info.RecordBuffer = buffer.data();
  for (const std::uint8_t value : {1, 2}) {
    records.GetRecordBuffer(0, info);
    ASSERT_EQ(info.GetRecordResult, grrOK);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(size, value));
  }
  records.GetRecordBuffer(0, info);
  EXPECT_NE(info.GetRecordResult, grrOK);
}

// A result table a kept query empties and fills again at every run keeps a
// small block after a small fill: each fill shows exactly its own records,
// whatever the fills before it held (many, a few, none), and an emptied table
// holds no more than that block and the places of a few records.
TEST(TempRecordManager, AFillAfterAnEmptyShowsOnlyItsRecords) {
  constexpr std::int32_t size = 300;
  TZDXTemporaryRecordManager records(size, 1000, true);
  std::vector<std::uint8_t> buffer(size);
  int round = 0;
  for (const int count : {1, 2, 0, 5000, 1, 3, 0, 0, 60, 1}) {
    SCOPED_TRACE(count);
    ++round;
    // Every byte of a record of this round tells the round and the record.
    const auto value = [&](int N) { return static_cast<std::uint8_t>(round * 31 + N % 7 + 1); };
    for (int n = 0; n < count; ++n) {
      std::fill(buffer.begin(), buffer.end(), value(n));
      TZDXPageItemID id;
      ASSERT_TRUE(records.AddRecord(0, buffer.data(), id));
    }
    EXPECT_EQ(records.RecordCount(), count);
    TZDXNavigationInfo info;
    info.FirstPosition = true;
    info.GetRecordMode = grmNext;
    info.RecordBuffer = buffer.data();
    for (int n = 0; n < count; ++n) {
      records.GetRecordBuffer(0, info);
      ASSERT_EQ(info.GetRecordResult, grrOK) << n;
      ASSERT_EQ(buffer, std::vector<std::uint8_t>(size, value(n))) << n;
    }
    records.GetRecordBuffer(0, info);
    EXPECT_NE(info.GetRecordResult, grrOK);
    records.Empty(0);
    EXPECT_EQ(records.RecordCount(), 0);
    EXPECT_LE(records.HeldBytes(), (std::int64_t{16} << 10) + 4096);
  }
}

// Records go into memory without their runs of zero bytes and come back exactly,
// whatever bytes they hold: zeros and data at every place relative to the 8-byte
// steps, tails shorter than a step, runs shorter than a step inside data, and
// records of random bytes and zero runs. A wide text field holding a short text
// costs its characters, not its width.
TEST(TempRecordCoding, RecordsRoundTripAndDropTheirZeroRuns) {
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Record;
  };
  auto bytes = [](std::size_t Size, std::uint8_t Value) { return std::vector<std::uint8_t>(Size, Value); };
  auto with = [](std::vector<std::uint8_t> Record, std::size_t At, std::vector<std::uint8_t> Part) {
    std::copy(Part.begin(), Part.end(), Record.begin() + static_cast<std::ptrdiff_t>(At));
    return Record;
  };
  std::vector<Case> cases = {
      {"one zero", bytes(1, 0)},
      {"one byte", bytes(1, 9)},
      {"zeros short of a step", bytes(7, 0)},
      {"zeros of one step", bytes(8, 0)},
      {"zeros past a step", bytes(9, 0)},
      {"data short of a step", bytes(5, 0xFF)},
      {"data of odd length", bytes(13, 0x41)},
      {"data only in the last byte", with(bytes(17, 0), 16, {7})},
      {"data only in the first byte", with(bytes(17, 0), 0, {7})},
      {"zero tail shorter than a step", with(bytes(19, 3), 16, {0, 0, 0})},
      {"zeros shorter than a step inside data", with(bytes(32, 5), 11, {0, 0, 0, 0, 0, 0, 0})},
      {"zeros across two steps inside data", with(bytes(40, 5), 12, std::vector<std::uint8_t>(14, 0))},
  };
  // A result row: a null bitmap, an integer, a VARCHAR(255) holding a short name
  // and a VARCHAR(200) left empty, a date.
  std::vector<std::uint8_t> row(2 + 4 + 256 + 201 + 8, 0);
  row[0] = 0x05;
  rtl::WriteLE<std::int32_t>(row.data() + 2, 4711);
  const std::string name = "Sparkasse Kontoauszug 2020-03";
  std::copy(name.begin(), name.end(), row.begin() + 6);
  rtl::WriteLE<std::int64_t>(row.data() + row.size() - 8, 737500);
  cases.push_back({"a wide row with a short text", row});
  std::mt19937 random(66);
  for (int n = 0; n < 300; ++n) {
    std::vector<std::uint8_t> r(1 + random() % 700);
    for (std::size_t at = 0; at < r.size();) {
      const std::size_t run = std::min<std::size_t>(r.size() - at, 1 + random() % 40);
      const bool zeros = random() % 2 == 0;
      for (std::size_t i = 0; i < run; ++i)
        r[at + i] = zeros ? 0 : static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
      at += run;
    }
    cases.push_back({"random", std::move(r)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + ", " + std::to_string(c.Record.size()) + " bytes");
    const std::size_t bound = ZDXPackedRecordBound(c.Record.size());
    // Bytes past what the bound allows would be written over a neighbour.
    std::vector<std::uint8_t> packed(bound + 16, 0xCC);
    const std::size_t n = ZDXPackRecord(c.Record.data(), c.Record.size(), packed.data());
    ASSERT_LE(n, bound);
    EXPECT_TRUE(std::all_of(packed.begin() + static_cast<std::ptrdiff_t>(n), packed.end(),
                            [](std::uint8_t b) { return b == 0xCC; }));
    std::vector<std::uint8_t> back(c.Record.size(), 0xAA);
    ZDXUnpackRecord(packed.data(), back.size(), back.data());
    EXPECT_TRUE(back == c.Record);
    const auto nonZero = static_cast<std::size_t>(
        std::count_if(c.Record.begin(), c.Record.end(), [](std::uint8_t b) { return b != 0; }));
    if (nonZero == 0) {
      EXPECT_LE(n, 3u);
    }
  }
  // The row's data: bitmap and integer, the name, the date, each rounded to whole
  // 8-byte steps, and a few length bytes.
  const std::size_t rowPacked = ZDXPackRecord(row.data(), row.size(), std::vector<std::uint8_t>(ZDXPackedRecordBound(row.size())).data());
  EXPECT_LE(rowPacked, 2 + 4 + name.size() + 8 + 3 * 8 + 8);
}

// A stream grown by SetSize reads zeros over the growth, in memory and in the spill
// file, where the pages between the old and the new end were never written.
TEST(TempSpillStream, GrowthReadsAsZeros) {
  for (const bool spilled : {false, true}) {
    SCOPED_TRACE(spilled ? "spilled" : "in memory");
    TZDXSpillStream s(false, spilled ? 4 : 1 << 20);
    ASSERT_EQ(s.Write("0123456789", 10), 10);
    const std::int64_t size = 3 * std::int64_t{ZDXSpillPageSize} + 5;
    s.SetSize(size);
    ASSERT_EQ(s.Size(), size);
    std::string back(static_cast<std::size_t>(size), '?');
    ASSERT_EQ(s.Seek(0, rtl::soBeginning), 0);
    ASSERT_EQ(s.Read(back.data(), size), size);
    std::string want(static_cast<std::size_t>(size), '\0');
    want.replace(0, 10, "0123456789");
    EXPECT_TRUE(back == want);
  }
}

TEST(TempRecordIds, Use48Bits) {
  const std::int64_t n = (std::int64_t{0x1234} << 32) | 0x89ABCDEF;
  const TZDXPageItemID id = TZDXTemporaryRecordManager::RecordIDOf(n);
  EXPECT_EQ(id.PageItemNo, 0x1234);
  EXPECT_EQ(TZDXTemporaryRecordManager::RecordNo(id), n);
}

TEST(TempDatabase, ListHoldsTheTemporaryDatabase) {
  TZDXDatabaseDataListLock lock;
  TZDXDatabaseDataList& list = ZDXDatabaseDataList();
  int found = 0;
  for (std::int32_t i = 0; i < list.Count(); ++i)
    if (list.Items(i)->DatabaseName() == "TEMP") ++found;
  EXPECT_EQ(found, 1);
}

}  // namespace
