#include "platform/os/File.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/PowerLossPlan.h"
#include "platform/rtl/Stream.h"
#include "support/TempPattern.h"
#include "support/TestSupport.h"
#include "tests/platform/ForkedChild.h"

namespace {

// A private folder, removed with its files.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testsupport::TempPattern("ZDXfile");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Path(const std::string& Name) const { return dir_ + "/" + Name; }

  // The errno of the EOSError Action raises; 0 when it raises none.
  static int ErrorOf(const std::function<void()>& Action) {
    const auto e = testsupport::Caught<os::EOSError>(Action);
    return e ? e->ErrorCode : 0;
  }

  std::string dir_;
};

std::string ReadAll(os::IFile& File) {
  std::string s(static_cast<std::size_t>(File.Size()), '\0');
  File.ReadExactAt(s.data(), static_cast<std::int64_t>(s.size()), 0);
  return s;
}

}  // namespace

TEST_F(FileTest, PositionedIoSizeAndCreationModes) {
  os::IFileSystem& fs = os::FileSystem();
  const std::string name = Path("a");
  EXPECT_EQ(ErrorOf([&] { fs.Open(name, os::TFileAccess::Read, os::TFileCreation::OpenExisting); }),
            ENOENT);
  auto f = fs.Open(name, os::TFileAccess::ReadWrite, os::TFileCreation::CreateNew);
  EXPECT_TRUE(fs.Exists(name));
  EXPECT_NE(fcntl(f->Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
  f->WriteAt("abc", 3, 5);
  EXPECT_EQ(ReadAll(*f), std::string("\0\0\0\0\0abc", 8));  // the gap reads as zeros
  char buf[8];
  EXPECT_EQ(f->ReadAt(buf, 8, 6), 2);  // short only at the end
  EXPECT_EQ(f->ReadAt(buf, 8, 100), 0);
  try {
    f->ReadExactAt(buf, 4, 6);
    ADD_FAILURE() << "short read not raised";
  } catch (const os::EFileIOError& e) {
    EXPECT_EQ(e.ErrorCode, EIO);
    EXPECT_EQ(e.Transferred, 2);
  }
  f->Truncate(6);
  EXPECT_EQ(f->Size(), 6);
  f->Allocate(0, 4096);
  EXPECT_EQ(f->Size(), 4096);
  f->Sync();
  f->Close();
  f->Close();
  EXPECT_EQ(ErrorOf([&] { f->Size(); }), EBADF);
  EXPECT_EQ(ErrorOf([&] { f->WriteAt("x", 1, 0); }), EBADF);

  // Exclusive creation refuses an existing name, also a dangling link.
  EXPECT_EQ(ErrorOf([&] { fs.Open(name, os::TFileAccess::ReadWrite, os::TFileCreation::CreateNew); }),
            EEXIST);
  ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("link").c_str()), 0);
  EXPECT_TRUE(fs.Exists(Path("link")));
  EXPECT_EQ(ErrorOf([&] {
              fs.Open(Path("link"), os::TFileAccess::ReadWrite, os::TFileCreation::CreateNew);
            }),
            EEXIST);
  EXPECT_FALSE(fs.Exists(Path("nowhere")));

  auto t = fs.Open(name, os::TFileAccess::ReadWrite, os::TFileCreation::CreateOrTruncate);
  EXPECT_EQ(t->Size(), 0);
  auto r = fs.Open(name, os::TFileAccess::Read, os::TFileCreation::OpenOrCreate);
  EXPECT_NE(ErrorOf([&] { r->WriteAt("x", 1, 0); }), 0);
  EXPECT_EQ(ErrorOf([&] { fs.Open(dir_, os::TFileAccess::Read, os::TFileCreation::OpenExisting); }),
            EISDIR);
}

