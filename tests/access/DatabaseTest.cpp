// The database component: opening, creating, deleting and renaming files, the
// password question, repair and conversion offers, tables and transactions.
#include "engine/access/session/ZDXDatabase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>

#include "DatabaseTestSupport.h"
#include "FakeAccessUI.h"
#include "SmallDiskFileSystem.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/disk/ZDXDiskEngineJournal.h"
#include "engine/storage/disk/ZDXDiskEnginePendingAllocations.h"
#include "platform/data/DatabaseError.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/File.h"
#include "support/TestSupport.h"
#include "support/ZDXTestSupport.h"

namespace {

using accesstest::DatabaseFolderTest;
using accesstest::TFakeAccessUI;
using testsupport::RaisedMessage;

std::string DatabaseErrorOf(const std::function<void()>& Action) {
  return RaisedMessage<data::EDatabaseError>(Action);
}

// Overwrites Count bytes at Offset of the file.
void Patch(const std::string& File, long Offset, const void* Bytes, std::size_t Count) {
  std::FILE* f = std::fopen(File.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fseek(f, Offset, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(Bytes, 1, Count, f), Count);
  std::fclose(f);
}

// Offsets in the database header.
constexpr long kVersionOffset = 18;
constexpr long kWriteChangesStateOffset = 42;

class DatabaseTest : public DatabaseFolderTest {
 protected:
  TFakeAccessUI ui_;
  TZDXScopedAccessUI installed_{ui_};
};

TEST_F(DatabaseTest, DefaultsAndVersion) {
  TZDXDatabase db;
  EXPECT_EQ(db.Session(), ZDXDefaultSession());
  EXPECT_EQ(db.SessionName(), "Default");
  EXPECT_TRUE(db.KeepConnection());
  EXPECT_EQ(db.PageSize(), 4096);
  EXPECT_EQ(db.PageCountInExtent(), 8);
  EXPECT_EQ(db.MaxConnections(), 500);
  EXPECT_EQ(db.CryptoAlgorithm(), craRijndael_128);
  EXPECT_FALSE(db.Connected());
  EXPECT_FALSE(db.InTransaction());
  EXPECT_EQ(db.CurrentVersion(), "7.93 ");
}

// The version text does not follow the user's decimal separator.
TEST_F(DatabaseTest, VersionTextIsLocaleFree) {
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new Comma));
  const std::string cBefore = std::setlocale(LC_NUMERIC, nullptr);
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  TZDXDatabase db;
  EXPECT_EQ(db.CurrentVersion(), "7.93 ") << (german ? "de_DE" : "numpunct only");
  std::setlocale(LC_NUMERIC, cBefore.c_str());
  std::locale::global(before);
}

TEST_F(DatabaseTest, StateChecksAndNames) {
  TZDXDatabase db;
  db.SetName("DB1");
  EXPECT_EQ(DatabaseErrorOf([&] { db.Open(); }), "DB1: Database name missing");
  EXPECT_EQ(DatabaseErrorOf([&] { db.FlushBuffers(); }), "DB1: Database name missing");
  db.SetDatabaseName("Main");
  EXPECT_EQ(DatabaseErrorOf([&] { db.FlushBuffers(); }),
            "DB1: Cannot perform this operation on a closed database");
  EXPECT_EQ(DatabaseErrorOf([&] { db.StartTransaction(); }),
            "DB1: Cannot perform this operation on a closed database");
  TZDXDatabase other;
  other.SetName("DB2");
  EXPECT_EQ(DatabaseErrorOf([&] { other.SetDatabaseName("MAIN"); }), "DB2: Duplicate database name 'MAIN'");
  db.SetSessionName("NoSuchSession");
  EXPECT_EQ(testsupport::RaisedText([&] { db.Open(); }),
            "Invalid session name 'NoSuchSession' - Native error: 20002");
}

