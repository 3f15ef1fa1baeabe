// Restructures that a crash cut short: the aside copy a restructure leaves is
// settled when the database is connected again, so the records are never left
// only under the aside name. A child process stops at every flush of a
// restructure; afterwards the table holds every record, in the old or the new
// structure, and no aside copy is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DatabaseTestSupport.h"
#include "FakeAccessUI.h"
#include "engine/access/base/ZDXAccessUI.h"
#include "engine/access/session/ZDXRestructureRecovery.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/access/components/ZDXTable.h"
#include "platform/data/Field.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/rtl/Clock.h"
#include "tests/platform/ForkedChild.h"

namespace {

using accesstest::DatabaseFolderTest;
using accesstest::TFakeAccessUI;

constexpr int kStopExit = 86;

TEST(RestructureAsideNameTest, RecognisesOnlyTheAsideForm) {
  std::string original;
  const std::string made = RestructureAsideName("Kunden_2");
  ASSERT_TRUE(IsRestructureAsideName(made, original)) << made;
  EXPECT_EQ(original, "Kunden_2");
  struct Case {
    const char* Name;
    bool Aside;
    const char* Original;
  } cases[] = {
      {"OLD_T_{0123ABCD-4567-89AB-CDEF-0123456789AB}", true, "T"},
      {"old_t_{0123abcd-4567-89ab-cdef-0123456789ab}", true, "t"},
      {"OLD_A_B_{0123ABCD-4567-89AB-CDEF-0123456789AB}", true, "A_B"},
      {"OLD__{0123ABCD-4567-89AB-CDEF-0123456789AB}", false, ""},   // no name
      {"OLD_T{0123ABCD-4567-89AB-CDEF-0123456789AB}", false, ""},   // no separator
      {"OLD_T_{0123ABCD-4567-89AB-CDEF-0123456789A}", false, ""},   // short GUID
      {"OLD_T_{0123ABCD-4567-89AB-CDEF-0123456789AG}", false, ""},  // not hex
      {"OLD_T_{0123ABCD+4567-89AB-CDEF-0123456789AB}", false, ""},  // no dash
      {"NEW_T_{0123ABCD-4567-89AB-CDEF-0123456789AB}", false, ""},
      {"OLD_TABLE", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    original.clear();
    EXPECT_EQ(IsRestructureAsideName(c.Name, original), c.Aside) << c.Name;
    EXPECT_EQ(original, c.Original) << c.Name;
  }
}

class RestructureRecoveryTest : public DatabaseFolderTest {
 protected:
  void SetUp() override {
    DatabaseFolderTest::SetUp();
    FFile = Path("r.zdx");
    CreateFile("r.zdx");
    Db();
  }
  void TearDown() override {
    FDb.reset();
    ZDXDefaultSession()->DropConnections();
    DatabaseFolderTest::TearDown();
  }

  TZDXDatabase& Db() {
    if (FDb == nullptr) {
      FDb = MakeDatabase("R", FFile);
      FDb->SetSilentMode(true);
    }
    return *FDb;
  }
  void Reconnect() {
    Db().Close();
    Db().Open();
  }
  std::unique_ptr<TZDXTable> Table(const std::string& Name) {
    auto t = std::make_unique<TZDXTable>();
    t->SetDatabaseName("R");
    t->SetTableName(Name);
    return t;
  }
  // Name with the columns N (integer) and S (string), rows N = 1 .. Rows.
  void Make(const std::string& Name, int Rows, bool WithExtra = false) {
    auto t = Table(Name);
    t->AdvFieldDefs().Add("N", aftInteger, 0, false);
    t->AdvFieldDefs().Add("S", aftString, 10, false);
    if (WithExtra) t->AdvFieldDefs().Add("X", aftInteger, 0, false);
    t->AdvIndexDefs().Add("IX_N", "N", 0);
    t->CreateTable();
    t->Open();
    Db().StartTransaction();
    for (int i = 1; i <= Rows; ++i) {
      t->Append();
      t->FieldByName("N").SetAsInteger(i);
      t->FieldByName("S").SetAsString("s" + std::to_string(i));
      t->Post();
    }
    Db().Commit(true);
    t->Close();
  }
  std::vector<std::string> Tables() {
    data::TStringList names;
    Db().GetTablesList(names);
    std::vector<std::string> out;
    for (int i = 0; i < names.Count(); ++i) out.push_back(names[i]);
    return out;
  }
  // The N values of Name in order, and whether it has the column X.
  std::vector<int> Values(const std::string& Name, bool* HasExtra = nullptr) {
    auto t = Table(Name);
    t->Open();
    std::vector<int> out;
    for (t->First(); !t->Eof(); t->Next()) {
      out.push_back(t->FieldByName("N").AsInteger());
      EXPECT_EQ(t->FieldByName("S").AsString(), "s" + std::to_string(out.back()));
    }
    if (HasExtra != nullptr) *HasExtra = t->FindField("X") != nullptr;
    t->Close();
    return out;
  }
  static std::vector<int> Upto(int n) {
    std::vector<int> v;
    for (int i = 1; i <= n; ++i) v.push_back(i);
    return v;
  }

  std::string FFile;
  std::unique_ptr<TZDXDatabase> FDb;
};

// The states a restructure leaves between its steps, as an older program may
// also have left them: the table of the name missing, empty, partly or wholly
// copied beside the aside copy.
TEST_F(RestructureRecoveryTest, ConnectSettlesEachLeftoverState) {
  struct Case {
    int Present;  // rows of the table of the name; -1: no such table
    bool Restored;
  } cases[] = {{-1, true}, {0, true}, {3, true}, {7, false}};
  for (const Case& c : cases) {
    const std::string aside = RestructureAsideName("T");
    Make(aside, 7);
    if (c.Present >= 0) Make("T", c.Present, true);
    Reconnect();
    EXPECT_EQ(Tables(), std::vector<std::string>{"T"}) << c.Present;
    bool extra = false;
    EXPECT_EQ(Values("T", &extra), Upto(7)) << c.Present;
    // A finished copy keeps the new structure; a restored one is the old table.
    EXPECT_EQ(extra, !c.Restored) << c.Present;
    const std::string expected =
        c.Restored
            ? "Table 'T' was restored from '" + aside + "' after an interrupted restructure.\r\n"
            : "Copy '" + aside +
                  "' of table 'T' left by an interrupted restructure was deleted.\r\n";
    EXPECT_EQ(Db().RecoveryLog(), expected);
    Reconnect();
    EXPECT_EQ(Db().RecoveryLog(), "") << "settled once";
    Table("T")->DeleteTable();
  }
}

// The log reaches the user as a warning unless the component is silent; a
// step that cannot be done is logged and leaves the data where it is; while
// another process is connected nothing is settled, for that process may be the
// one restructuring.
TEST_F(RestructureRecoveryTest, TheLogIsShownAndAStepThatFailsIsLeft) {
  TFakeAccessUI ui;
  TZDXScopedAccessUI scope(ui);
  const std::string aside = RestructureAsideName("T");
  Make(aside, 2);
  Db().Close();
  Db().SetSilentMode(false);
  Db().SetReadOnly(true);
  Db().Open();
  EXPECT_EQ(Db().RecoveryLog(), "") << "a read-only connect changes nothing";
  EXPECT_EQ(Tables(), std::vector<std::string>{aside});
  Db().Close();
  Db().SetReadOnly(false);
  Db().SetMultiUser(true);
  {
    TForkedChild other([&](const TForkedChild::Channel& parent) {
      auto db = MakeDatabase("Other", FFile);
      db->SetSilentMode(true);
      db->SetMultiUser(true);
      db->SetReadOnly(true);  // settles nothing itself
      db->Open();
      parent.Send('h');
      return parent.Receive() == 'q' ? 0 : 1;
    });
    ASSERT_TRUE(other.Started());
    ASSERT_EQ(other.Receive(), 'h');
    Db().Open();
    EXPECT_EQ(Db().RecoveryLog(), "");
    EXPECT_EQ(Tables(), std::vector<std::string>{aside});
    Db().Close();
    other.Send('q');
    EXPECT_EQ(other.Wait(), 0);
  }
  // A disk that refuses every write: the rename cannot be made.
  {
    auto plan = std::make_shared<os::TFaultPlan>();
    os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
    os::ScopedFileSystem installed(faults);
    plan->Arm(os::TFileOperation::Write, 1, os::TFault::IOError, true);
    Db().Open();
    EXPECT_EQ(Db().RecoveryLog().rfind(
                  "Cannot finish the interrupted restructure of table 'T' (copy '" + aside, 0),
              0u)
        << Db().RecoveryLog();
    plan->Disarm();
    Db().Close();
  }
  ui.Log.clear();
  Db().Open();
  EXPECT_EQ(Tables(), std::vector<std::string>{"T"});
  EXPECT_EQ(Values("T"), Upto(2));
  ASSERT_EQ(ui.Log.size(), 1u);
  EXPECT_EQ(ui.Log[0], "warn: " + Db().RecoveryLog());
}

// A child restructures T (a column added) and stops at its k-th flush, for
// every k until the restructure runs through; each time the parent then finds
// every record of T in one of the two structures and nothing left aside.
TEST_F(RestructureRecoveryTest, ACrashAtEveryFlushLosesNoRecord) {
  constexpr int kRows = 12;
  Make("T", kRows);
  Db().Close();
  const std::string pristine = Path("pristine.zdx");
  std::filesystem::copy_file(FFile, pristine);
  bool finished = false;
  int newStructure = 0;
  for (std::uint64_t k = 1; !finished && k < 400; ++k) {
    std::filesystem::copy_file(pristine, FFile, std::filesystem::copy_options::overwrite_existing);
    TForkedChild child([&](const TForkedChild::Channel&) {
      auto plan = std::make_shared<os::TFaultPlan>();
      os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
      os::ScopedFileSystem installed(faults);
      Db().Open();
      auto t = Table("T");
      t->FieldDefs().Update();
      t->RestructureFieldDefs().Add("X", aftInteger, 0, false);
      plan->SetStopMode(os::TStopMode::Exit, kStopExit);
      plan->Arm(os::TFileOperation::Sync, k, os::TFault::Stop);
      std::string log;
      return t->RestructureTable(log) ? 0 : 1;
    });
    ASSERT_TRUE(child.Started());
    const int code = child.Wait();
    ASSERT_TRUE(code == 0 || code == kStopExit) << "k = " << k << ", exit " << code;
    finished = code == 0;
    Db().Open();
    EXPECT_EQ(Tables(), std::vector<std::string>{"T"}) << "k = " << k;
    bool extra = false;
    EXPECT_EQ(Values("T", &extra), Upto(kRows)) << "k = " << k;
    if (extra) ++newStructure;
    EXPECT_TRUE(extra || !finished) << "k = " << k;
    Db().Close();
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(newStructure, 0);
}

}  // namespace
