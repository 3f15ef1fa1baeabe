// Data changes inside a transaction, seen from a second process: the rows that
// INSERT (VALUES or SELECT), UPDATE and DELETE change stay unseen by the other
// process until COMMIT and are gone after ROLLBACK, all through SQL.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/components/ZDXQuery.h"
#include "platform/data/Field.h"
#include "tests/platform/ForkedChild.h"
#include "tests/sql/FileDatabaseTest.h"

namespace {

using sqltest::Connection;

// "count:sum of A:greatest B" of what the connection sees of T.
std::string State(Connection& C) { return C.FirstRow("SELECT COUNT(*), SUM(A), MAX(B) FROM T"); }

class DataChangeTransactionTest : public sqltest::FileDatabaseTest {
 protected:
  void SetUp() override {
    sqltest::FileDatabaseTest::SetUp();
    FFile = File("tx");
    CreateFile("tx");
  }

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
        state = State(mine);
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
  EXPECT_EQ(State(mine), "3:6:z");
  EXPECT_EQ(seenByChild(), "1:1:a");
  mine.Exec("COMMIT");
  EXPECT_EQ(seenByChild(), "3:6:z");

  mine.Exec("START TRANSACTION");
  mine.Exec("DELETE FROM T WHERE A > 1");
  mine.Exec("UPDATE T SET A = 10");
  mine.Exec("INSERT INTO T VALUES (4, 'd')");
  mine.Exec("INSERT INTO T SELECT * FROM T");
  EXPECT_EQ(State(mine), "4:28:z");
  EXPECT_EQ(seenByChild(), "3:6:z");
  mine.Exec("ROLLBACK");
  EXPECT_EQ(State(mine), "3:6:z");
  EXPECT_EQ(seenByChild(), "3:6:z");

  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
