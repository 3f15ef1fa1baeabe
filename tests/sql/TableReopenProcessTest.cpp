// One table component opened and closed again and again, as a kept look-up opens
// its table at every run, while the table changes between its opens: each open
// reads the table as it is then, exactly as a component made for that open, and
// nothing of the view the last open set up (index, range, filter) outlives its
// close.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/access/components/ZDXTable.h"
#include "platform/rtl/Variant.h"
#include "tests/sql/FileDatabaseTest.h"

namespace {

class TableReopenProcessTest : public sqltest::FileDatabaseTest {
 public:
  void SetUp() override {
    FileDatabaseTest::SetUp();
    CreateFile("reopen");
    std::unique_ptr<TZDXDatabase> maker = Connect("maker", File());
    MakeTable("maker");
    maker->SetConnected(false);
  }
  void TearDown() override {
    FMain.reset();
    FileDatabaseTest::TearDown();
  }
  std::string File() const { return FileDatabaseTest::File("reopen"); }
  // The rows' physical order (as inserted) differs from their order by NAME.
  static void MakeTable(const std::string& Database) {
    Exec(Database, "CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), N INTEGER, PRIMARY KEY (ID))");
    Exec(Database, "CREATE INDEX IX_NAME ON T (NAME)");
    Exec(Database, "INSERT INTO T VALUES (1, 'c', 10), (2, 'a', 20), (3, 'b', 30)");
  }

  // The open component's columns with their sizes, its indexes and its rows.
  static std::string Shown(TZDXTable& T) {
    std::string out;
    for (int f = 0; f < T.Fields().Count(); ++f)
      out += T.Fields()[f].FieldName() + "(" + std::to_string(T.Fields()[f].Size()) + ") ";
    T.IndexDefs().Update();
    for (int i = 0; i < T.IndexDefs().Count(); ++i) out += "[" + T.IndexDefs()[i].Name() + "] ";
    return out + RowsOf(T);
  }
  // T opened, shown and closed again, or the error of its open.
  static std::string OpenAndShow(TZDXTable& T) {
    return OutcomeOf([&] {
      T.Open();
      const std::string shown = Shown(T);
      T.Close();
      return shown;
    });
  }
  // The same through a component made for the look.
  static std::string ShownByAFreshComponent(const std::string& Database) {
    TZDXTable fresh;
    fresh.SetDatabaseName(Database);
    fresh.SetTableName("T");
    return OpenAndShow(fresh);
  }

