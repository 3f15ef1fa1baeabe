// A fresh database with the system files for tests of the session list, the table
// list, locks files and the table lock manager; a fake clock makes every wait
// instant. Each process (forked children included) opens its own page manager.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEngineSystemFiles.h"
#include "platform/rtl/Clock.h"
#include "support/TempPattern.h"
#include "support/ZDXTestSupport.h"

using testsupport::RaisedCode;

class DiskSystemFilesFixture : public ::testing::Test {
 protected:
  static constexpr std::int32_t kMaxSessions = 4;

  void SetUp() override {
    std::string name = testsupport::TempPattern("ZDXsf");
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    FDir = name;
    FPath = FDir + "/test.zdx";
    TZDXDiskPageManager pm;
    pm.CreateAndOpenDatabase(FPath, {}, 4096, 8);
    TZDXSystemDirectory directory(&pm);
    directory.CreateDirectory();
    TZDXActiveSessionsFile sessions(&pm);
    FSessionsPage = sessions.CreateFile(kMaxSessions);
    TZDXTableListFile tables(&pm);
    FTablesPage = tables.CreateFile();
    directory.CreateFile(dbftActiveSessionsList, FSessionsPage);
    directory.CreateFile(dbftTablesList, FTablesPage);
    directory.SaveDirectory();
    TZDXTableLocksFile locksA(&pm), locksB(&pm);
    FLocksA = locksA.CreateFile(kMaxSessions);
    FLocksB = locksB.CreateFile(kMaxSessions);
    pm.ApplyChanges(ZDXSystemSessionID);
    pm.CloseDatabase();
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }

  std::unique_ptr<TZDXDiskPageManager> Open(bool MultiUser = true, bool Exclusive = false) {
    auto pm = std::make_unique<TZDXDiskPageManager>();
    bool readOnly = false, repair = false, multi = MultiUser;
    pm->OpenDatabase(FPath, {}, readOnly, repair, Exclusive, multi);
    return pm;
  }

  rtl::FakeClock FClock;
  rtl::ScopedClock FClockInstalled{FClock};
  std::string FDir;
  std::string FPath;
  std::int32_t FSessionsPage = -1;
  std::int32_t FTablesPage = -1;
  std::int32_t FLocksA = -1;
  std::int32_t FLocksB = -1;
};
