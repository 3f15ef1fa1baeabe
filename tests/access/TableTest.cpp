// The table component: index selection, key mode, nearest search, ranges, the
// master link, Exists, and the structure operations with their checks, their
// refusals inside a transaction and the exclusive lock AddIndex waits for.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DataSetSupport.h"
#include "TableFixture.h"
#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/storage/table/ZDXBaseEngineRecordBitmap.h"
#include "engine/storage/table/ZDXLockType.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/NumericFields.h"
#include "platform/data/StringFields.h"
#include "platform/rtl/Clock.h"
#include "support/TempPattern.h"
#include "tests/platform/ForkedChild.h"

using dst::NativeError;

namespace {

template <typename F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    // The text as raised, without the " - Native error: n" an engine error adds.
    const std::string m = e.Message();
    return m.substr(0, m.find(" - Native error: "));
  }
  return {};
}

// PEOPLE: ID autoincrement primary key, DEPT integer, NAME string(20); indexes
// IX_NAME (NAME) and IX_DEPT_NAME (DEPT; NAME).
void DefinePeople(TZDXTable& t) {
  t.AdvFieldDefs().Add("ID", aftAutoInc, 0, true);
  t.AdvFieldDefs().Add("DEPT", aftInteger, 0, false);
  t.AdvFieldDefs().Add("NAME", aftString, 20, false);
  t.AdvIndexDefs().Add("PK_PEOPLE", "ID", data::ixPrimary | data::ixUnique);
  t.AdvIndexDefs().Add("IX_NAME", "NAME", 0);
  t.AdvIndexDefs().Add("IX_DEPT_NAME", "DEPT;NAME", 0);
}

struct Person {
  int Dept;
  const char* Name;
};

class TableTest : public accesstest::TableFixture<::testing::TestWithParam<std::string>> {
 protected:
  std::string DatabaseKind() const override { return GetParam(); }
  // PEOPLE made and filled in this order, then opened.
  std::unique_ptr<TZDXTable> People(const std::vector<Person>& Rows, const std::string& Name = "PEOPLE") {
    auto t = Table(Name);
    DefinePeople(*t);
    t->CreateTable();
    FMade.push_back(Name);
    t->Open();
    for (const Person& p : Rows) {
      t->Append();
      t->FieldByName("DEPT").SetAsInteger(p.Dept);
      t->FieldByName("NAME").SetAsString(p.Name);
      t->Post();
    }
    return t;
  }
  // Made by the engine's own cursor, not a dataset, from these definitions.
  void CreateThroughCursor(const std::string& Name, const TZDXAdvFieldDefs& Adv) {
    TZDXFieldDefs fields;
    TZDXIndexDefs indexes;
    TZDXConstraintDefs constraints;
    AdvFieldDefsToZDXFieldDefs(Adv, fields, indexes, constraints, false);
    TZDXDatabase* db = ZDXDefaultSession()->OpenDatabase(FDatabase->Name());
    TZDXLocalCursor c;
    c.SetSession(db->Handle());
    c.SetTableName(Name);
    c.CreateTable(fields, indexes, constraints);
    ZDXDefaultSession()->CloseDatabase(db);
    FMade.push_back(Name);
  }
  // The showings of AFreshCursorShowsTheTableAsAnOpenWould.
  void ShowFreshCursorTwice();
  static std::vector<std::string> Names(TZDXTable& t) {
    std::vector<std::string> names;
    for (t.First(); !t.Eof(); t.Next()) names.push_back(t.FieldByName("NAME").AsString());
    return names;
  }
  static std::string Current(TZDXTable& t) { return t.FieldByName("NAME").AsString(); }
};

INSTANTIATE_TEST_SUITE_P(Kinds, TableTest, ::testing::Values("MEMORY", "DISK"));

const std::vector<Person> kStaff = {{2, "Cid"}, {1, "Bea"}, {1, "Ann"}, {2, "Dan"}, {3, "Eve"}};

// An open table shown through a fresh cursor stands as a close and an open
// would leave it, but no event runs: its rows from the start, those another
// component added too, its filter in force, the place reached on the old cursor
// gone. Shown afresh twice, the table's first cursor, let go of at the first
// showing, serves the second: nothing it showed or was set to (its place, its
// filter, a record filter, a bookmark's record) shows through it again. While a
// record is edited, with an index chosen or with a calculated field it is
// refused, and nothing changes. A table emptied through its cursor and shown so
// stands as one read afresh, and takes rows as it would. The temporary engine,
// whose records are not edited, runs the showings alone.
void TableTest::ShowFreshCursorTwice() {
  data::TBookmark mark;
  // Where the table stands, then where the bookmark of Cid leads, then its rows.
  const auto state = [&mark](TZDXTable& T) {
    std::string out = (T.Bof() ? "bof " : "") + std::string(T.Eof() ? "eof " : "") + "at " +
                      (T.IsEmpty() ? std::string("none") : Current(T)) + " of " + std::to_string(T.RecordCount());
    if (!mark.empty()) {
      out += T.BookmarkValid(mark) ? " mark valid" : " mark gone";
      std::string at;
      const std::string error = MessageOf([&] {
        T.GotoBookmark(mark);
        at = Current(T);
      });
      out += " mark at " + (error.empty() ? at : error);
    }
    for (const std::string& n : Names(T)) out += " " + n;
    return out;
  };
  const auto filter = [](TZDXTable& T, const char* Filter) {
    T.SetFilter(Filter);
    T.SetFiltered(*Filter != '\0');
  };
  const struct {
    const char* Name;
    // Set before the showing of each round (0, 1).
    std::function<void(TZDXTable&, int)> Set;
    // Shown as a table its caller has just emptied.
    bool Emptied = false;
  } cases[] = {
      {"at the last record", [](TZDXTable& T, int) { T.Last(); }},
      {"filtered",
       [&](TZDXTable& T, int) {
         filter(T, "DEPT = 1");
         T.Last();
       }},
      {"filtered, then not",
       [&](TZDXTable& T, int Round) {
         filter(T, Round == 0 ? "DEPT = 1" : "");
         T.Last();
       }},
      {"filtered, then filtered otherwise",
       [&](TZDXTable& T, int Round) {
         filter(T, Round == 0 ? "DEPT = 2" : "DEPT <> 2");
         T.Next();
       }},
      {"a record filter, then none",
       [](TZDXTable& T, int Round) {
         if (Round == 0)
           T.SetOnFilterRecord([](data::TDataSet& D, bool& Accept) { Accept = D.FieldByName("DEPT").AsInteger() == 3; });
         else
           T.SetOnFilterRecord(nullptr);
         T.SetFiltered(Round == 0);
       }},
      {"a bookmark of a record filtered out, then of one shown",
       [&](TZDXTable& T, int Round) {
         filter(T, "");
         T.First();
         mark = T.GetBookmark();
         filter(T, Round == 0 ? "DEPT = 1" : "DEPT = 2");
       }},
      {"a row added by another component",
       [this](TZDXTable& T, int) {
         T.Next();
         auto other = Table("PEOPLE");
         other->Open();
         other->Append();
         other->FieldByName("DEPT").SetAsInteger(1);
         other->FieldByName("NAME").SetAsString("Abe");
         other->Post();
       }},
      {"emptied through its cursor, a row added and emptied again",
       [](TZDXTable& T, int Round) {
         if (Round == 1) {
           T.Append();
           T.FieldByName("DEPT").SetAsInteger(1);
           T.FieldByName("NAME").SetAsString("Abe");
           T.Post();
           EXPECT_EQ(Names(T), std::vector<std::string>{"Abe"});
         }
         T.Handle()->EmptyTable();
       },
       true},
  };
  for (const auto& c : cases) {
    // A table in a file is emptied as a table object taken anew, whose
    // definitions are not the lists the dataset read: it is refused there.
    if (c.Emptied && std::string(GetParam()) == "DISK") continue;
    SCOPED_TRACE(c.Name);
    mark.clear();
    auto t = People(kStaff);
    int events = 0;
    t->AfterOpen = [&](data::TDataSet&) { ++events; };
    t->BeforeScroll = [&](data::TDataSet&) { ++events; };
    t->AfterScroll = [&](data::TDataSet&) { ++events; };
    const TZDXCursor* first = t->Handle();
    data::TField* name = &t->FieldByName("NAME");
    std::string fresh;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      c.Set(*t, round);
      events = 0;
      ASSERT_TRUE(t->ShowFreshCursor(c.Emptied));
      EXPECT_EQ(events, 0);
      EXPECT_EQ(&t->FieldByName("NAME"), name);
      EXPECT_EQ(t->Handle() == first, round == 1);
      fresh = state(*t);
    }
    t->Close();
    t->Open();
    EXPECT_EQ(fresh, state(*t));
    t.reset();
    Table("PEOPLE")->DeleteTable();
    FMade.clear();
  }
}

