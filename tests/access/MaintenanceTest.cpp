// Database maintenance: repair, compact, new password and settings rebuild the
// file and put it in the database's place atomically, keeping the former file as
// "<database>.bak"; a stop at any point of that leaves the old or the new
// database, whole. Truncation and executable databases.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DataSetSupport.h"
#include "DatabaseTestSupport.h"
#include "FakeAccessUI.h"
#include "SmallDiskFileSystem.h"
#include "engine/access/base/ZDXAccessUI.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/data/Field.h"
#include "platform/data/StringList.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/File.h"
#include "platform/os/OSError.h"
#include "support/TestScale.h"
#include "tests/platform/ForkedChild.h"

namespace {

namespace fs = std::filesystem;

// Table name -> the NAME of each record in primary key order.
using TContents = std::map<std::string, std::vector<std::string>>;

using dst::NativeError;

std::string ReadBytes(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& File, const std::string& Bytes) {
  std::ofstream out(File, std::ios::binary | std::ios::trunc);
  out << Bytes;
}

class MaintenanceTest : public accesstest::DatabaseFolderTest {
 protected:
  void SetUp() override {
    DatabaseFolderTest::SetUp();
    scope_ = std::make_unique<TZDXScopedAccessUI>(ui_);
  }
  void TearDown() override {
    scope_.reset();
    ZDXDefaultSession()->DropConnections();
    DatabaseFolderTest::TearDown();
  }

  // ITEMS (ID autoincrement primary key, NAME string(20)) with Count records and
  // OTHER with three, in the database file File.
  void MakeFixture(const std::string& File, int Count = 20, const std::string& Password = "") {
    CreateFile(File, Password);
    auto db = MakeDatabase("Fixture", Path(File));
    db->SetPassword(Password);
    db->Open();
    const std::pair<const char*, int> tables[] = {{"ITEMS", Count}, {"OTHER", 3}};
    for (const auto& [name, rows] : tables) {
      TZDXTable t;
      t.SetDatabaseName("Fixture");
      t.SetTableName(name);
      t.AdvFieldDefs().Add("ID", aftAutoInc, 0, true);
      t.AdvFieldDefs().Add("NAME", aftString, 20, false);
      t.AdvIndexDefs().Add("PK", "ID", data::ixPrimary | data::ixUnique);
      t.CreateTable();
      t.Open();
      db->StartTransaction();
      for (int i = 1; i <= rows; ++i) {
        t.Append();
        t.FieldByName("NAME").SetAsString(std::string(name) + std::to_string(i));
        t.Post();
      }
      db->Commit(true);
    }
  }
  static TContents Expected(int Count = 20) {
    TContents c;
    for (int i = 1; i <= Count; ++i) c["ITEMS"].push_back("ITEMS" + std::to_string(i));
    for (int i = 1; i <= 3; ++i) c["OTHER"].push_back("OTHER" + std::to_string(i));
    return c;
  }
  // The contents of the database file File; raises when it cannot be read.
  TContents Read(const std::string& File, const std::string& Password = "", bool MultiUser = false) {
    auto db = MakeDatabase("Reader", Path(File));
    db->SetPassword(Password);
    db->SetMultiUser(MultiUser);
    db->SetSilentMode(true);
    db->Open();
    data::TStringList names;
    db->GetTablesList(names);
    TContents c;
    for (int i = 0; i < names.Count(); ++i) {
      TZDXTable t;
      t.SetDatabaseName("Reader");
      t.SetTableName(names[i]);
      t.Open();
      std::vector<std::string>& rows = c[names[i]];
      for (t.First(); !t.Eof(); t.Next()) rows.push_back(t.FieldByName("NAME").AsString());
    }
    return c;
  }

  // Leaves only the database file File, holding Bytes, in the folder.
  void RestoreFolder(const std::string& File, const std::string& Bytes) {
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    WriteBytes(Path(File), Bytes);
  }

  struct TOperationCounts {
    std::uint64_t Writes = 0;
    std::uint64_t Flushes = 0;
  };
  // Runs Work through a file system that counts its writes and flushes.
  static TOperationCounts Counted(const std::function<void()>& Work) {
    auto plan = std::make_shared<os::TFaultPlan>();
    os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
    os::ScopedFileSystem installed(faults);
    Work();
    return {plan->Count(os::TFileOperation::Write), plan->Count(os::TFileOperation::Sync)};
  }

  static constexpr int kStopExit = 86;
  // Runs Work in a forked child that stops, as a crash would, at its K-th
  // Operation; answers the child's exit code (kStopExit when it stopped).
  static int StoppedChild(os::TFileOperation Operation, std::uint64_t K, const std::function<void()>& Work) {
    TForkedChild child([&](const TForkedChild::Channel&) {
      auto plan = std::make_shared<os::TFaultPlan>();
      plan->SetStopMode(os::TStopMode::Exit, kStopExit);
      os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
      os::ScopedFileSystem installed(faults);
      plan->Arm(Operation, K, os::TFault::Stop);
      Work();
      return 0;
    });
    return child.Started() ? child.Wait() : -1;
  }

