// The factories of the statement classes, one per class the driver dispatches to
// (TZDXSQLProcessor). Each makes its statement on the lexer's current command and
// parses it (TZDXSQLCommand::Create<T>), with the current token where the dispatch
// leaves it:
// - Union, Insert, Update, Delete, TruncateTable, StartTransaction, Commit,
//   Rollback: on the first token (SELECT or '(' for Union);
// - CreateTable, CreateIndex, DropTable, DropIndex, AlterTable: on the second
//   token (TABLE, UNIQUE or INDEX);
// - RenameTable: on the table name (after RENAME or RENAME TABLE).
//
// Each factory is defined beside its statement class.
//
// Thread safety: as the statements.
#pragma once

#include <memory>

class TZDXDataSet;
class TZDXLexer;
class TZDXSQLCommand;

using TZDXSQLStatementFactory = std::unique_ptr<TZDXSQLCommand> (*)(TZDXLexer& Lexer,
                                                                    TZDXDataSet* Query);

std::unique_ptr<TZDXSQLCommand> ZDXCreateSQLUnion(TZDXLexer& Lexer, TZDXDataSet* Query);
std::unique_ptr<TZDXSQLCommand> ZDXCreateSQLInsert(TZDXLexer& Lexer, TZDXDataSet* Query);
std::unique_ptr<TZDXSQLCommand> ZDXCreateSQLUpdate(TZDXLexer& Lexer, TZDXDataSet* Query);
std::unique_ptr<TZDXSQLCommand> ZDXCreateSQLDelete(TZDXLexer& Lexer, TZDXDataSet* Query);
std::unique_ptr<TZDXSQLCommand> ZDXCreateDDLCreateTable(TZDXLexer& Lexer, TZDXDataSet* Query);
std::unique_ptr<TZDXSQLCommand> ZDXCreateDDLCreateIndex(TZDXLexer& Lexer, TZDXDataSet* Query);
std::unique_ptr<TZDXSQLCommand> ZDXCreateDDLDropTable(TZDXLexer& Lexer, TZDXDataSet* Query);
std::unique_ptr<TZDXSQLCommand> ZDXCreateDDLDropIndex(TZDXLexer& Lexer, TZDXDataSet* Query);
std::unique_ptr<TZDXSQLCommand> ZDXCreateDDLAlterTable(TZDXLexer& Lexer, TZDXDataSet* Query);
std::unique_ptr<TZDXSQLCommand> ZDXCreateDDLRenameTable(TZDXLexer& Lexer, TZDXDataSet* Query);
std::unique_ptr<TZDXSQLCommand> ZDXCreateDDLTruncateTable(TZDXLexer& Lexer, TZDXDataSet* Query);
std::unique_ptr<TZDXSQLCommand> ZDXCreateSQLStartTransaction(TZDXLexer& Lexer, TZDXDataSet* Query);
std::unique_ptr<TZDXSQLCommand> ZDXCreateSQLCommit(TZDXLexer& Lexer, TZDXDataSet* Query);
std::unique_ptr<TZDXSQLCommand> ZDXCreateSQLRollback(TZDXLexer& Lexer, TZDXDataSet* Query);

// The driver's dispatch table: the factory of each statement class. A test may
// hand a driver a table of its own to stand in for statement classes.
struct TZDXSQLStatementFactories {
  TZDXSQLStatementFactory Union = ZDXCreateSQLUnion;
  TZDXSQLStatementFactory Insert = ZDXCreateSQLInsert;
  TZDXSQLStatementFactory Update = ZDXCreateSQLUpdate;
  TZDXSQLStatementFactory Delete = ZDXCreateSQLDelete;
  TZDXSQLStatementFactory CreateTable = ZDXCreateDDLCreateTable;
  TZDXSQLStatementFactory CreateIndex = ZDXCreateDDLCreateIndex;
  TZDXSQLStatementFactory DropTable = ZDXCreateDDLDropTable;
  TZDXSQLStatementFactory DropIndex = ZDXCreateDDLDropIndex;
  TZDXSQLStatementFactory AlterTable = ZDXCreateDDLAlterTable;
  TZDXSQLStatementFactory RenameTable = ZDXCreateDDLRenameTable;
  TZDXSQLStatementFactory TruncateTable = ZDXCreateDDLTruncateTable;
  TZDXSQLStatementFactory StartTransaction = ZDXCreateSQLStartTransaction;
  TZDXSQLStatementFactory Commit = ZDXCreateSQLCommit;
  TZDXSQLStatementFactory Rollback = ZDXCreateSQLRollback;
};
