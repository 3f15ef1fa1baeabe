// Table transfer: restructure keeps every record and value, the copy of a table
// into its own, the in-memory or another database (refusing a copy into itself
// and a destination it cannot open), import and export, the progress steps of the
// record copy and the default wait form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DataSetSupport.h"
#include "FakeAccessUI.h"
#include "TableFixture.h"
#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/base/ZDXAccessUI.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/access/components/ZDXTableTransfer.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/disk/ZDXDiskEngineTable.h"
#include "engine/storage/local/ZDXLocalCursor.h"
#include "engine/storage/memory/ZDXMemEngine.h"
#include "platform/data/Field.h"
#include "platform/data/IndexDefs.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/File.h"
#include "tests/platform/VectorDataSet.h"

using dst::NativeError;

namespace {

// ITEMS: ID autoincrement primary key, QTY integer, NAME string(20), PRICE
// double, NOTE memo; index IX_NAME.
void DefineItems(TZDXTable& t) {
  t.AdvFieldDefs().Add("ID", aftAutoInc, 0, true);
  t.AdvFieldDefs().Add("QTY", aftInteger, 0, false);
  t.AdvFieldDefs().Add("NAME", aftString, 20, false);
  t.AdvFieldDefs().Add("PRICE", aftDouble, 0, false);
  t.AdvFieldDefs().Add("NOTE", aftMemo, 0, false);
  t.AdvIndexDefs().Add("PK_ITEMS", "ID", data::ixPrimary | data::ixUnique);
  t.AdvIndexDefs().Add("IX_NAME", "NAME", 0);
}

struct TransferRow {
  int Id;
  int Qty;
  std::string Name;
  double Price;
  std::string Note;
  bool operator==(const TransferRow&) const = default;
};

void PrintTo(const TransferRow& r, std::ostream* os) {
  *os << r.Id << "/" << r.Qty << "/" << r.Name << "/" << r.Price;
}

// A table whose move to the next record fails from the records named in
// FailNextFrom (at most FailuresLeft times, so a copy that would repeat a record
// forever ends all the same), and whose RecNo cannot be set to BadRecNos.
class FlakyTable : public TZDXTable {
 public:
  std::vector<std::string> FailNextFrom;
  std::vector<int> BadRecNos;
  int FailuresLeft = 20;

  void SetRecNo(int Value) override {
    for (int bad : BadRecNos)
      if (bad == Value) throw std::runtime_error("unreachable record");
    TZDXTable::SetRecNo(Value);
  }

