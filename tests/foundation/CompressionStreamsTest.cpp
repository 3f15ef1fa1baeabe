/*
 * Unit tests for the engine's stream classes: the growable memory stream, the file stream, the
 * temporary stream that moves from memory to an unlinked file, block-wise copies with progress
 * callbacks, the checked read/write/seek helpers, and CRC-32. Most tests run inside TempDirTest,
 * which points TMPDIR at a fresh private folder so that every file the streams create can be
 * listed and removed afterwards. Errors are caught with Raised and checked either by NativeError
 * code or by the full message text, so the exact message formats are part of what is tested. A
 * randomized driver replays the same operations on a stream and on a byte vector and compares
 * every result.
 */
#include "engine/foundation/ZDXCompressionStreams.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/ZDXCompressionCRC32.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXFoundationErrors.h"
#include "engine/foundation/ZDXMemory.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/File.h"
#include "platform/os/OSError.h"
#include "support/TempPattern.h"
#include "support/ZDXTestSupport.h"

namespace {

using testsupport::Raised;

// Reads the whole stream from offset 0 into a string sized by Size() and then restores the
// caller's position, so assertions can inspect content without disturbing later reads or writes.
// ReadBuffer is skipped when the stream is empty.
std::string Contents(rtl::TStream& s) {
  const std::int64_t pos = s.Position();
  std::string out(static_cast<std::size_t>(s.Size()), '\0');
  s.SetPosition(0);
  if (!out.empty()) s.ReadBuffer(out.data(), static_cast<std::int64_t>(out.size()));
  s.SetPosition(pos);
  return out;
}

// A private temporary folder, set as $TMPDIR while the fixture lives.
class TempDirTest : public ::testing::Test {
 protected:
  // TMPDIR is saved before it is overwritten, so TearDown can put back exactly what was there.
  // mkdtemp fills in the pattern in place, which is why pattern.data() is passed and then copied
  // into dir_.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_tmpdir_ = old, had_tmpdir_ = true;
    std::string pattern = testsupport::TempPattern("ZDXtestdir");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  // Only plain entries are unlinked, and rmdir only succeeds on an empty folder. TMPDIR is then
  // restored, or unset if it was not set before.
  void TearDown() override {
    for (const auto& name : Entries()) unlink((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
    if (had_tmpdir_)
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  // Lists the fixture folder without "." and "..", so an empty result means the streams left no
  // files behind.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          names.emplace_back(e->d_name);
      closedir(d);
    }
    return names;
  }

  std::string dir_;
  std::string old_tmpdir_;
  // Separates "TMPDIR was unset" from "TMPDIR was set to some value", so TearDown can unset it
  // instead of restoring an empty value.
  bool had_tmpdir_ = false;
};

}  // namespace

// --- memory stream ---------------------------------------------------------------

TEST(TZDXMemoryStream, AllocationDoublesOnGrowthAndIsFreedAtSizeZero) {
  // Baseline taken before the stream exists, so the final check proves that SetSize(0) returns
  // every byte the stream allocated.
  const std::int64_t before = MemoryManager.TotalMemAllocated();
  TZDXMemoryStream s;
  EXPECT_EQ(s.Buffer(), nullptr);
  EXPECT_EQ(s.BlockSize(), 102400);
  EXPECT_FALSE(s.Modified());
  EXPECT_EQ(s.Write("0123456789", 10), 10);
  // The first allocation is exactly the 10 bytes written, not a whole BlockSize.
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(s.Buffer()), 10);
  EXPECT_EQ(s.Write("a", 1), 1);
  // Growing to 11 bytes allocates twice the needed size, 2 × 11 = 22, so the next 11-byte write
  // fits without another reallocation.
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(s.Buffer()), 22);
  EXPECT_EQ(s.Write("bcdefghijkl", 11), 11);
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(s.Buffer()), 22);
  EXPECT_EQ(Contents(s), "0123456789abcdefghijkl");
  s.SetSize(5);  // shrinking keeps the block
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(s.Buffer()), 22);
  EXPECT_EQ(s.Position(), 5);
  s.SetSize(0);
  EXPECT_EQ(s.Buffer(), nullptr);
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}

