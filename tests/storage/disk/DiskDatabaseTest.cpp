#include "engine/storage/disk/ZDXDiskEngineDatabase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TempPattern.h"
#include "tests/platform/ForkedChild.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/local/ZDXDatabaseDataList.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEngineSystemFiles.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "engine/storage/memory/ZDXMemEngine.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/Clock.h"
#include "support/ZDXTestSupport.h"

namespace {

using testsupport::RaisedCode;

class DiskDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = testsupport::TempPattern("ZDXdd");
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    FDir = name;
    FPath = FDir + "/db.zdx";
    FListCount = ZDXDatabaseDataList().Count();
  }
  void TearDown() override {
    EXPECT_EQ(ZDXDatabaseDataList().Count(), FListCount) << "a database object was left behind";
    std::filesystem::remove_all(FDir);
  }

  std::unique_ptr<TZDXLocalSession> NewSession(bool MultiUser, const std::string& Path = "",
                                               const std::string& Password = "") {
    auto s = std::make_unique<TZDXLocalSession>();
    s->SetDatabaseName("db");
    s->SetDatabaseFileName(Path.empty() ? FPath : Path);
    s->SetMaxSessionCount(4);
    s->SetMultiUser(MultiUser);
    s->Password().Password = Password;
    // A forked child inherits this process's database objects: its own session
    // name gives it a database object of its own, as another process has.
    if (getpid() != FParent) s->SetSessionName("kind");
    return s;
  }
  void Create(const std::string& Password = "") { NewSession(false, "", Password)->CreateDatabase(); }
  static TZDXDiskDatabaseData& Disk(TZDXLocalSession& s) {
    return *dynamic_cast<TZDXDiskDatabaseData*>(s.DatabaseData());
  }
  // A page added and changed under the session's id, not yet applied.
  static std::int32_t ChangePage(TZDXLocalSession& s, const char* Text) {
    TZDXPageManager* pm = s.DatabaseData()->PageManager();
    TZDXPage* page = pm->AddPage(s.SessionID(), ptTableRecord);
    std::strcpy(reinterpret_cast<char*>(page->PageData()), Text);
    const std::int32_t no = page->PageNo();
    pm->PutPage(page);
    return no;
  }
  static std::string ReadPage(TZDXLocalSession& s, std::int32_t PageNo) {
    TZDXPageManager* pm = s.DatabaseData()->PageManager();
    TZDXPage* page = pm->GetPage(s.SessionID(), PageNo, ptTableRecord, true);
    std::string text(reinterpret_cast<const char*>(page->PageData()));
    pm->PutPage(page);
    return text;
  }

  rtl::FakeClock FClock;
  rtl::ScopedClock FClockInstalled{FClock};
  std::string FDir;
  std::string FPath;
  std::int32_t FListCount = 0;
  pid_t FParent = getpid();
};

// A new file opens with empty system files; the last session closes it and its
// database object leaves the list.
TEST_F(DiskDatabaseTest, CreateConnectAndTableList) {
  Create();
  auto s = NewSession(false);
  s->SetConnected(true);
  ASSERT_TRUE(s->Connected());
  EXPECT_EQ(s->SessionID(), 0);
  EXPECT_FALSE(s->ReadOnly());
  EXPECT_FALSE(s->RepairNeeded());
  EXPECT_EQ(s->PageSize(), 4096);
  EXPECT_EQ(s->MaxSessionCount(), 4);
  std::vector<std::string> list;
  s->GetTablesList(list);
  EXPECT_TRUE(list.empty());
  TZDXDiskDatabaseData& db = Disk(*s);
  EXPECT_TRUE(db.SingleUserConnected());

  db.LockTables();
  db.AddTableToList(7, "Kunden", 10, 11, 12);
  db.RenameTableInList("KUNDEN", "Kunden2");
  db.UnlockTables();
  EXPECT_TRUE(s->TableExists("kunden2"));
  std::int32_t id, meta, upd, locks;
  db.FindTableInList("Kunden2", id, meta, upd, locks);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(meta, 10);
  EXPECT_EQ(locks, 12);
  // A failing change leaves the list as stored.
  EXPECT_EQ(RaisedCode([&] { db.RenameTableInList("Fehlt", "X"); }),
            ZDXErrTableListRenameUnknown.Code);
  EXPECT_NE(db.GetNewObjectId(), db.GetNewObjectId());
  s->SetConnected(false);
  EXPECT_FALSE(s->Connected());
  EXPECT_EQ(ZDXDatabaseDataList().Count(), FListCount);

  s->SetConnected(true);
  s->GetTablesList(list);
  EXPECT_EQ(list, std::vector<std::string>{"Kunden2"});
  Disk(*s).RemoveTableFromList("Kunden2");
  s->GetTablesList(list);
  EXPECT_TRUE(list.empty());
}

