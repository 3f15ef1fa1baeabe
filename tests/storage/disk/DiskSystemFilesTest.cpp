/*
 * Tests the disk database's system files: the directory that maps file kinds to first pages, the
 * active-session list, the table list and the per-table locks file. Each test opens the fixture's
 * prepared database through its own page manager. Several tests fork a child that opens a second
 * page manager, and parent and child take turns by sending single bytes, so the order of sends and
 * receives decides which process acts first. The fixture installs a fake clock, so lock waits take
 * no real time and tick counts measure them.
 */
#include "engine/storage/disk/ZDXDiskEngineSystemFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/platform/ForkedChild.h"
#include "tests/storage/disk/DiskSystemFilesSupport.h"
#include "engine/storage/values/ZDXStorageErrors.h"

namespace {

using DiskSystemFilesTest = DiskSystemFilesFixture;

TEST_F(DiskSystemFilesTest, DirectoryFindsTheSystemFiles) {
  auto pm = Open();
  TZDXSystemDirectory directory(pm.get());
  directory.LoadDirectory();
  // SetUp entered only the session list and the table list in the directory; the two locks files
  // were created without entries, so the count is 2.
  ASSERT_EQ(directory.FileList().size(), 2u);
  EXPECT_EQ(directory.GetFileFirstPageNo(dbftActiveSessionsList), FSessionsPage);
  EXPECT_EQ(directory.GetFileFirstPageNo(dbftTablesList), FTablesPage);
  // A kind with no entry answers -1 instead of raising.
  EXPECT_EQ(directory.GetFileFirstPageNo(dbftUnknown), -1);
  // A directory that is not the first page of a database is refused.
  TZDXSystemDirectory second(pm.get());
  EXPECT_EQ(RaisedCode([&] { second.CreateDirectory(); }), ZDXErrSystemDirectoryPage.Code);
  pm->CancelChanges(ZDXSystemSessionID);
}

TEST_F(DiskSystemFilesTest, SessionListAndLocksFileSizes) {
  TZDXDiskPageManager pm;
  pm.CreateAndOpenDatabase(FDir + "/big.zdx", {}, 4096, 8);
  TZDXSystemDirectory directory(&pm);
  directory.CreateDirectory();
  TZDXActiveSessionsFile sessions(&pm);
  // Sized for 500 sessions, the session list still fits one page, while the locks file for the
  // same count needs two.
  const std::int32_t start = sessions.CreateFile(500);
  TZDXTableLocksFile locks(&pm);
  locks.CreateFile(500);
  pm.ApplyChanges(ZDXSystemSessionID);
  sessions.OpenFile(start);
  EXPECT_EQ(sessions.MaxSessionCount(), 500);
  TZDXInternalDBDirectAccessFile list(&pm, ptActiveSessionList);
  list.OpenFile(start);
  EXPECT_EQ(list.FilePages().size(), 1u);
  TZDXInternalDBDirectAccessFile raw(&pm, ptTableLocks);
  raw.OpenFile(locks.StartPageNo());
  // 6000 bytes for 500 sessions is 12 bytes per session, which spans two 4096-byte pages.
  EXPECT_EQ(raw.FileSize(), 6000);
  EXPECT_EQ(raw.FilePages().size(), 2u);
}

// Two processes connecting in multi-user mode get sessions 0 and 1; a freed session
// is handed out again.
TEST_F(DiskSystemFilesTest, MultiUserSessionIDsAcrossProcesses) {
  auto pm = Open();
  TZDXActiveSessionsFile sessions(pm.get());
  sessions.OpenFile(FSessionsPage);
  EXPECT_EQ(sessions.MaxSessionCount(), kMaxSessions);
  // In an empty list the first multi-user connect gets the lowest id, 0.
  EXPECT_EQ(sessions.MultiUserConnect(), 0);
  TForkedChild child([this](const TForkedChild::Channel& parent) {
    auto other = Open();
    TZDXActiveSessionsFile list(other.get());
    list.OpenFile(FSessionsPage);
    // The child reports its id as one digit; it gets 1 because this process holds 0.
    parent.Send(static_cast<char>('0' + list.MultiUserConnect()));
    // The child blocks here until the parent sends, so its session stays held while the parent
    // checks the count and the reuse of id 0.
    parent.Receive();
    return 0;
  });
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Receive(), '1');
  EXPECT_EQ(sessions.GetDBFileConnectionsCount(), 2);
  sessions.MultiUserDisconnect(0);
  // The freed id 0 is the lowest free one, so it is handed out again.
  EXPECT_EQ(sessions.MultiUserConnect(), 0);
  child.Send('x');
  EXPECT_EQ(child.Wait(), 0);
  // The child's session went with its process.
  EXPECT_EQ(sessions.MultiUserConnect(), 1);
  EXPECT_EQ(sessions.MultiUserConnect(), 2);
  EXPECT_EQ(sessions.MultiUserConnect(), 3);
  // Ids 0 to 3 are all taken, so a fifth connect finds no free session.
  EXPECT_EQ(RaisedCode([&] { sessions.MultiUserConnect(); }), ZDXErrSessionsNoFreeSession.Code);
  for (int s = 0; s < kMaxSessions; ++s) sessions.MultiUserDisconnect(s);
  // Disconnecting an id that was already given back raises.
  EXPECT_EQ(RaisedCode([&] { sessions.MultiUserDisconnect(1); }), ZDXErrSessionsDisconnect.Code);
  EXPECT_EQ(sessions.GetDBFileConnectionsCount(), 0);
}