TEST_F(DatabaseTest, MissingFileIsReportedByName) {
  auto db = MakeDatabase("DB1", Path("none.zdx"));
  EXPECT_EQ(DatabaseErrorOf([&] { db->Open(); }),
            "DB1: Database file '" + Path("none.zdx") + "' does not exist");
  EXPECT_FALSE(db->Connected());
}

TEST_F(DatabaseTest, CreateOpenTablesAndTransactions) {
  auto db = MakeDatabase("DB1", Path("a.zdx"));
  db->SetPageSize(8192);
  db->SetMaxConnections(12);
  db->CreateDatabase();
  EXPECT_FALSE(db->Connected());
  EXPECT_TRUE(db->Exists());
  EXPECT_THROW(db->CreateDatabase(), rtl::Exception);  // never over an existing file
  EXPECT_TRUE(db->Exists());
  EXPECT_FALSE(db->Connected());

  db->SetPageSize(4096);
  db->SetMaxConnections(500);
  db->Open();
  ASSERT_TRUE(db->Connected());
  // The file's own settings are read back.
  EXPECT_EQ(db->PageSize(), 8192);
  EXPECT_EQ(db->MaxConnections(), 12);
  EXPECT_EQ(DatabaseErrorOf([&] { db->CreateDatabase(); }),
            "DB1: Cannot perform this operation on an open database");
  EXPECT_EQ(DatabaseErrorOf([&] { db->SetDatabaseName("Other"); }),
            "DB1: Cannot perform this operation on an open database");
  data::TStringList tables;
  tables.Add("stale");
  db->GetTablesList(tables);
  EXPECT_EQ(tables.Count(), 0);
  EXPECT_FALSE(db->TableExists("T"));

  db->StartTransaction();
  EXPECT_TRUE(db->InTransaction());
  EXPECT_EQ(DatabaseErrorOf([&] { db->StartTransaction(); }), "Database is already within a transaction");
  db->Commit(true);
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(testsupport::RaisedCode([&] { db->Commit(false); }), 20229);
  EXPECT_EQ(testsupport::RaisedCode([&] { db->Rollback(); }), 20229);
  db->StartTransaction();
  db->Rollback();
  db->FlushBuffers();
  db->Close();
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(db->RefCount(), 0);
}

// GetTablesList connects for the call only; TableExists stays connected.
TEST_F(DatabaseTest, TableListConnectsForTheCallTableExistsStays) {
  CreateFile("a.zdx");
  auto db = MakeDatabase("DB1", Path("a.zdx"));
  data::TStringList tables;
  db->GetTablesList(tables);
  EXPECT_FALSE(db->Connected());
  EXPECT_FALSE(db->TableExists("T"));
  EXPECT_TRUE(db->Connected());
}

// A file that cannot be read is an error, not a database without tables: a repair
// that took the empty list would write an empty database over it.
TEST_F(DatabaseTest, TableListOfABrokenFileRaises) {
  for (const std::string& content : {std::string(), std::string(4096, 'x')}) {
    std::ofstream(Path("broken.zdx"), std::ios::binary) << content;
    auto db = MakeDatabase("DB1", Path("broken.zdx"));
    data::TStringList tables;
    tables.Add("stale");
    EXPECT_THROW(db->GetTablesList(tables), rtl::Exception) << content.size();
    EXPECT_EQ(tables.Count(), 1);
    EXPECT_FALSE(db->Connected());
  }
}

TEST_F(DatabaseTest, TemporaryComponentsOverMemoryAndTemp) {
  for (const char* name : {"MEMORY", "TEMP"}) {
    TZDXDatabase db;
    db.SetDatabaseName(name);
    db.SetTemporary(true);
    db.Open();  // no file needed
    ASSERT_TRUE(db.Connected()) << name;
    EXPECT_EQ(db.GetDBFileConnectionsCount(), 0);
    data::TStringList tables;
    db.GetTablesList(tables);
    db.StartTransaction();
    db.Commit(false);
    db.Close();
  }
  // Not temporary: a file is required.
  TZDXDatabase db;
  db.SetName("Mem");
  db.SetDatabaseName("MEMORY");
  EXPECT_EQ(DatabaseErrorOf([&] { db.Open(); }), "Mem: Database file '' does not exist");
}

