/*
 * Provides the token-reading, name-parsing and table-opening helpers that statements share. A
 * command keeps a pointer to the lexer and a copy of the current token in Token; each helper moves
 * the lexer and refreshes Token. When a token is missing or of the wrong type, the helpers raise
 * an error carrying its text, line and column. TZDXTableComponent is a move-only owner of the
 * table and, when one is needed, the database component made for it, and it frees both on
 * destruction.
 */
#include "engine/sql/statements/ZDXSQLCommand.h"

#include <utility>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/values/ZDXTypes.h"
#include "platform/data/DatabaseError.h"

namespace {

// Plain, quoted or bracketed names, as in a name list.
constexpr TTokenTypes NameTokens =
    TokenTypeSet({tktString, tktQuotedString, tktBracketedString});
// Aliases may also come from a parameter.
constexpr TTokenTypes AliasTokens =
    TokenTypeSet({tktString, tktQuotedString, tktBracketedString, tktParameter});
// Table names also accept reserved words, so MEMORY passes here and is told apart afterwards.
constexpr TTokenTypes TableNameTokens = TokenTypeSet(
    {tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktParameter});
constexpr TTokenTypes FieldListTokens =
    TokenTypeSet({tktString, tktQuotedString, tktBracketedString, tktReservedWord});

bool IsOfTypes(const TToken& Tok, TTokenTypes Types) {
  // TTokenTypes is a bit set with one bit per token type: a token of type ordinal 2 belongs to the
  // set when the bit of value 4 is set.
  return (Types & (1u << Tok.TokenType)) != 0;
}

// A GUID collision with a name the session holds is the only refusal a retry can
// mend; anything else fails every time, so the attempts are few.
constexpr int UniqueNameAttempts = 8;

}  // namespace

// --- TZDXTableComponent ---------------------------------------------------------

TZDXTableComponent::TZDXTableComponent() = default;
TZDXTableComponent::~TZDXTableComponent() { Free(); }
// The moved-from component is left empty, so its destructor frees nothing.
TZDXTableComponent::TZDXTableComponent(TZDXTableComponent&& Other) noexcept
    : FDatabase(std::move(Other.FDatabase)), FTable(std::move(Other.FTable)) {}

TZDXTableComponent& TZDXTableComponent::operator=(TZDXTableComponent&& Other) noexcept {
  if (this != &Other) {
    // Whatever this component holds is released before it takes over Other's; the self-move guard
    // keeps it from freeing its own pointers.
    Free();
    FDatabase = std::move(Other.FDatabase);
    FTable = std::move(Other.FTable);
  }
  return *this;
}

std::unique_ptr<TZDXTable> TZDXTableComponent::TakeTable() { return std::move(FTable); }
std::unique_ptr<TZDXDatabase> TZDXTableComponent::TakeDatabase() { return std::move(FDatabase); }

void TZDXTableComponent::Free() {
  // The table is released before the database.
  FTable.reset();
  FDatabase.reset();
}

// --- TZDXSQLCommand -------------------------------------------------------------

TZDXSQLCommand::TZDXSQLCommand(TZDXLexer& Lexer, TZDXDataSet* Query)
    : LLex(&Lexer), LQuery(Query) {
  // Loads Token so it is valid before any parsing starts.
  GetCurrentToken();
}

TZDXSQLCommand::~TZDXSQLCommand() = default;

TZDXCursor* TZDXSQLCommand::GetResultCursor() { return nullptr; }
TZDXDataSet* TZDXSQLCommand::GetResultDataset() { return nullptr; }

bool TZDXSQLCommand::GetCurrentToken() {
  if (LLex->GetCurrentToken(Token)) return true;
  // Resets Token so no stale text remains once the tokens run out.
  Token = TToken();
  return false;
}

bool TZDXSQLCommand::GetNextToken() { return LLex->GetNextToken(Token); }