 protected:
  data::TGetResult GetRecord(data::TRecordBuffer Buffer, data::TGetMode GetMode, bool DoCheck) override {
    if (GetMode == data::gmNext && FailuresLeft > 0 && State() == data::dsBrowse && !IsEmpty()) {
      const std::string name = FieldByName("NAME").AsString();
      for (const std::string& from : FailNextFrom) {
        if (from != name) continue;
        --FailuresLeft;
        throw std::runtime_error("damaged record chain");
      }
    }
    return TZDXTable::GetRecord(Buffer, GetMode, DoCheck);
  }
};

class TableTransferTest : public accesstest::TableFixture<::testing::TestWithParam<std::string>> {
 protected:
  std::string DatabaseKind() const override { return GetParam(); }
  // ITEMS with Count rows (row i: QTY i, NAME "n<i>", PRICE i / 4, NOTE every
  // third row), open.
  std::unique_ptr<TZDXTable> Items(int Count, const std::string& Name = "ITEMS") {
    auto t = Table(Name);
    DefineItems(*t);
    t->CreateTable();
    FMade.push_back(Name);
    t->Open();
    // One commit for the lot: a disk file flushes at every commit.
    t->Database()->StartTransaction();
    for (int i = 1; i <= Count; ++i) {
      t->Append();
      t->FieldByName("QTY").SetAsInteger(i);
      t->FieldByName("NAME").SetAsString("n" + std::to_string(i));
      t->FieldByName("PRICE").SetAsFloat(i / 4.0);
      if (i % 3 == 0) t->FieldByName("NOTE").SetAsString(std::string(static_cast<std::size_t>(i), 'x'));
      t->Post();
    }
    t->Database()->Commit(true);
    return t;
  }
  static std::vector<TransferRow> Rows(TZDXTable& t, const std::string& NameField = "NAME") {
    std::vector<TransferRow> rows;
    for (t.First(); !t.Eof(); t.Next()) {
      TransferRow r{t.FieldByName("ID").AsInteger(), 0, t.FieldByName(NameField).AsString(), 0, {}};
      if (data::TField* q = t.FindField("QTY")) r.Qty = q->AsInteger();
      if (data::TField* p = t.FindField("PRICE")) r.Price = p->AsFloat();
      if (data::TField* n = t.FindField("NOTE")) r.Note = n->AsString();
      rows.push_back(r);
    }
    return rows;
  }
  bool Disk() const { return GetParam() == "DISK"; }
};

INSTANTIATE_TEST_SUITE_P(Kinds, TableTransferTest, ::testing::Values("MEMORY", "DISK"));

TEST_P(TableTransferTest, RestructureKeepsEveryRecordAndValue) {
  // Every record of the copy is its own commit: fewer on a disk file.
  auto t = Items(Disk() ? 40 : 250);
  const std::vector<TransferRow> before = Rows(*t);
  t->Close();
  // NAME renamed (its object id kept), QTY dropped, a new column added.
  t->FieldDefs().Update();
  ASSERT_NE(t->RestructureFieldDefs().Find("NAME"), nullptr);
  t->RestructureFieldDefs().Find("NAME")->Name = "TITLE";
  t->RestructureFieldDefs().DeleteFieldDef("QTY");
  t->RestructureFieldDefs().Add("EXTRA", aftInteger, 0, false);
  t->RestructureIndexDefs().DeleteIndexDef("IX_NAME");
  t->RestructureIndexDefs().Add("IX_TITLE", "TITLE", 0);
  std::string log;
  EXPECT_TRUE(t->RestructureTable(log)) << log;
  EXPECT_EQ(log, "");
  EXPECT_EQ(t->TableName(), "ITEMS");
  t->Open();
  EXPECT_EQ(t->FindField("QTY"), nullptr);
  std::vector<TransferRow> expected = before;
  for (TransferRow& r : expected) r.Qty = 0;
  EXPECT_EQ(Rows(*t, "TITLE"), expected);
  for (t->First(); !t->Eof(); t->Next()) ASSERT_TRUE(t->FieldByName("EXTRA").IsNull());
  // Only the table itself is left: the old data under its temporary name is gone.
  data::TStringList names;
  t->Database()->GetTablesList(names);
  EXPECT_EQ(names.Count(), 1);
}

TEST_P(TableTransferTest, FailedRestructureLeavesTheOldTable) {
  auto t = Items(5);
  const std::vector<TransferRow> before = Rows(*t);
  t->Close();
  t->FieldDefs().Update();
  // A new required column: posting the first record fails, and that raises.
  t->RestructureFieldDefs().Add("MUST", aftInteger, 0, true);
  std::string log;
  EXPECT_THROW(t->RestructureTable(log), std::exception);
  // The copy runs while the old data bears its temporary name.
  EXPECT_EQ(log.rfind("Error copying table \"OLD_ITEMS_{", 0), 0u) << log;
  EXPECT_EQ(t->TableName(), "ITEMS");
  t->Open();
  EXPECT_EQ(t->FindField("MUST"), nullptr);
  EXPECT_EQ(Rows(*t), before);
  data::TStringList names;
  t->Database()->GetTablesList(names);
  EXPECT_EQ(names.Count(), 1);
}

TEST_P(TableTransferTest, CopyIntoTheSameDatabaseAndIntoMemory) {
  auto t = Items(40);
  const std::vector<TransferRow> rows = Rows(*t);
  t->Next();
  const int at = t->FieldByName("ID").AsInteger();
  std::string log;
  bool go = true;
  EXPECT_TRUE(t->CopyTable("ITEMS2", log, go, "", "", false, false, true, 0, 100)) << log;
  FMade.push_back("ITEMS2");
  // The table is back on its record.
  EXPECT_TRUE(t->Active());
  EXPECT_EQ(t->FieldByName("ID").AsInteger(), at);
  auto copy = Table("ITEMS2");
  copy->Open();
  EXPECT_EQ(Rows(*copy), rows);
  EXPECT_NE(copy->IndexDefs().IndexOf("IX_NAME"), -1);
  copy->Close();

  // Again without overwriting: 30448, or with IgnoreErrors the line and False.
  const std::string label = GetParam() == "MEMORY" ? "MEMORY" : t->Database()->DatabaseFileName();
  EXPECT_EQ(NativeError([&] { t->CopyTable("ITEMS2", log, go, "", "", false, false, true, 0, 100); }),
            GetParam() == "MEMORY" ? 10515 : 30448);
  log.clear();
  EXPECT_FALSE(t->CopyTable("ITEMS2", log, go, "", "", true, false, true, 0, 100));
  EXPECT_EQ(log, "Table '" + label + ".ITEMS' already exists");
  // Overwriting replaces it.
  log.clear();
  EXPECT_TRUE(t->CopyTable("ITEMS2", log, go, "", "", false, true, false, 0, 100));
  copy->Open();
  EXPECT_EQ(Rows(*copy), rows);
  EXPECT_EQ(copy->IndexDefs().IndexOf("IX_NAME"), -1);
  copy->Close();

  if (Disk()) {
    EXPECT_TRUE(t->CopyTable("MEMCOPY", log, go, "MEMORY", "", false, true, true, 0, 100)) << log;
    auto m = Table("MEMCOPY", "MEMORY");
    m->Open();
    EXPECT_EQ(Rows(*m), rows);
    m->Close();
    m->DeleteTable();
  }
}

TEST_P(TableTransferTest, CopyIntoItselfIsRefused) {
  auto t = Items(3);
  std::string log;
  bool go = true;
  // Under its own name, whatever the case.
  EXPECT_EQ(NativeError([&] { t->CopyTable("items", log, go, "", "", false, true, true, 0, 100); }), 30447);
  EXPECT_FALSE(t->CopyTable("ITEMS", log, go, "", "", true, true, true, 0, 100));
  EXPECT_NE(log.find("Cannot copy table '"), std::string::npos);
  EXPECT_NE(log.find(".ITEMS' into it self"), std::string::npos);
  if (Disk()) {
    // The same file by another path is the same database.
    const std::string file = t->Database()->DatabaseFileName();
    const std::filesystem::path p(file);
    const std::string other = (p.parent_path() / "." / p.filename()).string();
    const std::string link = (p.parent_path() / "link.zdx").string();
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    for (const std::string& dest : {other, link}) {
      SCOPED_TRACE(dest);
      EXPECT_EQ(NativeError([&] { t->CopyTable("ITEMS", log, go, dest, "", false, true, true, 0, 100); }), 30447);
    }
  }
  // Nothing was lost.
  t->Close();
  t->Open();
  EXPECT_EQ(t->RecordCount(), 3);
}

TEST_P(TableTransferTest, CopyToAnotherFileAndToOneThatCannotOpen) {
  if (!Disk()) GTEST_SKIP() << "needs database files";
  auto t = Items(12);
  const std::vector<TransferRow> rows = Rows(*t);
  const std::string dir = std::filesystem::path(t->Database()->DatabaseFileName()).parent_path().string();
  {
    TZDXDatabase creator;
    creator.SetDatabaseName("Other");
    creator.SetDatabaseFileName(dir + "/other.zdx");
    creator.CreateDatabase();
  }
  std::string log;
  bool go = true;
  // Under the same name into another file is no copy into itself.
  EXPECT_TRUE(t->CopyTable("ITEMS", log, go, dir + "/other.zdx", "", false, false, true, 0, 100)) << log;
  {
    TZDXDatabase other;
    other.SetDatabaseName("Other");
    other.SetDatabaseFileName(dir + "/other.zdx");
    auto copy = Table("ITEMS", "Other");
    copy->Open();
    EXPECT_EQ(Rows(*copy), rows);
  }
  // A destination that cannot open: raised, or logged and nothing written anywhere.
  EXPECT_THROW(t->CopyTable("GONE", log, go, dir + "/missing.zdx", "", false, false, true, 0, 100), std::exception);
  log.clear();
  EXPECT_FALSE(t->CopyTable("GONE", log, go, dir + "/missing.zdx", "", true, false, true, 0, 100));
  EXPECT_EQ(log.rfind("Cannot open database '" + dir + "/missing.zdx' due to error: ", 0), 0u) << log;
  EXPECT_FALSE(Table("GONE")->Exists());
  EXPECT_FALSE(std::filesystem::exists(dir + "/missing.zdx"));
}

TEST_P(TableTransferTest, ProgressStepsAndAbort) {
  // The steps do not depend on the kind of database; a disk file would flush
  // 1000 commits.
  if (Disk()) GTEST_SKIP() << "in memory only";
  auto t = Items(1000);
  auto dest = Table("DEST");
  DefineItems(*dest);
  dest->CreateTable();
  FMade.push_back("DEST");
  dest->Open();
  std::vector<int> percents;
  std::string log;
  bool go = true;
  EXPECT_TRUE(CopyRecords(t.get(), *t, *dest, log, go, false, false,
                          [&](rtl::TComponent&, int PercentDone, bool&) { percents.push_back(PercentDone); }, 0, 100));
  // After records 1, 12, 23, ... (every 11) with 0, 1, 2, ... : the share done,
  // rounded half to even (record 45 is 4.5 %, so 4; record 56, 5.6 %).
  ASSERT_EQ(percents.size(), 91u);
  for (std::size_t i = 0; i < percents.size(); ++i)
    EXPECT_EQ(percents[i], static_cast<int>(std::nearbyint((11.0 * static_cast<double>(i) + 1) / 10))) << i;
  EXPECT_EQ((std::vector<int>(percents.begin(), percents.begin() + 6)), (std::vector<int>{0, 1, 2, 3, 4, 6}));
  EXPECT_EQ(dest->RecordCount(), 1000);

  // Continue False from the handler ends the copy of CopyTable, which answers it.
  int calls = 0;
  t->OnCopyProgress = [&](rtl::TComponent&, int, bool& Continue) { Continue = ++calls < 3; };
  log.clear();
  EXPECT_FALSE(t->CopyTable("HALF", log, go, "", "", false, false, true, 0, 100));
  FMade.push_back("HALF");
  EXPECT_EQ(log, "Terminated by User.\r\n");
  EXPECT_FALSE(go);
  auto half = Table("HALF");
  half->Open();
  EXPECT_EQ(half->RecordCount(), 23);
}

TEST_P(TableTransferTest, FailingNextSkipsOrEnds) {
  Items(5)->Close();
  struct Case {
    const char* Name;
    std::vector<std::string> FailNextFrom;
    std::vector<int> BadRecNos;
    std::vector<std::string> Copied;
    std::string Log;
  } cases[] = {
      {"goes on at the next record", {"n2"}, {}, {"n1", "n2", "n3", "n4", "n5"}, ""},
      {"skips a record it cannot reach", {"n2"}, {3}, {"n1", "n2", "n4", "n5"}, "Record #3 corrupted and skipped.\r\n"},
      // No later record: the copy ends instead of copying n5 again.
      {"ends after the last record", {"n5"}, {}, {"n1", "n2", "n3", "n4", "n5"}, ""},
      {"ends when none later can be reached", {"n4"}, {5}, {"n1", "n2", "n3", "n4"},
       "Record #5 corrupted and skipped.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FlakyTable source;
    source.SetDatabaseName(FDatabase->Name());
    source.SetTableName("ITEMS");
    source.SetIndexName("IX_NAME");
    source.Open();
    source.FailNextFrom = c.FailNextFrom;
    source.BadRecNos = c.BadRecNos;
    auto dest = Table("DEST");
    DefineItems(*dest);
    dest->CreateTable();
    dest->Open();
    std::string log;
    bool go = true;
    CopyRecords(&source, source, *dest, log, go, true, false, nullptr, 0, 100);
    EXPECT_EQ(log, c.Log);
    std::vector<std::string> copied;
    for (dest->First(); !dest->Eof(); dest->Next()) copied.push_back(dest->FieldByName("NAME").AsString());
    EXPECT_EQ(copied, c.Copied);
    dest->DeleteTable();
  }
}

TEST_P(TableTransferTest, DefaultWaitFormAndHostEvents) {
  accesstest::TFakeAccessUI ui;
  TZDXScopedAccessUI scope(ui);
  auto t = Items(100);
  std::string log;
  bool go = true;
  ui.AbortAtProgress = 3;  // "Abort" pressed at the third step (SetProgress(0) of Before is the first)
  if (t->Database()->SilentMode()) {
    // A silent database shows no form.
    EXPECT_TRUE(t->CopyTable("C1", log, go, "", "", false, false, true, 0, 100));
    FMade.push_back("C1");
    EXPECT_TRUE(ui.Log.empty());
    return;
  }
  EXPECT_FALSE(t->CopyTable("C1", log, go, "", "", false, false, true, 0, 100));
  FMade.push_back("C1");
  EXPECT_EQ(log, "Terminated by User.\r\n");
  const std::vector<std::string> start{"wait form", "progress 0", "wait: Copy Table...", "messages"};
  ASSERT_GE(ui.Log.size(), start.size());
  EXPECT_EQ(std::vector<std::string>(ui.Log.begin(), ui.Log.begin() + 4), start);
  EXPECT_EQ(ui.Log.back(), "wait closed");

  // A host's events replace the form.
  ui.Log.clear();
  std::vector<std::string> seen;
  t->BeforeCopy = [&](rtl::TComponent&) { seen.push_back("before"); };
  t->AfterCopy = [&](rtl::TComponent&) { seen.push_back("after"); };
  log.clear();
  go = true;
  EXPECT_TRUE(t->CopyTable("C2", log, go, "", "", false, false, true, 0, 100));
  FMade.push_back("C2");
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "after"}));
  EXPECT_TRUE(ui.Log.empty());
}

