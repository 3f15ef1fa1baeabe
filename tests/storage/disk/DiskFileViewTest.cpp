#include "engine/storage/disk/ZDXDiskEngineFileView.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/disk/ZDXDiskEngineDatabaseFile.h"
#include "support/TempPattern.h"

namespace {

// The file pages mapped into this process now, in bytes.
std::int64_t ResidentFileBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("RssFile:", 0) == 0) return std::stoll(line.substr(8)) * 1024;
  return 0;
}

std::uint8_t ByteAt(std::int64_t Position) {
  return static_cast<std::uint8_t>((Position * 2654435761u) >> 13);
}

// A walk through a file of many stretches, forward and back, as scans of several
// cursors hold it: every byte reads as the file holds it, also through a view taken
// before its stretch left the process's memory, and no more than MaxPopulatedChunks
// stretches stay populated, so a scan does not leave the whole file resident.
TEST(DiskFileView, AWalkKeepsFewStretchesPopulatedAndReadsEveryByte) {
  std::string pattern = testsupport::TempPattern("ZDXfileview");
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  const std::string path = dir + "/view.zdx";
  constexpr std::int64_t chunk = TZDXDiskFileView::ChunkBytes;
  constexpr std::int64_t size = chunk * (TZDXDiskFileView::MaxPopulatedChunks * 2 + 3) + 1000;
  {
    std::vector<char> bytes(static_cast<std::size_t>(size));
    for (std::int64_t i = 0; i < size; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(ByteAt(i));
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
  }
  {
    TZDXDatabaseFile file;
    file.OpenFile(path, amReadWrite, smShareDenyNone);
    TZDXDiskFileView view;
    const std::int64_t resident = ResidentFileBytes();
    const auto first = view.Hold(file, size, 0, 4096);
    ASSERT_NE(first, nullptr);
    struct TStep {
      std::int64_t from, to, step;
    };
    // Forward by half a stretch, runs crossing a stretch's end, then back.
    const TStep walks[] = {{0, size - 8192, chunk / 2}, {chunk - 4096, size - 8192, chunk}, {size - 8192, 0, -chunk / 3}};
    for (const TStep& w : walks) {
      for (std::int64_t at = w.from; w.step > 0 ? at <= w.to : at >= w.to; at += w.step) {
        const auto held = view.Hold(file, size, at, at + 8192);
        ASSERT_NE(held, nullptr) << at;
        for (std::int64_t k = 0; k < 8192; k += 509) ASSERT_EQ(held->Data()[at + k], ByteAt(at + k)) << at + k;
        EXPECT_LE(view.PopulatedChunks(), TZDXDiskFileView::MaxPopulatedChunks) << at;
      }
    }
    EXPECT_LT(ResidentFileBytes() - resident,
              static_cast<std::int64_t>(TZDXDiskFileView::MaxPopulatedChunks + 4) * chunk);
    for (std::int64_t k = 0; k < 4096; k += 97) EXPECT_EQ(first->Data()[k], ByteAt(k)) << k;
    EXPECT_FALSE(first->Damaged());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
