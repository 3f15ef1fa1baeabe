// The arithmetic operators and concatenation.
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExprValues.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/values/ZDXVariantConvert.h"

namespace {

// One step of integer arithmetic in 64 bits (ArithmeticType); False where the
// value arithmetic must report it (a division by zero), and 30514 naming Written
// (the operator as the text has it) for a result outside 64 bits, the one
// quotient outside them (the smallest integer divided by -1) included.
bool IntegerStep(std::int64_t a, std::int64_t b, char op, char Written, std::int64_t& r) {
  bool overflow;
  switch (op) {
    case '+': overflow = __builtin_add_overflow(a, b, &r); break;
    case '-': overflow = __builtin_sub_overflow(a, b, &r); break;
    case '*': overflow = __builtin_mul_overflow(a, b, &r); break;
    default:
      if (b == 0) return false;
      overflow = a == INT64_MIN && b == -1;
      if (!overflow) r = a / b;
  }
  if (overflow) throw EZDXException(ZDXErrExprIntegerOverflow, {std::string(1, Written)});
  return true;
}

// The smallest integer divided by -1 in the value arithmetic: an overflow, as in
// the registers, not the division error the value arithmetic names it.
void CheckQuotient(const TZDXVariant& Dividend, const TZDXVariant& Divisor) {
  std::int64_t a = 0, b = 0;
  if (ReadExprInteger(Dividend, a) && ReadExprInteger(Divisor, b) && a == INT64_MIN && b == -1)
    throw EZDXException(ZDXErrExprIntegerOverflow, {std::string("/")});
}

// One step in double, as the value arithmetic computes it (in extended precision,
// rounded to double); False where it must report the step itself (a division by
// zero, a quotient too large for a double).
bool DoubleStep(double a, double b, char op, double& r) {
  const long double x = a, y = b;
  switch (op) {
    case '+': r = static_cast<double>(x + y); return true;
    case '*': r = static_cast<double>(x * y); return true;
    default:
      if (y == 0) return false;
      r = static_cast<double>(x / y);
      return !(std::isfinite(a) && std::isfinite(b) && !std::isfinite(r));
  }
}

}  // namespace

