// Pages one process keeps cached of a multi-user file while other processes change
// it. A cached page passes for current while its stamp names the table the session
// reads and that table's state, so every change of a table's pages must move that
// table's state, and a stamp of one table must never pass for another's: here
// another process frees a page from one table and takes it for another whose count
// stands at the same number, and drops and builds again an index (pages changed
// while no record changes). The reader must see the file as it is now.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/disk/ZDXDiskEngineConsistency.h"
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/disk/ZDXDiskEngineJournal.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/table/ZDXBaseEngineConstraintManager.h"
#include "engine/storage/table/ZDXBaseEngineRecordManager.h"
#include "engine/storage/local/ZDXDatabaseDataList.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/File.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/Clock.h"
#include "support/TempPattern.h"
#include "support/ZDXTestSupport.h"
#include "tests/platform/ForkedChild.h"
#include "tests/storage/disk/DiskTableWorkload.h"

namespace cached_pages_test {

using namespace disktest;

class DiskCachedPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = testsupport::TempPattern("ZDXcp");
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    FDir = dir;
    FPath = FDir + "/db.zdx";
    FListCount = ZDXDatabaseDataList().Count();
    auto s = std::make_unique<TZDXLocalSession>();
    s->SetDatabaseName("db");
    s->SetDatabaseFileName(FPath);
    s->SetMaxSessionCount(4);
    s->CreateDatabase();
  }
  void TearDown() override {
    EXPECT_EQ(ZDXDatabaseDataList().Count(), FListCount) << "a database object was left behind";
    std::filesystem::remove_all(FDir);
  }

  // CacheBudget: the page cache's size in bytes (0: the default).
  std::unique_ptr<TZDXLocalSession> Connect(std::int64_t CacheBudget = 0) {
    auto s = std::make_unique<TZDXLocalSession>();
    s->SetDatabaseName("db");
    s->SetDatabaseFileName(FPath);
    s->SetMaxSessionCount(4);
    s->SetMultiUser(true);
    s->SetCacheBudget(CacheBudget);
    // A forked child gets a database object of its own, as another process has.
    if (getpid() != FParent) s->SetSessionName("other");
    s->SetConnected(true);
    return s;
  }

  // The body of a forked child that works as another process: Work on a connection of
  // its own, closed at the end. Answers the child's exit code: Work's answer where that
  // is not 0, else 1 when a check in the child failed; kOtherThrew when Work threw (its
  // message on stderr).
  static constexpr int kOtherThrew = 90;
  int AsOtherProcess(const std::function<int(TZDXLocalSession&)>& Work) {
    int code = 0;
    {
      auto c = Connect();
      try {
        code = Work(*c);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "other process: %s\n", e.what());
        code = kOtherThrew;
      }
      c->SetConnected(false);
    }
    return code != 0 ? code : (::testing::Test::HasFailure() ? 1 : 0);
  }

  // Runs Change under the lock a cursor's change takes outside a transaction.
  static void Locked(TCursor& Cursor, TZDXLockType Lock, const std::function<void()>& Change) {
    const std::int32_t session = Cursor.c.Session()->SessionID();
    if (!Cursor.t->LockTable(session, Lock, 50, 20, true))
      throw EZDXException(1, "table lock refused");
    Change();
    Cursor.t->UnlockTable(session, Lock, false);
  }

  static TZDXIndexDef* IndexNamed(TCursor& Cursor, const std::string& Name) {
    return static_cast<TZDXIndexDef*>(Cursor.t->IndexManager()->IndexDefs().GetDefByName(Name));
  }

  // Field's values in the order of the index IndexName, its tree checked.
  template <typename Value>
  static std::vector<Value> ValuesByIndex(TCursor& Cursor, const char* IndexName, std::int32_t Field,
                                          Value (*Read)(const TZDXVariant&)) {
    std::vector<Value> values;
    Cursor.c.IndexDefsForTest().Assign(Cursor.t->IndexManager()->IndexDefs());
    Cursor.c.SetIndexName(IndexName);
    Cursor.c.FirstPosition = true;
    Cursor.c.LastPosition = false;
    while (Cursor.t->GetRecordBuffer(&Cursor.c, grmNext) == grrOK) {
      TZDXVariant value;
      Cursor.c.GetFieldValue(value, Field, true);
      values.push_back(Read(value));
    }
    dynamic_cast<TZDXBTreeRecordIndex&>(*Cursor.t->IndexManager()->OpenIndex(Cursor.c.IndexID()))
        .CheckIntegrity(Cursor.c.Session()->SessionID());
    Cursor.c.SetIndexName("");
    return values;
  }

  static std::vector<std::string> NamesByIndex(TCursor& Cursor) {
    return ValuesByIndex<std::string>(Cursor, "IX_NAME", fNAME,
                                      [](const TZDXVariant& v) { return std::string(v.AsAnsiString()); });
  }

  static std::vector<std::int64_t> QuantitiesByIndex(TCursor& Cursor) {
    return ValuesByIndex<std::int64_t>(Cursor, "IX_QTY", fQTY,
                                       [](const TZDXVariant& v) { return std::int64_t{v.AsInteger()}; });
  }

  // Inserts as a cursor's post does: the counters read, an autoincrement value drawn.
  // In a transaction each post takes the transaction's ltXIRW (counted up, held to
  // the end), else ltRW for the post.
  static void Post(TCursor& Cursor, std::int32_t Id, const TRow& Row) {
    TZDXBaseSession* session = Cursor.c.Session();
    const auto post = [&] {
      Cursor.Fill(Id, Row);
      Cursor.t->LoadMostUpdated(session->SessionID());
      Cursor.t->FieldManager()->ApplyAutoincsToRecordBuffer(session, Cursor.c.CurrentRecordBuffer());
      if (!Cursor.t->InsertRecord(&Cursor.c)) throw EZDXException(1, "insert refused");
    };
    if (!session->InTransaction()) return Locked(Cursor, ltRW, post);
    if (!Cursor.t->LockTable(session->SessionID(), ltXIRW, 50, 20, true))
      throw EZDXException(1, "transaction lock refused");
    post();
  }

  // Another process posts empty rows with the keys Ids to table T and commits them;
  // Rows, this test's model of the table, takes them too.
  void PostElsewhere(const std::vector<std::int32_t>& Ids, TTable& Rows) {
    TForkedChild other([&](const TForkedChild::Channel&) {
      return AsOtherProcess([&](TZDXLocalSession& c) {
        TCursor o(c, "T");
        for (const std::int32_t id : Ids) Post(o, id, TRow{0, 0});
        return 0;
      });
    });
    ASSERT_EQ(other.Wait(), 0);
    for (const std::int32_t id : Ids) Rows[id] = TRow{0, 0};
  }

  // What a post checks before its insert, under the transaction's ltXIRW; True when
  // the key Id is free.
  static bool KeyFree(TZDXLocalSession& Session, TCursor& t, std::int32_t Id) {
    const std::int32_t session = Session.SessionID();
    if (!t.t->LockTable(session, ltXIRW, 50, 20, true)) throw EZDXException(1, "lock refused");
    t.Fill(Id, TRow{0, 0});
    t.t->LoadMostUpdated(session);
    t.t->FieldManager()->ApplyAutoincsToRecordBuffer(&Session, t.c.CurrentRecordBuffer());
    return t.t->ConstraintManager()->CheckConstraints(session, t.c.CurrentRecordBuffer(), nullptr, true,
                                                      t.c.CurrentRecordID, false, true);
  }

  // The autoincrement values of the rows, each once.
  static std::set<std::int64_t> Autos(TCursor& Cursor, std::size_t& Rows) {
    std::set<std::int64_t> autos;
    Rows = 0;
    Cursor.c.SetIndexName("");
    Cursor.c.FirstPosition = true;
    Cursor.c.LastPosition = false;
    while (Cursor.t->GetRecordBuffer(&Cursor.c, grmNext) == grrOK) {
      TZDXVariant value;
      Cursor.c.GetFieldValue(value, fAUTO, true);
      autos.insert(value.AsInteger());
      ++Rows;
    }
    return autos;
  }

  // Drops IX_NAME and builds it again, ascending or descending.
  static void RemakeNameIndex(TCursor& Cursor, bool Descending) {
    Locked(Cursor, ltX, [&] {
      Cursor.t->DeleteIndex(IndexNamed(Cursor, "IX_NAME")->ObjectID(), &Cursor.c);
      TZDXIndexDef index;
      index.SetName("IX_NAME");
      index.AssignByNames({"NAME"}, {Descending ? "DESC" : ""}, {""});
      Cursor.t->AddIndex(index, &Cursor.c);
    });
    Cursor.c.IndexDefsForTest().Assign(Cursor.t->IndexManager()->IndexDefs());
  }

  bool JournalHot() const {
    const std::string journal = TZDXDiskEngineJournal::PathFor(FPath);
    if (!std::filesystem::exists(journal)) return false;
    return TZDXDiskEngineJournal::HoldsContent(*os::FileSystem().Open(
        journal, os::TFileAccess::Read, os::TFileCreation::OpenExisting));
  }

  std::string FDir;
  std::string FPath;
  std::int32_t FListCount = 0;
  pid_t FParent = getpid();
};

