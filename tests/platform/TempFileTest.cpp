#include "platform/os/TempFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/os/File.h"
#include "platform/os/OSError.h"
#include "support/TempPattern.h"

TEST(TempFile, OpenRefusesPlantedNames) {
  std::string pattern = testsupport::TempPattern("ZDXtempfile");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  // The folder the other tests of this process use, given back at the end.
  const std::string root = testsupport::TempRoot();
  setenv("TMPDIR", (dir + "//").c_str(), 1);
  EXPECT_EQ(os::TemporaryDirectory(), dir);

  const std::string name = os::CreateTemporaryFile("ZDX");
  EXPECT_EQ(name.rfind(dir + "/ZDX", 0), 0u);
  EXPECT_EQ(name.size(), dir.size() + 10);

  // A second hard link to the file means someone else can still reach it.
  const std::string other = dir + "/other";
  ASSERT_EQ(link(name.c_str(), other.c_str()), 0);
  try {
    os::FileSystem().OpenTemporary(name);
    ADD_FAILURE() << "a file with another hard link was opened";
  } catch (const os::EOSError& e) {
    EXPECT_EQ(e.ErrorCode, EPERM);
  }
  unlink(other.c_str());

  // A planted link is never followed.
  ASSERT_EQ(symlink(name.c_str(), other.c_str()), 0);
  EXPECT_THROW(os::FileSystem().OpenTemporary(other), os::EOSError);
  unlink(other.c_str());

  auto file = os::FileSystem().OpenTemporary(name);
  struct stat st {};
  EXPECT_NE(stat(name.c_str(), &st), 0);  // the name is gone, the file lives on
  ASSERT_EQ(fstat(file->Descriptor(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  file.reset();

  auto nameless = os::FileSystem().NewTemporary("ZDX");
  ASSERT_EQ(fstat(nameless->Descriptor(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(nameless->Path().rfind(dir + "/ZDX", 0), 0u);
  nameless.reset();

  rmdir(dir.c_str());
  try {
    os::CreateTemporaryFile("ZDX");
    ADD_FAILURE() << "no error for a missing folder";
  } catch (const os::EOSError& e) {
    EXPECT_EQ(e.ErrorCode, ENOENT);
    EXPECT_NE(e.Message().find("System Error.  Code: 2."), std::string::npos) << e.Message();
  }
  unsetenv("TMPDIR");
  EXPECT_EQ(os::TemporaryDirectory(), "/tmp");
  setenv("TMPDIR", root.c_str(), 1);
}