TEST_P(TableTransferTest, ImportAndExport) {
  auto source = Items(30);
  const std::vector<TransferRow> rows = Rows(*source);
  auto target = Table("IMPORTED");
  std::string log;
  EXPECT_TRUE(target->ImportTable(*source, log, nullptr)) << log;
  FMade.push_back("IMPORTED");
  EXPECT_FALSE(target->Active());
  target->Open();
  EXPECT_EQ(Rows(*target), rows);
  EXPECT_NE(target->IndexDefs().IndexOf("IX_NAME"), -1);
  // Importing into an open table is refused before anything changes.
  EXPECT_THROW(target->ImportTable(*source, log, nullptr), std::exception);
  EXPECT_EQ(target->RecordCount(), 30);
  target->Close();

  auto exported = Table("EXPORTED");
  EXPECT_TRUE(source->ExportTable(*exported, [&] { exported->CreateTable(); }, log)) << log;
  FMade.push_back("EXPORTED");
  EXPECT_TRUE(source->Active());
  EXPECT_EQ(Rows(*exported), rows);
  exported->Close();
  // A destination the host cannot create is logged.
  auto never = Table("NEVER");
  log.clear();
  EXPECT_FALSE(source->ExportTable(*never, [] { throw std::runtime_error("no"); }, log));
  EXPECT_EQ(log, "Error exporting table. Cannot create table due to error: no\r\n");
}