TEST_F(DatabaseTest, PasswordQuestion) {
  CreateFile("secret.zdx", "right");
  struct Case {
    const char* what;
    std::vector<std::optional<std::string>> answers;
    bool silent;
    bool opens;
    int prompts;
  };
  const Case cases[] = {
      {"OK retries with the new password", {"wrong", "right"}, false, true, 2},
      {"Cancel gives the engine's error", {"wrong", std::nullopt}, false, false, 2},
      {"silent mode raises at once", {"right"}, true, false, 0},
  };
  for (const Case& c : cases) {
    ui_.Log.clear();
    ui_.Passwords.assign(c.answers.begin(), c.answers.end());
    auto db = MakeDatabase("DB1", Path("secret.zdx"));
    db->SetSilentMode(c.silent);
    const std::int32_t code = testsupport::RaisedCode([&] { db->Open(); });
    EXPECT_EQ(code, c.opens ? 0 : 30445) << c.what;
    EXPECT_EQ(db->Connected(), c.opens) << c.what;
    EXPECT_EQ(static_cast<int>(ui_.Log.size()), c.prompts) << c.what;
    for (const std::string& entry : ui_.Log) EXPECT_EQ(entry, "password") << c.what;
    if (c.opens) {
      EXPECT_EQ(db->Password(), "right");
    }
  }

  // A handler decides instead of the dialog.
  ui_.Log.clear();
  auto db = MakeDatabase("DB1", Path("secret.zdx"));
  int asked = 0;
  db->OnPassword = [&](TZDXDatabase& sender, bool& proceed) {
    ++asked;
    sender.SetPassword("right");
    proceed = true;
  };
  db->Open();
  EXPECT_TRUE(db->Connected());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(ui_.Log.empty());

  // Going on without another password would be refused for ever: the refusal
  // stands after the first answer.
  auto stubborn = MakeDatabase("DB2", Path("secret.zdx"));
  stubborn->SetPassword("wrong");
  asked = 0;
  stubborn->OnPassword = [&](TZDXDatabase&, bool& proceed) {
    ++asked;
    proceed = true;
  };
  db->Close();
  EXPECT_EQ(testsupport::RaisedCode([&] { stubborn->Open(); }), 30445);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(stubborn->Connected());
}

