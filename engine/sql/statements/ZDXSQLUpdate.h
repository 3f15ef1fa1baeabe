// TZDXSQLUpdate: the UPDATE statement.
//
//   UPDATE [MEMORY] [file .] table [alias] [PASSWORD text]
//     SET column = value {, column = value} [WHERE condition]
//   UPDATE ... SET (column {, column}) = (row sub-query) [WHERE condition]
//
// The rows to change are selected by an internal query, SELECT * FROM the table
// WHERE the condition, run live: its result is the table component with the
// condition as its filter. The record ids of that result are collected first and
// the rows then changed one by one through a second table component, so a row
// whose change moves it within the scan's order is changed once. All values of a
// row are computed from the row as it was before any of them is stored (SET a = b,
// b = a swaps). Outside a transaction each attempt takes the table locks and one
// batch update; an attempt that fails on a lock (another user's record or table
// lock, or the table that could not be locked in time) is cancelled and tried
// again, up to 15 attempts 100 ms apart; any other error passes on at once.
//
// Ownership: the statement owns its value expressions, the row sub-query, the
// lexer holding the internal query's tokens and the internal query.
//
// Thread safety: a statement is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statements/ZDXSQLCommand.h"
#include "engine/storage/btree/ZDXPageFormat.h"
#include "engine/storage/values/ZDXVariant.h"

class TZDXSQLExpression;
class TZDXSQLSelect;
class TZDXStatementUndo;

class TZDXSQLUpdate final : public TZDXSQLCommand {
 public:
  TZDXSQLUpdate(TZDXLexer& Lexer, TZDXDataSet* Query);
  ~TZDXSQLUpdate() override;

  void Parse() override;
  void ExecSQL(TZDXDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
               TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;

  static constexpr std::int32_t AttemptCount = 15;
  static constexpr std::uint32_t AttemptPauseMs = 100;

  std::string DatabaseFileName;
  std::string TableName;
  std::string Password;
  std::vector<std::string> FieldNames;
  // One value per column of the column form.
  std::vector<std::unique_ptr<TZDXSQLExpression>> FieldValues;
  bool IsFieldValuesSubquery = false;
  std::unique_ptr<TZDXSQLExpression> FieldValuesSubqueryExpr;
  std::unique_ptr<TZDXSQLSelect> InternalSelecter;

 private:
  // The column name at the current token; table.column is read as column.
  std::string ParseColumnName();
  void ParseRowForm();
  void ParseColumnForm();
  void BuildInternalQuery();
  // Changes the rows of RecordIDs through Table; Changed counts the rows posted.
  // Undo (when given) notes each row's values before they change.
  void ChangeRows(TZDXTable& Table, const std::vector<TZDXPageItemID>& RecordIDs, std::int32_t& Changed,
                  TZDXStatementUndo* Undo);
  void ChangeRow(TZDXTable& Table, TZDXStatementUndo* Undo);

  std::unique_ptr<TZDXLexer> FSelectLexer;
  std::string FTablePseudonym;
  // The PASSWORD text's token of the table reference; tktNone when none.
  TToken FPasswordToken;
  // The values of the row being changed, copied before any is stored.
  std::vector<std::unique_ptr<TZDXVariant>> FRowValues;
};
