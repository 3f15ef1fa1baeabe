// A record lock taken through one table component holds while the same database
// has a second table component open on that table: opened before or after the
// lock, reading over the locked record, or closed again while the lock is held.
// The changer is another process (a forked child holds the lock, also one forked
// while the changer has the file open) or, in this process, another database
// component on the same file (a session of its own).
// Its UPDATE, DELETE and its table component's edit are refused with the record
// lock's result until the holder lets the record go; then they pass. Waits run on
// the fake clock, so the retries of the statements and the lock manager cost no
// time.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/access/base/ZDXEngineError.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/storage/table/ZDXCursorResult.h"
#include "platform/data/Field.h"
#include "platform/rtl/Clock.h"
#include "tests/platform/ForkedChild.h"
#include "tests/sql/FileDatabaseTest.h"

namespace {

struct THolderCase {
  const char* Name;
  bool Second;       // a second table component on T in the holder's database
  bool SecondFirst;  // opened before the lock is taken (otherwise after)
  bool CloseSecond;  // closed again while the first one holds the lock
};

const THolderCase kHolderCases[] = {
    {"one component", false, false, false},
    {"second opened before the lock", true, true, false},
    {"second opened after the lock", true, false, false},
    {"second opened before the lock, closed under it", true, true, true},
    {"second opened after the lock, closed under it", true, false, true},
};

// A database component of its own on the file whose first table component edits
// row 1 and so holds its record lock until Release.
class THolder {
 public:
  THolder(const std::string& Name, const std::string& File, const THolderCase& Case)
      : FName(Name), FDatabase(sqltest::FileDatabaseTest::Connect(Name, File)) {
    FFirst = Opened();
    if (Case.Second && Case.SecondFirst) FSecond = Opened();
    FFirst->First();
    FFirst->Edit();
    if (Case.Second && !Case.SecondFirst) FSecond = Opened();
    if (FSecond != nullptr) {
      // Over the locked record and past it, as a second view of the table reads.
      FSecond->First();
      FSecond->Next();
    }
    if (Case.CloseSecond) FSecond->Close();
  }
  ~THolder() {
    FSecond.reset();
    FFirst.reset();
    FDatabase->SetConnected(false);
  }
  THolder(const THolder&) = delete;
  THolder& operator=(const THolder&) = delete;

  void Release() { FFirst->Cancel(); }

 private:
  std::unique_ptr<TZDXTable> Opened() {
    auto t = std::make_unique<TZDXTable>();
    t->SetDatabaseName(FName);
    t->SetTableName("T");
    t->SetIndexFieldNames("ID");
    t->Open();
    return t;
  }

