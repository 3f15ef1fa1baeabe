// Running one SQL statement of the program on a query component: the query is
// closed, takes the SQL text and the typed values of its named parameters
// (":name" in the text), and is opened (a query, left open on its result) or
// executed (a change). A value only ever travels as a parameter, never as part
// of the SQL text; the only pieces a caller may build into the text at run time
// are column names from a closed list and integers.
//
// Calls come from the GUI thread; the query belongs to the caller.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "platform/rtl/DateTime.h"

class TZDXQuery;

// A date value (the time of day is dropped), so dates reach the catalogue typed,
// never as text in some locale's format.
struct TSqlDate {
  rtl::TDateTime Date;
};

// One named parameter and its typed value: text, integer, boolean or date.
class TStatementParam {
 public:
  TStatementParam(const char* Name, std::string Value) : name_(Name), value_(std::move(Value)) {}
  TStatementParam(const char* Name, const char* Value) : name_(Name), value_(std::string(Value)) {}
  TStatementParam(const char* Name, std::int32_t Value) : name_(Name), value_(Value) {}
  TStatementParam(const char* Name, bool Value) : name_(Name), value_(Value) {}
  TStatementParam(const char* Name, TSqlDate Value) : name_(Name), value_(Value) {}

  const char* Name() const { return name_; }
  const std::variant<std::string, std::int32_t, bool, TSqlDate>& Value() const { return value_; }

 private:
  const char* name_;
  std::variant<std::string, std::int32_t, bool, TSqlDate> value_;
};

// Runs a query on Query and leaves it open on its result.
void OpenStatement(TZDXQuery& Query, const std::string& Sql,
                   std::initializer_list<TStatementParam> Params = {});
// Runs a statement without result (a change) on Query.
void ExecStatement(TZDXQuery& Query, const std::string& Sql,
                   std::initializer_list<TStatementParam> Params = {});
// The same with parameters a caller holds in a list (a table of statements).
void ExecStatement(TZDXQuery& Query, const std::string& Sql, const std::vector<TStatementParam>& Params);