TEST(TZDXMemoryStream, GapsReadAsZeros) {
  TZDXMemoryStream s;
  s.WriteBuffer("0123456789", 10);
  // Seeking past the end is allowed; reading there gives nothing.
  EXPECT_EQ(s.Seek(100, rtl::soBeginning), 100);
  char c = 'x';
  // Position is 100 but Size is 10, so Read returns 0 and leaves c untouched.
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_EQ(s.Write("z", 1), 1);
  EXPECT_EQ(s.Size(), 101);
  EXPECT_EQ(Contents(s), std::string("0123456789") + std::string(90, '\0') + "z");

  // Old bytes left in the block by a shrink must not come back on growth.
  s.SetSize(4);
  // Growing from 4 back to 8 must zero bytes 4..7 instead of showing "4567" that still sits in the
  // kept block.
  s.SetSize(8);
  EXPECT_EQ(Contents(s), std::string("0123") + std::string(4, '\0'));
  // Position 8 survives the shrink to 3. The write at 6 then grows the stream to 7 and zero-fills
  // bytes 3..5, even though the block still holds the old "345".
  s.SetPosition(8);
  s.SetSize(3);
  s.SetPosition(6);
  s.WriteBuffer("Q", 1);
  EXPECT_EQ(Contents(s), std::string("012") + std::string(3, '\0') + "Q");
}

TEST(TZDXMemoryStream, SeeksAndSizesAre64BitAndNeverBeforeTheStart) {
  TZDXMemoryStream s;
  s.WriteBuffer("abc", 3);
  // A position just past 2^32 checks that Seek does not truncate offsets to 32 bits.
  const std::int64_t far = (std::int64_t{1} << 32) + 5;
  EXPECT_EQ(s.Seek(far, rtl::soBeginning), far);
  EXPECT_EQ(s.Seek(-far, rtl::soCurrent), 0);
  EXPECT_EQ(s.Seek(-1, rtl::soEnd), 2);
  // From size 3, soEnd with -4 would land at -1. Seek returns -1 as a failure marker and does not
  // move.
  EXPECT_EQ(s.Seek(-4, rtl::soEnd), -1);  // refused, position unchanged
  EXPECT_EQ(s.Position(), 2);
  // 2 + INT64_MAX overflows, so the seek is refused in the same way rather than wrapping around.
  EXPECT_EQ(s.Seek(INT64_MAX, rtl::soCurrent), -1);
  EXPECT_EQ(s.Position(), 2);

  // A size the memory manager cannot give raises an engine error and keeps the content.
  EXPECT_EQ(Raised([&] { s.SetSize(INT64_MAX - 4); }).NativeError, ZDXErrMemRealloc.Code);
  EXPECT_EQ(Contents(s), "abc");
  s.SetPosition(INT64_MAX - 1);
  // Writing 2 bytes at INT64_MAX - 1 would need an end of INT64_MAX + 1, so Write returns 0 and
  // the size stays 3.
  EXPECT_EQ(s.Write("xy", 2), 0);  // the end would overflow
  EXPECT_EQ(s.Size(), 3);
}

TEST(TZDXMemoryStream, AdoptsABlockOrPreallocates) {
  auto* block = MemoryManager.GetMemAs<std::uint8_t>(4);
  std::memcpy(block, "wxyz", 4);
  // An adopted block gives the stream its content and its size, taken from the block (4 here),
  // with the position at 0.
  TZDXMemoryStream adopted(block);
  EXPECT_EQ(adopted.Size(), 4);
  EXPECT_EQ(adopted.Position(), 0);
  EXPECT_EQ(Contents(adopted), "wxyz");

  // A null block with a capacity preallocates 1000 bytes while Size stays 0, and writes within
  // that capacity do not reallocate.
  TZDXMemoryStream pre(nullptr, 1000);
  EXPECT_EQ(pre.Size(), 0);
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(pre.Buffer()), 1000);
  pre.WriteBuffer("12345", 5);
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(pre.Buffer()), 1000);
}

// --- block-wise copies -----------------------------------------------------------

