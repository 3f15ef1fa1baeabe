/*
 * Turns a test file's text into a list of records. Each "param" or "tag" line is gathered into a
 * pending record, and the next "statement" or "query" header takes that record over. Lines with
 * any other first word are skipped. The header's body runs to the next blank line; in a query, a
 * "----" line turns the lines after it into expected results. Every malformed part throws
 * std::runtime_error through Fail, naming the file and line, so a bad file fails when it is loaded
 * rather than when it runs.
 */
#include "SqlTestFile.h"

#include <charconv>
#include <cstdio>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace sqltest {

namespace {

// Splits on any whitespace. A blank line gives an empty vector, so callers must check IsBlank
// before reading w[0].
std::vector<std::string> Words(const std::string& Line) {
  std::istringstream in(Line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The rest of Line after its first N words and the blanks after them.
std::string RestAfterWords(const std::string& Line, int N) {
  // Example: ("param X text a  b", 3) skips "param", "X" and "text" and returns "a  b" with its
  // inner blanks kept; a line with N or fewer words returns "".
  std::size_t pos = 0;
  for (int i = 0; i < N; ++i) {
    pos = Line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) return {};
    pos = Line.find_first_of(" \t", pos);
    if (pos == std::string::npos) return {};
  }
  pos = Line.find_first_not_of(" \t", pos);
  return pos == std::string::npos ? std::string() : Line.substr(pos);
}

[[noreturn]] void Fail(const std::string& File, int Line, const std::string& What) {
  throw std::runtime_error(File + ":" + std::to_string(Line) + ": " + What);
}

// Text as a whole decimal integer (an optional minus sign), else Fail.
std::int64_t Integer(const std::string& File, int Line, const std::string& Text) {
  std::int64_t value = 0;
  const char* end = Text.data() + Text.size();
  // from_chars rejects a leading plus or blank. ptr != end rejects trailing text. A value outside
  // int64 sets ec to result_out_of_range.
  const auto [ptr, ec] = std::from_chars(Text.data(), end, value);
  if (Text.empty() || ec != std::errc() || ptr != end) Fail(File, Line, "not an integer: '" + Text + "'");
  return value;
}

// A parameter's value must suit its type here, so that a mistyped value cannot
// turn into an error that a "statement error" record takes for the one expected.
void CheckParam(const std::string& File, int Line, const TParamDirective& P) {
  if (P.Type == "int") {
    const std::int64_t v = Integer(File, Line, P.Value);
    // Checked here because the caller narrows the value to 32 bits.
    if (v < INT32_MIN || v > INT32_MAX) Fail(File, Line, "int parameter out of range: " + P.Value);
  } else if (P.Type == "bigint") {
    Integer(File, Line, P.Value);
  } else if (P.Type == "float") {
    std::size_t used = 0;
    // stod throws on text with no number or on overflow; setting used to 0 routes both cases to
    // the Fail below.
    try {
      std::stod(P.Value, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (P.Value.empty() || used != P.Value.size()) Fail(File, Line, "not a number: '" + P.Value + "'");
  } else if (P.Type == "bool") {
    if (P.Value != "true" && P.Value != "false") Fail(File, Line, "bool parameter wants true or false");
  } else if (P.Type == "date") {
    int y = 0, m = 0, d = 0, used = 0;
    // %n stores how many characters were read, so trailing text fails. The widths take at most
    // four and two digits, and only month and day are range-checked.
    if (std::sscanf(P.Value.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &used) != 3 ||
        used != static_cast<int>(P.Value.size()) || m < 1 || m > 12 || d < 1 || d > 31)
      Fail(File, Line, "date parameter wants YYYY-MM-DD: '" + P.Value + "'");
  } else if (P.Type != "text" && P.Type != "null") {
    Fail(File, Line, "unknown parameter type " + P.Type);
  }
}

bool IsBlank(const std::string& Line) { return Line.find_first_not_of(" \t\r") == std::string::npos; }

}  // namespace

std::vector<TRecord> ParseTestFile(const std::string& File, const std::string& Text) {
  std::vector<std::string> lines;
  {
    std::istringstream in(Text);
    for (std::string l; std::getline(in, l);) {
      // Drops the CR of CRLF files, so "----" and expected rows compare exactly.
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(l);
    }
  }
  std::vector<TRecord> records;
  TRecord pending;  // directives gathered for the next header
  const int n = static_cast<int>(lines.size());
  for (int i = 0; i < n; ++i) {
    const std::string& line = lines[static_cast<std::size_t>(i)];
    // A comment needs '#' in the first column.
    if (IsBlank(line) || line[0] == '#') continue;
    const std::vector<std::string> w = Words(line);
    if (w[0] == "param") {
      if (w.size() < 3) Fail(File, i + 1, "param needs NAME TYPE [VALUE]");
      // The value is the rest of the line and may hold blanks; it is empty when omitted.
      pending.Params.push_back({w[1], w[2], RestAfterWords(line, 3)});
      CheckParam(File, i + 1, pending.Params.back());
      continue;
    }
    if (w[0] == "tag") {
      pending.Tags.insert(pending.Tags.end(), w.begin() + 1, w.end());
      continue;
    }
    if (w[0] != "statement" && w[0] != "query") continue;  // a directive for other tools

    // Resetting pending ties each directive to exactly one following record.
    TRecord rec = std::move(pending);
    pending = TRecord();
    rec.Line = i + 1;
    if (w[0] == "statement") {
      if (w.size() < 2) Fail(File, i + 1, "statement needs ok, count or error");
      if (w[1] == "ok") {
        rec.Kind = TRecordKind::StatementOk;
      } else if (w[1] == "count" && w.size() >= 3) {
        rec.Kind = TRecordKind::StatementCount;
        rec.Count = Integer(File, i + 1, w[2]);
      } else if (w[1] == "error" && w.size() >= 3) {
        rec.Kind = TRecordKind::StatementError;
        if (w[2] == "*") {
          rec.AnyError = true;
        } else {
          // Several accepted codes are joined by '|', e.g. "30059|30060" gives two codes.
          std::istringstream codes(w[2]);
          for (std::string c; std::getline(codes, c, '|');) {
            const std::int64_t code = Integer(File, i + 1, c);
            if (code < INT32_MIN || code > INT32_MAX) Fail(File, i + 1, "error code out of range: " + c);
            rec.Codes.push_back(static_cast<std::int32_t>(code));
          }
        }
        rec.Regex = RestAfterWords(line, 3);
        try {
          // Compiling once here rejects a bad pattern at load time instead of when the error is
          // matched.
          std::regex check(rec.Regex);
        } catch (const std::regex_error& e) {
          Fail(File, i + 1, "bad regular expression /" + rec.Regex + "/: " + e.what());
        }
      } else {
        Fail(File, i + 1, "unknown statement header: " + line);
      }
    } else {
      // E.g. "query IT rowsort colnames": column types, sort mode, then an optional colnames flag.
      if (w.size() < 3 || (w[2] != "nosort" && w[2] != "rowsort"))
        Fail(File, i + 1, "query needs TYPES and nosort or rowsort");
      rec.Kind = TRecordKind::Query;
      rec.Types = w[1];
      if (rec.Types.find_first_not_of("IRTDMSB") != std::string::npos)
        Fail(File, i + 1, "unknown column type letter in " + rec.Types);
      rec.RowSort = w[2] == "rowsort";
      rec.ColNames = w.size() >= 4 && w[3] == "colnames";
    }
    // The SQL up to "----" (queries) or the end of the record.
    bool inResult = false;
    // Stops on the blank line (or at the end of the text). The outer loop's ++i then steps past
    // that blank line.
    for (++i; i < n && !IsBlank(lines[static_cast<std::size_t>(i)]); ++i) {
      const std::string& body = lines[static_cast<std::size_t>(i)];
      // Only the first "----" switches modes; any later one is kept as an expected row.
      if (rec.Kind == TRecordKind::Query && !inResult && body == "----") {
        inResult = true;
      } else if (inResult) {
        rec.Expected.push_back(body);
      } else {
        if (!rec.SQL.empty()) rec.SQL += '\n';
        rec.SQL += body;
      }
    }
    if (rec.SQL.empty()) Fail(File, rec.Line, "record without SQL");
    records.push_back(std::move(rec));
  }
  return records;
}

}  // namespace sqltest