TEST_P(TableTest, AFreshCursorShowsTheTableAsAnOpenWould) {
  ShowFreshCursorTwice();
  auto t = People(kStaff);
  t->First();
  t->Edit();
  t->FieldByName("NAME").SetAsString("Cyd");
  EXPECT_FALSE(t->ShowFreshCursor());
  t->Post();
  t->SetIndexFieldNames("NAME");
  EXPECT_FALSE(t->ShowFreshCursor());
  t->SetIndexFieldNames("");
  t->Close();
  for (const char* field : {"ID", "DEPT"}) {
    auto* f = new data::TIntegerField(t.get());
    f->SetFieldName(field);
    f->SetDataSet(t.get());
  }
  auto* twice = new data::TIntegerField(t.get());
  twice->SetFieldName("TWICE");
  twice->SetFieldKind(data::fkCalculated);
  twice->SetDataSet(t.get());
  t->OnCalcFields = [](data::TDataSet& D) { D.FieldByName("TWICE").SetAsInteger(D.FieldByName("DEPT").AsInteger() * 2); };
  t->Open();
  t->Last();
  EXPECT_FALSE(t->ShowFreshCursor());
  EXPECT_EQ(twice->AsInteger(), 6);
  t->Close();
}

// The temporary engine holds a kept query's result table, shown afresh at every
// run of the query.
class TableOnTempDatabaseTest : public TableTest {};

TEST_P(TableOnTempDatabaseTest, AFreshCursorShowsTheTableAsAnOpenWould) { ShowFreshCursorTwice(); }

INSTANTIATE_TEST_SUITE_P(Kinds, TableOnTempDatabaseTest, ::testing::Values("TEMP"));

// A component opened again takes the record bitmap its last open's view was
// kept in, emptied: over the table it opens now it stands as a new cursor's
// does, whatever view, index and table it served before.
TEST_P(TableTest, AReopenedCursorsRecordBitmapStandsAsANewOnes) {
  auto others = People({{3, "Uma"}, {1, "Ida"}}, "OTHERS");
  auto t = People(kStaff);
  t->SetIndexName("IX_NAME");
  t->SetFilter("DEPT = 1");
  t->SetFiltered(true);
  ASSERT_EQ(Names(*t), (std::vector<std::string>{"Ann", "Bea"}));
  // Counted, the view stands in its bitmap whichever scan read it.
  ASSERT_EQ(t->RecordCount(), 2);
  const TZDXRecordBitmap* kept = t->Handle()->RecordBitmap();
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(kept->Active());
  ASSERT_TRUE(kept->IndexBased());
  ASSERT_GT(kept->Size(), 0);
  t->Close();
  t->SetFiltered(false);
  t->SetIndexName("");
  t->SetTableName("OTHERS");
  t->Open();
  auto fresh = Table("OTHERS");
  fresh->Open();
  const TZDXRecordBitmap* b = t->Handle()->RecordBitmap();
  const TZDXRecordBitmap* f = fresh->Handle()->RecordBitmap();
  EXPECT_EQ(b, kept);
  EXPECT_EQ(b->Active(), f->Active());
  EXPECT_EQ(b->IndexBased(), f->IndexBased());
  EXPECT_EQ(b->TableState(), f->TableState());
  EXPECT_EQ(b->Size(), f->Size());
  EXPECT_EQ(b->GetRecordCount(), f->GetRecordCount());
  EXPECT_EQ(b->TableData(), f->TableData());
  EXPECT_EQ(Names(*t), Names(*fresh));
  for (TZDXTable* x : {t.get(), fresh.get()}) {
    x->SetFilter("DEPT = 3");
    x->SetFiltered(true);
  }
  EXPECT_EQ(Names(*t), (std::vector<std::string>{"Uma"}));
  EXPECT_EQ(t->RecordCount(), fresh->RecordCount());
}

TEST_P(TableTest, IndexByFieldNamesOrByName) {
  auto t = People(kStaff);
  t->SetIndexFieldNames("NAME");
  EXPECT_EQ(t->Handle()->IndexName(), "IX_NAME");
  EXPECT_EQ(t->IndexFieldNames(), "NAME");
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(Names(*t), (std::vector<std::string>{"Ann", "Bea", "Cid", "Dan", "Eve"}));
  t->SetIndexName("PK_PEOPLE");
  EXPECT_EQ(t->IndexFieldNames(), "");
  EXPECT_EQ(t->IndexName(), "PK_PEOPLE");
  EXPECT_EQ(Names(*t), (std::vector<std::string>{"Cid", "Bea", "Ann", "Dan", "Eve"}));
  EXPECT_EQ(t->IndexFieldCount(), 1);
  EXPECT_EQ(t->IndexFields(0)->FieldName(), "ID");
  EXPECT_NE(MessageOf([&] { t->IndexFields(1); }).find("Field index out of range"), std::string::npos);
  // Chosen while closed, the index is the one the table opens with.
  t->Close();
  t->SetIndexFieldNames("DEPT;NAME");
  t->Open();
  EXPECT_EQ(t->Handle()->IndexName(), "IX_DEPT_NAME");
  EXPECT_EQ(Names(*t), (std::vector<std::string>{"Ann", "Bea", "Cid", "Dan", "Eve"}));
  // A name taken from IndexDefs, which selecting an index refreshes, selects
  // that index.
  t->IndexDefs().Update();
  for (int i = 0; i < t->IndexDefs().Count(); ++i) {
    const std::string wanted = t->IndexDefs()[i].Name();
    t->SetIndexName(t->IndexDefs()[i].Name());
    EXPECT_EQ(t->IndexName(), wanted);
    EXPECT_EQ(t->Handle()->IndexName(), wanted);
  }
}

// Opened unread, a table shows no rows until a move places its cursor; each
// such move then reads as after an ordinary open.
TEST_P(TableTest, AnUnreadOpenShowsRowsFromTheFirstMoveOn) {
  auto t = People(kStaff);
  t->SetIndexName("IX_NAME");
  t->Last();
  t->Prior();
  const data::TBookmark dan = t->GetBookmark();
  t->Close();
  const std::vector<std::function<std::string(TZDXTable&)>> moves = {
      [](TZDXTable& u) { return (u.First(), Current(u)); },
      [](TZDXTable& u) { return (u.Last(), Current(u)); },
      [&dan](TZDXTable& u) { return (u.GotoBookmark(dan), Current(u)); },
  };
  const std::vector<std::string> expected = {"Ann", "Eve", "Dan"};
  for (std::size_t m = 0; m < moves.size(); ++m) {
    SCOPED_TRACE(m);
    t->SetOpenUnread(true);
    t->Open();
    EXPECT_TRUE(t->Eof());
    EXPECT_TRUE(t->IsEmpty());
    EXPECT_EQ(moves[m](*t), expected[m]);
    // Reading goes on from there: only Eve is last.
    t->Next();
    EXPECT_EQ(t->Eof(), m == 1);
    t->Close();
  }
  // Closed and opened again without it, the open reads as before.
  t->SetOpenUnread(false);
  t->Open();
  EXPECT_EQ(Current(*t), "Ann");
  EXPECT_EQ(Names(*t), (std::vector<std::string>{"Ann", "Bea", "Cid", "Dan", "Eve"}));
}

TEST_P(TableTest, ARefusedIndexSwitchLeavesTheTableAsItWas) {
  auto t = People(kStaff);
  t->SetIndexName("IX_DEPT_NAME");
  t->SetRange({rtl::Variant::FromInteger(1)}, {rtl::Variant::FromInteger(2)});
  for (const std::string& bad : {std::string("NO_SUCH_INDEX"), std::string("IX_NAM")}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(t->FindKey({rtl::Variant::FromInteger(2), rtl::Variant::FromString("Cid")}));
    EXPECT_EQ(NativeError([&] { t->SetIndexName(bad); }), 10325);
    EXPECT_EQ(t->IndexName(), "IX_DEPT_NAME");
    EXPECT_EQ(t->Handle()->IndexName(), "IX_DEPT_NAME");
    EXPECT_EQ(Current(*t), "Cid");
    // Order, range and key search are those of the index still selected.
    EXPECT_EQ(Names(*t), (std::vector<std::string>{"Ann", "Bea", "Cid", "Dan"}));
    EXPECT_TRUE(t->FindKey({rtl::Variant::FromInteger(2), rtl::Variant::FromString("Dan")}));
    EXPECT_EQ(Current(*t), "Dan");
  }
  // Selecting the same name again and then another one both take effect.
  t->SetIndexName("IX_DEPT_NAME");
  EXPECT_EQ(Names(*t), (std::vector<std::string>{"Ann", "Bea", "Cid", "Dan"}));
  t->SetIndexName("IX_NAME");
  EXPECT_EQ(Names(*t), (std::vector<std::string>{"Ann", "Bea", "Cid", "Dan", "Eve"}));
  EXPECT_TRUE(t->FindKey({rtl::Variant::FromString("Eve")}));
}

