/*
 * Exercises TZDXDeferredWrites, which keeps writes and size changes in memory over a file and
 * answers reads by merging them with bytes fetched through a caller's read callback. The first
 * test checks random writes, cuts and reads against a plain byte vector, then applies the kept
 * ranges as a commit would and compares. The second checks that RollBackToMark restores every
 * observable part as copied at Mark, and that DropMark keeps the changes. The third checks that
 * the read callback is reached only when some requested byte lies outside the written ranges.
 */
#include "engine/storage/disk/ZDXDiskEngineDeferredWrites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

// Random writes, size changes and reads against a plain byte vector standing for the
// file; then the kept ranges, applied to the file as a commit applies them (cut to
// KeptSize, sized, ranges written), must give the same bytes.
TEST(DiskDeferredWritesTest, MatchesAPlainFileUnderRandomWritesCutsAndReads) {
  // A fixed seed repeats the same sequence, so the round number in a failure reproduces it.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> file(random() % 3000);
    for (auto& b : file) b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> model = file;
    TZDXDeferredWrites writes(static_cast<std::int64_t>(file.size()));
    // Returns only the bytes before the file's end: with 100 bytes, At 90 and Count 20 give 10; At
    // past the end gives 0.
    const auto readFile = [&](void* Into, std::int64_t Count, std::int64_t At) -> std::int64_t {
      const std::int64_t n =
          std::clamp<std::int64_t>(static_cast<std::int64_t>(file.size()) - At, 0, Count);
      if (n > 0) std::memcpy(Into, file.data() + At, static_cast<std::size_t>(n));
      return n;
    };
    for (int step = 0; step < 40; ++step) {
      const int what = static_cast<int>(random() % 10);
      // Values 0 to 5 write, 6 sets the size and 7 to 9 read.
      if (what < 6) {
        // Offsets may lie past the current size; the model grows with zeros there, so the gap must
        // read as zeros.
        const std::int64_t at = random() % 3500;
        std::vector<std::uint8_t> bytes(random() % 700);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        writes.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()), at);
        if (!bytes.empty()) {
          if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), 0);
          std::copy(bytes.begin(), bytes.end(), model.begin() + at);
        }
      } else if (what < 7) {
        const std::size_t size = random() % 3500;
        writes.SetSize(static_cast<std::int64_t>(size));
        model.resize(size, 0);
      } else {
        const std::int64_t at = random() % 3600;
        const std::int64_t count = random() % 900;
        // 0xEE fills the buffer so that only the first n bytes are compared.
        std::vector<std::uint8_t> got(static_cast<std::size_t>(count), 0xEE);
        const std::int64_t n = writes.Read(got.data(), count, at, readFile);
        const std::int64_t want =
            std::clamp<std::int64_t>(static_cast<std::int64_t>(model.size()) - at, 0, count);
        ASSERT_EQ(n, want) << "round " << round;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, model.begin() + at)) << "round " << round;
      }
      ASSERT_EQ(writes.Size(), static_cast<std::int64_t>(model.size()));
    }
    // Ranges never overlap.
    std::int64_t end = -1;
    for (const auto& [offset, bytes] : writes.Ranges()) {
      // Ranges come in offset order and each starts at or after the previous end; none may reach
      // past Size, so a cut must trim them.
      ASSERT_GE(offset, end);
      end = offset + static_cast<std::int64_t>(bytes.size());
      ASSERT_LE(end, writes.Size());
    }
    // Bytes from KeptSize on were cut by some SetSize and must not come back when the file grows:
    // after SetSize(200) then SetSize(900) on a 1000-byte file, bytes 200 to 899 must be zeros.
    file.resize(static_cast<std::size_t>(std::min<std::int64_t>(writes.KeptSize(),
                                                                static_cast<std::int64_t>(file.size()))));
    file.resize(static_cast<std::size_t>(writes.Size()), 0);
    for (const auto& [offset, bytes] : writes.Ranges())
      std::copy(bytes.begin(), bytes.end(), file.begin() + offset);
    ASSERT_EQ(file, model) << "round " << round;
  }
}