// Sessions share the object of the same real path and session name; another
// session name or another file (names differing in case only) get their own.
TEST_F(DiskDatabaseTest, SessionsShareTheObjectOfOneFile) {
  Create();
  const std::string other = FDir + "/DB.zdx";
  NewSession(false, other)->CreateDatabase();
  std::filesystem::create_symlink(FPath, FDir + "/link.zdx");
  auto a = NewSession(true);
  auto b = NewSession(true, FDir + "/./sub/../link.zdx");
  std::filesystem::create_directory(FDir + "/sub");
  auto c = NewSession(true);
  c->SetSessionName("zweite");
  auto d = NewSession(true, other);
  for (auto* s : {a.get(), b.get(), c.get(), d.get()}) s->SetConnected(true);
  EXPECT_EQ(a->DatabaseData(), b->DatabaseData());
  EXPECT_NE(a->DatabaseData(), c->DatabaseData());
  EXPECT_NE(a->DatabaseData(), d->DatabaseData());
  auto e = NewSession(true);
  e->SetSessionName("ZWEITE");
  e->SetConnected(true);
  EXPECT_EQ(e->DatabaseData(), c->DatabaseData());
  // Session ids are the session bytes of the file, shared by every object on it.
  std::vector<std::int32_t> ids{a->SessionID(), b->SessionID(), c->SessionID(), e->SessionID()};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(a->GetDBFileConnectionsCount(), 4);
  // No free byte left.
  auto f = NewSession(true);
  EXPECT_EQ(RaisedCode([&] { f->SetConnected(true); }), ZDXErrSessionsNoFreeSession.Code);
  f->SetConnected(false);
  // A file in use cannot be created again, and stays as it was.
  EXPECT_EQ(RaisedCode([&] { NewSession(true)->CreateDatabase(); }), ZDXErrDatabaseCreateOpen.Code);
  b->SetConnected(false);
  EXPECT_EQ(a->GetDBFileConnectionsCount(), 3);
  for (auto* s : {a.get(), c.get(), d.get(), e.get()}) s->SetConnected(false);
  auto g = NewSession(false);
  g->SetConnected(true);
  EXPECT_EQ(RaisedCode([&] { g->CreateDatabase(); }), ZDXErrDatabaseCreateOpen.Code);
}

// One object is either multi-user or single-user; single-user sessions share the
// claim but each has an id of its own; a second process gets a read-only connection.
TEST_F(DiskDatabaseTest, SingleAndMultiUser) {
  Create();
  auto m = NewSession(true);
  m->SetConnected(true);
  auto s = NewSession(false);
  EXPECT_EQ(RaisedCode([&] { s->SetConnected(true); }), ZDXErrDatabaseUserModeMixed.Code);
  s->SetConnected(false);
  m->SetConnected(false);

  auto s1 = NewSession(false);
  auto s2 = NewSession(false);
  s1->SetConnected(true);
  s2->SetConnected(true);
  EXPECT_EQ(s1->SessionID(), 0);
  EXPECT_EQ(s2->SessionID(), 1);
  EXPECT_FALSE(s2->ReadOnly());
  auto m2 = NewSession(true);
  EXPECT_EQ(RaisedCode([&] { m2->SetConnected(true); }), ZDXErrDatabaseUserModeMixed.Code);
  m2->SetConnected(false);

  TForkedChild child([this](const TForkedChild::Channel& parent) {
    auto c = NewSession(false);
    c->SetConnected(true);
    const bool readOnly = c->ReadOnly();
    auto mu = NewSession(true);
    mu->SetSessionName("kind2");
    std::int32_t code = RaisedCode([&] { mu->SetConnected(true); });
    mu->SetConnected(false);
    c->SetConnected(false);
    parent.Send('d');
    return (readOnly ? 0 : 1) + (code == ZDXErrSessionsNoFreeSession.Code ? 0 : 2);
  });
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Receive(), 'd');
  EXPECT_EQ(child.Wait(), 0);
  // The claim is the object's: it goes with the last session.
  s1->SetConnected(false);
  TForkedChild still([this](const TForkedChild::Channel&) {
    auto c = NewSession(false);
    c->SetConnected(true);
    return c->ReadOnly() ? 0 : 1;
  });
  EXPECT_EQ(still.Wait(), 0);
  s2->SetConnected(false);
  TForkedChild free([this](const TForkedChild::Channel&) {
    auto c = NewSession(false);
    c->SetConnected(true);
    return c->ReadOnly() ? 1 : 0;
  });
  EXPECT_EQ(free.Wait(), 0);
}

