// LASTAUTOINC, ROWNUM and MIMETOBIN.
#include "engine/foundation/ZDXDecUtilFormats.h"
#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExprValues.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"

TZDXExprNodeSystem::TZDXExprNodeSystem(TZDXDataOperator Op, std::string SessionName,
                                       std::string DatabaseName, std::string TableName,
                                       std::string ColumnName, bool InMemory,
                                       std::unique_ptr<TZDXAutoincTable> Table)
    : TZDXExprNode(Op, false, false), FSessionName(std::move(SessionName)),
      FDatabaseName(std::move(DatabaseName)), FTableName(std::move(TableName)),
      FColumnName(std::move(ColumnName)), FInMemory(InMemory), FTable(std::move(Table)) {
  // Only LASTAUTOINC needs the column's type. Without an opened table, or with a column the table
  // does not know, the node is not built and the error names the column.
  if (Op == doLASTAUTOINC) {
    FFieldType = FTable ? FTable->ColumnType(FColumnName) : aftUnknown;
    if (FFieldType == aftUnknown) throw EZDXException(ZDXErrExprSystemFieldNotFound, {FColumnName});
  }
}

TZDXVariant* TZDXExprNodeSystem::GetDataValue() {
  switch (Operator) {
    case doLASTAUTOINC:
      // Clear sets the column's base type before the value is stored, so the result carries the
      // autoinc column's type rather than a plain 64-bit one.
      Value.Clear(AdvancedToBaseFieldType(FFieldType));
      Value.SetAsInt64(FTable->LastAutoincValue(FColumnName));
      break;
    case doROWNUM:
      // The row number is a 32-bit integer and never wraps.
      if (FRowNumValue == INT32_MAX)
        throw EZDXException(ZDXErrExprNumericRange, {std::string("ROWNUM")});
      // Each call advances the counter, so every evaluation of the node yields the next number.
      ++FRowNumValue;
      PrepareResult(Value, bftSignedInt32);
      Value.SetAsInteger(FRowNumValue);
      break;
    default:
      throw EZDXException(ZDXErrExprSystemOperator, {GetOperatorText(Operator)});
  }
  return &Value;
}

TZDXAdvancedFieldType TZDXExprNodeSystem::GetDataType() {
  switch (Operator) {
    case doLASTAUTOINC: return FFieldType;
    case doROWNUM: return aftInteger;
    default:
      throw EZDXException(ZDXErrExprSystemOperator, {GetOperatorText(Operator)});
  }
}

TZDXVariant* TZDXExprNodeBlob::GetDataValue() {
  const TZDXVariant* v = Children[0]->GetDataValue();
  // A NULL text is converted as the empty text.
  const std::string text = v->IsNull() ? std::string() : v->AsAnsiString();
  // The text is passed through the MIME64 string format to get the bytes.
  const std::string bytes = TStringFormat_MIME64::Class()->ToStr(
      text.data(), static_cast<std::int32_t>(text.size()));
  // Value is cleared to a blob first, so an empty conversion leaves a NULL blob and no data from
  // an earlier row.
  Value.Clear(bftBlob);
  // The empty value is NULL, as everywhere in the engine.
  if (!bytes.empty())
    Value.SetData(bytes.data(), static_cast<std::int32_t>(bytes.size()), bftBlob, true);
  return &Value;
}