// A file that was not closed cleanly is offered a repair; an old one is converted
// after a notice. Silent mode opens it as it is.
TEST_F(DatabaseTest, RepairAndConversionOffers) {
  const std::string repairQuestion =
      "confirm: Database file was not correctly closed last time. Do you want to repair it?";
  CreateFile("d.zdx");
  const std::uint8_t inProgress = 1;
  Patch(Path("d.zdx"), kWriteChangesStateOffset, &inProgress, 1);

  {  // No: the file opens as it is.
    ui_.Confirms = {false};
    auto db = MakeDatabase("DB1", Path("d.zdx"));
    db->Open();
    EXPECT_TRUE(db->Connected());
    EXPECT_EQ(ui_.Log, (std::vector<std::string>{repairQuestion}));
  }
  Patch(Path("d.zdx"), kWriteChangesStateOffset, &inProgress, 1);
  {  // Silent: no question.
    ui_.Log.clear();
    auto db = MakeDatabase("DB1", Path("d.zdx"));
    db->SetSilentMode(true);
    db->Open();
    EXPECT_TRUE(db->Connected());
    EXPECT_TRUE(ui_.Log.empty());
  }
  Patch(Path("d.zdx"), kWriteChangesStateOffset, &inProgress, 1);
  {  // A handler answers instead of the question; the repair rebuilds the file
     // under the wait form (shown at once), keeps the former one as the backup
     // and the component connects to the new one, which is clean.
    ui_.Log.clear();
    auto db = MakeDatabase("DB1", Path("d.zdx"));
    int asked = 0;
    db->OnNeedRepair = [&](TZDXDatabase&, bool& doRepair) {
      ++asked;
      doRepair = true;
    };
    db->Open();
    EXPECT_TRUE(db->Connected());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ui_.Log, (std::vector<std::string>{"wait form", "progress 0", "wait: Repairing Database...",
                                                 "wait shown", "messages", "wait shown", "progress 100", "messages",
                                                 "wait closed"}));
    EXPECT_TRUE(os::FileSystem().Exists(Path("d.zdx.bak")));
    EXPECT_FALSE(os::FileSystem().Exists(Path("d.zdx.tmp")));
    db->Close();
    asked = 0;
    db->Open();
    EXPECT_EQ(asked, 0);
  }
  Patch(Path("d.zdx"), kWriteChangesStateOffset, &inProgress, 1);
  {  // A repair that cannot write its new file (the disk is full) shows its log
     // and leaves the file as it was.
    accesstest::TSmallDiskFileSystem full;
    os::ScopedFileSystem installed(full);
    ui_.Log.clear();
    ui_.Confirms = {true};
    auto db = MakeDatabase("DB1", Path("d.zdx"));
    db->Open();
    EXPECT_TRUE(db->Connected());
    ASSERT_FALSE(ui_.Log.empty());
    EXPECT_EQ(ui_.Log.back().rfind("warn: There is not enough free space on drive", 0), 0u) << ui_.Log.back();
    EXPECT_FALSE(os::FileSystem().Exists(Path("d.zdx.tmp")));
    db->Close();
  }
  {  // An old version: the notice, and the repair without a question.
    ui_.Log.clear();
    CreateFile("old.zdx");
    const double old = 2.5;
    std::uint8_t bytes[8];
    std::memcpy(bytes, &old, 8);
    Patch(Path("old.zdx"), kVersionOffset, bytes, 8);
    auto db = MakeDatabase("DB1", Path("old.zdx"));
    db->Open();
    EXPECT_TRUE(db->Connected());
    ASSERT_FALSE(ui_.Log.empty());
    EXPECT_EQ(ui_.Log[0].rfind("inform: Database file you are opening is of old format.", 0), 0u);
    EXPECT_TRUE(os::FileSystem().Exists(Path("old.zdx.bak")));
  }
}

TEST_F(DatabaseTest, DeleteAndRename) {
  CreateFile("a.zdx");
  auto db = MakeDatabase("DB1", Path("a.zdx"));
  db->RenameDatabase(Path("b.zdx"));
  EXPECT_EQ(db->DatabaseFileName(), Path("b.zdx"));
  EXPECT_FALSE(os::FileSystem().Exists(Path("a.zdx")));
  db->Open();
  EXPECT_EQ(DatabaseErrorOf([&] { db->DeleteDatabase(); }),
            "DB1: Cannot perform this operation on an open database");
  EXPECT_EQ(DatabaseErrorOf([&] { db->RenameDatabase(Path("c.zdx")); }),
            "DB1: Cannot perform this operation on an open database");
  db->Close();

  // Never over an existing file; the name stays.
  CreateFile("taken.zdx");
  EXPECT_THROW(db->RenameDatabase(Path("taken.zdx")), os::EOSError);
  EXPECT_EQ(db->DatabaseFileName(), Path("b.zdx"));
  EXPECT_TRUE(os::FileSystem().Exists(Path("b.zdx")));

  // A journal and the record of pending page allocations go with their file.
  for (const auto& besideOf : {TZDXDiskEngineJournal::PathFor, TZDXDiskPendingAllocations::PathFor})
    std::ofstream(besideOf(Path("b.zdx"))) << "j";
  db->RenameDatabase(Path("c.zdx"));
  for (const auto& besideOf : {TZDXDiskEngineJournal::PathFor, TZDXDiskPendingAllocations::PathFor}) {
    EXPECT_FALSE(os::FileSystem().Exists(besideOf(Path("b.zdx"))));
    EXPECT_TRUE(os::FileSystem().Exists(besideOf(Path("c.zdx"))));
  }
  db->DeleteDatabase();
  EXPECT_FALSE(db->Exists());
  for (const auto& besideOf : {TZDXDiskEngineJournal::PathFor, TZDXDiskPendingAllocations::PathFor})
    EXPECT_FALSE(os::FileSystem().Exists(besideOf(Path("c.zdx"))));

  // A file another component has open is neither deleted nor moved under it.
  CreateFile("open.zdx");
  auto user = MakeDatabase("User", Path("open.zdx"));
  user->Open();
  auto other = MakeDatabase("Other", Path("open.zdx"));
  for (const std::function<void()>& action :
       std::initializer_list<std::function<void()>>{[&] { other->DeleteDatabase(); },
                                                    [&] { other->RenameDatabase(Path("moved.zdx")); }}) {
    try {
      action();
      ADD_FAILURE() << "an open file was deleted or moved";
    } catch (const os::EOSError& e) {
      EXPECT_EQ(e.ErrorCode, EBUSY);
    }
    EXPECT_TRUE(os::FileSystem().Exists(Path("open.zdx")));
  }
  user->Close();
  other->DeleteDatabase();
  EXPECT_FALSE(other->Exists());

  // A file that cannot be deleted is reported.
  EXPECT_THROW(db->DeleteDatabase(), os::EOSError);
  EXPECT_THROW(db->RenameDatabase(Path("d.zdx")), os::EOSError);
}