  accesstest::TFakeAccessUI ui_;
  std::unique_ptr<TZDXScopedAccessUI> scope_;
};

TEST_F(MaintenanceTest, RepairAndCompactOfASoundFileKeepEverything) {
  MakeFixture("a.zdx");
  const std::string before = ReadBytes(Path("a.zdx"));
  auto db = MakeDatabase("DB", Path("a.zdx"));
  db->SetSilentMode(true);
  EXPECT_EQ(db->RepairDatabase(), "");
  EXPECT_EQ(Read("a.zdx"), Expected());
  // The former file is kept byte for byte; no rebuild file is left.
  EXPECT_EQ(ReadBytes(Path("a.zdx.bak")), before);
  EXPECT_FALSE(fs::exists(Path("a.zdx.tmp")));
  EXPECT_FALSE(db->Connected());

  EXPECT_TRUE(db->CompactDatabase());
  EXPECT_EQ(Read("a.zdx"), Expected());
  EXPECT_FALSE(fs::exists(Path("a.zdx.tmp")));
  // Into a file of another name the database stays as it is.
  EXPECT_TRUE(db->CompactDatabase(Path("c.zdx")));
  EXPECT_EQ(Read("c.zdx"), Expected());
}

// The bytes of File with the page that holds Marker first (past its 64-byte
// head) overwritten.
std::string DamagePageOf(const std::string& Bytes, const std::string& Marker) {
  constexpr std::size_t kPage = 4096;
  const std::size_t at = Bytes.find(Marker);
  if (at == std::string::npos) return Bytes;
  std::string damaged = Bytes;
  const std::size_t page = at / kPage * kPage;
  for (std::size_t i = page + 64; i < page + kPage && i < damaged.size(); ++i) damaged[i] = '\xA5';
  return damaged;
}

TEST_F(MaintenanceTest, RepairLogsAnUnreadableTableAndKeepsTheOriginal) {
  MakeFixture("u.zdx");
  // The records of OTHER are the only ones that spell its name with a digit.
  const std::string damaged = DamagePageOf(ReadBytes(Path("u.zdx")), "OTHER1");
  ASSERT_NE(damaged, ReadBytes(Path("u.zdx")));
  WriteBytes(Path("u.zdx"), damaged);
  auto db = MakeDatabase("DB", Path("u.zdx"));
  db->SetSilentMode(true);
  const std::string log = db->RepairDatabase();
  EXPECT_NE(log.find("'OTHER'"), std::string::npos) << log;
  EXPECT_EQ(log.find("ITEMS"), std::string::npos) << log;
  // The readable table is whole in the repaired file; the damaged original is
  // kept as it was.
  EXPECT_EQ(Read("u.zdx")["ITEMS"], Expected()["ITEMS"]);
  EXPECT_EQ(ReadBytes(Path("u.zdx.bak")), damaged);
  EXPECT_FALSE(fs::exists(Path("u.zdx.tmp")));
}

TEST_F(MaintenanceTest, ADamagedTableListIsNeverReplaced) {
  MakeFixture("l.zdx");
  // The first page naming OTHER is the list of tables.
  const std::string damaged = DamagePageOf(ReadBytes(Path("l.zdx")), "OTHER");
  WriteBytes(Path("l.zdx"), damaged);
  auto db = MakeDatabase("DB", Path("l.zdx"));
  db->SetSilentMode(true);
  const std::string log = db->RepairDatabase();
  EXPECT_NE(log, "");
  EXPECT_EQ(ReadBytes(Path("l.zdx")), damaged);
  EXPECT_FALSE(fs::exists(Path("l.zdx.bak")));
  EXPECT_FALSE(fs::exists(Path("l.zdx.tmp")));
}

TEST_F(MaintenanceTest, AbortAndFailuresLeaveTheDatabaseAlone) {
  MakeFixture("a.zdx", 60);
  const std::string before = ReadBytes(Path("a.zdx"));
  auto db = MakeDatabase("DB", Path("a.zdx"));
  // "Abort" on the wait form: compact fails with 30456 naming the stop.
  ui_.AbortAtProgress = 2;
  try {
    db->CompactDatabase();
    ADD_FAILURE() << "no error";
  } catch (const EZDXException& e) {
    EXPECT_EQ(e.NativeError, 30456);
    EXPECT_EQ(e.Message().rfind("Operation CompactDatabase failed: ", 0), 0u) << e.Message();
    EXPECT_NE(e.Message().find("Terminated by User."), std::string::npos) << e.Message();
  }
  EXPECT_NE(std::find(ui_.Log.begin(), ui_.Log.end(), "wait: Compacting Database..."), ui_.Log.end());
  // Only the repair shows its form at once.
  EXPECT_EQ(std::find(ui_.Log.begin(), ui_.Log.end(), "wait shown"), ui_.Log.end());
  EXPECT_EQ(ui_.Log.back(), "wait closed");
  ui_.AbortAtProgress = 0;
  // A host's progress event stops a password change the same way.
  db->OnChangePasswordProgress = [](rtl::TComponent&, int, bool& Continue) { Continue = false; };
  EXPECT_NE(db->ChangePassword("secret").find("Terminated by User."), std::string::npos);
  db->OnChangePasswordProgress = nullptr;
  // A maximum of connections that is not positive is refused before any file is
  // written.
  std::string log;
  EXPECT_EQ(NativeError([&] { db->ChangeDatabaseSettings(log, false, "", craRijndael_128, 4096, 8, 0); }), 20274);
  for (const char* left : {"a.zdx.tmp", "a.zdx.bak"}) EXPECT_FALSE(fs::exists(Path(left))) << left;
  EXPECT_EQ(ReadBytes(Path("a.zdx")), before);
  EXPECT_EQ(db->Password(), "");
}

TEST_F(MaintenanceTest, NewPasswordAndSettings) {
  MakeFixture("p.zdx");
  auto db = MakeDatabase("DB", Path("p.zdx"));
  db->SetSilentMode(true);
  EXPECT_EQ(db->ChangePassword("secret"), "");
  EXPECT_EQ(db->Password(), "secret");
  EXPECT_EQ(Read("p.zdx", "secret"), Expected());
  EXPECT_THROW(Read("p.zdx", ""), std::exception);
  EXPECT_EQ(Read("p.zdx.bak", ""), Expected());

  std::string log;
  EXPECT_TRUE(db->ChangeDatabaseSettings(log, false, "other", craRijndael_128, 8192, 4, 7)) << log;
  db->Open();
  EXPECT_EQ(db->PageSize(), 8192);
  EXPECT_EQ(db->MaxConnections(), 7);
  db->Close();
  EXPECT_EQ(Read("p.zdx", "other"), Expected());

  // A database without tables becomes an empty one with the new settings.
  CreateFile("e.zdx");
  auto empty = MakeDatabase("E", Path("e.zdx"));
  empty->SetSilentMode(true);
  EXPECT_TRUE(empty->ChangeDatabaseSettings(log, false, "", craRijndael_128, 16384, 8, 3)) << log;
  empty->Open();
  EXPECT_EQ(empty->PageSize(), 16384);
  data::TStringList names;
  empty->GetTablesList(names);
  EXPECT_EQ(names.Count(), 0);
}

TEST_F(MaintenanceTest, TheWorkerCallsTheHandlersItIsGiven) {
  MakeFixture("w.zdx");
  auto db = MakeDatabase("DB", Path("w.zdx"));
  std::vector<std::string> seen;
  std::vector<int> percents;
  std::string log = "stale";
  EXPECT_TRUE(db->RebuildDatabase(
      Path("n.zdx"), log, false, "", craRijndael_128, 4096, 8, 10, [&](rtl::TComponent&) { seen.push_back("before"); },
      [&](rtl::TComponent&, int PercentDone, bool&) { percents.push_back(PercentDone); },
      [&](rtl::TComponent&) { seen.push_back("after"); }));
  EXPECT_EQ(log, "");
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "after"}));
  // Each table has its share of the span; the last report is 100.
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
  // No wait form when the host handles the events; the database is unchanged
  // and the new file a copy of it.
  EXPECT_TRUE(ui_.Log.empty());
  EXPECT_FALSE(db->Exclusive());
  EXPECT_EQ(Read("n.zdx"), Expected());
  EXPECT_EQ(Read("w.zdx"), Expected());
  // A target that cannot be made: 30449 naming the failure.
  ASSERT_EQ(::mkdir(Path("dir.zdx").c_str(), 0700), 0);
  const auto code = NativeError([&] {
    db->RebuildDatabase(Path("dir.zdx"), log, false, "", craRijndael_128, 4096, 8, 10, nullptr, nullptr, nullptr);
  });
  EXPECT_EQ(code, 30449);
  EXPECT_EQ(log.rfind("Create database error: '", 0), 0u) << log;
  EXPECT_FALSE(db->RebuildDatabase(Path("dir.zdx"), log, true, "", craRijndael_128, 4096, 8, 10, nullptr, nullptr,
                                   nullptr));
}

