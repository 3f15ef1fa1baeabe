// Two processes editing one table of a multi-user database file through local
// cursors: record locks, records changed or deleted under an edit, a key taken by
// the other process, and a table lock held by the other process's transaction,
// each answered with its result code. Waits run on the fake clock, so the
// retries of the lock manager and of the post cost no time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEngineTable.h"
#include "engine/storage/disk/ZDXDiskEngineTableLocks.h"
#include "engine/storage/local/ZDXDatabaseDataList.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/Clock.h"
#include "platform/text/CaseMap.h"
#include "support/TempPattern.h"
#include "tests/platform/ForkedChild.h"
#include "tests/storage/local/LocalCursorSupport.h"
#include "tests/storage/values/FakeExpression.h"

using lc::fID;
using lc::fTITLE;

namespace {

class LocalCursorProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = testsupport::TempPattern("ZDXlp");
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    FDir = dir;
    FListCount = ZDXDatabaseDataList().Count();
    TZDXLocalSession creator;
    Configure(creator, false);
    creator.CreateDatabase();
    lc::Session s;
    Configure(s, false);
    s.SetConnected(true);
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    lc::LCDefinitions(f, i, k);
    lc::Cursor c(s, "LC");
    c->CreateTable(f, i, k);
    c.Open();
    for (int id = 1; id <= 5; ++id) ASSERT_EQ(c.Insert(id, "T" + std::to_string(id), id), 0);
  }
  void TearDown() override {
    EXPECT_EQ(ZDXDatabaseDataList().Count(), FListCount) << "a database object was left behind";
    std::filesystem::remove_all(FDir);
  }
  void Configure(TZDXLocalSession& s, bool MultiUser) {
    s.SetDatabaseName("db");
    s.SetDatabaseFileName(FDir + "/db.zdx");
    s.SetMaxSessionCount(4);
    s.SetMultiUser(MultiUser);
    // A forked child gets a database object of its own, as another process has.
    if (getpid() != FParent) s.SetSessionName("kind");
  }
  static char Code(std::int32_t c) { return static_cast<char>('0' - c); }
  // Table LC's managers are kept from its last close in S's database object.
  static bool KeptManagers(lc::Session& S) {
    for (const auto& t : S.DatabaseData()->TableDataList())
      if (text::SameUpperCase(t->TableName(), "LC"))
        return static_cast<const TZDXDiskTableData&>(*t).HasKeptManagers();
    return false;
  }

  rtl::FakeClock FClock;
  rtl::ScopedClock FClockInstalled{FClock};
  fake::ScopedServices FServices;
  std::string FDir;
  std::int32_t FListCount = 0;
  pid_t FParent = getpid();
};