bool TZDXSQLCommand::GetNextTokenOfTypes(TTokenTypes TokenTypes, std::int32_t NativeErrorCode,
                                         const char* ErrorMsg) {
  // A token after PASSWORD that is not what the statement accepts may still be
  // the password written without quotes: the message never shows it.
  const bool afterPassword = TokenIsReservedWord(Token, rwPASSWORD);
  const bool found = GetNextToken();
  // With -1 no checks are made: the call only reports whether a token was found.
  if (NativeErrorCode == -1) return found;
  if (!found) {
    // The end of the command: reported where its last token stands.
    std::int32_t line = 0;
    std::int32_t column = 0;
    // Bounds-checks the command index; when there is no command or it has no tokens, the error is
    // reported at 0, 0.
    if (LLex->CurrentCommandNo >= 0 && LLex->CurrentCommandNo < LLex->NumCommands) {
      const TSQLCommand& command = LLex->Commands[LLex->CurrentCommandNo];
      if (command.NumTokens > 0) {
        line = command.Tokens[command.NumTokens - 1].LineNum;
        column = command.Tokens[command.NumTokens - 1].ColumnNum;
      }
    }
    throw EZDXException(ZDXErrSQLCommandEnd, {line, column});
  }
  // A TokenTypes of 0 accepts every type, so only the end of the command is an error.
  if (TokenTypes != 0 && !IsOfTypes(Token, TokenTypes))
    throw EZDXException(NativeErrorCode, ErrorMsg,
                        {afterPassword ? std::string(ZDXRedactedPassword) : Token.Text, Token.LineNum,
                         Token.ColumnNum});
  return true;
}

void TZDXSQLCommand::RaiseAtToken(const TZDXError& Error) const {
  throw EZDXException(Error, {Token.Text, Token.LineNum, Token.ColumnNum});
}

std::string TZDXSQLCommand::NameOfToken(const TToken& Tok) {
  // A parameter's name is its bound value, or empty when it has none.
  if (Tok.TokenType == tktParameter) return Tok.ParamValue ? Tok.ParamValue->AsAnsiString() : "";
  // A password's text lives in its value; the token shows it redacted.
  if (Tok.TokenType == tktQuotedString && Tok.ParamValue != nullptr)
    return Tok.ParamValue->AsAnsiString();
  return Tok.Text;
}

// After AS an alias is required and raises if absent. Without AS, only a plain or bracketed string
// or a parameter counts as an alias. For example, "t x" and "t AS x" both give x, while a quoted
// string returns false and leaves Token in place.
bool TZDXSQLCommand::CheckPseudonym(std::string& Pseudonym) {
  if (TokenIsReservedWord(Token, rwAS)) {
    GetNextTokenOfTypes(AliasTokens, ZDXErrSQLPseudonymExpected);
  } else if (!IsOfTypes(Token, TokenTypeSet({tktString, tktBracketedString, tktParameter}))) {
    return false;
  }
  Pseudonym = NameOfToken(Token);
  GetNextToken();
  return true;
}

void TZDXSQLCommand::ParseTableName(std::string& DatabaseFileName, std::string& TableName,
                                    bool& InMemory, std::string& Password,
                                    std::string& Pseudonym) {
  // All outputs are cleared first, so values from an earlier call never carry over.
  DatabaseFileName.clear();
  TableName.clear();
  Password.clear();
  Pseudonym.clear();
  InMemory = false;
  GetCurrentToken();
  if (!IsOfTypes(Token, TableNameTokens)) RaiseAtToken(ZDXErrSQLTableNameExpected);
  if (TokenIsReservedWord(Token, rwMEMORY)) {
    InMemory = true;
    GetNextTokenOfTypes(TableNameTokens, ZDXErrSQLMemoryTableNameExpected);
  }
  TableName = NameOfToken(Token);
  GetNextToken();
  // A dot shows that the first name was the database file: "db.t" gives "db" and "t".
  if (Token.TokenType == tktDot) {
    DatabaseFileName = std::move(TableName);
    GetNextTokenOfTypes(TableNameTokens, ZDXErrSQLTableNameExpected);
    TableName = NameOfToken(Token);
    GetNextToken();
  }
  CheckPseudonym(Pseudonym);
  if (TokenIsReservedWord(Token, rwPASSWORD)) {
    GetNextTokenOfTypes(TokenTypeSet({tktQuotedString, tktParameter}), ZDXErrSQLPasswordExpected);
    Password = NameOfToken(Token);
    GetNextToken();
  }
}