  std::unique_ptr<TZDXDatabase> FMain;
};

// Another process changes the table between two opens of the same component, or
// holds it open alone across one: the next open shows the table as that process
// left it, and an open refused meanwhile leaves the component to open again.
TEST_F(TableReopenProcessTest, AReopenedComponentReadsWhatAnotherProcessMadeOfItsTable) {
  const struct {
    const char* Change;
    std::vector<std::string> Statements;
    // The writer holds an exclusive open of T while this process opens it.
    bool HeldAlone;
    std::string Shown;
  } steps[] = {
      {"nothing", {}, false, "ID(0) NAME(20) N(0) [C_PK$ID] [IX_NAME] |1 c 10 |2 a 20 |3 b 30 "},
      {"a column added",
       {"ALTER TABLE T ADD (EXTRA INTEGER)", "UPDATE T SET EXTRA = 7 WHERE ID = 2"},
       false,
       "ID(0) NAME(20) N(0) EXTRA(0) [C_PK$ID] [IX_NAME] |1 c 10 NULL |2 a 20 7 |3 b 30 NULL "},
      {"a column resized",
       {"ALTER TABLE T MODIFY (NAME VARCHAR(40))",
        "UPDATE T SET NAME = 'abcdefghijklmnopqrstuvwxyz' WHERE ID = 1"},
       false,
       "ID(0) NAME(40) N(0) EXTRA(0) [C_PK$ID] [IX_NAME] |1 abcdefghijklmnopqrstuvwxyz 10 NULL |2 "
       "a 20 7 |3 "
       "b 30 NULL "},
      {"a column dropped",
       {"ALTER TABLE T DROP N"},
       false,
       "ID(0) NAME(40) EXTRA(0) [C_PK$ID] [IX_NAME] |1 abcdefghijklmnopqrstuvwxyz NULL |2 a 7 |3 b "
       "NULL "},
      {"an index made",
       {"CREATE INDEX IX_EXTRA ON T (EXTRA)"},
       false,
       "ID(0) NAME(40) EXTRA(0) [C_PK$ID] [IX_NAME] [IX_EXTRA] |1 abcdefghijklmnopqrstuvwxyz NULL "
       "|2 a 7 |3 "
       "b NULL "},
      {"an index dropped",
       {"DROP INDEX T.IX_NAME"},
       false,
       "ID(0) NAME(40) EXTRA(0) [C_PK$ID] [IX_EXTRA] |1 abcdefghijklmnopqrstuvwxyz NULL |2 a 7 |3 "
       "b NULL "},
      {"an exclusive open held", {}, true, "error"},
      {"after the exclusive open",
       {"UPDATE T SET EXTRA = 8 WHERE ID = 3"},
       false,
       "ID(0) NAME(40) EXTRA(0) [C_PK$ID] [IX_EXTRA] |1 abcdefghijklmnopqrstuvwxyz NULL |2 a 7 |3 "
       "b 8 "},
      {"dropped and made anew",
       {"DROP TABLE T", "CREATE TABLE T (K INTEGER, LABEL VARCHAR(5), PRIMARY KEY (K))",
        "INSERT INTO T VALUES (5, 'q')"},
       false,
       "K(0) LABEL(5) [C_PK$K] |5 q "},
  };
  TForkedChild writer([&](const TForkedChild::Channel& parent) {
    std::unique_ptr<TZDXDatabase> db = Connect("writer", File());
    TZDXTable alone;
    alone.SetDatabaseName("writer");
    alone.SetTableName("T");
    alone.SetExclusive(true);
    for (const auto& s : steps) {
      if (parent.Receive() != 's') return 1;
      for (const std::string& statement : s.Statements) Exec("writer", statement);
      if (s.HeldAlone) alone.Open();
      parent.Send('k');
      if (s.HeldAlone) {
        if (parent.Receive() != 'r') return 2;
        alone.Close();
        parent.Send('k');
      }
    }
    db->SetConnected(false);
    return 0;
  });
  ASSERT_TRUE(writer.Started());
  FMain = Connect("main", File());
  TZDXTable t;
  t.SetDatabaseName("main");
  t.SetTableName("T");
  EXPECT_EQ(OpenAndShow(t), steps[0].Shown);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Change);
    writer.Send('s');
    ASSERT_EQ(writer.Receive(), 'k');
    const std::string shown = OpenAndShow(t);
    EXPECT_FALSE(t.Active());
    if (s.HeldAlone) {
      EXPECT_EQ(shown.rfind("error", 0), 0u) << shown;
      writer.Send('r');
      ASSERT_EQ(writer.Receive(), 'k');
      continue;
    }
    EXPECT_EQ(shown, s.Shown);
    EXPECT_EQ(shown, ShownByAFreshComponent("main"));
  }
  EXPECT_EQ(writer.Wait(), 0);
}

// Over a disk, a memory and a temporary database: an open that set up an index,
// a range and a filter leaves none of them to the next open of the same component,
// which shows every row in physical order; a table this process restructured or
// made anew in between shows as it is now.
TEST_F(TableReopenProcessTest, NothingOfAViewOutlivesTheCloseOfItsComponent) {
  FMain = Connect("main", File());
  CreateFile("temporary");
  TZDXDatabase memory, temporary;
  memory.SetDatabaseName("MEMORY");
  temporary.SetDatabaseName("temporary");
  temporary.SetDatabaseFileName(FileDatabaseTest::File("temporary"));
  for (TZDXDatabase* db : {&memory, &temporary}) {
    db->SetTemporary(true);
    db->Open();
  }
  const std::string all = "ID(0) NAME(20) N(0) [C_PK$ID] [IX_NAME] |1 c 10 |2 a 20 |3 b 30 ";
  for (const char* database : {"main", "MEMORY", "temporary"}) {
    SCOPED_TRACE(database);
    if (std::string(database) != "main") MakeTable(database);
    TZDXTable t;
    t.SetDatabaseName(database);
    t.SetTableName("T");
    EXPECT_EQ(OpenAndShow(t), all);
    // By NAME, from 'a' to 'b', without ID 2.
    const std::string viewed = OutcomeOf([&] {
      t.SetIndexName("IX_NAME");
      t.SetFilter("ID <> 2");
      t.SetFiltered(true);
      t.Open();
      t.SetRange({rtl::Variant::FromString("a")}, {rtl::Variant::FromString("b")});
      const std::string rows = RowsOf(t);
      t.Close();
      return rows;
    });
    EXPECT_EQ(viewed, "|3 b 30 ");
    t.SetFiltered(false);
    t.SetIndexName("");
    EXPECT_EQ(OpenAndShow(t), all);
    Exec(database, "ALTER TABLE T ADD (EXTRA INTEGER)");
    EXPECT_EQ(
        OpenAndShow(t),
        "ID(0) NAME(20) N(0) EXTRA(0) [C_PK$ID] [IX_NAME] |1 c 10 NULL |2 a 20 NULL |3 b 30 NULL ");
    Exec(database, "DROP TABLE T");
    EXPECT_EQ(OpenAndShow(t).rfind("error", 0), 0u);
    MakeTable(database);
    EXPECT_EQ(OpenAndShow(t), all);
    EXPECT_EQ(OpenAndShow(t), ShownByAFreshComponent(database));
    Exec(database, "DROP TABLE T");
  }
  memory.Close();
  temporary.Close();
}

