// Running one query statement directly (lexer, statement, operator tree) for the
// tests of queries, without a query component: a table component stands in for the
// query dataset (its database and session are the query's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/sql/ZDXLexer.h"
#include "engine/sql/ZDXRelationalAlgebra.h"
#include "engine/sql/ZDXSQLUnion.h"

namespace selectsupport {

// The rows of the query, one line each, values separated by '|', NULL as "NULL".
inline std::vector<std::string> RunQuery(const std::string& Sql, TZDXDataSet* Query, bool RequestLive) {
  TZDXLexer lexer(Sql, nullptr, false);
  lexer.GetNextCommand();
  auto statement = TZDXSQLCommand::Create<TZDXSQLUnion>(lexer, Query);
  bool readOnly = false;
  statement->ExecSQL(Query, true, RequestLive, readOnly, nullptr, nullptr);
  TZDXAO& root = *statement->RootAO;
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

// As RunQuery; a failing query gives one line "error <native code>".
inline std::vector<std::string> QueryRows(const std::string& Sql, TZDXDataSet* Query, bool RequestLive) {
  try {
    return RunQuery(Sql, Query, RequestLive);
  } catch (const EZDXException& e) {
    return {"error " + std::to_string(e.NativeError)};
  }
}

}  // namespace selectsupport
