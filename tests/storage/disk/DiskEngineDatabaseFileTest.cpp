#include "engine/storage/disk/ZDXDiskEngineDatabaseFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/TempPattern.h"
#include "tests/platform/ForkedChild.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/disk/ZDXDiskEngineFormat.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/File.h"
#include "platform/os/FileMapping.h"
#include "platform/rtl/Clock.h"
#include "support/ZDXTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using testsupport::RaisedCodeAndText;

bool Contains(const std::string& Text, const std::string& Piece) {
  return Text.find(Piece) != std::string::npos;
}

// --- A file system whose files can be broken on purpose ----------------------------

struct TBreakPlan {
  int LockError = 0;     // lock, unlock and probe fail with this errno
  int SizeFailures = 0;  // the next Size calls fail with EIO
  int ReadFailures = 0;  // the next reads fail with EIO
  int Reads = 0;         // reads that reached a file
  int AllocateError = 0;
  int CloseError = 0;    // the next close fails with this errno
  bool NoLocks = false;  // a file system that takes no locks at all
  int Opens = 0;
};

class TBreakableFile final : public os::IFile {
 public:
  TBreakableFile(std::unique_ptr<os::IFile> Inner, TBreakPlan& Plan)
      : inner_(std::move(Inner)), plan_(Plan) {}

  // The handle dies as a dropped network connection would: its locks are gone and
  // every call fails with EBADF, while the object still knows what it held.
  void Break() {
    held_ = inner_->HeldRanges();
    broken_ = true;
    inner_->Close();
  }

  std::int64_t ReadAt(void* Buffer, std::int64_t Count, std::int64_t Offset) override {
    if (plan_.ReadFailures > 0 && plan_.ReadFailures--) throw os::EFileIOError(EIO, "read", 0);
    ++plan_.Reads;
    return inner_->ReadAt(Buffer, Count, Offset);
  }
  std::unique_ptr<os::TFileMapping> MapForReading(std::int64_t Offset, std::int64_t Length) override {
    return broken_ ? nullptr : inner_->MapForReading(Offset, Length);
  }
  void WriteAt(const void* Buffer, std::int64_t Count, std::int64_t Offset) override {
    inner_->WriteAt(Buffer, Count, Offset);
  }
  std::int64_t Size() override {
    if (plan_.SizeFailures > 0 && plan_.SizeFailures--) throw os::EOSError(EIO, "size");
    return inner_->Size();
  }
  void Truncate(std::int64_t NewSize) override { inner_->Truncate(NewSize); }
  void Allocate(std::int64_t Offset, std::int64_t Length) override {
    if (plan_.AllocateError) throw os::EOSError(plan_.AllocateError, "allocate");
    inner_->Allocate(Offset, Length);
  }
  void Sync() override { inner_->Sync(); }
  void Close() override {
    if (plan_.CloseError) {
      const int error = plan_.CloseError;
      plan_.CloseError = 0;
      throw os::EOSError(error, "close");
    }
    inner_->Close();
  }
  const std::string& Path() const override { return inner_->Path(); }
  int Descriptor() const override { return inner_->Descriptor(); }
  int LockRange(std::int64_t Offset, std::int64_t Count) override {
    return plan_.LockError ? plan_.LockError : inner_->LockRange(Offset, Count);
  }
  int UnlockRange(std::int64_t Offset, std::int64_t Count) override {
    return plan_.LockError ? plan_.LockError : inner_->UnlockRange(Offset, Count);
  }
  int ProbeRange(std::int64_t Offset, std::int64_t Count, bool& Locked) override {
    return plan_.LockError ? plan_.LockError : inner_->ProbeRange(Offset, Count, Locked);
  }
  int ProbeOtherOpens(std::int64_t Offset, std::int64_t Count, bool& Locked) override {
    return plan_.LockError ? plan_.LockError : inner_->ProbeOtherOpens(Offset, Count, Locked);
  }
  std::vector<os::TLockRange> HeldRanges() const override {
    return broken_ ? held_ : inner_->HeldRanges();
  }
  int ClaimShareMode(const os::TShareMode& Mode) override {
    return plan_.NoLocks ? IFile::ClaimShareMode(Mode) : inner_->ClaimShareMode(Mode);
  }

 private:
  std::unique_ptr<os::IFile> inner_;
  TBreakPlan& plan_;
  bool broken_ = false;
  std::vector<os::TLockRange> held_;
};

class TBreakableFileSystem final : public os::IFileSystem {
 public:
  TBreakPlan Plan;
  TBreakableFile* Last = nullptr;  // the file opened last (owned by its opener)

  std::unique_ptr<os::IFile> Open(const std::string& Path, os::TFileAccess Access,
                                  os::TFileCreation Creation, std::uint32_t Permissions,
                                  const os::TFileOwnership* Like) override {
    auto file = std::make_unique<TBreakableFile>(
        inner_.Open(Path, Access, Creation, Permissions, Like), Plan);
    ++Plan.Opens;
    Last = file.get();
    return file;
  }
  std::string CreateTemporary(const std::string& Prefix) override {
    return inner_.CreateTemporary(Prefix);
  }
  std::unique_ptr<os::IFile> OpenTemporary(const std::string& Name) override {
    return inner_.OpenTemporary(Name);
  }
  std::unique_ptr<os::IFile> NewTemporary(const std::string& Prefix) override {
    return inner_.NewTemporary(Prefix);
  }
  void Remove(const std::string& Path) override { inner_.Remove(Path); }
  void Rename(const std::string& From, const std::string& To, os::TRenameMode Mode) override {
    inner_.Rename(From, To, Mode);
  }
  void SyncDirectory(const std::string& Path) override { inner_.SyncDirectory(Path); }
  bool Exists(const std::string& Path) override { return inner_.Exists(Path); }
  bool SameFile(const std::string& A, const std::string& B) override {
    return inner_.SameFile(A, B);
  }

