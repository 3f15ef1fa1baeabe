// The node factory of expressions parsed against a cursor (dataset filters): the
// table LASTAUTOINC reads is opened read-only in the cursor's engine session, and
// a sub-query, which no query can run in a filter, is refused with 30535.
//
// Thread safety: as the parse that uses it.
#pragma once

#include "engine/sql/ZDXExprParser.h"

class TZDXBaseSession;

class TZDXCursorExprNodeFactory final : public TZDXExprNodeFactory {
 public:
  // Session (not owned) must outlive the nodes made; nullptr: no table is found.
  explicit TZDXCursorExprNodeFactory(TZDXBaseSession* Session) : FSession(Session) {}
  TZDXExprNodePtr CreateSubquery(TZDXLexer& Lexer, bool MustHaveOneField,
                                 bool MustHaveOneRow) override;
  // nullptr for a table of the in-memory database (the cursor's session is another's).
  std::unique_ptr<TZDXAutoincTable> OpenAutoincTable(const std::string& SessionName,
                                                     const std::string& DatabaseName,
                                                     const std::string& TableName,
                                                     bool InMemory) override;

 private:
  TZDXBaseSession* FSession;
};