TEST_F(FileTest, RenameRemoveAndFolderSync) {
  os::IFileSystem& fs = os::FileSystem();
  fs.Open(Path("a"), os::TFileAccess::Write, os::TFileCreation::CreateNew)->WriteAt("A", 1, 0);
  fs.Open(Path("b"), os::TFileAccess::Write, os::TFileCreation::CreateNew)->WriteAt("B", 1, 0);
  EXPECT_EQ(ErrorOf([&] { fs.Rename(Path("a"), Path("b"), os::TRenameMode::NoReplace); }), EEXIST);
  fs.Rename(Path("a"), Path("c"), os::TRenameMode::NoReplace);
  fs.Rename(Path("c"), Path("b"), os::TRenameMode::Replace);
  EXPECT_FALSE(fs.Exists(Path("a")));
  EXPECT_FALSE(fs.Exists(Path("c")));
  auto b = fs.Open(Path("b"), os::TFileAccess::Read, os::TFileCreation::OpenExisting);
  EXPECT_EQ(ReadAll(*b), "A");
  fs.SyncDirectory(dir_);
  fs.Remove(Path("b"));
  EXPECT_FALSE(fs.Exists(Path("b")));
  EXPECT_EQ(ErrorOf([&] { fs.Remove(Path("b")); }), ENOENT);
  EXPECT_EQ(ErrorOf([&] { fs.SyncDirectory(Path("none")); }), ENOENT);
}

TEST(OSError, TextsAreTheSystemsAndCarryTheCode) {
  EXPECT_EQ(os::ErrorText(ENOENT), "No such file or directory");
  EXPECT_FALSE(os::ErrorText(123456).empty());
  try {
    os::RaiseOSError(ENOSPC, "ctx");
  } catch (const os::EOSError& e) {
    EXPECT_EQ(e.ErrorCode, ENOSPC);
    EXPECT_EQ(e.Message(), "ctx: System Error.  Code: 28.\nNo space left on device");
  }
}

// Each fault lands on the chosen write of a file stream; the bytes before it stay.
TEST_F(FileTest, InjectedWriteFaultsReachTheStream) {
  struct Case {
    os::TFault Fault;
    int Error;
    std::int64_t Transferred;
  };
  for (const Case& c : {Case{os::TFault::ShortWrite, ENOSPC, 2}, Case{os::TFault::NoSpace, ENOSPC, 0},
                        Case{os::TFault::IOError, EIO, 0}}) {
    os::TFaultInjectingFileSystem faults;
    os::ScopedFileSystem installed(faults);
    const std::string name = Path("s");
    {
      rtl::TFileStream s(name, rtl::fmCreate);
      faults.Plan().Arm(os::TFileOperation::Write, 2, c.Fault);
      s.WriteBuffer("head", 4);
      EXPECT_EQ(s.Write("tail", 4), c.Transferred);
      EXPECT_EQ(s.Position(), 4 + c.Transferred);
      s.WriteBuffer("!", 1);  // the fault struck once
      EXPECT_EQ(faults.Plan().Count(os::TFileOperation::Write), 3u);
    }
    auto f = os::PosixFileSystem().Open(name, os::TFileAccess::Read, os::TFileCreation::OpenExisting);
    EXPECT_EQ(ReadAll(*f), "head" + std::string("tail").substr(0, c.Transferred) + "!");

    auto raw = faults.Open(name, os::TFileAccess::ReadWrite, os::TFileCreation::OpenExisting);
    faults.Plan().Arm(os::TFileOperation::Write, 1, c.Fault);
    try {
      raw->WriteAt("wxyz", 4, 0);
      ADD_FAILURE();
    } catch (const os::EFileIOError& e) {
      EXPECT_EQ(e.ErrorCode, c.Error);
      EXPECT_EQ(e.Transferred, c.Transferred);
    }
  }
  EXPECT_EQ(&os::FileSystem(), &os::PosixFileSystem());
}

TEST_F(FileTest, InjectedFlushAndAllocationFaults) {
  os::TFaultInjectingFileSystem faults;
  auto f = faults.Open(Path("f"), os::TFileAccess::ReadWrite, os::TFileCreation::CreateNew);
  faults.Plan().Arm(os::TFileOperation::Sync, 2, os::TFault::IOError);
  f->Sync();
  EXPECT_EQ(ErrorOf([&] { faults.SyncDirectory(dir_); }), EIO);
  f->Sync();
  faults.Plan().Arm(os::TFileOperation::Allocate, 1, os::TFault::NoSpace, true);
  EXPECT_EQ(ErrorOf([&] { f->Allocate(0, 10); }), ENOSPC);
  EXPECT_EQ(ErrorOf([&] { f->Allocate(0, 10); }), ENOSPC);  // a full disk stays full
  faults.Plan().Disarm();
  f->Allocate(0, 10);
  EXPECT_EQ(f->Size(), 10);
}

