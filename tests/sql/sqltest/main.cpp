// sqltest FILE... [--skip-tag WORD]...: runs SQL test files and prints a line per
// failing record and the summary "N records, N passed, N failed, N skipped"; the
// exit code is 1 when a record failed, 2 for a wrong command line.
#include <iostream>
#include <string>
#include <vector>

#include "SqlTestRun.h"

int main(int argc, char** argv) {
  sqltest::TRunOptions options;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--skip-tag") {
      if (i + 1 >= argc) {
        std::cerr << "sqltest: --skip-tag needs a word\n";
        return 2;
      }
      options.SkipTags.push_back(argv[++i]);
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::cerr << "usage: sqltest FILE... [--skip-tag WORD]...\n";
    return 2;
  }
  sqltest::TTally total;
  for (const std::string& file : files) total.Add(sqltest::RunTestFile(file, options, std::cout));
  std::cout << total.Records << " records, " << total.Passed << " passed, " << total.Failed
            << " failed, " << total.Skipped << " skipped\n";
  return total.Failed == 0 ? 0 : 1;
}