// A dataset of another kind: its field definitions and the index definitions
// given are imported; one without fields is skipped with a line, and the first
// unnamed one is the primary "idxPrimaryKey".
TEST_P(TableTransferTest, ImportFromAnotherKindOfDataSet) {
  datatest::TVectorDataSet source;
  source.FieldDefs().Add("ID", ftInteger);
  source.FieldDefs().Add("NAME", ftString, 20);
  source.Open();
  for (int i = 1; i <= 40; ++i) {
    source.Append();
    source.FieldByName("ID").SetAsInteger(i);
    source.FieldByName("NAME").SetAsString("v" + std::to_string(i));
    source.Post();
  }
  data::TIndexDefs indexes(nullptr);
  indexes.Add("", "ID", data::ixPrimary | data::ixUnique);
  indexes.Add("BYEXPR", "", 0);
  indexes.Add("IX_NAME", "NAME", data::ixDescending).SetDescFields("NAME");
  auto target = Table("VIMPORT");
  std::string log = "earlier\r\n";
  EXPECT_FALSE(target->ImportTable(source, log, &indexes));
  FMade.push_back("VIMPORT");
  EXPECT_EQ(log, "earlier\r\nCannot import index 'BYEXPR'. Index type is not supported, index skipped");
  target->Open();
  EXPECT_EQ(target->RecordCount(), 40);
  EXPECT_EQ(target->IndexDefs().Count(), 2);
  EXPECT_TRUE(target->IndexDefs().Find("idxPrimaryKey").HasOption(data::ixPrimary));
  EXPECT_EQ(target->IndexDefs().Find("IX_NAME").DescFields(), "NAME");
  target->SetIndexName("IX_NAME");
  target->First();
  EXPECT_EQ(target->FieldByName("NAME").AsString(), "v9");
}

