#include "engine/storage/disk/ZDXDiskEngineTableLocks.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/os/File.h"
#include "support/ForwardingFileSystem.h"
#include "tests/platform/ForkedChild.h"
#include "tests/storage/disk/DiskSystemFilesSupport.h"
#include "engine/storage/values/ZDXStorageErrors.h"

namespace {

// The database file as opened, with a call before each lock, release and probe of a
// byte range: a test lets another process act at any point between two of them.
class TLockStepFile final : public os::IFile {
 public:
  TLockStepFile(std::unique_ptr<os::IFile> Inner, std::function<void()>& Before)
      : inner_(std::move(Inner)), before_(Before) {}
  std::int64_t ReadAt(void* Buffer, std::int64_t Count, std::int64_t Offset) override {
    return inner_->ReadAt(Buffer, Count, Offset);
  }
  void WriteAt(const void* Buffer, std::int64_t Count, std::int64_t Offset) override {
    inner_->WriteAt(Buffer, Count, Offset);
  }
  std::int64_t Size() override { return inner_->Size(); }
  void Truncate(std::int64_t NewSize) override { inner_->Truncate(NewSize); }
  void Allocate(std::int64_t Offset, std::int64_t Length) override { inner_->Allocate(Offset, Length); }
  void Sync() override { inner_->Sync(); }
  void Close() override { inner_->Close(); }
  const std::string& Path() const override { return inner_->Path(); }
  int Descriptor() const override { return inner_->Descriptor(); }
  os::TFileOwnership Ownership() override { return inner_->Ownership(); }
  int LockRange(std::int64_t Offset, std::int64_t Count) override {
    Step();
    return inner_->LockRange(Offset, Count);
  }
  int UnlockRange(std::int64_t Offset, std::int64_t Count) override {
    Step();
    return inner_->UnlockRange(Offset, Count);
  }
  int ProbeRange(std::int64_t Offset, std::int64_t Count, bool& Locked) override {
    Step();
    return inner_->ProbeRange(Offset, Count, Locked);
  }
  int ProbeOtherOpens(std::int64_t Offset, std::int64_t Count, bool& Locked) override {
    Step();
    return inner_->ProbeOtherOpens(Offset, Count, Locked);
  }
  std::vector<os::TLockRange> HeldRanges() const override { return inner_->HeldRanges(); }
  int ClaimShareMode(const os::TShareMode& Mode) override { return inner_->ClaimShareMode(Mode); }

 private:
  void Step() {
    if (before_) before_();
  }
  std::unique_ptr<os::IFile> inner_;
  std::function<void()>& before_;
};

class TLockStepFileSystem final : public testsupport::TForwardingFileSystem {
 public:
  std::unique_ptr<os::IFile> Open(const std::string& Path, os::TFileAccess Access, os::TFileCreation Creation,
                                  std::uint32_t Permissions,
                                  const os::TFileOwnership* Like) override {
    return std::make_unique<TLockStepFile>(Inner().Open(Path, Access, Creation, Permissions, Like),
                                           Before);
  }
  std::function<void()> Before;
};

class DiskTableLocksTest : public DiskSystemFilesFixture {
 protected:
  void SetUp() override {
    DiskSystemFilesFixture::SetUp();
    FPM = Open();
    FManager = std::make_unique<TZDXDatabaseTableLockManager>(kMaxSessions, FPM.get());
    FA = std::make_unique<TZDXTableLocksFile>(FPM.get());
    FA->OpenFile(FLocksA);
    FB = std::make_unique<TZDXTableLocksFile>(FPM.get());
    FB->OpenFile(FLocksB);
  }
  void TearDown() override {
    FManager.reset();
    FA.reset();
    FB.reset();
    FPM.reset();
    DiskSystemFilesFixture::TearDown();
  }
  bool Lock(std::int32_t Session, TZDXLockType Type, TZDXTableLocksFile& File, bool Allow = false,
            std::int32_t Tries = 1) {
    return FManager->LockTable(Session, Type, File, Tries, 100, false, Allow);
  }
  bool Unlock(std::int32_t Session, TZDXLockType Type, TZDXTableLocksFile& File) {
    return FManager->UnlockTable(Session, Type, File, false, false);
  }
  // The physical state of a session's byte as another session sees it.
  bool ByteHeld(std::int32_t Session, TZDXLockType Type, TZDXTableLocksFile& File) {
    return File.IsTableLockedByAnyOtherSession(Session == 0 ? 1 : 0, Type);
  }
  const TZDXTableLockItem* Item(std::int32_t Session, TZDXLockType Type, std::int32_t Table) {
    FItems = FManager->SessionLocks(Session);
    for (const TZDXTableLockItem& item : FItems)
      if (item.LockType == Type && item.LocksFilePageNo == Table) return &item;
    return nullptr;
  }