// Another process asks to open the database while the rebuild copies it: it is
// refused, since the database file is held exclusively until the end.
TEST_F(MaintenanceTest, NoOtherProcessOpensTheDatabaseWhileItIsRebuilt) {
  MakeFixture("k.zdx");
  ZDXDefaultSession()->DropConnections();
  const std::string file = Path("k.zdx");
  // Forked before anything is open here, so it shares nothing with the rebuild.
  TForkedChild child([&](const TForkedChild::Channel& Channel) {
    while (Channel.Receive() == 'o') {
      TZDXLocalSession other;
      other.SetDatabaseName("Other");
      other.SetDatabaseFileName(file);
      try {
        other.SetConnected(true);
        other.SetConnected(false);
        Channel.Send('y');
      } catch (const std::exception&) {
        Channel.Send('n');
      }
    }
    return 0;
  });
  ASSERT_TRUE(child.Started());
  auto db = MakeDatabase("DB", file);
  std::string answers;
  db->OnCompactProgress = [&](rtl::TComponent&, int, bool&) {
    if (answers.size() >= 3) return;
    child.Send('o');
    answers += child.Receive();
  };
  EXPECT_TRUE(db->CompactDatabase());
  EXPECT_EQ(answers, "nnn");
  // Afterwards it opens.
  child.Send('o');
  EXPECT_EQ(child.Receive(), 'y');
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(Read("k.zdx"), Expected());
}