// Another process moves a record's key and adds an index between two opens of
// the same component. The next open builds the table's managers anew, and their
// count of the table's changes starts where the last open's managers started: a
// position in the index that the last open's moves left in the cursor (index,
// record, that count) would pass for current. The reopened component, placed on
// that record in physical order and switched to the index, moves on from where
// the record stands now, as a component made for that open does.
TEST_F(TableReopenProcessTest, AReopenedComponentTakesNoIndexPlaceFromItsLastOpen) {
  FMain = Connect("main", File());
  TZDXTable t;
  t.SetDatabaseName("main");
  t.SetTableName("T");
  t.SetIndexName("IX_NAME");
  // The walk by NAME ends on ID 1, last in that order.
  EXPECT_EQ(OpenAndShow(t), "ID(0) NAME(20) N(0) [C_PK$ID] [IX_NAME] |2 a 20 |3 b 30 |1 c 10 ");
  ExecElsewhere(File(), {"UPDATE T SET NAME = 'a0' WHERE ID = 1", "CREATE INDEX IX_N ON T (N)"});
  // ID 1 in physical order, then the IDs that follow it by NAME.
  const auto followers = [](TZDXTable& T) {
    return OutcomeOf([&] {
      T.SetIndexName("");
      T.Open();
      T.First();
      T.SetIndexName("IX_NAME");
      std::string out = T.Fields()[0].AsString() + " >";
      for (T.Next(); !T.Eof(); T.Next()) out += " " + T.Fields()[0].AsString();
      T.Close();
      return out;
    });
  };
  const std::string reopened = followers(t);
  EXPECT_EQ(reopened, "1 > 3");
  TZDXTable fresh;
  fresh.SetDatabaseName("main");
  fresh.SetTableName("T");
  EXPECT_EQ(reopened, followers(fresh));
}