  std::string FName;
  std::unique_ptr<TZDXDatabase> FDatabase;
  std::unique_ptr<TZDXTable> FFirst;
  std::unique_ptr<TZDXTable> FSecond;
};

class RecordLockCursorsTest : public sqltest::FileDatabaseTest {
 protected:
  // The file is made and filled by a connection that is gone again before a
  // test starts: whether this process has the file open when it forks is each
  // case's own choice.
  void SetUp() override {
    FileDatabaseTest::SetUp();
    CreateFile("reclock");
    std::unique_ptr<TZDXDatabase> maker = Connect("maker", File());
    Exec("maker", "CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), PRIMARY KEY (ID))");
    Exec("maker", "INSERT INTO T VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    maker->SetConnected(false);
  }
  std::string File() const { return FileDatabaseTest::File("reclock"); }

  // "ok", the cursor result code of the EZDXEngineError Step raises, or the
  // native code of another error.
  template <typename F>
  static std::string Outcome(F&& Step) {
    try {
      Step();
    } catch (const EZDXEngineError& e) {
      return std::to_string(e.ErrorCode);
    } catch (const EZDXException& e) {
      return "error " + std::to_string(e.NativeError) + " " + e.Message();
    }
    return "ok";
  }

  // What the database Db is let do to row 1, undone again where it passed so
  // that every attempt meets the same row: "update <outcome> delete <outcome>
  // locked <0|1> edit <outcome> row <row 1's name>".
  static std::string ChangesOfRowOne(const std::string& Db) {
    const auto undone = [&](const std::string& Result, const char* Undo) {
      if (Result == "ok") Exec(Db, Undo);
      return Result;
    };
    std::string out = "update " + undone(Outcome([&] { Exec(Db, "UPDATE T SET NAME = 'x' WHERE ID = 1"); }),
                                         "UPDATE T SET NAME = 'a' WHERE ID = 1");
    out += " delete " + undone(Outcome([&] { Exec(Db, "DELETE FROM T WHERE ID = 1"); }),
                               "INSERT INTO T VALUES (1, 'a')");
    TZDXTable t;
    t.SetDatabaseName(Db);
    t.SetTableName("T");
    t.SetIndexFieldNames("ID");
    t.Open();
    t.First();
    out += " locked " + std::string(t.IsRecordLocked() ? "1" : "0");
    out += " edit " + undone(Outcome([&] {
                               t.Edit();
                               t.FieldByName("NAME").SetAsString("y");
                               t.Post();
                             }),
                             "UPDATE T SET NAME = 'a' WHERE ID = 1");
    if (t.State() != data::dsBrowse) t.Cancel();
    t.Close();
    return out + " row " + Rows(Db, "SELECT NAME FROM T WHERE ID = 1");
  }

  static std::string Refused() {
    const std::string code = std::to_string(crRecordLocked);
    return "update " + code + " delete " + code + " locked 1 edit " + code + " row |a ";
  }
  static std::string Passed() { return "update ok delete ok locked 0 edit ok row |a "; }

  rtl::FakeClock FClock;
  rtl::ScopedClock FClockInstalled{FClock};
};

// The holder is a forked child that connects itself. Also one forked while this
// process has the file open: it inherits this process's database object with its
// open file, and its own connection must not join that copy, since locks of one
// open file description never conflict with each other: the child's record lock
// would not hold against this process (nor this process's against the child).
TEST_F(RecordLockCursorsTest, AnotherProcessWaitsForTheLockWhateverOtherComponentsDo) {
  for (const bool openAtFork : {false, true}) {
    SCOPED_TRACE(openAtFork ? "file open here at the fork" : "nothing open here at the fork");
    std::unique_ptr<TZDXDatabase> db;
    if (openAtFork) db = Connect("changer", File());
    for (const THolderCase& c : kHolderCases) {
      SCOPED_TRACE(c.Name);
      TForkedChild child([&](const TForkedChild::Channel& parent) {
        THolder holder("holder", File(), c);
        parent.Send('h');
        if (parent.Receive() != 'r') return 1;
        holder.Release();
        parent.Send('f');
        return parent.Receive() == 'q' ? 0 : 2;
      });
      ASSERT_TRUE(child.Started());
      ASSERT_EQ(child.Receive(), 'h');
      if (!openAtFork) db = Connect("changer", File());
      EXPECT_EQ(ChangesOfRowOne("changer"), Refused());
      child.Send('r');
      ASSERT_EQ(child.Receive(), 'f');
      EXPECT_EQ(ChangesOfRowOne("changer"), Passed());
      // Without the file open here, the next child shares no open file with this
      // process.
      if (!openAtFork) {
        db->SetConnected(false);
        db.reset();
      }
      child.Send('q');
      EXPECT_EQ(child.Wait(), 0);
    }
    if (openAtFork) db->SetConnected(false);
  }
}

TEST_F(RecordLockCursorsTest, AnotherSessionOfThisProcessWaitsForTheLockWhateverOtherComponentsDo) {
  for (const THolderCase& c : kHolderCases) {
    SCOPED_TRACE(c.Name);
    auto holder = std::make_unique<THolder>("holder", File(), c);
    std::unique_ptr<TZDXDatabase> db = Connect("changer", File());
    EXPECT_EQ(ChangesOfRowOne("changer"), Refused());
    holder->Release();
    EXPECT_EQ(ChangesOfRowOne("changer"), Passed());
    holder.reset();
    db->SetConnected(false);
  }
}

}  // namespace
