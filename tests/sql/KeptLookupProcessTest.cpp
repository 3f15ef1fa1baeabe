// One row looked up again and again through a kept read-only query with a
// parameter, as a document list shows one document, while another process
// changes the table: every commit that process finished before a look-up shows in
// that look-up, and a writer waiting for its lock between look-ups gets it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/components/ZDXTable.h"
#include "engine/storage/disk/ZDXDiskEngineFormat.h"
#include "platform/os/File.h"
#include "tests/sql/FileDatabaseTest.h"

namespace {

class KeptLookupProcessTest : public sqltest::FileDatabaseTest {
 public:
  // The file is made and filled by a connection that is gone again before a test
  // starts its other processes: a child forked while this process has the file
  // open would share its open file, and with it its locks.
  void SetUp() override {
    FileDatabaseTest::SetUp();
    CreateFile("lookup");
    std::unique_ptr<TZDXDatabase> maker = Connect("maker", File());
    Exec("maker", "CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), N INTEGER, PRIMARY KEY (ID))");
    Exec("maker", "CREATE INDEX IX_NAME ON T (NAME)");
    Exec("maker", "INSERT INTO T VALUES (1, 'a', 0), (2, 'b', 0), (3, 'c', 0)");
    maker->SetConnected(false);
  }
  // This process's connection and kept query, after its children are started.
  void ConnectHere() {
    FMain = Connect("main", File());
    FQuery = std::make_unique<TZDXQuery>();
    FQuery->SetDatabaseName("main");
    FQuery->SetReadOnly(true);
    FQuery->SQL().SetText("SELECT * FROM T WHERE ID = :ID");
  }
  void TearDown() override {
    FQuery.reset();
    FMain.reset();
    FileDatabaseTest::TearDown();
  }
  std::string File() const { return FileDatabaseTest::File("lookup"); }
  // The row of Id through the kept query, as the benchmark's look-up reads it.
  std::string Lookup(int Id) {
    FQuery->Close();
    FQuery->Params().ParamByName("ID").SetAsInteger(Id);
    FQuery->Open();
    std::string row = RowsOf(*FQuery);
    FQuery->Close();
    return row;
  }

  std::unique_ptr<TZDXDatabase> FMain;
  std::unique_ptr<TZDXQuery> FQuery;
};

// Each change is committed by another process between two look-ups of the same
// kept query: rows changed, added and removed, and the table restructured under
// it (its indexes, its columns, the table made anew).
TEST_F(KeptLookupProcessTest, EveryCommitOfAnotherProcessShowsAtTheNextLookup) {
  const struct {
    const char* Change;
    std::vector<std::string> Statements;
    std::vector<std::string> Rows;  // of IDs 1, 2 and 4
  } steps[] = {
      {"a row changed", {"UPDATE T SET NAME = 'z', N = 5 WHERE ID = 2"}, {"|1 a 0 ", "|2 z 5 ", ""}},
      {"a row added", {"INSERT INTO T VALUES (4, 'd', 7)"}, {"|1 a 0 ", "|2 z 5 ", "|4 d 7 "}},
      {"a row removed", {"DELETE FROM T WHERE ID = 1"}, {"", "|2 z 5 ", "|4 d 7 "}},
      {"an index dropped", {"DROP INDEX T.IX_NAME", "UPDATE T SET N = 8 WHERE ID = 4"}, {"", "|2 z 5 ", "|4 d 8 "}},
      {"an index made", {"CREATE INDEX IX_N ON T (N)", "INSERT INTO T VALUES (1, 'e', 1)"},
       {"|1 e 1 ", "|2 z 5 ", "|4 d 8 "}},
      {"a column added", {"ALTER TABLE T ADD (EXTRA INTEGER)", "UPDATE T SET EXTRA = 9 WHERE ID = 2"},
       {"|1 e 1 NULL ", "|2 z 5 9 ", "|4 d 8 NULL "}},
      {"emptied and filled", {"TRUNCATE TABLE T", "INSERT INTO T VALUES (2, 'y', 3, 4)"}, {"", "|2 y 3 4 ", ""}},
      {"made anew",
       {"DROP TABLE T", "CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), N INTEGER, PRIMARY KEY (ID))",
        "INSERT INTO T VALUES (4, 'w', 2)"},
       {"", "", "|4 w 2 "}},
  };
  const std::string file = File();
  TForkedChild writer([&](const TForkedChild::Channel& parent) {
    std::unique_ptr<TZDXDatabase> db = Connect("writer", file);
    for (const auto& s : steps) {
      if (parent.Receive() != 's') return 1;
      for (const std::string& statement : s.Statements) Exec("writer", statement);
      parent.Send('k');
    }
    db->SetConnected(false);
    return 0;
  });
  ASSERT_TRUE(writer.Started());
  ConnectHere();
  EXPECT_EQ(Lookup(2), "|2 b 0 ");
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Change);
    writer.Send('s');
    ASSERT_EQ(writer.Receive(), 'k');
    EXPECT_EQ(OutcomeOf([&] { return Lookup(1); }), s.Rows[0]);
    EXPECT_EQ(OutcomeOf([&] { return Lookup(2); }), s.Rows[1]);
    EXPECT_EQ(OutcomeOf([&] { return Lookup(4); }), s.Rows[2]);
  }
  EXPECT_EQ(writer.Wait(), 0);
}

