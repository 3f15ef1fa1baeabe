// TZDXSQLInsert: the INSERT statement.
//
//   INSERT INTO [MEMORY] [file .] table [PASSWORD text] [(columns)]
//     VALUES (values) {, (values)}
//   INSERT INTO [MEMORY] [file .] table [PASSWORD text] [(columns)] [(] query [)]
//
// VALUES rows are written through a table component opened on the target, one
// Insert and Post per row; with a column list every row must hold as many values
// as the list has names (checked for each row while parsing, so no row of another
// width ever lands by position). A query's rows are first copied into a temporary
// snapshot table, so INSERT INTO t SELECT * FROM t reads only the rows that were
// there before; a snapshot that cannot be copied fully raises with the copy's log
// instead of inserting fewer rows. Outside a transaction the query form locks the
// target and groups its rows into one batch update, cancelled on an error.
//
// Ownership: the statement owns its value expressions and its internal query.
//
// Thread safety: a statement is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statements/ZDXSQLCommand.h"

class TZDXSQLExpression;
class TZDXSQLSelect;
class TZDXStatementUndo;
class TZDXVariant;
class TZDXSQLInsert;

// The table the VALUES inserts of one run of a script write: kept open from one
// INSERT to the next while they name the same table, so that a script of INSERTs
// opens its table once rather than once per statement (an open reads the table's
// definitions, files and counts anew). The run's driver closes it before any
// other command runs (which may change or drop the table, or end a transaction)
// and when the run ends; an INSERT that fails closes it as well.
class TZDXInsertTarget {
 public:
  TZDXInsertTarget() = default;
  ~TZDXInsertTarget() { Close(); }
  TZDXInsertTarget(const TZDXInsertTarget&) = delete;
  TZDXInsertTarget& operator=(const TZDXInsertTarget&) = delete;

  // The open table Insert writes for Query: the kept one when it is the same,
  // else the kept one is closed and Insert's table opened.
  TZDXTable& Open(TZDXDataSet* Query, const TZDXSQLInsert& Insert);
  void Close() noexcept;

 private:
  std::string FKey;
  TZDXTableComponent FComponent;
};

class TZDXSQLInsert final : public TZDXSQLCommand {
 public:
  TZDXSQLInsert(TZDXLexer& Lexer, TZDXDataSet* Query);
  ~TZDXSQLInsert() override;

  void Parse() override;
  void ExecSQL(TZDXDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
               TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;
  // A VALUES insert writes through Target (not owned; nullptr: a table of its own,
  // opened and closed by ExecSQL).
  void KeepTargetIn(TZDXInsertTarget* Target) { LTarget = Target; }

  std::string TableName;
  std::string DatabaseFileName;
  std::string Password;
  // The column list; empty when none was given.
  std::vector<std::string> FieldNames;
  // One list of value expressions per VALUES row.
  std::vector<std::vector<std::unique_ptr<TZDXSQLExpression>>> FieldValues;
  // The query of INSERT ... SELECT; nullptr for VALUES.
  std::unique_ptr<TZDXSQLSelect> InternalSelecter;

 private:
  void ParseTarget();
  void ParseColumnList();
  void ParseValues();
  void ParseSelect();
  // The current token must be the last of the command (20260 otherwise).
  void ExpectEnd();
  // VALUES rows: all of them or none (ZDXSQLStatementUndo.h).
  void InsertValues(TZDXTable& Target);
  // Each VALUES row's values, computed (a nullptr where a value is undefined).
  using TRowValues = std::vector<std::vector<std::unique_ptr<TZDXVariant>>>;
  // Inserts the rows, each one noted in Undo when given; their values are
  // Computed's when given, else computed row by row.
  void InsertValueRows(TZDXTable& Target, TZDXStatementUndo* Undo, const TRowValues* Computed);
  // Runs Rows (which inserts into Target, noting each row) as one statement: all
  // of its rows or none.
  void InsertAtomically(TZDXTable& Target, const std::function<void(TZDXStatementUndo&)>& Rows);
  void InsertSelected(TZDXDataSet* Query, bool IsRoot, bool& ReadOnly, TZDXTable& Target);

  // Where the column list starts: the position a query result of another width
  // is reported at.
  std::int32_t FColumnsLine = 0;
  std::int32_t FColumnsColumn = 0;
  TZDXInsertTarget* LTarget = nullptr;  // not owned
};