// While Armed holds, the next record change of Target fails inside it (stored,
// its indexes not yet changed); failing disarms it.
void FailTheChangeWhileArmed(TZDXTable& Target, bool& Armed) {
  auto* cursor = dynamic_cast<TZDXLocalCursor*>(Target.Handle());
  ASSERT_NE(cursor, nullptr);
  const std::function<void(int)> hook = [&Armed](int Point) {
    if (Point != 2 || !Armed) return;
    Armed = false;
    throw std::runtime_error("the disk failed");
  };
  if (auto* disk = dynamic_cast<TZDXDiskTableData*>(cursor->TableData()))
    disk->FaultHook = hook;
  else if (auto* memory = dynamic_cast<TZDXMemoryTableData*>(cursor->TableData()))
    memory->FaultHook = hook;
  else
    FAIL() << "unknown table kind";
}

// A record whose change fails after the engine began it (here: stored, its
// indexes not yet changed) is lost alone: on a disk file the import's one
// transaction cannot commit after such a failure, so the records written in it
// before are written again, and each failed record is reported once.
TEST_P(TableTransferTest, ImportLosesOnlyTheRecordWhoseChangeFailed) {
  auto source = Items(60);
  std::vector<std::string> names;
  for (const TransferRow& r : Rows(*source)) names.push_back(r.Name);
  const struct {
    const char* Name;
    std::vector<int> Failing;
  } cases[] = {
      {"one record midway", {7}},
      {"the first and the last", {1, 60}},
      {"two in one stretch", {3, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto target = Table("IMPORTED");
    // Armed before the record's change, fired inside it.
    bool armed = false;
    target->BeforePost = [&](data::TDataSet& Dest) {
      const std::string name = Dest.FieldByName("NAME").AsString();
      for (int k : c.Failing) armed = armed || name == "n" + std::to_string(k);
      FailTheChangeWhileArmed(*target, armed);
    };
    std::string log;
    EXPECT_FALSE(target->ImportTable(*source, log, nullptr));
    FMade.push_back("IMPORTED");
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (std::find(c.Failing.begin(), c.Failing.end(), static_cast<int>(i + 1)) == c.Failing.end())
        expected.push_back(names[i]);
    target->BeforePost = nullptr;
    target->Open();
    std::vector<std::string> imported;
    for (target->First(); !target->Eof(); target->Next()) imported.push_back(target->FieldByName("NAME").AsString());
    std::sort(imported.begin(), imported.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(imported, expected);
    std::string reported;
    for (std::size_t at = log.find("Record #"); at != std::string::npos; at = log.find("Record #", at + 1))
      reported += log.substr(at, log.find(' ', at + 8) - at) + ";";
    std::string failing;
    for (int k : c.Failing) failing += "Record #" + std::to_string(k) + ";";
    EXPECT_EQ(reported, failing) << log;
    EXPECT_NE(log.find("was not imported due to error: the disk failed"), std::string::npos) << log;
    target->Close();
    target->DeleteTable();
  }
}

// The records an import writes again after such a failure ran AfterPost when first
// written: a handler that counts sees each imported record once. The handlers
// before the write run again, so what they set is in the records written again. A
// record refused before the failure stays out, as its line says.
TEST_P(TableTransferTest, ImportRunsAfterPostOncePerImportedRecord) {
  auto source = Items(12);
  const struct {
    const char* Name;
    int Breaking;
    int RefusedOnce;
  } cases[] = {
      {"a record breaks the transaction", 5, 0},
      {"a record refused before the break", 7, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto target = Table("IMPORTED");
    std::map<std::string, int> visits;
    std::map<std::string, int> afterPosts;
    bool armed = false;
    target->BeforePost = [&](data::TDataSet& Dest) {
      const std::string name = Dest.FieldByName("NAME").AsString();
      const int visit = ++visits[name];
      if (name == "n" + std::to_string(c.RefusedOnce) && visit == 1) throw std::runtime_error("refused once");
      Dest.FieldByName("NOTE").SetAsString("shaped " + name);
      armed = armed || (name == "n" + std::to_string(c.Breaking) && visit == 1);
      FailTheChangeWhileArmed(*target, armed);
    };
    target->AfterPost = [&](data::TDataSet& Dest) { ++afterPosts[Dest.FieldByName("NAME").AsString()]; };
    std::string log;
    EXPECT_FALSE(target->ImportTable(*source, log, nullptr));
    FMade.push_back("IMPORTED");
    target->BeforePost = nullptr;
    target->AfterPost = nullptr;
    target->Open();
    std::map<std::string, int> imported;
    for (target->First(); !target->Eof(); target->Next()) {
      const std::string name = target->FieldByName("NAME").AsString();
      ++imported[name];
      EXPECT_EQ(target->FieldByName("NOTE").AsString(), "shaped " + name);
    }
    for (int k = 1; k <= 12; ++k) {
      const std::string name = "n" + std::to_string(k);
      const bool reported = log.find("Record #" + std::to_string(k) + " was not imported") != std::string::npos;
      EXPECT_EQ(imported.count(name), k == c.Breaking || k == c.RefusedOnce ? 0u : 1u) << name;
      EXPECT_EQ(reported, imported.count(name) == 0) << name << "\n" << log;
    }
    EXPECT_EQ(afterPosts, imported);
    target->Close();
    target->DeleteTable();
  }
}

// The same for a copy that goes on past failed records, as a repair copies: the
// eighth record's change fails once, after the engine began it.
TEST_P(TableTransferTest, CopyLosesOnlyTheRecordWhoseChangeFailed) {
  auto t = Items(60);
  std::vector<std::string> expected;
  for (const TransferRow& r : Rows(*t))
    if (r.Name != "n8") expected.push_back(r.Name);
  auto* cursor = dynamic_cast<TZDXLocalCursor*>(t->Handle());
  ASSERT_NE(cursor, nullptr);
  TZDXDatabaseData* data = cursor->TableData()->DatabaseData();
  int inserts = 0;
  bool failed = false;
  const std::function<void(int)> hook = [&](int Point) {
    if (Point != 2 || failed || ++inserts < 7) return;
    failed = true;
    throw std::runtime_error("the disk failed");
  };
  // The copy's table exists from its first record on, when progress is first told:
  // inserts are counted from the second record.
  t->OnCopyProgress = [&](rtl::TComponent&, int, bool&) {
    for (const auto& table : data->TableDataList()) {
      if (table->TableName() != "COPIED") continue;
      if (auto* disk = dynamic_cast<TZDXDiskTableData*>(table.get()); disk != nullptr && !disk->FaultHook)
        disk->FaultHook = hook;
      if (auto* memory = dynamic_cast<TZDXMemoryTableData*>(table.get()); memory != nullptr && !memory->FaultHook)
        memory->FaultHook = hook;
    }
  };
  std::string log;
  bool go = true;
  EXPECT_FALSE(t->CopyTable("COPIED", log, go, "", "", true, false, true, 0, 100));
  FMade.push_back("COPIED");
  EXPECT_TRUE(failed);
  EXPECT_EQ(log.find("Record #"), log.rfind("Record #")) << log;
  EXPECT_NE(log.find("Record #8 was not imported due to error: the disk failed"), std::string::npos) << log;
  auto copy = Table("COPIED");
  copy->Open();
  std::vector<std::string> copied;
  for (copy->First(); !copy->Eof(); copy->Next()) copied.push_back(copy->FieldByName("NAME").AsString());
  std::sort(copied.begin(), copied.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(copied, expected);
}

// A record written fine before the rollback but refused when written again is
// reported too: without its line it would simply be missing from the table.
TEST_P(TableTransferTest, ARecordFailingOnlyWhenWrittenAgainIsReported) {
  auto source = Items(12);
  auto target = Table("IMPORTED");
  std::map<std::string, int> visits;
  bool armed = false;
  target->BeforePost = [&](data::TDataSet& Dest) {
    const std::string name = Dest.FieldByName("NAME").AsString();
    const int visit = ++visits[name];
    if (name == "n2" && visit == 2) throw std::runtime_error("refused the second time");
    armed = armed || (name == "n5" && visit == 1);
    FailTheChangeWhileArmed(*target, armed);
  };
  std::string log;
  EXPECT_FALSE(target->ImportTable(*source, log, nullptr));
  FMade.push_back("IMPORTED");
  target->BeforePost = nullptr;
  target->Open();
  std::set<std::string> imported;
  for (target->First(); !target->Eof(); target->Next()) imported.insert(target->FieldByName("NAME").AsString());
  EXPECT_EQ(imported.count("n5"), 0u);
  // On a disk file record 5 broke the transaction, so records 1-4 were written
  // again, and record 2 was refused then.
  if (Disk()) {
    EXPECT_EQ(imported.count("n2"), 0u);
  }
  for (int k = 1; k <= 12; ++k) {
    if (imported.count("n" + std::to_string(k)) != 0) continue;
    EXPECT_NE(log.find("Record #" + std::to_string(k) + " was not imported due to error"), std::string::npos)
        << "record " << k << " is missing without a line:\n" << log;
  }
  EXPECT_NE(log.find("Record #5 was not imported due to error: the disk failed"), std::string::npos) << log;
  target->Close();
  target->DeleteTable();
}

// "Abort" on the wait form: an import keeps what it copied and says why it
// answers False; a restructure leaves the old table as it was.
TEST_P(TableTransferTest, AbortKeepsImportedRecordsAndTheOldStructure) {
  accesstest::TFakeAccessUI ui;
  TZDXScopedAccessUI scope(ui);
  auto source = Items(100);
  if (source->Database()->SilentMode()) GTEST_SKIP() << "a silent database shows no form";
  ui.AbortAtProgress = 3;
  auto target = Table("IMPORTED");
  std::string log;
  EXPECT_FALSE(target->ImportTable(*source, log, nullptr));
  FMade.push_back("IMPORTED");
  EXPECT_EQ(log, "Error importing table. Cannot copy data due to error: Terminated by User.\r\n\r\n");
  EXPECT_EQ(ui.Log.back(), "wait closed");
  target->Open();
  EXPECT_GT(target->RecordCount(), 0);
  EXPECT_LT(target->RecordCount(), 100);
  target->Close();

  const std::vector<TransferRow> before = Rows(*source);
  source->Close();
  source->FieldDefs().Update();
  source->RestructureFieldDefs().Add("EXTRA", aftInteger, 0, false);
  ui.Log.clear();
  log.clear();
  EXPECT_FALSE(source->RestructureTable(log));
  EXPECT_EQ(log, "Terminated by User.\r\n");
  EXPECT_EQ(ui.Log[2], "wait: Restructure Table...");
  EXPECT_EQ(source->TableName(), "ITEMS");
  source->Open();
  EXPECT_EQ(source->FindField("EXTRA"), nullptr);
  EXPECT_EQ(Rows(*source), before);
  data::TStringList names;
  source->Database()->GetTablesList(names);
  EXPECT_EQ(names.Count(), 2);  // ITEMS and IMPORTED
}

// A copy, import or restructure writes its records in one commit: the flushes
// of the disk do not grow with the records.
TEST_P(TableTransferTest, TransfersFlushTheDiskOncePerOperation) {
  if (!Disk()) GTEST_SKIP() << "needs a database file";
  auto plan = std::make_shared<os::TFaultPlan>();
  os::TFaultInjectingFileSystem counted(os::PosixFileSystem(), plan);
  os::ScopedFileSystem installed(counted);
  const struct {
    const char* Name;
    std::function<void(TZDXTable&)> Run;
  } operations[] = {
      {"copy", [](TZDXTable& t) { t.CopyTable("COPIED", "", ""); }},
      {"import",
       [this](TZDXTable& t) {
         std::string log;
         EXPECT_TRUE(Table("IMPORTED")->ImportTable(t, log, nullptr)) << log;
       }},
      {"restructure",
       [](TZDXTable& t) {
         t.Close();
         t.FieldDefs().Update();
         t.RestructureFieldDefs().Add("EXTRA", aftInteger, 0, false);
         std::string log;
         EXPECT_TRUE(t.RestructureTable(log)) << log;
       }},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.Name);
    std::vector<std::uint64_t> flushes;
    for (int records : {4, 60}) {
      auto t = Items(records);
      const std::uint64_t before = plan->Count(os::TFileOperation::Sync);
      op.Run(*t);
      flushes.push_back(plan->Count(os::TFileOperation::Sync) - before);
      t->Close();
      for (const char* name : {"ITEMS", "COPIED", "IMPORTED"})
        if (auto other = Table(name); other->Exists()) other->DeleteTable();
    }
    EXPECT_EQ(flushes[0], flushes[1]);
  }
}

// When a copy or import fails after writing records and the commit that would
// keep them fails too, nothing is kept, and the caller hears so (30455) with the
// first failure, not just that failure as if the records before it were kept.
TEST_P(TableTransferTest, AFailedCommitAfterAFailedCopyIsReported) {
  if (!Disk()) GTEST_SKIP() << "needs a database file";
  auto plan = std::make_shared<os::TFaultPlan>();
  os::TFaultInjectingFileSystem faulty(os::PosixFileSystem(), plan);
  os::ScopedFileSystem installed(faulty);
  // At its second step the host stops the operation while the disk fails.
  const auto failing = [&plan](int& Steps) {
    return [&plan, &Steps](rtl::TComponent&, int, bool&) {
      if (++Steps < 2) return;
      plan->Arm(os::TFileOperation::Write, 1, os::TFault::IOError, true);
      plan->Arm(os::TFileOperation::Sync, 1, os::TFault::IOError, true);
      throw std::runtime_error("stopped by the host");
    };
  };
  const struct {
    const char* Name;
    std::function<void(TZDXTable&, int&)> Run;
  } operations[] = {
      {"copy",
       [&](TZDXTable& t, int& Steps) {
         t.OnCopyProgress = failing(Steps);
         std::string log;
         bool go = true;
         t.CopyTable("COPIED", log, go, "", "", false, false, true, 0, 100);
       }},
      {"import",
       [&](TZDXTable& t, int& Steps) {
         auto target = Table("IMPORTED");
         target->OnImportProgress = failing(Steps);
         std::string log;
         target->ImportTable(t, log, nullptr);
       }},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.Name);
    auto t = Items(300);
    int steps = 0;
    std::string message;
    std::int32_t code = 0;
    try {
      op.Run(*t, steps);
    } catch (const std::exception& e) {
      message = e.what();
      if (const auto* engine = dynamic_cast<const EZDXException*>(&e)) code = engine->NativeError;
    }
    EXPECT_EQ(code, 30455) << message;
    EXPECT_NE(message.find("stopped by the host. The records written before could not be kept either: "),
              std::string::npos)
        << message;
    plan->Disarm();
    t->Close();
    for (const char* name : {"ITEMS", "COPIED", "IMPORTED"})
      if (auto other = Table(name); other->Exists()) other->DeleteTable();
  }
}

// A transfer the host stops, whose after event then fails too, reports why it
// stopped: the after event's failure does not hide the first one.
TEST_P(TableTransferTest, AFailingAfterEventKeepsTheFirstError) {
  const auto stop = [](rtl::TComponent&, int, bool&) { throw std::runtime_error("stopped by the host"); };
  const auto failAfter = [](bool& Ran) {
    return [&Ran](rtl::TComponent&) {
      Ran = true;
      throw std::runtime_error("the after event failed");
    };
  };
  const struct {
    const char* Name;
    std::function<void(TZDXTable&, bool&)> Run;
  } operations[] = {
      {"import",
       [&](TZDXTable& t, bool& Ran) {
         auto target = Table("IMPORTED");
         target->OnImportProgress = stop;
         target->AfterImport = failAfter(Ran);
         std::string log;
         target->ImportTable(t, log, nullptr);
       }},
      {"restructure",
       [&](TZDXTable& t, bool& Ran) {
         t.Close();
         t.FieldDefs().Update();
         t.RestructureFieldDefs().Add("EXTRA", aftInteger, 0, false);
         t.OnRestructureProgress = stop;
         t.AfterRestructure = failAfter(Ran);
         std::string log;
         t.RestructureTable(log);
       }},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.Name);
    auto t = Items(20);
    bool afterRan = false;
    std::string message;
    try {
      op.Run(*t, afterRan);
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_TRUE(afterRan);
    EXPECT_NE(message.find("stopped by the host"), std::string::npos) << message;
    EXPECT_EQ(message.find("the after event failed"), std::string::npos) << message;
    t->Close();
    for (const char* name : {"ITEMS", "IMPORTED"})
      if (auto other = Table(name); other->Exists()) other->DeleteTable();
  }
}

}  // namespace
