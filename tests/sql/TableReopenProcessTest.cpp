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

}  // namespace
