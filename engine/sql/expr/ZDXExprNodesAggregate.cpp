// The aggregates COUNT, COUNT(*), SUM, AVG, MIN and MAX.
//
// SUM adds integers in 64 bits whatever their width (raising 30512 when the sum
// leaves 64 bits) and floating-point and currency values in their own type. With
// DISTINCT, COUNT, SUM and AVG take each value once per group. Reading AVG's
// result does not change the group's state, so it may be read any number of times.
#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExprValues.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"

// With no child, Accumulate reads no value, so only COUNT(*) counts anything; COUNT, SUM, AVG, MIN
// and MAX return at once on every row.
TZDXExprNodeAggregated::TZDXExprNodeAggregated(TZDXDataOperator Op)
    : TZDXExprNode(Op, false, false), AvgSum(bftUnknown),
      FDistinctValues(TValueLess{false}) {}

TZDXExprNodeAggregated::TZDXExprNodeAggregated(TZDXDataOperator Op, bool distinct,
                                               TZDXExprNodePtr Node)
    : TZDXExprNode(Op, std::move(Node), false, false), distinct(distinct), AvgSum(bftUnknown),
      FDistinctValues(TValueLess{false}) {}

// Orders the DISTINCT set: A goes before B only when CompareExprValues reports cmprLower, so
// values it reports equal form one element and insert refuses the second of them.
bool TZDXExprNodeAggregated::TValueLess::operator()(const std::unique_ptr<TZDXVariant>& A,
                                                    const std::unique_ptr<TZDXVariant>& B) const {
  return CompareExprValues(*A, *B, false, CaseInsensitive, false) == cmprLower;
}

// Resets everything Accumulate builds on, so it must run before a group's first row or the
// previous group's count, sums and DISTINCT values carry over into the next.
void TZDXExprNodeAggregated::Init() {
  count = 0;
  Value.Clear(bftUnknown);
  AvgSum.Clear(bftUnknown);
  FIntegerSum = true;
  FInt64Sum = 0;
  FDistinctValues.clear();
}

// The insert's second is true only when no equal value was in the set yet, so the caller counts or
// adds a value only the first time the group meets it.
bool TZDXExprNodeAggregated::FirstOccurrence(const TZDXVariant& Value) {
  auto copy = std::make_unique<TZDXVariant>(bftUnknown);
  copy->Assign(Value, true);
  return FDistinctValues.insert(std::move(copy)).second;
}

// Checked before the increment, so count never passes INT32_MAX; the row that would take it past
// raises instead.
void TZDXExprNodeAggregated::CountOne() {
  // COUNT's result, and AVG's divisor, is a 32-bit integer.
  if (count == INT32_MAX) throw EZDXException(ZDXErrExprNumericRange, {GetOperatorText(Operator)});
  ++count;
}

void TZDXExprNodeAggregated::AddToSum(const TZDXVariant& v) {
  std::int64_t n = 0;
  if (FIntegerSum && ReadExprInteger(v, n)) {
    if (__builtin_add_overflow(FInt64Sum, n, &FInt64Sum))
      throw EZDXException(ZDXErrExprSumOverflow, {std::string("SUM")});
    PrepareResult(Value, bftSignedInt64);
    Value.SetAsInt64(FInt64Sum);
    return;
  }
  if (FIntegerSum && !Value.IsNull()) {
    // The first value that is no integer: the sum so far goes on in its type.
    FIntegerSum = false;
    Value.Add(v);
    return;
  }
  // This is also the path for the first value of a sum when it is no integer: it is copied and
  // starts the sum in its own type.
  FIntegerSum = false;
  if (Value.IsNull())
    CopyExprValue(Value, v);
  else
    Value.Add(v);
}