TEST_P(TableTest, KeyModePostKeepsTheKeyAndCancelRestoresIt) {
  auto t = People(kStaff);
  t->SetIndexName("IX_NAME");
  EXPECT_NE(MessageOf([&] { t->KeyExclusive(); }).find("Dataset not in edit or insert mode"), std::string::npos);
  t->SetKey();
  EXPECT_EQ(t->State(), data::dsSetKey);
  t->FieldByName("NAME").SetAsString("Dan");
  t->Post();
  EXPECT_EQ(t->State(), data::dsBrowse);
  t->EditKey();
  EXPECT_EQ(t->FieldByName("NAME").AsString(), "Dan");
  t->FieldByName("NAME").SetAsString("Zed");
  t->Cancel();
  EXPECT_EQ(t->State(), data::dsBrowse);
  // The key before the cancelled edit is the one searched for.
  EXPECT_TRUE(t->GotoKey());
  EXPECT_EQ(Current(*t), "Dan");
  // A field outside the index takes no key value.
  t->SetKey();
  EXPECT_NE(NativeError([&] { t->FieldByName("DEPT").SetAsInteger(1); }), 0);
  t->Cancel();
  EXPECT_TRUE(t->FindKey({rtl::Variant::FromString("Bea")}));
  EXPECT_EQ(Current(*t), "Bea");
  EXPECT_FALSE(t->FindKey({rtl::Variant::FromString("Bob")}));
  EXPECT_EQ(Current(*t), "Bea");  // a failed search does not move
}

TEST_P(TableTest, GotoNearestWithKeyExclusive) {
  auto t = People(kStaff);
  t->SetIndexName("IX_NAME");
  struct Case {
    const char* Key;
    bool Exclusive;
    const char* Expected;
  };
  const Case cases[] = {
      {"Bea", false, "Bea"}, {"Bea", true, "Cid"}, {"Bz", false, "Cid"},
      {"Bz", true, "Cid"},   {"A", true, "Ann"},   {"Eve", true, "Eve"},  // none follows: the last
      {"Zed", false, "Eve"},
  };
  for (const Case& c : cases) {
    t->First();
    t->SetKey();
    t->FieldByName("NAME").SetAsString(c.Key);
    t->SetKeyExclusive(c.Exclusive);
    EXPECT_EQ(t->KeyExclusive(), c.Exclusive);
    t->Post();
    t->GotoNearest();
    EXPECT_EQ(Current(*t), c.Expected) << c.Key << (c.Exclusive ? " exclusive" : "");
  }
}

TEST_P(TableTest, RangesAndApplyingTheSameRangeAgainDoesNotMove) {
  auto t = People(kStaff);
  t->SetIndexName("IX_DEPT_NAME");
  // A key of fewer fields than the index searches by its leading fields.
  EXPECT_TRUE(t->FindKey({rtl::Variant::FromInteger(2)}));
  EXPECT_EQ(Current(*t), "Cid");
  EXPECT_TRUE(t->FindKey({rtl::Variant::FromInteger(2), rtl::Variant::FromString("Dan")}));
  EXPECT_EQ(Current(*t), "Dan");
  t->SetRange({rtl::Variant::FromInteger(1)}, {rtl::Variant::FromInteger(2)});
  EXPECT_EQ(Names(*t), (std::vector<std::string>{"Ann", "Bea", "Cid", "Dan"}));
  t->First();
  t->Next();
  t->Next();
  ASSERT_EQ(Current(*t), "Cid");
  // The same bounds once more: the cursor stays where it is.
  t->SetRangeStart();
  t->FieldByName("DEPT").SetAsInteger(1);
  t->SetKeyFieldCount(1);
  t->SetRangeEnd();
  t->FieldByName("DEPT").SetAsInteger(2);
  t->SetKeyFieldCount(1);
  t->ApplyRange();
  EXPECT_EQ(Current(*t), "Cid");
  // Other bounds move to the first record of the range.
  t->EditRangeStart();
  t->FieldByName("DEPT").SetAsInteger(2);
  t->ApplyRange();
  EXPECT_EQ(Current(*t), "Cid");
  EXPECT_EQ(Names(*t), (std::vector<std::string>{"Cid", "Dan"}));
  t->SetRangeStart();
  t->FieldByName("DEPT").SetAsInteger(2);
  t->FieldByName("NAME").SetAsString("Cid");
  t->SetKeyExclusive(true);
  t->Post();
  t->ApplyRange();
  EXPECT_EQ(Names(*t), (std::vector<std::string>{"Dan"}));
  t->CancelRange();
  EXPECT_EQ(t->RecordCount(), 5);
}

TEST_P(TableTest, DetailFollowsItsMasterAndANewDetailTakesItsValues) {
  auto depts = Table("DEPTS");
  depts->AdvFieldDefs().Add("ID", aftInteger, 0, true);
  depts->AdvFieldDefs().Add("TITLE", aftString, 20, false);
  depts->AdvIndexDefs().Add("PK_DEPTS", "ID", data::ixPrimary | data::ixUnique);
  depts->CreateTable();
  FMade.push_back("DEPTS");
  depts->Open();
  for (int id : {1, 2, 3}) {
    depts->Append();
    depts->FieldByName("ID").SetAsInteger(id);
    depts->FieldByName("TITLE").SetAsString("D" + std::to_string(id));
    depts->Post();
  }
  depts->SetIndexName("PK_DEPTS");
  auto people = People(kStaff);
  people->Close();
  data::TDataSource source;
  source.SetDataSet(depts.get());
  people->SetIndexFieldNames("DEPT;NAME");
  people->SetMasterSource(&source);
  people->SetMasterFields("ID");
  EXPECT_NE(MessageOf([&] { depts->SetDatabaseName("x"); }), "");
  people->Open();
  depts->First();
  EXPECT_EQ(Names(*people), (std::vector<std::string>{"Ann", "Bea"}));
  depts->Next();
  EXPECT_EQ(Names(*people), (std::vector<std::string>{"Cid", "Dan"}));
  people->Append();
  EXPECT_EQ(people->FieldByName("DEPT").AsInteger(), 2);
  people->FieldByName("NAME").SetAsString("Fay");
  people->Post();
  EXPECT_EQ(Names(*people), (std::vector<std::string>{"Cid", "Dan", "Fay"}));
  depts->Last();
  EXPECT_EQ(Names(*people), (std::vector<std::string>{"Eve"}));
  // A source showing the detail itself would make a circle.
  data::TDataSource own;
  own.SetDataSet(people.get());
  EXPECT_NE(MessageOf([&] { people->SetMasterSource(&own); }).find("Circular datalinks are not allowed"),
            std::string::npos);
  // Without master the detail shows everything again.
  people->SetMasterSource(nullptr);
  EXPECT_EQ(people->RecordCount(), 6);
  people->Close();
  depts->Close();
}

TEST_P(TableTest, ExistsAnswersOnlyForMissingFilesAndTables) {
  auto t = People({});
  t->Close();
  EXPECT_TRUE(t->Exists());
  t->SetTableName("NOPE");
  EXPECT_FALSE(t->Exists());
  t->SetDatabaseName("");
  EXPECT_FALSE(t->Exists());
  // A database component on a file that is not there.
  TZDXDatabase missing;
  missing.SetDatabaseName("Missing");
  missing.SetDatabaseFileName("/tmp/no-such-folder-ZDX/none.zdx");
  t->SetDatabaseName("Missing");
  EXPECT_FALSE(t->Exists());
  // A file that is there but cannot be read is no answer: it raises.
  std::string path = testsupport::TempPattern("ZDXjunk");
  const int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  const std::string junk(8192, 'x');
  ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
  close(fd);
  TZDXDatabase damaged;
  damaged.SetDatabaseName("Damaged");
  damaged.SetDatabaseFileName(path);
  damaged.SetSilentMode(true);
  t->SetDatabaseName("Damaged");
  EXPECT_NE(MessageOf([&] { t->Exists(); }), "");
  unlink(path.c_str());
  t->SetTemporary(true);
  EXPECT_EQ(t->DatabaseName(), "TEMP");
}

TEST_P(TableTest, StructureOperations) {
  auto t = People(kStaff);
  t->Close();
  t->RenameTable("STAFF");
  FMade.push_back("STAFF");
  EXPECT_EQ(t->TableName(), "STAFF");
  EXPECT_FALSE(Table("PEOPLE")->Exists());
  t->RenameField("NAME", "FULLNAME");
  t->AddIndex("IX_DEPT", "DEPT", 0);
  t->Open();
  EXPECT_NE(t->FindField("FULLNAME"), nullptr);
  t->IndexDefs().Update();
  EXPECT_GE(t->IndexDefs().IndexOf("IX_DEPT"), 0);
  // An index made here carries the indexed size 20 on every column.
  t->AddIndex("IX_FULL", "FULLNAME;DEPT", 0);
  const TZDXIndexDef* made = t->Handle()->GetIndexDefs().GetIndexDefByName("IX_FULL");
  ASSERT_NE(made, nullptr);
  for (std::int32_t c = 0; c < made->ColumnCount(); ++c) EXPECT_EQ(made->GetIndexColumn(c)->MaxIndexedSize, 20);
  t->DeleteIndex("IX_DEPT");
  t->IndexDefs().Update();
  EXPECT_LT(t->IndexDefs().IndexOf("IX_DEPT"), 0);
  EXPECT_EQ(NativeError([&] { t->AddIndex("", "DEPT", 0); }), ZDXErrAddIndexNoName.Code);
  EXPECT_EQ(NativeError([&] { t->AddIndex("IX", "", 0); }), ZDXErrAddIndexNoFields.Code);
  t->Close();
  t->EmptyTable();
  t->Open();
  EXPECT_EQ(t->RecordCount(), 0);
  // Deleting an open table closes it first.
  t->DeleteTable();
  EXPECT_FALSE(t->Active());
  EXPECT_FALSE(t->Exists());
}