  std::unique_ptr<TZDXDiskPageManager> FPM;
  std::unique_ptr<TZDXDatabaseTableLockManager> FManager;
  std::unique_ptr<TZDXTableLocksFile> FA, FB;
  std::vector<TZDXTableLockItem> FItems;
};

// Type A covers type B when every request A lets another session have, B lets it
// have too; the covers table follows from the compatibility table.
TEST(LockTypeCoversTest, FollowsTheCompatibilityTable) {
  const char* covers[7] = {
      // IS S SIRW XIRW RW U X
      "1000010",  // IS
      "1100010",  // S
      "1010010",  // SIRW
      "1111010",  // XIRW
      "1110110",  // RW
      "1000010",  // U
      "1111111",  // X
  };
  for (int a = 0; a < 7; ++a) {
    for (int b = 0; b < 7; ++b) {
      const auto held = static_cast<TZDXLockType>(a), requested = static_cast<TZDXLockType>(b);
      EXPECT_EQ(LockTypeCovers(held, requested), covers[a][b] == '1') << a << " " << b;
      bool derived = true;
      for (int o = 0; o < 7; ++o)
        if (IsLockCompatible(held, static_cast<TZDXLockType>(o)) &&
            !IsLockCompatible(requested, static_cast<TZDXLockType>(o)))
          derived = false;
      EXPECT_EQ(LockTypeCovers(held, requested), derived) << a << " " << b;
    }
  }
}

// Two sessions of one process follow the compatibility table, ltX included.
TEST_F(DiskTableLocksTest, SessionsOfOneProcessFollowTheMatrix) {
  const char* table[7] = {"1111110", "1111010", "1110110", "1100010",
                          "1010010", "1111110", "0000000"};
  for (int h = 0; h < 7; ++h) {
    const auto held = static_cast<TZDXLockType>(h);
    ASSERT_TRUE(Lock(1, held, *FA));
    for (int r = 0; r < 7; ++r) {
      const auto requested = static_cast<TZDXLockType>(r);
      const bool granted = Lock(0, requested, *FA);
      EXPECT_EQ(granted, table[h][r] == '1') << h << " " << r;
      if (granted) {
        ASSERT_TRUE(Unlock(0, requested, *FA));
      }
    }
    ASSERT_TRUE(Unlock(1, held, *FA));
  }
  FManager->CheckNoLocks();
}

TEST_F(DiskTableLocksTest, CoveredRequestsAreLogicalAndHandedOver) {
  ASSERT_TRUE(Lock(0, ltS, *FA));
  ASSERT_TRUE(Lock(0, ltIS, *FA));
  ASSERT_NE(Item(0, ltIS, FLocksA), nullptr);
  EXPECT_FALSE(Item(0, ltIS, FLocksA)->HasPhysicalLock);
  EXPECT_FALSE(ByteHeld(0, ltIS, *FA));
  // Releasing ltS locks the ltIS byte before the ltS byte goes.
  ASSERT_TRUE(Unlock(0, ltS, *FA));
  EXPECT_TRUE(Item(0, ltIS, FLocksA)->HasPhysicalLock);
  EXPECT_TRUE(ByteHeld(0, ltIS, *FA));
  EXPECT_FALSE(ByteHeld(0, ltS, *FA));
  ASSERT_TRUE(Unlock(0, ltIS, *FA));
  EXPECT_FALSE(ByteHeld(0, ltIS, *FA));

  // ltX on A does not cover table B.
  ASSERT_TRUE(Lock(0, ltX, *FA));
  ASSERT_TRUE(Lock(0, ltS, *FB));
  EXPECT_TRUE(Item(0, ltS, FLocksB)->HasPhysicalLock);
  // Under ltX every request on A is logical, and releasing ltX hands them bytes.
  ASSERT_TRUE(Lock(0, ltSIRW, *FA));
  EXPECT_FALSE(Item(0, ltSIRW, FLocksA)->HasPhysicalLock);
  EXPECT_FALSE(Lock(1, ltIS, *FA));
  ASSERT_TRUE(Unlock(0, ltX, *FA));
  EXPECT_TRUE(ByteHeld(0, ltSIRW, *FA));
  EXPECT_TRUE(Lock(1, ltIS, *FA));
  ASSERT_TRUE(Unlock(1, ltIS, *FA));
  ASSERT_TRUE(Unlock(0, ltSIRW, *FA));
  // The session's own ltX (the whole-file lock) does not stand in the way of
  // releasing its other locks on the table: no wait for itself.
  ASSERT_TRUE(Lock(0, ltX, *FB));
  const std::uint64_t before = FClock.TickCount();
  ASSERT_TRUE(Unlock(0, ltS, *FB));
  EXPECT_EQ(FClock.TickCount(), before);
  EXPECT_FALSE(ByteHeld(0, ltS, *FB));
  ASSERT_TRUE(Unlock(0, ltX, *FB));
  EXPECT_TRUE(Lock(1, ltX, *FB));
  ASSERT_TRUE(Unlock(1, ltX, *FB));
  FManager->CheckNoLocks();
}

TEST_F(DiskTableLocksTest, CountsAndRepeats) {
  ASSERT_TRUE(Lock(0, ltSIRW, *FA));
  EXPECT_FALSE(Lock(0, ltSIRW, *FA));
  ASSERT_TRUE(Unlock(0, ltSIRW, *FA));
  ASSERT_TRUE(Lock(0, ltS, *FA));
  ASSERT_TRUE(Lock(0, ltS, *FA));
  ASSERT_TRUE(Unlock(0, ltS, *FA));
  EXPECT_TRUE(ByteHeld(0, ltS, *FA));
  ASSERT_TRUE(Unlock(0, ltS, *FA));
  EXPECT_FALSE(ByteHeld(0, ltS, *FA));
  EXPECT_EQ(RaisedCode([&] { Unlock(0, ltS, *FA); }), ZDXErrTableLockNotFound.Code);
  EXPECT_TRUE(FManager->UnlockTable(0, ltS, *FA, true, false));
  EXPECT_EQ(RaisedCode([&] { Lock(kMaxSessions, ltS, *FA); }), ZDXErrTableLocksSessionID.Code);
  ASSERT_TRUE(Lock(2, ltIS, *FA));
  EXPECT_EQ(RaisedCode([&] { FManager->CheckNoLocks(); }), ZDXErrTableLockListNotEmpty.Code);
  ASSERT_TRUE(Unlock(2, ltIS, *FA));
}

// A refused lock answers False after its rounds, sleeping aDelayMS / 2 plus a random
// part below aDelayMS / 2 after each (instant under the fake clock).
TEST_F(DiskTableLocksTest, BoundedWaits) {
  ASSERT_TRUE(Lock(1, ltX, *FA));
  const std::uint64_t before = FClock.TickCount();
  const std::uint64_t sleeps = FClock.Sleeps();
  EXPECT_FALSE(FManager->LockTable(0, ltS, *FA, 3, 100, false, false));
  EXPECT_EQ(FClock.Sleeps() - sleeps, 3u);
  EXPECT_GE(FClock.TickCount() - before, 150u);
  EXPECT_LE(FClock.TickCount() - before, 297u);
  const std::uint64_t recordStart = FClock.TickCount();
  ASSERT_TRUE(Unlock(1, ltX, *FA));
  ASSERT_TRUE(Lock(1, ltRW, *FA));
  ASSERT_TRUE(FManager->LockRecord(1, *FA, {5, 1}, 10, 50));
  EXPECT_FALSE(FManager->LockRecord(0, *FA, {5, 1}, 10, 50));
  EXPECT_LE(FClock.TickCount() - recordStart, 500u);
  ASSERT_TRUE(FManager->UnlockRecord(1, *FA, {5, 1}));
  ASSERT_TRUE(Unlock(1, ltRW, *FA));
}

TEST_F(DiskTableLocksTest, RecordLocks) {
  const TZDXPageItemID r1{9, 1}, r2{9, 2};
  ASSERT_TRUE(FManager->LockRecord(0, *FA, r1, 1, 10));
  EXPECT_FALSE(FManager->LockRecord(0, *FA, r2, 1, 10));  // one record per table
  EXPECT_TRUE(FManager->IsRecordLocked(1, *FA, r1));
  EXPECT_FALSE(FManager->IsRecordLocked(1, *FA, r2));
  EXPECT_FALSE(FManager->LockRecord(1, *FA, r1, 2, 10));
  ASSERT_TRUE(FManager->LockRecord(1, *FA, r2, 1, 10));
  ASSERT_TRUE(FManager->UnlockRecord(0, *FA, r1));
  EXPECT_FALSE(FManager->UnlockRecord(0, *FA, r1));
  ASSERT_TRUE(FManager->LockRecord(0, *FA, r1, 1, 10));
  ASSERT_TRUE(FManager->UnlockRecord(0, *FA, r1));
  ASSERT_TRUE(FManager->UnlockRecord(1, *FA, r2));
  // Under ltXIRW granted without AllowXIRWAfterSIRW the record lock is logical.
  ASSERT_TRUE(Lock(0, ltXIRW, *FA));
  ASSERT_TRUE(FManager->LockRecord(0, *FA, r1, 1, 10));
  EXPECT_FALSE(Item(0, ltU, FLocksA)->HasPhysicalLock);
  ASSERT_TRUE(FManager->UnlockRecord(0, *FA, r1));
  ASSERT_TRUE(Unlock(0, ltXIRW, *FA));
  // The record lock covers ltIS: that lock is logical until the record is released,
  // then it takes its own byte and still keeps an exclusive lock out.
  ASSERT_TRUE(FManager->LockRecord(0, *FA, r1, 1, 10));
  ASSERT_TRUE(Lock(0, ltIS, *FA));
  EXPECT_FALSE(Item(0, ltIS, FLocksA)->HasPhysicalLock);
  ASSERT_TRUE(FManager->UnlockRecord(0, *FA, r1));
  EXPECT_TRUE(Item(0, ltIS, FLocksA)->HasPhysicalLock);
  EXPECT_TRUE(ByteHeld(0, ltIS, *FA));
  EXPECT_FALSE(Lock(1, ltX, *FA));
  ASSERT_TRUE(Unlock(0, ltIS, *FA));
  EXPECT_TRUE(Lock(1, ltX, *FA));
  ASSERT_TRUE(Unlock(1, ltX, *FA));
  FManager->CheckNoLocks();
}

TEST_F(DiskTableLocksTest, CommitEscalationAndTransactionLocks) {
  ASSERT_TRUE(Lock(0, ltXIRW, *FA, true));
  ASSERT_TRUE(FManager->LockRecord(0, *FA, {3, 3}, 1, 10));
  ASSERT_TRUE(FManager->AddRWLocksBeforeCommit(0));
  EXPECT_NE(Item(0, ltRW, FLocksA), nullptr);
  EXPECT_TRUE(ByteHeld(0, ltRW, *FA));
  ASSERT_TRUE(FManager->ClearTransactionLocks(0));
  EXPECT_EQ(Item(0, ltRW, FLocksA), nullptr);
  EXPECT_EQ(Item(0, ltXIRW, FLocksA), nullptr);
  EXPECT_FALSE(ByteHeld(0, ltRW, *FA));
  EXPECT_FALSE(ByteHeld(0, ltXIRW, *FA));
  // The record lock keeps an ltSIRW on its table.
  ASSERT_NE(Item(0, ltSIRW, FLocksA), nullptr);
  EXPECT_TRUE(ByteHeld(0, ltSIRW, *FA));
  ASSERT_TRUE(FManager->UnlockRecord(0, *FA, {3, 3}));
  ASSERT_TRUE(Unlock(0, ltSIRW, *FA));
  FManager->CheckNoLocks();

  // Escalation refused: another session reads the table (ltS blocks ltRW).
  ASSERT_TRUE(Lock(0, ltXIRW, *FA));
  ASSERT_TRUE(Lock(1, ltS, *FA));
  const std::uint64_t before = FClock.TickCount();
  EXPECT_FALSE(FManager->AddRWLocksBeforeCommit(0));
  EXPECT_GE(FClock.TickCount() - before, 900u * 50u);
  EXPECT_EQ(Item(0, ltRW, FLocksA), nullptr);
  ASSERT_TRUE(FManager->ClearTransactionLocks(0));
  ASSERT_TRUE(Unlock(1, ltS, *FA));
  FManager->CheckNoLocks();
}

// A count of ltX kept for the transaction outlasts the other counts' releases and
// goes with the transaction's locks; a count held besides it (an exclusive open that
// outlives the transaction) stays.
TEST_F(DiskTableLocksTest, AnExclusiveLockKeptToTheTransactionsEnd) {
  ASSERT_TRUE(Lock(0, ltX, *FA));  // an exclusive open
  ASSERT_TRUE(Lock(0, ltX, *FA));  // a change kept to the end
  EXPECT_TRUE(FManager->KeepToTransactionEnd(0, *FA, 7));
  EXPECT_FALSE(FManager->KeepToTransactionEnd(0, *FA, 7)) << "one count per table and transaction";
  EXPECT_FALSE(FManager->KeepToTransactionEnd(0, *FB, 8)) << "no ltX there";
  ASSERT_TRUE(Unlock(0, ltX, *FA));  // the open ends before the transaction
  EXPECT_FALSE(Lock(1, ltIS, *FA));
  ASSERT_TRUE(FManager->AddRWLocksBeforeCommit(0));
  EXPECT_EQ(Item(0, ltRW, FLocksA), nullptr) << "ltX covers the escalation";
  ASSERT_TRUE(FManager->ClearTransactionLocks(0));
  FManager->CheckNoLocks();
  ASSERT_TRUE(Lock(1, ltIS, *FA));
  ASSERT_TRUE(Unlock(1, ltIS, *FA));

  ASSERT_TRUE(Lock(0, ltX, *FA));
  ASSERT_TRUE(Lock(0, ltX, *FA));
  ASSERT_TRUE(FManager->KeepToTransactionEnd(0, *FA, 7));
  ASSERT_TRUE(Lock(0, ltXIRW, *FA, true));  // a post of the transaction
  ASSERT_TRUE(FManager->ClearTransactionLocks(0));
  ASSERT_NE(Item(0, ltX, FLocksA), nullptr);
  EXPECT_EQ(Item(0, ltX, FLocksA)->Count, 1);
  EXPECT_FALSE(Item(0, ltX, FLocksA)->HeldToTransactionEnd);
  EXPECT_FALSE(Lock(1, ltIS, *FA));
  ASSERT_TRUE(Unlock(0, ltX, *FA));
  FManager->CheckNoLocks();
  ASSERT_TRUE(Lock(1, ltIS, *FA));
  ASSERT_TRUE(Unlock(1, ltIS, *FA));
}

// A refused escalation gives back only what it added: an ltRW the session held
// before keeps its count and its byte.
TEST_F(DiskTableLocksTest, RefusedEscalationKeepsEarlierLocks) {
  ASSERT_TRUE(Lock(0, ltRW, *FA));
  ASSERT_TRUE(Lock(0, ltXIRW, *FA));
  ASSERT_TRUE(Lock(0, ltXIRW, *FB));
  ASSERT_TRUE(Lock(1, ltS, *FB));
  EXPECT_FALSE(FManager->AddRWLocksBeforeCommit(0));
  ASSERT_NE(Item(0, ltRW, FLocksA), nullptr);
  EXPECT_EQ(Item(0, ltRW, FLocksA)->Count, 1);
  EXPECT_TRUE(ByteHeld(0, ltRW, *FA));
  EXPECT_EQ(Item(0, ltRW, FLocksB), nullptr);
  ASSERT_TRUE(Unlock(1, ltS, *FB));
  ASSERT_TRUE(FManager->ClearTransactionLocks(0));
  FManager->CheckNoLocks();
  EXPECT_FALSE(ByteHeld(0, ltRW, *FA));
}

// An error raised while the locks file's whole-file lock is held releases it: the
// table stays usable for every session.
TEST_F(DiskTableLocksTest, ErrorsUnderTheFileLockReleaseIt) {
  TZDXTableLocksFile small(FPM.get());
  small.CreateFile(2);  // room for sessions 0 and 1 only
  FPM->ApplyChanges(ZDXSystemSessionID);
  EXPECT_EQ(RaisedCode([&] { Lock(3, ltS, small); }), ZDXErrTableLocksSessionID.Code);
  EXPECT_EQ(RaisedCode([&] {
              FManager->LockRecord(3, small, {1, 1}, 1, 10);
            }),
            ZDXErrTableLocksSessionID.Code);
  EXPECT_TRUE(FManager->SessionLocks(3).empty());
  ASSERT_TRUE(Lock(0, ltX, small));
  ASSERT_TRUE(Unlock(0, ltX, small));
  FManager->CheckNoLocks();
}

TEST_F(DiskTableLocksTest, ExclusiveDatabaseRecordsNothing) {
  FA.reset();
  FB.reset();
  FManager.reset();
  FPM.reset();
  auto pm = Open(false, true);
  TZDXDatabaseTableLockManager manager(kMaxSessions, pm.get());
  TZDXTableLocksFile locks(pm.get());
  locks.OpenFile(FLocksA);
  EXPECT_TRUE(manager.LockTable(0, ltX, locks, 1, 10, false, false));
  EXPECT_TRUE(manager.LockTable(1, ltX, locks, 1, 10, false, false));
  EXPECT_TRUE(manager.UnlockTable(0, ltS, locks, false, false));
  EXPECT_TRUE(manager.SessionLocks(0).empty());
  manager.CheckNoLocks();
}

// Against another process the grants follow the compatibility table too, whichever
// session asks (the other sessions' bytes lie before, after or on both sides of its
// own), also while that process holds locks that do not conflict beside the one that
// may (its ltIS, as any open holds): the one look over the locks file's first page
// then sees a lock and the grant decides on each conflicting type's bytes.
TEST_F(DiskTableLocksTest, GrantsAgainstAnotherProcessFollowTheMatrix) {
  const char* table[7] = {"1111110", "1111010", "1110110", "1100010",
                          "1010010", "1111110", "0000000"};
  TForkedChild child([this](const TForkedChild::Channel& parent) {
    auto pm = Open();
    TZDXDatabaseTableLockManager manager(kMaxSessions, pm.get());
    TZDXTableLocksFile a(pm.get());
    a.OpenFile(FLocksA);
    for (;;) {
      const char command = parent.Receive();
      if (command == 'x') return 0;
      const auto held = static_cast<TZDXLockType>(command - '0');
      const bool beside = held != ltX;
      if (beside && !manager.LockTable(2, ltIS, a, 1, 0, false, false)) return 1;
      if (!manager.LockTable(1, held, a, 1, 0, false, false)) return 2;
      parent.Send('h');
      if (parent.Receive() != 'u') return 3;
      if (!manager.UnlockTable(1, held, a, false, false)) return 4;
      if (beside && !manager.UnlockTable(2, ltIS, a, false, false)) return 5;
      parent.Send('u');
    }
  });
  ASSERT_TRUE(child.Started());
  for (int h = 0; h < 7; ++h) {
    child.Send(static_cast<char>('0' + h));
    ASSERT_EQ(child.Receive(), 'h');
    for (const std::int32_t session : {0, 3}) {
      for (int r = 0; r < 7; ++r) {
        const auto requested = static_cast<TZDXLockType>(r);
        const bool granted = Lock(session, requested, *FA);
        EXPECT_EQ(granted, table[h][r] == '1') << "held " << h << ", session " << session << " asks " << r;
        if (granted) {
          ASSERT_TRUE(Unlock(session, requested, *FA));
        }
      }
    }
    child.Send('u');
    ASSERT_EQ(child.Receive(), 'u');
  }
  child.Send('x');
  EXPECT_EQ(child.Wait(), 0);
  FManager->CheckNoLocks();
}

// A grant may look at the database's tables byte in the same look as at its locks
// file (a first open does, before it trusts what it loaded last): it tells the byte
// free only where nobody held it then, also where another process holds it, or where
// a session of this process does. A lock of another open between the byte and the
// locks file lets the look tell nothing about the byte (the grant decides as without
// it); a lock the request conflicts with still refuses it.
TEST_F(DiskTableLocksTest, AGrantTellsTheTablesByteFreeOnlyWhereNobodyHoldsIt) {
  const struct {
    const char* Case;
    char ChildHolds;  // '-' nothing, 't' the tables byte, 'h' the header byte, 'x' ltX on A, 's' ltS on A
    bool HereHoldsTablesByte;
    bool Granted;
    bool TablesByteFree;
  } cases[] = {
      {"nothing held", '-', false, true, true},
      {"another process holds the tables byte", 't', false, true, false},
      {"a session of this process holds the tables byte", '-', true, true, false},
      {"another process holds a byte in between", 'h', false, true, false},
      {"another process holds the table alone", 'x', false, false, false},
      {"another process shares the table", 's', false, true, true},
  };
  TForkedChild child([this](const TForkedChild::Channel& parent) {
    auto pm = Open();
    TZDXDatabaseTableLockManager manager(kMaxSessions, pm.get());
    TZDXTableLocksFile a(pm.get());
    a.OpenFile(FLocksA);
    for (;;) {
      const char command = parent.Receive();
      if (command == 'q') return 0;
      const auto take = [&](bool Lock) {
        switch (command) {
          case '-': return true;
          case 't': return Lock ? pm->LockTables() : pm->UnlockTables();
          case 'h': return Lock ? pm->LockDBHeader() : pm->UnlockDBHeader();
          case 'x':
          case 's': {
            const TZDXLockType type = command == 'x' ? ltX : ltS;
            return Lock ? manager.LockTable(1, type, a, 1, 0, false, false)
                        : manager.UnlockTable(1, type, a, false, false);
          }
          default: return false;
        }
      };
      if (!take(true)) return 1;
      parent.Send('h');
      if (parent.Receive() != 'u' || !take(false)) return 2;
      parent.Send('u');
    }
  });
  ASSERT_TRUE(child.Started());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    child.Send(c.ChildHolds);
    ASSERT_EQ(child.Receive(), 'h');
    if (c.HereHoldsTablesByte) {
      ASSERT_TRUE(FPM->LockTables());
    }
    bool free = !c.TablesByteFree;
    const bool granted = FManager->LockTable(0, ltIS, *FA, 1, 0, false, false, &free);
    EXPECT_EQ(granted, c.Granted);
    EXPECT_EQ(free, c.TablesByteFree);
    // Where the look could not tell, the byte itself says what it is.
    if (granted && !free) {
      EXPECT_EQ(FPM->IsTablesByteLocked(), c.ChildHolds == 't' || c.HereHoldsTablesByte);
    }
    if (granted) {
      ASSERT_TRUE(Unlock(0, ltIS, *FA));
    }
    if (c.HereHoldsTablesByte) {
      ASSERT_TRUE(FPM->UnlockTables());
    }
    child.Send('u');
    ASSERT_EQ(child.Receive(), 'u');
  }
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
  FManager->CheckNoLocks();
}

