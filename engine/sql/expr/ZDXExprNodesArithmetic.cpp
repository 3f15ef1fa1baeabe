// The arithmetic operators and concatenation.
#include <cmath>
#include <limits>
#include <type_traits>

#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExprValues.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/values/ZDXVariantConvert.h"
#include "platform/rtl/ByteOrder.h"

namespace {

// One step of integer arithmetic in the storage type T the two operands promote
// to, as TZDXVariant does it: signed results must fit T, unsigned ones wrap in its
// width. False when the step is one the value arithmetic must do itself (an
// overflow or a division by zero, which it reports).
template <typename T>
bool IntegerStep(std::int64_t a, std::int64_t b, char op, std::int64_t& r) {
  // Both operands are first brought to T; one that does not fit is the value
  // conversion's to report.
  constexpr std::int64_t lo = static_cast<std::int64_t>(std::numeric_limits<T>::min());
  constexpr std::int64_t hi = std::is_same_v<T, std::uint64_t>
                                  ? INT64_MAX
                                  : static_cast<std::int64_t>(std::numeric_limits<T>::max());
  if (a < lo || a > hi || b < lo || b > hi) return false;
  if constexpr (std::is_unsigned_v<T>) {
    const std::uint64_t x = static_cast<std::uint64_t>(a), y = static_cast<std::uint64_t>(b);
    std::uint64_t z;
    switch (op) {
      case '+': z = x + y; break;
      case '*': z = x * y; break;
      default:
        if (y == 0) return false;
        z = x / y;
    }
    r = static_cast<T>(z);
    return true;
  } else {
    bool overflow;
    switch (op) {
      case '+': overflow = __builtin_add_overflow(a, b, &r); break;
      case '*': overflow = __builtin_mul_overflow(a, b, &r); break;
      default:
        if (b == 0 || (a == INT64_MIN && b == -1)) return false;
        r = a / b;
        overflow = false;
    }
    return !overflow && r >= std::numeric_limits<T>::min() && r <= std::numeric_limits<T>::max();
  }
}

bool IntegerStep(TZDXBaseFieldType Type, std::int64_t a, std::int64_t b, char op, std::int64_t& r) {
  switch (Type) {
    case bftSignedInt8: return IntegerStep<std::int8_t>(a, b, op, r);
    case bftSignedInt16: return IntegerStep<std::int16_t>(a, b, op, r);
    case bftSignedInt32: return IntegerStep<std::int32_t>(a, b, op, r);
    case bftSignedInt64: return IntegerStep<std::int64_t>(a, b, op, r);
    case bftUnsignedInt8: return IntegerStep<std::uint8_t>(a, b, op, r);
    case bftUnsignedInt16: return IntegerStep<std::uint16_t>(a, b, op, r);
    case bftUnsignedInt32: return IntegerStep<std::uint32_t>(a, b, op, r);
    default: return false;
  }
}

// Value := N in storage type Type (an integer type N fits); Value's buffer is
// reused while the type stays, so row after row nothing is allocated.
void StoreInteger(TZDXVariant& Value, TZDXBaseFieldType Type, std::int64_t N) {
  PrepareResult(Value, Type);
  switch (Type) {
    case bftSignedInt8: Value.SetAsShortint(static_cast<std::int8_t>(N)); break;
    case bftSignedInt16: Value.SetAsSmallint(static_cast<std::int16_t>(N)); break;
    case bftSignedInt32: Value.SetAsInteger(static_cast<std::int32_t>(N)); break;
    case bftSignedInt64: Value.SetAsInt64(N); break;
    case bftUnsignedInt8: Value.SetAsByte(static_cast<std::uint8_t>(N)); break;
    case bftUnsignedInt16: Value.SetAsWord(static_cast<std::uint16_t>(N)); break;
    default: Value.SetAsCardinal(static_cast<std::uint32_t>(N)); break;
  }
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
// in registers with the value arithmetic's promotion, type and overflow rules, and
// only the result is stored, into a buffer kept from row to row. From the first
// operand of another type, or a step the value arithmetic must report, on, the
// value arithmetic goes on with the result so far.
void TZDXExprNodeArithmetic::EvaluateOperator(char Op) {
  const TZDXVariant* first = Children[0]->GetDataValue();
  TZDXBaseFieldType type = first->DataType();
  std::int64_t n = 0;
  double d = 0;
  const bool integer = ReadExprInteger(*first, n);
  bool inRegisters = integer || (type == bftDouble && ReadExprDouble(*first, d));
  std::size_t i = 1;
  const TZDXVariant* pending = nullptr;  // evaluated, not yet applied
  while (inRegisters && i < Children.size()) {
    const TZDXVariant* v = Children[i]->GetDataValue();
    const TZDXBaseFieldType promoted = GetResultBaseFieldType(type, v->DataType(), false);
    std::int64_t b = 0;
    double e = 0;
    bool done = false;
    if (IsIntegerBaseFieldType(promoted) && ReadExprInteger(*v, b)) {
      std::int64_t r = 0;
      done = IntegerStep(promoted, n, b, Op, r);
      if (done) n = r;
    } else if (promoted == bftDouble && ReadExprDouble(*v, e)) {
      double a = d;
      if (IsIntegerBaseFieldType(type)) a = static_cast<double>(n);
      double r = 0;
      done = DoubleStep(a, e, Op, r);
      if (done) d = r;
    }
    if (!done) {
      pending = v;
      break;
    }
    type = promoted;
    ++i;
  }
  if (inRegisters) {
    if (IsIntegerBaseFieldType(type)) {
      StoreInteger(Value, type, n);
    } else {
      PrepareResult(Value, bftDouble);
      Value.SetAsDouble(d);
    }
  } else {
    CopyExprValue(Value, *first);
  }
  for (; i < Children.size(); ++i) {
    const TZDXVariant& v = pending != nullptr ? *pending : *Children[i]->GetDataValue();
    pending = nullptr;
    if (Op == '+')
      Value.Add(v);
    else if (Op == '*')
      Value.Mul(v);
    else
      Value.Division(v);
  }
}

TZDXVariant* TZDXExprNodeArithmetic::GetDataValue() {
  switch (Operator) {
    case doADD:
      EvaluateOperator('+');
      break;
    case doSUB: {
      // An unsigned value is negated into a wider signed type: negated in its own
      // width it would wrap, and a subtraction (which adds the negation) with it.
      const TZDXVariant* v = Children[0]->GetDataValue();
      const TZDXBaseFieldType type = NegationType(v->DataType());
      std::int64_t n = 0;
      if (type != v->DataType() && ReadExprInteger(*v, n)) {
        StoreInteger(Value, type, -n);
        break;
      }
      CopyExprValue(Value, *v);
      Value.InvertValue();
      break;
    }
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