void TZDXExprNodeAggregated::Accumulate() {
  const TZDXVariant* v = Children.empty() ? nullptr : Children[0]->GetDataValue();
  switch (Operator) {
    case doCOUNTALL:
      CountOne();
      return;
    case doCOUNT:
      if (v != nullptr && !v->IsNull() && (!distinct || FirstOccurrence(*v))) CountOne();
      return;
    case doSUM:
      // NULLs are skipped, so a SUM of only NULLs, or of no rows, keeps the NULL that Init left.
      if (v == nullptr || v->IsNull()) return;
      if (!v->IsNumericDataType())
        throw EZDXException(ZDXErrExprSumNonNumeric, {GetOperatorText(doSUM)});
      if (distinct && !FirstOccurrence(*v)) return;
      AddToSum(*v);
      return;
    case doAVG:
      if (v == nullptr || v->IsNull()) return;
      if (!v->IsNumericDataType())
        throw EZDXException(ZDXErrExprAvgNonNumeric, {GetOperatorText(doAVG)});
      if (distinct && !FirstOccurrence(*v)) return;
      // AvgSum is turned into a double on its first value, so later Adds work in double: 1 then 2
      // give 3.0 with count 2, read as 1.5.
      if (AvgSum.IsNull()) {
        CopyExprValue(AvgSum, *v);
        AvgSum.Cast(bftDouble);
      } else {
        AvgSum.Add(*v);
      }
      CountOne();
      return;
    case doMIN:
      if (v == nullptr) return;
      // The first row's value is taken even when it is NULL, and a NULL Value gives way to the
      // next row's value, so only an all-NULL group ends as NULL; MAX below works the same way.
      if (Value.IsNull()) {
        CopyExprValue(Value, *v);
      } else if (!v->IsNull() && CompareExprValues(*v, Value, true, true, false) == cmprLower) {
        CopyExprValue(Value, *v);
      }
      return;
    case doMAX:
      if (v == nullptr) return;
      if (Value.IsNull() ||
          (!v->IsNull() && CompareExprValues(*v, Value, true, true, false) == cmprGreater))
        CopyExprValue(Value, *v);
      return;
    default:
      throw EZDXException(ZDXErrExprAggregateOperator, {GetOperatorText(Operator)});
  }
}

// COUNT and AVG are computed here from count and AvgSum on each call; SUM, MIN and MAX are already
// in Value from Accumulate.
TZDXVariant* TZDXExprNodeAggregated::GetDataValue() {
  switch (Operator) {
    case doCOUNT:
    case doCOUNTALL:
      PrepareResult(Value, bftSignedInt32);
      Value.SetAsInteger(count);
      break;
    case doAVG:
      if (count == 0 || AvgSum.IsNull()) {
        Value.Clear(bftDouble);
      } else {
        PrepareResult(Value, bftDouble);
        Value.SetAsDouble(AvgSum.AsDouble() / static_cast<double>(count));
      }
      break;
    default:
      break;
  }
  return &Value;
}

// SUM's type follows AddToSum: floating-point and currency children keep their type and every
// other one gives aftLargeint; COUNT and any unlisted operator give aftInteger.
TZDXAdvancedFieldType TZDXExprNodeAggregated::GetDataType() {
  switch (Operator) {
    case doSUM: {
      if (Children.empty()) return aftUnknown;
      const TZDXAdvancedFieldType t = Children[0]->GetDataType();
      if (t == aftSingle || t == aftDouble || t == aftExtended || t == aftCurrency) return t;
      return aftLargeint;
    }
    case doAVG:
      return aftDouble;
    case doMIN:
    case doMAX:
      return Children.empty() ? aftUnknown : Children[0]->GetDataType();
    default:
      return aftInteger;
  }
}

std::int32_t TZDXExprNodeAggregated::GetDataSize() {
  if ((Operator == doMIN || Operator == doMAX) && !Children.empty())
    return Children[0]->GetDataSize();
  return 0;
}

bool TZDXExprNodeAggregated::CanBeAssigned(TZDXAOColumns* AO, TZDXAOColumns* ParentQueryAO,
                                           TZDXCursor* ParentCursor, bool /*ForHavingClause*/) {
  if (AO == nullptr || !AO->IsGroupBy()) return false;
  return TZDXExprNode::CanBeAssigned(AO, ParentQueryAO, ParentCursor, false);
}
