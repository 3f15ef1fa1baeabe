// The records of an SQL test file (*.test), read into memory: directives,
// headers, SQL and expected rows, each with the line it starts on. The format is
// described in the project's SQL test format notes; reading never runs anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sqltest {

struct TParamDirective {
  std::string Name;
  std::string Type;  // int, bigint, float, text, bool, date, null
  std::string Value;
};

enum class TRecordKind { StatementOk, StatementCount, StatementError, Query };

struct TRecord {
  int Line = 0;  // of the header
  TRecordKind Kind = TRecordKind::StatementOk;
  std::int64_t Count = 0;            // statement count
  bool AnyError = false;             // statement error *
  std::vector<std::int32_t> Codes;   // statement error: codes accepted
  std::string Regex;                 // statement error: searched in the message; may be empty
  std::string Types;                 // query: one letter per column
  bool RowSort = false;              // query: rowsort, else nosort
  bool ColNames = false;             // query: the first expected line holds the column names
  std::vector<TParamDirective> Params;
  std::vector<std::string> Tags;
  std::string SQL;
  std::vector<std::string> Expected;  // query: the lines after "----"
};

// Reads the records of Text; a malformed header or directive raises
// std::runtime_error naming File and the line.
std::vector<TRecord> ParseTestFile(const std::string& File, const std::string& Text);

}  // namespace sqltest
