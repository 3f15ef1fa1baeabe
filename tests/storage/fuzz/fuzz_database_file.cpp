// libFuzzer target over database files (built with clang only): any bytes, stored
// as a database file and read whole through a local cursor, give data or an engine
// error; anything else (a crash, another exception, a hang or an allocation past
// libFuzzer's limits) is a finding. Run it from the corpus, e.g.
//   fuzz_database_file -rss_limit_mb=512 -timeout=20 tests/storage/fuzz/corpus
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/storage/disk/DatabaseFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/zdx-fuzz-" +
           std::to_string(::getpid()) + ".zdx";
  }();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
  }
  try {
    databasefile::ReadDatabaseFile(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "database file fault: %s\n", e.what());
    std::abort();
  }
  std::error_code ignored;
  std::filesystem::remove(path + "-journal", ignored);
  return 0;
}