TEST_F(DiskCachedPagesTest, APageTakenOverByAnotherTableIsReadAgain) {
  auto s = Connect();
  CreateTable(*s, "A");
  CreateTable(*s, "B");
  TCursor a(*s, "A");
  TCursor b(*s, "B");
  a.Insert(1, TRow{1, 0});
  // A's one record page is cached as read at A's state 1, B's empty structures at
  // B's state 0.
  ASSERT_EQ(a.Read(), (TTable{{1, TRow{1, 0}}}));
  ASSERT_TRUE(a.Seek(1));
  const std::int32_t page = a.c.CurrentRecordID.PageNo;
  ASSERT_TRUE(b.Read().empty());

  TForkedChild child([&](const TForkedChild::Channel&) {
    return AsOtherProcess([&](TZDXLocalSession& c) {
      TCursor ca(c, "A");
      TCursor cb(c, "B");
      // The page, left empty, is freed; B's first record page is the file's
      // first free one, that page, and B's count then stands at 1.
      Locked(ca, ltRW, [&] { ca.Delete(1); });
      Locked(cb, ltRW, [&] { cb.Insert(7, TRow{2, 0}); });
      return cb.c.CurrentRecordID.PageNo != page ? 2 : 0;
    });
  });
  ASSERT_EQ(child.Wait(), 0) << "2: B's record did not land on the page A gave up";
  EXPECT_EQ(b.Read(), (TTable{{7, TRow{2, 0}}}));
  EXPECT_TRUE(a.Read().empty());
}

TEST_F(DiskCachedPagesTest, AnIndexBuiltAgainIsReadAgain) {
  auto s = Connect();
  CreateTable(*s, "A");
  std::int32_t root = -1;
  std::vector<std::string> names;
  {
    TCursor a(*s, "A");
    for (std::int32_t id = 1; id <= 6; ++id) a.Insert(id, TRow{0, 0});
    // The index's pages are cached as read at the table's state.
    names = NamesByIndex(a);
    ASSERT_EQ(names.size(), 6u);
    ASSERT_TRUE(std::is_sorted(names.begin(), names.end()));
    root = IndexNamed(a, "IX_NAME")->RootPageNo();
    // The cursor goes: the index is changed while nobody else has the table open.
  }
  TForkedChild child([&](const TForkedChild::Channel&) {
    return AsOtherProcess([&](TZDXLocalSession& c) {
      TCursor ca(c, "A");
      // The index dropped and made again descending: its root is the file's first
      // free page, the one the old root gave up.
      Locked(ca, ltX, [&] {
        ca.t->DeleteIndex(IndexNamed(ca, "IX_NAME")->ObjectID(), &ca.c);
        TZDXIndexDef descending;
        descending.SetName("IX_NAME");
        descending.AssignByNames({"NAME"}, {"DESC"}, {""});
        ca.t->AddIndex(descending, &ca.c);
      });
      return IndexNamed(ca, "IX_NAME")->RootPageNo() != root ? 2 : 0;
    });
  });
  ASSERT_EQ(child.Wait(), 0) << "2: the new index's root is not the old one's page";
  TCursor a(*s, "A");
  std::reverse(names.begin(), names.end());
  EXPECT_EQ(NamesByIndex(a), names);
  EXPECT_EQ(a.Read().size(), 6u);
}

// Dropping or building a stored index waits for the table alone, as an exclusive
// open does: another process's cursor would go on with the definitions it loaded
// (keys written into the pages of a dropped index, none into a new one).
TEST_F(DiskCachedPagesTest, AStoredIndexChangesOnlyWhileNoOtherProcessHasTheTableOpen) {
  auto s = Connect();
  CreateTable(*s, "A");
  TCursor a(*s, "A");
  for (std::int32_t id = 1; id <= 3; ++id) a.Insert(id, TRow{0, 0});
  TForkedChild child([&](const TForkedChild::Channel&) {
    rtl::FakeClock clock;
    rtl::ScopedClock installed(clock);
    return AsOtherProcess([&](TZDXLocalSession& c) {
      TCursor ca(c, "A");
      TZDXIndexDef byQty;
      byQty.SetName("IX_QTY");
      byQty.AssignByNames({"QTY"}, {""}, {""});
      const std::int32_t refused[] = {
          testsupport::RaisedCode(
              [&] { ca.t->DeleteIndex(IndexNamed(ca, "IX_NAME")->ObjectID(), &ca.c); }),
          testsupport::RaisedCode([&] { ca.t->AddIndex(byQty, &ca.c); }),
      };
      for (std::int32_t i = 0; i < 2; ++i)
        if (refused[i] != ZDXErrDiskTableExclusiveLocked.Code) return 2 + i;
      if (IndexNamed(ca, "IX_NAME") == nullptr || IndexNamed(ca, "IX_QTY") != nullptr) return 4;
      return 0;
    });
  });
  ASSERT_EQ(child.Wait(), 0) << "2 / 3: the drop / the build was not refused; 4: definitions";
  EXPECT_EQ(a.Read().size(), 3u);
  EXPECT_NE(IndexNamed(a, "IX_NAME"), nullptr);
  a.Insert(4, TRow{0, 0});
  EXPECT_EQ(NamesByIndex(a).size(), 4u);
}

