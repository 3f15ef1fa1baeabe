// Damaged journals and headers: a database file left with a hot journal by a commit
// cut short has random bytes of the journal or of the file's header area changed;
// opening and reading every page then gives data or a clear engine error, never a
// crash, a hang or another kind of error. Each case runs in a child process, so that a
// crash or hang fails the test instead of ending it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/disk/ZDXDiskEngineJournal.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/File.h"
#include "platform/rtl/Clock.h"
#include "storage/TestSession.h"
#include "support/TempPattern.h"
#include "support/TestScale.h"
#include "tests/platform/ForkedChild.h"

namespace {

namespace fs = std::filesystem;

const int kMutationRounds = ScaledRounds(250);

using TJournalBytes = std::vector<std::uint8_t>;

TJournalBytes ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void WriteAll(const std::string& Path, const TJournalBytes& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

class DiskJournalMutationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/dev/shm/ZDXmutXXXXXX";
    std::string fallback = testsupport::TempPattern("ZDXmut");
    char* made = mkdtemp(pattern);
    if (made == nullptr) made = mkdtemp(fallback.data());
    ASSERT_NE(made, nullptr);
    FDir = made;
    FPath = FDir + "/m.zdx";
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::unique_ptr<TZDXDiskPageManager> Open() {
    auto pm = std::make_unique<TZDXDiskPageManager>();
    bool readOnly = false, repair = false, multiUser = true;
    pm->OpenDatabase(FPath, {}, readOnly, repair, false, multiUser);
    return pm;
  }

  rtl::FakeClock FClock;
  rtl::ScopedClock FClockInstalled{FClock};
  std::string FDir;
  std::string FPath;
};

TEST_F(DiskJournalMutationTest, DamagedJournalsAndHeadersGiveDataOrAClearError) {
  // Twelve pages, then a commit that rewrites every other one (apart, so each is a
  // write of its own), stopped after its journal was sealed and half of its pages
  // were written.
  std::int32_t pages = 0;
  {
    auto pm = std::make_unique<TZDXDiskPageManager>();
    pm->CreateAndOpenDatabase(FPath, {}, 1024, 8);
    for (int i = 0; i < 12; ++i) {
      TZDXHeldPage page(*pm, pm->AddPage(kSession, ptTableRecord));
      std::memset(page->PageData(), 0x30 + i, page->PageDataSize());
    }
    pm->ApplyChanges(kSession);
    pages = pm->GetPageCount();
    pm->CloseDatabase();
  }
  {
    auto plan = std::make_shared<os::TFaultPlan>();
    os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
    os::ScopedFileSystem installed(faults);
    auto pm = Open();
    for (std::int32_t no = 2; no < pages; ++no) {
      TZDXHeldPage page(*pm, pm->GetPage(kSession, no, ZDXAnyPageType, false));
      if (page->HeaderPageType() != ptTableRecord || no % 2 != 0) continue;
      std::memset(page->PageData(), 0x70, page->PageDataSize());
      page->SetIsDirty(true);
    }
    // The journal, the header, three pages.
    plan->Arm(os::TFileOperation::Write, 6, os::TFault::Stop);
    EXPECT_THROW(pm->ApplyChanges(kSession), os::EFaultStop);
  }
  const std::string journalPath = TZDXDiskEngineJournal::PathFor(FPath);
  const TJournalBytes file = ReadAll(FPath);
  const TJournalBytes journal = ReadAll(journalPath);
  ASSERT_GT(journal.size(), TZDXDiskEngineJournal::HeaderSize);

  std::mt19937 random(11);
  for (int round = 0; round < kMutationRounds; ++round) {
    TJournalBytes f = file;
    TJournalBytes j = journal;
    // The journal's header and records, or the file's header area.
    const bool inJournal = random() % 4 != 0;
    TJournalBytes& target = inJournal ? j : f;
    const std::size_t span = inJournal ? target.size() : 400;
    const int flips = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < flips; ++i) {
      const std::size_t at = random() % 3 == 0 ? random() % 48 : random() % span;
      target[at] = static_cast<std::uint8_t>(random() % 2 ? random() : target[at] ^ (1u << (random() % 8)));
    }
    if (random() % 8 == 0 && inJournal) j.resize(random() % j.size());
    WriteAll(FPath, f);
    WriteAll(journalPath, j);
    TForkedChild child([&](const TForkedChild::Channel&) {
      try {
        auto pm = Open();
        const std::int32_t count = pm->GetPageCount();
        for (std::int32_t no = 0; no < count && no < 64; ++no) {
          try {
            TZDXHeldPage page(*pm, pm->GetPage(kSession, no, ZDXAnyPageType, false));
          } catch (const EZDXException&) {
          }
        }
        pm->CloseDatabase();
      } catch (const EZDXException& e) {
        if (e.NativeError == 0 || std::string(e.what()).empty()) return 2;
      } catch (...) {
        return 1;
      }
      return 0;
    });
    ASSERT_EQ(child.Wait(), 0) << "round " << round << (inJournal ? " (journal)" : " (header)");
  }
}

}  // namespace
