#include "engine/sql/expr/ZDXExprFactory.h"

#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/local/ZDXLocalCursor.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "engine/storage/values/ZDXBaseDefs.h"

namespace {

// A table opened read-only for its last automatic-increment values; Session, when
// given, is the connection made for it (to the in-memory database) and goes with it.
class TCursorAutoincTable final : public TZDXAutoincTable {
 public:
  TCursorAutoincTable(std::unique_ptr<TZDXLocalSession> Session, std::unique_ptr<TZDXLocalCursor> Cursor)
      : FSession(std::move(Session)), FCursor(std::move(Cursor)) {}
  ~TCursorAutoincTable() override {
    try {
      FCursor->CloseTable();
    } catch (...) {
      // Closing a read-only cursor changes nothing that could be lost.
    }
  }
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
  // Declared first: the cursor closes before its session disconnects.
  std::unique_ptr<TZDXLocalSession> FSession;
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
  // A table of the in-memory database is one of the process, whatever database
  // the expression was parsed for: it is read through a connection of its own.
  std::unique_ptr<TZDXLocalSession> own;
  TZDXBaseSession* session = FSession;
  if (InMemory) {
    own = std::make_unique<TZDXLocalSession>();
    own->SetDatabaseName("MEMORY");
    own->SetConnected(true);
    session = own.get();
  }
  if (session == nullptr) return nullptr;
  auto cursor = std::make_unique<TZDXLocalCursor>();
  cursor->SetSession(session);
  cursor->SetTableName(TableName);
  cursor->SetReadOnly(true);
  TZDXFieldDefs fields;
  TZDXIndexDefs indexes;
  TZDXConstraintDefs constraints;
  cursor->OpenTableByFieldDefs(fields, indexes, constraints);
  cursor->InternalInitFieldDefs();
  return std::make_unique<TCursorAutoincTable>(std::move(own), std::move(cursor));
}