// A unique index over rows that hold a key twice is refused with the insert's
// key-violation error and leaves the table as it was; without the duplicates the
// same index is made. A case-insensitive column takes "Ann" and "ANN" for one key.
TEST_P(TableTest, AUniqueIndexOverDuplicateKeysIsRefused) {
  auto t = People(kStaff);
  t->Append();
  t->FieldByName("DEPT").SetAsInteger(4);
  t->FieldByName("NAME").SetAsString("ANN");
  t->Post();
  t->Close();
  const std::int32_t refused = ZDXErrConstraintUniqueDuplicate.Code;
  EXPECT_EQ(NativeError([&] { t->AddIndex("UX", "DEPT", data::ixUnique); }), refused);
  EXPECT_EQ(NativeError([&] { t->AddIndex("UX", "NAME", data::ixUnique, "", "NAME"); }), refused);
  t->Open();
  t->IndexDefs().Update();
  EXPECT_LT(t->IndexDefs().IndexOf("UX"), 0);
  EXPECT_EQ(t->RecordCount(), 6);
  for (const char* other : {"PK_PEOPLE", "IX_NAME", "IX_DEPT_NAME"}) {
    t->SetIndexName(other);
    EXPECT_EQ(Names(*t).size(), 6u) << other;
  }
  t->SetIndexName("");
  for (const char* name : {"Ann", "Dan"}) {
    ASSERT_TRUE(t->Locate("NAME", rtl::Variant::FromString(name), 0));
    t->Delete();
  }
  t->Close();
  // Case-sensitive, the names were all different; without the duplicates every
  // index is made.
  t->AddIndex("UX_NAME", "NAME", data::ixUnique);
  t->AddIndex("UX_DEPT", "DEPT", data::ixUnique);
  t->AddIndex("UX_NOCASE", "NAME", data::ixUnique, "", "NAME");
  t->Open();
  t->IndexDefs().Update();
  for (const char* made : {"UX_NAME", "UX_DEPT", "UX_NOCASE"}) {
    EXPECT_GE(t->IndexDefs().IndexOf(made), 0) << made;
    t->SetIndexName(made);
    EXPECT_EQ(Names(*t).size(), 4u) << made;
  }
}

// Index changes on an open table read the cursor's definitions again; the open
// dataset's fields keep reading and moving over the rows afterwards.
TEST_P(TableTest, IndexChangesOnAnOpenTableKeepItsFieldsReading) {
  auto t = People(kStaff);
  ASSERT_TRUE(t->Active());
  t->First();
  const std::string first = t->FieldByName("NAME").AsString();
  t->AddIndex("IX_OPEN", "DEPT;NAME", {});
  EXPECT_EQ(t->FieldByName("NAME").AsString(), first);
  t->Last();
  EXPECT_FALSE(t->FieldByName("NAME").AsString().empty());
  t->DeleteIndex("IX_OPEN");
  t->First();
  EXPECT_EQ(t->FieldByName("NAME").AsString(), first);
  EXPECT_EQ(Names(*t).size(), kStaff.size());
  t->IndexDefs().Update();
  EXPECT_LT(t->IndexDefs().IndexOf("IX_OPEN"), 0);
}

// CreateTable never replaces: the table and its rows stay, whoever asks.
TEST_P(TableTest, CreatingAnExistingTableIsRefused) {
  auto t = People(kStaff);
  t->Close();
  auto again = Table("PEOPLE");
  DefinePeople(*again);
  EXPECT_EQ(NativeError([&] { again->CreateTable(); }), ZDXErrTableAlreadyExists.Code);
  EXPECT_EQ(MessageOf([&] { again->CreateTable(); }), "Table 'PEOPLE' already exists");
  t->Open();
  EXPECT_EQ(t->RecordCount(), 5);
  // A caller that means to replace deletes first.
  t->DeleteTable();
  again->CreateTable();
  again->Open();
  EXPECT_EQ(again->RecordCount(), 0);
}

// A blank new name would leave the table where nothing can open or name it
// again: the rename is refused and the table keeps its name and rows.
TEST_P(TableTest, RenamingToABlankNameIsRefused) {
  auto t = People(kStaff);
  t->Close();
  for (const char* blank : {"", "  ", "\t"}) {
    EXPECT_NE(MessageOf([&] { t->RenameTable(blank); }).find("Missing TableName property"), std::string::npos)
        << "'" << blank << "'";
    EXPECT_EQ(t->TableName(), "PEOPLE");
  }
  t->Open();
  EXPECT_EQ(t->RecordCount(), 5);
  t->Close();
}

// How CreateTable completes and checks the definitions it is given.
TEST_P(TableTest, CreateTableCompletesAndChecksDefinitions) {
  {  // Framework definitions only: the advanced ones are made from them.
    auto t = Table("FW");
    t->FieldDefs().Add("A", ftInteger, 0, true);
    t->FieldDefs().Add("G", ftGuid, 10, false);
    t->CreateTable();
    FMade.push_back("FW");
    ASSERT_EQ(t->AdvFieldDefs().Count(), 2);
    EXPECT_EQ(t->AdvFieldDefs().Defs(1)->Size, 38);
  }
  {  // Advanced definitions rebuild the framework ones.
    auto t = Table("ADV");
    t->FieldDefs().Add("OLD", ftInteger, 0, false);
    t->AdvFieldDefs().Add("I", aftInteger, 10, false);
    t->AdvFieldDefs().Add("G", aftGuid, 5, false);
    t->AdvFieldDefs().Add("S", aftString, 8, false)->DefaultValue().SetAsAnsiString("");
    t->AdvIndexDefs().Add("IX_I", "I", 0, false, {}, {}, "50");
    t->CreateTable();
    FMade.push_back("ADV");
    ASSERT_EQ(t->FieldDefs().Count(), 3);
    EXPECT_EQ(t->FieldDefs()[0].Name(), "I");
    EXPECT_EQ(t->AdvFieldDefs().Defs(0)->Size, 0);
    EXPECT_EQ(t->AdvFieldDefs().Defs(1)->Size, 38);
    EXPECT_TRUE(t->AdvFieldDefs().Defs(2)->DefaultValue().IsNull());
    t->Open();
    const TZDXIndexDef* index = t->Handle()->GetIndexDefs().GetIndexDefByName("IX_I");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->GetIndexColumn(0)->MaxIndexedSize, 20);
    EXPECT_EQ(t->Handle()->FieldDefs().GetFieldDefByName("G")->FieldSize(), 38);
    t->Close();
  }
  struct Case {
    const char* What;
    TZDXAdvancedFieldType Type;
    std::int32_t Size;
    TCompressionAlgorithm Algorithm;
    std::uint8_t Mode;
    std::int32_t Code;  // 0: created
  };
  const Case cases[] = {
      {"text of size 0", aftString, 0, caNone, 0, ZDXErrBadFieldSize.Code},
      {"bytes of size -1", aftBytes, -1, caNone, 0, ZDXErrBadFieldSize.Code},
      {"zlib mode 0", aftBlob, 0, caZLIB, 0, ZDXErrBadBlobCompressionMode.Code},
      {"zlib mode 10", aftMemo, 0, caZLIB, 10, ZDXErrBadBlobCompressionMode.Code},
      {"no compression, mode 0", aftBlob, 0, caNone, 0, 0},
      {"no compression, mode 10", aftBlob, 0, caNone, 10, 0},
      {"zlib mode 9", aftBlob, 0, caZLIB, 9, 0},
      // A record holds at most ZDXMaxRecordSize bytes: nothing is laid out for more.
      {"text beyond a record", aftString, 1 << 30, caNone, 0, ZDXErrRecordSizeLimit.Code},
      {"wide text beyond a record", aftWideString, (1 << 23), caNone, 0, ZDXErrRecordSizeLimit.Code},
      {"bytes at the largest int", aftVarBytes, 2147483647, caNone, 0, ZDXErrRecordSizeLimit.Code},
      {"text inside a page", aftString, 1000, caNone, 0, 0},
  };
  for (const Case& c : cases) {
    auto t = Table("CHECKED");
    t->AdvFieldDefs().Add("K", aftInteger, 0, false);
    t->AdvFieldDefs().Add("F", c.Type, c.Size, false, c.Algorithm, c.Mode);
    EXPECT_EQ(NativeError([&] { t->CreateTable(); }), c.Code) << c.What;
    EXPECT_EQ(t->Exists(), c.Code == 0) << c.What;
    if (t->Exists()) t->DeleteTable();
  }
  {  // Together the fields may not exceed a record either.
    auto t = Table("CHECKED");
    t->AdvFieldDefs().Add("A", aftString, (1 << 23), false);
    t->AdvFieldDefs().Add("B", aftString, (1 << 23), false);
    EXPECT_EQ(NativeError([&] { t->CreateTable(); }), ZDXErrRecordSizeLimit.Code);
    EXPECT_FALSE(t->Exists());
  }
  {  // The refusal names the storage type and the size given.
    auto t = Table("CHECKED");
    t->AdvFieldDefs().Add("S", aftString, 0, false);
    EXPECT_EQ(MessageOf([&] { t->CreateTable(); }),
              "Cannot create table 'CHECKED' with field: S " + BaseFieldTypeName(bftVarchar) + "(0)");
    auto u = Table("CHECKED");
    u->AdvFieldDefs().Add("", aftInteger, 0, false);
    EXPECT_EQ(MessageOf([&] { u->CreateTable(); }), "Missing field name. FieldNo=0, table 'CHECKED'");
  }
}

