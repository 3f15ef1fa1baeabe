// Running one query statement directly (lexer, statement, operator tree) for the
// tests of queries, without a query component: a table component stands in for the
// query dataset (its database and session are the query's).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/statements/ZDXSQLUnion.h"

namespace selectsupport {

// The rows of Statement run for Query, one line each, values separated by '|',
// NULL as "NULL".
inline std::vector<std::string> RowsOfStatement(TZDXSQLUnion& Statement, TZDXDataSet* Query, bool RequestLive) {
  bool readOnly = false;
  Statement.ExecSQL(Query, true, RequestLive, readOnly, nullptr, nullptr);
  TZDXAO& root = *Statement.RootAO;
  const std::int32_t columns = root.ResultFieldsOrder().empty()
                                   ? root.FieldCount()
                                   : static_cast<std::int32_t>(root.ResultFieldsOrder().size());
  std::vector<std::string> out;
  TZDXVariant v;
  for (root.First(); !root.Eof(); root.Next()) {
    std::string line;
    for (std::int32_t i = 0; i < columns; ++i) {
      root.GetFieldValue(v, root.GetFieldNoByVisibleNumber(i), true, true);
      line += (i == 0 ? "" : "|") + (v.IsNull() ? std::string("NULL") : v.AsAnsiString());
    }
    out.push_back(line);
  }
  return out;
}

// The rows of the query of Lexer's first command, as RowsOfStatement.
inline std::vector<std::string> RunQueryOn(TZDXLexer& Lexer, TZDXDataSet* Query, bool RequestLive) {
  Lexer.GetNextCommand();
  auto statement = TZDXSQLCommand::Create<TZDXSQLUnion>(Lexer, Query);
  return RowsOfStatement(*statement, Query, RequestLive);
}

// The rows of the query Sql, as RunQueryOn.
inline std::vector<std::string> RunQuery(const std::string& Sql, TZDXDataSet* Query, bool RequestLive) {
  TZDXLexer lexer(Sql, nullptr, false);
  return RunQueryOn(lexer, Query, RequestLive);
}

// As QueryRows, and the rows of a second run on the same tokens into Again (bound
// anew, their settled syntax passes kept), as a query opened again runs: on a copy
// of the statement parsed again, when it can be copied, as a kept statement runs.
// That copy, its run ended, is refilled and run once more as the next open runs
// it; a line is added to Again when it answers otherwise.
inline std::vector<std::string> QueryRowsTwice(const std::string& Sql, TZDXDataSet* Query, bool RequestLive,
                                               std::vector<std::string>& Again) {
  std::vector<std::string> first;
  try {
    TZDXLexer lexer(Sql, nullptr, false);
    first = RunQueryOn(lexer, Query, RequestLive);
    try {
      lexer.Rebind(nullptr);
      lexer.GetNextCommand();
      auto parsed = TZDXSQLCommand::Create<TZDXSQLUnion>(lexer, Query);
      std::int32_t parameters = 0;
      if (parsed->CanCopy(parameters)) {
        std::unique_ptr<TZDXSQLUnion> copy = parsed->Copy(Query);
        Again = RowsOfStatement(*copy, Query, RequestLive);
        copy->EndRun();
        parsed->CopyTo(*copy, Query);
        if (RowsOfStatement(*copy, Query, RequestLive) != Again) Again.push_back("(the refilled copy differs)");
      } else {
        Again = RowsOfStatement(*parsed, Query, RequestLive);
      }
    } catch (const EZDXException& e) {
      Again = {"error " + std::to_string(e.NativeError)};
    }
  } catch (const EZDXException& e) {
    first = {"error " + std::to_string(e.NativeError)};
    Again = first;
  }
  return first;
}

// As RunQuery; a failing query gives one line "error <native code>".
inline std::vector<std::string> QueryRows(const std::string& Sql, TZDXDataSet* Query, bool RequestLive) {
  try {
    return RunQuery(Sql, Query, RequestLive);
  } catch (const EZDXException& e) {
    return {"error " + std::to_string(e.NativeError)};
  }
}

}  // namespace selectsupport
