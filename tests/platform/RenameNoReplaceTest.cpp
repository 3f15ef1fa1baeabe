// Renames that must not replace, on real files, with the seam playing a file
// system that refuses the kernel's no-replace flag, or hard links too.
#include "platform/os/RenameNoReplace.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/TempPattern.h"

namespace {

namespace fs = std::filesystem;

// A case field holding kSystem passes the call to the real system call. Any other number is
// returned as that call's error.
constexpr int kSystem = -1;  // the call is the operating system's

std::string Read(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& Path, const std::string& Bytes) { std::ofstream(Path, std::ios::binary) << Bytes; }

TEST(RenameNoReplace, FallsBackToALinkAndNeverReplaces) {
  std::string pattern = testsupport::TempPattern("ZDXrename");
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const fs::path from = dir / "von", to = dir / "nach";
  // Each case sets the answers of the three calls, whether the target exists before the rename,
  // the expected result (0 or an errno), and whether the file moved and whether a link was tried.
  // Only EINVAL and ENOSYS lead to the link fallback. EPERM and EOPNOTSUPP from the link are
  // answered with ENOTSUP.
  const struct {
    const char* Case;
    int Flag, Link, UnlinkFrom;  // answers of the calls; kSystem: the real call
    bool TargetExists;
    int Result;
    bool Renamed, LinkTried;
  } cases[] = {
      {"the flag works", kSystem, kSystem, kSystem, false, 0, true, false},
      {"the flag works, target exists", kSystem, kSystem, kSystem, true, EEXIST, false, false},
      {"flag refused (EINVAL): link and unlink", EINVAL, kSystem, kSystem, false, 0, true, true},
      {"flag unknown (ENOSYS): link and unlink", ENOSYS, kSystem, kSystem, false, 0, true, true},
      {"flag refused, target exists", EINVAL, kSystem, kSystem, true, EEXIST, false, true},
      {"flag refused, no hard links (EPERM)", EINVAL, EPERM, kSystem, false, ENOTSUP, false, true},
      {"flag refused, no hard links (EOPNOTSUPP)", ENOSYS, EOPNOTSUPP, kSystem, true, ENOTSUP, false, true},
      {"flag refused, other link error", EINVAL, EACCES, kSystem, false, EACCES, false, true},
      {"flag refused, the old name stays", EINVAL, kSystem, EBUSY, false, EBUSY, false, true},
      {"another file system", EXDEV, kSystem, kSystem, false, EXDEV, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // Each case starts from a fresh source file and no target left from the previous case.
    fs::remove(to);
    Write(from, "neu");
    if (c.TargetExists) Write(to, "alt");
    const os::TNoReplaceCalls& system = os::SystemNoReplaceCalls();
    bool linkTried = false;
    os::TNoReplaceCalls calls{
        [&](const char* F, const char* T) { return c.Flag == kSystem ? system.RenameNoReplace(F, T) : c.Flag; },
        [&](const char* F, const char* T) {
          linkTried = true;
          return c.Link == kSystem ? system.Link(F, T) : c.Link;
        },
        [&](const char* P) {
          // Only the unlink of the old name is faked. Unlinking any other path, such as the new
          // link, is real.
          return P == from.string() && c.UnlinkFrom != kSystem ? c.UnlinkFrom : system.Unlink(P);
        },
    };
    EXPECT_EQ(os::RenameNoReplace(from.string(), to.string(), calls), c.Result);
    EXPECT_EQ(linkTried, c.LinkTried);
    if (c.Renamed) {
      EXPECT_FALSE(fs::exists(from));
      EXPECT_EQ(Read(to), "neu");
    } else {
      EXPECT_EQ(Read(from), "neu");
      EXPECT_EQ(fs::exists(to) ? Read(to) : "(none)", c.TargetExists ? "alt" : "(none)");
    }
    // A count of 1 shows that no second name is left behind, even when the old name could not be
    // removed.
    EXPECT_EQ(fs::hard_link_count(c.Renamed ? to : from), 1u);
  }
  fs::remove_all(dir);
}

}  // namespace
