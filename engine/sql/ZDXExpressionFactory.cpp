/*
 * Expressions parsed against a cursor get their nodes from this factory. OpenAutoincTable opens
 * the named table with a new read-only local cursor in the stored session. It wraps the cursor in
 * TCursorAutoincTable, which looks up column types and last autoincrement values by name and
 * closes the cursor when destroyed. CreateSubquery always throws, citing the current token's text,
 * line and column.
 */
#include "engine/sql/ZDXExpressionFactory.h"

#include "engine/sql/ZDXSQLErrors.h"
#include "engine/storage/local/ZDXLocalCursor.h"
#include "engine/storage/values/ZDXBaseDefs.h"

namespace {

// A table opened read-only for its last automatic-increment values.
class TCursorAutoincTable final : public TZDXAutoincTable {
 public:
  explicit TCursorAutoincTable(std::unique_ptr<TZDXLocalCursor> Cursor)
      : FCursor(std::move(Cursor)) {}
  // CloseTable errors are swallowed, so that no exception leaves the destructor.
  ~TCursorAutoincTable() override {
    try {
      FCursor->CloseTable();
    } catch (...) {
      // Closing a read-only cursor changes nothing that could be lost.
    }
  }
  // An unknown name gives aftUnknown here, while LastAutoincValue raises
  // ZDXErrExprSystemFieldNotFound instead.
  TZDXAdvancedFieldType ColumnType(const std::string& ColumnName) override {
    const std::int32_t no = FCursor->FieldDefs().GetDefNumberByName(ColumnName);
    return no < 0 ? aftUnknown : FCursor->FieldDefs().GetDef(no)->AdvancedFieldType();
  }
  std::int64_t LastAutoincValue(const std::string& ColumnName) override {
    const std::int32_t no = FCursor->FieldDefs().GetDefNumberByName(ColumnName);
    if (no < 0) throw EZDXException(ZDXErrExprSystemFieldNotFound, {ColumnName});
    return FCursor->LastAutoincValue(no);
  }

 private:
  std::unique_ptr<TZDXLocalCursor> FCursor;
};

}  // namespace

TZDXExprNodePtr TZDXCursorExprNodeFactory::CreateSubquery(TZDXLexer& Lexer, bool /*MustHaveOneField*/,
                                                          bool /*MustHaveOneRow*/) {
  TToken token;
  Lexer.GetCurrentToken(token);
  throw EZDXException(ZDXErrParseSubqueryUnavailable, {token.Text, token.LineNum, token.ColumnNum});
}

std::unique_ptr<TZDXAutoincTable> TZDXCursorExprNodeFactory::OpenAutoincTable(
    const std::string& /*SessionName*/, const std::string& /*DatabaseName*/,
    const std::string& TableName, bool InMemory) {
  // No table is opened without a session or for an in-memory table, and the caller then gets
  // nullptr.
  if (FSession == nullptr || InMemory) return nullptr;
  auto cursor = std::make_unique<TZDXLocalCursor>();
  // Session, name and read-only mode must be set before the open. InternalInitFieldDefs afterwards
  // fills the field definitions that the by-name lookups use.
  cursor->SetSession(FSession);
  cursor->SetTableName(TableName);
  cursor->SetReadOnly(true);
  TZDXFieldDefs fields;
  TZDXIndexDefs indexes;
  TZDXConstraintDefs constraints;
  cursor->OpenTableByFieldDefs(fields, indexes, constraints);
  cursor->InternalInitFieldDefs();
  return std::make_unique<TCursorAutoincTable>(std::move(cursor));
}
