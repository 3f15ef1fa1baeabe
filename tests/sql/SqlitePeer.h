// SQLite beside the engine in the differential tests: an in-memory database whose
// rows print as the engine's do, and one canonical form of a printed value.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace sqlitepeer {

// A value as both sides print it: a number in one canonical form, else the text.
inline std::string Canonical(const std::string& Value) {
  if (Value == "NULL" || Value.empty()) return Value;
  char* end = nullptr;
  const double d = std::strtod(Value.c_str(), &end);
  if (end == nullptr || *end != '\0') return Value;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10g", d);
  return buffer;
}

inline std::string CanonicalRow(const std::string& Row) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = Row.find('|', start);
    out += Canonical(Row.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return out;
    out += '|';
    start = bar + 1;
  }
}

class Lite {
 public:
  Lite() { sqlite3_open(":memory:", &FDb); }
  ~Lite() { sqlite3_close(FDb); }
  void Exec(const std::string& Sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error != nullptr ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(message + ": " + Sql);
    }
  }
  std::vector<std::string> Rows(const std::string& Sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      return {std::string("sqlite error: ") + sqlite3_errmsg(FDb)};
    std::vector<std::string> out;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        line += (i == 0 ? "" : "|") + (text == nullptr ? std::string("NULL") : std::string(reinterpret_cast<const char*>(text)));
      }
      out.push_back(line);
    }
    sqlite3_finalize(statement);
    return out;
  }

 private:
  sqlite3* FDb = nullptr;
};

}  // namespace sqlitepeer
