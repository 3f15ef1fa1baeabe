// A watch hears of every write or flush that fails on its thread while it is
// alive, also when the caller swallows the error; nested watches all hear it,
// one made afterwards or on another thread does not.
#include "platform/os/WriteFailureWatch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/File.h"
#include "support/TempPattern.h"

namespace {

// Each test works in a fresh directory made by mkdtemp, so file names only need to differ within
// one test. TearDown removes the directory and ignores any error.
class WriteFailureWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testsupport::TempPattern("ZDXwatch");
    // mkdtemp rewrites the pattern's trailing characters in place, so the buffer is passed through
    // data() and copied into dir_ only after it succeeds.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& Name) const { return dir_ + "/" + Name; }

  std::string dir_;
};

// Runs Action and discards any std::exception. A test can then show that the watch hears a failure
// the caller never saw.
void Swallow(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const std::exception&) {
  }
}

TEST_F(WriteFailureWatchTest, FailuresOfEveryKindAreHeardThoughSwallowed) {
  struct TCase {
    const char* Name;
    os::TFileOperation Operation;
    std::function<void(os::IFile&)> Do;
  };
  const char byte = 'x';
  const TCase cases[] = {
      {"write", os::TFileOperation::Write, [&](os::IFile& F) { F.WriteAt(&byte, 1, 0); }},
      {"flush", os::TFileOperation::Sync, [](os::IFile& F) { F.Sync(); }},
      {"allocation", os::TFileOperation::Allocate, [](os::IFile& F) { F.Allocate(0, 4096); }},
  };
  // Each case builds its own plan, fault-injecting file system and installed scope inside the loop
  // body, so a fault armed in one case does not carry into the next.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto plan = std::make_shared<os::TFaultPlan>();
    os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
    os::ScopedFileSystem installed(faults);
    std::unique_ptr<os::IFile> file =
        os::FileSystem().Open(Path(c.Name), os::TFileAccess::ReadWrite, os::TFileCreation::CreateOrTruncate);
    os::TWriteFailureWatch outer;
    // The plan is not armed yet, so outer must stay clean.
    c.Do(*file);  // goes through: nothing to hear
    EXPECT_FALSE(outer.Failed());
    // Arming happens after outer exists and before inner is made. Both watches are therefore alive
    // when the failing call runs, and both must hear it.
    plan->Arm(c.Operation, 1, os::TFault::IOError);
    os::TWriteFailureWatch inner;
    Swallow([&] { c.Do(*file); });
    EXPECT_TRUE(inner.Failed());
    EXPECT_TRUE(outer.Failed());
    // The first recorded failure must name the failing file's path.
    EXPECT_NE(inner.First().find(Path(c.Name)), std::string::npos) << inner.First();
    // later is made after the failure, so it must start clean.
    os::TWriteFailureWatch later;
    EXPECT_FALSE(later.Failed());
  }
}

// The operating system's own refusal is heard too: a write through a file
// opened for reading.
TEST_F(WriteFailureWatchTest, TheSystemsRefusalsAreHeard) {
  {
    // This scope creates the file and closes that handle before the file is reopened for reading
    // only.
    std::unique_ptr<os::IFile> file =
        os::FileSystem().Open(Path("r"), os::TFileAccess::ReadWrite, os::TFileCreation::CreateOrTruncate);
  }
  std::unique_ptr<os::IFile> reader =
      os::FileSystem().Open(Path("r"), os::TFileAccess::Read, os::TFileCreation::OpenExisting);
  os::TWriteFailureWatch watch;
  const char byte = 'x';
  Swallow([&] { reader->WriteAt(&byte, 1, 0); });
  EXPECT_TRUE(watch.Failed());
  EXPECT_NE(watch.First().find("Cannot write"), std::string::npos) << watch.First();
}

TEST_F(WriteFailureWatchTest, AnotherThreadsFailuresAreNotHeard) {
  auto plan = std::make_shared<os::TFaultPlan>();
  os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
  os::ScopedFileSystem installed(faults);
  std::unique_ptr<os::IFile> file =
      os::FileSystem().Open(Path("t"), os::TFileAccess::ReadWrite, os::TFileCreation::CreateOrTruncate);
  os::TWriteFailureWatch watch;
  plan->Arm(os::TFileOperation::Sync, 1, os::TFault::IOError);
  // The armed Sync fails on the other thread. join comes before the check, so the failure has
  // surely happened when watch is asked.
  std::thread other([&] { Swallow([&] { file->Sync(); }); });
  other.join();
  EXPECT_FALSE(watch.Failed());
}

}  // namespace