TEST_F(LocalCursorProcessTest, LocksAndChangesOfAnotherProcessGiveResultCodes) {
  TForkedChild child([&](const TForkedChild::Channel& ch) {
    lc::Session s;
    Configure(s, true);
    s.SetConnected(true);
    lc::Cursor c(s, "LC");
    c.Open();
    ch.Send('r');
    for (;;) {
      switch (ch.Receive()) {
        case 'e':  // edits record 1 and keeps its lock
          if (!c.Go(1)) return 1;
          c.BeginEdit();
          ch.Send(Code(c->ErrorCode()));
          break;
        case 'c':
          c.Cancel();
          ch.Send(Code(c->ErrorCode()));
          break;
        case 'u':  // changes record 2
          if (!c.Go(2)) return 2;
          c.BeginEdit();
          c.SetText(fTITLE, "child");
          c.Post();
          ch.Send(Code(c->ErrorCode()));
          break;
        case 'v':  // changes record 5
          if (!c.Go(5)) return 5;
          c.BeginEdit();
          c.SetText(fTITLE, "child");
          c.Post();
          ch.Send(Code(c->ErrorCode()));
          break;
        case 'd':  // deletes record 3
          if (!c.Go(3)) return 3;
          c->InternalDelete();
          ch.Send(Code(c->ErrorCode()));
          break;
        case 'i':
          ch.Send(Code(c.Insert(100, "child", 1)));
          break;
        case 't':  // edits record 4 inside a transaction: ltXIRW until it ends
          s.StartTransaction();
          if (!c.Go(4)) return 4;
          c.BeginEdit();
          ch.Send(Code(c->ErrorCode()));
          break;
        case 'r':
          c.Cancel();
          s.Rollback();
          ch.Send(Code(c->ErrorCode()));
          break;
        case 'q':
          c.Close();
          s.SetConnected(false);
          return 0;
        default:
          return 9;
      }
    }
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'r');
  auto ask = [&](char command) {
    child.Send(command);
    return child.Receive();
  };

  lc::Session s;
  Configure(s, true);
  s.SetConnected(true);
  {
    lc::Cursor c(s, "LC");
    c.Open();

    // The other process holds the record's lock: the edit gives -12 once the lock
    // manager's retries are spent.
    ASSERT_EQ(ask('e'), Code(0));
    ASSERT_TRUE(c.Go(1));
    EXPECT_TRUE(c->IsRecordLocked());
    c.BeginEdit();
    EXPECT_EQ(c->ErrorCode(), crRecordLocked);
    c.FreeEdit();
    ASSERT_EQ(ask('c'), Code(0));
    EXPECT_FALSE(c->IsRecordLocked());
    c.BeginEdit();
    ASSERT_EQ(c->ErrorCode(), 0);
    c.SetText(fTITLE, "parent");
    EXPECT_EQ(c.Post(), 0);

    // A record changed or deleted by the other process since it was read.
    ASSERT_TRUE(c.Go(2));
    ASSERT_EQ(ask('u'), Code(0));
    c.BeginEdit();
    EXPECT_EQ(c->ErrorCode(), crUpdateModified);
    EXPECT_EQ(c.Text(fTITLE), "T2");  // the caller's version stays
    c.FreeEdit();
    ASSERT_TRUE(c.Go(3));
    ASSERT_EQ(ask('d'), Code(0));
    c.BeginEdit();
    EXPECT_EQ(c->ErrorCode(), crUpdateDeleted);
    c.FreeEdit();
    ASSERT_TRUE(c.Go(5));
    ASSERT_EQ(ask('v'), Code(0));
    c->InternalDelete();
    EXPECT_EQ(c->ErrorCode(), crDeleteModified);
    // A failed edit keeps no lock: the other process can edit the record.
    ASSERT_TRUE(c.Go(2));
    EXPECT_FALSE(c->IsRecordLocked());

    // A key the other process stored is refused as a constraint violation.
    ASSERT_EQ(ask('i'), Code(0));
    EXPECT_EQ(c.Insert(100, "parent", 1), crPostException);
    EXPECT_NE(c->ErrorMessage().find("Native error"), std::string::npos) << c->ErrorMessage();

    // The other process's transaction holds ltXIRW: a post that needs ltRW gives -13
    // after its 2250 attempts, each followed by a 40 ms sleep.
    ASSERT_EQ(ask('t'), Code(0));
    const std::uint64_t sleeps = FClock.Sleeps();
    EXPECT_EQ(c.Insert(101, "parent", 1), crTableLocked);
    EXPECT_GE(FClock.Sleeps() - sleeps, 2250u);
    ASSERT_EQ(ask('r'), Code(0));
    EXPECT_EQ(c.Insert(101, "parent", 1), 0);
    EXPECT_EQ(c->GetRecordCount(), 6);
    ASSERT_TRUE(c.Go(2));
    EXPECT_EQ(c.Text(fTITLE), "child");
  }
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
  s.SetConnected(false);
}

// A read takes the table's shared lock for itself unless its session holds one there
// already (a query holds one for its whole run); a read under the held lock neither
// counts it again nor gives any of it up. Another process's write lock (one try each
// time) keeps a read on its own out, and is refused while this process holds the
// shared lock: before, after one read and after several under it, until it goes.
TEST_F(LocalCursorProcessTest, AReadUnderItsSessionsSharedLockLeavesThatLockAsItIs) {
  TForkedChild child([&](const TForkedChild::Channel& ch) {
    lc::Session s;
    Configure(s, true);
    s.SetConnected(true);
    lc::Cursor c(s, "LC");
    c.Open();
    ch.Send('r');
    for (;;) {
      switch (ch.Receive()) {
        case 'w':  // one try for the write lock, kept when granted
          ch.Send(c->LockTable(ltRW, 1, 0, false) ? 'y' : 'n');
          break;
        case 'u':
          ch.Send(c->UnlockTable(ltRW, false) ? 'y' : 'n');
          break;
        case 'q':
          c.Close();
          s.SetConnected(false);
          return 0;
        default:
          return 9;
      }
    }
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'r');
  auto ask = [&](char command) {
    child.Send(command);
    return child.Receive();
  };
  lc::Session s;
  Configure(s, true);
  s.SetConnected(true);
  {
    lc::Cursor c(s, "LC");
    c.Open();
    TZDXDatabaseTableLockManager& locks = *static_cast<TZDXDiskDatabaseData*>(s.DatabaseData())->TableLockManager();
    const std::int32_t session = s.SessionID();
    auto sharedCount = [&] {
      for (const TZDXTableLockItem& item : locks.SessionLocks(session))
        if (item.LockType == ltS) return item.Count;
      return 0;
    };

    ASSERT_EQ(ask('w'), 'y');
    EXPECT_FALSE(c.Go(1)) << "read while another process holds the write lock";
    EXPECT_EQ(sharedCount(), 0);
    ASSERT_EQ(ask('u'), 'y');

    ASSERT_TRUE(c->LockTable(ltS, 1, 0, true));
    EXPECT_EQ(ask('w'), 'n');
    ASSERT_TRUE(c.Go(1));
    EXPECT_EQ(sharedCount(), 1);
    EXPECT_EQ(ask('w'), 'n');
    ASSERT_TRUE(c.Go(4));
    EXPECT_EQ(c.Text(fTITLE), "T4");
    EXPECT_EQ(c.IDs(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(sharedCount(), 1);
    EXPECT_EQ(ask('w'), 'n');
    ASSERT_TRUE(c->UnlockTable(ltS, false));
    EXPECT_EQ(sharedCount(), 0);

    ASSERT_EQ(ask('w'), 'y');
    ASSERT_EQ(ask('u'), 'y');
    ASSERT_TRUE(c.Go(2));
    EXPECT_EQ(sharedCount(), 0);
  }
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
  s.SetConnected(false);
}

// A cursor walks through an index while this process inserts and rolls back; the
// other process then commits an insert of its own, which brings the stored table
// to the count of changes the rolled-back one had here, on other records. The
// walk goes on from its record over the table as the other process left it.
TEST_F(LocalCursorProcessTest, AWalkGoesOnAfterARollbackAndAnotherProcessesCommit) {
  TForkedChild child([&](const TForkedChild::Channel& ch) {
    lc::Session s;
    Configure(s, true);
    s.SetConnected(true);
    std::int32_t code = 0;
    {
      lc::Cursor c(s, "LC");
      c.Open();
      ch.Send('r');
      if (ch.Receive() != 'i') return 9;
      code = c.Insert(-5, "child", 1);
    }
    s.SetConnected(false);
    ch.Send(Code(code));
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'r');
  lc::Session s;
  Configure(s, true);
  s.SetConnected(true);
  {
    lc::Cursor c(s, "LC");
    c.Open();
    lc::Cursor w(s, "LC");
    w.Open();
    bool inserted = false;
    for (const char* index : {"PK_LC", "IX_CAT"}) {
      SCOPED_TRACE(index);
      c->SetIndexName(index);
      s.StartTransaction();
      ASSERT_EQ(w.Insert(100, "rolled back", 9), 0);
      c->InternalFirst();
      std::vector<std::int64_t> seen;
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(c->GetRecordBuffer(grmNext), grrOK);
        seen.push_back(c.Int(lc::fID).value_or(-1));
      }
      s.Rollback();
      if (!inserted) {  // the other process inserts once
        inserted = true;
        child.Send('i');
        ASSERT_EQ(child.Receive(), Code(0));
      }
      while (c->GetRecordBuffer(grmNext) == grrOK) seen.push_back(c.Int(lc::fID).value_or(-1));
      lc::Cursor fresh(s, "LC");
      fresh.Open();
      fresh->SetIndexName(index);
      const std::vector<std::int64_t> now = fresh.IDs();
      const auto third = std::find(now.begin(), now.end(), seen[2]);
      ASSERT_NE(third, now.end());
      std::vector<std::int64_t> expected(seen.begin(), seen.begin() + 3);
      expected.insert(expected.end(), third + 1, now.end());
      EXPECT_EQ(seen, expected);
    }
  }
  EXPECT_EQ(child.Wait(), 0);
  s.SetConnected(false);
}

// A post whose session holds none of the edit's locks (its edit was refused, or
// an earlier post that left -4 or -6 released them) still stores or answers with
// its code, raises nothing and leaves no table lock behind.
TEST_F(LocalCursorProcessTest, APostWithoutTheEditsLocksLeavesNoLockBehind) {
  lc::Session s;
  Configure(s, true);
  s.SetConnected(true);
  lc::Session other;
  Configure(other, true);
  other.SetConnected(true);
  {
    lc::Cursor c(s, "LC");
    c.Open();
    lc::Cursor o(other, "LC");
    o.Open();
    // Neither session holds a lock that keeps another from writing the table.
    auto tableFree = [&](lc::Cursor& probe) {
      if (!probe->LockTable(ltXIRW, 1, 0, false)) return false;
      probe->UnlockTable(ltXIRW, false);
      return true;
    };
    ASSERT_TRUE(c.Go(2));
    c.BeginEdit();
    ASSERT_EQ(c->ErrorCode(), 0);
    c.SetText(fTITLE, "edited");

    ASSERT_TRUE(o.Go(2));
    o.BeginEdit();
    ASSERT_EQ(o->ErrorCode(), crRecordLocked);
    o.SetText(fTITLE, "other");
    std::int32_t code = -100;
    EXPECT_EQ(lc::ErrorCode([&] { code = o.Post(); }), 0);
    EXPECT_EQ(code, 0);

    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(lc::ErrorCode([&] { code = c.Post(); }), 0) << round;
      EXPECT_EQ(code, crUpdateModified) << round;
    }
    c.Cancel();
    EXPECT_TRUE(tableFree(o));
    EXPECT_TRUE(tableFree(c));
    ASSERT_TRUE(c.Go(2));
    EXPECT_EQ(c.Text(fTITLE), "other");
  }
  s.SetConnected(false);
  other.SetConnected(false);
}

// A connection holding the file in single-user mode is its only writer: it reads
// its own table list without the tables byte, and a table it closed and opens
// again needs no read while no change set was applied or thrown away. Not so a
// connection that met the file held by another process (it only reads, and that
// other process writes) nor one in multi-user mode.
TEST_F(LocalCursorProcessTest, OnlyAConnectionHoldingTheFileAloneIsItsSoleWriter) {
  const auto soleWriter = [](lc::Session& S) {
    const auto* disk = dynamic_cast<const TZDXDiskDatabaseData*>(S.DatabaseData());
    return disk != nullptr && disk->SoleWriter();
  };
  for (const bool multiUser : {true, false}) {
    SCOPED_TRACE(multiUser);
    TForkedChild child([&](const TForkedChild::Channel& ch) {
      lc::Session s;
      Configure(s, multiUser);
      s.SetConnected(true);
      ch.Send(soleWriter(s) ? 'w' : 'r');
      const char quit = ch.Receive();
      s.SetConnected(false);
      return quit == 'q' ? 0 : 1;
    });
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Receive(), multiUser ? 'r' : 'w');
    {
      lc::Session s;
      Configure(s, multiUser);
      s.SetConnected(true);
      EXPECT_FALSE(soleWriter(s));
      for (int round = 0; round < 2; ++round) {
        lc::Cursor c(s, "LC");
        c.Open();
        EXPECT_EQ(c->GetRecordCount(), 5) << round;
      }
      child.Send('q');
      EXPECT_EQ(child.Wait(), 0);
      s.SetConnected(false);
    }
    lc::Session alone;
    Configure(alone, multiUser);
    alone.SetConnected(true);
    EXPECT_EQ(soleWriter(alone), !multiUser);
    alone.SetConnected(false);
  }
}

// A connection that meets the file held alone by another process is read-only in
// earnest: its commit is refused with an engine error and leaves the file as the
// holder, which trusts what it keeps of the file, last saw it.
TEST_F(LocalCursorProcessTest, AConnectionReadOnlyByTheHoldersClaimCannotWrite) {
  TForkedChild child([&](const TForkedChild::Channel& ch) {
    lc::Session s;
    Configure(s, false);
    s.SetConnected(true);
    const auto count = [&] {
      lc::Cursor c(s, "LC");
      c.Open();
      return static_cast<char>('0' + c->GetRecordCount());
    };
    ch.Send(count());
    if (ch.Receive() != 'g') return 1;
    ch.Send(count());
    s.SetConnected(false);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), '5');
  {
    lc::Session s;
    Configure(s, false);
    s.SetConnected(true);
    EXPECT_TRUE(s.ReadOnly());
    lc::Cursor c(s, "LC");
    c.Open();
    std::int32_t code = 0;
    try {
      code = c.Insert(11, "T11", 1);
    } catch (const EZDXException& e) {
      code = e.NativeError;
    }
    EXPECT_EQ(code, ZDXErrPMWriteDBHeader.Code);
    EXPECT_EQ(c->GetRecordCount(), 5);
  }
  child.Send('g');
  EXPECT_EQ(child.Receive(), '5');
  EXPECT_EQ(child.Wait(), 0);
  lc::Session after;
  Configure(after, false);
  after.SetConnected(true);
  EXPECT_FALSE(after.ReadOnly());
  lc::Cursor c(after, "LC");
  c.Open();
  EXPECT_EQ(c->GetRecordCount(), 5);
}

// An edit operation without a record buffer is refused with an error, takes no
// lock and touches no record.
TEST_F(LocalCursorProcessTest, EditsWithoutARecordBufferAreRefused) {
  lc::Session s;
  Configure(s, true);
  s.SetConnected(true);
  {
    lc::Cursor c(s, "LC");
    c.Open();
    lc::Cursor o(s, "LC");
    o.Open();
    ASSERT_TRUE(c.Go(1));
    std::uint8_t* buffer = c.Buffer();
    c->SetCurrentRecordBuffer(nullptr);
    const std::function<void()> operations[] = {
        [&] { c->InternalEdit(); },       [&] { c->InternalPost(false); },
        [&] { c->InternalPost(true); },   [&] { c->InternalDelete(); },
        [&] { c->IsRecordLocked(); },
    };
    for (std::size_t i = 0; i < std::size(operations); ++i) {
      EXPECT_EQ(lc::ErrorCode(operations[i]), ZDXErrLocalNoRecordBuffer.Code) << i;
      ASSERT_TRUE(o->LockTable(ltXIRW, 1, 0, false)) << i;
      o->UnlockTable(ltXIRW, false);
    }
    c->SetCurrentRecordBuffer(buffer);
    EXPECT_EQ(c->GetRecordCount(), 5);
  }
  s.SetConnected(false);
}

// A table whose cursors all closed keeps what its open built from the stored
// definitions, and its locks file. Another process then changes the table's
// structure, its indexes or its records, empties it or makes it anew: the next open
// here shows each change, and its open lock keeps that process's exclusive open out;
// a rename there leaves the old name naming no table here.
TEST_F(LocalCursorProcessTest, AnOpenAfterAnotherProcessChangedTheTableShowsTheChange) {
  TForkedChild child([&](const TForkedChild::Channel& ch) {
    lc::Session s;
    Configure(s, true);
    s.SetConnected(true);
    ch.Send('r');
    for (;;) {
      const char command = ch.Receive();
      if (command == 'q') break;
      const std::int32_t code = lc::ErrorCode([&] {
        lc::Cursor c(s, "LC");
        if (command == 'c') {
          // Made anew with two fields and no index.
          TZDXFieldDefs f;
          TZDXIndexDefs i;
          TZDXConstraintDefs k;
          TZDXFieldDef* id = f.AddCreated();
          id->SetName("ID");
          id->SetFieldDefDataType(aftInteger, 0);
          TZDXFieldDef* note = f.AddCreated();
          note->SetName("NOTE");
          note->SetFieldDefDataType(aftString, 20);
          c->CreateTable(f, i, k);
          return;
        }
        if (command == 'r') {
          c->RenameTable("LC2");
          return;
        }
        if (command == 'e') {
          c->EmptyTable();
          return;
        }
        if (command == 'x') c->SetExclusive(true);
        c.Open();
        if (command == 'a') {
          TZDXIndexDef byTitle;
          byTitle.SetName("IX_TITLE");
          byTitle.AssignByNames({"TITLE"}, {"DESC"}, {""});
          c->AddIndex(byTitle);
        } else if (command == 'd') {
          c->DeleteIndex("IX_CAT");
        } else if (command == 'n') {
          c->RenameField("TITLE", "NAME");
        } else if (command == 'i') {
          if (c.Insert(6, "six", 2) != 0) throw EZDXException(ZDXErrLocalNoRecordBuffer);
        }
        c.Close();
      });
      ch.Send(Code(code));
    }
    s.SetConnected(false);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'r');

  lc::Session s;
  Configure(s, true);
  s.SetConnected(true);
  struct Seen {
    std::vector<std::string> Fields;
    std::vector<std::string> Indexes;
    std::int64_t Records = 0;
  };
  const auto open = [&] {
    Seen seen;
    lc::Cursor c(s, "LC");
    c.Open();
    for (std::int32_t i = 0; i < c->FieldDefs().Count(); ++i)
      seen.Fields.push_back(c->FieldDefs().GetDef(i)->Name());
    const TZDXIndexDefs& indexes = c->GetIndexDefs();
    for (std::int32_t i = 0; i < indexes.Count(); ++i)
      seen.Indexes.push_back(indexes.GetDef(i)->Name());
    seen.Records = c->GetRecordCount();
    return seen;
  };
  ASSERT_EQ(open().Indexes, (std::vector<std::string>{"PK_LC", "IX_CAT"}));
  ASSERT_TRUE(KeptManagers(s));
  const std::vector<std::string> lc = {"ID", "TITLE", "CAT", "D", "DATA"};
  const std::vector<std::string> renamed = {"ID", "NAME", "CAT", "D", "DATA"};
  const struct {
    char Command;
    std::vector<std::string> Fields;
    std::vector<std::string> Indexes;
    std::int64_t Records;
  } cases[] = {
      {'a', lc, {"PK_LC", "IX_CAT", "IX_TITLE"}, 5},
      {'d', lc, {"PK_LC", "IX_TITLE"}, 5},
      {'n', renamed, {"PK_LC", "IX_TITLE"}, 5},
      {'i', renamed, {"PK_LC", "IX_TITLE"}, 6},
      {'e', renamed, {"PK_LC", "IX_TITLE"}, 0},
      {'c', {"ID", "NOTE"}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    EXPECT_TRUE(KeptManagers(s));
    child.Send(c.Command);
    ASSERT_EQ(child.Receive(), Code(0));
    const Seen seen = open();
    EXPECT_EQ(seen.Fields, c.Fields);
    EXPECT_EQ(seen.Indexes, c.Indexes);
    EXPECT_EQ(seen.Records, c.Records);
    // Open a second time: what was kept at the close is what the change made.
    const Seen again = open();
    EXPECT_EQ(again.Fields, c.Fields);
    EXPECT_EQ(again.Indexes, c.Indexes);
    EXPECT_EQ(again.Records, c.Records);
    // The open lock taken by an open after the change (with what the last close
    // kept) keeps the other process's exclusive open out, and lets it in once gone.
    {
      lc::Cursor held(s, "LC");
      held.Open();
      child.Send('x');
      EXPECT_EQ(child.Receive(), Code(ZDXErrDiskTableExclusiveLocked.Code));
    }
    child.Send('x');
    EXPECT_EQ(child.Receive(), Code(0));
  }
  // Renamed by the other process: the old name is no table any more, the new one is
  // the table as last made.
  EXPECT_TRUE(KeptManagers(s));
  child.Send('r');
  ASSERT_EQ(child.Receive(), Code(0));
  EXPECT_EQ(lc::ErrorCode([&] { open(); }), ZDXErrTableListOpenUnknown.Code);
  {
    lc::Cursor c(s, "LC2");
    c.Open();
    ASSERT_EQ(c->FieldDefs().Count(), 2);
    EXPECT_EQ(c->FieldDefs().GetDef(1)->Name(), "NOTE");
  }
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
  s.SetConnected(false);
}


// A table keeps its locks file across opens also where the file spans pages (many
// sessions: the record locks and the records' ids lie beyond its first page), and
// takes it up again only while the table list names it: another process restructures
// the table between two opens (sets it aside, makes it anew under its name, fills it
// and drops the old one), or drops it and makes it anew. After each, this process's
// record lock keeps the other's edit of the record out, and the other's keeps this
// one's out.
TEST_F(LocalCursorProcessTest, AKeptLocksFileOfSeveralPagesLocksTheTableTheListNames) {
  // 12 bytes per session in 4 KiB pages: the record locks' bytes (from 5 x 1024) and
  // the records' ids (from 6 x 1024) lie on the locks file's second page and beyond.
  constexpr std::int32_t kSessions = 1024;
  const auto configure = [&](TZDXLocalSession& s, bool MultiUser) {
    s.SetDatabaseName("wide");
    s.SetDatabaseFileName(FDir + "/wide.zdx");
    s.SetPageSize(4096);
    s.SetMaxSessionCount(kSessions);
    s.SetMultiUser(MultiUser);
    if (getpid() != FParent) s.SetSessionName("kind");
  };
  // LC made anew (the old one dropped first), with records 1 to 5.
  const auto make = [](lc::Session& s) {
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    lc::LCDefinitions(f, i, k);
    lc::Cursor c(s, "LC");
    c->CreateTable(f, i, k);
    c.Open();
    for (int id = 1; id <= 5; ++id)
      if (c.Insert(id, "T" + std::to_string(id), id) != 0)
        throw EZDXException(ZDXErrLocalNoRecordBuffer);
  };
  {
    TZDXLocalSession creator;
    configure(creator, false);
    creator.CreateDatabase();
    lc::Session s;
    configure(s, false);
    s.SetConnected(true);
    make(s);
    s.SetConnected(false);
  }
  TForkedChild child([&](const TForkedChild::Channel& ch) {
    lc::Session s;
    configure(s, true);
    s.SetConnected(true);
    ch.Send('r');
    std::unique_ptr<lc::Cursor> editing;
    for (;;) {
      const char command = ch.Receive();
      if (command == 'q') break;
      const std::int32_t code = lc::ErrorCode([&] {
        if (command == 'e') {  // edits record 1 and keeps the cursor (and the lock)
          editing = std::make_unique<lc::Cursor>(s, "LC");
          editing->Open();
          if (!editing->Go(1)) throw EZDXException(ZDXErrLocalNoRecordBuffer);
          editing->BeginEdit();
          if ((*editing)->ErrorCode() != 0) throw EZDXException((*editing)->ErrorCode(), "edit");
        } else if (command == 'c') {
          editing->Cancel();
          editing.reset();
        } else if (command == 's') {
          {
            lc::Cursor c(s, "LC");
            c->RenameTable("LC_OLD");
          }
          make(s);
          lc::Cursor old(s, "LC_OLD");
          old->DeleteTable();
        } else if (command == 'm') {
          make(s);
        }
      });
      if (command == 'e' && code != 0) editing.reset();
      ch.Send(Code(code));
    }
    s.SetConnected(false);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'r');
  const auto ask = [&](char Command) {
    child.Send(Command);
    return child.Receive();
  };

  lc::Session s;
  configure(s, true);
  s.SetConnected(true);
  // An open whose record lock and the other process's exclude each other.
  const auto lockBothWays = [&] {
    lc::Cursor c(s, "LC");
    c.Open();
    ASSERT_TRUE(c.Go(1));
    c.BeginEdit();
    ASSERT_EQ(c->ErrorCode(), 0);
    EXPECT_EQ(ask('e'), Code(crRecordLocked)) << "the other process's edit";
    c.Cancel();
    ASSERT_EQ(ask('e'), Code(0));
    ASSERT_TRUE(c.Go(1));
    EXPECT_TRUE(c->IsRecordLocked());
    c.BeginEdit();
    EXPECT_EQ(c->ErrorCode(), crRecordLocked) << "this process's edit";
    c.FreeEdit();
    ASSERT_EQ(ask('c'), Code(0));
  };
  lockBothWays();
  const struct {
    const char* Commands;  // of the other process before the opens
    const char* What;
  } cases[] = {{"", "kept"},
               {"s", "restructured"},
               {"", "kept after the restructure"},
               {"m", "made anew"},
               {"sm", "restructured, then made anew"},
               {"", "kept after it was made anew"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_TRUE(KeptManagers(s));
    for (const char* command = c.Commands; *command != 0; ++command)
      ASSERT_EQ(ask(*command), Code(0)) << *command;
    lockBothWays();
  }
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
  s.SetConnected(false);
}


// The counters of a multi-user table (record count, table state, autoincrement values)
// count at their use under a table lock, not as an open found them: what another
// process committed before the open (the open taking the managers it kept at the
// last close), and what it commits after the open but before the first read, shows
// in the count, in the records read, in the value an insert draws and in the count
// of a filtered view; a later open again sees the change.
TEST_F(LocalCursorProcessTest, CountersAnotherProcessCommittedShowAtTheFirstRead) {
  TForkedChild child([&](const TForkedChild::Channel& ch) {
    lc::Session s;
    Configure(s, true);
    s.SetConnected(true);
    ch.Send('r');
    std::int64_t nextID = 1000;
    for (;;) {
      const char command = ch.Receive();
      if (command == 'q') break;
      if (command == 'l') {
        // The IDs the file holds as this process reads them, in decimal, each ended
        // by ',' and the list by ';'.
        lc::Cursor c(s, "LC");
        c.Open();
        for (const std::int64_t id : c.IDs())
          for (const char digit : std::to_string(id) + ',') ch.Send(digit);
        ch.Send(';');
        continue;
      }
      const std::int32_t code = lc::ErrorCode([&] {
        lc::Cursor c(s, "LC");
        c.Open();
        if (command == 'i') {
          if (c.Insert(std::nullopt, "child", 3) != 0) throw EZDXException(ZDXErrLocalNoRecordBuffer);
        } else if (command == 'k') {
          // An ID of its own, above what the other process's inserts draw meanwhile.
          if (c.Insert(nextID, "child", 3) != 0) throw EZDXException(ZDXErrLocalNoRecordBuffer);
          nextID += 100;
        } else if (command == 'd') {
          const std::vector<std::int64_t> ids = c.IDs();
          if (ids.empty() || !c.Go(ids.front())) throw EZDXException(ZDXErrLocalNoRecordBuffer);
          c->InternalDelete();
          if (c->ErrorCode() != 0) throw EZDXException(ZDXErrLocalNoRecordBuffer);
        }
        c.Close();
      });
      ch.Send(Code(code));
    }
    s.SetConnected(false);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'r');

  lc::Session s;
  Configure(s, true);
  s.SetConnected(true);
  // The IDs the file holds, as the other process reads them.
  const auto committed = [&] {
    child.Send('l');
    std::vector<std::int64_t> ids;
    std::string number;
    for (char c = child.Receive(); c != ';'; c = child.Receive()) {
      if (c != ',') {
        number += c;
        continue;
      }
      ids.push_back(std::stoll(number));
      number.clear();
    }
    return ids;
  };
  {
    lc::Cursor c(s, "LC");
    c.Open();
    ASSERT_EQ(c->GetRecordCount(), 5);
  }
  // The other process's change comes before this open ('b') or after it, before the
  // first read ('a'). This process then inserts, after its reads or as the first use
  // of the counters ('f'): the autoincrement value it draws lies above every other ID
  // the file holds.
  const struct {
    char Command;
    char When;
    bool InsertFirst;
  } cases[] = {{'i', 'b', false}, {'i', 'a', false}, {'d', 'b', false}, {'d', 'a', false},
               {'k', 'b', false}, {'k', 'a', false}, {'i', 'b', true},  {'i', 'a', true},
               {'k', 'b', true},  {'k', 'a', true}};
  std::int64_t records = 5;
  for (const auto& step : cases) {
    SCOPED_TRACE(std::string(1, step.Command) + step.When + (step.InsertFirst ? "f" : ""));
    ASSERT_TRUE(KeptManagers(s));
    if (step.When == 'b') {
      child.Send(step.Command);
      ASSERT_EQ(child.Receive(), Code(0));
    }
    lc::Cursor c(s, "LC");
    c.Open();
    if (step.When == 'a') {
      child.Send(step.Command);
      ASSERT_EQ(child.Receive(), Code(0));
    }
    records += step.Command == 'd' ? -1 : 1;
    const auto insert = [&] {
      ASSERT_EQ(c.Insert(std::nullopt, "parent", 4), 0);
      ++records;
    };
    if (step.InsertFirst) insert();
    // This cursor's reads come before the other process's: on the insert's heels
    // or as the first use of the kept counters.
    EXPECT_EQ(c->GetRecordCount(), records);
    EXPECT_EQ(c.IDs(), committed());
    if (!step.InsertFirst) insert();
    const std::vector<std::int64_t> after = c.IDs();
    ASSERT_EQ(static_cast<std::int64_t>(after.size()), records);
    EXPECT_EQ(c->GetRecordCount(), records);
    c.Close();
    EXPECT_EQ(committed(), after);
    // The drawn ID is the file's highest, once; it is this process's (title "parent").
    const std::int64_t drawn = *std::max_element(after.begin(), after.end());
    EXPECT_EQ(std::count(after.begin(), after.end(), drawn), 1);
    lc::Cursor check(s, "LC");
    check.Open();
    ASSERT_TRUE(check.Go(drawn));
    EXPECT_EQ(check.Text(fTITLE), "parent");
  }
  // A filtered view is counted through its bitmap, which answers none at once for a
  // table its counters call empty: counters of the empty table, kept from before the
  // open ('b') or read at the open ('a'), must not stand for the table after the other
  // process's insert.
  for (const char when : {'b', 'a'}) {
    SCOPED_TRACE(when);
    {
      lc::Cursor c(s, "LC");
      c.Open();
      for (const std::int64_t id : c.IDs()) {
        ASSERT_TRUE(c.Go(id));
        c->InternalDelete();
        ASSERT_EQ(c->ErrorCode(), 0);
      }
    }
    {
      // Managers that changed records are built anew at the next open; these are
      // kept with the empty table's counters.
      lc::Cursor c(s, "LC");
      c.Open();
      EXPECT_EQ(c->GetRecordCount(), 0);
    }
    ASSERT_TRUE(KeptManagers(s));
    if (when == 'b') {
      child.Send('i');
      ASSERT_EQ(child.Receive(), Code(0));
    }
    lc::Cursor c(s, "LC");
    c.Open();
    if (when == 'a') {
      child.Send('i');
      ASSERT_EQ(child.Receive(), Code(0));
    }
    c->ActivateFilters("CAT = 3", false, false);
    EXPECT_EQ(c->GetRecordCount(), 1);
  }
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
  s.SetConnected(false);
}

// A connection that meets the file held alone by another process reads it while the
// holder commits. A table it opens after a commit shows the committed records, also
// when it opened and closed that table before (its pages and the table it kept are
// then out of date), and so does a session that joins it later; a table opened
// while a commit of the holder is under way waits for it.
TEST_F(LocalCursorProcessTest, AReaderOfAFileHeldElsewhereOpensTablesAsCommitted) {
  TForkedChild child([&](const TForkedChild::Channel& ch) {
    lc::Session s;
    Configure(s, false);
    s.SetConnected(true);
    lc::Cursor c(s, "LC");
    c.Open();
    ch.Send('r');
    for (;;) {
      const char command = ch.Receive();
      if (command == 'q') break;
      bool done = true;
      if (command == 'i' || command == 'j') {
        done = command == 'i' ? c.Insert(6, "six", 2) == 0 : c.Insert(7, "seven", 2) == 0;
      } else if (command == 'e' || command == 'd') {
        done = c.Go(command == 'e' ? 1 : 2);
        if (done && command == 'e') {
          c.BeginEdit();
          c.SetText(fTITLE, "one");
          done = c.Post() == 0;
        } else if (done) {
          c->InternalDelete();
          done = c->ErrorCode() == 0;
        }
      } else if (command == 'l' || command == 'u') {
        // The header lock, as a commit under way holds it.
        TZDXDiskPageManager& pm =
            *static_cast<const TZDXDiskDatabaseData&>(*s.DatabaseData()).DiskPageManager();
        done = command == 'l' ? pm.LockDBHeader() : pm.UnlockDBHeader();
      }
      ch.Send(done ? 'k' : 'f');
    }
    c.Close();
    s.SetConnected(false);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'r');

  lc::Session s;
  Configure(s, false);
  s.SetConnected(true);
  ASSERT_TRUE(s.ReadOnly());
  const auto rows = [](TZDXBaseSession& Session) {
    lc::Cursor c(Session, "LC");
    c.Open();
    // By ID: a new record may take the place of a deleted one.
    std::map<std::int64_t, std::string> titles;
    c->InternalFirst();
    while (c->GetRecordBuffer(grmNext) == grrOK) titles[c.Int(fID).value_or(-1)] = c.Text(fTITLE);
    std::string seen;
    for (const auto& [id, title] : titles) seen += std::to_string(id) + title + " ";
    return seen + std::to_string(c->GetRecordCount());
  };
  ASSERT_EQ(rows(s), "1T1 2T2 3T3 4T4 5T5 5");
  // Each step: what the holder does, then what a table opened here shows.
  const struct {
    char Command;
    const char* Rows;
  } steps[] = {
      {'i', "1T1 2T2 3T3 4T4 5T5 6six 6"},
      {'e', "1one 2T2 3T3 4T4 5T5 6six 6"},
      {'d', "1one 3T3 4T4 5T5 6six 5"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Command);
    child.Send(step.Command);
    ASSERT_EQ(child.Receive(), 'k');
    EXPECT_EQ(rows(s), step.Rows);
    // Opened again with nothing committed in between.
    EXPECT_EQ(rows(s), step.Rows);
  }
  child.Send('j');
  ASSERT_EQ(child.Receive(), 'k');
  {
    lc::Session joined;
    Configure(joined, false);
    joined.SetConnected(true);
    ASSERT_EQ(joined.DatabaseData(), s.DatabaseData());
    EXPECT_EQ(rows(joined), "1one 3T3 4T4 5T5 6six 7seven 6");
    joined.SetConnected(false);
  }
  child.Send('l');
  ASSERT_EQ(child.Receive(), 'k');
  EXPECT_EQ(lc::ErrorCode([&] { rows(s); }), ZDXErrPMOpenLocked.Code);
  child.Send('u');
  ASSERT_EQ(child.Receive(), 'k');
  EXPECT_EQ(rows(s), "1one 3T3 4T4 5T5 6six 7seven 6");
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
  s.SetConnected(false);
}

}  // namespace