// A create that fails leaves no engine session and no file; one refused because
// the name is taken leaves that file alone.
TEST_F(DatabaseTest, FailedCreateLeavesNothingBehind) {
  std::ofstream(Path("taken.zdx")) << "someone's file";
  auto taken = MakeDatabase("DB1", Path("taken.zdx"));
  EXPECT_THROW(taken->CreateDatabase(), rtl::Exception);
  EXPECT_FALSE(taken->Connected());
  std::ifstream in(Path("taken.zdx"));
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "someone's file");

  // Every write and every flush of a create fails in turn.
  for (const os::TFileOperation operation : {os::TFileOperation::Write, os::TFileOperation::Sync}) {
    for (std::uint64_t k = 1;; ++k) {
      os::TFaultInjectingFileSystem faulty;
      faulty.Plan().Arm(operation, k, os::TFault::IOError);
      auto db = MakeDatabase("DB2", Path("new.zdx"));
      bool failed = false;
      {
        os::ScopedFileSystem scope(faulty);
        try {
          db->CreateDatabase();
        } catch (const rtl::Exception&) {
          failed = true;
        }
      }
      EXPECT_FALSE(db->Connected()) << k;
      if (!failed) {
        EXPECT_TRUE(db->Exists());
        db->DeleteDatabase();
        break;
      }
      EXPECT_FALSE(os::FileSystem().Exists(Path("new.zdx"))) << k;
      EXPECT_FALSE(os::FileSystem().Exists(TZDXDiskEngineJournal::PathFor(Path("new.zdx")))) << k;
      ASSERT_LT(k, 1000u);
    }
  }
}