// Look-ups back to back hold the table's shared lock most of the time; another
// process's updates, each waiting for its write lock, all get through within a
// bound, and every look-up shows a count the writer had committed, never less
// than the one before.
TEST_F(KeptLookupProcessTest, AWriterBetweenLookupsIsNotStarved) {
  constexpr int kUpdates = 20;
  const std::string file = File();
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  TForkedChild child([&](const TForkedChild::Channel& parent) {
    ::close(done[0]);
    std::unique_ptr<TZDXDatabase> db = Connect("writer", file);
    if (parent.Receive() != 'g') return 2;
    for (int i = 0; i < kUpdates; ++i) Exec("writer", "UPDATE T SET N = N + 1 WHERE ID = 2");
    db->SetConnected(false);
    const char c = 'd';
    return ::write(done[1], &c, 1) == 1 ? 0 : 1;
  });
  ::close(done[1]);
  ASSERT_TRUE(child.Started());
  ConnectHere();
  EXPECT_EQ(Lookup(2), "|2 b 0 ");
  child.Send('g');
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int last = 0, lookups = 0;
  bool finished = false;
  while (!finished && std::chrono::steady_clock::now() < deadline) {
    pollfd p{done[0], POLLIN, 0};
    finished = ::poll(&p, 1, 0) == 1;
    const std::string row = Lookup(2);
    ++lookups;
    const int n = std::stoi(row.substr(row.rfind(' ', row.size() - 2) + 1));
    ASSERT_GE(n, last) << row;
    last = n;
  }
  ::close(done[0]);
  EXPECT_TRUE(finished) << "the writer got " << last << " of " << kUpdates << " updates through, "
                        << lookups << " look-ups";
  if (!finished) child.Kill();
  EXPECT_EQ(child.Wait(), finished ? 0 : -1);
  EXPECT_EQ(Lookup(2), "|2 b " + std::to_string(kUpdates) + " ");
}

// An open that meets another process's exclusive hold of the table waits for it,
// and then works with the table as that process left it: an index the other
// process added meanwhile takes the rows this open's table adds.
TEST_F(KeptLookupProcessTest, AnOpenWaitingForARestructureUsesTheTableAsRestructured) {
  const std::string file = File();
  TForkedChild child([&](const TForkedChild::Channel& parent) {
    std::unique_ptr<TZDXDatabase> db = Connect("child", file);
    TZDXTable exclusive;
    exclusive.SetDatabaseName("child");
    exclusive.SetTableName("T");
    exclusive.SetExclusive(true);
    exclusive.Open();
    parent.Send('x');
    if (parent.Receive() != 'g') return 1;
    // The parent's open holds the tables byte from before it reads the table until
    // its lock is granted: once that byte is held, the open is under way, and the
    // index is added while it waits (well within that wait's bound).
    const std::unique_ptr<os::IFile> probe =
        os::FileSystem().Open(file, os::TFileAccess::Read, os::TFileCreation::OpenExisting);
    const std::int64_t tablesByte = TZDXFileLayout::ForHeaderAt(0).TablesByte();
    bool opening = false;
    for (int i = 0; i < 1000 && !opening; ++i) {
      if (probe->ProbeRange(tablesByte, 1, opening) != 0) return 2;
      if (!opening) ::usleep(10 * 1000);
    }
    if (!opening) return 3;
    ::usleep(300 * 1000);
    exclusive.AddIndex("IX_N", "N", {});
    exclusive.Close();
    db->SetConnected(false);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'x');
  ConnectHere();
  child.Send('g');
  {
    TZDXTable t;
    t.SetDatabaseName("main");
    t.SetTableName("T");
    const auto start = std::chrono::steady_clock::now();
    t.Open();
    // It waited for the other process's exclusive hold.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    t.AppendRecord({rtl::Variant::FromInteger(9), rtl::Variant::FromString("n"), rtl::Variant::FromInteger(7)});
    t.Close();
  }
  EXPECT_EQ(child.Wait(), 0);
  TZDXTable byN;
  byN.SetDatabaseName("main");
  byN.SetTableName("T");
  byN.SetIndexName("IX_N");
  byN.Open();
  EXPECT_EQ(RowsOf(byN), "|1 a 0 |2 b 0 |3 c 0 |9 n 7 ");
  byN.Close();
}

}  // namespace
