// Data changes inside a transaction, seen from a second process: the rows that
// INSERT (VALUES or SELECT), UPDATE and DELETE change stay unseen by the other
// process until COMMIT and are gone after ROLLBACK, all through SQL.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/components/ZDXQuery.h"
#include "engine/sql/expr/ZDXExprServices.h"
#include "platform/data/Field.h"
#include "support/TempPattern.h"
#include "tests/platform/ForkedChild.h"

namespace {

// A database component and a query of this process on the database file.
class Connection {
 public:
  Connection(const std::string& Name, const std::string& File) {
    FDatabase.SetDatabaseName(Name);
    FDatabase.SetDatabaseFileName(File);
    FDatabase.SetMultiUser(true);
    FDatabase.SetConnected(true);
    FQuery.SetDatabaseName(Name);
  }
  ~Connection() {
    FQuery.Close();
    FQuery.Disconnect();
    FDatabase.SetConnected(false);
  }
  void Exec(const std::string& Sql) {
    FQuery.Close();
    FQuery.SQL().SetText(Sql);
    FQuery.ExecSQL();
  }
  // "count:sum of A:greatest B" of what this process sees of T.
  std::string State() {
    FQuery.Close();
    FQuery.SQL().SetText("SELECT COUNT(*), SUM(A), MAX(B) FROM T");
    FQuery.Open();
    std::string out;
    for (int i = 0; i < 3; ++i) {
      data::TField& f = FQuery.Fields()[i];
      out += (i == 0 ? "" : ":") + (f.IsNull() ? std::string("NULL") : f.AsString());
    }
    FQuery.Close();
    return out;
  }

 private:
  TZDXDatabase FDatabase;
  TZDXQuery FQuery;
};

class DataChangeTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine's own expression services; its start registers them once per
    // process, so a test never takes them away again.
    ZDXStartExpressionServices();
    std::string dir = testsupport::TempPattern("ZDXtx");
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    FDir = dir;
    FFile = FDir + "/tx.zdx";
    TZDXDatabase creator;
    creator.SetDatabaseName("creator");
    creator.SetDatabaseFileName(FFile);
    creator.CreateDatabase();
  }
  void TearDown() override {
    std::filesystem::remove_all(FDir);
  }

  std::string FDir;
  std::string FFile;
};

TEST_F(DataChangeTransactionTest, ChangesUnseenElsewhereUntilCommitAndGoneAfterRollback) {
  // The child asks on every byte 's' what it sees and answers with the text
  // and a line end; it connects after the fork, sharing nothing open.
  TForkedChild child([&](const TForkedChild::Channel& parent) {
    Connection mine("child", FFile);
    for (;;) {
      const char c = parent.Receive();
      if (c != 's') return c == 'q' ? 0 : 1;
      std::string state;
      try {
        state = mine.State();
      } catch (const std::exception& e) {
        state = std::string("error ") + e.what();
      }
      for (char ch : state + "\n") parent.Send(ch);
    }
  });
  ASSERT_TRUE(child.Started());
  auto seenByChild = [&] {
    child.Send('s');
    std::string line;
    for (char c = child.Receive(); c != '\n' && c != 0; c = child.Receive()) line += c;
    return line;
  };

  Connection mine("parent", FFile);
  mine.Exec("CREATE TABLE T (A INTEGER, B VARCHAR(10))");
  mine.Exec("INSERT INTO T VALUES (1, 'a')");
  EXPECT_EQ(seenByChild(), "1:1:a");

  mine.Exec("START TRANSACTION");
  mine.Exec("INSERT INTO T VALUES (2, 'b'), (3, 'c')");
  mine.Exec("UPDATE T SET B = 'z' WHERE A = 1");
  EXPECT_EQ(mine.State(), "3:6:z");
  EXPECT_EQ(seenByChild(), "1:1:a");
  mine.Exec("COMMIT");
  EXPECT_EQ(seenByChild(), "3:6:z");

  mine.Exec("START TRANSACTION");
  mine.Exec("DELETE FROM T WHERE A > 1");
  mine.Exec("UPDATE T SET A = 10");
  mine.Exec("INSERT INTO T VALUES (4, 'd')");
  mine.Exec("INSERT INTO T SELECT * FROM T");
  EXPECT_EQ(mine.State(), "4:28:z");
  EXPECT_EQ(seenByChild(), "3:6:z");
  mine.Exec("ROLLBACK");
  EXPECT_EQ(mine.State(), "3:6:z");
  EXPECT_EQ(seenByChild(), "3:6:z");

  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
