/*
 * Runs each parsed record of one test file against a database created fresh for that file and
 * reports each mismatch. RunTestFile reads and parses the file, creates and connects a database
 * file in a temporary folder, and passes every record not skipped by tag to RunRecord. RunRecord
 * fills in an "expected" description and returns the "got" text, which is empty on a pass. It
 * loads SQL and parameters through SetText, then executes or opens the query; query records are
 * printed through PrintRows and FormatValue. Any exception is caught and, for statement-error
 * records, checked against the accepted codes and regex. The single query object serves every
 * record in turn.
 */
#include "SqlTestRun.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "SqlTestFile.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/base/ZDXEngineError.h"
#include "engine/access/components/ZDXQuery.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "platform/data/Field.h"
#include "platform/rtl/DateTime.h"
#include "tests/support/TempPattern.h"

namespace sqltest {

namespace {

// The query reaches the database only through this registered name, so the database and the query
// must be given the same constant.
constexpr char kDatabaseName[] = "SQLTEST";

// What a run raised: the native code (an engine result code for EZDXEngineError,
// 0 for another exception) and the message.
struct TRaised {
  bool Any = false;
  std::int32_t Code = 0;
  std::string Message;
};

// The text of the commands before the last one and the text of the last; the
// first is empty for a single command (or a text the lexer refuses: the run
// reports that error).
std::pair<std::string, std::string> SplitLastCommand(const std::string& SQL) {
  // The lexer splits the text into commands, and each token carries a 1-based line and column,
  // which are turned back into a byte offset below.
  try {
    TZDXLexer lexer(SQL, nullptr, true);
    // With fewer than two commands there is nothing to run first, so the whole text is the last
    // command.
    if (lexer.NumCommands < 2) return {std::string(), SQL};
    const TToken& first = lexer.Commands.back().Tokens.front();
    std::size_t offset = 0;
    for (int line = 1; line < first.LineNum; ++line) offset = SQL.find('\n', offset) + 1;
    offset += static_cast<std::size_t>(first.ColumnNum - 1);
    return {SQL.substr(0, offset), SQL.substr(offset)};
  } catch (const std::exception&) {
    return {std::string(), SQL};
  }
}

// std::stoi, stoll and stod throw on text they cannot convert, and so does this function on a bad
// date or type. RunRecord catches all of these as error 0.
void SetParam(data::TParam& P, const TParamDirective& D) {
  if (D.Type == "int") {
    P.SetAsInteger(std::stoi(D.Value));
  } else if (D.Type == "bigint") {
    P.SetAsLargeInt(std::stoll(D.Value));
  } else if (D.Type == "float") {
    P.SetAsFloat(std::stod(D.Value));
  } else if (D.Type == "text") {
    P.SetAsString(D.Value);
  } else if (D.Type == "bool") {
    // Any value other than exactly "true" gives false, including "TRUE" and "1".
    P.SetAsBoolean(D.Value == "true");
  } else if (D.Type == "date") {
    int y = 0, m = 0, d = 0;
    // sscanf needs three dash-separated integers but checks no range; the numbers go to EncodeDate
    // exactly as read.
    if (std::sscanf(D.Value.c_str(), "%d-%d-%d", &y, &m, &d) != 3)
      throw std::runtime_error("param date wants YYYY-MM-DD: " + D.Value);
    P.SetAsDate(rtl::EncodeDate(y, m, d));
  } else if (D.Type == "null") {
    P.Clear();
  } else {
    throw std::runtime_error("unknown param type " + D.Type);
  }
}

// Text becomes the query's SQL; its parameters lose the values of the record
// before and take the record's (a name the text does not hold, a '?' parameter
// for instance, is appended in order).
void SetText(TZDXQuery& Query, const std::string& Text, const std::vector<TParamDirective>& Params) {
  // Because the one query object is reused, a result set left open by an earlier record is closed
  // before the text changes.
  Query.Close();
  Query.SQL().SetText(Text);
  // Each parameter of the new text is cleared, untyped and unbound, so a parameter that gets no
  // directive here cannot hold a value from an earlier record.
  for (int i = 0; i < Query.Params().Count(); ++i) {
    data::TParam& p = Query.Params()[i];
    p.Clear();
    p.SetDataType(ftUnknown);
    p.SetBound(false);
  }
  for (const TParamDirective& d : Params) {
    // Directives apply in file order, so a second directive for the same name overwrites the first
    // one's value on the same parameter.
    data::TParam* p = Query.Params().FindParam(d.Name);
    if (p == nullptr) p = &Query.Params().CreateParam(ftUnknown, d.Name, data::ptInput);
    SetParam(*p, d);
  }
}

// Pads to two digits, so 7 gives "07"; values above 99 print in full.
std::string Two(int V) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", V);
  return buf;
}

std::string FormatValue(const data::TField& F, char Type) {
  // Null is tested before the type letter, so a null column prints NULL whatever its letter, even
  // an unknown one.
  if (F.IsNull()) return "NULL";
  switch (Type) {
    case 'I':
      return std::to_string(F.AsLargeInt());
    case 'R': {
      char buf[64];
      // Reals are rounded by printf to three decimals, so 2.0/3 prints as 0.667, and expected
      // lines must be written the same way.
      std::snprintf(buf, sizeof buf, "%.3f", F.AsFloat());
      return buf;
    }
    case 'T':
      return F.AsString();
    case 'B':
      return F.AsBoolean() ? "true" : "false";
    case 'D':
    case 'M':
    case 'S': {
      // D, M and S share one decode of AsDateTime: D keeps the date, M the time and S both, with
      // the year padded to four digits and milliseconds dropped.
      std::int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
      rtl::DecodeDate(F.AsDateTime(), y, mo, d);
      rtl::DecodeTime(F.AsDateTime(), h, mi, s, ms);
      char year[16];
      std::snprintf(year, sizeof year, "%04d", y);
      const std::string date = std::string(year) + "-" + Two(mo) + "-" + Two(d);
      const std::string time = Two(h) + ":" + Two(mi) + ":" + Two(s);
      return Type == 'D' ? date : Type == 'M' ? time : date + " " + time;
    }
    default:
      throw std::runtime_error(std::string("unknown column type letter ") + Type);
  }
}

std::string Join(const std::vector<std::string>& Lines) {
  std::string out;
  // Each line is indented by four spaces on its own line beneath the "expected:" or "got:" label
  // of the FAIL report.
  for (const std::string& l : Lines) out += "\n    " + l;
  return Lines.empty() ? std::string(" (no rows)") : out;
}

// The printed rows of the open query (colnames: the names first).
std::vector<std::string> PrintRows(TZDXQuery& Query, const TRecord& Rec) {
  // The record's type letters fix both the column count and each column's format; a count mismatch
  // throws, and RunRecord reports it with code 0.
  const int columns = Query.FieldCount();
  if (columns != static_cast<int>(Rec.Types.size()))
    throw std::runtime_error("the result has " + std::to_string(columns) + " columns, the record " +
                             std::to_string(Rec.Types.size()));
  std::vector<std::string> rows;
  for (Query.First(); !Query.Eof(); Query.Next()) {
    std::string line;
    for (int c = 0; c < columns; ++c) {
      if (c > 0) line += " | ";
      line += FormatValue(Query.Fields()[c], Rec.Types[static_cast<std::size_t>(c)]);
    }
    rows.push_back(line);
  }
  // This sorts the printed strings, not the values, so "10" comes before "9"; expected lines are
  // sorted the same way.
  if (Rec.RowSort) std::sort(rows.begin(), rows.end());
  // The names are inserted after sorting so that they stay first, matching how RunRecord sorts
  // expected lines from the second line on.
  if (Rec.ColNames) {
    std::string names;
    for (int c = 0; c < columns; ++c) names += (c > 0 ? " | " : "") + Query.Fields()[c].DisplayName();
    rows.insert(rows.begin(), names);
  }
  return rows;
}

// Runs Rec; answers "" when it passed, else what came instead (the got part).
std::string RunRecord(TZDXQuery& Query, const TRecord& Rec, std::string& Expected) {
  // The expected text is built before running because every exit below may report it; codes {1, 2}
  // with regex dup give "error 1|2 matching /dup/".
  if (Rec.Kind == TRecordKind::StatementError) {
    std::string codes;
    for (std::int32_t c : Rec.Codes) codes += (codes.empty() ? "" : "|") + std::to_string(c);
    Expected = "error " + (Rec.AnyError ? std::string("*") : codes) +
               (Rec.Regex.empty() ? "" : " matching /" + Rec.Regex + "/");
  }
  TRaised raised;
  std::string got;
  try {
    switch (Rec.Kind) {
      case TRecordKind::StatementOk:
      case TRecordKind::StatementError:
        // OK and error records share one path; an error record whose SQL runs without throwing
        // fails with got "no error".
        if (Rec.Kind == TRecordKind::StatementOk) Expected = "no error";
        SetText(Query, Rec.SQL, Rec.Params);
        Query.ExecSQL();
        if (Rec.Kind == TRecordKind::StatementOk) return {};
        return "no error";
      case TRecordKind::StatementCount: {
        Expected = "count " + std::to_string(Rec.Count);
        SetText(Query, Rec.SQL, Rec.Params);
        Query.ExecSQL();
        // Example: a count of 3 is expected but 2 rows are affected, so got is "count 2".
        const std::int64_t count = Query.RowsAffected();
        return count == Rec.Count ? std::string() : "count " + std::to_string(count);
      }
      case TRecordKind::Query: {
        // The expected lines are sorted exactly as PrintRows sorts the result, keeping a
        // column-names line first, so both sides compare as plain strings.
        std::vector<std::string> expected = Rec.Expected;
        if (Rec.RowSort) std::sort(expected.begin() + (Rec.ColNames && !expected.empty() ? 1 : 0),
                                   expected.end());
        Expected = Join(expected);
        // Both parts receive every parameter directive; a name that a part does not contain is
        // appended to that part anyway.
        const auto [before, last] = SplitLastCommand(Rec.SQL);
        if (!before.empty()) {
          SetText(Query, before, Rec.Params);
          Query.ExecSQL();
        }
        SetText(Query, last, Rec.Params);
        Query.Open();
        const std::vector<std::string> rows = PrintRows(Query, Rec);
        Query.Close();
        // Vector equality requires the same row count, the same order and identical text in every
        // line.
        return rows == expected ? std::string() : Join(rows);
      }
    }
  } catch (const EZDXEngineError& e) {
    // Engine errors give their engine result code, other engine exceptions their native error, and
    // anything else code 0 (bad parameters and column-count mismatches included).
    raised = {true, e.ErrorCode, e.Message()};
  } catch (const EZDXException& e) {
    raised = {true, e.NativeError, e.Message()};
  } catch (const std::exception& e) {
    raised = {true, 0, e.what()};
  }
  // Closed again because an exception can leave the query open between Open and Close.
  Query.Close();
  if (Rec.Kind == TRecordKind::StatementError) {
    // Both the code test and the regex test must pass; std::regex_search looks for the pattern
    // anywhere in the message.
    const bool codeOk = Rec.AnyError || std::find(Rec.Codes.begin(), Rec.Codes.end(), raised.Code) !=
                                            Rec.Codes.end();
    const bool textOk = Rec.Regex.empty() || std::regex_search(raised.Message, std::regex(Rec.Regex));
    if (codeOk && textOk) return {};
  }
  // Reached whenever an exception was not accepted, whether the record expected none or the code
  // or message did not match.
  return "error " + std::to_string(raised.Code) + ": " + raised.Message;
}

// A record is skipped when any one of its tags appears among the --skip-tag words.
bool Skipped(const TRecord& Rec, const TRunOptions& Options) {
  for (const std::string& t : Rec.Tags)
    if (std::find(Options.SkipTags.begin(), Options.SkipTags.end(), t) != Options.SkipTags.end())
      return true;
  return false;
}

// A temporary folder removed with its files.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = testsupport::TempPattern("ZDXsqltest");
    // mkdtemp fills in the pattern in place, so on success pattern holds the path of the folder it
    // created.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    FPath = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(FPath, ec);
  }
  // Copying is forbidden because two copies would each remove the same folder.
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

}  // namespace