TEST(TZDXStream, SaveToStreamCopiesInBlocksAndRestoresPositions) {
  TZDXMemoryStream src;
  std::string data(2500, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  src.WriteBuffer(data.data(), 2500);
  src.SetPosition(17);
  // Block size 1000 over 2500 bytes gives three copy blocks: 1000, 1000 and 500.
  src.SetBlockSize(1000);
  std::vector<double> progress;
  src.SetOnProgress([&](TZDXStream* sender, double p) {
    EXPECT_EQ(sender, &src);
    progress.push_back(p);
  });
  TZDXMemoryStream dst;
  dst.WriteBuffer("head", 4);
  dst.SetPosition(2);
  // The copy takes the source from offset 0 regardless of its position 17, and writes at the
  // destination's position 2. "he" is kept and the rest is overwritten. Both positions are
  // restored afterwards.
  src.SaveToStream(dst);
  EXPECT_EQ(src.Position(), 17);
  EXPECT_EQ(dst.Position(), 2);
  EXPECT_EQ(Contents(dst), "he" + data);
  // 0 is reported before the first block, then copied/total after each block (1000/2500 = 40,
  // 2000/2500 = 80, 2500/2500 = 100), then a closing 100.
  EXPECT_EQ(progress, (std::vector<double>{0, 40, 80, 100, 100}));

  // Block size 0 is refused before anything moves.
  src.SetBlockSize(0);
  EXPECT_EQ(Raised([&] { src.SaveToStream(dst); }).Message(),
            "Stream block size = 0 is not allowed - Native error: 10418");
  // The comma operator sets the destination's block size before loading, which shows that
  // LoadFromStream checks the destination's block size, not the source's.
  EXPECT_EQ(Raised([&] { dst.SetBlockSize(0), dst.LoadFromStream(src); }).NativeError,
            ZDXErrLoadFromStreamBlockSize.Code);
  EXPECT_EQ(Contents(dst), "he" + data);

  TZDXMemoryStream empty, sink;
  progress.clear();
  empty.SetOnProgress([&](TZDXStream*, double p) { progress.push_back(p); });
  empty.SaveToStream(sink);
  EXPECT_EQ(sink.Size(), 0);
  // With nothing to copy, only the opening 0 and closing 100 are reported.
  EXPECT_EQ(progress, (std::vector<double>{0, 100}));
}

TEST_F(TempDirTest, LoadFromStreamWithPositionTakesARange) {
  TZDXMemoryStream src;
  src.WriteBuffer("0123456789", 10);
  src.SetPosition(3);
  TZDXMemoryStream dst;
  dst.WriteBuffer("old content", 11);
  dst.SetPosition(9);
  dst.SetBlockSize(3);
  std::vector<double> progress;
  dst.SetOnProgress([&](TZDXStream*, double p) { progress.push_back(p); });
  // Copies 7 bytes starting at source offset 2 and replaces the destination's whole content, so
  // the old 11 bytes are gone.
  dst.LoadFromStreamWithPosition(src, 2, 7);
  dst.SetOnProgress(nullptr);
  EXPECT_EQ(Contents(dst), "2345678");
  // With block size 3, the source position goes 2 → 5 → 8 → 9 over size 10, which gives 50, 80,
  // 90, then the final 100 after the opening 0.
  EXPECT_EQ(progress, (std::vector<double>{0, 50, 80, 90, 100}));  // source position / size
  EXPECT_EQ(dst.Position(), 9);  // the old position, now past the end
  EXPECT_EQ(src.Position(), 3);

  // A range past the source's end is a short read, reported with the source's figures.
  const EZDXException e = Raised([&] { dst.LoadFromStreamWithPosition(src, 8, 5); });
  // Blocks are read from 8 onward. The first block asks for 3 bytes and gets 2, and the message
  // gives the position where that block began.
  EXPECT_EQ(e.Message(),
            "Cannot read from stream. Position = 8, Stream size = 10, Block size = 3, "
            "Bytes Read = 2 - Native error: 10148");

  // A start before the source's beginning is refused and changes nothing.
  TZDXFileStream file(dir_ + "/src", fmZDXCreate, false);
  file.WriteBuffer("abcdef", 6);
  file.SetPosition(4);
  dst.LoadFromStreamWithPosition(src, 4, 3);
  // A negative start raises the load-read error before the file's position 4 or the destination's
  // "456" are touched.
  EXPECT_EQ(Raised([&] { dst.LoadFromStreamWithPosition(file, -2, 3); }).NativeError,
            ZDXErrLoadFromStreamRead.Code);
  EXPECT_EQ(file.Position(), 4);
  EXPECT_EQ(Contents(dst), "456");

  // A range whose end lies beyond any 64-bit position is a short read at the source's end.
  EXPECT_EQ(Raised([&] { dst.LoadFromStreamWithPosition(src, 2, INT64_MAX); }).Message(),
            "Cannot read from stream. Position = 8, Stream size = 10, Block size = 3, "
            "Bytes Read = 2 - Native error: 10148");
}

TEST(TZDXStream, WritesAreCheckedAgainstAFullDestination) {
  // A destination that takes at most 5 bytes.
  testsupport::TLimitedStream<TZDXMemoryStream> small(5);
  TZDXMemoryStream src;
  src.WriteBuffer("0123456789", 10);
  src.SetBlockSize(4);
  // The first block of 4 fits. The second, at position 4, fits only 1 byte in the remaining room,
  // so the size becomes 5 and the message reports 1 byte written.
  EXPECT_EQ(Raised([&] { src.SaveToStream(small); }).Message(),
            "Cannot write to stream. Position = 4, Stream size = 5, Block size = 4, "
            "Bytes Write = 1 - Native error: 10147");
  // For the helper, Block size is the requested count (6). The caller's code 777 appears padded in
  // the message.
  EXPECT_EQ(Raised([&] { WriteStreamChecked("abcdef", 6, small, 777); }).Message(),
            "Cannot write to stream. Position = 5, Stream size = 5, Block size = 6, "
            "Bytes Write = 0 - Native error:   777");
  small.SetBlockSize(4);
  small.Room = 5;  // loading starts again at the start
  // The destination's room is reset to 5. Loading 10 bytes in blocks of 4 still fills it and fails
  // with the load-write code.
  EXPECT_EQ(Raised([&] { small.LoadFromStream(src); }).NativeError, ZDXErrLoadFromStreamWrite.Code);
}

TEST_F(TempDirTest, SaveToFileAndLoadFromFile) {
  const std::string path = dir_ + "/data.bin";
  TZDXMemoryStream a;
  std::string data(250000, '\0');
  std::mt19937 rng(5);
  for (auto& ch : data) ch = static_cast<char>(rng());
  a.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
  // 250000 random bytes make the file round trip span many copy blocks.
  a.SaveToFile(path);
  TZDXMemoryStream b;
  b.LoadFromFile(path);
  EXPECT_EQ(Contents(b), data);

  // A missing file raises the open error, with the file name and open mode in the message.
  EXPECT_EQ(Raised([&] { b.LoadFromFile(dir_ + "/missing"); }).Message(),
            "Cannot open file. FileName = " + dir_ + "/missing, Mode = 32 - Native error: 10105");
  // A directory cannot be loaded either and also gives the open-file code.
  EXPECT_EQ(Raised([&] { b.LoadFromFile(dir_); }).NativeError, ZDXErrCannotOpenFile.Code);
  // A path whose parent folder does not exist fails at creation, which is reported with a
  // different code from opening.
  EXPECT_EQ(Raised([&] { a.SaveToFile(dir_ + "/no/such/dir"); }).Message(),
            "Cannot create file. FileName = " + dir_ + "/no/such/dir - Native error: 10104");
  // The raw mode 0x0003 is refused with the open-file code.
  EXPECT_EQ(Raised([&] { TZDXFileStream(path, 0x0003, false); }).NativeError,
            ZDXErrCannotOpenFile.Code);
}

// --- file stream -----------------------------------------------------------------

TEST_F(TempDirTest, FileStreamSetSizeKeepsAnInsidePosition) {
  TZDXFileStream f(dir_ + "/f", fmZDXCreate, false);
  f.WriteBuffer("0123456789", 10);
  f.SetPosition(4);
  // Growing the file keeps the position at 4.
  f.SetSize(20);
  EXPECT_EQ(f.Size(), 20);
  EXPECT_EQ(f.Position(), 4);
  // Shrinking below the position pulls the position back to the new end, 2.
  f.SetSize(2);
  EXPECT_EQ(f.Position(), 2);
  EXPECT_EQ(Contents(f), "01");
  EXPECT_EQ(f.Seek(-5, rtl::soBeginning), -1);
  // A negative size is passed through to the OS layer, which raises os::EOSError rather than an
  // engine exception.
  EXPECT_THROW(f.SetSize(-1), os::EOSError);

  // Open modes: the low four bits give the access.
  {
    TZDXFileStream rw(dir_ + "/f", rtl::fmOpenReadWrite | rtl::fmShareExclusive, false);
    rw.SetPosition(2);
    rw.WriteBuffer("xy", 2);
    TZDXFileStream wo(dir_ + "/f", rtl::fmOpenWrite, false);
    char c;
    // A write-only handle reads nothing, and Read returns 0 instead of raising.
    EXPECT_EQ(wo.Read(&c, 1), 0);
    TZDXFileStream ro(dir_ + "/f", rtl::fmOpenRead, false);
    // Likewise, a read-only handle's Write returns 0, and the read-write handle's "xy" at offset 2
    // is what ro sees.
    EXPECT_EQ(ro.Write("z", 1), 0);
    EXPECT_EQ(Contents(ro), "01xy");
  }
  // A temporary file opened rather than created also goes when it closes.
  { TZDXFileStream t(dir_ + "/f", rtl::fmOpenRead, true); }
  EXPECT_TRUE(Entries().empty());
}

// --- temporary stream ------------------------------------------------------------

TEST_F(TempDirTest, TemporaryStreamMovesToAPrivateFilePastOneMiB) {
  // false leaves the move to a file enabled. The memory limit is 1 MiB.
  TZDXTemporaryStream t(false);
  std::string data(1048576, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  t.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
  // Exactly 1048576 bytes still fits: the move happens only when the limit would be exceeded.
  EXPECT_TRUE(t.InMemory());
  EXPECT_EQ(t.FileName(), "");
  EXPECT_EQ(t.MemoryLimit(), 1048576);
  ASSERT_NE(t.MemoryStream(), nullptr);

  // The test is size + count against the limit, wherever the write lands.
  t.SetPosition(1000);
  // Though the byte lands inside the data, size 1048576 + count 1 = 1048577 exceeds the limit, so
  // the content moves to a file.
  t.WriteBuffer("!", 1);
  ASSERT_FALSE(t.InMemory());
  EXPECT_EQ(t.MemoryStream(), nullptr);
  ASSERT_NE(t.FileStream(), nullptr);
  // The position carries across the move, 1000 + 1.
  EXPECT_EQ(t.Position(), 1001);
  data[1000] = '!';
  EXPECT_EQ(Contents(t), data);
  t.SetPosition(1048576);
  t.WriteBuffer("+", 1);
  data += '+';
  EXPECT_EQ(Contents(t), data);

  // The backing file is created in TMPDIR with a "ZDX" prefix and owner-only permissions.
  EXPECT_EQ(t.FileName().rfind(dir_ + "/ZDX", 0), 0u) << t.FileName();
  struct stat st {};
  ASSERT_EQ(fstat(t.FileStream()->File().Descriptor(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The name is gone at once: nothing is left behind, even after a crash.
  EXPECT_TRUE(Entries().empty());
  // A link count of 0 confirms the name was unlinked while the descriptor stays open.
  EXPECT_EQ(st.st_nlink, 0u);

  // Shrinking below the limit does not move it back.
  t.SetSize(10);
  // Once on file, the stream does not move back into memory when it shrinks below the limit.
  EXPECT_FALSE(t.InMemory());
  EXPECT_EQ(t.Size(), 10);
}

TEST_F(TempDirTest, TemporaryStreamStaysInMemory) {
  // true turns the move off, so the stream stays in memory past 1 MiB.
  TZDXTemporaryStream disabled(true);
  std::vector<char> big(1048576 + 4096, 'x');
  disabled.WriteBuffer(big.data(), static_cast<std::int64_t>(big.size()));
  EXPECT_TRUE(disabled.InMemory());

  TZDXTemporaryStream grown(false);
  // Only writes check the limit. SetSize can grow the memory stream beyond it.
  grown.SetSize(2 * 1048576);  // SetSize never moves it
  EXPECT_TRUE(grown.InMemory());
  EXPECT_EQ(grown.Size(), 2 * 1048576);
}

TEST_F(TempDirTest, TemporaryStreamFailsCleanlyWithoutATemporaryFolder) {
  // TMPDIR now names a folder that does not exist, so creating the backing file must fail.
  setenv("TMPDIR", (dir_ + "/missing").c_str(), 1);
  TZDXTemporaryStream t(false);
  std::vector<char> big(1048576, 'y');
  t.WriteBuffer(big.data(), static_cast<std::int64_t>(big.size()));
  // The write that would exceed the limit raises from the OS layer. The stream stays in memory
  // with its size unchanged, so the earlier data is still usable.
  EXPECT_THROW(t.Write("z", 1), os::EOSError);
  EXPECT_TRUE(t.InMemory());
  EXPECT_EQ(t.Size(), 1048576);
  std::string name;
  // The helper fails the same way when the temporary folder is missing.
  EXPECT_THROW(GetTemporaryFileName(name), os::EOSError);
}

TEST_F(TempDirTest, GetTemporaryFileNameMakesAPrivateFile) {
  std::string a, b;
  GetTemporaryFileName(a);
  GetTemporaryFileName(b);
  // Each call creates a new file, so two calls give two different names.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(dir_ + "/ZDX", 0), 0u) << a;
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The helper leaves an empty regular file with owner-only permissions under TMPDIR.
  EXPECT_EQ(st.st_size, 0);

  // Opened as a temporary file stream, the name goes away.
  {
    TZDXFileStream f(a, fmZDXCreate, true);
    EXPECT_TRUE(f.IsTemporary());
    f.WriteBuffer("abc", 3);
    // The name is removed as soon as the temporary stream opens it, while the open stream can
    // still write.
    EXPECT_NE(stat(a.c_str(), &st), 0);
  }
  // A link planted under a temporary name is never followed and truncated.
  const std::string victim = dir_ + "/victim";
  {
    TZDXFileStream v(victim, fmZDXCreate, false);
    v.WriteBuffer("keep", 4);
  }
  // b's real file is replaced with a symlink to victim to check that opening a temporary name does
  // not go through a link.
  unlink(b.c_str());
  ASSERT_EQ(symlink(victim.c_str(), b.c_str()), 0);
  // Creating through the link is refused with the create-file code, and victim still holds "keep".
  EXPECT_EQ(Raised([&] { TZDXFileStream(b, fmZDXCreate, true); }).NativeError,
            ZDXErrCannotCreateFile.Code);
  TZDXMemoryStream check;
  check.LoadFromFile(victim);
  EXPECT_EQ(Contents(check), "keep");
}

// --- randomized comparison with a byte vector --------------------------------------

namespace {

// Applies the same random operations to the stream and to a vector model, and
// checks every answer and, now and then, the whole content.
void CompareWithModel(rtl::TStream& s, std::uint32_t seed, int steps, std::int64_t max_size,
                      std::int64_t max_chunk) {
  // A fixed seed makes every run replay the same operations, so a failing step number can be
  // reproduced.
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> model;
  std::int64_t pos = 0;
  std::vector<std::uint8_t> chunk, got;
  // Returns a value from 0 to n inclusive.
  auto pick = [&](std::int64_t n) { return static_cast<std::int64_t>(rng() % (n + 1)); };
  for (int step = 0; step < steps; ++step) {
    // Out of ten values, 0–3 write, 4–6 read, 7–8 seek and 9 resizes, so writes are most frequent
    // and the stream tends to grow.
    const int op = static_cast<int>(rng() % 10);
    const auto size = static_cast<std::int64_t>(model.size());
    if (op < 4) {  // write, sometimes past the end
      const std::int64_t n = 1 + pick(max_chunk - 1);
      // A write that would pass max_size is replaced by a seek back inside the data. The continue
      // skips this step's position and size checks.
      if (pos + n > max_size) {
        pos = pick(size);
        ASSERT_EQ(s.Seek(pos, rtl::soBeginning), pos);
        continue;
      }
      chunk.resize(static_cast<std::size_t>(n));
      for (auto& b : chunk) b = static_cast<std::uint8_t>(rng());
      ASSERT_EQ(s.Write(chunk.data(), n), n);
      // Writing past the end zero-fills the gap in the model, which matches the stream's rule that
      // gaps read as zeros.
      if (pos + n > size) model.resize(static_cast<std::size_t>(pos + n), 0);
      std::copy(chunk.begin(), chunk.end(), model.begin() + pos);
      pos += n;
    } else if (op < 7) {  // read
      const std::int64_t n = pick(max_chunk);
      got.assign(static_cast<std::size_t>(n), 0xEE);
      // At or past the end a read returns 0. Otherwise it returns at most size - pos bytes. Only
      // those bytes are compared, so the filler after them is never checked.
      const std::int64_t expect = pos >= size ? 0 : std::min(n, size - pos);
      ASSERT_EQ(s.Read(got.data(), n), expect) << "step " << step;
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + expect, model.begin() + pos));
      pos += expect;
    } else if (op < 9) {  // seek from any origin, up to a little past the end
      const std::int64_t target = pick(std::min(size + max_chunk, max_size));
      const auto origin = static_cast<rtl::TSeekOrigin>(rng() % 3);
      // The offset is computed relative to the chosen origin, so each origin must return the same
      // absolute target. For example, target 30 with pos 50 seeks -20 from soCurrent.
      const std::int64_t base = origin == rtl::soBeginning ? 0
                                : origin == rtl::soCurrent ? pos
                                                           : size;
      ASSERT_EQ(s.Seek(target - base, origin), target);
      pos = target;
    } else {  // size change
      const std::int64_t n = pick(std::min(size + max_chunk, max_size));
      s.SetSize(n);
      model.resize(static_cast<std::size_t>(n), 0);
      // Like the streams tested above, a shrink below the position moves the position to the new
      // end.
      pos = std::min(pos, n);
    }
    ASSERT_EQ(s.Position(), pos);
    ASSERT_EQ(s.Size(), static_cast<std::int64_t>(model.size()));
    // A full content comparison every 64 steps and at the last step catches corruption that single
    // reads might miss. The position is put back afterwards so the model stays in step.
    if (step % 64 == 0 || step == steps - 1) {
      const std::int64_t keep = s.Position();
      got.assign(model.size(), 0);
      s.SetPosition(0);
      ASSERT_EQ(s.Read(got.data(), static_cast<std::int64_t>(got.size())),
                static_cast<std::int64_t>(got.size()));
      ASSERT_EQ(got, model) << "step " << step;
      s.SetPosition(keep);
    }
  }
}

}  // namespace

TEST(StreamModel, MemoryStreamMatchesAVector) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    TZDXMemoryStream s;
    // Size is capped at 200000 with chunks up to 5000, so the memory stream grows and shrinks many
    // times.
    CompareWithModel(s, seed, 1500, 200000, 5000);
  }
}

TEST_F(TempDirTest, TemporaryStreamMatchesAVectorAcrossTheMove) {
  for (std::uint32_t seed = 11; seed <= 13; ++seed) {
    TZDXTemporaryStream s(false);
    // A 3 MiB cap with chunks up to 120000 lets the stream grow past the 1 MiB limit mid-run. The
    // check after the run expects every seed to have moved it to a file.
    CompareWithModel(s, seed, 1200, 3 * 1048576, 120000);
    EXPECT_FALSE(s.InMemory()) << "seed " << seed;
  }
}

// --- checked helpers -------------------------------------------------------------

TEST(StreamChecked, ShortTransfersAndSeeksRaiseTheCallersCode) {
  TZDXMemoryStream s;
  s.WriteBuffer("0123456789", 10);
  s.SetPosition(3);
  char buf[16];
  // Reads 4 bytes from offset 3, leaving the position at 7.
  ReadStreamChecked(buf, 4, s, 1);
  EXPECT_EQ(std::string(buf, 4), "3456");
  // At 7 only 3 of the 5 bytes exist. The message gives the position where the read began and the
  // caller's code.
  EXPECT_EQ(Raised([&] { ReadStreamChecked(buf, 5, s, 12345); }).Message(),
            "Cannot read from stream. Position = 7, Stream size = 10, Block size = 5, "
            "Bytes Read = 3 - Native error: 12345");
  // The arguments are stream, code, target. A target past the end succeeds on a memory stream.
  SeekStreamChecked(s, 1, 200);  // past the end is a position a memory stream takes
  EXPECT_EQ(s.Position(), 200);
  s.SetPosition(3);
  // Seeking to -5 fails, and the message shows the requested target beside the unchanged position
  // 3 and size 10.
  const EZDXException e = Raised([&] { SeekStreamChecked(s, 20001, -5); });
  EXPECT_EQ(e.NativeError, 20001);
  EXPECT_EQ(e.Message(),
            "Cannot set stream position to -5. Position = 3, Size = 10 - Native error: 20001");
}

// --- CRC-32 --------------------------------------------------------------------

namespace {
// Reference CRC computed one bit at a time, low bit first, with the reflected CRC-32 polynomial
// and no inversions, to check the fast CalcCRC32 against.
std::uint32_t BitwiseCRC(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}
}  // namespace

TEST(CalcCRC32, KnownValuesAndReference) {
  // 0xCBF43926 is the published check value of CRC-32; zlib's crc32 gives 0x352441C2
  // for "abc", and the bitwise loop below 0xCA6598D0 without the inversions.
  EXPECT_EQ(CalcCRC32(0, "abc", 3), 0xCA6598D0u);
  // The usual CRC-32 comes from the inversions this one leaves out.
  EXPECT_EQ(~CalcCRC32(0xFFFFFFFFu, "abc", 3), 0x352441C2u);
  EXPECT_EQ(~CalcCRC32(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
  const std::vector<std::uint8_t> zeros(4096, 0);
  // With no initial inversion, a zero start stays zero over any run of zero bytes.
  EXPECT_EQ(CalcCRC32(0, zeros.data(), 4096), 0u);
  // An empty input returns the start value unchanged.
  EXPECT_EQ(CalcCRC32(0x1234, "", 0), 0x1234u);

  std::mt19937 rng(3);
  std::vector<std::uint8_t> data(10007);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  // Several start values, including all ones, check that the table version matches the bitwise one
  // for any carried-in CRC.
  for (std::uint32_t start : {0u, 1u, 0xFFFFFFFFu, 0xDEADBEEFu}) {
    EXPECT_EQ(CalcCRC32(start, data.data(), 10007), BitwiseCRC(start, data.data(), 10007));
    // Continuing over two pieces equals one pass.
    EXPECT_EQ(CalcCRC32(CalcCRC32(start, data.data(), 5000), data.data() + 5000, 5007),
              CalcCRC32(start, data.data(), 10007));
  }
}

// A full or failing disk under a file stream gives the copy's error; every block
// before the failing write is on the disk unchanged.
TEST_F(TempDirTest, FileStreamReportsInjectedWriteFaults) {
  struct Case {
    os::TFault Fault;
    int Error;
    std::int64_t Written;  // bytes of the failing block that went through
  };
  // ShortWrite lets 2 bytes of the failing block through. NoSpace and IOError let none through.
  // Each case has its own expected errno.
  for (const Case& c : {Case{os::TFault::ShortWrite, ENOSPC, 2}, Case{os::TFault::NoSpace, ENOSPC, 0},
                        Case{os::TFault::IOError, EIO, 0}}) {
    os::TFaultInjectingFileSystem faults;
    // The fault file system is installed for this iteration's scope, so the file stream opened
    // below goes through it.
    os::ScopedFileSystem installed(faults);
    const std::string name = dir_ + "/out";
    TZDXMemoryStream source;
    source.WriteBuffer("0123456789AB", 12);
    source.SetBlockSize(4);
    {
      TZDXFileStream file(name, fmZDXCreate, false);
      // Armed on the third write: blocks "0123" and "4567" land, and the block at position 8 is
      // the one that fails.
      faults.Plan().Arm(os::TFileOperation::Write, 3, c.Fault);
      const EZDXException e = Raised([&] { source.SaveToStream(file); });
      EXPECT_EQ(e.NativeError, ZDXErrSaveToStreamWrite.Code);
      // The file's size in the message is 8 plus whatever part of the failing block got through.
      EXPECT_NE(e.Message().find("Position = 8, Stream size = " + std::to_string(8 + c.Written) +
                                 ", Block size = 4, Bytes Write = " + std::to_string(c.Written)),
                std::string::npos)
          << e.Message();
      // The stream keeps the errno of the failed write for the caller.
      EXPECT_EQ(file.LastError(), c.Error);
    }
    TZDXMemoryStream check;
    check.LoadFromFile(name);
    // Reloading shows the first two blocks intact, plus the partial bytes of a short write.
    EXPECT_EQ(Contents(check), std::string("0123456789AB").substr(0, 8 + c.Written));
  }
}
