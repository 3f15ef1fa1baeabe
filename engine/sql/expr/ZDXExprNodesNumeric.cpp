// The numeric functions ABS .. SQRT of the arithmetic node.
//
// No function stores a NaN or an infinity: an argument outside a function's
// domain raises 30510 and a result beyond its type raises 30511. Integer results
// of ABS, SQR, ROUND, CEIL and FLOOR are 64-bit.
#include <cmath>
#include <cstdint>

#include "engine/sql/expr/ZDXDecimalRounding.h"
#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExprValues.h"
#include "engine/sql/lexer/ZDXLexerReservedWords.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/values/ZDXVariantText.h"
#include "platform/rtl/Random.h"

namespace {

const char* FunctionName(TZDXDataOperator Op) {
  switch (Op) {
    case doABS: return "ABS";
    case doACOS: return "ACOS";
    case doASIN: return "ASIN";
    case doATAN: return "ATAN";
    case doCEIL: return "CEIL";
    case doCOS: return "COS";
    case doEXP: return "EXP";
    case doFLOOR: return "FLOOR";
    case doLOG: return "LOG";
    case doPOWER: return "POWER";
    case doRAND: return "RAND";
    case doROUND: return "ROUND";
    case doSIGN: return "SIGN";
    case doSIN: return "SIN";
    case doSQR: return "SQR";
    case doSQRT: return "SQRT";
    default: return "unknown";
  }
}

[[noreturn]] void RaiseDomain(TZDXDataOperator Op, long double Argument) {
  throw EZDXException(ZDXErrExprNumericDomain,
                      {FloatToText(Argument, bftDouble), std::string(FunctionName(Op))});
}

[[noreturn]] void RaiseRange(TZDXDataOperator Op) {
  throw EZDXException(ZDXErrExprNumericRange, {std::string(FunctionName(Op))});
}

// A double result: NaN means the arguments were outside the domain, an infinity
// that the result does not fit a double.
double CheckedDouble(TZDXDataOperator Op, long double Result, long double Argument) {
  if (std::isnan(Result)) RaiseDomain(Op, Argument);
  const double d = static_cast<double>(Result);
  if (!std::isfinite(d)) RaiseRange(Op);
  return d;
}

// An integral long double as a 64-bit integer; 30511 when it does not fit.
std::int64_t CheckedInt64(TZDXDataOperator Op, long double Integral) {
  if (!(Integral >= -9223372036854775808.0L && Integral < 9223372036854775808.0L)) RaiseRange(Op);
  return static_cast<std::int64_t>(Integral);
}

// The functions of one double argument with a double result; an argument for
// which InDomain is False raises 30510.
struct TDoubleFunction {
  TZDXDataOperator Op;
  double (*Apply)(double);
  bool (*InDomain)(double);
};

bool AnyArgument(double) { return true; }

constexpr TDoubleFunction kDoubleFunctions[] = {
    {doACOS, [](double x) { return std::acos(x); }, [](double x) { return x >= -1.0 && x <= 1.0; }},
    {doASIN, [](double x) { return std::asin(x); }, [](double x) { return x >= -1.0 && x <= 1.0; }},
    {doATAN, [](double x) { return std::atan(x); }, AnyArgument},
    {doCOS, [](double x) { return std::cos(x); }, AnyArgument},
    {doSIN, [](double x) { return std::sin(x); }, AnyArgument},
    {doEXP, [](double x) { return std::exp(x); }, AnyArgument},
    {doLOG, [](double x) { return std::log(x); }, [](double x) { return x > 0.0; }},
    {doSQRT, [](double x) { return std::sqrt(x); }, [](double x) { return x >= 0.0; }},
};

void EvaluateDoubleFunction(TZDXVariant& Value, TZDXDataOperator Op, double X) {
  for (const TDoubleFunction& f : kDoubleFunctions) {
    if (f.Op != Op) continue;
    if (!f.InDomain(X)) RaiseDomain(Op, X);
    PrepareResult(Value, bftDouble);
    Value.SetAsDouble(CheckedDouble(Op, f.Apply(X), X));
    return;
  }
}

// T as integer arithmetic answers it (ArithmeticType): an integer type of fewer
// bits, an auto-increment among them, is 64-bit.
TZDXAdvancedFieldType Widened(TZDXAdvancedFieldType T) {
  const TZDXBaseFieldType base = AdvancedToBaseFieldType(T);
  return ArithmeticType(base) == base ? T : BaseToAdvancedFieldType(ArithmeticType(base));
}

}  // namespace