TEST_F(DiskDatabaseTest, Passwords) {
  Create("geheim");
  auto a = NewSession(true, "", "geheim");
  a->SetConnected(true);
  EXPECT_TRUE(Disk(*a).Encrypted());
  auto b = NewSession(true, "", "falsch");
  EXPECT_EQ(RaisedCode([&] { b->SetConnected(true); }), ZDXErrDatabasePasswordInvalid.Code);
  EXPECT_EQ(a->GetDBFileConnectionsCount(), 1);
  b->SetConnected(false);
  a->SetConnected(false);
  // Opening the file itself checks the password.
  EXPECT_EQ(RaisedCode([&] { b->SetConnected(true); }), ZDXErrPMIncorrectPassword.Code);
  b->SetConnected(false);
  EXPECT_EQ(ZDXDatabaseDataList().Count(), FListCount);
}

// Commits are seen by another process; a transaction's changes are not, and are
// gone after rollback.
TEST_F(DiskDatabaseTest, TransactionsBetweenProcesses) {
  Create();
  auto s = NewSession(true);
  s->SetConnected(true);
  EXPECT_EQ(RaisedCode([&] { s->Commit(false); }), ZDXErrDatabaseNotInTransaction.Code);
  EXPECT_EQ(RaisedCode([&] { s->Rollback(); }), ZDXErrDatabaseNotInTransaction.Code);
  s->StartTransaction();
  const std::int32_t committed = ChangePage(*s, "eins");
  s->Commit(true);
  EXPECT_FALSE(s->InTransaction());
  s->StartTransaction();
  const std::int32_t pending = ChangePage(*s, "zwei");
  EXPECT_NE(pending, committed);

  TForkedChild child([&](const TForkedChild::Channel& parent) {
    auto c = NewSession(true);
    c->SetConnected(true);
    if (ReadPage(*c, committed) != "eins") return 1;
    std::string text;
    RaisedCode([&] { text = ReadPage(*c, pending); });
    if (text == "zwei") return 2;
    parent.Send('r');
    return 0;
  });
  EXPECT_EQ(child.Receive(), 'r');
  EXPECT_EQ(child.Wait(), 0);
  s->Rollback();
  EXPECT_FALSE(s->DatabaseData()->PageManager()->HasChanges(s->SessionID()));
  s->SetConnected(false);
}

// A session that leaves inside its transaction is rolled back before its session
// byte is free: the next session with its id inherits nothing.
TEST_F(DiskDatabaseTest, LeavingInsideATransactionRollsBack) {
  Create();
  auto keep = NewSession(true);
  keep->SetConnected(true);
  auto leave = NewSession(true);
  leave->SetConnected(true);
  const std::int32_t id = leave->SessionID();
  leave->StartTransaction();
  ChangePage(*leave, "verloren");
  TZDXPageManager* pm = keep->DatabaseData()->PageManager();
  ASSERT_TRUE(pm->HasChanges(id));
  leave->SetConnected(false);
  EXPECT_FALSE(leave->InTransaction());
  EXPECT_FALSE(pm->HasChanges(id));
  auto next = NewSession(true);
  next->SetConnected(true);
  EXPECT_EQ(next->SessionID(), id);
  EXPECT_FALSE(pm->HasChanges(id));

  // A single-user session leaving takes only its own changes: another one's
  // transaction keeps its own.
  next->SetConnected(false);
  keep->SetConnected(false);
  auto a = NewSession(false);
  auto b = NewSession(false);
  a->SetConnected(true);
  b->SetConnected(true);
  a->StartTransaction();
  b->StartTransaction();
  ChangePage(*a, "gemeinsam");
  pm = a->DatabaseData()->PageManager();
  b->SetConnected(false);
  EXPECT_TRUE(pm->HasChanges(0));
  a->Rollback();
  // The last session leaving inside a transaction is rolled back as the file closes.
  a->StartTransaction();
  const std::int32_t page = ChangePage(*a, "weg");
  a->SetConnected(false);
  a->SetConnected(true);
  std::string text;
  RaisedCode([&] { text = ReadPage(*a, page); });
  EXPECT_NE(text, "weg");
  a->SetConnected(false);
}