// A read fault strikes only reads of the armed file that touch the armed range: EIO,
// or the first byte of the range the read covers inverted; until Disarm.
TEST_F(FileTest, InjectedReadFaultsStrikeTheirRangeOnly) {
  os::TFaultInjectingFileSystem faults;
  auto f = faults.Open(Path("r"), os::TFileAccess::ReadWrite, os::TFileCreation::CreateNew);
  auto other = faults.Open(Path("o"), os::TFileAccess::ReadWrite, os::TFileCreation::CreateNew);
  f->WriteAt("abcdefgh", 8, 0);
  other->WriteAt("abcdefgh", 8, 0);
  faults.Plan().ArmRead(f->Path(), 4, 2, os::TReadFault::IOError);
  faults.Plan().ArmRead(f->Path(), 1, 2, os::TReadFault::Damage);
  struct Case {
    os::IFile* File;
    std::int64_t Offset, Count;
    int Error;
    std::string Read;
  };
  const Case cases[] = {
      {f.get(), 5, 3, EIO, ""},                 // the end of the failing range
      {f.get(), 0, 8, EIO, ""},                 // both ranges: the first armed
      {f.get(), 6, 2, 0, "gh"},                 // behind both
      {f.get(), 0, 2, 0, "a\x9d"},              // 'b' inverted
      {f.get(), 2, 2, 0, "\x9c" "d"},            // 'c', the first byte the read covers
      {other.get(), 0, 8, 0, "abcdefgh"},       // another file
  };
  for (const Case& c : cases) {
    std::string got(static_cast<std::size_t>(c.Count), '\0');
    const auto read = [&] {
      got.resize(static_cast<std::size_t>(c.File->ReadAt(got.data(), c.Count, c.Offset)));
    };
    EXPECT_EQ(ErrorOf(read), c.Error) << c.Offset << "+" << c.Count;
    if (c.Error == 0) {
      EXPECT_EQ(got, c.Read) << c.Offset << "+" << c.Count;
    }
  }
  faults.Plan().Disarm();
  EXPECT_EQ(ReadAll(*f), "abcdefgh");
}

// A stop ends the work there: nothing written afterwards reaches the file.
TEST_F(FileTest, StopThrowsThenDropsEverything) {
  os::TFaultInjectingFileSystem faults;
  auto f = faults.Open(Path("f"), os::TFileAccess::ReadWrite, os::TFileCreation::CreateNew);
  faults.Plan().Arm(os::TFileOperation::Write, 2, os::TFault::Stop);
  f->WriteAt("one", 3, 0);
  EXPECT_THROW(f->WriteAt("two", 3, 3), os::EFaultStop);
  EXPECT_TRUE(faults.Plan().Stopped());
  f->WriteAt("three", 5, 3);
  f->Truncate(0);
  f->Sync();
  faults.Remove(Path("f"));
  EXPECT_EQ(ReadAll(*f), "one");
}

TEST_F(FileTest, StopCanEndAForkedChild) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    os::TFaultInjectingFileSystem faults;
    faults.Plan().SetStopMode(os::TStopMode::Exit, 42);
    auto f = faults.Open(Path("c"), os::TFileAccess::ReadWrite, os::TFileCreation::CreateNew);
    f->WriteAt("kept", 4, 0);
    faults.Plan().Arm(os::TFileOperation::Sync, 1, os::TFault::Stop);
    f->Sync();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  auto f = os::FileSystem().Open(Path("c"), os::TFileAccess::Read, os::TFileCreation::OpenExisting);
  EXPECT_EQ(ReadAll(*f), "kept");
}

