// The arithmetic operators and concatenation.
#include "engine/sql/ZDXExprNodes.h"
#include "engine/sql/ZDXExprValues.h"
#include "engine/sql/ZDXSQLErrors.h"

// The result is built in the member Value, and its address is returned. Each child is evaluated in
// order. doADD and doMUL copy the first child and fold in every other child from left to right:
// children 2, 3 and 4 under doADD give 2, then 5, then 9.
TZDXVariant* TZDXExprNodeArithmetic::GetDataValue() {
  switch (Operator) {
    case doADD:
      CopyExprValue(Value, *Children[0]->GetDataValue());
      for (std::size_t i = 1; i < Children.size(); ++i) Value.Add(*Children[i]->GetDataValue());
      break;
    case doSUB:
      CopyExprValue(Value, *Children[0]->GetDataValue());
      Value.InvertValue();
      break;
    case doMUL:
      CopyExprValue(Value, *Children[0]->GetDataValue());
      for (std::size_t i = 1; i < Children.size(); ++i) Value.Mul(*Children[i]->GetDataValue());
      break;
    // The first child's value is divided by the second child's value.
    case doDIV:
      CopyExprValue(Value, *Children[0]->GetDataValue());
      Value.Division(*Children[1]->GetDataValue());
      break;
    default:
      // Operators from doABS to doSQRT are functions that EvaluateFunction computes. Any other
      // operator raises ZDXErrExprArithmeticOperator with the operator's text.
      if (Operator >= doABS && Operator <= doSQRT) {
        EvaluateFunction();
        break;
      }
      throw EZDXException(ZDXErrExprArithmeticOperator, {GetOperatorText(Operator)});
  }
  return &Value;
}

TZDXVariant* TZDXExprNodeStringFunction::GetDataValue() {
  if (Operator != doCONCAT) {
    EvaluateFunction();
    return &Value;
  }
  CopyExprValue(Value, *Children[0]->GetDataValue());
  // A non-string first operand is cast to varchar, so that every following Add joins onto text.
  if (!Value.IsStringDataType()) Value.Cast(bftVarchar);
  for (std::size_t i = 1; i < Children.size(); ++i) Value.Add(*Children[i]->GetDataValue());
  return &Value;
}

// The child at Index is wrapped in a cast node to Type unless it already is a cast node or already
// has that type. ReplaceChild detaches the old child, and the new cast node takes ownership of it.
void TZDXExprNodeStringFunction::CastChildTo(std::size_t Index, TZDXAdvancedFieldType Type) {
  TZDXExprNode* child = Children[Index].get();
  if (dynamic_cast<TZDXExprNodeCast*>(child) != nullptr || child->GetDataType() == Type) return;
  TZDXExprNodePtr old = ReplaceChild(Index, nullptr);
  Children[Index] = std::make_unique<TZDXExprNodeCast>(std::move(old), Type, nullptr);
}
