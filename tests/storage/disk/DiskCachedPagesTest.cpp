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
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/local/ZDXDatabaseDataList.h"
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

  std::unique_ptr<TZDXLocalSession> Connect() {
    auto s = std::make_unique<TZDXLocalSession>();
    s->SetDatabaseName("db");
    s->SetDatabaseFileName(FPath);
    s->SetMaxSessionCount(4);
    s->SetMultiUser(true);
    // A forked child gets a database object of its own, as another process has.
    if (getpid() != FParent) s->SetSessionName("other");
    s->SetConnected(true);
    return s;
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

  // The names in the order of the index IX_NAME.
  static std::vector<std::string> NamesByIndex(TCursor& Cursor) {
    std::vector<std::string> names;
    Cursor.c.IndexDefsForTest().Assign(Cursor.t->IndexManager()->IndexDefs());
    Cursor.c.SetIndexName("IX_NAME");
    Cursor.c.FirstPosition = true;
    Cursor.c.LastPosition = false;
    while (Cursor.t->GetRecordBuffer(&Cursor.c, grmNext) == grrOK) {
      TZDXVariant name;
      Cursor.c.GetFieldValue(name, fNAME, true);
      names.push_back(name.AsAnsiString());
    }
    Cursor.c.SetIndexName("");
    return names;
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
    int code = 0;
    {
      auto c = Connect();
      {
        TCursor ca(*c, "A");
        TCursor cb(*c, "B");
        // The page, left empty, is freed; B's first record page is the file's
        // first free one, that page, and B's count then stands at 1.
        Locked(ca, ltRW, [&] { ca.Delete(1); });
        Locked(cb, ltRW, [&] { cb.Insert(7, TRow{2, 0}); });
        if (cb.c.CurrentRecordID.PageNo != page) code = 2;
      }
      c->SetConnected(false);
    }
    return code;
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
    int code = 0;
    {
      auto c = Connect();
      {
        TCursor ca(*c, "A");
        // The index dropped and made again descending: its root is the file's first
        // free page, the one the old root gave up.
        Locked(ca, ltX, [&] {
          ca.t->DeleteIndex(IndexNamed(ca, "IX_NAME")->ObjectID(), &ca.c);
          TZDXIndexDef descending;
          descending.SetName("IX_NAME");
          descending.AssignByNames({"NAME"}, {"DESC"}, {""});
          ca.t->AddIndex(descending, &ca.c);
        });
        if (IndexNamed(ca, "IX_NAME")->RootPageNo() != root) code = 2;
      }
      c->SetConnected(false);
    }
    return code;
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
    int code = 0;
    {
      auto c = Connect();
      {
        TCursor ca(*c, "A");
        TZDXIndexDef byQty;
        byQty.SetName("IX_QTY");
        byQty.AssignByNames({"QTY"}, {""}, {""});
        const std::int32_t refused[] = {
            testsupport::RaisedCode(
                [&] { ca.t->DeleteIndex(IndexNamed(ca, "IX_NAME")->ObjectID(), &ca.c); }),
            testsupport::RaisedCode([&] { ca.t->AddIndex(byQty, &ca.c); }),
        };
        for (std::int32_t i = 0; i < 2; ++i)
          if (code == 0 && refused[i] != ZDXErrDiskTableExclusiveLocked.Code) code = 2 + i;
        if (code == 0 && (IndexNamed(ca, "IX_NAME") == nullptr || IndexNamed(ca, "IX_QTY") != nullptr))
          code = 4;
      }
      c->SetConnected(false);
    }
    return code;
  });
  ASSERT_EQ(child.Wait(), 0) << "2 / 3: the drop / the build was not refused; 4: definitions";
  EXPECT_EQ(a.Read().size(), 3u);
  EXPECT_NE(IndexNamed(a, "IX_NAME"), nullptr);
  a.Insert(4, TRow{0, 0});
  EXPECT_EQ(NamesByIndex(a).size(), 4u);
}

}  // namespace cached_pages_test