// A component opened again and again on an unchanged file takes the managers its
// table kept from its last open without reading anything. Another process adds
// and deletes records between two such opens, and after such an open before this
// process reads again: every read counts and shows the rows as they are in the
// file, and a record this process adds after the other's change keeps both (the
// counters it stores are the file's, moved by one). Counters trusted from before
// the other process's commit would show a deleted row, count one row too few or
// too many, and store a count that misses the other's change.
TEST_F(TableReopenProcessTest, ReopensCountWhatAnotherProcessCommittedBetweenAndAfterThem) {
  const struct {
    const char* Change;
    const char* Statement;
    // The change comes after this process's open, before its next read.
    bool AfterTheOpen;
    // Then this process adds a row with this ID (0: none).
    int Added;
    std::string Shown;
  } steps[] = {
      {"a row added between two opens", "INSERT INTO T VALUES (4, 'd', 40)", false, 0,
       "4 |1 c 10 |2 a 20 |3 b 30 |4 d 40 "},
      {"a row deleted between two opens", "DELETE FROM T WHERE ID = 2", false, 0, "3 |1 c 10 |3 b 30 |4 d 40 "},
      {"a row deleted after an open", "DELETE FROM T WHERE ID = 1", true, 0, "2 |3 b 30 |4 d 40 "},
      {"a row added after an open, then one here", "INSERT INTO T VALUES (5, 'e', 50)", true, 6,
       "4 |3 b 30 |4 d 40 |5 e 50 |6 f NULL "},
  };
  TForkedChild writer([&](const TForkedChild::Channel& parent) {
    std::unique_ptr<TZDXDatabase> db = Connect("writer", File());
    for (const auto& s : steps) {
      if (parent.Receive() != 's') return 1;
      Exec("writer", s.Statement);
      parent.Send('k');
    }
    db->SetConnected(false);
    return 0;
  });
  ASSERT_TRUE(writer.Started());
  FMain = Connect("main", File());
  TZDXTable t;
  t.SetDatabaseName("main");
  t.SetTableName("T");
  const auto counted = [](TZDXTable& T) { return std::to_string(T.RecordCount()) + " " + RowsOf(T); };
  const auto countedByAFreshComponent = [&] {
    TZDXTable fresh;
    fresh.SetDatabaseName("main");
    fresh.SetTableName("T");
    fresh.SetIndexName("C_PK$ID");
    fresh.Open();
    return counted(fresh);
  };
  // By ID: rows added may take the places of deleted ones.
  t.SetIndexName("C_PK$ID");
  std::string shown = "3 |1 c 10 |2 a 20 |3 b 30 ";
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Change);
    // Quiet opens: the commit counter holds still long enough for the opens that
    // take the kept managers (each miss makes the next ones wait for more).
    for (int i = 0; i < 40; ++i) {
      t.Open();
      ASSERT_EQ(counted(t), shown);
      t.Close();
    }
    if (!s.AfterTheOpen) {
      writer.Send('s');
      ASSERT_EQ(writer.Receive(), 'k');
    }
    t.Open();
    if (s.AfterTheOpen) {
      writer.Send('s');
      ASSERT_EQ(writer.Receive(), 'k');
    }
    if (s.Added != 0) {
      t.Append();
      t.Fields()[0].SetAsInteger(s.Added);
      t.Fields()[1].SetAsString("f");
      t.Post();
    }
    shown = counted(t);
    EXPECT_EQ(shown, s.Shown);
    EXPECT_EQ(shown, countedByAFreshComponent());
    t.Close();
  }
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(Rows("main", "SELECT COUNT(*) FROM T"), "|4 ");
}

// An open asked for the table's shared lock takes it along where it takes the table
// back unchanged since its last open: until it gives that lock back another process
// gets no write lock, and until it closes no exclusive lock; then both at once. A
// commit of another process between two opens shows at the next (its counters read
// again), and the quiet opens after it take the lock along again and count right.
// Refused the shared lock by another process's write lock, the open is had under its
// open lock alone.
TEST_F(TableReopenProcessTest, AnOpenTakingTheSharedLockAlongKeepsWritersOutUntilItGivesItBack) {
  // At 'p' the child answers the locks it has at once on T (LocksHadAtOnce); at 'i'
  // it adds a row; at 'w' it takes its write lock and keeps it until 'r'.
  TForkedChild other([&](const TForkedChild::Channel& parent) {
    std::unique_ptr<TZDXDatabase> db = Connect("other", File());
    TZDXTable held;
    held.SetDatabaseName("other");
    held.SetTableName("T");
    for (char ask = parent.Receive(); ask != 'q'; ask = parent.Receive()) {
      if (ask == 'p') {
        parent.Send(LocksHadAtOnce("other", "T"));
      } else if (ask == 'i') {
        Exec("other", "INSERT INTO T VALUES (4, 'd', 40)");
        parent.Send('k');
      } else if (ask == 'w') {
        held.Open();
        parent.Send(held.Handle()->LockTable(ltRW, 1, 0, true) ? 'k' : 'n');
      } else if (ask == 'r') {
        held.Handle()->UnlockTable(ltRW, false);
        held.Close();
        parent.Send('k');
      } else {
        return 1;
      }
    }
    db->SetConnected(false);
    return 0;
  });
  ASSERT_TRUE(other.Started());
  const auto probe = [&] {
    other.Send('p');
    return other.Receive();
  };
  const char kNone = 'a', kWriteLock = 'b', kBoth = 'd';
  FMain = Connect("main", File());
  TZDXTable t;
  t.SetDatabaseName("main");
  t.SetTableName("T");
  t.SetIndexName("C_PK$ID");
  t.SetReadLockWithOpen(true);
  const auto counted = [](TZDXTable& T) { return std::to_string(T.RecordCount()) + " " + RowsOf(T); };
  // Quiet opens of T until one takes the table back unchanged (and the lock along).
  const auto openWithTheLock = [&](TZDXTable& T) {
    for (int i = 0; i < 40; ++i) {
      T.Open();
      if (T.Handle()->ReadLockedByOpen()) return true;
      T.Close();
    }
    return false;
  };
  const struct {
    const char* Before;
    char Ask;
    std::string Shown;
  } steps[] = {
      {"nothing", 0, "3 |1 c 10 |2 a 20 |3 b 30 "},
      {"a row added", 'i', "4 |1 c 10 |2 a 20 |3 b 30 |4 d 40 "},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Before);
    if (s.Ask != 0) {
      other.Send(s.Ask);
      ASSERT_EQ(other.Receive(), 'k');
      t.Open();
      EXPECT_FALSE(t.Handle()->ReadLockedByOpen());
      EXPECT_EQ(counted(t), s.Shown);
      t.Close();
    }
    ASSERT_TRUE(openWithTheLock(t));
    EXPECT_EQ(counted(t), s.Shown);
    EXPECT_EQ(probe(), kNone);
    EXPECT_TRUE(t.Handle()->GiveBackReadLockOfOpen());
    EXPECT_FALSE(t.Handle()->ReadLockedByOpen());
    EXPECT_EQ(probe(), kWriteLock);
    EXPECT_EQ(counted(t), s.Shown);
    t.Close();
    EXPECT_EQ(probe(), kBoth);
    ASSERT_TRUE(openWithTheLock(t));
    t.Close();
    EXPECT_EQ(probe(), kBoth);
  }
  // Another process holds its write lock: an open that reads nothing (a read would
  // wait for that lock) goes on without the shared lock.
  TZDXTable unread;
  unread.SetDatabaseName("main");
  unread.SetTableName("T");
  unread.SetReadLockWithOpen(true);
  unread.SetOpenUnread(true);
  ASSERT_TRUE(openWithTheLock(unread));
  unread.Close();
  other.Send('w');
  ASSERT_EQ(other.Receive(), 'k');
  for (int i = 0; i < 3; ++i) {
    unread.Open();
    EXPECT_TRUE(unread.Active());
    EXPECT_FALSE(unread.Handle()->ReadLockedByOpen());
    unread.Close();
  }
  other.Send('r');
  ASSERT_EQ(other.Receive(), 'k');
  ASSERT_TRUE(openWithTheLock(t));
  EXPECT_EQ(counted(t), steps[1].Shown);
  t.Close();
  other.Send('q');
  EXPECT_EQ(other.Wait(), 0);
}