// Two components of one name share the engine session when both allow it;
// closing the borrower leaves the owner connected.
TEST_F(DatabaseTest, SharedHandles) {
  CreateFile("a.zdx");
  auto first = MakeDatabase("Shared", Path("a.zdx"));
  first->SetHandleShared(true);
  auto second = std::make_unique<TZDXDatabase>();
  second->SetName("Second");
  second->SetHandleShared(true);
  second->SetDatabaseName("shared");
  first->Open();
  second->Open();
  EXPECT_EQ(second->Handle(), first->Handle());
  second->Close();
  EXPECT_TRUE(first->Connected());
  EXPECT_NE(first->Handle(), nullptr);

  // The owner closing or going takes the borrowers' connection with it: they read
  // as closed instead of using a freed engine session.
  for (const bool destroyOwner : {false, true}) {
    second->Open();
    TZDXDatabase handedIn;
    handedIn.SetName("HandedIn");
    handedIn.SetDatabaseName("HandedIn");
    first->Handle()->SetSessionComponentManager(ZDXDefaultSession()->Handle());
    handedIn.SetHandle(first->Handle());
    ASSERT_EQ(second->Handle(), first->Handle());
    if (destroyOwner) first.reset();
    else first->Close();
    for (TZDXDatabase* borrower : {second.get(), &handedIn}) {
      EXPECT_FALSE(borrower->Connected()) << destroyOwner;
      EXPECT_EQ(DatabaseErrorOf([&] { borrower->FlushBuffers(); }),
                borrower->Name() + ": Cannot perform this operation on a closed database");
    }
    if (!destroyOwner) first->Open();
  }

  // Without sharing the name is taken; an unreferenced temporary component of the
  // name gives way.
  TZDXDatabase third;
  third.SetName("Third");
  EXPECT_EQ(DatabaseErrorOf([&] { third.SetDatabaseName("SHARED"); }),
            "Third: Duplicate database name 'SHARED'");
  TZDXDatabase* temp = ZDXDefaultSession()->OpenDatabase("MEMORY");
  ZDXDefaultSession()->CloseDatabase(temp);
  ASSERT_EQ(ZDXDefaultSession()->FindDatabase("MEMORY"), temp);
  third.SetDatabaseName("memory");
  EXPECT_EQ(ZDXDefaultSession()->FindDatabase("MEMORY"), &third);
}

// Datasets registered with the component close with it: queries first, in their
// order, then the others from the last registered to the first.
TEST_F(DatabaseTest, CloseDataSetsInOrder) {
  struct FakeDataSet : IZDXDatabaseDataSet {
    FakeDataSet(std::string n, bool q, TZDXDatabase& d, std::vector<std::string>& l)
        : name(std::move(n)), query(q), db(d), log(l) {}
    void Disconnect() override {
      log.push_back(name);
      db.UnregisterDataSet(this);
    }
    bool IsQuery() const override { return query; }
    const std::string& SessionName() const override { return session; }
    void SetSessionName(const std::string& Value) override { session = Value; }
    void StoreSessionName(const std::string& Value) override { session = Value; }
    std::string name;
    bool query;
    TZDXDatabase& db;
    std::vector<std::string>& log;
    std::string session;
  };
  TZDXDatabase db;
  db.SetDatabaseName("MEMORY");
  db.SetTemporary(true);
  db.Open();
  std::vector<std::string> log;
  FakeDataSet t1("t1", false, db, log), q1("q1", true, db, log), t2("t2", false, db, log),
      q2("q2", true, db, log), t3("t3", false, db, log);
  for (FakeDataSet* ds : {&t1, &q1, &t2, &q2, &t3}) db.RegisterDataSet(ds);
  EXPECT_EQ(db.DataSetCount(), 5);
  db.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"q1", "q2", "t3", "t2", "t1"}));
  EXPECT_EQ(db.DataSetCount(), 0);
}

}  // namespace

namespace {

// A handle made elsewhere is used, never freed, and must belong to the
// component's session.
TEST_F(DatabaseTest, HandedInHandle) {
  TZDXLocalSession handle;
  handle.SetDatabaseName("MEMORY");
  handle.SetConnected(true);
  TZDXDatabase db;
  db.SetName("DB1");
  db.SetDatabaseName("Handed");
  EXPECT_EQ(DatabaseErrorOf([&] { db.SetHandle(&handle); }),
            "DB1: Database handle owned by a different session");
  EXPECT_FALSE(db.Connected());
  handle.SetSessionComponentManager(ZDXDefaultSession()->Handle());
  db.SetHandle(&handle);
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.Handle(), &handle);
  db.Close();
  EXPECT_FALSE(db.Connected());
  EXPECT_TRUE(handle.Connected());
  handle.SetConnected(false);
}

}  // namespace
