// The node factory of expressions parsed against a cursor (dataset filters) or
// for a column default: the table LASTAUTOINC reads is opened read-only in the
// cursor's engine session, a table of the in-memory database ("MEMORY") in a
// connection of its own; a sub-query, which no query can run in a filter or a
// default, is refused with 30535.
//
// Thread safety: as the parse that uses it.
#pragma once

#include "engine/sql/expr/ZDXExprParser.h"

class TZDXBaseSession;

class TZDXCursorExprNodeFactory final : public TZDXExprNodeFactory {
 public:
  // Session (not owned) must outlive the nodes made; nullptr: only tables of the
  // in-memory database are found.
  explicit TZDXCursorExprNodeFactory(TZDXBaseSession* Session) : FSession(Session) {}
  TZDXExprNodePtr CreateSubquery(TZDXLexer& Lexer, bool MustHaveOneField,
                                 bool MustHaveOneRow) override;
  // nullptr when there is no session to look in.
  std::unique_ptr<TZDXAutoincTable> OpenAutoincTable(const std::string& SessionName,
                                                     const std::string& DatabaseName,
                                                     const std::string& TableName,
                                                     bool InMemory) override;

 private:
  TZDXBaseSession* FSession;
};
