// Running one bookmark statement on a query component of the data module: the
// query is closed, takes the text and the values of its named parameters and is
// opened (a query) or executed (a change). User text only ever travels as a
// parameter value.
#pragma once

#include <initializer_list>
#include <string>
#include <variant>

class TZDXQuery;

namespace bookmarks {

struct TParamValue {
  const char* Name;
  std::variant<int, bool, std::string> Value;
};

// Runs a query on Q; Q stays open on its result for the caller to read.
void OpenQuery(TZDXQuery& Q, const std::string& Sql, std::initializer_list<TParamValue> Params = {});
// Runs a statement without result on Q.
void ExecQuery(TZDXQuery& Q, const std::string& Sql, std::initializer_list<TParamValue> Params = {});

// Field readers of the current row; NULL reads as 0, False or empty.
int IntField(const TZDXQuery& Q, const char* Name);
bool BoolField(const TZDXQuery& Q, const char* Name);
std::string TextField(const TZDXQuery& Q, const char* Name);

}  // namespace bookmarks