// Within this process too the rebuild has the file to itself: while another
// component holds it open, each rebuild fails and leaves the file in place, so
// the holder's later changes are not written into a file that was replaced.
// Joining a connection that holds the file exclusively is refused the same way.
TEST_F(MaintenanceTest, NoRebuildWhileAnotherComponentOfThisProcessHoldsTheFile) {
  MakeFixture("h.zdx");
  ZDXDefaultSession()->DropConnections();
  const std::string file = Path("h.zdx");
  const std::string before = ReadBytes(file);
  auto holder = MakeDatabase("Holder", file);
  holder->Open();
  auto db = MakeDatabase("DB", file);
  db->SetSilentMode(true);
  const std::pair<const char*, std::function<bool()>> rebuilds[] = {
      {"compact", [&] { return db->CompactDatabase(); }},
      {"repair", [&] { return db->RepairDatabase().empty(); }},
      {"password", [&] { return db->ChangePassword("neu").empty(); }},
  };
  for (const auto& [name, rebuild] : rebuilds) {
    SCOPED_TRACE(name);
    bool done = false;
    try {
      done = rebuild();
    } catch (const EZDXException&) {
    }
    EXPECT_FALSE(done);
    EXPECT_FALSE(db->Connected());
    EXPECT_TRUE(ReadBytes(file) == before);
  }
  for (const char* left : {"h.zdx.tmp", "h.zdx.bak"}) EXPECT_FALSE(fs::exists(Path(left))) << left;
  auto exclusive = MakeDatabase("Exclusive", file);
  exclusive->SetExclusive(true);
  EXPECT_EQ(NativeError([&] { exclusive->Open(); }), ZDXErrDBFileOpen.Code);
  {
    TZDXTable t;
    t.SetDatabaseName("Holder");
    t.SetTableName("ITEMS");
    t.Open();
    t.Append();
    t.FieldByName("NAME").SetAsString("ITEMS21");
    t.Post();
  }
  holder->Close();
  ZDXDefaultSession()->DropConnections();
  EXPECT_EQ(Read("h.zdx"), Expected(21));
  // Held exclusively, the file takes no second connection of this process.
  exclusive->Open();
  EXPECT_EQ(NativeError([&] { holder->Open(); }), ZDXErrDBFileOpen.Code);
  exclusive->Close();
}

// Files of the user's that have the names a rebuild would use are neither
// replaced nor removed: the rebuild file and the backup take the next free names.
TEST_F(MaintenanceTest, FilesBesideTheDatabaseAreNeverReplacedOrRemoved) {
  MakeFixture("a.zdx", 60);
  const std::string first = ReadBytes(Path("a.zdx"));
  WriteBytes(Path("a.zdx.bak"), "my backup");
  WriteBytes(Path("a.zdx.tmp"), "my notes");
  auto db = MakeDatabase("DB", Path("a.zdx"));
  db->SetSilentMode(true);
  EXPECT_EQ(db->RepairDatabase(), "");
  EXPECT_EQ(ReadBytes(Path("a.zdx.1.bak")), first);
  const std::string second = ReadBytes(Path("a.zdx"));
  EXPECT_EQ(db->ChangePassword("pw"), "");
  EXPECT_EQ(ReadBytes(Path("a.zdx.2.bak")), second);
  EXPECT_EQ(Read("a.zdx", "pw"), Expected(60));
  // A failing rebuild removes only the file it made.
  db->OnCompactProgress = [](rtl::TComponent&, int, bool& Continue) { Continue = false; };
  EXPECT_EQ(NativeError([&] { db->CompactDatabase(); }), 30456);
  // Into a named file that exists already: refused, and the file stays.
  WriteBytes(Path("mine.zdx"), "mine");
  db->OnCompactProgress = nullptr;
  EXPECT_EQ(NativeError([&] { db->CompactDatabase(Path("mine.zdx")); }), 30456);
  EXPECT_EQ(ReadBytes(Path("mine.zdx")), "mine");

  EXPECT_EQ(ReadBytes(Path("a.zdx.bak")), "my backup");
  EXPECT_EQ(ReadBytes(Path("a.zdx.tmp")), "my notes");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.zdx", "a.zdx-journal", "a.zdx.1.bak", "a.zdx.2.bak", "a.zdx.bak",
                                             "a.zdx.tmp", "mine.zdx"}));
}