 private:
  os::IFileSystem& inner_ = os::PosixFileSystem();
};

// --- Fixture ---------------------------------------------------------------------

class DatabaseFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testsupport::TempPattern("ZDXdbfile");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/test.zdx";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void WriteRaw(const std::string& Path, const Bytes& Data) {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Data.data()),
              static_cast<std::streamsize>(Data.size()));
  }
  Bytes ReadRaw(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A child that opens the file shared and locks Offset (Count bytes), reports
  // 'L' or 'F' and holds until told.
  TForkedChild LockInChild(std::int64_t Offset, std::int32_t Count) {
    const std::string path = path_;
    return TForkedChild([=](const TForkedChild::Channel& c) {
      TZDXDatabaseFile f;
      f.OpenFile(path, amReadWrite, smShareDenyNone);
      const bool ok = f.LockByte(Offset, Count);
      c.Send(ok ? 'L' : 'F');
      c.Receive();
      return ok ? 0 : 1;
    });
  }

  // A new file of Size bytes holding Data at At.
  static void CreateHolding(const std::string& Path, std::int64_t Size, std::int64_t At,
                            const Bytes& Data) {
    TZDXDatabaseFile w;
    w.CreateAndOpenFile(Path);
    w.SetSize(Size);
    w.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()), At, 1);
  }

  std::string dir_, path_;
};

// Five bytes at At through File's kept view, as many as the read gave.
Bytes ReadKept(TZDXDatabaseFile& File, std::int64_t At) {
  Bytes got(5, 0xEE);
  EXPECT_TRUE(File.ReadThroughKeptView(got.data(), 5, At));
  got.resize(static_cast<std::size_t>(File.LastReadCount()));
  return got;
}

// The header area of a new file, written through the object.
void WriteNewHeaderArea(TZDXDatabaseFile& File, std::int64_t H) {
  Bytes area(ZDXHeaderAreaSize, 0);
  const TZDXFileLayout l;
  TZDXDBHeader::NewHeader(4096, 8, false).Store(area.data() + l.OffsetToDBHeader);
  TZDXCryptoHeader::NewHeader().Store(area.data() + l.OffsetToCryptoHeader);
  TZDXLockedBytes::NewLockedBytes().Store(area.data() + l.OffsetToLockedBytes);
  File.WriteBuffer(area.data(), static_cast<std::int64_t>(area.size()), H, 10462);
}

}  // namespace

// --- Unit routines ---------------------------------------------------------------

TEST(DatabaseFileRoutines, RetryUntilTrueCountsCallsAndSleeps) {
  rtl::FakeClock clock;
  rtl::ScopedClock scoped(clock);
  int calls = 0;
  EXPECT_FALSE(RetryUntilTrue(0, 20, [&] { return ++calls, true; }));
  EXPECT_FALSE(RetryUntilTrue(-3, 20, [&] { return ++calls, true; }));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(clock.TickCount(), 0u);
  EXPECT_FALSE(RetryUntilTrue(3, 20, [&] { return ++calls, false; }));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(clock.TickCount(), 60u);
  calls = 0;
  EXPECT_TRUE(RetryUntilTrue(5, 20, [&] { return ++calls == 2; }));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(clock.TickCount(), 80u);

  // The error of the last failed test survives a sleep that a signal cut short.
  struct TInterruptedClock final : rtl::IClock {
    std::uint64_t TickCount() override { return 0; }
    void Sleep(std::uint32_t) override { errno = EINTR; }
  } interrupted;
  rtl::ScopedClock scopedInterrupted(interrupted);
  EXPECT_FALSE(RetryUntilTrue(2, 20, [] { return errno = ESTALE, false; }));
  EXPECT_TRUE(IsNetworkFileError());
}

TEST(DatabaseFileRoutines, NetworkErrorsAreToldFromConflicts) {
  for (int e : {EBADF, EIO, ESTALE, ENOLCK, ENETDOWN, ECONNRESET, EHOSTUNREACH})
    EXPECT_TRUE(IsNetworkFileError(e)) << e;
  for (int e : {0, EAGAIN, EINVAL, ENOENT, EEXIST, EBUSY, ENOSPC})
    EXPECT_FALSE(IsNetworkFileError(e)) << e;
  errno = ESTALE;
  EXPECT_TRUE(IsNetworkFileError());
  errno = EAGAIN;
  EXPECT_FALSE(IsNetworkFileError());
}

// --- Life and errors -----------------------------------------------------------------