// Table and record locks between two processes: refused while the other holds a
// conflicting lock, granted once it is released or the process is gone.
TEST_F(DiskTableLocksTest, LocksBetweenProcesses) {
  TForkedChild child([this](const TForkedChild::Channel& parent) {
    auto pm = Open();
    TZDXDatabaseTableLockManager manager(kMaxSessions, pm.get());
    TZDXTableLocksFile a(pm.get());
    a.OpenFile(FLocksA);
    if (!manager.LockTable(1, ltRW, a, 1, 10, false, false)) return 1;
    if (!manager.LockRecord(1, a, {4, 4}, 1, 10)) return 2;
    parent.Send('l');
    if (parent.Receive() != 'u') return 3;
    if (!manager.UnlockRecord(1, a, {4, 4})) return 4;
    if (!manager.UnlockTable(1, ltRW, a, false, false)) return 5;
    if (!manager.LockTable(1, ltX, a, 1, 10, false, false)) return 6;
    parent.Send('x');
    parent.Receive();
    ::_exit(0);  // dies holding ltX
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'l');
  EXPECT_FALSE(Lock(0, ltS, *FA, false, 3));
  EXPECT_TRUE(Lock(0, ltSIRW, *FA));
  EXPECT_TRUE(FManager->IsRecordLocked(0, *FA, {4, 4}));
  EXPECT_FALSE(FManager->LockRecord(0, *FA, {4, 4}, 3, 10));
  ASSERT_TRUE(Unlock(0, ltSIRW, *FA));
  child.Send('u');
  ASSERT_EQ(child.Receive(), 'x');
  EXPECT_FALSE(Lock(0, ltIS, *FA, false, 2));
  child.Send('d');
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(Lock(0, ltS, *FA));
  EXPECT_TRUE(FManager->LockRecord(0, *FA, {4, 4}, 1, 10));
  ASSERT_TRUE(FManager->UnlockRecord(0, *FA, {4, 4}));
  ASSERT_TRUE(Unlock(0, ltS, *FA));
  FManager->CheckNoLocks();
}

// A hand-over is seen by another process: the weaker lock that took over the byte
// still keeps out what it conflicts with, and lets in what it does not.
TEST_F(DiskTableLocksTest, HandOverSeenByAnotherProcess) {
  ASSERT_TRUE(Lock(0, ltS, *FA));
  ASSERT_TRUE(Lock(0, ltIS, *FA));
  ASSERT_TRUE(Unlock(0, ltS, *FA));
  TForkedChild child([this](const TForkedChild::Channel& parent) {
    auto pm = Open();
    TZDXDatabaseTableLockManager manager(kMaxSessions, pm.get());
    TZDXTableLocksFile a(pm.get());
    a.OpenFile(FLocksA);
    const bool x = manager.LockTable(1, ltX, a, 2, 10, false, false);
    const bool rw = manager.LockTable(1, ltRW, a, 1, 10, false, false);
    if (rw) manager.UnlockTable(1, ltRW, a, false, false);
    parent.Send(x ? 'x' : rw ? 'w' : 'n');
    if (parent.Receive() != 'g') return 1;
    const bool later = manager.LockTable(1, ltX, a, 1, 10, false, false);
    if (later) manager.UnlockTable(1, ltX, a, false, false);
    parent.Send(later ? 'x' : 'n');
    return 0;
  });
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Receive(), 'w');
  ASSERT_TRUE(Unlock(0, ltIS, *FA));
  child.Send('g');
  EXPECT_EQ(child.Receive(), 'x');
  EXPECT_EQ(child.Wait(), 0);
  FManager->CheckNoLocks();
}