// The engine's record initialisation leaves BLOB columns empty: the table writes
// their defaults into a new record.
// A required autoincrement column of any width is numbered by the engine: a row
// posted without its value is taken, not refused as missing a value.
TEST_P(TableTest, RequiredAutoincrementColumnsOfEveryWidthAreNumbered) {
  for (TZDXAdvancedFieldType type : {aftAutoInc, aftAutoIncInteger, aftAutoIncLargeint, aftAutoIncSmallint}) {
    SCOPED_TRACE(static_cast<int>(type));
    auto t = Table("COUNTED");
    t->AdvFieldDefs().Add("N", type, 0, true);
    t->AdvFieldDefs().Add("A", aftInteger, 0, false);
    t->CreateTable();
    FMade.push_back("COUNTED");
    t->Open();
    for (int a : {1, 2}) {
      t->Append();
      t->FieldByName("A").SetAsInteger(a);
      t->Post();
    }
    std::vector<std::int64_t> numbers;
    for (t->First(); !t->Eof(); t->Next()) numbers.push_back(t->FieldByName("N").AsLargeInt());
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 2}));
    t->Close();
    t->DeleteTable();
  }
}

TEST_P(TableTest, ANewRecordHasItsBlobDefault) {
  {
    TZDXAdvFieldDefs adv;
    adv.Add("ID", aftInteger, 0, false);
    adv.Add("MEMO", aftMemo, 0, false)->DefaultValue().SetAsAnsiString("abc");
    adv.Add("DATA", aftBlob, 0, false);
    CreateThroughCursor("NOTES", adv);
  }
  // Also opened without fields: the default, written through a field's stream,
  // gives the table its fields.
  for (bool withoutFields : {false, true}) {
    auto t = Table("NOTES");
    t->SetWithoutFields(withoutFields);
    t->Open();
    EXPECT_EQ(t->FieldCount(), withoutFields ? 0 : 3);
    t->Append();
    EXPECT_EQ(t->FieldByName("MEMO").AsString(), "abc");
    EXPECT_TRUE(t->FieldByName("DATA").IsNull());
    t->FieldByName("ID").SetAsInteger(withoutFields ? 2 : 1);
    t->Post();
    EXPECT_EQ(t->FieldByName("MEMO").AsString(), "abc");
    t->Close();
  }
}

// After a post the record's fields show what a read of it from the table gives:
// the values drawn and filled in by the engine (the counter, a default), NULLs, a
// text at its full width, a BLOB; also with a filter the new record does not meet.
TEST_P(TableTest, APostedRecordShowsWhatAReadOfItGives) {
  {
    TZDXAdvFieldDefs adv;
    adv.Add("ID", aftAutoInc, 0, false);
    adv.Add("NAME", aftString, 20, false)->DefaultValue().SetAsAnsiString("Bert");
    adv.Add("N", aftInteger, 0, false);
    adv.Add("D", aftDate, 0, false);
    adv.Add("F", aftBoolean, 0, false);
    adv.Add("X", aftDouble, 0, false);
    CreateThroughCursor("PLAIN", adv);
    adv.Add("NOTE", aftMemo, 0, false);
    CreateThroughCursor("NOTED", adv);
  }
  const auto shown = [](TZDXTable& T) {
    std::vector<std::string> values;
    for (int i = 0; i < T.FieldCount(); ++i) {
      data::TField& f = T.Fields()[i];
      values.push_back(f.FieldName() + "=" + (f.IsNull() ? std::string("NULL") : f.AsString()));
    }
    return values;
  };
  struct Case {
    const char* table;
    bool explicitId;  // an ID given above the counter, else the counter's
    bool filtered;    // a filter the record does not meet
    const char* name; // nullptr: the default
    bool allFields;   // every other field set, else left NULL
  };
  const Case cases[] = {
      {"PLAIN", false, false, "Anna", true},      {"PLAIN", false, false, nullptr, false},
      {"PLAIN", true, false, "12345678901234567890", true}, {"PLAIN", false, false, "", true},
      {"PLAIN", false, true, "Carl", true},       {"NOTED", false, false, "Dora", true},
      {"NOTED", true, false, nullptr, false},
  };
  std::int32_t next = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + (c.explicitId ? " explicit" : " drawn") +
                 (c.filtered ? " filtered" : "") + " " + (c.name ? c.name : "(default)"));
    auto t = Table(c.table);
    t->Open();
    if (c.filtered) {
      t->SetFilter("N < 0");
      t->SetFiltered(true);
    }
    t->Append();
    if (c.explicitId) t->FieldByName("ID").SetAsInteger(next += 100);
    if (c.name != nullptr) t->FieldByName("NAME").SetAsString(c.name);
    if (c.allFields) {
      t->FieldByName("N").SetAsInteger(7);
      t->FieldByName("D").SetAsDateTime(rtl::EncodeDate(2024, 2, 29));
      t->FieldByName("F").SetAsBoolean(true);
      t->FieldByName("X").SetAsFloat(0.1);
      if (t->FindField("NOTE") != nullptr) t->FieldByName("NOTE").SetAsString(std::string(3000, 'n'));
    }
    t->Post();
    if (c.filtered) {
      EXPECT_TRUE(t->IsEmpty());
      t->SetFiltered(false);
      t->Last();
    }
    const std::vector<std::string> after = shown(*t);
    ASSERT_FALSE(t->FieldByName("ID").IsNull());
    const std::int64_t id = t->FieldByName("ID").AsLargeInt();
    if (c.explicitId) {
      EXPECT_EQ(id, next);
    }
    // The same record read by another component.
    auto other = Table(c.table);
    other->Open();
    bool found = false;
    for (other->First(); !other->Eof(); other->Next()) {
      if (other->FieldByName("ID").AsLargeInt() != id) continue;
      EXPECT_EQ(after, shown(*other));
      found = true;
    }
    EXPECT_TRUE(found);
    // The dataset moves on from it as from a record it read.
    t->Prior();
    t->Next();
    EXPECT_EQ(t->FieldByName("ID").AsLargeInt(), id);
    EXPECT_EQ(shown(*t), after);
  }
}

// A table opened without fields gives, while open, the same definitions as one
// opened with them: columns, NOT NULL and CHECK bounds, BLOB settings, GUID size,
// defaults, whether they are first asked for through the constant or the
// changeable list; after its close it keeps none that were never asked for.
TEST_P(TableTest, DefinitionsWithoutFieldsAreThoseWithFields) {
  {
    TZDXAdvFieldDefs adv;
    adv.Add("ID", aftInteger, 0, true);
    TZDXAdvFieldDef* name = adv.Add("NAME", aftString, 30, false);
    name->MinValue().SetAsAnsiString("A");
    name->MaxValue().SetAsAnsiString("M");
    name->DefaultValue().SetAsAnsiString("Bert");
    adv.Add("KEY", aftGuid, 38, false);
    adv.Add("DATA", aftBlob, 0, false, caZLIB, 3)->BLOBBlockSize = 4096;
    CreateThroughCursor("SHAPES", adv);
  }
  const auto describe = [](const TZDXAdvFieldDefs& Defs) {
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < Defs.Count(); ++i) {
      const TZDXAdvFieldDef& d = *Defs.Defs(i);
      const auto text = [](const TZDXVariant& v) {
        return v.IsNull() ? std::string("-") : v.AsAnsiString();
      };
      lines.push_back(d.Name + " " + std::to_string(d.DataType) + " " + std::to_string(d.Size) +
                      " " + std::to_string(d.Required) + " " + text(d.MinValue()) + " " +
                      text(d.MaxValue()) + " " + text(d.DefaultValue()) + " " +
                      std::to_string(d.BLOBCompressionAlgorithm) + " " +
                      std::to_string(d.BLOBCompressionMode) + " " +
                      std::to_string(d.BLOBBlockSize) + " " + std::to_string(d.ObjectID));
    }
    return lines;
  };
  const auto describeFramework = [](const data::TFieldDefs& Defs) {
    std::vector<std::string> lines;
    for (int i = 0; i < Defs.Count(); ++i)
      lines.push_back(Defs[i].Name() + " " + std::to_string(Defs[i].DataType()) + " " +
                      std::to_string(Defs[i].Size()) + " " + std::to_string(Defs[i].Required()));
    return lines;
  };
  auto with = Table("SHAPES");
  with->Open();
  const std::vector<std::string> expected = describe(std::as_const(*with).AdvFieldDefs());
  const std::vector<std::string> framework = describeFramework(with->FieldDefs());
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(expected[1].rfind("NAME " + std::to_string(aftString) + " 30 0 A M Bert ", 0), 0u)
      << expected[1];
  ASSERT_EQ(framework.size(), 4u);
  EXPECT_EQ(framework[2], "KEY " + std::to_string(ftGuid) + " 38 0");
  with->Close();
  EXPECT_EQ(describeFramework(with->FieldDefs()), framework);
  // Never asked for while open, the restructure definitions are those read.
  with->Open();
  with->Close();
  EXPECT_EQ(describe(with->RestructureFieldDefs()), expected);
  {
    // Made when first asked for: the same, open or closed.
    auto without = Table("SHAPES");
    without->SetWithoutFields(true);
    without->Open();
    EXPECT_EQ(describeFramework(without->FieldDefs()), framework);
    without->Close();
    without->Open();
    without->Close();
    EXPECT_EQ(describeFramework(without->FieldDefs()), framework);
    without->Open();
    without->MakeFields();
    EXPECT_EQ(without->FieldCount(), 4);
    EXPECT_EQ(without->FieldByName("KEY").Size(), 38);
  }
  for (bool constant : {true, false}) {
    SCOPED_TRACE(constant);
    auto without = Table("SHAPES");
    without->SetWithoutFields(true);
    without->Open();
    EXPECT_EQ(describe(constant ? std::as_const(*without).AdvFieldDefs() : without->AdvFieldDefs()),
              expected);
    EXPECT_EQ(describe(without->RestructureFieldDefs()), expected);
    without->Close();
    EXPECT_EQ(without->AdvFieldDefs().Count(), 0);
    // Asked for before the close, they outlive it as every dataset's do.
    EXPECT_EQ(without->RestructureFieldDefs().Count(), 4);
  }
  auto unasked = Table("SHAPES");
  unasked->SetWithoutFields(true);
  unasked->Open();
  unasked->Close();
  EXPECT_EQ(unasked->RestructureFieldDefs().Count(), 0);
}