TEST_F(DatabaseFileTest, OperationsCheckTheOpenState) {
  TZDXDatabaseFile f;
  EXPECT_FALSE(f.IsOpened());
  std::uint8_t b[4];
  const std::pair<const char*, std::function<void()>> needOpen[] = {
      {"Seek", [&] { f.Seek(0); }},
      {"SetPosition", [&] { f.SetPosition(0); }},
      {"GetPosition", [&] { f.Position(); }},
      {"SetSize", [&] { f.SetSize(0); }},
      {"GetSize", [&] { f.Size(); }},
      {"CloseFile", [&] { f.CloseFile(); }},
      {"ReadBuffer", [&] { f.ReadBuffer(b, 1, 0); }},
      {"WriteBuffer", [&] { f.WriteBuffer(b, 1, 0, 1); }},
      {"FlushFileBuffers", [&] { f.FlushFileBuffers(); }},
      {"LockByte", [&] { f.LockByte(0, 1); }},
      {"UnlockByte", [&] { f.UnlockByte(0, 1); }},
      {"IsByteLocked", [&] { f.IsByteLocked(0); }},
      {"IsRegionLocked", [&] { f.IsRegionLocked(0, 1); }},
  };
  for (const auto& [name, call] : needOpen) {
    auto [code, text] = RaisedCodeAndText(call);
    EXPECT_EQ(code, ZDXErrDBFileClosed.Code) << name;
    EXPECT_EQ(text, std::string("Cannot perform this operation (") + name +
                        ") on a closed file - Native error: 30376");
  }
  EXPECT_EQ(RaisedCodeAndText([&] { f.CreateAndOpenFile(""); }).first, ZDXErrDBFileBlankName.Code);
  f.CreateAndOpenFile(path_);
  EXPECT_TRUE(f.IsOpened());
  EXPECT_EQ(f.FileName(), path_);
  auto [code, text] = RaisedCodeAndText([&] { f.OpenFile(path_, amReadWrite, smExclusive); });
  EXPECT_EQ(code, ZDXErrDBFileOpened.Code);
  EXPECT_TRUE(Contains(text, "(OpenFile) on a opened file"));
  EXPECT_EQ(RaisedCodeAndText([&] { f.CreateAndOpenFile(path_); }).first, ZDXErrDBFileOpened.Code);
  EXPECT_EQ(RaisedCodeAndText([&] { f.DeleteFile(path_); }).first, ZDXErrDBFileOpened.Code);
  f.CloseFile();
  EXPECT_FALSE(f.IsOpened());

  EXPECT_EQ(
      RaisedCodeAndText([&] { f.OpenFile(path_, static_cast<TZDXAccessMode>(7), smExclusive); }),
      (std::pair<std::int32_t, std::string>{ZDXErrDBFileAccessMode.Code,
                                            "Unknown Access mode: '7' - Native error: 30366"}));
  EXPECT_EQ(RaisedCodeAndText([&] {
              f.OpenFile(path_, amReadOnly, static_cast<TZDXShareMode>(9));
            }).first,
            ZDXErrDBFileShareMode.Code);
  EXPECT_FALSE(f.IsOpened());
}

TEST_F(DatabaseFileTest, CreateRefusesAnExistingFileUnlessAskedToOverwrite) {
  WriteRaw(path_, Bytes(500, 0x5A));
  ::chmod(path_.c_str(), 0444);
  TZDXDatabaseFile f;
  auto [code, text] = RaisedCodeAndText([&] { f.CreateAndOpenFile(path_); });
  EXPECT_EQ(code, ZDXErrDBFileCreate.Code);
  EXPECT_EQ(text, "Cannot create file: '" + path_ + "' Error code: " + std::to_string(EEXIST) +
                      ". ErrorMessage: File exists - Native error: 30361");
  EXPECT_EQ(ReadRaw(path_).size(), 500u);  // untouched

  // Asked for explicitly, a read-only file is replaced by an empty one.
  f.CreateAndOpenFile(path_, true);
  EXPECT_EQ(f.Size(), 0);
  f.CloseFile();

  // Not while another process has it open.
  TForkedChild child = LockInChild(0, 1);
  ASSERT_EQ(child.Receive(), 'L');
  std::tie(code, text) = RaisedCodeAndText([&] { f.CreateAndOpenFile(path_, true); });
  EXPECT_EQ(code, ZDXErrDBFileCreate.Code);
  EXPECT_TRUE(Contains(text, "Error code: " + std::to_string(EBUSY)));
  child.Send('x');
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(DatabaseFileTest, OpenDeleteAndRenameErrorsNameTheFile) {
  TZDXDatabaseFile f;
  auto [code, text] = RaisedCodeAndText([&] { f.OpenFile(path_, amReadWrite, smShareDenyNone); });
  EXPECT_EQ(code, ZDXErrDBFileOpen.Code);
  EXPECT_EQ(text, "Cannot open file:'" + path_ + "' Error code: " + std::to_string(ENOENT) +
                      ". ErrorMessage: No such file or directory - Native error: 30364");
  std::tie(code, text) = RaisedCodeAndText([&] { f.DeleteFile(path_); });
  EXPECT_EQ(code, ZDXErrDBFileDelete.Code);
  EXPECT_TRUE(Contains(text, "Cannot delete file: '" + path_ + "' Error code: 2."));

  WriteRaw(path_, Bytes(10, 1));
  WriteRaw(path_ + "2", Bytes(10, 2));
  std::tie(code, text) = RaisedCodeAndText([&] { f.RenameFile(path_, path_ + "2"); });
  EXPECT_EQ(code, ZDXErrDBFileRename.Code);  // never replaces
  EXPECT_TRUE(Contains(text, "Cannot rename file '" + path_ + "' to '" + path_ + "2' ErrorCode:"));
  EXPECT_EQ(ReadRaw(path_ + "2"), Bytes(10, 2));
  f.RenameFile(path_, path_ + "3");
  EXPECT_EQ(ReadRaw(path_ + "3"), Bytes(10, 1));

  // A file another process has open is not deleted.
  f.RenameFile(path_ + "3", path_);
  TForkedChild child = LockInChild(0, 1);
  ASSERT_EQ(child.Receive(), 'L');
  EXPECT_EQ(RaisedCodeAndText([&] { f.DeleteFile(path_); }).first, ZDXErrDBFileDelete.Code);
  child.Send('x');
  EXPECT_EQ(child.Wait(), 0);
  f.DeleteFile(path_);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

// --- I/O -------------------------------------------------------------------------------

TEST_F(DatabaseFileTest, PositionedReadsAndWrites) {
  TZDXDatabaseFile f;
  f.CreateAndOpenFile(path_);
  Bytes data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31);
  f.WriteBuffer(data.data(), 1000, 0, 111);
  EXPECT_EQ(f.Position(), 1000);
  EXPECT_EQ(f.Size(), 1000);

  // A read that runs past the end succeeds and leaves the rest of the buffer.
  Bytes buffer(10000, 0xEE);
  EXPECT_TRUE(f.ReadBuffer(buffer.data(), 10000, 900));
  EXPECT_EQ(f.LastReadCount(), 100);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 100, data.begin() + 900));
  EXPECT_EQ(buffer[100], 0xEE);
  EXPECT_EQ(buffer[9999], 0xEE);
  EXPECT_EQ(f.Position(), 1000);

  // The raising read wants every byte.
  auto [code, text] = RaisedCodeAndText([&] { f.ReadBuffer(buffer.data(), 200, 900, 10464); });
  EXPECT_EQ(code, 10464);
  EXPECT_EQ(text, "Cannot Read from file: '" + path_ +
                      "' Position = 900, Count = 200, FilePosition = 1000, FileSize = 1000, "
                      "ErrorCode:" +
                      std::to_string(ENODATA) +
                      ". ErrorMessage: No data available - Native error: 10464");
  f.ReadBuffer(buffer.data(), 100, 900, 10464);

  // Growth and truncation; a negative size or position cannot be set.
  f.SetSize(70000);
  EXPECT_EQ(f.Size(), 70000);
  f.ReadBuffer(buffer.data(), 10, 69990, 1);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10), Bytes(10, 0));
  f.SetSize(10);
  EXPECT_EQ(f.Size(), 10);
  std::tie(code, text) = RaisedCodeAndText([&] { f.SetSize(-5); });
  EXPECT_EQ(code, ZDXErrDBFileSetPosition.Code);
  EXPECT_EQ(text, "Cannot Set File Position to -5. FileName='" + path_ +
                      "'. FilePosition = 10, FileSize = 10 - Native error: 30372");
  EXPECT_EQ(RaisedCodeAndText([&] { f.SetPosition(-1); }).first, ZDXErrDBFileSetPosition.Code);
  EXPECT_EQ(RaisedCodeAndText([&] { f.WriteBuffer(data.data(), 1, -1, 777); }).first, 777);
  EXPECT_FALSE(f.Seek(-1));
  f.SetPosition(5);
  EXPECT_EQ(f.Position(), 5);
  f.FlushFileBuffers();
  f.CloseFile();
  EXPECT_EQ(ReadRaw(path_), Bytes(data.begin(), data.begin() + 10));
}