// Random writes and cuts after a mark, then RollBackToMark: the writes equal a copy
// taken at the mark (ranges, sizes), and go on working; DropMark keeps the changes.
TEST(DiskDeferredWritesTest, RollBackToMarkRestoresTheWritesAsTheyWereAtTheMark) {
  std::mt19937 random(11);
  // One change in five sets a size below 4000; the rest write up to 599 bytes below offset 3500.
  const auto change = [&](TZDXDeferredWrites& Writes) {
    if (random() % 5 == 0) {
      Writes.SetSize(random() % 4000);
      return;
    }
    std::vector<std::uint8_t> bytes(random() % 600);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    Writes.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()), random() % 3500);
  };
  // BaseSize and KeptSize are compared too, so a rollback must restore the bookkeeping, not only
  // the bytes.
  const auto same = [](const TZDXDeferredWrites& A, const TZDXDeferredWrites& B) {
    return A.Ranges() == B.Ranges() && A.Size() == B.Size() && A.KeptSize() == B.KeptSize() &&
           A.BaseSize() == B.BaseSize();
  };
  for (int round = 0; round < 300; ++round) {
    TZDXDeferredWrites writes(random() % 3000);
    for (int i = static_cast<int>(random() % 20); i > 0; --i) change(writes);
    // Four marks in a row on one object check that a mark works again after the previous one
    // ended.
    for (int step = 0; step < 4; ++step) {
      const TZDXDeferredWrites atMark = writes;
      writes.Mark();
      for (int i = static_cast<int>(random() % 12); i > 0; --i) change(writes);
      const TZDXDeferredWrites changed = writes;
      if (random() % 2 == 0) {
        writes.RollBackToMark();
        ASSERT_TRUE(same(writes, atMark)) << "round " << round << " step " << step;
      } else {
        writes.DropMark();
        ASSERT_TRUE(same(writes, changed)) << "round " << round << " step " << step;
      }
      ASSERT_FALSE(writes.Marked());
      // Nothing more is undone once the mark has ended.
      const TZDXDeferredWrites ended = writes;
      // With no mark active, RollBackToMark must change nothing.
      writes.RollBackToMark();
      ASSERT_TRUE(same(writes, ended));
    }
  }
}

}  // namespace

// A step that changes a map page again and again reads it back each time: bytes it
// wrote whole come from memory, and the file is read only where some byte is its own.
TEST(DiskDeferredWritesTest, AReadOfBytesTheStepWroteWholeLeavesTheFileAlone) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::int64_t, std::int64_t>> Written;  // offset, count
    std::int64_t At, Count;
    bool ReadsFile;
  };
  // Touching ranges cover 100 to 199 between them; the gap case leaves byte 150 unwritten, and 260
  // plus 41 runs one byte past 299.
  const TCase cases[] = {
      {"inside one range", {{100, 200}}, 120, 50, false},
      {"exactly one range", {{100, 200}}, 100, 200, false},
      {"across two touching ranges", {{100, 50}, {150, 50}}, 110, 80, false},
      {"one byte before the range", {{100, 200}}, 99, 50, true},
      {"one byte past the range", {{100, 200}}, 260, 41, true},
      {"a gap between two ranges", {{100, 50}, {151, 50}}, 110, 80, true},
      {"nothing written there", {{100, 50}}, 400, 10, true},
  };
  for (const TCase& c : cases) {
    std::vector<std::uint8_t> file(1000);
    // File bytes follow i times 7 and written bytes 200 plus i, so a byte taken from the wrong
    // source shows in the comparison.
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> model = file;
    TZDXDeferredWrites writes(static_cast<std::int64_t>(file.size()));
    for (const auto& [offset, count] : c.Written) {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(200 + i);
      writes.Write(bytes.data(), count, offset);
      std::copy(bytes.begin(), bytes.end(), model.begin() + offset);
    }
    int fileReads = 0;
    // Every read here lies inside the 1000 bytes, so the callback returns Count in full; it only
    // counts how often it is reached.
    const auto readFile = [&](void* Into, std::int64_t Count, std::int64_t At) -> std::int64_t {
      ++fileReads;
      std::memcpy(Into, file.data() + At, static_cast<std::size_t>(Count));
      return Count;
    };
    std::vector<std::uint8_t> got(static_cast<std::size_t>(c.Count), 0xEE);
    ASSERT_EQ(writes.Read(got.data(), c.Count, c.At, readFile), c.Count) << c.Name;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), model.begin() + c.At)) << c.Name;
    EXPECT_EQ(fileReads > 0, c.ReadsFile) << c.Name;
  }
}