// Giving a lock up never waits for the whole-file lock that another process holds
// for its own compatibility test: the byte goes at once, and that process's next
// test sees it gone. A hand-over still waits for the whole-file lock (it grants).
TEST_F(DiskTableLocksTest, AReleaseGoesAtOnceWhileAnotherProcessTests) {
  ASSERT_TRUE(Lock(0, ltIS, *FA));
  ASSERT_TRUE(Lock(0, ltS, *FA));
  ASSERT_TRUE(Lock(0, ltS, *FB));
  ASSERT_TRUE(Lock(0, ltIS, *FB));  // logical: the ltS covers it
  TForkedChild child([this](const TForkedChild::Channel& parent) {
    auto pm = Open();
    TZDXTableLocksFile a(pm.get()), b(pm.get());
    a.OpenFile(FLocksA);
    b.OpenFile(FLocksB);
    if (!a.LockFile() || !b.LockFile()) return 1;
    parent.Send('h');
    if (parent.Receive() != 'g') return 2;
    // Still inside "its test" on A: the bytes the parent gave up are gone.
    const bool sHeld = a.IsTableLockedByAnyOtherSession(1, ltS);
    const bool isHeld = a.IsTableLockedByAnyOtherSession(1, ltIS);
    if (!a.UnlockFile() || !b.UnlockFile()) return 3;
    parent.Send(sHeld ? 's' : isHeld ? 'i' : 'n');
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'h');
  const std::uint64_t sleeps = FClock.Sleeps();
  ASSERT_TRUE(Unlock(0, ltS, *FA));
  ASSERT_TRUE(Unlock(0, ltIS, *FA));
  EXPECT_EQ(FClock.Sleeps(), sleeps);
  // B's ltS has a logical ltIS to hand its byte to: that needs B's whole-file lock,
  // which the child holds for the whole wait, so the release is refused and the ltS
  // stays as it was.
  EXPECT_FALSE(Unlock(0, ltS, *FB));
  EXPECT_GT(FClock.Sleeps(), sleeps);
  ASSERT_NE(Item(0, ltS, FLocksB), nullptr);
  EXPECT_TRUE(ByteHeld(0, ltS, *FB));
  child.Send('g');
  EXPECT_EQ(child.Receive(), 'n');
  EXPECT_EQ(child.Wait(), 0);
  ASSERT_TRUE(Unlock(0, ltS, *FB));
  EXPECT_TRUE(ByteHeld(0, ltIS, *FB));
  ASSERT_TRUE(Unlock(0, ltIS, *FB));
  FManager->CheckNoLocks();
}

// A grant and another process's grant of a conflicting lock never both pass, at
// whatever point between the system calls of this grant the other one runs its two
// halves (its test, then its byte or keeping the whole-file lock), and whether it
// grants as this code does (its byte first) or takes the whole-file lock for its
// test first. Run one after the other, the first one is granted.
TEST_F(DiskTableLocksTest, ConflictingGrantsOfTwoProcessesNeverBothPass) {
  const struct {
    TZDXLockType Here, There;
    bool ThereTestsUnderFileLock;
  } cases[] = {
      {ltS, ltRW, true},  {ltS, ltRW, false}, {ltRW, ltS, false}, {ltIS, ltX, true},
      {ltX, ltIS, false}, {ltXIRW, ltSIRW, true}, {ltSIRW, ltXIRW, false},
  };
  constexpr int kPoints = 10;  // more than the system calls of one grant here
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "here " << int(c.Here) << ", there " << int(c.There)
                                    << (c.ThereTestsUnderFileLock ? " under the file lock" : " byte first"));
    TForkedChild child([this, c](const TForkedChild::Channel& parent) {
      auto pm = Open();
      TZDXTableLocksFile a(pm.get());
      a.OpenFile(FLocksA);
      const bool fileFirst = c.ThereTestsUnderFileLock || c.There == ltX;
      bool fileHeld = false, byteHeld = false, passed = false, granted = false;
      for (;;) {
        const char command = parent.Receive();
        if (command == 't') {  // first half: the test under the file lock, or the byte
          if (fileFirst) {
            fileHeld = a.LockFile();
            passed = fileHeld && a.IsTableLockAllowed(1, c.There, false);
          } else {
            byteHeld = a.LockTable(1, c.There);
          }
        } else if (command == 'g') {  // second half: the grant, or the test
          if (fileFirst) {
            if (passed && c.There == ltX) {
              granted = true;
            } else {
              if (passed) granted = byteHeld = a.LockTable(1, c.There);
              if (fileHeld && a.UnlockFile()) fileHeld = false;
            }
          } else if (byteHeld) {
            granted = !a.IsFileLocked() && a.IsTableLockAllowed(1, c.There, false);
            if (!granted && a.UnlockTable(1, c.There)) byteHeld = false;
          }
        } else if (command == 'q') {
          parent.Send(granted ? '1' : '0');
          continue;
        } else if (command == 'r') {  // back to holding nothing
          if (byteHeld && !a.UnlockTable(1, c.There)) return 2;
          if (fileHeld && !a.UnlockFile()) return 3;
          fileHeld = byteHeld = passed = granted = false;
        } else {
          return command == 'x' ? 0 : 1;
        }
        parent.Send('k');
      }
    });
    ASSERT_TRUE(child.Started());
    const auto order = [&](char Command) {
      child.Send(Command);
      ASSERT_EQ(child.Receive(), 'k');
    };
    TLockStepFileSystem steps;
    os::ScopedFileSystem installed(steps);
    auto pm = Open();
    TZDXDatabaseTableLockManager manager(kMaxSessions, pm.get());
    TZDXTableLocksFile a(pm.get());
    a.OpenFile(FLocksA);
    for (int first = 0; first < kPoints; ++first) {
      for (int second = first; second < kPoints; ++second) {
        SCOPED_TRACE(testing::Message() << "other halves before calls " << first << " and " << second);
        int call = 0, halves = 0;
        const auto due = [&] {
          if (halves == 0 && call >= first) {
            order('t');
            ++halves;
          }
          if (halves == 1 && call >= second) {
            order('g');
            ++halves;
          }
        };
        steps.Before = [&] {
          due();
          ++call;
        };
        const bool here = manager.LockTable(0, c.Here, a, 1, 0, false, false);
        steps.Before = nullptr;
        call = kPoints;
        due();
        child.Send('q');
        const bool there = child.Receive() == '1';
        EXPECT_FALSE(here && there);
        if (first == 0 && second == 0) {
          EXPECT_TRUE(there);
        }
        if (first == kPoints - 1) {
          EXPECT_TRUE(here);
        }
        if (here) {
          ASSERT_TRUE(manager.UnlockTable(0, c.Here, a, false, false));
        }
        order('r');
      }
    }
    child.Send('x');
    EXPECT_EQ(child.Wait(), 0);
    manager.CheckNoLocks();
  }
}

}  // namespace