// A table opened without fields gives, while open, the index definitions of one
// opened with them, whichever of the three lists is asked first; one whose index is
// chosen by its fields opens on that index. After its close it keeps none that were
// never asked for, and IndexDefs reads them again at its Update; asked for, they
// outlive the close as every dataset's do.
TEST_P(TableTest, IndexDefinitionsWithoutFieldsAreThoseWithFields) {
  People(kStaff)->Close();
  const auto describe = [](TZDXTable& T) {
    std::vector<std::string> lines;
    data::TIndexDefs& framework = T.IndexDefs();
    for (int i = 0; i < framework.Count(); ++i)
      lines.push_back("framework " + framework[i].Name() + " " + framework[i].Fields() + " " +
                      std::to_string(framework[i].Options()));
    for (TZDXAdvIndexDefs* list : {&T.AdvIndexDefs(), &T.RestructureIndexDefs()}) {
      for (std::int32_t i = 0; i < list->Count(); ++i) {
        const TZDXAdvIndexDef& d = *list->Defs(i);
        lines.push_back(std::string(list == &T.AdvIndexDefs() ? "adv " : "restructure ") + d.Name + " " +
                        d.Fields + " " + d.DescFields + " " + d.CaseInsFields + " " + d.MaxIndexedSizes +
                        " " + std::to_string(d.Options));
      }
    }
    return lines;
  };
  auto with = Table("PEOPLE");
  with->Open();
  const std::vector<std::string> expected = describe(*with);
  ASSERT_EQ(expected.size(), 9u);
  with->Close();
  const std::vector<std::function<int(TZDXTable&)>> firstAsks = {
      [](TZDXTable& T) { return T.IndexDefs().Count(); },
      [](TZDXTable& T) { return T.IndexDefs().Updated() ? 3 : 0; },
      [](TZDXTable& T) { return T.AdvIndexDefs().Count(); },
      [](TZDXTable& T) { return T.RestructureIndexDefs().Count(); },
  };
  for (std::size_t ask = 0; ask < firstAsks.size(); ++ask) {
    SCOPED_TRACE(ask);
    auto without = Table("PEOPLE");
    without->SetWithoutFields(true);
    without->Open();
    EXPECT_EQ(firstAsks[ask](*without), 3);
    EXPECT_EQ(describe(*without), expected);
    without->Close();
    EXPECT_EQ(without->IndexDefs().Count(), 3);
    EXPECT_EQ(without->RestructureIndexDefs().Count(), 3);
  }
  auto unasked = Table("PEOPLE");
  unasked->SetWithoutFields(true);
  unasked->Open();
  unasked->Close();
  EXPECT_EQ(unasked->RestructureIndexDefs().Count(), 0);
  EXPECT_EQ(unasked->IndexDefs().Count(), 0);
  unasked->IndexDefs().Update();
  EXPECT_EQ(unasked->IndexDefs().Count(), 3);
  // An index chosen by name or by its fields is the cursor's at the open.
  for (bool byFields : {false, true}) {
    SCOPED_TRACE(byFields);
    auto chosen = Table("PEOPLE");
    chosen->SetWithoutFields(true);
    if (byFields)
      chosen->SetIndexFieldNames("DEPT;NAME");
    else
      chosen->SetIndexName("IX_DEPT_NAME");
    chosen->Open();
    EXPECT_EQ(chosen->Handle()->IndexName(), "IX_DEPT_NAME");
    EXPECT_EQ(describe(*chosen), expected);
  }
}

// At design time an in-memory table the database does not hold is made from the
// field definitions it opens with, with or without index definitions; one the
// database holds opens with its own structure.
TEST_P(TableTest, AtDesignTimeAnInMemoryTableIsMadeFromItsFieldDefs) {
  if (GetParam() != "MEMORY") GTEST_SKIP() << "in memory only";
  ZDXSessions();  // started first: its start clears the design-time mark
  struct TDesignMode {
    TDesignMode() { ZDXDesignModeSeen = true; }
    ~TDesignMode() { ZDXDesignModeSeen = false; }
  } design;
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed);
    auto t = Table("DESIGNED");
    t->FieldDefs().Add("A", ftInteger, 0, false);
    t->FieldDefs().Add("B", ftString, 10, false);
    if (indexed) t->IndexDefs().Add("IX_B", "B", 0);
    t->Open();
    ASSERT_EQ(t->FieldCount(), 2);
    EXPECT_EQ(t->FieldByName("B").Size(), 10);
    EXPECT_EQ(t->Handle()->FieldDefs().Count(), 2);
    EXPECT_EQ(t->Handle()->GetIndexDefs().GetDefByName("IX_B") != nullptr, indexed);
    t->Append();
    t->FieldByName("A").SetAsInteger(7);
    t->FieldByName("B").SetAsString("seven");
    t->Post();
    t->First();
    EXPECT_EQ(t->FieldByName("B").AsString(), "seven");
    // A second component finds the table as the first made it.
    auto other = Table("DESIGNED");
    other->FieldDefs().Add("C", ftInteger, 0, false);
    other->Open();
    EXPECT_EQ(other->FieldDefs().Count(), 2);
    EXPECT_EQ(other->FieldByName("A").AsInteger(), 7);
    other->Close();
    // At design time the in-memory table goes with its last cursor.
    t->Close();
  }
}

// Every operation that needs the cursor raises its own code on a closed table.
TEST_P(TableTest, OperationsWithoutCursorRaiseTheirCodes) {
  auto t = People(kStaff);
  t->Close();
  const std::vector<std::string> fields = {"NAME"}, asc = {"ASC"}, cs = {"CASE"};
  bool created = false;
  struct Case {
    std::int32_t Code;
    std::function<void()> Run;
  };
  const Case cases[] = {
      {10282, [&] { t->KeyExclusive(); }},
      {10283, [&] { t->SetKeyExclusive(true); }},
      {10284, [&] { t->KeyFieldCount(); }},
      {10285, [&] { t->SetKeyFieldCount(1); }},
      {10290, [&] { t->GotoKey(); }},
      {10291, [&] { t->GotoNearest(); }},
      {10311, [&] { t->FindOrCreateIndex(fields, asc, cs, created); }},
      {10514, [&] { t->IndexExists(fields, asc, cs); }},
      {10319, [&] { t->ApplyDistinct(fields, asc, cs); }},
  };
  for (const Case& c : cases) EXPECT_EQ(NativeError(c.Run), c.Code);
  EXPECT_FALSE(t->IsRecordLocked());
  // With a cursor, the same calls reach it.
  t->Open();
  EXPECT_TRUE(t->IndexExists(fields, asc, cs));
  EXPECT_EQ(t->FindOrCreateIndex(fields, asc, cs, created), "IX_NAME");
  EXPECT_FALSE(created);
  EXPECT_EQ(t->LastAutoincValue("ID"), 5);
  t->ApplyDistinct({"DEPT"}, asc, cs);
  EXPECT_EQ(t->RecordCount(), 3);
  EXPECT_EQ(t->IndexName(), t->Handle()->IndexName());
  t->Close();
}

// A table given only persistent data fields takes its columns from them.
TEST_P(TableTest, PersistentFieldsDefineTheColumns) {
  auto t = Table("FIELDS");
  auto* id = new data::TIntegerField(t.get());
  id->SetFieldName("ID");
  id->SetDataSet(t.get());
  auto* name = new data::TStringField(t.get());
  name->SetFieldName("NAME");
  name->SetSize(12);
  name->SetDataSet(t.get());
  t->CreateTable();
  FMade.push_back("FIELDS");
  ASSERT_EQ(t->AdvFieldDefs().Count(), 2);
  EXPECT_EQ(t->AdvFieldDefs().Defs(1)->Size, 12);
  t->Open();
  t->AppendRecord({rtl::Variant::FromInteger(1), rtl::Variant::FromString("Ann")});
  EXPECT_EQ(t->FieldByName("NAME").AsString(), "Ann");
  EXPECT_EQ(t->Handle()->FieldDefs().Count(), 2);
  t->Close();
}

