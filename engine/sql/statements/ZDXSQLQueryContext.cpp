// The expression parser's context for a statement's clauses.
#include "engine/sql/statements/ZDXSQLQueryContext.h"

#include "engine/access/dataset/ZDXDataSet.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/sql/statements/ZDXExprNodeSubquery.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"

namespace {

// The table LASTAUTOINC reads, opened read-only through a table component.
class TTableAutoincTable final : public TZDXAutoincTable {
 public:
  // Takes ownership of a table component that is already open; every call below reads through it.
  explicit TTableAutoincTable(std::unique_ptr<TZDXTable> Table) : FTable(std::move(Table)) {}
  ~TTableAutoincTable() override {
    // Close may throw, and the exception is caught so that destroying the wrapper never lets it
    // escape.
    try {
      FTable->Close();
    } catch (...) {
      // Closing a read-only table changes nothing that could be lost.
    }
  }
  // A column missing from the advanced field definitions answers aftUnknown instead of raising,
  // unlike LastAutoincValue.
  TZDXAdvancedFieldType ColumnType(const std::string& ColumnName) override {
    const TZDXAdvFieldDef* def = FTable->AdvFieldDefs().Find(ColumnName);
    return def == nullptr ? aftUnknown : def->DataType;
  }
  std::int64_t LastAutoincValue(const std::string& ColumnName) override {
    // An unknown column raises ZDXErrExprSystemFieldNotFound with its name before the table is
    // asked for a value.
    if (FTable->AdvFieldDefs().Find(ColumnName) == nullptr)
      throw EZDXException(ZDXErrExprSystemFieldNotFound, {ColumnName});
    return FTable->LastAutoincValue(ColumnName);
  }

 private:
  std::unique_ptr<TZDXTable> FTable;
};

}  // namespace

TZDXExprNodePtr TZDXStatementExprNodeFactory::CreateSubquery(TZDXLexer& Lexer, bool MustHaveOneField,
                                                             bool MustHaveOneRow) {
  return std::make_unique<TZDXExprNodeSubquery>(MustHaveOneField, MustHaveOneRow, LQuery, Lexer);
}

// If Open throws, the unique_ptr frees the unopened component and the error reaches the caller;
// only an opened table is wrapped.
std::unique_ptr<TZDXAutoincTable> TZDXStatementExprNodeFactory::OpenAutoincTable(
    const std::string& SessionName, const std::string& DatabaseName, const std::string& TableName,
    bool InMemory) {
  auto table = std::make_unique<TZDXTable>();
  table->SetSessionName(SessionName);
  table->SetDatabaseName(DatabaseName);
  table->SetTableName(TableName);
  table->SetInMemory(InMemory);
  table->SetReadOnly(true);
  table->Open();
  return std::make_unique<TTableAutoincTable>(std::move(table));
}

TZDXQueryContext::TZDXQueryContext(TZDXDataSet* Query) : FFactory(Query) {
  // The factory is bound before the early return, so a context without a query still builds nodes;
  // database, session and InMemory then keep FContext's own values.
  FContext.Factory = &FFactory;
  if (Query == nullptr) return;
  FContext.DatabaseName = Query->DatabaseName();
  FContext.SessionName = Query->SessionName();
  FContext.InMemory = Query->InMemory();
}
