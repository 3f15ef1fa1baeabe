// Executing a query statement: building its operator tree, locking and running
// it, INTO, and the read-only decision.
#include "engine/sql/ZDXSQLCursorCommand.h"
#include "engine/sql/ZDXSQLErrors.h"

void TZDXSQLCursorCommand::ExecSQL(TZDXDataSet* /*Query*/, bool /*IsRoot*/, bool /*RequestLive*/,
                                   bool& /*ReadOnly*/, TZDXAO* /*ParentQueryAO*/,
                                   TZDXCursor* /*ParentCursor*/) {
  throw EZDXException(ZDXErrSQLStatementUnavailable, {"SELECT", Token.LineNum, Token.ColumnNum});
}
