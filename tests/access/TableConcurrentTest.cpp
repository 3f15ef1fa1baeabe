// Threads with database components of their own opening one table of one file at
// the same time: every cursor of the table shares the table's definition lists, and
// the first open after a change builds the list of visible fields, so opens and
// closes on several threads must neither race nor see each other's work half done.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "DatabaseTestSupport.h"
#include "engine/access/components/ZDXTable.h"
#include "platform/data/Field.h"

namespace {

class TableConcurrentTest : public accesstest::DatabaseFolderTest {};

// The table is built and closed once by its own database component; then three reader threads and
// one writer thread each open a database component of their own on the same file, and a last
// component checks the count once all are joined.
TEST_F(TableConcurrentTest, ThreadsOpenReadAndFillOneTable) {
  CreateFile("shared.zdx");
  const std::string file = Path("shared.zdx");
  constexpr int kStartRows = 20;
  {
    auto db = MakeDatabase("Maker", file);
    db->Open();
    TZDXTable t;
    t.SetDatabaseName("Maker");
    t.SetTableName("PEOPLE");
    // ID is an AutoInc, so neither this loop nor the writer sets it.
    t.AdvFieldDefs().Add("ID", aftAutoInc, 0, true);
    t.AdvFieldDefs().Add("DEPT", aftInteger, 0, false);
    t.AdvFieldDefs().Add("NAME", aftString, 20, false);
    t.AdvIndexDefs().Add("PK_PEOPLE", "ID", data::ixPrimary | data::ixUnique);
    t.AdvIndexDefs().Add("IX_NAME", "NAME", 0);
    t.CreateTable();
    t.Open();
    for (int i = 0; i < kStartRows; ++i) {
      t.Append();
      t.FieldByName("DEPT").SetAsInteger(i % 3);
      // Every name starts with "N", which each reader checks on every row it reads.
      t.FieldByName("NAME").SetAsString("N" + std::to_string(i));
      t.Post();
    }
    t.Close();
    db->Close();
  }

  constexpr int kReaders = 3;
  constexpr int kRounds = 12;
  constexpr int kAppends = 30;
  // Threads update the count at once, so it is atomic; each thread body catches its own
  // exceptions, since one escaping a std::thread's function calls std::terminate.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      try {
        const std::string name = "Reader" + std::to_string(r);
        auto db = MakeDatabase(name, file);
        db->Open();
        for (int round = 0; round < kRounds; ++round) {
          // A new table component in each round makes every round a fresh open over the shared
          // definitions.
          TZDXTable t;
          t.SetDatabaseName(name);
          t.SetTableName("PEOPLE");
          t.Open();
          EXPECT_EQ(t.FieldCount(), 3);
          EXPECT_EQ(t.FieldDefs().Count(), 3);
          int rows = 0;
          for (t.First(); !t.Eof(); t.Next()) {
            EXPECT_EQ(t.FieldByName("NAME").AsString().substr(0, 1), "N");
            ++rows;
          }
          // The writer's appends may or may not be visible yet, so a reader sees anywhere from 20
          // rows up to 20 + 30 = 50.
          EXPECT_GE(rows, kStartRows);
          t.Close();
        }
        db->Close();
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        ++failures;
      }
    });
  }
  threads.emplace_back([&] {
    try {
      auto db = MakeDatabase("Writer", file);
      db->Open();
      TZDXTable t;
      t.SetDatabaseName("Writer");
      t.SetTableName("PEOPLE");
      t.Open();
      for (int i = 0; i < kAppends; ++i) {
        t.Append();
        t.FieldByName("DEPT").SetAsInteger(7);
        // Names continue the sequence, N20 to N49.
        t.FieldByName("NAME").SetAsString("N" + std::to_string(kStartRows + i));
        t.Post();
      }
      t.Close();
      db->Close();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      ++failures;
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);

  auto db = MakeDatabase("Checker", file);
  db->Open();
  TZDXTable t;
  t.SetDatabaseName("Checker");
  t.SetTableName("PEOPLE");
  t.Open();
  // 20 rows made first plus 30 appended gives 50.
  EXPECT_EQ(t.RecordCount(), kStartRows + kAppends);
  t.Close();
  db->Close();
}

}  // namespace