// The same between two connections of this process: the other one's commits
// between two opens show at the next, its write lock is had at once after an open
// that took the shared lock along has closed, and while it holds that write lock
// an open asked for the shared lock is had without it.
TEST_F(TableReopenProcessTest, AnOpenTakingTheSharedLockAlongMeetsTheOtherConnectionsOfItsProcess) {
  FMain = Connect("main", File());
  std::unique_ptr<TZDXDatabase> second = Connect("second", File());
  TZDXTable t;
  t.SetDatabaseName("main");
  t.SetTableName("T");
  t.SetReadLockWithOpen(true);
  const auto count = [&] {
    t.Open();
    const bool along = t.Handle()->ReadLockedByOpen();
    const std::string counted = std::to_string(t.RecordCount()) + (along ? " along" : "");
    t.Close();
    return counted;
  };
  TZDXTable unread;
  unread.SetDatabaseName("main");
  unread.SetTableName("T");
  unread.SetReadLockWithOpen(true);
  unread.SetOpenUnread(true);
  TZDXTable held;
  held.SetDatabaseName("second");
  held.SetTableName("T");
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    const std::string rows = std::to_string(3 + step);
    bool along = false;
    for (int i = 0; i < 40; ++i) {
      const std::string counted = count();
      ASSERT_EQ(counted.substr(0, rows.size()), rows) << counted;
      along = along || counted.size() > rows.size();
    }
    // Quiet opens took the lock along, and gave it back with their close.
    held.Open();
    EXPECT_TRUE(along);
    EXPECT_TRUE(held.Handle()->LockTable(ltRW, 1, 0, true));
    // Opened without reading: a read would wait for that write lock.
    for (int i = 0; i < 3; ++i) {
      unread.Open();
      EXPECT_FALSE(unread.Handle()->ReadLockedByOpen());
      unread.Close();
    }
    held.Handle()->UnlockTable(ltRW, false);
    held.Close();
    Exec("second", "INSERT INTO T VALUES (" + std::to_string(4 + step) + ", 'x', 0)");
  }
  EXPECT_EQ(count().substr(0, 1), "6");
}

}  // namespace