// Appends to List without clearing it, taking each name's text as written. For "a, b" it pushes a
// and then b.
void TZDXSQLCommand::ParseNameList(std::vector<std::string>& List) {
  if (!IsOfTypes(Token, NameTokens)) RaiseAtToken(ZDXErrSQLNameListFirst);
  for (;;) {
    List.push_back(Token.Text);
    GetNextToken();
    if (Token.TokenType != tktComma) return;
    GetNextTokenOfTypes(NameTokens, ZDXErrSQLNameListComma);
  }
}

void TZDXSQLCommand::ParseFieldList(TZDXFields& Fields) {
  for (;;) {
    GetCurrentToken();
    const TToken first = Token;
    TZDXSQLExpression expr;
    // The expression parser moves the lexer, so Token is fetched again afterwards.
    expr.ParseForValueExpression(*LLex, nullptr);
    if (!expr.IsField()) {
      throw EZDXException(ZDXErrSQLFieldListItem, {first.Text, first.LineNum, first.ColumnNum});
    }
    TZDXSelectListItem item;
    expr.GetFieldInfo(item.TableName, item.FieldName);
    Fields.Append(std::move(item));
    GetCurrentToken();
    if (Token.TokenType != tktComma) return;
    GetNextTokenOfTypes(FieldListTokens, ZDXErrSQLFieldListComma);
  }
}

TZDXTableComponent TZDXSQLCommand::CreateTableComponent(TZDXDataSet* Query,
                                                        const std::string& DatabaseFileName,
                                                        bool InMemory,
                                                        const std::string& Password,
                                                        const std::string& TableName,
                                                        bool UnusedDatabase) {
  const std::string sessionName = Query ? Query->SessionName() : std::string();
  TZDXTableComponent result;
  // A table of the query's database reaches it by the query's database name: a
  // component of its own would only be made, named and dropped again.
  if (UnusedDatabase || !DatabaseFileName.empty() || Query == nullptr) {
    result.FDatabase = std::make_unique<TZDXDatabase>(nullptr);
    TZDXDatabase& db = *result.FDatabase;
    if (Query != nullptr && Query->Database() != nullptr) {
      db.SetMultiUser(Query->Database()->MultiUser());
      db.SetDisableTempFiles(Query->Database()->DisableTempFiles());
    }
    db.SetDatabaseFileName(DatabaseFileName);
    db.SetSessionName(sessionName);
    // Tries up to UniqueNameAttempts fresh names, then rethrows the last database error.
    for (int attempt = 1;; ++attempt) {
      try {
        db.SetDatabaseName(MakeUniqueName("TEMP_DB"));
        break;
      } catch (const data::EDatabaseError&) {
        if (attempt >= UniqueNameAttempts) throw;
      }
    }
    db.SetPassword(Password);
    db.SetSilentMode(true);
  }

  result.FTable = std::make_unique<TZDXTable>(nullptr);
  TZDXTable& table = *result.FTable;
  table.SetSessionName(sessionName);
  // The new database's name is used only when a file is named. Otherwise the query's database name
  // is used, or an empty name when there is no query, even if a database was made.
  table.SetDatabaseName(!DatabaseFileName.empty() ? result.FDatabase->DatabaseName()
                                                  : (Query ? Query->DatabaseName() : std::string()));
  table.SetTableName(TableName);
  // The table is in memory when the statement said MEMORY or when the query itself runs in memory.
  if (InMemory || (Query != nullptr && Query->InMemory())) table.SetInMemory(true);
  return result;
}