// +, * and / over the children in order. Integer and double operands are combined
// in registers with the value arithmetic's promotion rules, integers in 64 bits
// (ArithmeticType), and only the result is stored, into a buffer kept from row to
// row. From the first operand of another type, or a step the value arithmetic
// must report, on, the value arithmetic goes on with the result so far.
void TZDXExprNodeArithmetic::EvaluateOperator(char Op) {
  // a - b is a + (-b): a step that adds a negation is written as a subtraction.
  const auto subtracts = [&](std::size_t Child) { return Op == '+' && Children[Child]->Operator == doSUB; };
  const auto written = [&](std::size_t Child) { return subtracts(Child) ? '-' : Op; };
  const TZDXVariant* first = Children[0]->GetDataValue();
  TZDXBaseFieldType type = ArithmeticType(first->DataType());
  std::int64_t n = 0;
  double d = 0;
  const bool integer = ReadExprInteger(*first, n);
  bool inRegisters = integer || (type == bftDouble && ReadExprDouble(*first, d));
  std::size_t i = 1;
  const TZDXVariant* pending = nullptr;  // evaluated, not yet applied
  while (inRegisters && i < Children.size()) {
    // A subtraction steps with the operand of the negation: a - b fits 64 bits
    // where -b need not (b the smallest integer). An operand of another type
    // goes on negated, as written.
    bool minus = subtracts(i);
    auto* negation = minus ? static_cast<TZDXExprNodeArithmetic*>(Children[i].get()) : nullptr;
    const TZDXVariant* v = (minus ? negation->Children[0] : Children[i])->GetDataValue();
    if (minus && !v->IsNull() && !IsIntegerBaseFieldType(ArithmeticType(v->DataType())) &&
        ArithmeticType(v->DataType()) != bftDouble) {
      v = negation->Negate(*v);
      minus = false;
    }
    const TZDXBaseFieldType promoted = ArithmeticType(GetResultBaseFieldType(type, v->DataType(), false));
    std::int64_t b = 0;
    double e = 0;
    bool done = false;
    if (IsIntegerBaseFieldType(promoted) && ReadExprInteger(*v, b)) {
      std::int64_t r = 0;
      done = IntegerStep(n, b, minus ? '-' : Op, written(i), r);
      if (done) n = r;
    } else if (promoted == bftDouble && ReadExprDouble(*v, e)) {
      double a = d;
      if (IsIntegerBaseFieldType(type)) a = static_cast<double>(n);
      double r = 0;
      done = DoubleStep(a, minus ? -e : e, Op, r);
      if (done) d = r;
    }
    if (!done) {
      pending = minus ? negation->Negate(*v) : v;
      break;
    }
    type = promoted;
    ++i;
  }
  if (inRegisters) {
    if (IsIntegerBaseFieldType(type)) {
      PrepareResult(Value, bftSignedInt64);
      Value.SetAsInt64(n);
    } else {
      PrepareResult(Value, bftDouble);
      Value.SetAsDouble(d);
    }
  } else {
    CopyExprValue(Value, *first);
  }
  // An integer goes into the value arithmetic in 64 bits, so that it answers as
  // the registers do; only a result outside them overflows there.
  std::size_t at = i;
  try {
    for (; i < Children.size(); ++i) {
      at = i;
      const TZDXVariant& v = pending != nullptr ? *pending : *Children[i]->GetDataValue();
      pending = nullptr;
      WidenInteger(Value);
      if (subtracts(i) && !Value.IsNull() && Value.IsStringDataType())
        throw EZDXException(ZDXErrExprMinusNonNumeric, {std::string("-")});
      if (Op == '+')
        Value.Add(v);
      else if (Op == '*')
        Value.Mul(v);
      else {
        CheckQuotient(Value, v);
        Value.Division(v);
      }
    }
  } catch (const EIntOverflow&) {
    throw EZDXException(ZDXErrExprIntegerOverflow, {std::string(1, written(at))});
  }
  WidenInteger(Value);
}

TZDXVariant* TZDXExprNodeArithmetic::Negate(const TZDXVariant& Operand) {
  // Negated in 64 bits: -(-2147483648) is 2147483648, as SQLite's.
  std::int64_t n = 0;
  if (ReadExprInteger(Operand, n)) {
    if (n == INT64_MIN) throw EZDXException(ZDXErrExprIntegerOverflow, {std::string("-")});
    PrepareResult(Value, bftSignedInt64);
    Value.SetAsInt64(-n);
    return &Value;
  }
  // A text would go on negated into a sum, which joins texts: s - 1 read '5-1'.
  if (!Operand.IsNull() && Operand.IsStringDataType())
    throw EZDXException(ZDXErrExprMinusNonNumeric, {std::string("-")});
  CopyExprValue(Value, Operand);
  WidenInteger(Value);
  Value.InvertValue();
  return &Value;
}

TZDXVariant* TZDXExprNodeArithmetic::GetDataValue() {
  switch (Operator) {
    case doADD:
      EvaluateOperator('+');
      break;
    case doSUB:
      Negate(*Children[0]->GetDataValue());
      break;
    case doMUL:
      EvaluateOperator('*');
      break;
    case doDIV:
      EvaluateOperator('/');
      break;
    default:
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
  if (!Value.IsStringDataType()) Value.Cast(bftVarchar);
  for (std::size_t i = 1; i < Children.size(); ++i) Value.Add(*Children[i]->GetDataValue());
  return &Value;
}

void TZDXExprNodeStringFunction::CastChildTo(std::size_t Index, TZDXAdvancedFieldType Type) {
  TZDXExprNode* child = Children[Index].get();
  if (dynamic_cast<TZDXExprNodeCast*>(child) != nullptr || child->GetDataType() == Type) return;
  TZDXExprNodePtr old = ReplaceChild(Index, nullptr);
  Children[Index] = std::make_unique<TZDXExprNodeCast>(std::move(old), Type, nullptr);
}
