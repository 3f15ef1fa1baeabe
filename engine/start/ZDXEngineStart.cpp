// The engine's start, its one registration point: the layers below the SQL engine
// know it only through seams they declare themselves, and this is where the SQL
// engine's services are plugged into them (ZDXSQLServices.h); so is the table
// component's copy into the database component's rebuild (ZDXRebuildTableCopy.h).
#include <string_view>

#include "engine/access/base/ZDXSQLServices.h"
#include "engine/access/components/ZDXQuery.h"
#include "engine/access/components/ZDXTableRebuildCopy.h"
#include "engine/access/dataset/ZDXProviderQuery.h"
#include "engine/access/session/ZDXRebuildTableCopy.h"
#include "engine/sql/expr/ZDXExprServices.h"
#include "engine/sql/lexer/ZDXLexerReservedWords.h"
#include "engine/sql/statements/ZDXSQLProcessor.h"

void ZDXStartEngine() {
  // Before any table opens: filters, Locate and expression defaults need them.
  ZDXStartExpressionServices();
  // Provider statements run in query components.
  if (ZDXProviderQueryFactory() == nullptr) ZDXSetProviderQueryFactory(&TZDXQuery::CreateProviderQuery);
  TZDXSQLServices services;
  services.CreateQueryDriver = &ZDXCreateQueryDriver;
  services.IsReservedWord = [](std::string_view Word) { return FindReservedWord(Word) >= 0; };
  ZDXSetSQLServices(services);
  // A database's rebuild copies its tables with the table component.
  ZDXSetRebuildTableCopier(&ZDXCopyTableForRebuild);
}