// A file made like another (beside it, to hold its data) gets exactly that file's
// bits, also under a umask that would narrow them, and its group's bits only when
// it has its group; a file that was there keeps its own; the wrapper of the tests
// passes the choice on. The files are made by a child whose umask is 077 (umask
// belongs to the process), the bits read by the parent.
TEST_F(FileTest, AFileMadeLikeAnotherTakesItsBitsWhateverTheUmaskAndSparesAFileThatWasThere) {
  // No model; a model of this user's group; a model whose group is not known.
  enum TLike : std::uint8_t { None, Mine, NoGroup };
  struct Case {
    const char* Name;
    os::TFileCreation Creation;
    std::uint32_t Bits;  // the model's, or the asked bits without one
    TLike Like;
    int Existing;  // the bits of a file that is there already; -1: none
    bool Wrapped;  // through the fault-injecting file system
    std::uint32_t Expected;
  };
  using os::TFileCreation;
  const Case cases[] = {
      {"open-or-create", TFileCreation::OpenOrCreate, 0644, Mine, -1, false, 0644},
      {"group-shared", TFileCreation::OpenOrCreate, 0660, Mine, -1, false, 0660},
      {"truncating", TFileCreation::CreateOrTruncate, 0664, Mine, -1, false, 0664},
      {"new", TFileCreation::CreateNew, 0640, Mine, -1, false, 0640},
      {"wrapped", TFileCreation::OpenOrCreate, 0644, Mine, -1, true, 0644},
      {"special-bits", TFileCreation::OpenOrCreate, 04755, Mine, -1, false, 0755},
      {"group-unknown", TFileCreation::OpenOrCreate, 0664, NoGroup, -1, false, 0604},
      {"less-umask", TFileCreation::OpenOrCreate, 0644, None, -1, false, 0600},
      {"existing", TFileCreation::OpenOrCreate, 0644, Mine, 0600, false, 0600},
      {"existing-truncated", TFileCreation::CreateOrTruncate, 0666, Mine, 0620, true, 0620},
  };
  for (const Case& c : cases) {
    if (c.Existing < 0) continue;
    os::FileSystem().Open(Path(c.Name), os::TFileAccess::Write, TFileCreation::CreateNew);
    ASSERT_EQ(::chmod(Path(c.Name).c_str(), static_cast<mode_t>(c.Existing)), 0);
  }
  TForkedChild child([&](const TForkedChild::Channel&) {
    ::umask(077);
    os::TFaultInjectingFileSystem faults;
    for (const Case& c : cases) {
      os::IFileSystem& fs = c.Wrapped ? faults : os::PosixFileSystem();
      const os::TFileOwnership like{c.Bits, c.Like == Mine ? std::int64_t{::getuid()} : -1,
                                    c.Like == Mine ? std::int64_t{::getgid()} : -1};
      fs.Open(Path(c.Name), os::TFileAccess::ReadWrite, c.Creation, c.Bits,
              c.Like == None ? nullptr : &like);
    }
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Wait(), 0);
  for (const Case& c : cases) {
    struct stat st {};
    ASSERT_EQ(::stat(Path(c.Name).c_str(), &st), 0) << c.Name;
    EXPECT_EQ(st.st_mode & 07777, c.Expected) << c.Name;
  }
}

// Another user makes a file like one of the superuser's: the file takes the model's
// group where its maker may give it (a member of that group) and only then the
// group's bits; never the model's group bits for the maker's own group, which may
// be people who may not use the model at all. A superuser gives the model's owner
// as well. Each maker is a child with its own user, groups and a umask of 077.
TEST_F(FileTest, AFileMadeLikeAnotherGivesItsGroupBitsOnlyToItsGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to make files as other users";
  // The makers must reach the folder: the test run's own temporary folder is
  // private (0700), so these files go to a folder of their own in /tmp.
  std::string shared = "/tmp/ZDXshared-XXXXXX";
  if (::mkdtemp(shared.data()) == nullptr) GTEST_SKIP() << "no folder in /tmp for other users";
  struct RemoveShared {
    const std::string& Dir;
    ~RemoveShared() { std::system(("rm -rf '" + Dir + "'").c_str()); }
  } removeShared{shared};
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kModelGroup = 50, kOtherGroup = 100;
  struct Case {
    const char* Name;
    uid_t ModelUser;
    std::uint32_t ModelBits;
    uid_t Maker;
    gid_t MakerGroup;
    bool MakerInModelGroup;  // the model's group among the maker's groups
    uid_t ExpectedUser;
    gid_t ExpectedGroup;
    std::uint32_t ExpectedBits;
  };
  const Case cases[] = {
      {"model-group", 0, 0660, kNobody, kModelGroup, true, kNobody, kModelGroup, 0660},
      {"member", 0, 0660, kNobody, kOtherGroup, true, kNobody, kModelGroup, 0660},
      {"outsider", 0, 0664, kNobody, kOtherGroup, false, kNobody, kOtherGroup, 0604},
      {"superuser", kNobody, 0640, 0, 0, false, kNobody, kModelGroup, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string model = shared + "/" + c.Name + ".model";
    const std::string made = model + "-beside";
    os::FileSystem().Open(model, os::TFileAccess::Write, os::TFileCreation::CreateNew);
    ASSERT_EQ(::chown(model.c_str(), c.ModelUser, kModelGroup), 0);
    ASSERT_EQ(::chmod(model.c_str(), static_cast<mode_t>(c.ModelBits)), 0);
    TForkedChild child([&](const TForkedChild::Channel&) {
      const gid_t groups[] = {kModelGroup};
      if (::setgroups(c.MakerInModelGroup ? 1 : 0, groups) != 0 || ::setgid(c.MakerGroup) != 0 ||
          ::setuid(c.Maker) != 0)
        return 3;
      ::umask(077);
      auto f = os::FileSystem().Open(model, os::TFileAccess::Read, os::TFileCreation::OpenExisting);
      const os::TFileOwnership like = f->Ownership();
      os::FileSystem().Open(made, os::TFileAccess::ReadWrite, os::TFileCreation::OpenOrCreate,
                            like.Bits, &like);
      return 0;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Wait(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.ExpectedUser);
    EXPECT_EQ(st.st_gid, c.ExpectedGroup);
    EXPECT_EQ(st.st_mode & 07777, c.ExpectedBits);
  }
}

TEST_F(FileTest, SameFileSeesThroughLinks) {
  os::IFileSystem& fs = os::FileSystem();
  fs.Open(Path("a"), os::TFileAccess::Write, os::TFileCreation::CreateNew);
  fs.Open(Path("b"), os::TFileAccess::Write, os::TFileCreation::CreateNew);
  ASSERT_EQ(symlink(Path("a").c_str(), Path("l").c_str()), 0);
  EXPECT_TRUE(fs.SameFile(Path("a"), Path("l")));
  EXPECT_TRUE(fs.SameFile(Path("a"), dir_ + "/./a"));
  EXPECT_FALSE(fs.SameFile(Path("a"), Path("b")));
  EXPECT_FALSE(fs.SameFile(Path("a"), Path("none")));
}

// Every path to one file, and to one file not yet made, gives one real path.
TEST_F(FileTest, RealPathResolvesLinksAndDotSegments) {
  os::IFileSystem& fs = os::FileSystem();
  fs.Open(Path("a"), os::TFileAccess::Write, os::TFileCreation::CreateNew);
  ASSERT_EQ(symlink(Path("a").c_str(), Path("l").c_str()), 0);
  ASSERT_EQ(symlink(dir_.c_str(), Path("d").c_str()), 0);
  const std::string real = fs.RealPath(Path("a"));
  EXPECT_EQ(real.front(), '/');
  for (const std::string& p :
       {Path("l"), dir_ + "/./a", Path("d") + "/../" + dir_.substr(dir_.rfind('/') + 1) + "/a",
        Path("d") + "/a"})
    EXPECT_EQ(fs.RealPath(p), real) << p;
  const std::string later = fs.RealPath(Path("d") + "/new.zdx");
  EXPECT_EQ(later, real.substr(0, real.rfind('/')) + "/new.zdx");
  EXPECT_EQ(fs.RealPath(""), "");
}

TEST_F(FileTest, PowerLossDropsOnlyUnflushedChanges) {
  auto plan = std::make_shared<os::TPowerLossPlan>(7);
  os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
  const std::string flushed(1024, 'a');
  {
    auto f = faults.Open(Path("f"), os::TFileAccess::ReadWrite, os::TFileCreation::CreateNew);
    auto g = faults.Open(Path("g"), os::TFileAccess::Write, os::TFileCreation::CreateNew);
    f->WriteAt(flushed.data(), 1024, 0);
    f->Sync();
    g->WriteAt("kept", 4, 0);
    g->Sync();
    f->WriteAt(std::string(512, 'b').data(), 512, 512);  // overwrite
    f->Truncate(700);                                     // shrink
    f->WriteAt(std::string(900, 'c').data(), 900, 1000);  // grow past a gap
    g->WriteAt("lost", 4, 2);                             // write-only handle
    EXPECT_EQ(plan->PendingCount(), 4u);
  }
  plan->LosePower(os::TPowerLoss::DropAll);
  EXPECT_EQ(plan->PendingCount(), 0u);
  auto f = os::PosixFileSystem().Open(Path("f"), os::TFileAccess::Read,
                                      os::TFileCreation::OpenExisting);
  auto g = os::PosixFileSystem().Open(Path("g"), os::TFileAccess::Read,
                                      os::TFileCreation::OpenExisting);
  EXPECT_EQ(ReadAll(*f), flushed);
  EXPECT_EQ(ReadAll(*g), "kept");
}

TEST_F(FileTest, PowerLossTearsWritesAtSectors) {
  // Every sector after a torn loss holds its flushed bytes or those of one
  // unflushed write, and across seeds every fate occurs.
  bool saw_old = false, saw_new = false, saw_mixed = false;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    auto plan = std::make_shared<os::TPowerLossPlan>(seed, 512);
    os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
    {
      auto f = faults.Open(Path("t"), os::TFileAccess::ReadWrite,
                           os::TFileCreation::CreateOrTruncate);
      f->WriteAt(std::string(2048, 'o').data(), 2048, 0);
      f->Sync();
      f->WriteAt(std::string(2048, 'n').data(), 2048, 0);
    }
    plan->LosePower(os::TPowerLoss::Tear);
    auto f = os::PosixFileSystem().Open(Path("t"), os::TFileAccess::Read,
                                        os::TFileCreation::OpenExisting);
    const std::string s = ReadAll(*f);
    ASSERT_EQ(s.size(), 2048u);
    std::string sectors;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::string sector = s.substr(i * 512, 512);
      ASSERT_TRUE(sector == std::string(512, 'o') || sector == std::string(512, 'n')) << seed;
      sectors += sector[0];
    }
    // A torn write keeps a prefix: no new sector after an old one.
    EXPECT_EQ(sectors.find("on"), std::string::npos) << sectors;
    saw_old |= sectors == "oooo";
    saw_new |= sectors == "nnnn";
    saw_mixed |= sectors != "oooo" && sectors != "nnnn";
  }
  EXPECT_TRUE(saw_old && saw_new && saw_mixed);
}

// Free space is measured where the file is or would be; the figure is the one the
// system reports for an ordinary user (other processes write meanwhile, so the
// comparison allows some slack).
TEST_F(FileTest, FreeDiskSpaceOfFolderFileAndMissingPath) {
  os::IFileSystem& fs = os::FileSystem();
  fs.Open(Path("a"), os::TFileAccess::Write, os::TFileCreation::CreateNew);
  struct statvfs figures {};
  ASSERT_EQ(statvfs(dir_.c_str(), &figures), 0);
  const std::int64_t expected =
      static_cast<std::int64_t>(figures.f_bavail) * static_cast<std::int64_t>(figures.f_frsize);
  constexpr std::int64_t kSlack = std::int64_t{256} << 20;
  for (const std::string& p : {dir_, Path("a"), Path("missing/deeper/new.zdx"), Path("a/b")}) {
    const std::int64_t free = fs.FreeDiskSpace(p);
    EXPECT_GT(free, 0) << p;
    EXPECT_LE(std::llabs(free - expected), kSlack) << p;
  }
}
