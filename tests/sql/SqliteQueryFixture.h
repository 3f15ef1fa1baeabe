// A fixture for queries compared with SQLite: every table made through it is made
// alike in the engine's database (the test's parameter) and in an in-memory
// SQLite database, and a query component's rows print as SQLite's do.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/components/ZDXQuery.h"
#include "platform/data/Field.h"
#include "support/ZDXTestSupport.h"
#include "tests/sql/OperatorTableFixture.h"
#include "tests/sql/SqlitePeer.h"

class SqliteQueryFixture : public OperatorTableFixture {
 protected:
  // Runs Create and Insert through both; Table is dropped when the test ends.
  void Create(const std::string& Table, const std::string& Create, const std::string& Insert) {
    FMade.push_back(Table);
    for (const std::string& sql : {Create, Insert}) {
      FLite.Exec(sql);
      TZDXQuery q;
      q.SetDatabaseName(FDatabase->Name());
      q.SQL().SetText(sql);
      q.ExecSQL();
    }
  }
  // SQLite's rows of Sql, each in its canonical form.
  std::vector<std::string> Theirs(const std::string& Sql) {
    std::vector<std::string> rows = FLite.Rows(Sql);
    for (std::string& row : rows) row = sqlitepeer::CanonicalRow(row);
    return rows;
  }
  // The field names of Q, open, and its rows as SQLite's are printed.
  static std::string Shown(TZDXQuery& Q, std::vector<std::string>& Rows) {
    std::string names;
    for (int f = 0; f < Q.Fields().Count(); ++f) names += (f == 0 ? "" : " ") + Q.Fields()[f].FieldName();
    Rows.clear();
    for (Q.First(); !Q.Eof(); Q.Next()) {
      std::string line;
      for (int f = 0; f < Q.Fields().Count(); ++f)
        line += (f == 0 ? "" : "|") + (Q.Fields()[f].IsNull() ? std::string("NULL") : Q.Fields()[f].AsString());
      Rows.push_back(sqlitepeer::CanonicalRow(line));
    }
    return names;
  }

  // Opens Q, reads its rows as Shown does and closes it again: the code and text
  // of what it raised (0 and empty when nothing).
  static std::pair<std::int32_t, std::string> OpenAndRead(TZDXQuery& Q, std::vector<std::string>& Rows) {
    return testsupport::RaisedCodeAndText([&] {
      Q.Open();
      Shown(Q, Rows);
      Q.Close();
    });
  }

  // Opens Sql Runs times through one query component, every run after the first on
  // its kept statement, and hands Check each run's OpenAndRead outcome and rows.
  template <typename F>
  void CheckRuns(const std::string& Sql, int Runs, F&& Check) {
    TZDXQuery q;
    q.SetDatabaseName(FDatabase->Name());
    q.SQL().SetText(Sql);
    for (int run = 0; run < Runs; ++run) {
      SCOPED_TRACE(run);
      std::vector<std::string> rows;
      const std::pair<std::int32_t, std::string> error = OpenAndRead(q, rows);
      Check(error, rows);
    }
  }

  // Sql, opened three times (the second run on its kept statement, the third for
  // a live result, whose lone table's rows come from the table itself), shows the
  // field names Names (blank-separated) and the rows Expected each time; a
  // failure's message stands for the names.
  void ExpectShown(const std::string& Sql, const std::string& Names, const std::vector<std::string>& Expected) {
    TZDXQuery q;
    q.SetDatabaseName(FDatabase->Name());
    q.SQL().SetText(Sql);
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(run);
      q.SetRequestLive(run == 2);
      std::vector<std::string> ours;
      std::string names;
      try {
        q.Open();
        names = Shown(q, ours);
        q.Close();
      } catch (const std::exception& e) {
        names = e.what();
      }
      EXPECT_EQ(names, Names);
      EXPECT_EQ(ours, Expected);
    }
  }

  sqlitepeer::Lite FLite;
};