// A few bytes read again and again (the header's commit counter) come from a view
// kept of them: they must read as the file stands, whoever wrote it, and never as a
// stale or missing page.
TEST_F(DatabaseFileTest, AKeptViewReadsTheFileAsItStands) {
  TBreakableFileSystem fs;
  os::ScopedFileSystem scoped(fs);
  rtl::FakeClock clock;
  rtl::ScopedClock scopedClock(clock);
  const std::int64_t at = 4096 + 38;  // in the second system page, so that a cut can drop it
  CreateHolding(path_, 3 * 4096, at, {1, 2, 3, 4, 5});
  TZDXDatabaseFile f, other;
  f.OpenFile(path_, amReadWrite, smShareDenyNone);
  other.OpenFile(path_, amReadWrite, smShareDenyNone);
  auto read = [&] { return ReadKept(f, at); };

  EXPECT_EQ(read(), (Bytes{1, 2, 3, 4, 5}));
  const int reads = fs.Plan.Reads;
  other.WriteBuffer(Bytes{9, 8, 7, 6, 5}.data(), 5, at, 1);
  EXPECT_EQ(read(), (Bytes{9, 8, 7, 6, 5}));  // another open's write shows through
  EXPECT_EQ(fs.Plan.Reads, reads);            // and no read reached the file for it

  // Writes kept in memory are what a read must see; once forgotten, the file again.
  f.BeginDeferredWrites();
  f.WriteBuffer(Bytes{4, 4, 4, 4, 4}.data(), 5, at, 1);
  EXPECT_EQ(read(), (Bytes{4, 4, 4, 4, 4}));
  f.DiscardDeferredWrites();
  EXPECT_EQ(read(), (Bytes{9, 8, 7, 6, 5}));

  // A handle replaced after a fault opens the file under the name now: a view of
  // the one before would show a file that is gone.
  CreateHolding(dir_ + "/new.zdx", 2 * 4096, at, {6, 6, 6, 6, 6});
  std::filesystem::rename(dir_ + "/new.zdx", path_);
  EXPECT_EQ(read(), (Bytes{9, 8, 7, 6, 5}));  // the open file, not the name
  fs.Plan.SizeFailures = 2;  // the next look at the handle finds it broken: reopened
  EXPECT_EQ(f.Size(), 2 * 4096);
  EXPECT_EQ(read(), (Bytes{6, 6, 6, 6, 6}));

  // Cut below the range by another open: the page under the view is gone, and the
  // read answers as a plain read does, with no byte.
  TZDXDatabaseFile cutter;
  cutter.OpenFile(path_, amReadWrite, smShareDenyNone);
  cutter.SetSize(100);
  EXPECT_EQ(read(), Bytes{});
  cutter.SetSize(2 * 4096);
  cutter.WriteBuffer(Bytes{3, 3, 3, 3, 3}.data(), 5, at, 1);
  EXPECT_EQ(read(), (Bytes{3, 3, 3, 3, 3}));
}

// A first read while writes are kept in memory reads them, and makes no view; the
// reads after those writes end come from a view like any other.
TEST_F(DatabaseFileTest, AKeptViewIsMadeOnceWritesAreNoLongerKeptInMemory) {
  TBreakableFileSystem fs;
  os::ScopedFileSystem scoped(fs);
  const std::int64_t at = 38;
  CreateHolding(path_, 4096, at, {1, 2, 3, 4, 5});
  TZDXDatabaseFile f, other;
  f.OpenFile(path_, amReadWrite, smShareDenyNone);
  other.OpenFile(path_, amReadWrite, smShareDenyNone);
  auto read = [&] { return ReadKept(f, at); };
  f.BeginDeferredWrites();
  f.WriteBuffer(Bytes{4, 4, 4, 4, 4}.data(), 5, at, 1);
  EXPECT_EQ(read(), (Bytes{4, 4, 4, 4, 4}));
  f.DiscardDeferredWrites();
  EXPECT_EQ(read(), (Bytes{1, 2, 3, 4, 5}));
  const int reads = fs.Plan.Reads;
  other.WriteBuffer(Bytes{9, 8, 7, 6, 5}.data(), 5, at, 1);
  EXPECT_EQ(read(), (Bytes{9, 8, 7, 6, 5}));
  EXPECT_EQ(fs.Plan.Reads, reads);
}

