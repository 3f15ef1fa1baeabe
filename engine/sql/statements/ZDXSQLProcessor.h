// TZDXSQLProcessor: the statement driver of one query dataset. The query component
// hands it the SQL text and the parameter values; a run tokenizes the whole script
// (every lexical error is raised before any command runs), then walks the commands
// in order: each is dispatched on its first tokens to its statement class
// (ZDXSQLStatementFactories.h), parsed and executed before the next is parsed, so
// a syntax error in a later command leaves the earlier commands executed. The
// rows affected are summed over the commands; the result is the cursor of the
// last command.
//
// TZDXLocalSQLProcessor is the class the query component makes; it adds nothing.
//
// A query opened (OpenSingleQuery) keeps its parsed statement with the lexer when
// it may (TZDXKeptQuery): a later open of the same text with parameter values of
// the same kinds runs a copy of it instead of parsing again. A run that fails
// drops the kept statement.
//
// Ownership: the driver owns the parameters, the lexer of the last run, the kept
// query statement and the one live statement object, which owns its result. The
// lexer and the kept statement outlive Unprepare, for the query prepares the same
// driver again: tokenizing and parsing depend on the text and the parameter kinds
// alone, parameter values are bound again at each run. The cursor OpenQuery
// answers stays the statement's: it lives until the next run, CloseResult,
// Unprepare or the driver's destruction. The query dataset is not owned.
//
// Thread safety: a driver is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/access/base/ZDXQueryDriver.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/sql/statements/ZDXSQLCommand.h"
#include "engine/sql/statements/ZDXSQLInsert.h"
#include "engine/sql/statements/ZDXSQLKeptQuery.h"
#include "engine/sql/statements/ZDXSQLStatementFactories.h"

class TZDXCursor;
class TZDXDataSet;
class TZDXTable;

class TZDXSQLProcessor : public IZDXQueryDriver {
 public:
  // Query (not owned) is the query dataset the statements run for; may be nullptr
  // for statements that need none.
  explicit TZDXSQLProcessor(TZDXDataSet* Query);
  ~TZDXSQLProcessor() override;
  TZDXSQLProcessor(const TZDXSQLProcessor&) = delete;
  TZDXSQLProcessor& operator=(const TZDXSQLProcessor&) = delete;

  // Stores the text for the next run; the kept statement of another text is freed
  // and its lexer's tokens wait to be replaced by the next run's.
  void PrepareStatement(const std::string& SQLText) override;
  // Runs the whole text and answers the result cursor of the last command,
  // positioned on its first row; nullptr when the last command has no result.
  // 30145 for a script without a command; the dispatch's errors (30146 to 30154,
  // 30353) and 20260 for a token after a query.
  TZDXCursor* OpenQuery();
  // OpenQuery, dropping the cursor.
  void ExecuteQuery() override;
  // The query component's Open: one command, a query, checked before it runs.
  // A text of several commands raises 30542; a command that is no query is freed
  // unexecuted and nullptr answered.
  TZDXCursor* OpenSingleQuery() override;
  void ClearParams() override { FSQLParams.Clear(); }
  TZDXVariant* AddParam(const std::string& Name) override;
  // Parses the next command of the lexer into the live statement; False when there
  // is none. Called after NewRun by the runs above.
  bool ParseNextCommand();
  // Frees the statement, zeroes RowsAffected and tokenizes the stored text with
  // SQLParams. A lexer of the same text (of the last run, or kept by an earlier
  // driver of the query) is used again with the parameters bound anew instead.
  void NewRun();
  // Executes the live statement (parsed by ParseNextCommand) and adds its rows.
  // An INSERT of values writes the table the INSERT before it kept open when it
  // names the same one; any other command closes that table first.
  void ExecuteCommand();
  // The live statement (nullptr when none).
  TZDXSQLCommand* Statement() const { return FStatement.get(); }

  // Frees the live statement and its result (the kept query keeps the emptied
  // result table); the rest of the last run stays.
  void CloseResult() override;
  // Frees the live statement (the kept query keeps its result table) and resets
  // what a run left; the lexer and the kept query stay for the same text.
  void Unprepare() override;

  bool ReadOnly() const override { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool Value) override { FRequestLive = Value; }
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value) override { FInMemory = Value; }
  std::int64_t RowsAffected() const override { return FRowsAffected; }
  TZDXSQLParams& SQLParams() { return FSQLParams; }
  const std::string& SqlText() const { return FSqlText; }
  // The statement classes the dispatch makes (tests stand in their own).
  void SetStatementFactories(const TZDXSQLStatementFactories& Factories) {
    FFactories = Factories;
  }
  // The lexer of the last run (nullptr before the first).
  TZDXLexer* Lexer() const { return FLex.get(); }
  // The query statement kept for the runs of the same text (nullptr when none).
  const TZDXKeptQuery* KeptQuery() const { return FKeptQuery.get(); }

 private:
  // Makes the statement object for the command at the lexer's current (first)
  // token; answers whether it is a query.
  bool DispatchCommand();
  // The live statement's result cursor on its first row, or nullptr.
  TZDXCursor* FirstResultRow();
  // For a lexer of one command: the live statement := a copy of the kept query
  // statement when it serves this run; else the kept statement is dropped, the
  // lexer left before its first command and False answered.
  bool CopyKeptQuery();
  // After a query was parsed for OpenSingleQuery: the statement is kept when it
  // may be and the run goes on with a copy, offered Spare for its result and
  // Table for its lone table.
  void KeepQuery(std::unique_ptr<TZDXSpareResultTable> Spare, std::unique_ptr<TZDXTable> Table);
  // Before the live statement goes: the kept query keeps its plain temporary
  // result table, emptied, for the next run.
  void KeepResultTable();
  // Frees the live statement; a copy of the kept query goes back to it for the
  // next run.
  void DropStatement();

  TZDXDataSet* ZDXQuery;  // not owned
  bool FReadOnly = false;
  bool FRequestLive = false;
  bool FInMemory = false;
  std::int64_t FRowsAffected = 0;
  // The live statement is a query.
  bool FIsQuery = false;
  std::string FSqlText;
  TZDXSQLParams FSQLParams;
  TZDXSQLStatementFactories FFactories;
  // Declared before the statements: they and the result point into the lexer's
  // tokens, so they are destroyed first.
  std::unique_ptr<TZDXLexer> FLex;
  // The lexer of the text before, between PrepareStatement and the next run, which
  // tokenizes its text into it (the token lists' storage serves again).
  std::unique_ptr<TZDXLexer> FSpareLex;
  std::unique_ptr<TZDXKeptQuery> FKeptQuery;
  std::unique_ptr<TZDXSQLCommand> FStatement;
  // The live statement is a copy FKeptQuery made.
  bool FStatementKeptCopy = false;
  // The emptied result table of the text before, between PrepareStatement and the
  // new text's first open, which offers it to its result when the query is kept
  // (the layout decides whether it serves).
  std::unique_ptr<TZDXSpareResultTable> FSpareResult;
  // Likewise the closed component the text before kept for its lone table.
  std::unique_ptr<TZDXTable> FSpareTable;
  // The table consecutive INSERTs of the run write, open between them.
  TZDXInsertTarget FInsertTarget;
};

class TZDXLocalSQLProcessor final : public TZDXSQLProcessor {
 public:
  using TZDXSQLProcessor::TZDXSQLProcessor;
};

// A new driver for the query dataset Query (not owned; it must outlive the driver):
// the query component's driver factory, registered by the engine's start.
std::unique_ptr<IZDXQueryDriver> ZDXCreateQueryDriver(TZDXDataSet* Query);