void TZDXExprNodeArithmetic::EvaluateFunction() {
  const TZDXDataOperator op = Operator;
  auto d = [this](std::size_t i) { return Children[i]->GetDataValue()->AsDouble(); };
  auto i32 = [this](std::size_t i) { return Children[i]->GetDataValue()->AsInteger(); };
  switch (op) {
    case doABS: {
      // An integer in 64 bits (ArithmeticType): ABS(-2147483648) is 2147483648.
      const TZDXVariant* v = Children[0]->GetDataValue();
      std::int64_t n = 0;
      if (ReadExprInteger(*v, n)) {
        if (n == INT64_MIN) RaiseRange(op);
        PrepareResult(Value, bftSignedInt64);
        Value.SetAsInt64(n < 0 ? -n : n);
        return;
      }
      CopyExprValue(Value, *v);
      WidenInteger(Value);
      if (Value.IsNull()) return;
      if (!Value.IsNumericDataType()) Value.Cast(bftDouble);
      if (Value.AsExtended() < 0) Value.InvertValue();
      return;
    }
    case doACOS:
    case doASIN:
    case doATAN:
    case doCOS:
    case doSIN:
    case doEXP:
    case doLOG:
    case doSQRT:
      EvaluateDoubleFunction(Value, op, d(0));
      return;
    case doPOWER: {
      const double x = d(0);
      const double y = d(1);
      // A negative base with a fractional exponent, and 0 to a negative power.
      if ((x < 0.0 && std::trunc(y) != y) || (x == 0.0 && y < 0.0)) RaiseDomain(op, x);
      PrepareResult(Value, bftDouble);
      Value.SetAsDouble(CheckedDouble(op, std::pow(x, y), x));
      return;
    }
    case doCEIL:
    case doFLOOR: {
      const double x = d(0);
      if (!std::isfinite(x)) RaiseDomain(op, x);
      PrepareResult(Value, bftSignedInt64);
      Value.SetAsInt64(CheckedInt64(op, op == doCEIL ? std::ceil(x) : std::floor(x)));
      return;
    }
    case doSIGN: {
      const double x = d(0);
      if (std::isnan(x)) RaiseDomain(op, x);
      PrepareResult(Value, bftSignedInt32);
      Value.SetAsInteger(x < 0 ? -1 : (x > 0 ? 1 : 0));
      return;
    }
    case doRAND: {
      const std::int32_t n = i32(0);
      if (n <= 0) RaiseDomain(op, n);
      PrepareResult(Value, bftSignedInt32);
      Value.SetAsInteger(static_cast<std::int32_t>(rtl::RandomBelow(static_cast<std::uint32_t>(n))));
      return;
    }
    case doROUND: {
      const double x = d(0);
      if (Children.size() == 1) {
        const long double r = DecimalRoundDouble(x, 0, 1);
        if (!std::isfinite(r)) RaiseDomain(op, x);
        PrepareResult(Value, bftSignedInt64);
        Value.SetAsInt64(CheckedInt64(op, std::nearbyintl(r)));
        return;
      }
      const std::int32_t places = i32(1);
      std::int32_t mode = 1;
      if (Children.size() >= 3) {
        // The parser passes the mode word's reserved-word number; any word but the
        // nine mode words keeps the default, half to even.
        const std::int32_t word = i32(2);
        if (word >= rwHALFEVEN && word <= rwRNDUP) mode = word - rwHALFEVEN + 1;
      }
      PrepareResult(Value, bftDouble);
      Value.SetAsDouble(CheckedDouble(op, DecimalRoundDouble(x, places, mode), x));
      return;
    }
    case doSQR: {
      // One evaluation: an operand that changes with each (ROWNUM) is squared.
      // An integer in 64 bits (ArithmeticType).
      const TZDXVariant* x = Children[0]->GetDataValue();
      std::int64_t n = 0;
      if (ReadExprInteger(*x, n)) {
        std::int64_t square = 0;
        if (__builtin_mul_overflow(n, n, &square)) RaiseRange(op);
        PrepareResult(Value, bftSignedInt64);
        Value.SetAsInt64(square);
        return;
      }
      CopyExprValue(Value, *x);
      WidenInteger(Value);
      Value.Mul(*x);
      return;
    }
    default:
      throw EZDXException(ZDXErrExprArithmeticOperator, {GetOperatorText(op)});
  }
}

TZDXAdvancedFieldType TZDXExprNodeArithmetic::GetDataType() {
  if (Children.empty()) return aftUnknown;
  switch (Operator) {
    case doADD:
    case doMUL:
    case doDIV: {
      // Step by step as EvaluateOperator promotes its operands.
      TZDXAdvancedFieldType t = Widened(Children[0]->GetDataType());
      for (std::size_t i = 1; i < Children.size(); ++i) {
        // A sum joins texts; a text minus something is no sum of them.
        if (Operator == doADD && Children[i]->Operator == doSUB && IsStringAdvancedFieldType(t))
          throw EZDXException(ZDXErrExprMinusNonNumeric, {std::string("-")});
        t = Widened(GetResultAdvancedFieldType(t, Children[i]->GetDataType(), false));
      }
      if (t == aftUnknown) throw EZDXException(ZDXErrExprTypeUnknown);
      return t;
    }
    case doSUB: {
      const TZDXAdvancedFieldType t = Children[0]->GetDataType();
      if (IsStringAdvancedFieldType(t)) throw EZDXException(ZDXErrExprMinusNonNumeric, {std::string("-")});
      return Widened(t);
    }
    case doABS:
    case doSQR:
      return Widened(Children[0]->GetDataType());
    case doACOS: case doASIN: case doATAN: case doCOS: case doSIN:
    case doEXP: case doLOG: case doPOWER: case doSQRT:
      return aftDouble;
    case doCEIL:
    case doFLOOR:
      return aftLargeint;
    case doRAND:
    case doSIGN:
      return aftInteger;
    case doROUND:
      return Children.size() == 1 ? aftLargeint : aftDouble;
    default:
      return TZDXExprNode::GetDataType();
  }
}
