/*
 * Exercises TFileOperations on a real temporary folder: copying with and without replacement,
 * progress reporting, cleanup after a failed or cancelled copy, renaming, listing, removing,
 * creating folders, same-file checks and modification times. TFaultInjectingFileOperations is used
 * where a chosen write must fail, so a failure partway through a copy can be checked for
 * leftovers. Each test makes its own TTempFolder, so the tests share no files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "app/core/FaultInjectingFileOperations.h"
#include "app/core/FileOperations.h"
#include "app/support/TempFolder.h"
#include "platform/rtl/DateTimeText.h"

namespace {

namespace fs = std::filesystem;

// Bytes enough for several copy chunks.
std::string Bytes(std::size_t Size) {
  std::string bytes(Size, '\0');
  // Each byte depends on its position, so a chunk written at the wrong offset or written twice
  // would make the later content comparison fail.
  for (std::size_t i = 0; i < Size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// Names in Folder besides those listed: a stray part file shows here.
std::vector<std::string> Entries(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder))
    names.push_back(entry.path().filename().string());
  // Sorted so the result can be compared with a fixed list whatever order directory_iterator
  // yields.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileOperationsTest, CopyReplacesOnlyWhenAllowedAndReportsProgress) {
  apptest::TTempFolder dir;
  // 3 << 20 is 3145728 bytes, enough that the copy takes more than one chunk and the progress
  // callback fires at least three times.
  const std::string source = dir.Write("a.pdf", Bytes(3 << 20));
  const std::string target = dir.Write("b.pdf", "old");
  TFileOperations files;

  // Without permission to replace, an existing target gives TargetExists and its old contents stay
  // untouched.
  EXPECT_EQ(files.Copy(source, target, false).Status, TCopyStatus::TargetExists);
  EXPECT_EQ(dir.Read("b.pdf"), "old");

  std::vector<std::int64_t> seen;
  // Returning true lets the copy go on; Done is expected to rise from 0 to the full size.
  const TCopyResult replaced = files.Copy(source, target, true, [&](std::int64_t Done, std::int64_t Total) {
    EXPECT_EQ(Total, 3 << 20);
    seen.push_back(Done);
    return true;
  });
  EXPECT_TRUE(replaced.Copied());
  EXPECT_EQ(dir.Read("b.pdf"), Bytes(3 << 20));
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 3 << 20);
  // The copied file carries over the source's modification time.
  EXPECT_EQ(files.LastWriteTime(target), files.LastWriteTime(source));

  EXPECT_TRUE(files.Copy(source, dir / "c.pdf", false).Copied());
  // Only the three real files remain, so neither copy left a temporary file behind.
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
}

TEST(FileOperationsTest, CopyThatFailsOrIsCancelledLeavesNothingBehind) {
  struct Case {
    const char* Name;
    std::uint64_t FailingWrite;  // 0: cancelled after the first chunk
    os::TFault Fault;
    TCopyStatus Want;
    int WantErrno;
  };
  const Case cases[] = {
      {"full disk at the first write", 1, os::TFault::NoSpace, TCopyStatus::Failed, ENOSPC},
      {"I/O error at the third write", 3, os::TFault::IOError, TCopyStatus::Failed, EIO},
      {"cancelled", 0, os::TFault::NoSpace, TCopyStatus::Cancelled, 0},
  };
  for (const Case& c : cases) {
    // Each case runs both onto a fresh name and over an existing target, since a replacing copy
    // must also leave the old file intact.
    for (const bool existing : {false, true}) {
      apptest::TTempFolder dir;
      const std::string source = dir.Write("a.pdf", Bytes(3 << 20));
      if (existing) dir.Write("b.pdf", "old");
      TFaultInjectingFileOperations files;
      // Write number FailingWrite fails with the given fault; the cancelled case sets no fault, so
      // its Fault field goes unused.
      if (c.FailingWrite != 0) files.FailWrite(c.FailingWrite, c.Fault);
      int calls = 0;
      const TCopyResult result = files.Copy(source, dir / "b.pdf", true,
                                            [&](std::int64_t, std::int64_t) {
                                              // For the fault cases the callback always continues;
                                              // in the cancelled case the first call makes calls 1
                                              // and continues, the second makes it 2 and stops the
                                              // copy.
                                              return c.FailingWrite != 0 || ++calls < 2;
                                            });
      EXPECT_EQ(result.Status, c.Want) << c.Name;
      // A cancelled copy reports error value 0, while a failure carries the injected errno.
      EXPECT_EQ(result.Error.value(), c.WantErrno) << c.Name;
      // The target is as it was, and no part file is left.
      if (existing) {
        EXPECT_EQ(dir.Read("b.pdf"), "old") << c.Name;
      }
      const std::vector<std::string> want =
          existing ? std::vector<std::string>{"a.pdf", "b.pdf"} : std::vector<std::string>{"a.pdf"};
      EXPECT_EQ(Entries(dir.Path()), want) << c.Name;
    }
  }
}

TEST(FileOperationsTest, CopyOfAMissingSourceFails) {
  apptest::TTempFolder dir;
  TFileOperations files;
  // Neither name exists, so the copy fails with ENOENT and creates no target.
  const TCopyResult result = files.Copy(dir / "none", dir / "b", false);
  EXPECT_EQ(result.Status, TCopyStatus::Failed);
  EXPECT_EQ(result.Error.value(), ENOENT);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{});
}

TEST(FileOperationsTest, RenameNeverReplaces) {
  apptest::TTempFolder dir;
  dir.Write("a", "A");
  dir.Write("b", "B");
  TFileOperations files;
  // Rename refuses an existing target with EEXIST instead of overwriting it; a falsy result means
  // success.
  EXPECT_EQ(files.Rename(dir / "a", dir / "b").value(), EEXIST);
  EXPECT_EQ(dir.Read("b"), "B");
  EXPECT_FALSE(files.Rename(dir / "a", dir / "c"));
  EXPECT_EQ(dir.Read("c"), "A");
  // The previous call moved a to c, so a is now missing.
  EXPECT_EQ(files.Rename(dir / "a", dir / "d").value(), ENOENT);
}

TEST(FileOperationsTest, FilesAndFoldersAreTold) {
  apptest::TTempFolder dir;
  dir.Write("Rechnung/x.pdf", "x");
  dir.Write("Briefe/y.pdf", "y");
  dir.Write("z.txt", "z");
  TFileOperations files;
  // Only subfolders are listed, sorted by name; Files lists only plain files, and a missing folder
  // yields an empty list rather than an error.
  EXPECT_EQ(files.ListFolder(dir.Path(), TListKind::Folders),
            (std::vector<std::string>{"Briefe", "Rechnung"}));
  EXPECT_EQ(files.ListFolder(dir.Path(), TListKind::Files), std::vector<std::string>{"z.txt"});
  EXPECT_EQ(files.ListFolder(dir / "none", TListKind::Files), std::vector<std::string>{});

  EXPECT_TRUE(files.FileExists(dir / "z.txt"));
  EXPECT_FALSE(files.FileExists(dir / "Briefe"));
  EXPECT_TRUE(files.FolderExists(dir / "Briefe"));
  // Remove deletes only files: a folder gives EISDIR, and removing an already deleted file gives
  // ENOENT.
  EXPECT_EQ(files.Remove(dir / "Briefe").value(), EISDIR);
  EXPECT_FALSE(files.Remove(dir / "z.txt"));
  EXPECT_FALSE(files.FileExists(dir / "z.txt"));
  EXPECT_EQ(files.Remove(dir / "z.txt").value(), ENOENT);

  // Nested folders are made in one call, and asking again for a folder that exists still succeeds.
  EXPECT_FALSE(files.CreateFolder(dir / "neu/unter"));
  EXPECT_FALSE(files.CreateFolder(dir / "neu/unter"));
  EXPECT_TRUE(files.FolderExists(dir / "neu/unter"));
  // A file standing at that path makes creation fail.
  EXPECT_TRUE(files.CreateFolder(dir / "Rechnung/x.pdf"));

  // The second path reaches the same file through Briefe and .., so files are compared by what
  // they name, not by text; two missing paths never count as the same.
  EXPECT_TRUE(files.SameFile(dir / "Rechnung/x.pdf", dir / "Briefe/../Rechnung/x.pdf"));
  EXPECT_FALSE(files.SameFile(dir / "Rechnung/x.pdf", dir / "Briefe/y.pdf"));
  EXPECT_FALSE(files.SameFile(dir / "none", dir / "none"));
}

TEST(FileOperationsTest, LastWriteTimeIsLocalTime) {
  apptest::TTempFolder dir;
  const std::string path = dir.Write("a", "A");
  apptest::TTempFolder::SetLastWrite(path, 2024, 3, 15, 10, 30, 5);
  TFileOperations files;
  const std::optional<rtl::TDateTime> when = files.LastWriteTime(path);
  ASSERT_TRUE(when.has_value());
  // The wall-clock fields set on the file read back unchanged, so no time zone shift is applied; a
  // missing file yields no value.
  EXPECT_EQ(rtl::FormatDateTime("dd.mm.yyyy hh:nn:ss", *when), "15.03.2024 10:30:05");
  EXPECT_FALSE(files.LastWriteTime(dir / "none").has_value());
}

}  // namespace
