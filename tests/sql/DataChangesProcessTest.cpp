// Data changes inside a transaction, seen from a second process: the rows that
// INSERT (VALUES or SELECT), UPDATE and DELETE change stay unseen by the other
// process until COMMIT and are gone after ROLLBACK, all through SQL.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/access/components/ZDXQuery.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/local/ZDXLocalSession.h"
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

  // The page manager of a disk database component's file.
  static TZDXDiskPageManager& DiskPagesOf(TZDXDatabase& Db) {
    auto* local = dynamic_cast<TZDXLocalSession*>(Db.Handle());
    auto* disk =
        local != nullptr ? dynamic_cast<TZDXDiskDatabaseData*>(local->DatabaseData()) : nullptr;
    if (disk == nullptr) throw std::runtime_error("not a disk database");
    return *disk->DiskPageManager();
  }
  // T opened on DOC of Database, filtered to the rows of category 7.
  static void OpenCategory7(TZDXTable& T, const std::string& Database) {
    T.SetDatabaseName(Database);
    T.SetTableName("DOC");
    T.SetFilter("CAT = 7");
    T.SetFiltered(true);
    T.Open();
  }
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

// A list of one category in physical order (a table filtered on a column with an
// index of its own, whose walk goes on from the index entry its last move found)
// while the table changes between moves: through the walking connection, in a
// transaction that stays open over some moves and then commits or rolls back, in
// one rolled back at once; on a multi-user file also through another connection
// of this process and committed by another process. Each row the walk meets
// exists and belongs to the category as the walk meets it, none comes twice, and
// every row of the category nothing touched during the walk is met; on a disk
// file shared or not, an encrypted one, a memory and a temporary database. The disk
// files once more with a cache of a few pages, where a forward walk reads the pages
// of the rows it meets next together, ahead of its moves.
TEST_F(DataChangeTransactionTest, ACategoryWalkSeesChangesBetweenItsMoves) {
  const std::pair<std::string, bool> kinds[] = {
      {"shared", false},    {"single", false}, {"encrypted", false}, {"MEMORY", false},
      {"temporary", false}, {"shared", true},  {"single", true},     {"encrypted", true}};
  for (const auto& [kind, fewPages] : kinds) {
    SCOPED_TRACE(kind + (fewPages ? " with few pages cached" : ""));
    const bool shared = kind == "shared";
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(File(kind)).parent_path()))
      if (entry.path().filename().string().starts_with(kind + ".zdx"))
        std::filesystem::remove(entry.path());
    const std::unique_ptr<TZDXDatabase> db = OpenKind(kind, shared);
    TZDXDiskPageManager* pages = fewPages ? &DiskPagesOf(*db) : nullptr;
    if (pages != nullptr) pages->SetCacheCapacity(4);
    const auto exec = [&](const std::string& Sql) { Exec(kind, Sql); };
    exec("CREATE TABLE DOC (ID INTEGER, CAT INTEGER, PAD VARCHAR(200))");
    // Rows large enough and the category rare enough that its index positions the walk.
    const std::string pad = "'" + std::string(150, 'p') + "'";
    std::map<int, int> cats;
    for (int block = 0; block < 10; ++block) {
      std::string values;
      for (int i = block * 200; i < block * 200 + 200; ++i) {
        values += std::string(values.empty() ? "" : ", ") + "(" + std::to_string(i) + ", " + std::to_string(i % 50) + ", " + pad + ")";
        cats[i] = i % 50;
      }
      exec("INSERT INTO DOC VALUES " + values);
    }
    exec("CREATE INDEX IX_CAT ON DOC (CAT)");
    // Another connection of this process, on a shared file.
    std::optional<Connection> other;
    if (shared) other.emplace("other", File(kind));
    const auto changer = [&](const std::string& Sql) { other ? other->Exec(Sql) : exec(Sql); };
    std::mt19937 rng(7007);
    int nextID = 2000;
    const auto anyRow = [&](int cat) {
      std::vector<int> ids;
      for (const auto& [id, c] : cats)
        if (cat < 0 || c == cat) ids.push_back(id);
      return ids.empty() ? -1 : ids[rng() % ids.size()];
    };
    TZDXTable t;
    OpenCategory7(t, kind);
    // A transaction left open over some moves: the rows it touched may show
    // either way until it ends.
    std::map<int, int> beforePending;
    std::set<int> pending;
    int pendingMoves = 0;
    for (int walk = 0; walk < 8; ++walk) {
      SCOPED_TRACE("walk " + std::to_string(walk));
      const bool forward = walk % 2 == 0;
      std::set<int> untouched, seen;
      for (const auto& [id, c] : cats)
        if (c == 7 && !pending.contains(id)) untouched.insert(id);
      const int quiet = static_cast<int>(rng() % 12);
      forward ? t.First() : t.Last();
      for (int step = 0; !(forward ? t.Eof() : t.Bof()) && step < 1000; ++step) {
        const int id = t.FieldByName("ID").AsInteger();
        EXPECT_EQ(t.FieldByName("CAT").AsInteger(), 7) << id;
        if (!pending.contains(id)) {
          EXPECT_TRUE(cats.contains(id) && cats[id] == 7) << id;
        }
        EXPECT_TRUE(seen.insert(id).second) << id << " twice";
        if (!pending.empty() && --pendingMoves <= 0) {
          if (rng() % 2) {
            changer("COMMIT");
          } else {
            changer("ROLLBACK");
            cats = beforePending;
          }
          pending.clear();
        } else if (pending.empty() && step > quiet && rng() % 3 == 0) {
          // Changes of the current row, the rows of the category and the others.
          std::vector<std::string> statements;
          std::set<int> touched;
          const auto set = [&](int row, int cat) {
            if (row < 0) return;
            statements.push_back("UPDATE DOC SET CAT = " + std::to_string(cat) + " WHERE ID = " + std::to_string(row));
            cats[row] = cat;
            touched.insert(row);
          };
          const auto drop = [&](int row) {
            if (row < 0 || !cats.contains(row)) return;
            statements.push_back("DELETE FROM DOC WHERE ID = " + std::to_string(row));
            cats.erase(row);
            touched.insert(row);
          };
          const std::map<int, int> before = cats;
          for (int n = 1 + static_cast<int>(rng() % 2); n > 0; --n) {
            switch (rng() % 6) {
              case 0: {
                const int cat = rng() % 2 ? 7 : static_cast<int>(rng() % 50);
                statements.push_back("INSERT INTO DOC VALUES (" + std::to_string(nextID) + ", " + std::to_string(cat) + ", " + pad + ")");
                touched.insert(nextID);
                cats[nextID++] = cat;
                break;
              }
              case 1: drop(id); break;
              case 2:
                if (cats.contains(id)) set(id, 8);
                break;
              case 3: set(anyRow(-1), 7); break;
              case 4: set(anyRow(7), 9); break;
              default: drop(anyRow(7)); break;
            }
          }
          for (const int row : touched) untouched.erase(row);
          switch (rng() % 4) {
            case 0:
              if (shared) {
                ExecElsewhere(File(kind), statements);
                break;
              }
              [[fallthrough]];
            case 1:
              for (const std::string& s : statements) changer(s);
              break;
            case 2:
              changer("START TRANSACTION");
              for (const std::string& s : statements) changer(s);
              beforePending = before;
              pending = touched;
              pendingMoves = 1 + static_cast<int>(rng() % 4);
              break;
            default:
              // Rolled back (elsewhere too): nothing changes.
              if (shared)
                ExecElsewhere(File(kind), {"START TRANSACTION", "DELETE FROM DOC WHERE CAT = 7",
                                           "INSERT INTO DOC VALUES (-1, 7, 'r')", "ROLLBACK"});
              changer("START TRANSACTION");
              changer("UPDATE DOC SET CAT = 7 WHERE ID < 60");
              changer("ROLLBACK");
              for (const std::string& s : statements) exec(s);
              break;
          }
        }
        forward ? t.Next() : t.Prior();
      }
      for (const int id : untouched) EXPECT_TRUE(seen.contains(id)) << id << " not met";
    }
    if (!pending.empty()) changer("COMMIT");
    if (pages != nullptr) {
      EXPECT_GT(pages->PagesReadAhead(), 0u);
    }
    t.Close();
    other.reset();
    db->Close();
  }
}

