// TZDXSQLCommand: the base of every statement class. A statement object stands
// for one command of the driver's lexer: it holds the lexer, the current token and
// the query dataset it runs for, and offers the token operations and name parsers
// that all statement parsers share (next token of given kinds, alias, table
// reference, name list, column list) and the table components through which a
// statement reaches a named table.
//
// Creating a statement parses it, so every syntax error of a command is raised
// while its object is made. C++ does not dispatch a virtual call from a base
// constructor to the derived class, so a statement is made in two phases by
// Create<T>, which constructs and then calls Parse; a half-parsed object never
// reaches the caller. Constructors of statement classes take (Lexer, Query), read
// nothing beyond the base's and parse nothing.
//
// Ownership: the lexer and the query dataset are not owned and must outlive the
// statement (the driver keeps its lexer until the next run; sub-query nodes of
// expressions keep pointers into its tokens). TZDXTableComponent owns the table
// and database components CreateTableComponent makes.
//
// Thread safety: a statement is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/sql/lexer/ZDXLexer.h"

class TZDXAO;
class TZDXAOColumns;
class TZDXCursor;
class TZDXDataSet;
class TZDXDatabase;
class TZDXTable;
struct TZDXFields;

// The table and database components of one table a statement works on. The
// database component is always made; the table uses it only when a database file
// was named. Frees the table before the database component it may refer to.
class TZDXTableComponent {
 public:
  TZDXTableComponent();
  ~TZDXTableComponent();
  TZDXTableComponent(TZDXTableComponent&& Other) noexcept;
  TZDXTableComponent& operator=(TZDXTableComponent&& Other) noexcept;
  TZDXTableComponent(const TZDXTableComponent&) = delete;
  TZDXTableComponent& operator=(const TZDXTableComponent&) = delete;

  TZDXTable* Table() const { return FTable.get(); }
  TZDXDatabase* Database() const { return FDatabase.get(); }
  // The table leaves the holder (an operator that owns its table takes it); the
  // database component stays and must outlive the table's use.
  std::unique_ptr<TZDXTable> TakeTable();
  // The database component leaves the holder.
  std::unique_ptr<TZDXDatabase> TakeDatabase();
  // Frees the table, then the database component (each when present).
  void Free();

 private:
  friend class TZDXSQLCommand;
  std::unique_ptr<TZDXDatabase> FDatabase;
  std::unique_ptr<TZDXTable> FTable;
};

class TZDXSQLCommand {
 public:
  virtual ~TZDXSQLCommand();
  TZDXSQLCommand(const TZDXSQLCommand&) = delete;
  TZDXSQLCommand& operator=(const TZDXSQLCommand&) = delete;

  // Makes a T on the lexer's current command with Token on its current token and
  // parses it (T::Parse); the syntax errors of the command pass out and no object
  // is left. T's constructor is T(TZDXLexer& Lexer, TZDXDataSet* Query).
  template <class T>
  static std::unique_ptr<T> Create(TZDXLexer& Lexer, TZDXDataSet* Query) {
    std::unique_ptr<T> Command(new T(Lexer, Query));
    Command->Parse();
    return Command;
  }

  // Parses the command from the current token.
  virtual void Parse() = 0;
  // Runs the statement for Query. IsRoot: run by the driver (or as a sub-query by
  // an expression); ReadOnly receives whether the result may be edited;
  // ParentQueryAO and ParentCursor give the enclosing query's operator and row for
  // correlated sub-queries (nullptr from the driver).
  virtual void ExecSQL(TZDXDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                       TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) = 0;
  // The cursor of the result table (owned by the statement); nullptr here.
  virtual TZDXCursor* GetResultCursor();
  // The dataset of the result table (owned by the statement); nullptr here.
  virtual TZDXDataSet* GetResultDataset();

  // --- token operations
  // Token := the lexer's current (next) token; False at the end of the command
  // (Token.TokenType is then tktNone).
  bool GetCurrentToken();
  bool GetNextToken();
  // GetNextToken. NativeErrorCode -1 only answers that. Otherwise the end of the
  // command raises 30161 at the last token, and a token whose kind is not in
  // TokenTypes (when not empty) raises NativeErrorCode with ErrorMsg formatted with
  // the token's text, line and column ("%s", "%d", "%d"). True for an accepted token.
  bool GetNextTokenOfTypes(TTokenTypes TokenTypes, std::int32_t NativeErrorCode,
                           const char* ErrorMsg);
  bool GetNextTokenOfTypes(TTokenTypes TokenTypes, const TZDXError& Error) {
    return GetNextTokenOfTypes(TokenTypes, Error.Code, Error.Text);
  }
  // Raises Error formatted with Token's text, line and column.
  [[noreturn]] void RaiseAtToken(const TZDXError& Error) const;

  // --- name parsers
  // An alias at the current token: AS and a word, quoted text, bracketed name or
  // parameter (else 30177), or without AS a plain word (tktString), a bracketed
  // name or a parameter. A parameter gives its value as text. Moves past the alias
  // and answers True; False without moving when there is none.
  bool CheckPseudonym(std::string& Pseudonym);
  // [MEMORY] [file "."] table [alias] [PASSWORD text] from the current token; the
  // outputs start empty and False; 30230, 30231, 30238.
  void ParseTableName(std::string& DatabaseFileName, std::string& TableName, bool& InMemory,
                      std::string& Password, std::string& Pseudonym);
  // Names (word, quoted text, bracketed name) separated by commas, appended to
  // List: 10408 without a first name, 10406 after a comma. The token after the
  // last name stays current.
  void ParseNameList(std::vector<std::string>& List);
  // Column references separated by commas, appended to Fields as plain columns:
  // 10409 for an item that is no column, 10410 after a comma.
  void ParseFieldList(TZDXFields& Fields);

  // --- table components
  // The components through which a statement reaches table TableName: a database
  // component named "TEMP_DB" + a GUID for DatabaseFileName (copying the query's
  // database component's MultiUser and DisableTempFiles, silent, with Password)
  // and a table of that database when a file was given, else of the query's
  // database; in memory when asked or when the query is. UnusedDatabase False: no
  // database component is made where the table is the query's database's (a file
  // named, or no query, still makes one).
  static TZDXTableComponent CreateTableComponent(TZDXDataSet* Query,
                                                 const std::string& DatabaseFileName,
                                                 bool InMemory, const std::string& Password,
                                                 const std::string& TableName,
                                                 bool UnusedDatabase = true);

  TZDXLexer* LLex;      // not owned
  TToken Token;         // the current token
  TZDXDataSet* LQuery;  // the query dataset (not owned); may be nullptr in tests
  std::int32_t RowsAffected = 0;
  bool IntoMemory = false;

 protected:
  // Stores both and reads the current token into Token; parses nothing.
  TZDXSQLCommand(TZDXLexer& Lexer, TZDXDataSet* Query);

  // The text of a name token: a parameter's value as text, a password's text
  // (redacted in the token), else the token text. Read passwords only through it.
  static std::string NameOfToken(const TToken& Tok);
};