// The views a process may keep are few and shared with the scans: files beyond them
// read their bytes the plain way, and a closed file gives its view back.
TEST_F(DatabaseFileTest, FilesBeyondTheViewSlotsReadRightAndGiveTheirViewsBack) {
  const int files = os::TFileMapping::MaxViews + 4;
  const std::int64_t at = 38;
  const auto pathOf = [&](int i) { return dir_ + "/f" + std::to_string(i) + ".zdx"; };
  const auto bytesOf = [](int i, std::uint8_t Round) {
    return Bytes{static_cast<std::uint8_t>(i), Round, 1, 2, static_cast<std::uint8_t>(i + Round)};
  };
  const auto write = [&](int i, std::uint8_t Round) {
    TZDXDatabaseFile w;
    if (Round == 0) {
      w.CreateAndOpenFile(pathOf(i));
      w.SetSize(4096);
    } else {
      w.OpenFile(pathOf(i), amReadWrite, smShareDenyNone);
    }
    w.WriteBuffer(bytesOf(i, Round).data(), 5, at, 1);
  };
  std::vector<std::unique_ptr<TZDXDatabaseFile>> readers;
  for (int i = 0; i < files; ++i) {
    write(i, 0);
    readers.push_back(std::make_unique<TZDXDatabaseFile>());
    readers.back()->OpenFile(pathOf(i), amReadOnly, smShareDenyNone);
  }
  const auto readAll = [&](std::uint8_t Round) {
    for (int i = 0; i < files; ++i) {
      TZDXDatabaseFile& r = *readers[static_cast<std::size_t>(i)];
      Bytes got(5, 0xEE);
      ASSERT_TRUE(r.ReadThroughKeptView(got.data(), 5, at)) << i;
      EXPECT_EQ(r.LastReadCount(), 5) << i;
      EXPECT_EQ(got, bytesOf(i, Round)) << "file " << i << ", round " << int{Round};
    }
  };
  readAll(0);
  for (int i = 0; i < files; ++i) write(i, 1);
  readAll(1);
  for (auto& r : readers) r->CloseFile();
  readers.clear();
  // Every view is free again: as many files as views map at once.
  std::vector<std::unique_ptr<TZDXDatabaseFile>> mapped;
  std::vector<std::unique_ptr<os::TFileMapping>> views;
  for (int i = 0; i < os::TFileMapping::MaxViews; ++i) {
    mapped.push_back(std::make_unique<TZDXDatabaseFile>());
    mapped.back()->OpenFile(pathOf(i), amReadOnly, smShareDenyNone);
    views.push_back(mapped.back()->MapForReading(0, 4096));
    EXPECT_NE(views.back(), nullptr) << i;
  }
}

TEST_F(DatabaseFileTest, ReadOnlyAccessAndShortFiles) {
  WriteRaw(path_, Bytes(50, 7));  // shorter than a header
  TZDXDatabaseFile f;
  f.OpenFile(path_, amReadOnly, smShareDenyNone);
  Bytes header(76);
  auto [code, text] = RaisedCodeAndText([&] { f.ReadBuffer(header.data(), 76, 0, 10464); });
  EXPECT_EQ(code, 10464);
  EXPECT_TRUE(Contains(text, "Position = 0, Count = 76, FilePosition = 50, FileSize = 50"));
  std::tie(code, text) = RaisedCodeAndText([&] { f.WriteBuffer(header.data(), 76, 0, 10462); });
  EXPECT_EQ(code, 10462);
  EXPECT_TRUE(Contains(text, "Cannot Write to file: '" + path_ + "' Position = 0, Count = 76"));
  EXPECT_EQ(ReadRaw(path_), Bytes(50, 7));
  // A read-only open still locks exclusively.
  EXPECT_TRUE(f.LockByte(360, 1));
  TForkedChild child = LockInChild(360, 1);
  EXPECT_EQ(child.Receive(), 'F');
  child.Send('x');
  EXPECT_EQ(child.Wait(), 1);
}

TEST_F(DatabaseFileTest, GoldenNewHeaderAreaAndPrefixedLayout) {
  TZDXDatabaseFile f;
  f.CreateAndOpenFile(path_);
  WriteNewHeaderArea(f, 0);
  f.CloseFile();
  const Bytes file = ReadRaw(path_);
  ASSERT_EQ(file.size(), 380u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 16), "ZEDAX0N_DATABASE");
  EXPECT_EQ(file[16], 76);
  EXPECT_EQ(file[17], 0);
  const Bytes version = {0xB8, 0x1E, 0x85, 0xEB, 0x51, 0xB8, 0x1F, 0x40};
  EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 26), version);

  // Behind a 1000-byte prefix the header is found at 1000; the first page and the
  // header lock byte move with it.
  Bytes prefixed(1380, 'p');
  std::copy(file.begin(), file.end(), prefixed.begin() + 1000);
  WriteRaw(path_, prefixed);
  f.OpenFile(path_, amReadWrite, smShareDenyNone);
  std::int64_t h = -1;
  ASSERT_TRUE(f.FindSignature(h));
  EXPECT_EQ(h, 1000);
  const TZDXFileLayout l = TZDXFileLayout::ForHeaderAt(h);
  EXPECT_EQ(l.OffsetToFirstPage, 1380);
  EXPECT_EQ(l.DBHeaderByte(), 1360);
  Bytes back(76);
  f.ReadBuffer(back.data(), 76, h, 10464);
  TZDXDBHeader header;
  header.Load(back.data());
  EXPECT_TRUE(header.HasSignature());
  EXPECT_EQ(header.PageSize, 4096);
}