// What a data provider asks of a table: its name, key fields and order.
TEST_P(TableTest, ProviderSupport) {
  auto t = People(kStaff);
  EXPECT_EQ(t->PSGetTableName(), "PEOPLE");
  EXPECT_EQ(t->PSGetKeyFields(), "ID");
  t->SetIndexFieldNames("NAME");
  std::unique_ptr<data::TIndexDef> order = t->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Name(), "IX_NAME");
  t->SetIndexName("");
  order = t->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Name(), "PK_PEOPLE");
  data::TIndexDefs unique;
  t->PSGetIndexDefs(unique, data::ixUnique);
  EXPECT_EQ(unique.Count(), 1);
  t->Close();
  t->PSSetCommandText("");
  EXPECT_EQ(t->TableName(), "PEOPLE");
  t->PSSetCommandText("OTHER");
  EXPECT_EQ(t->TableName(), "OTHER");
}

// --- on a database file only

// Temporary tables, which the query engine makes for its results.
class TemporaryTableTest : public accesstest::TableFixture<::testing::Test> {
 protected:
  std::string DatabaseKind() const override { return "TEMP"; }
  std::unique_ptr<TZDXTable> Temporary(const std::string& Name) {
    auto t = Table(Name);
    t->SetTemporary(true);
    return t;
  }
};

// Made and opened at once, a temporary table is the one CreateTable and Open
// make: the same columns seen through every list of definitions, and it keeps
// rows like any other.
TEST_F(TemporaryTableTest, CreatedAndOpenedAtOnceItIsTheTableCreateTableMakes) {
  auto define = [](TZDXTable& t) {
    t.AdvFieldDefs().Add("I", aftInteger, 0, true);
    t.AdvFieldDefs().Add("N", aftAutoIncLargeint, 0, false);
    t.AdvFieldDefs().Add("S", aftString, 20, false)->DefaultValue().SetAsAnsiString("abc");
    t.AdvFieldDefs().Add("W", aftWideString, 7, false);
    t.AdvFieldDefs().Add("G", aftGuid, 5, false);
    t.AdvFieldDefs().Add("C", aftCurrency, 0, false);
    t.AdvFieldDefs().Add("D", aftDateTime, 0, false);
    t.AdvFieldDefs().Add("B", aftBoolean, 0, false);
    t.AdvFieldDefs().Add("V", aftVarBytes, 12, false);
    t.AdvFieldDefs().Add("M", aftMemo, 0, false, caZLIB, 9)->BLOBBlockSize = 4096;
    t.AdvFieldDefs().Add("L", aftBlob, 0, false);
  };
  auto made = Temporary("MADE");
  define(*made);
  made->CreateTable();
  FMade.push_back("MADE");
  made->Open();
  auto atOnce = Temporary("AT_ONCE");
  define(*atOnce);
  atOnce->CreateTableAndOpen();
  FMade.push_back("AT_ONCE");
  ASSERT_TRUE(atOnce->Active());

  ASSERT_EQ(atOnce->FieldDefs().Count(), made->FieldDefs().Count());
  for (int i = 0; i < made->FieldDefs().Count(); ++i) {
    const data::TFieldDef& a = atOnce->FieldDefs()[i];
    const data::TFieldDef& m = made->FieldDefs()[i];
    SCOPED_TRACE(m.Name());
    EXPECT_EQ(a.Name(), m.Name());
    EXPECT_EQ(a.DataType(), m.DataType());
    EXPECT_EQ(a.Size(), m.Size());
    EXPECT_EQ(a.Precision(), m.Precision());
    EXPECT_EQ(a.Required(), m.Required());
  }
  const TZDXFieldDefs& az = atOnce->Handle()->FieldDefs();
  const TZDXFieldDefs& mz = made->Handle()->FieldDefs();
  ASSERT_EQ(az.Count(), mz.Count());
  EXPECT_EQ(atOnce->Handle()->RecordBufferSize(), made->Handle()->RecordBufferSize());
  for (std::int32_t i = 0; i < mz.Count(); ++i) {
    const TZDXFieldDef& a = *az.GetDef(i);
    const TZDXFieldDef& m = *mz.GetDef(i);
    SCOPED_TRACE(m.Name());
    EXPECT_EQ(a.Name(), m.Name());
    EXPECT_EQ(a.AdvancedFieldType(), m.AdvancedFieldType());
    EXPECT_EQ(a.FieldSize(), m.FieldSize());
    EXPECT_EQ(a.MemoryOffset(), m.MemoryOffset());
    EXPECT_EQ(a.MemoryDataSize(), m.MemoryDataSize());
    EXPECT_EQ(a.BLOBCompressionAlgorithm(), m.BLOBCompressionAlgorithm());
    EXPECT_EQ(a.BLOBCompressionMode(), m.BLOBCompressionMode());
    EXPECT_EQ(a.BLOBBlockSize(), m.BLOBBlockSize());
    EXPECT_EQ(a.DefaultValue().IsNull(), m.DefaultValue().IsNull());
    if (!m.DefaultValue().IsNull()) {
      EXPECT_EQ(a.DefaultValue().AsAnsiString(), m.DefaultValue().AsAnsiString());
    }
  }
  const TZDXAdvFieldDefs& aa = std::as_const(*atOnce).AdvFieldDefs();
  const TZDXAdvFieldDefs& ma = std::as_const(*made).AdvFieldDefs();
  ASSERT_EQ(aa.Count(), ma.Count());
  for (std::int32_t i = 0; i < ma.Count(); ++i) {
    SCOPED_TRACE(ma.Defs(i)->Name);
    EXPECT_EQ(aa.Defs(i)->Name, ma.Defs(i)->Name);
    EXPECT_EQ(aa.Defs(i)->DataType, ma.Defs(i)->DataType);
    EXPECT_EQ(aa.Defs(i)->Size, ma.Defs(i)->Size);
    EXPECT_EQ(aa.Defs(i)->Required, ma.Defs(i)->Required);
  }

  for (TZDXTable* t : {made.get(), atOnce.get()}) {
    t->MakeFields();
    t->Append();
    t->FieldByName("I").SetAsInteger(7);
    t->FieldByName("M").SetAsString(std::string(5000, 'm'));
    t->Post();
    t->Append();
    t->FieldByName("I").SetAsInteger(8);
    t->Post();
  }
  for (TZDXTable* t : {made.get(), atOnce.get()}) {
    SCOPED_TRACE(t->TableName());
    t->First();
    EXPECT_EQ(t->RecordCount(), 2);
    EXPECT_EQ(t->FieldByName("I").AsInteger(), 7);
    EXPECT_EQ(t->FieldByName("M").AsString(), std::string(5000, 'm'));
    t->Next();
    EXPECT_EQ(t->FieldByName("N").AsLargeInt(), 2);
  }
  // Closed, it is there to open again, as the one CreateTable made.
  atOnce->Close();
  EXPECT_TRUE(atOnce->Exists());
  atOnce->Open();
  EXPECT_EQ(atOnce->RecordCount(), 2);
}

// What CreateTable refuses, made and opened at once is refused alike, and
// leaves no table behind and the component closed.
TEST_F(TemporaryTableTest, CreatedAndOpenedAtOnceItIsRefusedAsCreateTableIs) {
  auto there = Temporary("THERE");
  there->AdvFieldDefs().Add("K", aftInteger, 0, false);
  there->CreateTableAndOpen();
  FMade.push_back("THERE");
  there->MakeFields();
  there->Append();
  there->Post();
  there->Close();
  for (const bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce);
    auto again = Temporary("THERE");
    again->AdvFieldDefs().Add("K", aftString, 10, false);
    auto run = [&] { atOnce ? again->CreateTableAndOpen() : again->CreateTable(); };
    EXPECT_EQ(NativeError(run), ZDXErrTableAlreadyExists.Code);
    EXPECT_EQ(MessageOf(run), "Table 'THERE' already exists");
    EXPECT_FALSE(again->Active());
    there->Open();
    EXPECT_EQ(there->RecordCount(), 1);
    there->Close();

    auto bad = Temporary("BAD");
    bad->AdvFieldDefs().Add("S", aftString, 0, false);
    auto runBad = [&] { atOnce ? bad->CreateTableAndOpen() : bad->CreateTable(); };
    EXPECT_EQ(NativeError(runBad), ZDXErrBadFieldSize.Code);
    EXPECT_FALSE(bad->Active());
    EXPECT_FALSE(bad->Exists());

    // The engine's own refusal (a table of no columns) leaves no half-made
    // table behind that would refuse the name the next time.
    auto none = Temporary("NONE");
    auto runNone = [&] { atOnce ? none->CreateTableAndOpen() : none->CreateTable(); };
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(NativeError(runNone), ZDXErrTempNoFields.Code) << attempt;
      EXPECT_FALSE(none->Active());
      EXPECT_FALSE(none->Exists());
    }
  }
}


class TableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDatabase = std::make_unique<dst::Database>("DISK");
  }
  void TearDown() override { FDatabase.reset(); }
  static std::unique_ptr<TZDXTable> Table(const std::string& Name) {
    auto t = std::make_unique<TZDXTable>();
    t->SetName("T");
    t->SetDatabaseName("db");
    t->SetTableName(Name);
    return t;
  }
  std::unique_ptr<dst::Database> FDatabase;
};

// Inside a transaction every structure change but emptying is refused, each with
// its own code, before anything changes.
TEST_F(TableFileTest, StructureChangesAreRefusedInsideATransaction) {
  auto t = Table("PEOPLE");
  DefinePeople(*t);
  t->CreateTable();
  t->Open();
  t->AppendRecord({rtl::Variant(), rtl::Variant::FromInteger(1), rtl::Variant::FromString("Ann")});
  t->Close();
  TZDXDatabase* db = ZDXDefaultSession()->FindDatabase("db");
  ASSERT_NE(db, nullptr);
  db->Open();
  db->StartTransaction();
  struct Case {
    const char* Operation;
    std::int32_t Code;
    std::function<void(TZDXTable&)> Run;
  };
  const Case cases[] = {
      {"CreateTable", 20182,
       [](TZDXTable& x) {
         x.SetTableName("OTHER");
         DefinePeople(x);
         x.CreateTable();
       }},
      {"DeleteTable", 20183, [](TZDXTable& x) { x.DeleteTable(); }},
      {"RenameTable", 20181, [](TZDXTable& x) { x.RenameTable("STAFF"); }},
      {"RenameField", 20179, [](TZDXTable& x) { x.RenameField("NAME", "FULLNAME"); }},
      {"AddIndex", 20175, [](TZDXTable& x) { x.AddIndex("IX_DEPT", "DEPT", 0); }},
      {"DeleteIndex", 20177, [](TZDXTable& x) { x.DeleteIndex("IX_NAME"); }},
      {"DeleteAllIndexes", 20178, [](TZDXTable& x) { x.DeleteAllIndexes(); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NativeError([&] { c.Run(*Table("PEOPLE")); }), c.Code) << c.Operation;
    auto x = Table("PEOPLE");
    EXPECT_EQ(MessageOf([&] { c.Run(*x); }),
              std::string("Cannot perform '") + c.Operation + "' operation on a database in a transaction");
    EXPECT_FALSE(x->Active());
  }
  EXPECT_FALSE(Table("OTHER")->Exists());
  EXPECT_FALSE(Table("STAFF")->Exists());
  // Emptying is not a structure change.
  t->EmptyTable();
  t->Open();
  EXPECT_EQ(t->RecordCount(), 0);
  t->IndexDefs().Update();
  EXPECT_GE(t->IndexDefs().IndexOf("IX_NAME"), 0);
  EXPECT_NE(t->FindField("NAME"), nullptr);
  t->Close();
  db->Commit(false);
}

// AddIndex waits for the exclusive lock its 50 tries on the clock, then names the
// table; the other process's hold is left alone and the index can be added
// once it is gone.
TEST_F(TableFileTest, AddIndexWhileAnotherProcessHoldsTheTable) {
  rtl::FakeClock clock;
  rtl::ScopedClock installed(clock);
  TZDXDatabase* db = ZDXDefaultSession()->FindDatabase("db");
  ASSERT_NE(db, nullptr);
  db->SetMultiUser(true);
  const std::string file = db->DatabaseFileName();
  {
    auto t = Table("PEOPLE");
    DefinePeople(*t);
    t->CreateTable();
  }
  db->Close();
  // The child connects after the parent let the file go, so that it shares
  // nothing open with it.
  TForkedChild child([&](const TForkedChild::Channel& parent) {
    TZDXLocalSession session;
    session.SetDatabaseName("db");
    session.SetDatabaseFileName(file);
    session.SetMultiUser(true);
    session.SetConnected(true);
    TZDXLocalCursor cursor;
    cursor.SetSession(&session);
    cursor.SetTableName("PEOPLE");
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    cursor.OpenTableByFieldDefs(f, i, k);
    if (!cursor.LockTable(ltS, 1, 0, true)) return 1;
    parent.Send('h');
    if (parent.Receive() != 'd') return 2;
    cursor.UnlockTable(ltS, false);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'h');
  auto t = Table("PEOPLE");
  const std::uint64_t before = clock.Sleeps();
  EXPECT_EQ(MessageOf([&] { t->AddIndex("IX_DEPT", "DEPT", 0); }),
            "Cannot access table 'PEOPLE' in exclusive mode. Table is open by another user");
  EXPECT_EQ(clock.Sleeps() - before, 50u);
  child.Send('d');
  EXPECT_EQ(child.Wait(), 0);
  t->AddIndex("IX_DEPT", "DEPT", 0);
  t->Open();
  t->IndexDefs().Update();
  EXPECT_GE(t->IndexDefs().IndexOf("IX_DEPT"), 0);
  t->Close();
}

// An engine session whose table list cannot be read while Locked is set.
class LockedSession : public TZDXLocalSession {
 public:
  bool Locked = false;
  bool TableExists(const std::string& TableName) override {
    if (Locked) throw EZDXException(ZDXErrPMOpenLocked);
    return TZDXLocalSession::TableExists(TableName);
  }
};

// A lock met while asking whether the table exists is no "no": it raises, and
// the usual "create it when missing" never empties a table that is there.
TEST_F(TableFileTest, ALockErrorDuringExistsRaisesAndTheRowsStay) {
  LockedSession session;
  session.SetDatabaseName("db");
  session.SetDatabaseFileName(FDatabase->Connect()->DatabaseFileName());
  session.SetMaxSessionCount(4);
  session.SetConnected(true);
  session.SetSessionComponentManager(ZDXDefaultSession()->Handle());
  TZDXDatabase* db = ZDXDefaultSession()->FindDatabase("db");
  ASSERT_NE(db, nullptr);
  db->SetHandle(&session);
  auto t = Table("PEOPLE");
  DefinePeople(*t);
  t->CreateTable();
  t->Open();
  t->AppendRecord({rtl::Variant(), rtl::Variant::FromInteger(1), rtl::Variant::FromString("Ann")});
  t->Close();
  const auto createWhenMissing = [](TZDXTable& x) {
    if (!x.Exists()) x.CreateTable();
  };
  session.Locked = true;
  EXPECT_EQ(NativeError([&] { t->Exists(); }), ZDXErrPMOpenLocked.Code);
  auto again = Table("PEOPLE");
  DefinePeople(*again);
  EXPECT_EQ(NativeError([&] { createWhenMissing(*again); }), ZDXErrPMOpenLocked.Code);
  session.Locked = false;
  EXPECT_EQ(NativeError([&] { createWhenMissing(*again); }), 0);
  t->Open();
  EXPECT_EQ(t->RecordCount(), 1);
  t->Close();
  db->Close();
  session.SetConnected(false);
}


// An engine session that runs Between after it has looked for a table and
// before it answers: what another process may do in that moment.
class RacingSession : public TZDXLocalSession {
 public:
  std::function<void()> Between;
  bool TableExists(const std::string& TableName) override {
    const bool exists = TZDXLocalSession::TableExists(TableName);
    if (Between) std::exchange(Between, nullptr)();
    return exists;
  }
};

// Another process creates the table and fills it after this one found it
// missing: creating it here is refused and the other process's rows stay.
TEST_F(TableFileTest, ATableMadeByAnotherProcessAfterTheCheckIsNotReplaced) {
  TZDXDatabase* db = ZDXDefaultSession()->FindDatabase("db");
  ASSERT_NE(db, nullptr);
  db->SetMultiUser(true);
  const std::string file = db->DatabaseFileName();
  db->Close();
  // The child connects only when told to and lets the file go before it
  // answers, so that it shares nothing open with the parent.
  TForkedChild child([&](const TForkedChild::Channel& parent) {
    if (parent.Receive() != 'c') return 1;
    auto theirs = Table("PEOPLE");
    theirs->AdvFieldDefs().Add("ID", aftInteger, 0, false);
    theirs->CreateTable();
    theirs->Open();
    theirs->AppendRecord({rtl::Variant::FromInteger(7)});
    theirs->Close();
    db->Close();
    parent.Send('k');
    return 0;
  });
  ASSERT_TRUE(child.Started());
  RacingSession session;
  session.SetDatabaseName("db");
  session.SetDatabaseFileName(file);
  session.SetMultiUser(true);
  session.SetConnected(true);
  session.SetSessionComponentManager(ZDXDefaultSession()->Handle());
  db->SetHandle(&session);
  session.Between = [&] {
    child.Send('c');
    EXPECT_EQ(child.Receive(), 'k');
  };
  auto t = Table("PEOPLE");
  DefinePeople(*t);
  EXPECT_EQ(MessageOf([&] { t->CreateTable(); }), "Table 'PEOPLE' already exists");
  EXPECT_EQ(child.Wait(), 0);
  auto theirs = Table("PEOPLE");
  theirs->Open();
  EXPECT_EQ(theirs->RecordCount(), 1);
  EXPECT_EQ(theirs->FieldCount(), 1);
  theirs->Close();
  db->Close();
  session.SetConnected(false);
}

}  // namespace