// A single-user session whose rollback fails as it leaves keeps its id out of use
// while the file stays open: the next session must not inherit what could not be
// undone.
TEST_F(DiskDatabaseTest, AnIdWhoseLeftoversCouldNotBeUndoneIsNotHandedOutAgain) {
  Create();
  for (const bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "multi-user" : "single-user");
    auto keep = NewSession(multiUser);
    keep->SetConnected(true);
    auto leave = NewSession(multiUser);
    leave->SetConnected(true);
    const std::int32_t id = leave->SessionID();
    leave->StartTransaction();
    ChangePage(*leave, "verloren");
    // A page the session still holds makes its rollback fail (20152).
    TZDXPageManager* pm = keep->DatabaseData()->PageManager();
    TZDXPage* held = pm->GetPage(id, 2, ZDXAnyPageType, false);
    EXPECT_EQ(RaisedCode([&] { leave->SetConnected(false); }), ZDXErrSessionPagesNotReleased.Code);
    auto next = NewSession(multiUser);
    next->SetConnected(true);
    EXPECT_NE(next->SessionID(), id);
    EXPECT_FALSE(pm->HasChanges(next->SessionID()));
    pm->PutPage(held);
    next->SetConnected(false);
    keep->SetConnected(false);
  }
}

// An in-memory database object as the engine registers it: its sessions share
// id 0 and it counts the session rollbacks it is asked for.
class MemoryDatabase : public TZDXDatabaseData {
 public:
  MemoryDatabase() { SetDatabaseName("Memory"); }
  TZDXTableData* CreateTableData(TZDXCursor*) override { throw std::logic_error("no tables"); }
  std::int32_t GetNewObjectId() override { return 1; }
  void RollbackSession(TZDXBaseSession& Session) override {
    ++Rollbacks;
    TZDXDatabaseData::RollbackSession(Session);
  }
  int Rollbacks = 0;
};

// "MEMORY" exactly names the in-memory database object (whose own name matches in
// any case); "memory" is a file name. A session leaving inside its transaction
// has its own changes rolled back, also while another session of the shared id
// is in a transaction.
TEST_F(DiskDatabaseTest, InMemorySessions) {
  auto real = std::make_unique<TZDXLocalSession>();
  real->SetDatabaseName("MEMORY");
  real->SetConnected(true);
  EXPECT_EQ(real->DatabaseData(), &ZDXMemoryDatabase());
  EXPECT_EQ(real->SessionID(), 0);
  real->SetConnected(false);
  EXPECT_EQ(ZDXDatabaseDataList().Count(), FListCount);

  // The engine's in-memory database steps aside for one that counts rollbacks.
  std::unique_ptr<TZDXDatabaseData> engine = ZDXDatabaseDataList().Extract(&ZDXMemoryDatabase());
  auto* memory = static_cast<MemoryDatabase*>(
      ZDXDatabaseDataList().Add(std::make_unique<MemoryDatabase>()));
  auto a = std::make_unique<TZDXLocalSession>();
  auto b = std::make_unique<TZDXLocalSession>();
  for (auto* s : {a.get(), b.get()}) {
    s->SetDatabaseName("MEMORY");
    s->SetConnected(true);
    EXPECT_EQ(s->DatabaseData(), memory);
    EXPECT_EQ(s->SessionID(), 0);
  }
  EXPECT_EQ(a->GetDBFileConnectionsCount(), 0);
  a->StartTransaction();
  b->StartTransaction();
  a->SetConnected(false);
  EXPECT_EQ(memory->Rollbacks, 1);
  b->SetConnected(false);
  EXPECT_EQ(memory->Rollbacks, 2);
  EXPECT_TRUE(memory->SessionList().empty());

  auto c = NewSession(false, FDir + "/memory");
  c->SetDatabaseName("memory");
  EXPECT_NE(RaisedCode([&] { c->SetConnected(true); }), 0);  // no such file
  EXPECT_NE(c->DatabaseData(), memory);
  c->SetConnected(false);
  ZDXDatabaseDataList().Extract(memory).reset();
  ZDXDatabaseDataList().Add(std::move(engine));
}

}  // namespace
