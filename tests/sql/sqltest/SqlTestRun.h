// Runs the records of SQL test files: each file in a fresh disk database in a
// temporary folder, through one query component with RequestLive False, comparing
// what each record's SQL does with what the record expects. Every failing record
// is printed with its file, line, SQL, expected and got.
//
// A record's SQL is one text; its commands run in order and the last one's result
// is compared. The query component's Open shows one query only, so the commands of
// a query record before its last run through ExecSQL first.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace sqltest {

struct TRunOptions {
  std::vector<std::string> SkipTags;
};

struct TTally {
  int Records = 0;
  int Passed = 0;
  int Failed = 0;
  int Skipped = 0;
  void Add(const TTally& Other) {
    Records += Other.Records;
    Passed += Other.Passed;
    Failed += Other.Failed;
    Skipped += Other.Skipped;
  }
};

// Runs the file at Path; failures and file errors (unreadable, malformed: counted
// as one failed record) go to Out.
TTally RunTestFile(const std::string& Path, const TRunOptions& Options, std::ostream& Out);

}  // namespace sqltest
