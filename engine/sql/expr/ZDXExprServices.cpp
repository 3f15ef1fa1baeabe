/*
 * Supplies the storage engine's expression services: CreateExpression hands out a new SQL
 * expression, and DefaultValueIsExpression parses a non-null, non-empty string default to decide
 * whether it is evaluated.
 */
#include "engine/sql/expr/ZDXExprServices.h"

#include "engine/sql/expr/ZDXExpr.h"
#include "engine/storage/values/ZDXVariant.h"

std::unique_ptr<TZDXExpression> TZDXSQLExpressionServices::CreateExpression() {
  return std::make_unique<TZDXSQLExpression>();
}

bool TZDXSQLExpressionServices::DefaultValueIsExpression(const TZDXVariant& Value) {
  if (!Value.IsStringDataType() || Value.IsNull() || Value.AsAnsiString().empty()) return false;
  const std::u16string text = Value.AsWideString();
  TZDXSQLExpression expression;
  if (!expression.ParseForDefaultValueExpression(text) || expression.IsFieldsExpression())
    return false;
  const TZDXVariant* value = expression.GetValue(true);
  // The default 5 evaluates to its own text, so it stays a plain value.
  return value != nullptr && value->AsWideString() != text;
}

void ZDXStartExpressionServices() {
  static TZDXSQLExpressionServices services;
  SetExpressionServices(&services);
}
