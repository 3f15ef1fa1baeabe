/*
 * Parses and runs ALTER TABLE and RENAME TABLE. Parse fills AlterType and the lists or new name
 * the chosen form needs. ExecSQL loads the table's structure, edits the restructure definitions or
 * renames through the table, and rebuilds the table with RestructureTable only for ADD, DROP and
 * MODIFY.
 */
#include "engine/sql/statements/ZDXDDLAlterTable.h"

#include <exception>

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/statements/ZDXDDLErrors.h"
#include "engine/sql/statements/ZDXSQLStatementFactories.h"

std::unique_ptr<TZDXSQLCommand> ZDXCreateDDLAlterTable(TZDXLexer& Lexer, TZDXDataSet* Query) {
  return TZDXSQLCommand::Create<TZDXDDLAlterTable>(Lexer, Query);
}

std::unique_ptr<TZDXSQLCommand> ZDXCreateDDLRenameTable(TZDXLexer& Lexer, TZDXDataSet* Query) {
  return TZDXSQLCommand::Create<TZDXDDLRenameTable>(Lexer, Query);
}

// --- parsing

void TZDXDDLAlterTable::Parse() {
  if (!GetNextToken()) throw EZDXException(ZDXErrDDLAlterTableBlank);
  ParseTableName(DatabaseName, TableName, IntoMemory, Password, TableAlias);
  ParseAlterType();
  switch (AlterType) {
    case atAdd:
    case atModify:
      ParseTableElements();
      break;
    case atDrop:
      ParseNameList(DropColumnNamesList);
      break;
    case atRenameColumn:
      ParseRenameColumn();
      break;
    case atRenameTable:
      // ParseAlterType stops on TO for a table rename, so this steps past TO to the new name.
      Advance();
      NewTableName = Token.Text;
      break;
  }
}

void TZDXDDLAlterTable::ParseAlterType() {
  // Each form starts with a reserved word. For ADD, DROP and MODIFY, the shared Advance at the end
  // steps past it. The RENAME cases return early, leaving the token on TO or on the old column
  // name.
  if (Token.TokenType != tktReservedWord) RaiseAtToken(ZDXErrDDLAlterKeywordWord);
  switch (Token.ReservedWord) {
    case rwADD:
      AlterType = atAdd;
      break;
    case rwDROP:
      AlterType = atDrop;
      break;
    case rwMODIFY:
      AlterType = atModify;
      break;
    case rwRENAME:
      Advance();
      if (TokenIsReservedWord(Token, rwTO)) {
        AlterType = atRenameTable;
        return;
      }
      AlterType = atRenameColumn;
      if (TokenIsReservedWord(Token, rwCOLUMN)) Advance();
      return;
    default:
      RaiseAtToken(ZDXErrDDLAlterKeyword);
  }
  Advance();
}

void TZDXDDLAlterTable::ParseRenameColumn() {
  // One old TO new pair is read per statement, one entry pushed to each list. The lists stay the
  // same length, so RenameColumns can pair them by index.
  RenameColumnOldNamesList.push_back(Token.Text);
  Advance();
  if (!TokenIsReservedWord(Token, rwTO))
    ZDXRaiseTokenExpected(ZDXErrDDLRenameColumnTo, "TO", Token);
  Advance();
  RenameColumnNewNamesList.push_back(Token.Text);
  GetNextToken();
}

void TZDXDDLRenameTable::Parse() {
  // The current token is already the table name, so it is read in place instead of advancing to
  // the next token.
  if (!GetCurrentToken()) throw EZDXException(ZDXErrDDLRenameTableBlank);
  AlterType = atRenameTable;
  ParseTableName(DatabaseName, TableName, IntoMemory, Password, TableAlias);
  if (!TokenIsReservedWord(Token, rwTO)) ZDXRaiseTokenExpected(ZDXErrDDLRenameTableTo, "TO", Token);
  Advance();
  NewTableName = Token.Text;
}

// --- execution

void TZDXDDLAlterTable::ExecSQL(TZDXDataSet* /*Query*/, bool /*IsRoot*/, bool /*RequestLive*/,
                                bool& /*ReadOnly*/, TZDXAOColumns* /*ParentQueryAO*/,
                                TZDXCursor* /*ParentCursor*/) {
  TZDXTableComponent component = PrepareTable(false);
  TZDXTable& table = *component.Table();
  try {
    // Opening reads the table's structure into the restructure definitions.
    table.Open();
    table.Close();
    switch (AlterType) {
      case atAdd:
        AddColumns(table);
        break;
      case atDrop:
        DropColumns(table);
        break;
      case atModify:
        ModifyColumns(table);
        break;
      case atRenameColumn:
        RenameColumns(table);
        break;
      case atRenameTable:
        table.RenameTable(NewTableName);
        break;
    }
    // Only the column edits go through the restructure definitions; the renames above took effect
    // directly.
    if (AlterType == atAdd || AlterType == atDrop || AlterType == atModify) {
      std::string log;
      if (!table.RestructureTable(log)) throw EZDXException(ZDXErrDDLRestructure, {log});
    }
  } catch (const std::exception& e) {
    // Any std::exception raised while opening, editing or rebuilding is rethrown as one ALTER
    // TABLE error carrying its message.
    throw EZDXException(ZDXErrDDLAlterTable, {std::string(e.what())});
  }
}

void TZDXDDLAlterTable::AddColumns(TZDXTable& T) {
  TZDXAdvFieldDefs& defs = T.RestructureFieldDefs();
  for (std::int32_t i = 0; i < SQLFieldDefs.GetCount(); ++i) {
    const TSQLFieldDef& def = *SQLFieldDefs.GetDef(i);
    // An existing name is an error unless the column is marked CreateIfNotExists. If ADD names a
    // and b, b exists and is so marked, a is added and b is left as it stands.
    if (defs.Find(def.FieldName) == nullptr) {
      CopyFieldDef(*defs.AddFieldDef(), def);
    } else if (!def.CreateIfNotExists) {
      throw EZDXException(ZDXErrDDLFieldExists, {def.FieldName});
    }
  }
  // This runs after the loop, so every added column is already in the definitions when the indexes
  // are applied.
  ApplyIndexes(T);
}

void TZDXDDLAlterTable::DropColumns(TZDXTable& T) {
  for (const std::string& name : DropColumnNamesList) T.RestructureFieldDefs().DeleteFieldDef(name);
}

void TZDXDDLAlterTable::ModifyColumns(TZDXTable& T) {
  for (std::int32_t i = 0; i < SQLFieldDefs.GetCount(); ++i) {
    const TSQLFieldDef& def = *SQLFieldDefs.GetDef(i);
    TZDXAdvFieldDef* existing = T.RestructureFieldDefs().Find(def.FieldName);
    // MODIFY never creates a column. Each named column must exist, and CopyFieldDef overwrites its
    // definition in place.
    if (existing == nullptr) throw EZDXException(ZDXErrDDLModifyNotFound, {def.FieldName});
    CopyFieldDef(*existing, def);
  }
  ApplyIndexes(T);
}

void TZDXDDLAlterTable::RenameColumns(TZDXTable& T) {
  for (std::size_t i = 0; i < RenameColumnOldNamesList.size(); ++i)
    T.RenameField(RenameColumnOldNamesList[i], RenameColumnNewNamesList[i]);
}
