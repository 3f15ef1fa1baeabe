// Replays the database-file fuzz corpus (tests/storage/fuzz/corpus) through the fuzz
// target's reader, whole and cut short at a few lengths, each in a child process with
// a time budget, so the target's checks run in every build, not only where libFuzzer
// is. The corpus files themselves read without an error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TempPattern.h"
#include "tests/storage/disk/ChildProcess.h"
#include "tests/storage/disk/DatabaseFileReader.h"

namespace {

namespace fs = std::filesystem;

TEST(DatabaseFileCorpusTest, CorpusFilesAndTheirPrefixesGiveDataOrAClearError) {
  std::string pattern = testsupport::TempPattern("ZDXcorpus");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  const std::string path = dir + "/c.zdx";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(PAPYRANT_STORAGE_CORPUS)) {
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    for (const std::size_t length :
         {bytes.size(), bytes.size() - 1, bytes.size() / 2, std::size_t{700}, std::size_t{40}}) {
      SCOPED_TRACE(length);
      {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(std::min(length, bytes.size())));
      }
      const bool whole = length == bytes.size();
      const childprocess::TOutcome outcome = childprocess::RunInChild(
          [&] {
            const databasefile::TReadResult r = databasefile::ReadDatabaseFile(path);
            return !whole || (r.Errors == 0 && r.Records > 0) ? 0 : 1;
          },
          std::chrono::seconds(30), std::int64_t{192} << 20);
      EXPECT_TRUE(outcome.Exited && outcome.ExitCode == 0) << outcome.Describe();
      fs::remove(path + "-journal");
    }
  }
  EXPECT_GE(files, 2);
  fs::remove_all(dir);
}

}  // namespace
