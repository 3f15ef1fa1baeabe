// A table whose cursors all closed keeps what its open built; another process
// that then rebuilds the table's contents (emptied, dropped and made anew with
// the same columns, indexes made and dropped) must show at the next open here
// exactly as a fresh process sees it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/sql/FileDatabaseTest.h"

namespace {

class KeptTableProcessTest : public sqltest::FileDatabaseTest {
 public:
  void SetUp() override {
    FileDatabaseTest::SetUp();
    CreateFile("kept");
    FMain = Connect("main", File());
  }
  void TearDown() override {
    FMain.reset();
    FileDatabaseTest::TearDown();
  }
  std::string File() const { return FileDatabaseTest::File("kept"); }
  // Statements run by a process of its own on the file.
  void ExecElsewhere(const std::vector<std::string>& Statements) { FileDatabaseTest::ExecElsewhere(File(), Statements); }

  std::unique_ptr<TZDXDatabase> FMain;
};

TEST_F(KeptTableProcessTest, ContentsRebuiltByAnotherProcessShowAtTheNextOpen) {
  const std::vector<std::string> queries = {
      "SELECT * FROM T ORDER BY ID",
      "SELECT ID FROM T WHERE NAME = 'c'",
      "SELECT NAME FROM T WHERE ID = 3",
      "SELECT COUNT(*) FROM T",
      // The join holds A, read in one walk of the table under its shared lock.
      "SELECT A.NAME, B.ID FROM T A INNER JOIN T B ON A.ID = B.ID WHERE B.NAME >= 'a' ORDER BY B.ID",
  };
  const struct {
    const char* Change;
    std::vector<std::string> Statements;
  } cases[] = {
      {"emptied and filled", {"TRUNCATE TABLE T", "INSERT INTO T VALUES (3, 'z'), (7, 'c')"}},
      {"rows deleted and added", {"DELETE FROM T", "INSERT INTO T VALUES (3, 'y'), (9, 'c')"}},
      {"made anew alike",
       {"DROP TABLE T", "CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), PRIMARY KEY (ID))",
        "CREATE INDEX IX_NAME ON T (NAME)", "INSERT INTO T VALUES (3, 'x'), (8, 'c')"}},
      {"an index dropped and made again",
       {"DROP INDEX T.IX_NAME", "INSERT INTO T VALUES (4, 'c')", "CREATE INDEX IX_NAME ON T (NAME)"}},
      {"a column added and dropped again",
       {"ALTER TABLE T ADD (EXTRA INTEGER)", "INSERT INTO T VALUES (5, 'c', 1)", "ALTER TABLE T DROP EXTRA",
        "DELETE FROM T WHERE ID = 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Change);
    TearDown();
    SetUp();
    Exec("main", "CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), PRIMARY KEY (ID))");
    Exec("main", "CREATE INDEX IX_NAME ON T (NAME)");
    Exec("main", "INSERT INTO T VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    for (const std::string& q : queries) Rows("main", q);
    ExecElsewhere(c.Statements);
    std::vector<std::string> here;
    for (const std::string& q : queries) here.push_back(Rows("main", q));
    // A database object of its own in a fresh process reads the file as it is.
    const std::string file = File();
    for (std::size_t i = 0; i < queries.size(); ++i) {
      SCOPED_TRACE(queries[i]);
      int pipefd[2];
      ASSERT_EQ(pipe(pipefd), 0);
      TForkedChild child([&](const TForkedChild::Channel&) {
        TZDXDatabase db;
        db.SetDatabaseName("fresh");
        db.SetDatabaseFileName(file);
        db.SetMultiUser(true);
        db.SetConnected(true);
        const std::string rows = Rows("fresh", queries[i]);
        db.SetConnected(false);
        return write(pipefd[1], rows.data(), rows.size()) == static_cast<ssize_t>(rows.size()) ? 0 : 1;
      });
      ASSERT_TRUE(child.Started());
      EXPECT_EQ(child.Wait(), 0);
      close(pipefd[1]);
      std::string fresh;
      char buf[512];
      for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) fresh.append(buf, static_cast<std::size_t>(n));
      close(pipefd[0]);
      EXPECT_EQ(here[i], fresh);
    }
  }
}

}  // namespace