TEST_F(DiskSystemFilesTest, SingleUserProcessTakesEveryByte) {
  auto pm = Open();
  TZDXActiveSessionsFile sessions(pm.get());
  sessions.OpenFile(FSessionsPage);
  TForkedChild child([this](const TForkedChild::Channel& parent) {
    auto other = Open(false);
    TZDXActiveSessionsFile list(other.get());
    list.OpenFile(FSessionsPage);
    // The child exits with 1 if this connect answers anything but 0, and the parent's receive then
    // fails.
    if (list.MultiUserConnect() != 0) return 1;  // single-user: nothing taken
    parent.Send(list.SingleUserConnect() ? 'y' : 'n');
    parent.Receive();
    list.SingleUserDisconnect();
    parent.Send('d');
    parent.Receive();
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'y');
  // The single-user child holds every session byte, so a multi-user connect finds none free, a
  // second single-user connect fails and the count reports all four.
  EXPECT_EQ(RaisedCode([&] { sessions.MultiUserConnect(); }), ZDXErrSessionsNoFreeSession.Code);
  EXPECT_FALSE(sessions.SingleUserConnect());
  EXPECT_EQ(sessions.GetDBFileConnectionsCount(), kMaxSessions);
  child.Send('x');
  ASSERT_EQ(child.Receive(), 'd');
  // After the child's single-user disconnect, no session byte is held.
  EXPECT_EQ(sessions.GetDBFileConnectionsCount(), 0);
  EXPECT_EQ(sessions.MultiUserConnect(), 0);
  // Now the multi-user session refuses a single-user process.
  EXPECT_FALSE(sessions.SingleUserConnect());
  sessions.MultiUserDisconnect(0);
  child.Send('x');
  EXPECT_EQ(child.Wait(), 0);
}

// A whole-file lock that cannot be had refuses the work instead of doing it unlocked.
TEST_F(DiskSystemFilesTest, SessionListRefusesWorkWithoutItsLock) {
  auto pm = Open();
  TZDXActiveSessionsFile sessions(pm.get());
  sessions.OpenFile(FSessionsPage);
  TZDXInternalDBDirectAccessFile list(pm.get(), ptActiveSessionList);
  list.OpenFile(FSessionsPage);
  // Held by this process's own handle: the list's attempts conflict with it.
  ASSERT_TRUE(list.LockFile());
  // The fake clock moves only by the waits the list performs, so this difference is the time spent
  // retrying.
  const std::uint64_t before = FClock.TickCount();
  EXPECT_EQ(RaisedCode([&] { sessions.MultiUserConnect(); }), 20093);
  // The refused connect waited exactly 4500 × 20 fake ticks before raising; changing its retry
  // timing changes this product.
  EXPECT_EQ(FClock.TickCount() - before, 4500u * 20u);
  EXPECT_FALSE(list.IsRegionLocked(0, kMaxSessions));  // no session byte was taken
  // Each entry point raises its own code when the whole-file lock is refused.
  EXPECT_EQ(RaisedCode([&] { sessions.SingleUserConnect(); }), 20240);
  EXPECT_EQ(RaisedCode([&] { sessions.GetDBFileConnectionsCount(); }), 30484);
  ASSERT_TRUE(list.UnlockFile());
  EXPECT_EQ(sessions.MultiUserConnect(), 0);
  EXPECT_FALSE(list.IsByteLocked(list.FileSize() - 1));
}

TEST_F(DiskSystemFilesTest, TableList) {
  auto pm = Open();
  TZDXTableListFile tables(pm.get());
  tables.OpenFile(FTablesPage);
  // Opening a list that is already open raises.
  EXPECT_EQ(RaisedCode([&] { tables.OpenFile(FTablesPage); }), ZDXErrTableListOpened.Code);
  tables.Load();
  EXPECT_TRUE(tables.TableList().empty());
  tables.AddTable(10, "Kunden", 11, 12, 13);
  tables.AddTable(20, "Straße", 21, 22, 23);
  tables.AddTable(30, std::string(300, 'x'), 31, 32, 33);
  // Names compare without regard to letter case, so "KUNDEN" clashes with "Kunden".
  EXPECT_EQ(RaisedCode([&] { tables.AddTable(40, "KUNDEN", 1, 2, 3); }),
            ZDXErrTableListExists.Code);
  // "STRASSE" does not clash with "Straße", and the next line removes it through the lower-case
  // name.
  EXPECT_EQ(RaisedCode([&] { tables.AddTable(40, "STRASSE", 1, 2, 3); }), 0);
  tables.RemoveTable("strasse");
  tables.Save();
  pm->ApplyChanges(ZDXSystemSessionID);

  auto other = Open();
  TZDXTableListFile reread(other.get());
  reread.OpenFile(FTablesPage);
  std::vector<std::string> names;
  reread.GetTablesList(names);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[1], "Straße");
  // The 300-character name comes back cut to 255 characters.
  EXPECT_EQ(names[2].size(), 255u);
  std::int32_t id = 0, meta = 0, most = 0, locks = 0;
  reread.OpenTable("kunden", id, meta, most, locks);
  EXPECT_EQ(id, 10);
  EXPECT_EQ(meta, 11);
  EXPECT_EQ(most, 12);
  EXPECT_EQ(locks, 13);
  EXPECT_EQ(RaisedCode([&] { reread.OpenTable("Nirgends", id, meta, most, locks); }),
            ZDXErrTableListOpenUnknown.Code);
  EXPECT_EQ(RaisedCode([&] { reread.RemoveTable("Nirgends"); }), ZDXErrTableListRemoveUnknown.Code);
  EXPECT_EQ(RaisedCode([&] { reread.RenameTable("Nirgends", "Neu"); }),
            ZDXErrTableListRenameUnknown.Code);
  // A rename onto another table's name is refused; a change of letter case is not.
  EXPECT_EQ(RaisedCode([&] { reread.RenameTable("Kunden", "STRASSE"); }), 0);
  // After the previous rename "Strasse" finds the former Kunden table, and "straße" clashes with
  // "Straße" when case is ignored.
  EXPECT_EQ(RaisedCode([&] { reread.RenameTable("Strasse", "straße"); }),
            ZDXErrTableListRenameExists.Code);
  // Renaming a table to its own name in other letter case is allowed.
  reread.RenameTable("Straße", "STRAßE");
  EXPECT_TRUE(reread.TableExists("straße"));
  EXPECT_FALSE(reread.TableExists("Kunden"));

  // A change made in memory and not saved is gone at the next load, also where the
  // stored bytes are those the last load read.
  const std::vector<std::string> stored = {"Kunden", "Straße", std::string(255, 'x')};
  const std::function<void()> unsaved[] = {
      [&] { reread.AddTable(50, "Neu", 51, 52, 53); },
      [&] { reread.RemoveTable("Kunden"); },
      [&] { reread.RenameTable("Kunden", "Lieferanten"); },
  };
  for (const auto& change : unsaved) {
    // Each change starts from a fresh load; the expectation holds only if GetTablesList reads the
    // stored list rather than the changed memory.
    reread.Load();
    change();
    reread.GetTablesList(names);
    EXPECT_EQ(names, stored);
  }
  // What another page manager saves is seen by the next load.
  tables.Load();
  tables.RenameTable("Kunden", "Lieferanten");
  tables.Save();
  pm->ApplyChanges(ZDXSystemSessionID);
  // Without a Load of its own, reread sees the rename saved through the other page manager.
  reread.GetTablesList(names);
  EXPECT_EQ(names[0], "Lieferanten");
}