TEST_F(DatabaseFileTest, FindSignatureWindows) {
  Bytes header(76, 0);
  TZDXDBHeader::NewHeader(4096, 8, false).Store(header.data());
  auto fileWith = [&](std::vector<std::pair<std::size_t, Bytes>> Pieces, std::size_t Size) {
    Bytes b(Size, 'x');
    for (auto& [at, piece] : Pieces) std::copy(piece.begin(), piece.end(), b.begin() + at);
    return b;
  };
  Bytes wrongSize = header;
  wrongSize[16] = 77;
  struct Case {
    Bytes content;
    bool found;
    std::int64_t offset;
  } cases[] = {
      {fileWith({{0, header}}, 500), true, 0},
      {fileWith({{20000, header}}, 20500), true, 20000},
      {fileWith({{9990, header}}, 12000), true, 9990},  // straddles the first window
      {fileWith({{9984 * 2 - 8, header}}, 30000), true, 9984 * 2 - 8},
      {fileWith({{100, wrongSize}, {3000, header}}, 4000), true, 3000},
      {fileWith({{100, wrongSize}}, 4000), false, -7},
      {fileWith({}, 25000), false, -7},
      {fileWith({{10, Bytes(header.begin(), header.begin() + 17)}}, 27), false,
       -7},  // HeaderSize cut off
      {Bytes(), false, -7},
  };
  for (const Case& c : cases) {
    WriteRaw(path_, c.content);
    TZDXDatabaseFile f;
    f.OpenFile(path_, amReadOnly, smShareDenyNone);
    f.SetPosition(123);
    std::int64_t offset = -7;
    EXPECT_EQ(f.FindSignature(offset), c.found) << &c - cases;
    EXPECT_EQ(offset, c.offset) << &c - cases;
    EXPECT_EQ(f.Position(), 123);
  }
}

// --- Locks between processes -----------------------------------------------------------

TEST_F(DatabaseFileTest, LocksOfOneObjectAndOfOtherProcesses) {
  TZDXDatabaseFile f;
  f.CreateAndOpenFile(path_);
  WriteNewHeaderArea(f, 0);
  f.CloseFile();
  f.OpenFile(path_, amReadWrite, smShareDenyNone);

  // Sessions sharing this object are told apart by the conflict.
  EXPECT_TRUE(f.LockByte(360, 1));
  EXPECT_FALSE(f.LockByte(360, 1));
  EXPECT_FALSE(f.LockByte(355, 10));
  EXPECT_TRUE(f.IsByteLocked(360));
  EXPECT_FALSE(f.UnlockByte(359, 2));  // not a held range
  EXPECT_FALSE(f.UnlockByte(361, 1));
  EXPECT_FALSE(f.WasCriticalError());
  EXPECT_TRUE(f.UnlockByte(360, 1));
  EXPECT_FALSE(f.UnlockByte(360, 1));

  // A free byte probes free and stays free; the probe leaves nothing behind.
  EXPECT_FALSE(f.IsByteLocked(376));
  EXPECT_FALSE(f.IsRegionLocked(356, 20));
  EXPECT_TRUE(f.HeldRanges().empty());

  TForkedChild child = LockInChild(358, 3);
  ASSERT_EQ(child.Receive(), 'L');
  EXPECT_FALSE(f.LockByte(360, 1));
  EXPECT_TRUE(f.IsByteLocked(359));
  EXPECT_TRUE(f.IsRegionLocked(350, 9));
  EXPECT_FALSE(f.IsRegionLocked(350, 8));
  EXPECT_TRUE(f.HeldRanges().empty());
  EXPECT_TRUE(f.LockByte(376, 1));

  // Opening and closing another object on the same file drops no lock.
  {
    TZDXDatabaseFile other;
    other.OpenFile(path_, amReadOnly, smShareDenyNone);
    EXPECT_TRUE(other.IsByteLocked(376));
    other.CloseFile();
  }
  TForkedChild second = LockInChild(376, 1);
  EXPECT_EQ(second.Receive(), 'F');
  second.Send('x');
  EXPECT_EQ(second.Wait(), 1);

  // Locks vanish with the process that held them.
  child.Kill();
  EXPECT_FALSE(f.IsByteLocked(360));
  EXPECT_TRUE(f.LockByte(358, 3));
  EXPECT_EQ(f.HeldRanges(), (std::vector<os::TLockRange>{{358, 3}, {376, 1}}));
}