TTally RunTestFile(const std::string& Path, const TRunOptions& Options, std::ostream& Out) {
  TTally tally;
  std::vector<TRecord> records;
  // A read or parse failure counts as one failed record and ends the file before any database is
  // made.
  try {
    std::ifstream in(Path, std::ios::binary);
    if (!in) throw std::runtime_error(Path + ": cannot read the file");
    std::ostringstream text;
    text << in.rdbuf();
    records = ParseTestFile(Path, text.str());
  } catch (const std::exception& e) {
    Out << "FAIL " << e.what() << "\n";
    tally.Records = tally.Failed = 1;
    return tally;
  }

  // Declared before the database and the query, so it is destroyed after them, and the folder is
  // removed only once they are gone.
  TTempFolder folder;
  TZDXDatabase database;
  database.SetDatabaseName(kDatabaseName);
  database.SetDatabaseFileName(folder.Path() + "/sqltest.zdx");
  // A new file is created for each test file, so its records see only what earlier records of the
  // same file left behind.
  database.CreateDatabase();
  database.SetConnected(true);
  TZDXQuery query;
  query.SetDatabaseName(kDatabaseName);
  query.SetRequestLive(false);

  // Records run in file order on the same database; a failure does not stop later records, which
  // see whatever state it left.
  for (const TRecord& rec : records) {
    ++tally.Records;
    if (Skipped(rec, Options)) {
      ++tally.Skipped;
      continue;
    }
    std::string expected;
    const std::string got = RunRecord(query, rec, expected);
    if (got.empty()) {
      ++tally.Passed;
      continue;
    }
    ++tally.Failed;
    Out << "FAIL " << Path << ":" << rec.Line << "\n  SQL: " << rec.SQL << "\n  expected: " << expected
        << "\n  got: " << got << "\n";
  }
  // The query is closed and disconnected before the connection it depends on is closed.
  query.Close();
  query.Disconnect();
  database.SetConnected(false);
  return tally;
}

}  // namespace sqltest