// The compatibility table as stored, and IsTableLockAllowed following it for bytes
// held by another session.
TEST_F(DiskSystemFilesTest, CompatibilityMatrix) {
  // Rows are the lock held, columns the lock requested, in enum order IS to X; '1' means
  // compatible.
  const char* table[7] = {
      // IS S SIRW XIRW RW U X
      "1111110",  // IS
      "1111010",  // S
      "1110110",  // SIRW
      "1100010",  // XIRW
      "1010010",  // RW
      "1111110",  // U
      "0000000",  // X
  };
  for (int h = 0; h < 7; ++h)
    for (int r = 0; r < 7; ++r)
      EXPECT_EQ(IsLockCompatible(static_cast<TZDXLockType>(h), static_cast<TZDXLockType>(r)),
                table[h][r] == '1')
          << h << " " << r;

  auto pm = Open();
  TZDXTableLocksFile locks(pm.get());
  locks.OpenFile(FLocksA);
  EXPECT_EQ(locks.MaxSessionCount(), kMaxSessions);
  // The loop stops at ltU because LockTable refuses ltX here, as checked below.
  for (int h = ltIS; h <= ltU; ++h) {
    ASSERT_TRUE(locks.LockTable(2, static_cast<TZDXLockType>(h)));
    for (int r = 0; r < 7; ++r) {
      const auto requested = static_cast<TZDXLockType>(r);
      EXPECT_EQ(locks.IsTableLockAllowed(1, requested, false), table[h][r] == '1') << h << " " << r;
      // The holder itself is never in its own way.
      EXPECT_TRUE(locks.IsTableLockAllowed(2, requested, false));
    }
    ASSERT_TRUE(locks.UnlockTable(2, static_cast<TZDXLockType>(h)));
  }
  ASSERT_TRUE(locks.LockTable(3, ltSIRW));
  EXPECT_FALSE(locks.IsTableLockAllowed(0, ltXIRW, false));
  // With the third argument set, the XIRW request passes despite session 3's SIRW.
  EXPECT_TRUE(locks.IsTableLockAllowed(0, ltXIRW, true));
  ASSERT_TRUE(locks.UnlockTable(3, ltSIRW));
  // Session ids run from 0 to kMaxSessions - 1, so 4 is out of range.
  EXPECT_EQ(RaisedCode([&] { locks.LockTable(kMaxSessions, ltS); }),
            ZDXErrTableLocksSessionID.Code);
  EXPECT_FALSE(locks.LockTable(0, ltX));
  EXPECT_FALSE(locks.IsTableLockedByAnyOtherSession(1, ltX));
  // A locks file that was never opened raises a separate error from each call.
  TZDXTableLocksFile none(pm.get());
  EXPECT_EQ(RaisedCode([&] { none.LockTable(0, ltS); }), ZDXErrTableLocksNilLockTable.Code);
  EXPECT_EQ(RaisedCode([&] { none.UnlockTable(0, ltS); }), ZDXErrTableLocksNilUnlockTable.Code);
  EXPECT_EQ(RaisedCode([&] { none.LockRecord(0, {}); }), ZDXErrTableLocksNilLockRecord.Code);
  EXPECT_EQ(RaisedCode([&] { none.StartPageNo(); }), ZDXErrTableLocksNilStartPageNo.Code);
}

TEST_F(DiskSystemFilesTest, RecordLocksStoreTheRecord) {
  auto pm = Open();
  TZDXTableLocksFile locks(pm.get());
  locks.OpenFile(FLocksA);
  // An id is a pair, here two items on page 7.
  const TZDXPageItemID r1{7, 3}, r2{7, 4};
  EXPECT_TRUE(locks.LockRecord(1, r1));
  EXPECT_TRUE(locks.IsRecordLockedByAnyOtherSession(0, r1));
  EXPECT_FALSE(locks.IsRecordLockedByAnyOtherSession(0, r2));
  // The holder of a record lock does not count as another session.
  EXPECT_FALSE(locks.IsRecordLockedByAnyOtherSession(1, r1));
  // Session 1 already holds r1, and a second record lock for it is refused.
  EXPECT_FALSE(locks.LockRecord(1, r2));
  EXPECT_TRUE(locks.UnlockRecord(1, r1));
  EXPECT_FALSE(locks.IsRecordLockedByAnyOtherSession(0, r1));
}

}  // namespace