TEST_F(DatabaseFileTest, ShareModesBetweenProcesses) {
  WriteRaw(path_, Bytes(380, 0));
  {
    // Another process has the file open: an exclusive open is refused.
    TForkedChild child = LockInChild(0, 1);
    ASSERT_EQ(child.Receive(), 'L');
    TZDXDatabaseFile f;
    auto [code, text] = RaisedCodeAndText([&] { f.OpenFile(path_, amReadWrite, smExclusive); });
    EXPECT_EQ(code, ZDXErrDBFileOpen.Code);
    EXPECT_TRUE(Contains(
        text, "Error code: " + std::to_string(EBUSY) + ". ErrorMessage: The file is in use"));
    EXPECT_FALSE(f.IsOpened());
    f.OpenFile(path_, amReadWrite, smShareDenyNone);  // sharing is fine
    child.Send('x');
    EXPECT_EQ(child.Wait(), 0);
  }
  // And the reverse: while this process holds it exclusively, nobody else opens it.
  TZDXDatabaseFile f;
  f.OpenFile(path_, amReadWrite, smExclusive);
  const std::string path = path_;
  TForkedChild child([=](const TForkedChild::Channel&) {
    TZDXDatabaseFile g;
    try {
      g.OpenFile(path, amReadOnly, smShareDenyNone);
    } catch (const EZDXException& e) {
      return e.NativeError == ZDXErrDBFileOpen.Code ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(child.Wait(), 0);
  f.CloseFile();
}

// --- Faults and the reopen ------------------------------------------------------------------

TEST_F(DatabaseFileTest, NetworkErrorsNeverAnswerALockThatIsNotHeld) {
  TBreakableFileSystem fs;
  os::ScopedFileSystem scoped(fs);
  rtl::FakeClock clock;
  rtl::ScopedClock scopedClock(clock);
  TZDXDatabaseFile f;
  f.CreateAndOpenFile(path_);
  fs.Plan.LockError = EIO;
  EXPECT_FALSE(f.LockByte(360, 1));
  EXPECT_TRUE(f.WasCriticalError());
  EXPECT_TRUE(IsNetworkFileError());
  EXPECT_FALSE(f.LockByte(361, 1));  // and again: still False, never True
  EXPECT_FALSE(f.UnlockByte(361, 1));
  EXPECT_TRUE(f.IsByteLocked(362));  // cannot tell, so locked
  fs.Plan.LockError = 0;
  EXPECT_TRUE(f.HeldRanges().empty());
  EXPECT_TRUE(f.LockByte(360, 1));
  EXPECT_FALSE(f.WasCriticalError());

  // While design mode is seen, a release counts as done whatever happens.
  ZDXDesignModeSeen = true;
  EXPECT_TRUE(f.UnlockByte(999, 1));
  ZDXDesignModeSeen = false;
  EXPECT_FALSE(f.UnlockByte(999, 1));
}

TEST_F(DatabaseFileTest, ReopenTakesEveryHeldLockAgain) {
  TBreakableFileSystem fs;
  os::ScopedFileSystem scoped(fs);
  rtl::FakeClock clock;
  rtl::ScopedClock scopedClock(clock);
  TZDXDatabaseFile f;
  f.CreateAndOpenFile(path_);
  WriteNewHeaderArea(f, 0);
  f.CloseFile();
  f.OpenFile(path_, amReadWrite, smShareDenyNone);
  ASSERT_TRUE(f.LockByte(360, 1));
  ASSERT_TRUE(f.LockByte(2000, 16));
  const int opens = fs.Plan.Opens;

  // The handle breaks (its locks are gone with it); the next read repairs it.
  fs.Last->Break();
  Bytes buffer(76);
  f.ReadBuffer(buffer.data(), 76, 0, 10464);
  EXPECT_EQ(fs.Plan.Opens, opens + 1);
  EXPECT_EQ(f.HeldRanges(), (std::vector<os::TLockRange>{{360, 1}, {2000, 16}}));
  TForkedChild child = LockInChild(2005, 1);
  EXPECT_EQ(child.Receive(), 'F');  // held again on the new handle
  child.Send('x');
  EXPECT_EQ(child.Wait(), 1);
  EXPECT_FALSE(f.LockByte(360, 1));
  EXPECT_TRUE(f.UnlockByte(360, 1));

  // A read that fails once is repaired and retried; a healthy handle is kept.
  fs.Plan.ReadFailures = 1;
  EXPECT_TRUE(f.ReadBuffer(buffer.data(), 76, 0));
  EXPECT_EQ(fs.Plan.Opens, opens + 1);
  // A size query that fails once counts as a broken handle: reopened, then retried.
  fs.Plan.SizeFailures = 2;
  EXPECT_EQ(f.Size(), 380);
  EXPECT_EQ(fs.Plan.Opens, opens + 2);
  EXPECT_EQ(f.HeldRanges(), (std::vector<os::TLockRange>{{2000, 16}}));
}

TEST_F(DatabaseFileTest, ReopenThatCannotKeepALockFailsTheConnection) {
  TBreakableFileSystem fs;
  os::ScopedFileSystem scoped(fs);
  rtl::FakeClock clock;
  rtl::ScopedClock scopedClock(clock);
  TZDXDatabaseFile f;
  f.CreateAndOpenFile(path_);
  WriteNewHeaderArea(f, 0);
  f.CloseFile();
  f.OpenFile(path_, amReadWrite, smShareDenyNone);
  ASSERT_TRUE(f.LockByte(360, 1));
  fs.Last->Break();
  // Another process takes the header byte while this handle is broken.
  TForkedChild child = LockInChild(360, 1);
  ASSERT_EQ(child.Receive(), 'L');
  Bytes buffer(76);
  auto [code, text] = RaisedCodeAndText([&] { f.ReadBuffer(buffer.data(), 76, 0, 10464); });
  EXPECT_EQ(code, ZDXErrDBFileLocksLost.Code);
  EXPECT_TRUE(Contains(text, "Cannot keep the locks of file '" + path_ +
                                 "' after reopening it: the range at 360 (1 bytes)"));
  // Every later operation says the same, except a release: releases run in
  // destructors, where an exception would end the program. Closing still works.
  EXPECT_EQ(RaisedCodeAndText([&] { f.Size(); }).first, ZDXErrDBFileLocksLost.Code);
  EXPECT_EQ(RaisedCodeAndText([&] { f.LockByte(500, 1); }).first, ZDXErrDBFileLocksLost.Code);
  EXPECT_FALSE(f.UnlockByte(360, 1));
  EXPECT_TRUE(f.WasCriticalError());
  f.CloseFile();
  child.Send('x');
  EXPECT_EQ(child.Wait(), 0);

  // The release that is first to meet the lost lock answers False as well, also
  // from a guard's destructor while a read's exception passes.
  f.OpenFile(path_, amReadWrite, smShareDenyNone);
  ASSERT_TRUE(f.LockByte(2000, 1));
  fs.Last->Break();
  TForkedChild taker = LockInChild(2000, 1);
  ASSERT_EQ(taker.Receive(), 'L');
  struct TGuard {
    TZDXDatabaseFile& File;
    bool& Released;
    ~TGuard() { Released = File.UnlockByte(2000, 1); }
  };
  bool released = true;
  std::tie(code, text) = RaisedCodeAndText([&] {
    TGuard guard{f, released};
    throw EZDXException(4711, "reading failed");
  });
  EXPECT_EQ(code, 4711);
  EXPECT_FALSE(released);
  EXPECT_EQ(RaisedCodeAndText([&] { f.Size(); }).first, ZDXErrDBFileLocksLost.Code);
  f.CloseFile();
  taker.Send('x');
  EXPECT_EQ(taker.Wait(), 0);
}

TEST_F(DatabaseFileTest, FailuresAfterTheRetryRaiseWithTheSystemError) {
  TBreakableFileSystem fs;
  os::ScopedFileSystem scoped(fs);
  rtl::FakeClock clock;
  rtl::ScopedClock scopedClock(clock);
  TZDXDatabaseFile f;
  f.CreateAndOpenFile(path_);
  fs.Plan.AllocateError = ENOSPC;
  auto [code, text] = RaisedCodeAndText([&] { f.SetSize(1 << 20); });
  EXPECT_EQ(code, ZDXErrDBFileTruncate.Code);
  EXPECT_EQ(text, "Cannot Truncate File '" + path_ +
                      "' to 1048576 bytes. ErrorCode:" + std::to_string(ENOSPC) +
                      ". ErrorMessage: No space left on device - Native error: 30370");
  fs.Plan.AllocateError = 0;

  // A file that cannot be reopened: every attempt of the repair fails.
  fs.Last->Break();
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  const std::uint64_t before = clock.TickCount();
  std::tie(code, text) = RaisedCodeAndText([&] { f.Size(); });
  EXPECT_EQ(code, ZDXErrDBFileGetSize.Code);
  EXPECT_TRUE(Contains(text, "Cannot Get File Size for file: '" + path_ + "'. ErrorCode:"));
  EXPECT_EQ(clock.TickCount() - before, 2000u);  // 3 attempts, 1 s apart
  EXPECT_EQ(RaisedCodeAndText([&] { f.FlushFileBuffers(); }).first, ZDXErrDBFileFlush.Code);
  EXPECT_EQ(RaisedCodeAndText([&] { f.Position(); }).first, ZDXErrDBFileGetPosition.Code);
  Bytes b(4);
  EXPECT_FALSE(f.ReadBuffer(b.data(), 4, 0));
  EXPECT_EQ(RaisedCodeAndText([&] { f.WriteBuffer(b.data(), 4, 0, 4242); }).first, 4242);
  EXPECT_FALSE(f.LockByte(1, 1));
  f.CloseFile();
}

TEST_F(DatabaseFileTest, FullDiskThroughTheFaultInjectingFileSystem) {
  os::TFaultInjectingFileSystem fs;
  os::ScopedFileSystem scoped(fs);
  rtl::FakeClock clock;
  rtl::ScopedClock scopedClock(clock);
  TZDXDatabaseFile f;
  f.CreateAndOpenFile(path_);  // the share mode and the locks pass through the wrapper
  EXPECT_TRUE(f.LockByte(360, 1));
  EXPECT_FALSE(f.LockByte(360, 1));
  const Bytes page(4096, 0x33);
  f.WriteBuffer(page.data(), 4096, 0, 10469);
  fs.Plan().Arm(os::TFileOperation::Write, 1, os::TFault::NoSpace, true);
  auto [code, text] = RaisedCodeAndText([&] { f.WriteBuffer(page.data(), 4096, 4096, 10469); });
  EXPECT_EQ(code, 10469);
  EXPECT_EQ(text, "Cannot Write to file: '" + path_ +
                      "' Position = 4096, Count = 4096, FilePosition = 4096, FileSize = 4096, "
                      "ErrorCode:" +
                      std::to_string(ENOSPC) +
                      ". ErrorMessage: No space left on device - Native error: 10469");
  fs.Plan().Disarm();
  fs.Plan().Arm(os::TFileOperation::Allocate, 1, os::TFault::NoSpace, true);
  EXPECT_EQ(RaisedCodeAndText([&] { f.SetSize(1 << 20); }).first, ZDXErrDBFileTruncate.Code);
  EXPECT_EQ(f.Size(), 4096);
}

TEST_F(DatabaseFileTest, NoLocksOrAFailedCloseAreReportedClearly) {
  WriteRaw(path_, Bytes(380, 0));
  TBreakableFileSystem fs;
  os::ScopedFileSystem scoped(fs);
  TZDXDatabaseFile f;
  // Without locks between processes the engine cannot share a file safely: the
  // open fails instead of going on unprotected.
  fs.Plan.NoLocks = true;
  auto [code, text] = RaisedCodeAndText([&] { f.OpenFile(path_, amReadWrite, smShareDenyNone); });
  EXPECT_EQ(code, ZDXErrDBFileOpen.Code);
  EXPECT_TRUE(Contains(text, "Error code: " + std::to_string(ENOLCK) +
                                 ". ErrorMessage: No locks available: the file system cannot "
                                 "take open file description locks"));
  EXPECT_FALSE(f.IsOpened());
  fs.Plan.NoLocks = false;

  f.OpenFile(path_, amReadWrite, smShareDenyNone);
  fs.Plan.CloseError = EIO;
  std::tie(code, text) = RaisedCodeAndText([&] { f.CloseFile(); });
  EXPECT_EQ(code, ZDXErrDBFileClose.Code);
  EXPECT_EQ(text, "Cannot close file:'" + path_ + "' Error code: " + std::to_string(EIO) +
                      ". ErrorMessage: Input/output error - Native error: 30365");
  EXPECT_TRUE(f.IsOpened());
  f.CloseFile();
  EXPECT_FALSE(f.IsOpened());
}