// A walk through one category of a shared file, with a cache of a few pages, reads
// the pages of the rows it meets next together with the one it needs; another
// process's commit between two moves changes a row on a page read so: the walk shows
// the row as committed, not as it was read ahead.
TEST_F(DataChangeTransactionTest, RowsReadAheadShowAnotherProcessesCommit) {
  const std::string kind = "shared";
  const std::unique_ptr<TZDXDatabase> db = OpenKind(kind, true);
  Exec(kind, "CREATE TABLE DOC (ID INTEGER, CAT INTEGER, PAD VARCHAR(200))");
  // Rows of category 7 a few pages apart, few enough that its index positions the walk.
  for (int block = 0; block < 8; ++block) {
    std::string values;
    for (int i = block * 200; i < block * 200 + 200; ++i)
      values += std::string(values.empty() ? "" : ", ") + "(" + std::to_string(i) + ", " +
                std::to_string(i % 64 == 0 ? 7 : 20 + i % 30) + ", '" + std::string(150, 'p') +
                "')";
    Exec(kind, "INSERT INTO DOC VALUES " + values);
  }
  Exec(kind, "CREATE INDEX IX_CAT ON DOC (CAT)");
  TZDXDiskPageManager& pages = DiskPagesOf(*db);
  pages.SetCacheCapacity(4);
  pages.DropIdleSharedPages();
  TZDXTable t;
  OpenCategory7(t, kind);
  t.First();
  std::vector<int> seen;
  for (int id = 0; !t.Eof(); t.Next(), id += 64) {
    ASSERT_EQ(t.FieldByName("ID").AsInteger(), id);
    const std::string pad = t.FieldByName("PAD").AsString();
    EXPECT_EQ(pad, id == 384 || id == 448 ? "changed" : std::string(150, 'p')) << id;
    if (id == 256) {
      // The walk has read ahead by now; the rows two and three moves on change.
      ASSERT_GT(pages.PagesReadAhead(), 0u);
      ExecElsewhere(File(kind), {"UPDATE DOC SET PAD = 'changed' WHERE ID = 384 OR ID = 448"});
    }
    seen.push_back(id);
  }
  EXPECT_EQ(seen.size(), 25u);
  t.Close();
  db->Close();
}

}  // namespace
