// Damaged database files: a file with a table of records, B-tree indexes, shared and
// chained BLOBs and freed pages has its record pages, B-tree pages, free-space maps,
// internal file chains or BLOB pages damaged (random bytes, two pages swapped, the
// file cut short); opening it and reading everything through a local cursor (and the
// page accounting) then gives data or a clear engine error, never a crash, a hang or
// an allocation far beyond the file's size. Each case runs in a child process with a
// time budget and a limited address space.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/btree/ZDXPageFormat.h"
#include "engine/storage/disk/ZDXDiskEngineFormat.h"
#include "support/TempPattern.h"
#include "support/TestScale.h"
#include "tests/storage/disk/ChildProcess.h"
#include "tests/storage/disk/DatabaseFileReader.h"

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;

const int kRoundsPerKind = ScaledRounds(60);
constexpr std::int32_t kMutationPageSize = 1024;
// Room the reading child may take beyond what it has mapped: far more than the file
// (a few hundred KiB) could ever need.
constexpr std::int64_t kRoom = std::int64_t{192} << 20;

TBytes ReadBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void WriteBytes(const std::string& Path, const TBytes& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// The structures a damage aims at, by the page types that hold them.
enum class TStructure { Records, BTrees, FreeSpaceMaps, InternalFiles, Blobs };
enum class TDamage { RandomBytes, SwappedPages, Truncated };

bool Holds(TStructure Structure, std::uint16_t PageType) {
  switch (Structure) {
    case TStructure::Records: return PageType == ptTableRecord;
    case TStructure::BTrees: return PageType == ptTableIndex;
    case TStructure::FreeSpaceMaps: return PageType == ptPFS || PageType == ptEAM;
    case TStructure::InternalFiles:
      return PageType >= ptFileSystemDirectory && PageType <= ptTableMostUpdated;
    case TStructure::Blobs: return PageType == ptTableBlob;
  }
  return false;
}

class DiskFileMutationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/dev/shm/ZDXfmXXXXXX";
    std::string fallback = testsupport::TempPattern("ZDXfm");
    char* made = mkdtemp(pattern);
    if (made == nullptr) made = mkdtemp(fallback.data());
    ASSERT_NE(made, nullptr);
    FDir = made;
    FPath = FDir + "/m.zdx";
  }
  void TearDown() override { fs::remove_all(FDir); }

  // The table LC with 150 records (every fourth deleted again), BLOBs from none
  // over a few hundred bytes (shared pages) to several KiB (chains).
  void MakeFile() {
    fake::ScopedServices services;
    {
      TZDXLocalSession creator;
      Configure(creator);
      creator.CreateDatabase();
    }
    lc::Session s;
    Configure(s);
    s.SetConnected(true);
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    lc::LCDefinitions(f, i, k);
    lc::Cursor c(s, "LC");
    c->CreateTable(f, i, k);
    c.Open();
    std::mt19937 random(5);
    for (int n = 1; n <= 150; ++n) {
      std::optional<std::string> blob;
      const int size = n % 5 == 0 ? 0 : n % 3 == 0 ? 2000 + static_cast<int>(random() % 6000)
                                                   : 20 + static_cast<int>(random() % 400);
      if (size > 0) {
        blob = std::string(static_cast<std::size_t>(size), 'x');
        for (char& ch : *blob) ch = static_cast<char>('a' + random() % 26);
      }
      ASSERT_EQ(c.Insert(n, "Titel " + std::to_string(n), static_cast<std::int32_t>(random() % 7),
                         blob),
                0);
    }
    for (int n = 4; n <= 150; n += 4) {
      ASSERT_TRUE(c.Go(n));
      c->InternalDelete();
      ASSERT_EQ(c->ErrorCode(), 0);
    }
    c.Close();
    s.SetConnected(false);
  }
  void Configure(TZDXLocalSession& s) {
    s.SetDatabaseName("mutation");
    s.SetDatabaseFileName(FPath);
    s.SetSessionName("maker");
    s.SetMultiUser(false);
    s.SetPageSize(kMutationPageSize);
  }

  std::string FDir;
  std::string FPath;
};

TEST_F(DiskFileMutationTest, RandomDamageOfStoredStructuresGivesDataOrAClearError) {
  MakeFile();
  if (HasFailure()) return;
  const TBytes file = ReadBytes(FPath);
  const databasefile::TReadResult sound = databasefile::ReadDatabaseFile(FPath);
  ASSERT_EQ(sound.Errors, 0);
  ASSERT_EQ(sound.Records, 150 - 37);
  ASSERT_GT(sound.BlobBytes, 0);

  const std::int64_t first = ZDXHeaderAreaSize;
  const auto pageCount =
      static_cast<std::int32_t>((std::int64_t(file.size()) - first) / kMutationPageSize);
  std::map<TStructure, std::vector<std::int32_t>> pages;
  for (std::int32_t no = 0; no < pageCount; ++no) {
    TZDXDiskPageHeader header;
    header.Load(file.data() + first + std::int64_t{no} * kMutationPageSize);
    for (const TStructure s : {TStructure::Records, TStructure::BTrees, TStructure::FreeSpaceMaps,
                               TStructure::InternalFiles, TStructure::Blobs})
      if (Holds(s, header.PageType)) pages[s].push_back(no);
  }
  for (const TStructure s : {TStructure::Records, TStructure::BTrees, TStructure::FreeSpaceMaps,
                             TStructure::InternalFiles, TStructure::Blobs})
    ASSERT_FALSE(pages[s].empty()) << "no pages of structure " << static_cast<int>(s);

  std::mt19937 random(23);
  const auto offsetOf = [&](std::int32_t PageNo) {
    return static_cast<std::size_t>(first + std::int64_t{PageNo} * kMutationPageSize);
  };
  for (const auto& [structure, candidates] : pages) {
    for (int round = 0; round < kRoundsPerKind; ++round) {
      const auto damage = static_cast<TDamage>(random() % 3);
      const std::int32_t page = candidates[random() % candidates.size()];
      TBytes f = file;
      switch (damage) {
        case TDamage::RandomBytes: {
          const int flips = 1 + static_cast<int>(random() % 12);
          for (int i = 0; i < flips; ++i) {
            // The page header and the first entries are hit more often.
            const std::size_t at = random() % 2 == 0 ? random() % 64 : random() % kMutationPageSize;
            f[offsetOf(page) + at] = static_cast<std::uint8_t>(random());
          }
          break;
        }
        case TDamage::SwappedPages: {
          const std::int32_t other = static_cast<std::int32_t>(random() % pageCount);
          std::swap_ranges(
              f.begin() + static_cast<std::ptrdiff_t>(offsetOf(page)),
              f.begin() + static_cast<std::ptrdiff_t>(offsetOf(page) + kMutationPageSize),
              f.begin() + static_cast<std::ptrdiff_t>(offsetOf(other)));
          break;
        }
        case TDamage::Truncated:
          f.resize(offsetOf(page) + random() % kMutationPageSize);
          break;
      }
      WriteBytes(FPath, f);
      const childprocess::TOutcome outcome = childprocess::RunInChild(
          [&] {
            databasefile::ReadDatabaseFile(FPath);
            return 0;
          },
          std::chrono::seconds(30), kRoom);
      EXPECT_TRUE(outcome.Exited && outcome.ExitCode == 0)
          << "structure " << static_cast<int>(structure) << ", damage "
          << static_cast<int>(damage) << ", page " << page << ", round " << round << ": "
          << outcome.Describe();
      if (HasFailure()) {
        WriteBytes(FDir + "/../ZDXfm-failed.zdx", f);
        return;
      }
    }
  }
}

}  // namespace