// The free space asked for is what is written: the rebuilt file, and the
// backup when the database is replaced.
TEST_F(MaintenanceTest, FreeSpaceForWhatIsWritten) {
  accesstest::TSmallDiskFileSystem disk;
  MakeFixture("f.zdx");
  ZDXDefaultSession()->DropConnections();
  const std::string before = ReadBytes(Path("f.zdx"));
  const auto size = static_cast<std::int64_t>(before.size());
  os::ScopedFileSystem installed(disk);
  auto db = MakeDatabase("DB", Path("f.zdx"));
  db->SetSilentMode(true);
  disk.Free = size + size / 2;
  try {
    db->CompactDatabase();
    ADD_FAILURE() << "no error";
  } catch (const EZDXException& e) {
    EXPECT_NE(e.Message().find("There is not enough free space on drive"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(ReadBytes(Path("f.zdx")), before);
  EXPECT_FALSE(fs::exists(Path("f.zdx.bak")));
  // Enough for a copy into a file of another name, and for both of a replacement.
  EXPECT_TRUE(db->CompactDatabase(Path("g.zdx")));
  disk.Free = 2 * size;
  EXPECT_TRUE(db->CompactDatabase());
  EXPECT_EQ(ReadBytes(Path("f.zdx.bak")), before);
}

TEST_F(MaintenanceTest, TruncateKeepsTheData) {
  MakeFixture("t.zdx", 200);
  {
    auto db = MakeDatabase("Fixture", Path("t.zdx"));
    TZDXTable t;
    t.SetDatabaseName("Fixture");
    t.SetTableName("ITEMS");
    t.Open();
    db->Open();
    db->StartTransaction();
    while (t.RecordCount() > 20) {
      t.Last();
      t.Delete();
    }
    db->Commit(true);
  }
  const auto sizeBefore = fs::file_size(Path("t.zdx"));
  auto db = MakeDatabase("DB", Path("t.zdx"));
  db->TruncateDatabase();
  EXPECT_LE(fs::file_size(Path("t.zdx")), sizeBefore);
  EXPECT_FALSE(db->Exclusive());
  EXPECT_EQ(Read("t.zdx"), Expected());
}

TEST_F(MaintenanceTest, ExecutableDatabase) {
  MakeFixture("x.zdx");
  const std::string stub(3000, 'S');
  WriteBytes(Path("stub.bin"), stub);
  const std::string database = ReadBytes(Path("x.zdx"));
  auto db = MakeDatabase("DB", Path("x.zdx"));
  db->MakeExecutableDatabase(Path("stub.bin"), Path("out.exe"));
  EXPECT_EQ(ReadBytes(Path("out.exe")), stub + database);
  // Writing again replaces the file whole.
  WriteBytes(Path("stub.bin"), "short");
  db->MakeExecutableDatabase(Path("stub.bin"), Path("out.exe"));
  EXPECT_EQ(ReadBytes(Path("out.exe")), "short" + database);
  // Never over the database or the stub, under whatever name.
  for (const std::string& out : {Path("x.zdx"), dir_ + "/./x.zdx", Path("stub.bin"), dir_ + "/../" +
                                     fs::path(dir_).filename().string() + "/stub.bin"}) {
    SCOPED_TRACE(out);
    EXPECT_EQ(NativeError([&] { db->MakeExecutableDatabase(Path("stub.bin"), out); }), 30457);
  }
  EXPECT_EQ(ReadBytes(Path("x.zdx")), database);
  EXPECT_EQ(ReadBytes(Path("stub.bin")), "short");
  EXPECT_FALSE(fs::exists(Path("out.exe.tmp")));
  // Not while a connection may write to the database: the copy could mix states.
  auto writer = MakeDatabase("Writer", Path("x.zdx"));
  writer->Open();
  EXPECT_THROW(db->MakeExecutableDatabase(Path("stub.bin"), Path("busy.exe")), std::exception);
  EXPECT_FALSE(fs::exists(Path("busy.exe")));
  writer->Close();
  db->MakeExecutableDatabase(Path("stub.bin"), Path("busy.exe"));
  EXPECT_EQ(ReadBytes(Path("busy.exe")), "short" + database);
}

// The file written under another name on the way to the output must be a new
// one: a file that already has that name (here the database itself, or a file of
// the user's) is neither emptied nor moved.
TEST_F(MaintenanceTest, ExecutableDatabaseNeverWritesThroughAnExistingFile) {
  MakeFixture("x.tmp");
  const std::string database = ReadBytes(Path("x.tmp"));
  WriteBytes(Path("stub.bin"), "stub");
  auto db = MakeDatabase("DB", Path("x.tmp"));
  db->MakeExecutableDatabase(Path("stub.bin"), Path("x"));
  EXPECT_EQ(ReadBytes(Path("x.tmp")), database);
  EXPECT_EQ(ReadBytes(Path("x")), "stub" + database);
  WriteBytes(Path("out.exe.tmp"), "keep me");
  db->MakeExecutableDatabase(Path("stub.bin"), Path("out.exe"));
  EXPECT_EQ(ReadBytes(Path("out.exe.tmp")), "keep me");
  EXPECT_EQ(ReadBytes(Path("out.exe")), "stub" + database);
}

// A child that stops (as a crash would) at its k-th flush or write while it gives
// the database a new password: under the database's name there is always the old
// database or the new one, and all of its data.
TEST_F(MaintenanceTest, AStopAtEveryStepOfTheReplacementLeavesOldOrNew) {
  MakeFixture("c.zdx");
  ZDXDefaultSession()->DropConnections();
  const std::string base = ReadBytes(Path("c.zdx"));
  auto change = [&] {
    auto db = MakeDatabase("DB", Path("c.zdx"));
    db->SetSilentMode(true);
    return db->ChangePassword("new");
  };
  RestoreFolder("c.zdx", base);
  const TOperationCounts counted = Counted([&] { ASSERT_EQ(change(), ""); });
  const std::uint64_t counts[2] = {counted.Flushes, counted.Writes};
  ZDXDefaultSession()->DropConnections();
  ASSERT_EQ(Read("c.zdx", "new"), Expected());
  ASSERT_GT(counts[0], 3u);
  const os::TFileOperation kinds[] = {os::TFileOperation::Sync, os::TFileOperation::Write};
  int sawOld = 0, sawNew = 0;
  for (int kind = 0; kind < 2; ++kind) {
    // Every one of the last twelve (the replacement: the rebuilt file and its
    // folder flushed, the backup written, flushed and renamed, the rename over
    // the database and its folder flush) and a sample of the rebuild before.
    const std::uint64_t total = counts[kind];
    const std::uint64_t tail = total > 12 ? total - 12 : 1;
    std::vector<std::uint64_t> steps;
    for (std::uint64_t k = 1; k < tail; k += std::max<std::uint64_t>(1, tail / 6)) steps.push_back(k);
    for (std::uint64_t k = tail; k <= total; ++k) steps.push_back(k);
    for (std::uint64_t k : steps) {
      SCOPED_TRACE((kind == 0 ? "flush " : "write ") + std::to_string(k) + " of " + std::to_string(total));
      RestoreFolder("c.zdx", base);
      ASSERT_EQ(StoppedChild(kinds[kind], k, [&] { change(); }), kStopExit);
      ASSERT_TRUE(fs::exists(Path("c.zdx")));
      TContents found;
      try {
        found = Read("c.zdx", "");
        ++sawOld;
      } catch (const std::exception&) {
        ZDXDefaultSession()->DropConnections();
        found = Read("c.zdx", "new");
        ++sawNew;
      }
      ZDXDefaultSession()->DropConnections();
      ASSERT_EQ(found, Expected());
    }
  }
  // Both ends were reached: the stops fell before and after the rename.
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

// Runs its many rebuilds in memory where the system offers a memory file
// system: a flush there costs nothing, and what is tested is what the rebuild
// does when one fails.
// A file system whose folder flushes fail from the moment a file is renamed onto
// Target: the rebuild's own flushes before its rename pass, the ones after it
// (the first and the retry) fail.
class TFolderFlushFailsAfterRename final : public testsupport::TForwardingFileSystem {
 public:
  explicit TFolderFlushFailsAfterRename(std::string Target) : target_(std::move(Target)) {}
  void Rename(const std::string& From, const std::string& To, os::TRenameMode Mode) override {
    TForwardingFileSystem::Rename(From, To, Mode);
    if (To == target_) renamed_ = true;
  }
  void SyncDirectory(const std::string& Path) override {
    if (renamed_) {
      ++failed_;
      throw os::EOSError(EIO, "folder flush failed");
    }
    TForwardingFileSystem::SyncDirectory(Path);
  }
  int Failed() const { return failed_; }

 private:
  std::string target_;
  bool renamed_ = false;
  int failed_ = 0;
};

// Once the rebuilt file is renamed over the database the rebuild has taken place:
// a folder flush that then fails, also when tried again, makes it no failure, and
// no silent success either: it is done, with a warning (shown unless silent), and
// the component follows the new file.
TEST_F(MaintenanceTest, AFolderFlushFailingAfterTheRenameIsAWarning) {
  const struct {
    const char* Name;
    const char* NewPassword;
    std::function<bool(TZDXDatabase&)> Run;  // true: reported as done
  } kinds[] = {
      {"repair", "", [](TZDXDatabase& Db) { return Db.RepairDatabase().empty(); }},
      {"compact", "", [](TZDXDatabase& Db) { return Db.CompactDatabase(); }},
      {"password", "new", [](TZDXDatabase& Db) { return Db.ChangePassword("new").empty(); }},
      {"settings", "new",
       [](TZDXDatabase& Db) {
         std::string log;
         return Db.ChangeDatabaseSettings(log, false, "new", craRijndael_128, 8192, 8, 10);
       }},
  };
  MakeFixture("w.zdx");
  ZDXDefaultSession()->DropConnections();
  const std::string base = ReadBytes(Path("w.zdx"));
  for (const auto& kind : kinds) {
    for (const bool silent : {false, true}) {
      SCOPED_TRACE(std::string(kind.Name) + (silent ? ", silent" : ""));
      RestoreFolder("w.zdx", base);
      ui_.Log.clear();
      std::string warning;
      {
        TFolderFlushFailsAfterRename disk(Path("w.zdx"));
        os::ScopedFileSystem installed(disk);
        auto db = MakeDatabase("DB", Path("w.zdx"));
        db->SetSilentMode(silent);
        EXPECT_TRUE(kind.Run(*db));
        EXPECT_EQ(disk.Failed(), 2);
        EXPECT_EQ(db->Password(), kind.NewPassword);
        warning = db->RebuildWarning();
      }
      ZDXDefaultSession()->DropConnections();
      EXPECT_EQ(warning.rfind("The database file '" + Path("w.zdx") +
                                  "' has been rebuilt, but its folder could not be flushed to the disk (",
                              0),
                0u)
          << warning;
      const bool shown = std::find(ui_.Log.begin(), ui_.Log.end(), "warn: " + warning) != ui_.Log.end();
      EXPECT_EQ(shown, !silent);
      EXPECT_EQ(Read("w.zdx", kind.NewPassword), Expected());
      ZDXDefaultSession()->DropConnections();
    }
  }
}

class MaintenanceSweepTest : public MaintenanceTest {
 protected:
  std::string Root() const override {
    return fs::is_directory("/dev/shm") ? "/dev/shm" : testsupport::TempRoot();
  }
};

// Every write and flush of each rebuild, in turn, fails: a write with EIO or cut
// short by ENOSPC (taking turns), a flush with EIO, and every flush after it too.
// Under the sanitizers a share of them, spread evenly, with the last (the test scale).
// A rebuild either takes place, and then the file under the database's name is
// the new one with all the data and the component follows it, or it reports
// failure and leaves the database byte for byte as it was; of the rebuild's
// files only a complete backup may be left.
TEST_F(MaintenanceSweepTest, AFailedWriteOrFlushNeverCostsData) {
  struct TRebuildKind {
    const char* Name;
    const char* NewPassword;
    std::function<bool(TZDXDatabase&)> Run;  // true: reported as done
  };
  // A compact takes the password change's way without the new password.
  const TRebuildKind kinds[] = {
      {"repair", "", [](TZDXDatabase& Db) { return Db.RepairDatabase().empty(); }},
      {"password", "new", [](TZDXDatabase& Db) { return Db.ChangePassword("new").empty(); }},
      {"settings", "new",
       [](TZDXDatabase& Db) {
         std::string log;
         try {
           return Db.ChangeDatabaseSettings(log, true, "new", craRijndael_128, 8192, 8, 10);
         } catch (const std::exception&) {
           return false;
         }
       }},
  };
  MakeFixture("s.zdx");
  ZDXDefaultSession()->DropConnections();
  const std::string base = ReadBytes(Path("s.zdx"));
  auto restore = [&] { RestoreFolder("s.zdx", base); };
  auto leftNames = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const TRebuildKind& kind : kinds) {
    restore();
    const TOperationCounts counted = Counted([&] {
      auto db = MakeDatabase("DB", Path("s.zdx"));
      db->SetSilentMode(true);
      ASSERT_TRUE(kind.Run(*db)) << kind.Name;
    });
    const std::uint64_t totals[2] = {counted.Writes, counted.Flushes};
    ZDXDefaultSession()->DropConnections();
    for (int f = 0; f < 2; ++f) {
      const os::TFileOperation operation = f == 0 ? os::TFileOperation::Write : os::TFileOperation::Sync;
      // The two kinds of failed write take turns over the points visited, so both are
      // tried whatever share of the points a run visits.
      const auto points = ScaledPoints(totals[f]);
      for (std::size_t turn = 0; turn < points.size(); ++turn) {
        const std::uint64_t k = points[turn];
        const os::TFault fault = f == 1 || turn % 2 == 0 ? os::TFault::IOError : os::TFault::ShortWrite;
        SCOPED_TRACE(std::string(kind.Name) + (f == 0 ? ": write " : ": flush ") + std::to_string(k) + " of " +
                     std::to_string(totals[f]) + (fault == os::TFault::IOError ? " fails" : " cut short"));
        restore();
        bool done = false;
        std::string password;
        {
          auto plan = std::make_shared<os::TFaultPlan>();
          os::TFaultInjectingFileSystem faulty(os::PosixFileSystem(), plan);
          os::ScopedFileSystem installed(faulty);
          auto db = MakeDatabase("DB", Path("s.zdx"));
          db->SetSilentMode(true);
          plan->Arm(operation, k, fault, operation == os::TFileOperation::Sync);
          done = kind.Run(*db);
          password = db->Password();
        }
        ZDXDefaultSession()->DropConnections();
        const bool replaced = ReadBytes(Path("s.zdx")) != base;
        ASSERT_EQ(done, replaced);
        EXPECT_EQ(password, replaced ? kind.NewPassword : "");
        ASSERT_EQ(Read("s.zdx", replaced ? kind.NewPassword : ""), Expected());
        ZDXDefaultSession()->DropConnections();
        const std::vector<std::string> left = leftNames();
        // A backup is only ever left complete.
        for (const std::string& name : left) {
          EXPECT_TRUE(name == "s.zdx" || name == "s.zdx-journal" || name == "s.zdx.bak") << name;
          if (name == "s.zdx.bak") {
            EXPECT_EQ(ReadBytes(Path(name)), base);
          }
        }
      }
    }
  }
}

// A rebuild stopped (as a crash stops it) at a write of its copy or at a flush
// of its replacement leaves its new file, its journal or a part of the backup.
// The next rebuild removes those, and so does the next connect that holds the
// file alone (single-user), and nothing else: a user's file with a name of the
// same form stays, and every backup left is complete. A multi-user connect,
// which another process's rebuild may be working beside, leaves them.
TEST_F(MaintenanceSweepTest, TheNextRebuildOrOpenRemovesWhatAStoppedOneLeft) {
  MakeFixture("c.zdx");
  ZDXDefaultSession()->DropConnections();
  const std::string base = ReadBytes(Path("c.zdx"));
  auto restore = [&] {
    RestoreFolder("c.zdx", base);
    WriteBytes(Path("c.zdx.tmp7"), "mine");
  };
  auto change = [&] {
    auto db = MakeDatabase("DB", Path("c.zdx"));
    db->SetSilentMode(true);
    return db->ChangePassword("new");
  };
  // Reads File with the old password or the new one.
  auto readEither = [&](const std::string& File, std::string& Password, bool MultiUser) {
    try {
      Password = "";
      return Read(File, Password, MultiUser);
    } catch (const std::exception&) {
      ZDXDefaultSession()->DropConnections();
      Password = "new";
      return Read(File, Password, MultiUser);
    }
  };
  auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  restore();
  const TOperationCounts counts = Counted([&] { ASSERT_EQ(change(), ""); });
  ZDXDefaultSession()->DropConnections();
  std::vector<std::pair<os::TFileOperation, std::uint64_t>> stops = {
      {os::TFileOperation::Write, counts.Writes / 3}, {os::TFileOperation::Write, 2 * counts.Writes / 3}};
  for (std::uint64_t k = counts.Flushes > 12 ? counts.Flushes - 12 : 1; k <= counts.Flushes; ++k)
    stops.push_back({os::TFileOperation::Sync, k});
  for (const bool byOpen : {false, true}) {
    bool sawLeftovers = false;
    for (const auto& [operation, k] : stops) {
      SCOPED_TRACE(std::string(byOpen ? "open, " : "rebuild, ") +
                   (operation == os::TFileOperation::Sync ? "stop at flush " : "stop at write ") + std::to_string(k));
      restore();
      ASSERT_EQ(StoppedChild(operation, k, [&] { change(); }), kStopExit);
      for (const std::string& name : names())
        if (name.find(".tmp") != std::string::npos && name != "c.zdx.tmp7") sawLeftovers = true;
      const std::vector<std::string> left = names();
      std::string password;
      // A multi-user connect settles nothing; a single-user one settles what is left.
      ASSERT_EQ(readEither("c.zdx", password, !byOpen), Expected());
      ZDXDefaultSession()->DropConnections();
      if (!byOpen) {
        std::vector<std::string> after = names();
        // The reader's own files beside the database ("c.zdx-journal", a
        // multi-user reader's "c.zdx-pending") may come and go.
        std::vector<std::string> before = left;
        for (auto* list : {&before, &after})
          list->erase(std::remove_if(list->begin(), list->end(),
                                     [](const std::string& Name) { return Name.rfind("c.zdx-", 0) == 0; }),
                      list->end());
        EXPECT_EQ(after, before);
        auto db = MakeDatabase("DB", Path("c.zdx"));
        db->SetSilentMode(true);
        db->SetPassword(password);
        ASSERT_TRUE(db->CompactDatabase());
      }
      ZDXDefaultSession()->DropConnections();
      for (const std::string& name : names()) {
        SCOPED_TRACE(name);
        if (name == "c.zdx" || name == "c.zdx-journal" || name == "c.zdx-pending") continue;
        if (name == "c.zdx.tmp7") {
          EXPECT_EQ(ReadBytes(Path(name)), "mine");
        } else if (name == "c.zdx.bak" || name == "c.zdx.1.bak") {
          std::string ignored;
          EXPECT_EQ(readEither(name, ignored, false), Expected());
          ZDXDefaultSession()->DropConnections();
        } else {
          ADD_FAILURE() << "left over";
        }
      }
    }
    // The stops did leave files to remove.
    EXPECT_TRUE(sawLeftovers);
  }
}

}  // namespace
