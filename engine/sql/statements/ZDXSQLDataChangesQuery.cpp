// The internal query of UPDATE and DELETE (ZDXSQLDataChangesQuery.h).
#include "engine/sql/statements/ZDXSQLDataChangesQuery.h"

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/sql/statements/ZDXSQLSelect.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/table/ZDXBaseSession.h"

TZDXInternalQueryTokens::TZDXInternalQueryTokens(TZDXLexer& Target, const TToken& Position)
    : FTarget(Target), FLine(Position.LineNum), FColumn(Position.ColumnNum) {
  // A fresh command is started in Target before any token is added through this object.
  FTarget.AddCommand();
}

void TZDXInternalQueryTokens::Add(TTokenType Type, TReservedWord Word, const std::string& Text) {
  TToken t;
  t.TokenType = Type;
  t.ReservedWord = Word;
  t.Text = Text;
  // Every generated token carries the statement's position, so a syntax error in the internal
  // query points at the statement, not at text the user never wrote.
  t.LineNum = FLine;
  t.ColumnNum = FColumn;
  FTarget.AddToken(t);
}

void TZDXInternalQueryTokens::Reserved(TReservedWord Word, const char* Text) { Add(tktReservedWord, Word, Text); }

void TZDXInternalQueryTokens::Word(const std::string& Text) { Add(tktString, rwNone, Text); }

void TZDXInternalQueryTokens::Quoted(const std::string& Text) { Add(tktQuotedString, rwNone, Text); }


void TZDXInternalQueryTokens::Dot() { Add(tktDot, rwNone, "."); }

void TZDXInternalQueryTokens::Copy(const TToken& Token) { FTarget.AddToken(Token); }

void TZDXInternalQueryTokens::CopyRest(const TZDXLexer& Source) {
  const TSQLCommand& command = Source.Commands[static_cast<std::size_t>(Source.CurrentCommandNo)];
  // Copies from the current token to the command's end; nothing is copied when the current token
  // is already past the last one.
  for (std::int32_t i = Source.GetCurrentTokenNo(); i < command.NumTokens; ++i)
    FTarget.AddToken(command.Tokens[static_cast<std::size_t>(i)]);
}

std::unique_ptr<TZDXSQLSelect> ParseInternalQuery(TZDXLexer& Lexer, TZDXDataSet* Query) {
  // Parsing starts at the first token of the current command, whatever position earlier use left
  // it at.
  Lexer.SetCurrentTokenNo(0);
  std::unique_ptr<TZDXSQLSelect> select = TZDXSQLCommand::Create<TZDXSQLSelect>(Lexer, Query);
  TToken left;
  // A token still current after the SELECT block was parsed is text the query did not take; it
  // raises 20260 at that token.
  if (Lexer.GetCurrentToken(left))
    throw EZDXException(ZDXErrDMLEndExpected, {left.Text, left.LineNum, left.ColumnNum});
  return select;
}

TZDXRowsToChange::TZDXRowsToChange(TZDXSQLSelect& InternalQuery, TZDXDataSet* Query, bool IsRoot,
                                   bool& ReadOnly) {
  // Run live without a parent query, so the result is the table component itself, which
  // OpenEditingTable requires.
  InternalQuery.ExecSQL(Query, IsRoot, true, ReadOnly, nullptr, nullptr);
  FResult = InternalQuery.GetResultDataset();
  FTable = OpenEditingTable(FResult);
  // The data lock is taken through the result cursor, not the editing table's, and is held until
  // the destructor.
  FDataLock = std::make_unique<TZDXTableDataLock>(ResultCursor());
}

TZDXRowsToChange::~TZDXRowsToChange() {
  // The lock goes before the table it was taken through.
  FDataLock.reset();
  FTable.reset();
}

TZDXCursor& TZDXRowsToChange::Cursor() { return *FTable->Handle(); }

TZDXCursor& TZDXRowsToChange::ResultCursor() { return *FResult->Handle(); }

bool TZDXRowsToChange::InTransaction() {
  return Cursor().Session() != nullptr && Cursor().Session()->InTransaction();
}

std::vector<TZDXPageItemID> TZDXRowsToChange::RecordIDs() { return CollectRecordIDs(*FResult); }