// An index added (or one replaced) inside a transaction reaches the file with the
// commit. Another process that opens the table before that commit loads the
// definitions committed then; its writes after the commit must still keep every
// index the table has from then on: no row left out of the new index, no key of
// the old value left in it, no key written into the pages of a dropped one.
TEST_F(DiskCachedPagesTest, AnIndexChangedInATransactionKeepsTheWritesOfAnOpenerBeforeItsCommit) {
  struct Case {
    const char* what;
    bool replace;  // IX_NAME dropped in the same transaction
    bool update;   // the other process updates row 2, else inserts row 4
  };
  const Case cases[] = {
      {"index added, insert", false, false},
      {"index added, update", false, true},
      {"index replaced, insert", true, false},
      {"index replaced, update", true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto s = Connect();
    const std::string name = "D" + std::to_string(&k - cases);
    CreateTable(*s, name);
    TCursor a(*s, name);
    TTable rows;
    for (std::int32_t id = 1; id <= 3; ++id) a.Insert(id, rows[id] = TRow{0, 0});
    TForkedChild child([&](const TForkedChild::Channel& parent) {
      return AsOtherProcess([&](TZDXLocalSession& c) {
        if (parent.Receive() != 'g') return 2;
        parent.Send('b');
        TCursor cb(c, name);
        if (parent.Receive() != 'c') return 3;
        // The new QTY of row 2 sorts after row 3's: a key of the old value left in
        // IX_QTY breaks its order.
        Locked(cb, ltRW, [&] {
          if (k.update)
            cb.Update(2, TRow{25, 0});
          else
            cb.Insert(4, TRow{0, 0});
        });
        return 0;
      });
    });
    ASSERT_TRUE(child.Started());
    s->StartTransaction();
    if (k.replace) a.t->DeleteIndex(IndexNamed(a, "IX_NAME")->ObjectID(), &a.c);
    TZDXIndexDef byQty;
    byQty.SetName("IX_QTY");
    byQty.AssignByNames({"QTY"}, {""}, {""});
    a.t->AddIndex(byQty, &a.c);
    child.Send('g');
    ASSERT_EQ(child.Receive(), 'b');
    // The other process opens the table meanwhile, or waits for it.
    ::usleep(300 * 1000);
    s->Commit(false);
    child.Send('c');
    EXPECT_EQ(child.Wait(), 0);
    if (k.update)
      rows[2] = TRow{25, 0};
    else
      rows[4] = TRow{0, 0};
    std::vector<std::int64_t> quantities;
    std::vector<std::string> names;
    for (const auto& [id, row] : rows) {
      quantities.push_back(std::int64_t{id} * 10 + row.Version);
      names.push_back(NameOf(id, row));
    }
    std::sort(quantities.begin(), quantities.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(QuantitiesByIndex(a), quantities);
    if (k.replace)
      EXPECT_EQ(IndexNamed(a, "IX_NAME"), nullptr);
    else
      EXPECT_EQ(NamesByIndex(a), names);
    const TZDXPageAccounting pages =
        CheckPageAccounting(*dynamic_cast<TZDXDiskDatabaseData*>(s->DatabaseData()));
    EXPECT_TRUE(pages.Sound()) << pages.Describe();
  }
}

// The table's only cursor closes inside the transaction that changed an index, so
// its object is gone before the commit gives up the exclusive lock kept for the
// change. The session's page cache must still learn of that release: otherwise it
// counts an exclusive lock nobody holds for the rest of the session, and counters
// loaded later under a read-write lock alone pass for current.
TEST_F(DiskCachedPagesTest, AnExclusiveLockKeptForATransactionIsForgottenWithAClosedTable) {
  auto s = Connect();
  CreateTable(*s, "K");
  const std::int32_t sid = s->SessionID();
  std::int32_t tableID = -1;
  {
    TCursor a(*s, "K");
    a.Insert(1, TRow{0, 0});
    tableID = a.t->TableID();
    s->StartTransaction();
    TZDXIndexDef byQty;
    byQty.SetName("IX_QTY");
    byQty.AssignByNames({"QTY"}, {""}, {""});
    a.t->AddIndex(byQty, &a.c);
  }
  s->Commit(false);
  auto& cache = dynamic_cast<TZDXDiskDatabaseData*>(s->DatabaseData())
                    ->DiskPageManager()
                    ->TablePagesCacheManager();
  TCursor b(*s, "K");
  Locked(b, ltRW, [&] {
    b.t->LoadMostUpdated(sid);
    EXPECT_FALSE(cache.CountersStayCurrent(sid, tableID))
        << "counters trusted under a read-write lock alone";
  });
}

// Whether another session could open the table now (its ltIS granted at once).
static bool OthersMayOpen(TCursor& Cursor, std::int32_t OtherSession) {
  if (!Cursor.t->LockTable(OtherSession, ltIS, 1, 0, true)) return false;
  Cursor.t->UnlockTable(OtherSession, ltIS, false);
  return true;
}

// A transaction that added an index ends in a failure. Its commit failing at the last
// flush, after its changes reached the file, lets the table go: nothing the locks
// guard is pending any more. Its rollback failing (the file header cannot be read to
// give back the pages the new index took) keeps the table alone and the transaction
// open, and this process's table object with the transaction's definitions: no
// commit, only another rollback ends it, and that one brings back the definitions
// the file holds.
TEST_F(DiskCachedPagesTest, AFailedEndOfAnIndexChangeHoldsTheTableWhileItIsPending) {
  auto plan = std::make_shared<os::TFaultPlan>();
  os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
  os::ScopedFileSystem installed(faults);
  auto s = Connect();
  auto other = Connect();
  const std::int32_t otherSession = other->SessionID();
  const auto addIndex = [&](TCursor& Cursor, const char* Name) {
    s->StartTransaction();
    TZDXIndexDef def;
    def.SetName(Name);
    def.AssignByNames({"QTY"}, {""}, {""});
    Cursor.t->AddIndex(def, &Cursor.c);
  };
  CreateTable(*s, "P");
  CreateTable(*s, "F");
  TCursor p(*s, "P");
  TCursor f(*s, "F");
  for (std::int32_t id = 1; id <= 3; ++id) {
    p.Insert(id, TRow{0, 0});
    f.Insert(id, TRow{0, 0});
  }
  // The flushes of such a commit before the last one, the flush of DoFlushBuffers.
  addIndex(p, "IX_QTY");
  const std::uint64_t before = plan->Count(os::TFileOperation::Sync);
  s->Commit(false);
  const std::uint64_t applied = plan->Count(os::TFileOperation::Sync) - before;

  addIndex(f, "IX_QTY");
  EXPECT_FALSE(OthersMayOpen(f, otherSession));
  plan->Arm(os::TFileOperation::Sync, applied + 1, os::TFault::IOError, true);
  EXPECT_THROW(s->Commit(true), EZDXException);
  plan->Disarm();
  EXPECT_TRUE(OthersMayOpen(f, otherSession)) << "a commit that reached the file keeps the table";
  s->Rollback();
  EXPECT_NE(IndexNamed(f, "IX_QTY"), nullptr);
  EXPECT_EQ(QuantitiesByIndex(f), (std::vector<std::int64_t>{10, 20, 30}));

  addIndex(f, "IX_NAME_QTY");
  plan->ArmRead(FPath, 0, 76, os::TReadFault::IOError);
  EXPECT_THROW(s->Rollback(), EZDXException);
  plan->Disarm();
  EXPECT_TRUE(s->InTransaction());
  EXPECT_TRUE(s->TransactionBroken());
  EXPECT_FALSE(OthersMayOpen(f, otherSession)) << "the definitions may still be the transaction's";
  EXPECT_THROW(s->Commit(false), EZDXException);
  s->Rollback();
  EXPECT_TRUE(OthersMayOpen(f, otherSession));
  EXPECT_EQ(IndexNamed(f, "IX_NAME_QTY"), nullptr);
  EXPECT_NE(IndexNamed(f, "IX_QTY"), nullptr);
  f.Insert(4, TRow{0, 0});
  EXPECT_EQ(QuantitiesByIndex(f), (std::vector<std::int64_t>{10, 20, 30, 40}));
  const TZDXPageAccounting pages =
      CheckPageAccounting(*dynamic_cast<TZDXDiskDatabaseData*>(s->DatabaseData()));
  EXPECT_TRUE(pages.Sound()) << pages.Describe();
}

// An index drop that fails inside a transaction (the file cannot be read): the table
// object may have let go of the definition already, and it is shared by this
// process's sessions; another one opening the table loads nothing. The table stays
// alone until the rollback has read the definitions again, so no row is written by
// the failed change's definitions and left out of the index.
TEST_F(DiskCachedPagesTest, AFailedIndexChangeInATransactionHoldsTheTableUntilTheRollback) {
  auto plan = std::make_shared<os::TFaultPlan>();
  os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
  os::ScopedFileSystem installed(faults);
  auto s = Connect();
  auto s2 = Connect();
  CreateTable(*s, "D");
  TCursor a(*s, "D");
  for (std::int32_t id = 1; id <= 3; ++id) a.Insert(id, TRow{0, 0});
  TZDXIndexDef byQty;
  byQty.SetName("IX_QTY");
  byQty.AssignByNames({"QTY"}, {""}, {""});
  a.t->AddIndex(byQty, &a.c);
  s->StartTransaction();
  const std::int32_t index = IndexNamed(a, "IX_QTY")->ObjectID();
  plan->ArmRead(FPath, 0, std::int64_t{1} << 40, os::TReadFault::IOError);
  EXPECT_THROW(a.t->DeleteIndex(index, &a.c), EZDXException);
  plan->Disarm();
  const bool othersMayOpen = OthersMayOpen(a, s2->SessionID());
  EXPECT_FALSE(othersMayOpen) << "the object may hold the failed change's definitions";
  if (othersMayOpen) {
    TCursor b(*s2, "D");
    Locked(b, ltRW, [&] { b.Insert(4, TRow{0, 0}); });
  }
  s->Rollback();
  EXPECT_TRUE(OthersMayOpen(a, s2->SessionID()));
  std::vector<std::int64_t> quantities{10, 20, 30};
  if (othersMayOpen) quantities.push_back(40);
  EXPECT_EQ(QuantitiesByIndex(a), quantities);
}

// An index built over a table another process changed since this one last read it:
// the build runs under the table's exclusive lock and reads the records the file
// holds then, also where this process still counts the table empty or has its pages
// cached as they were before the other process's changes.
TEST_F(DiskCachedPagesTest, AnIndexIsBuiltOverWhatTheFileHoldsUnderItsLock) {
  struct Case {
    const char* what;
    std::int32_t before;  // rows this process inserts and reads before the other's work
  };
  for (const Case& k : {Case{"table read empty", 0}, Case{"pages read before", 40}}) {
    SCOPED_TRACE(k.what);
    auto s = Connect();
    const std::string name = "T" + std::to_string(k.before);
    CreateTable(*s, name);
    TCursor a(*s, name);
    TTable rows;
    for (std::int32_t id = 1; id <= k.before; ++id) {
      rows[id] = TRow{0, 0};
      a.Insert(id, rows[id]);
    }
    ASSERT_EQ(a.Read(), rows);
    TForkedChild child([&](const TForkedChild::Channel&) {
      return AsOtherProcess([&](TZDXLocalSession& c) {
        TCursor ca(c, name);
        if (k.before > 0) {
          Locked(ca, ltRW, [&] {
            ca.Delete(1);
            ca.Update(2, TRow{5, 0});
          });
        }
        // One commit for the rows: the child stays well within its time.
        c.StartTransaction();
        for (std::int32_t id = 100; id < 400; ++id) Post(ca, id, TRow{id % 4, 0});
        c.Commit(false);
        return 0;
      });
    });
    ASSERT_EQ(child.Wait(), 0);
    if (k.before > 0) {
      rows.erase(1);
      rows[2] = TRow{5, 0};
    }
    for (std::int32_t id = 100; id < 400; ++id) rows[id] = TRow{id % 4, 0};
    TZDXIndexDef byQty;
    byQty.SetName("IX_QTY");
    byQty.AssignByNames({"QTY"}, {""}, {""});
    Locked(a, ltX, [&] { a.t->AddIndex(byQty, &a.c); });
    std::vector<std::int64_t> expected;
    for (const auto& [id, row] : rows) expected.push_back(std::int64_t{id} * 10 + row.Version);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(QuantitiesByIndex(a), expected);
    EXPECT_EQ(a.Read(), rows);
  }
}

// An index built inside a transaction that changed the table reads the session's own
// uncommitted counters: no page the build reads may be stamped with their state, which
// the file reaches with another process's commit after the rollback.
TEST_F(DiskCachedPagesTest, AnIndexBuiltInATransactionLeavesNoStampOfItsState) {
  auto s = Connect();
  CreateTable(*s, "T", true);
  TTable rows;
  {
    TCursor t(*s, "T");
    s->StartTransaction();
    for (std::int32_t id = 1; id <= 200; ++id) Post(t, id, rows[id] = TRow{0, 0});
    s->Commit(false);
  }
  {
    TCursor t(*s, "T");
    ASSERT_EQ(t.Read(), rows);  // the table's pages cached and stamped
    s->StartTransaction();
    Post(t, 1000, TRow{0, 0});
    TZDXIndexDef byQty;
    byQty.SetName("IX_QTY");
    byQty.AssignByNames({"QTY"}, {""}, {""});
    t.t->AddIndex(byQty, &t.c);
    s->Rollback();
  }
  TForkedChild child([&](const TForkedChild::Channel&) {
    return AsOtherProcess([&](TZDXLocalSession& c) {
      TCursor ct(c, "T");
      Locked(ct, ltRW, [&] { ct.Update(2, TRow{7, 0}); });
      return 0;
    });
  });
  ASSERT_EQ(child.Wait(), 0);
  rows[2] = TRow{7, 0};
  TCursor t(*s, "T");
  EXPECT_EQ(t.Read(), rows);
}

// A session that changed a table and has not committed reads the counters through its
// own change set: a state the file never held. Inside a transaction, an index added
// through the table object takes and releases the table's ltX, which forgets the state
// loaded under the transaction's ltXIRW, so what the transaction reads or inserts next
// loads that state; a batch's read loads it under its shared lock. After a rollback,
// one commit of another process brings the file to that number with other pages, so no
// page may have been stamped with it: the reader must see the other's rows, and a
// transaction's insert (which trusts the pages it checked once) must keep them.
TEST_F(DiskCachedPagesTest, AStateOnlyTheSessionsChangesHoldStampsNoPage) {
  enum class Pending { IndexInTransaction, Batch };
  struct Case {
    const char* what;
    Pending pending;
    bool insertAfter;  // an insert before the read that follows
  };
  const Case cases[] = {
      {"read after an index in a transaction", Pending::IndexInTransaction, false},
      {"insert after an index in a transaction", Pending::IndexInTransaction, true},
      {"read in a batch", Pending::Batch, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto s = Connect();
    const std::string name = "T" + std::to_string(&k - cases);
    CreateTable(*s, name, true);
    TTable rows;
    {
      TCursor t(*s, name);
      s->StartTransaction();
      for (std::int32_t id = 1; id <= 200; ++id) Post(t, id, rows[id] = TRow{0, 0});
      s->Commit(false);
    }
    std::int32_t committed = -1, uncommitted = -1;
    {
      TCursor t(*s, name);
      ASSERT_EQ(t.Read(), rows);
      if (k.pending == Pending::Batch) {
        t.c.BeginBatchUpdate();
        Post(t, 1000, TRow{0, 0});
        uncommitted = t.t->RecordManager()->TableState();
        (void)t.Read(false);
        t.t->CancelChanges(s->SessionID(), false);
        t.c.CancelBatchUpdate();
      } else {
        s->StartTransaction();
        Post(t, 1000, TRow{0, 0});
        TZDXIndexDef byQty;
        byQty.SetName("IX_QTY");
        byQty.AssignByNames({"QTY"}, {""}, {""});
        t.t->AddIndex(byQty, &t.c);
        // What the next load reads: the state counted on by the insert and the index.
        uncommitted = t.t->RecordManager()->TableState();
        if (k.insertAfter) Post(t, 1001, TRow{0, 0});
        (void)t.Read(false);
        s->Rollback();
      }
      t.t->LoadMostUpdated(s->SessionID());
      committed = t.t->RecordManager()->TableState();
    }
    ASSERT_GT(uncommitted, committed);
    // One commit until the table's state is the one the thrown-away changes read: row 2
    // (on the first record page) changed, then a row added (on the last), then further
    // rows changed.
    const std::int32_t steps = uncommitted - committed;
    TForkedChild child([&](const TForkedChild::Channel&) {
      return AsOtherProcess([&](TZDXLocalSession& c) {
        TCursor ct(c, name);
        c.StartTransaction();
        if (!ct.t->LockTable(c.SessionID(), ltXIRW, 50, 20, true))
          throw EZDXException(1, "lock refused");
        ct.Update(2, TRow{7, 0});
        if (ct.t->RecordManager()->TableState() < uncommitted) Post(ct, 500, TRow{0, 0});
        for (std::int32_t id = 3; ct.t->RecordManager()->TableState() < uncommitted; ++id)
          ct.Update(id, TRow{7, 0});
        const int code = ct.t->RecordManager()->TableState() != uncommitted ? 3 : 0;
        c.Commit(false);
        return code;
      });
    });
    ASSERT_EQ(child.Wait(), 0) << "3: one commit did not reach the thrown-away state";
    rows[2] = TRow{7, 0};
    if (steps >= 2) rows[500] = TRow{0, 0};
    for (std::int32_t id = 3; id <= steps; ++id) rows[id] = TRow{7, 0};
    TCursor t(*s, name);
    EXPECT_EQ(t.Read(), rows);
    s->StartTransaction();
    Post(t, 2000, rows[2000] = TRow{0, 0});
    s->Commit(false);
    EXPECT_EQ(t.Read(), rows);
  }
}

// An emptying whose exclusive open waited for another process to close the table
// counts the table's state on from what the file holds once its lock is granted. The
// other process committed two changes meanwhile and cached the table's pages at the
// state they reached; counted on from the state read before the lock, the emptying and
// one more commit would bring the file back to that state with other pages.
TEST_F(DiskCachedPagesTest, AnEmptyingCountsOnFromTheStateItsLockFinds) {
  auto s = Connect();
  CreateTable(*s, "T");
  {
    TCursor t(*s, "T");
    for (std::int32_t id = 1; id <= 3; ++id) t.Insert(id, TRow{0, 0});
  }
  TForkedChild child([&](const TForkedChild::Channel& Parent) {
    return AsOtherProcess([&](TZDXLocalSession& c) {
      int code = 0;
      {
        TCursor ct(c, "T");
        Parent.Send('o');
        // The emptying's open has read the counters and waits for this process to
        // close the table.
        usleep(300000);
        Locked(ct, ltRW, [&] { ct.Insert(10, TRow{0, 0}); });
        Locked(ct, ltRW, [&] { ct.Insert(11, TRow{0, 0}); });
        if (ct.Read().size() != 5) code = 2;  // the pages cached at the state now
      }
      if (Parent.Receive() != 'e') code = 3;
      TCursor ct(c, "T");
      if (code == 0 && ct.Read() != TTable{{20, TRow{0, 0}}}) code = 4;
      return code;
    });
  });
  ASSERT_EQ(child.Receive(), 'o');
  {
    fake::Cursor c;
    c.SetSession(s.get());
    c.SetTableName("T");
    auto* t = static_cast<TZDXDiskTableData*>(s->DatabaseData()->FindOrCreateTableData(&c));
    t->EmptyTable(&c);
    t->FreeIfNoCursorsConnected();
  }
  {
    TCursor t(*s, "T");
    t.Insert(20, TRow{0, 0});
  }
  child.Send('e');
  ASSERT_EQ(child.Wait(), 0) << "4: the other process read the table as it cached it before the emptying";
  TCursor t(*s, "T");
  EXPECT_EQ(t.Read(), (TTable{{20, TRow{0, 0}}}));
}

// Inserts of a transaction trust the pages they checked once under its ltXIRW, and
// the counters it read. Around the transaction another process commits rows (with
// autoincrement values) and builds an index again (pages changed, no record), and a
// third writer's commit of rows is cut short, its journal rolled back by yet another
// process while this one holds the lock. That is possible: the writer held its own
// ltXIRW (raised to ltRW for the commit) until it died, so this process waited for
// the lock and got it once the kernel released the dead writer's locks; nothing it
// trusts was read meanwhile, and the rollback puts back the images its stamps name.
// Every row, autoincrement value and index entry of the committed work comes back,
// none of the cut-short commit's.
TEST_F(DiskCachedPagesTest, InsertsUnderATransactionsLockKeepOtherProcessesWork) {
  auto s = Connect();
  CreateTable(*s, "T", true);
  TTable rows;
  const auto add = [&](TCursor& Cursor, std::int32_t From, std::int32_t To, std::int32_t Blob) {
    for (std::int32_t id = From; id <= To; ++id) {
      rows[id] = TRow{id % 3, Blob};
      Post(Cursor, id, rows[id]);
    }
  };
  // Another process's work, committed while this one has the table closed (an index
  // is built only while nobody else has it open).
  const auto other = [&](const std::function<void(TCursor&)>& Work) {
    TForkedChild child([&](const TForkedChild::Channel&) {
      return AsOtherProcess([&](TZDXLocalSession& c) {
        TCursor t(c, "T");
        Work(t);
        return t.Read() != rows ? 2 : 0;
      });
    });
    ASSERT_EQ(child.Wait(), 0);
  };
  const auto otherRows = [&](std::int32_t From) {
    other([&](TCursor& t) { add(t, From, From + 9, 300); });
    for (std::int32_t id = From; id <= From + 9; ++id) rows[id] = TRow{id % 3, 300};
  };
  const auto read = [&] {
    TCursor t(*s, "T");
    ASSERT_EQ(t.Read(), rows);  // every page of the table cached, stamped
  };
  {
    TCursor t(*s, "T");
    add(t, 1, 40, 0);
  }
  read();
  otherRows(100);
  read();
  // The index's pages change, no record does: the pages read just before must not
  // pass for current.
  other([&](TCursor& t) { RemakeNameIndex(t, true); });
  {
    TCursor t(*s, "T");
    s->StartTransaction();
    add(t, 41, 90, 0);
    s->Commit(false);
    ASSERT_EQ(t.Read(), rows);
  }
  otherRows(200);
  read();
  other([&](TCursor& t) { RemakeNameIndex(t, false); });

  // A writer holds the transaction's lock; its commit is cut short at its second
  // flush (the journal sealed and flushed, the database file written).
  auto stop = std::make_shared<os::TFaultPlan>();
  stop->SetStopMode(os::TStopMode::Exit, 86);
  TForkedChild writer([&](const TForkedChild::Channel& Parent) {
    os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), stop);
    os::ScopedFileSystem installed(faults);
    auto c = Connect();
    TCursor t(*c, "T");
    c->StartTransaction();
    add(t, 300, 349, 500);
    Parent.Send('h');
    if (Parent.Receive() != 'c') return 2;
    stop->Arm(os::TFileOperation::Sync, 2, os::TFault::Stop);
    c->Commit(false);
    return 3;
  });
  TCursor t(*s, "T");
  ASSERT_EQ(writer.Receive(), 'h');
  s->StartTransaction();
  const std::int32_t session = s->SessionID();
  EXPECT_FALSE(t.t->LockTable(session, ltXIRW, 2, 1, true)) << "the writer's lock";
  writer.Send('c');
  ASSERT_EQ(writer.Wait(), 86);
  ASSERT_TRUE(t.t->LockTable(session, ltXIRW, 50, 20, true));
  ASSERT_TRUE(JournalHot()) << "no commit was cut short";
  {
    TForkedChild recoverer([&](const TForkedChild::Channel&) {
      return AsOtherProcess([&](TZDXLocalSession& c) {
        TCursor r(c, "T");
        return r.Read() != rows ? 2 : 0;
      });
    });
    ASSERT_EQ(recoverer.Wait(), 0);
  }
  ASSERT_FALSE(JournalHot());
  add(t, 400, 449, 0);
  s->Commit(false);
  EXPECT_EQ(t.Read(), rows);
  std::size_t count = 0;
  const std::set<std::int64_t> autos = Autos(t, count);
  EXPECT_EQ(autos.size(), count) << "an autoincrement value was drawn twice";
  EXPECT_EQ(count, rows.size());
  const TZDXPageAccounting pages = CheckPageAccounting(*dynamic_cast<TZDXDiskDatabaseData*>(s->DatabaseData()));
  EXPECT_TRUE(pages.Sound()) << pages.Describe();
}

// A table emptied inside a transaction reaches the file only with the commit, after the
// exclusive lock of the emptying went: the transaction keeps its ltXIRW to the commit,
// so another transaction cannot take the table meanwhile and go on from what it loaded
// before the emptying (its inserts would bring the emptied rows back).
TEST_F(DiskCachedPagesTest, ATableEmptiedInATransactionStaysEmptiedForTheNextWriter) {
  auto s = Connect();
  CreateTable(*s, "T", true);
  {
    TCursor t(*s, "T");
    for (std::int32_t id = 1; id <= 30; ++id) Post(t, id, TRow{0, 0});
  }
  s->StartTransaction();
  {
    fake::Cursor c;
    c.SetSession(s.get());
    c.SetTableName("T");
    auto* t = static_cast<TZDXDiskTableData*>(s->DatabaseData()->FindOrCreateTableData(&c));
    t->EmptyTable(&c);
    t->FreeIfNoCursorsConnected();
  }
  TForkedChild writer([&](const TForkedChild::Channel& Parent) {
    return AsOtherProcess([&](TZDXLocalSession& c) {
      TCursor t(c, "T");
      c.StartTransaction();
      // Taken before the emptying's commit, the lock would let the table be read
      // and trusted as it was.
      const bool early = t.t->LockTable(c.SessionID(), ltXIRW, 2, 1, true);
      if (early) (void)t.Read(false);
      Parent.Send(early ? 'g' : 'r');
      if (Parent.Receive() != 'c') return 2;
      for (std::int32_t id = 100; id <= 119; ++id) Post(t, id, TRow{0, 0});
      c.Commit(false);
      return 0;
    });
  });
  EXPECT_EQ(writer.Receive(), 'r') << "another transaction took the table before the commit";
  s->Commit(false);
  writer.Send('c');
  ASSERT_EQ(writer.Wait(), 0);
  TCursor t(*s, "T");
  TTable rows;
  for (std::int32_t id = 100; id <= 119; ++id) rows[id] = TRow{0, 0};
  EXPECT_EQ(t.Read(), rows);
  const TZDXPageAccounting pages = CheckPageAccounting(*dynamic_cast<TZDXDiskDatabaseData*>(s->DatabaseData()));
  EXPECT_TRUE(pages.Sound()) << pages.Describe();
}

// The key check of a post in a transaction reads the index pages as the insert does,
// trusted once checked under the transaction's ltXIRW: keys another process committed
// meanwhile, before the first key and after the last, are found all the same, and so
// are the transaction's own.
TEST_F(DiskCachedPagesTest, TheKeyCheckOfATransactionFindsKeysOtherProcessesCommitted) {
  auto s = Connect();
  CreateTable(*s, "T", true);
  TTable rows;
  TCursor t(*s, "T");
  const auto keyFree = [&](std::int32_t Id) { return KeyFree(*s, t, Id); };
  const auto post = [&](std::int32_t Id) {
    rows[Id] = TRow{0, 0};
    Post(t, Id, rows[Id]);
  };
  for (std::int32_t id = 1; id <= 30; ++id) post(id);
  s->StartTransaction();
  for (std::int32_t id = 31; id <= 60; ++id) {
    ASSERT_TRUE(keyFree(id)) << id;
    post(id);
  }
  s->Commit(false);
  ASSERT_EQ(t.Read(), rows);  // every page cached, stamped

  const std::vector<std::int32_t> theirs = {-5, 0, 200, 205, 210, 219};
  PostElsewhere(theirs, rows);

  s->StartTransaction();
  for (const std::int32_t id : theirs) EXPECT_FALSE(keyFree(id)) << id << " committed by the other process";
  for (const std::int32_t id : {61, 220, -6}) {
    ASSERT_TRUE(keyFree(id)) << id;
    post(id);
  }
  for (const std::int32_t id : {61, 220, -6, 30, 200}) EXPECT_FALSE(keyFree(id)) << id;
  s->Commit(false);
  EXPECT_EQ(t.Read(), rows);
  const TZDXPageAccounting pages = CheckPageAccounting(*dynamic_cast<TZDXDiskDatabaseData*>(s->DatabaseData()));
  EXPECT_TRUE(pages.Sound()) << pages.Describe();
}

// A post's key check trusts the pages it checked once only where no other writer can
// have committed since the counters were loaded. The table's open loads them without a
// lock, with the pages cached and stamped at that state; another process then commits
// a key before the transaction takes its ltXIRW, whose first taking forgets that load.
// The check must find the key.
TEST_F(DiskCachedPagesTest, AKeyCheckTrustsNoLoadAnotherProcessCommittedAfter) {
  auto s = Connect();
  CreateTable(*s, "T");
  TTable rows;
  const std::int32_t session = s->SessionID();
  {
    TCursor t(*s, "T");
    s->StartTransaction();
    for (std::int32_t id = 1; id <= 30; ++id) Post(t, id, rows[id] = TRow{0, 0});
    s->Commit(false);
    ASSERT_EQ(t.Read(), rows);  // every page cached, stamped
  }
  TCursor t(*s, "T");
  const std::vector<std::int32_t> theirs = {-5, 200};
  PostElsewhere(theirs, rows);
  s->StartTransaction();
  ASSERT_TRUE(t.t->LockTable(session, ltXIRW, 50, 20, true));
  t.t->LoadMostUpdated(session);
  for (const std::int32_t id : theirs) {
    t.Fill(id, TRow{0, 0});
    EXPECT_FALSE(t.t->ConstraintManager()->CheckConstraints(
        session, t.c.CurrentRecordBuffer(), nullptr, true, t.c.CurrentRecordID, false, true))
        << id << " committed by the other process";
  }
  s->Rollback();
  EXPECT_EQ(t.Read(), rows);
}

// An append in a transaction puts its keys into the last leaf it wrote, and checks
// them against it, without a descent from the root, only while the transaction's lock
// has kept every other writer out since it wrote it. Between the transactions another
// process appends above the last key (splitting the leaves this process knew as the
// last), below the first, and deletes; one transaction is rolled back and its keys
// taken again; the page cache is small, so the transaction's pages spill. Keys
// committed elsewhere are refused, free ones taken, the trees stay whole and in order.
// It guards the trust as a whole: every lock break here also ends the change set the
// leaf belongs to, so the lock's mark and the change set's epoch each end it alone.
TEST_F(DiskCachedPagesTest, AnAppendTrustsTheLastLeafOnlyWhileItsLockIsHeld) {
  auto s = Connect(64 * 1024);
  CreateTable(*s, "T", true);
  TTable rows;
  TCursor t(*s, "T");
  const auto keyFree = [&](std::int32_t Id) { return KeyFree(*s, t, Id); };
  const auto append = [&](std::int32_t From, std::int32_t To) {
    for (std::int32_t id = From; id <= To; ++id) {
      ASSERT_TRUE(keyFree(id)) << id;
      Post(t, id, rows[id] = TRow{id % 4, id % 5 == 0 ? 40 : 0});
    }
  };
  const auto elsewhere = [&](const std::function<void(TCursor&)>& Work) {
    TForkedChild other([&](const TForkedChild::Channel&) {
      return AsOtherProcess([&](TZDXLocalSession& c) {
        TCursor o(c, "T");
        c.StartTransaction();
        if (!o.t->LockTable(c.SessionID(), ltXIRW, 50, 20, true)) return 3;
        o.t->LoadMostUpdated(c.SessionID());
        Work(o);
        c.Commit(false);
        return o.Read() != rows ? 2 : 0;
      });
    });
    ASSERT_EQ(other.Wait(), 0);
  };
  const auto appendElsewhere = [&](std::int32_t From, std::int32_t To) {
    for (std::int32_t id = From; id <= To; ++id) rows[id] = TRow{1, 0};
    elsewhere([&](TCursor& o) {
      for (std::int32_t id = From; id <= To; ++id) Post(o, id, TRow{1, 0});
    });
  };

  s->StartTransaction();
  append(1, 400);
  s->Commit(false);
  appendElsewhere(401, 800);
  appendElsewhere(-200, -1);

  s->StartTransaction();
  for (const std::int32_t id : {401, 650, 800, -200, -1, 400})
    EXPECT_FALSE(keyFree(id)) << id << " is taken";
  append(801, 1200);
  for (const std::int32_t id : {1200, 1199, 801, 800}) EXPECT_FALSE(keyFree(id)) << id << " is taken";
  s->Rollback();
  for (std::int32_t id = 801; id <= 1200; ++id) rows.erase(id);
  ASSERT_EQ(t.Read(), rows);

  s->StartTransaction();
  append(801, 1000);
  s->Commit(false);
  // The last leaves emptied and others split elsewhere, then appended to again.
  for (std::int32_t id = 900; id <= 1000; ++id) rows.erase(id);
  for (std::int32_t id = 1001; id <= 1300; ++id) rows[id] = TRow{1, 0};
  elsewhere([&](TCursor& o) {
    for (std::int32_t id = 900; id <= 1000; ++id) o.Delete(id);
    for (std::int32_t id = 1001; id <= 1300; ++id) Post(o, id, TRow{1, 0});
  });

  s->StartTransaction();
  for (const std::int32_t id : {1001, 1300, 899}) EXPECT_FALSE(keyFree(id)) << id << " is taken";
  ASSERT_TRUE(keyFree(950)) << "deleted elsewhere";
  append(1301, 1600);
  s->Commit(false);
  EXPECT_EQ(t.Read(), rows);
  std::size_t count = 0;
  EXPECT_EQ(Autos(t, count).size(), count) << "an autoincrement value was drawn twice";
  const TZDXPageAccounting pages = CheckPageAccounting(*dynamic_cast<TZDXDiskDatabaseData*>(s->DatabaseData()));
  EXPECT_TRUE(pages.Sound()) << pages.Describe();
}

// The key check of an update in a transaction, as a post makes it: the row read first
// (as the edit reads it), then the transaction's ltXIRW taken and the key checked with
// nothing loaded in between. Another process commits keys before the transaction
// starts and after it has read the table (the index pages cached and stamped then): a
// row's key set to any of them, or to a key the transaction itself gave a row, is
// refused; set to a free key (one the transaction freed among them) it is taken.
TEST_F(DiskCachedPagesTest, TheKeyCheckOfAnUpdateFindsKeysOtherProcessesCommitted) {
  auto s = Connect();
  CreateTable(*s, "T");
  TTable rows;
  const std::int32_t session = s->SessionID();
  TCursor t(*s, "T");
  s->StartTransaction();
  for (std::int32_t id = 1; id <= 40; ++id) Post(t, id, rows[id] = TRow{0, 0});
  s->Commit(false);
  ASSERT_EQ(t.Read(), rows);  // every page cached, stamped
  // Row From's key set to To if the check finds To free; answers what it found.
  const auto setKey = [&](std::int32_t From, std::int32_t To) {
    if (!t.Seek(From)) throw EZDXException(1, "row to update missing");
    const TZDXPageItemID at = t.c.CurrentRecordID;
    const std::uint8_t* record = t.c.CurrentRecordBuffer();
    const std::vector<std::uint8_t> old(record, record + t.c.RecordBufferSize());
    if (!t.t->LockTable(session, ltXIRW, 50, 20, true)) throw EZDXException(1, "lock refused");
    t.Fill(To, rows[From]);
    t.c.CurrentRecordID = at;
    const bool free = t.t->ConstraintManager()->CheckConstraints(
        session, t.c.CurrentRecordBuffer(), old.data(), false, at, false, true);
    if (free) {
      if (!t.t->UpdateRecord(&t.c)) throw EZDXException(1, "update refused");
      rows[To] = rows[From];
      rows.erase(From);
    }
    return free;
  };

  PostElsewhere({-5, 200}, rows);
  s->StartTransaction();
  ASSERT_EQ(t.Read(false), rows);
  PostElsewhere({-6, 300}, rows);
  const struct {
    std::int32_t From, To;
    bool Free;
    const char* Why;
  } updates[] = {
      {1, -5, false, "committed elsewhere before the transaction"},
      {1, 200, false, "committed elsewhere before the transaction"},
      {1, -6, false, "committed elsewhere after the transaction started"},
      {1, 300, false, "committed elsewhere after the transaction started"},
      {1, 40, false, "a row the transaction read"},
      {2, 201, true, "free"},
      {3, 201, false, "given a row by the transaction"},
      {3, 2, true, "freed by the transaction"},
      {4, -7, true, "free"},
      {5, 4, true, "freed by the transaction"},
  };
  for (const auto& u : updates)
    EXPECT_EQ(setKey(u.From, u.To), u.Free) << u.From << " -> " << u.To << ": " << u.Why;
  s->Commit(false);
  EXPECT_EQ(t.Read(), rows);
  const TZDXPageAccounting pages =
      CheckPageAccounting(*dynamic_cast<TZDXDiskDatabaseData*>(s->DatabaseData()));
  EXPECT_TRUE(pages.Sound()) << pages.Describe();
}

// The rows in which Read and Expected differ, for a failure's message.
std::string Differences(const TTable& Read, const TTable& Expected) {
  std::string out;
  for (const auto& [id, row] : Read) {
    const auto e = Expected.find(id);
    if (e == Expected.end())
      out += " extra " + std::to_string(id);
    else if (!(e->second == row))
      out += " changed " + std::to_string(id);
  }
  for (const auto& [id, row] : Expected)
    if (Read.count(id) == 0) out += " missing " + std::to_string(id);
  return out;
}

// Pages read for a table under its lock look at the journal once after the grant: no
// other process commits a change of the table while the lock is held, and a commit
// cut short before the grant left its journal with content. A writer's transaction
// is cut short at each write of its commit in turn. It changes U only while this
// process holds its shared lock on T across the cut: T's records, each read alone at
// its place (a cache of four pages) and in physical order (runs of pages read past
// the cache), read right both before the cut and after it, with U's journal hot and
// left so by those reads (none looks at the journal again under the lock). Or it
// changes both tables while this process holds nothing. Either way this process then
// reads both tables under new locks and must find every row as committed before the
// transaction, none of it (or all of it, once the commit was durable).
TEST_F(DiskCachedPagesTest, AReadUnderANewLockFindsNoCommitCutShortBeforeIt) {
  // A cache of a few pages: most pages of a read come from the file, as in a table
  // larger than the cache.
  auto s = Connect(4 * 4096);
  CreateTable(*s, "T", true);
  CreateTable(*s, "U", true);
  TTable before[2];
  {
    TCursor t(*s, "T");
    TCursor u(*s, "U");
    TCursor* tables[2] = {&t, &u};
    s->StartTransaction();
    for (int table = 0; table < 2; ++table) {
      // T on a dozen record pages or more, so that reading them in turn misses the cache.
      for (std::int32_t id = 1; id <= (table == 0 ? 800 : 40); ++id) {
        before[table][id] = TRow{id % 3, id % 40 == 0 ? 700 : 0};
        Post(*tables[table], id, before[table][id]);
      }
    }
    s->Commit(false);
  }
  // Each record of T read alone at its place (no run of pages, no BLOB): its id and
  // version, checked against Expected.
  const auto readAlone = [&](TCursor& Cursor, const std::vector<TZDXPageItemID>& Places, const TTable& Expected) {
    std::size_t right = 0;
    for (const TZDXPageItemID& place : Places) {
      Cursor.c.CurrentRecordID = place;
      Cursor.c.FirstPosition = false;
      Cursor.c.LastPosition = false;
      if (Cursor.t->GetRecordBuffer(&Cursor.c, grmCurrent) != grrOK) continue;
      TZDXVariant id, qty;
      Cursor.c.GetFieldValue(id, fID, true);
      Cursor.c.GetFieldValue(qty, fQTY, true);
      const auto e = Expected.find(id.AsInteger());
      if (e != Expected.end() && e->second.Version == qty.AsInteger() - id.AsInteger() * 10) ++right;
    }
    return right;
  };
  std::int32_t hotUnderLock = 0;
  struct TCase {
    const char* name;
    bool writerChangesT;  // else this process holds ltS on T across the cut
  };
  std::int32_t first = 1000;  // above every id of T (Post checks no key)
  for (const TCase& c : {TCase{"U changed, T held", false}, TCase{"both changed", true}}) {
    first += 1000;
    bool finished = false;
    for (std::uint64_t k = 1; !finished; ++k) {
      SCOPED_TRACE(std::string(c.name) + ", cut at write " + std::to_string(k));
      TCursor t(*s, "T");
      TCursor u(*s, "U");
      ASSERT_EQ(t.Read(), before[0]);  // the journal seen clear under the read's locks
      ASSERT_EQ(u.Read(), before[1]);
      auto stop = std::make_shared<os::TFaultPlan>();
      stop->SetStopMode(os::TStopMode::Exit, 86);
      TForkedChild writer([&](const TForkedChild::Channel& Parent) {
        os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), stop);
        os::ScopedFileSystem installed(faults);
        auto w = Connect();
        TCursor wt(*w, "T");
        TCursor wu(*w, "U");
        w->StartTransaction();
        for (std::int32_t id = first; id < first + 10; ++id) {
          if (c.writerChangesT) Post(wt, id, TRow{1, 900});
          Post(wu, id, TRow{2, 900});
        }
        Parent.Send('w');
        if (Parent.Receive() != 'c') return 2;
        stop->Arm(os::TFileOperation::Write, k, os::TFault::Stop);
        w->Commit(false);
        return 0;
      });
      ASSERT_EQ(writer.Receive(), 'w');
      const std::int32_t session = s->SessionID();
      const bool hold = !c.writerChangesT;
      std::vector<TZDXPageItemID> places;
      TCursor alone(*s, "T");
      if (hold) {
        ASSERT_TRUE(t.t->LockTable(session, ltS, 50, 20, true));
        t.c.SetIndexName("");
        t.c.FirstPosition = true;
        t.c.LastPosition = false;
        while (t.t->GetRecordBuffer(&t.c, grmNext) == grrOK) places.push_back(t.c.CurrentRecordID);
        ASSERT_EQ(places.size(), before[0].size());
        ASSERT_EQ(readAlone(alone, places, before[0]), places.size());  // the journal seen clear
      }
      writer.Send('c');
      const int code = writer.Wait();
      ASSERT_TRUE(code == 86 || code == 0) << code;
      if (hold) {
        const bool hot = JournalHot();
        hotUnderLock += hot ? 1 : 0;
        EXPECT_EQ(readAlone(alone, places, before[0]), places.size()) << "T under the lock held";
        // And in physical order, its pages read in runs past the cache.
        t.c.FirstPosition = true;
        t.c.LastPosition = false;
        std::size_t scanned = 0, right = 0;
        while (t.t->GetRecordBuffer(&t.c, grmNext) == grrOK) {
          ++scanned;
          TZDXVariant id, qty;
          t.c.GetFieldValue(id, fID, true);
          t.c.GetFieldValue(qty, fQTY, true);
          const auto e = before[0].find(id.AsInteger());
          if (e != before[0].end() && e->second.Version == qty.AsInteger() - id.AsInteger() * 10) ++right;
        }
        EXPECT_EQ(scanned, places.size()) << "T scanned under the lock held";
        EXPECT_EQ(right, places.size()) << "T scanned under the lock held";
        // Neither way of reading looked at the journal again under the lock: U's cut
        // commit is still there for U's next reader to roll back.
        if (hot) {
          EXPECT_TRUE(JournalHot()) << "a read of T under its lock rolled U's commit back";
        }
        t.t->UnlockTable(session, ltS, false);
      }
      // A commit stopped after the write that makes it durable took effect whole.
      TTable after[2] = {before[0], before[1]};
      for (std::int32_t id = first; id < first + 10; ++id) {
        if (c.writerChangesT) after[0][id] = TRow{1, 900};
        after[1][id] = TRow{2, 900};
      }
      // Where the writer changed T, T is read first (in physical order, its pages in
      // runs): its own reads after the grant meet the journal the cut left.
      const TTable readT = c.writerChangesT ? t.Read() : TTable{};
      const TTable readU = u.Read();
      finished = code == 0 || readU == after[1];
      const TTable* expected = finished ? after : before;
      ASSERT_EQ(Differences(readU, expected[1]), "") << "U";
      ASSERT_EQ(Differences(c.writerChangesT ? readT : t.Read(), expected[0]), "") << "T";
      if (finished) {
        before[0] = after[0];
        before[1] = after[1];
      }
    }
  }
  EXPECT_GT(hotUnderLock, 0) << "no cut left the journal hot while T was held";
  const TZDXPageAccounting pages = CheckPageAccounting(*dynamic_cast<TZDXDiskDatabaseData*>(s->DatabaseData()));
  EXPECT_TRUE(pages.Sound()) << pages.Describe();
}

}  // namespace cached_pages_test
