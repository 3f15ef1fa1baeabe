// The internal query of UPDATE and DELETE: SELECT * FROM the statement's table
// with its WHERE condition, written as tokens into a lexer the statement owns and
// parsed there as a SELECT block; run live, it gives the rows to change.
//
// Ownership: the tokens copied from the statement's command share their
// parameter values with the statement's lexer, which outlives the statement.
//
// Thread safety: as the statements.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/sql/statements/ZDXSQLDataChanges.h"

class TZDXCursor;
class TZDXDataSet;
class TZDXSQLSelect;
class TZDXTable;

class TZDXInternalQueryTokens {
 public:
  // Starts a new command in Target; the tokens made carry Position's line and
  // column, so that messages point at the statement.
  TZDXInternalQueryTokens(TZDXLexer& Target, const TToken& Position);

  void Reserved(TReservedWord Word, const char* Text);
  void Word(const std::string& Text);
  void Quoted(const std::string& Text);
  void Dot();
  // A token of the statement's command as it is (a password token keeps its
  // value hidden in its parameter value).
  void Copy(const TToken& Token);
  // Copies the tokens of Source's current command from its current token on.
  void CopyRest(const TZDXLexer& Source);

 private:
  void Add(TTokenType Type, TReservedWord Word, const std::string& Text);

  TZDXLexer& FTarget;
  std::int32_t FLine;
  std::int32_t FColumn;
};

// Parses Lexer's current command, from its first token, as a
// SELECT block; a token the query leaves raises 20260.
std::unique_ptr<TZDXSQLSelect> ParseInternalQuery(TZDXLexer& Lexer, TZDXDataSet* Query);

// The rows an UPDATE or DELETE changes: its internal query run live (the result
// is the table component with the condition as its filter), a second table
// component on the same table to change them through, and the result cursor's
// table data lock, held while the object lives.
class TZDXRowsToChange {
 public:
  TZDXRowsToChange(TZDXSQLSelect& InternalQuery, TZDXDataSet* Query, bool IsRoot, bool& ReadOnly);
  ~TZDXRowsToChange();
  TZDXRowsToChange(const TZDXRowsToChange&) = delete;
  TZDXRowsToChange& operator=(const TZDXRowsToChange&) = delete;

  // The table component the rows are changed through.
  TZDXTable& Table() { return *FTable; }
  TZDXCursor& Cursor();
  // The cursor of the query's result, which takes the table locks.
  TZDXCursor& ResultCursor();
  bool InTransaction();
  // The record ids of the rows the query selects now, in its order.
  std::vector<TZDXPageItemID> RecordIDs();

 private:
  TZDXDataSet* FResult;  // the query's (not owned)
  std::unique_ptr<TZDXTable> FTable;
  std::unique_ptr<TZDXTableDataLock> FDataLock;
};
