// BLOB and memo values stay each record's own while record buffers come and go:
// a table component edits records (posted or cancelled, through the fields or a
// written stream), holds a read stream open across other work, and is closed and
// opened again, while a kept look-up opens and closes the same table at each run
// and other ones read the values. Every value read must be the model's.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "engine/access/components/ZDXTable.h"
#include "platform/data/BlobFields.h"
#include "support/TestScale.h"
#include "tests/sql/FileDatabaseTest.h"

namespace {

class BlobCacheLookupTest : public sqltest::FileDatabaseTest {};

using Cell = std::optional<std::string>;

std::string Shown(const Cell& V) { return V ? *V : "NULL"; }
std::string Shown(data::TField& F) { return F.IsNull() ? std::string("NULL") : F.AsString(); }

TEST_F(BlobCacheLookupTest, EveryReadShowsTheRecordsOwnValue) {
  for (const char* database : {"main", "MEMORY"}) {
    SCOPED_TRACE(database);
    std::unique_ptr<TZDXDatabase> db;
    TZDXDatabase memory;
    if (std::string(database) == "main") {
      CreateFile("blobs");
      db = Connect("main", File("blobs"));
    } else {
      memory.SetDatabaseName("MEMORY");
      memory.SetTemporary(true);
      memory.Open();
    }
    Exec(database, "CREATE TABLE T (ID INTEGER, B BLOB, M MEMO, PRIMARY KEY (ID))");
    std::mt19937 rng(7);
    const auto randomValue = [&]() -> Cell {
      if (rng() % 5 == 0) return std::nullopt;
      // Now and then larger than a page: stored in a chain of its own.
      const std::size_t n = rng() % 4 == 0 ? 5000 + rng() % 5000 : 1 + rng() % 40;
      std::string s(n, 'a');
      for (char& ch : s) ch = static_cast<char>('a' + rng() % 26);
      return s;
    };
    const auto set = [](data::TField& F, const Cell& V) {
      if (V)
        F.SetAsString(*V);
      else
        F.Clear();
    };
    std::map<int, std::pair<Cell, Cell>> model;
    TZDXTable t;
    t.SetDatabaseName(database);
    t.SetTableName("T");
    t.Open();
    for (int id = 1; id <= 12; ++id) {
      t.Append();
      t.FieldByName("ID").SetAsInteger(id);
      model[id] = {randomValue(), randomValue()};
      set(t.FieldByName("B"), model[id].first);
      set(t.FieldByName("M"), model[id].second);
      t.Post();
    }
    TZDXQuery kept;
    kept.SetDatabaseName(database);
    kept.SQL().SetText("SELECT ID, B, M FROM T WHERE ID = :ID");
    const auto lookUp = [&](int Id) {
      SCOPED_TRACE("look-up of " + std::to_string(Id));
      kept.Close();
      kept.ParamByName("ID").SetAsInteger(Id);
      kept.Open();
      ASSERT_FALSE(kept.Eof());
      EXPECT_EQ(Shown(kept.FieldByName("B")), Shown(model[Id].first));
      EXPECT_EQ(Shown(kept.FieldByName("M")), Shown(model[Id].second));
    };
    const auto go = [&](int Id) {
      ASSERT_TRUE(t.Locate("ID", rtl::Variant::FromInteger(Id), 0));
    };
    const int rounds = ScaledRounds(400);
    for (int round = 0; round < rounds; ++round) {
      const int id = 1 + static_cast<int>(rng() % model.size());
      SCOPED_TRACE("round " + std::to_string(round) + ", record " + std::to_string(id));
      if (!t.Active()) t.Open();
      switch (rng() % 7) {
        case 0:
        case 1: {  // edited through the fields, posted or cancelled
          go(id);
          t.Edit();
          const Cell b = randomValue(), m = randomValue();
          set(t.FieldByName("B"), b);
          set(t.FieldByName("M"), m);
          // The edited values read back before the post or cancel.
          EXPECT_EQ(Shown(t.FieldByName("B")), Shown(b));
          lookUp(id);
          if (rng() % 2 == 0) {
            t.Post();
            model[id] = {b, m};
          } else {
            t.Cancel();
          }
          break;
        }
        case 2: {  // written through a stream, posted or cancelled
          go(id);
          t.Edit();
          const std::string bytes = randomValue().value_or("y");
          {
            std::unique_ptr<rtl::TStream> s = t.CreateBlobStream(&t.FieldByName("B"), data::bmWrite);
            s->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
          }
          if (rng() % 2 == 0) {
            t.Post();
            model[id].first = bytes;
          } else {
            t.Cancel();
          }
          break;
        }
        case 3: {  // a read stream held open while other records are looked up
          go(id);
          std::unique_ptr<rtl::TStream> s = t.CreateBlobStream(&t.FieldByName("M"), data::bmRead);
          for (int k = 0; k < 3; ++k) lookUp(1 + static_cast<int>(rng() % model.size()));
          std::string bytes(static_cast<std::size_t>(s->Size()), '\0');
          s->Seek(0, rtl::soBeginning);
          s->ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
          EXPECT_EQ(bytes, model[id].second.value_or(""));
          break;
        }
        case 4:  // the component closed with its buffers
          t.Close();
          break;
        case 5:  // every record read through the component
          for (t.First(); !t.Eof(); t.Next()) {
            const int at = t.FieldByName("ID").AsInteger();
            EXPECT_EQ(Shown(t.FieldByName("B")), Shown(model[at].first)) << at;
            EXPECT_EQ(Shown(t.FieldByName("M")), Shown(model[at].second)) << at;
          }
          break;
        default:
          lookUp(id);
          break;
      }
      if (HasFatalFailure()) return;
    }
    kept.Close();
    t.Close();
    Exec(database, "DROP TABLE T");
  }
}

}  // namespace
