// Comparison nodes and the boolean operators with three-valued logic.
#include <cstring>
#include <typeinfo>

#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExprValues.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/values/ZDXStrUtils.h"
#include "engine/storage/values/ZDXVariantConvert.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/DateTime.h"
#include "platform/text/Utf.h"

// --- TZDXExprNodeComparison --------------------------------------------------------

TZDXExprNodeComparison::TZDXExprNodeComparison(TZDXDataOperator Op, TZDXExprNodePtr Node1,
                                               TZDXExprNodePtr Node2, bool TrueFalseNullLogic,
                                               bool CaseInsensitive, bool PartialKey)
    : TZDXExprNode(Op, std::move(Node1), std::move(Node2), CaseInsensitive, PartialKey),
      F3ValueLogic(TrueFalseNullLogic) {
  // A comparison's Value is a logical, set on each read by GetDataValue.
  Value.Clear(bftLogical);
}

TZDXExprNodeComparison::TZDXExprNodeComparison(TZDXDataOperator Op, TZDXQuantifier Quantifier,
                                               TZDXExprNodePtr Node1, TZDXExprNodePtr Node2,
                                               bool TrueFalseNullLogic, bool CaseInsensitive,
                                               bool PartialKey)
    : TZDXExprNodeComparison(Op, std::move(Node1), std::move(Node2), TrueFalseNullLogic,
                             CaseInsensitive, PartialKey) {
  // With a quantifier the right child must be a subquery operand, or GetTruthValue raises; the
  // in-place integer shortcut is not tried.
  FQuantifier = Quantifier;
}

// When one child is a column of an 8-bit string type and another is a constant of a wide string
// type, the constant's value is cast to varchar, so the comparison runs on 8-bit text; if several
// children qualify, the last of each kind is used.
void TZDXExprNodeComparison::AdjustConstantTypes() {
  TZDXExprNodeField* column = nullptr;
  TZDXExprNodeConst* constant = nullptr;
  // This runs at every bind of a filter: a column (its class final) and a plain
  // constant are told by their type's identity, without a cast's walk of the class
  // tree; only another node may still be a constant of a derived class.
  for (auto& c : Children) {
    if (!c) continue;
    const std::type_info& type = typeid(*c);
    if (type == typeid(TZDXExprNodeField)) {
      column = static_cast<TZDXExprNodeField*>(c.get());
    } else if (type == typeid(TZDXExprNodeConst)) {
      constant = static_cast<TZDXExprNodeConst*>(c.get());
    } else if (auto* k = dynamic_cast<TZDXExprNodeConst*>(c.get())) {
      constant = k;
    }
  }
  if (column == nullptr || constant == nullptr) return;
  const TZDXAdvancedFieldType ct = column->GetDataType();
  const TZDXAdvancedFieldType kt = constant->GetDataType();
  if (IsStringAdvancedFieldType(ct) && !IsWideStringAdvancedFieldType(ct) &&
      IsWideStringAdvancedFieldType(kt))
    constant->Value.Cast(bftVarchar);
}

// Only True sets true; NULL and False both set false.
TZDXVariant* TZDXExprNodeComparison::GetDataValue() {
  Value.SetAsBoolean(GetTruthValue() == ZDXTruthTrue);
  return &Value;
}

// Answers a column-against-integer-constant comparison straight from the record buffer. What it
// learns about the tree (the column, an EXTRACT over it, the constant, and which compare results
// satisfy the operator) is kept and rebuilt only when a child pointer, the operator or
// F3ValueLogic changes. It returns false, leaving Truth alone, whenever the shortcut does not
// apply, and GetTruthValue then takes the general way.
bool TZDXExprNodeComparison::CompareIntegerColumnInPlace(int& Truth) {
  const TZDXExprNode* left = Children[0].get();
  // Set only when the left node has exactly one child, the candidate column under an EXTRACT.
  const TZDXExprNode* extracted = left->Children.size() == 1 ? left->Children[0].get() : nullptr;
  if (FShapeLeft != left || FShapeRight != Children[1].get() || FShapeExtracted != extracted ||
      FHoldsOperator != Operator || FHoldsLogic != F3ValueLogic) {
    FHoldsOperator = Operator;
    FHoldsLogic = F3ValueLogic;
    FShapeLeft = left;
    FShapeRight = Children[1].get();
    FShapeExtracted = extracted;
    FExtract = nullptr;
    FColumn = typeid(*left) == typeid(TZDXExprNodeField)
                  ? static_cast<const TZDXExprNodeField*>(left)
                  : nullptr;
    // An EXTRACT whose field is dtefDay or earlier in its enum, over a plain column, makes that
    // column the one read, and the extracted part is what gets compared.
    if (typeid(*left) == typeid(TZDXExprNodeDateFunction) && left->Operator == doEXTRACT &&
        static_cast<const TZDXExprNodeDateFunction*>(left)->ExtractDateTimeField <= dtefDay &&
        extracted != nullptr && typeid(*extracted) == typeid(TZDXExprNodeField)) {
      FExtract = left;
      FColumn = static_cast<const TZDXExprNodeField*>(extracted);
    }
    FConstant = typeid(*FShapeRight) == typeid(TZDXExprNodeConst)
                    ? static_cast<const TZDXExprNodeConst*>(FShapeRight)
                    : nullptr;
    // An operator that is no comparison raises where the general way meets it.
    const bool comparison = Operator == doEQ || Operator == doNE || Operator == doLT ||
                            Operator == doGT || Operator == doLE || Operator == doGE;
    if (!comparison) FColumn = nullptr;
    FHolds = 0;
    if (FColumn != nullptr && FConstant != nullptr) {
      // FHolds has bit 0 for lower, bit 1 for equal and bit 2 for greater; if ComparisonHolds
      // accepts lower and equal, as a <= would, FHolds is 1 + 2 = 3.
      const TZDXCompareResult results[3] = {cmprLower, cmprEqual, cmprGreater};
      for (int i = 0; i < 3; ++i)
        if (ComparisonHolds(Operator, results[i], F3ValueLogic))
          FHolds |= static_cast<std::uint8_t>(1 << i);
    }
  }
  if (FColumn == nullptr || FConstant == nullptr) return false;
  const TZDXExprNodeField& c = *FColumn;
  // As the column node reads it: only from a buffer of the cursor it is bound to.
  if (c.LRecordBuffer == nullptr || c.LCursor == nullptr || c.FFieldNo < 0) return false;
  std::int64_t column = 0;
  std::int64_t constant = 0;
  // A constant that ReadExprInteger rejects, or a NULL column, goes the general way, so NULL
  // handling stays with CompareExprValues.
  if (!ReadExprInteger(FConstant->Value, constant) || GetNullBit(c.FFieldNo, c.LRecordBuffer))
    return false;
  const std::uint8_t* stored = c.LRecordBuffer + c.FFieldOffsetInBuffer;
  if (FExtract != nullptr) {
    // EXTRACT's own reading of a stored date (days outside the calendar raise there).
    std::int32_t y = 0, m = 0, d = 0;
    // Only a 4-byte date column is read here; any other date column, or a day number the decoder
    // rejects, falls back to the general way.
    if (c.FBaseFieldType != bftDate || c.FFieldSize != 4 ||
        !rtl::TryDecodeDayNumber(rtl::ReadLE<std::int32_t>(stored), y, m, d))
      return false;
    const TZDXDateTimeExtractField part =
        static_cast<const TZDXExprNodeDateFunction*>(FExtract)->ExtractDateTimeField;
    column = part == dtefYear ? y : (part == dtefMonth ? m : d);
  } else if (!ReadIntegerBytes(stored, c.FFieldSize, c.FBaseFieldType, column)) {
    return false;
  }
  // Worked case: column 5 against constant 7 gives at = 0, and with FHolds 3 bit 0 is set, so
  // Truth is True.
  const int at = column < constant ? 0 : (column > constant ? 2 : 1);
  Truth = (FHolds >> at) & 1 ? ZDXTruthTrue : ZDXTruthFalse;
  return true;
}

// Gives only ZDXTruthTrue or ZDXTruthFalse, never ZDXTruthNull; how NULL operands come out is
// decided by CompareExprValues and ComparisonHolds under F3ValueLogic.
int TZDXExprNodeComparison::GetTruthValue() {
  if (FQuantifier == qUNDEFINED) {
    int truth = ZDXTruthFalse;
    if (CompareIntegerColumnInPlace(truth)) return truth;
  }
  const TZDXVariant* left = Children[0]->GetDataValue();
  bool result;
  if (FQuantifier != qUNDEFINED) {
    auto* subquery = dynamic_cast<TZDXExprSubqueryOperand*>(Children[1].get());
    if (subquery == nullptr)
      throw EZDXException(ZDXErrExprComparisonOperator, {GetOperatorText(Operator)});
    // The subquery compares the left value with its rows under the quantifier and operator.
    result = subquery->QuantifiedCompare(Operator, FQuantifier, *left);
  } else {
    const TZDXVariant* right = Children[1]->GetDataValue();
    result = ComparisonHolds(
        Operator, CompareExprValues(*left, *right, F3ValueLogic, FCaseInsensitive, FPartialKey),
        F3ValueLogic);
  }
  return result ? ZDXTruthTrue : ZDXTruthFalse;
}

// --- TZDXExprNodeBoolean ------------------------------------------------------------

TZDXExprNodeBoolean::TZDXExprNodeBoolean(bool CaseInsensitive, bool PartialKey)
    : TZDXExprNode(CaseInsensitive, PartialKey) {
  Value.Clear(bftLogical);
}

TZDXExprNodeBoolean::TZDXExprNodeBoolean(TZDXDataOperator Op, bool CaseInsensitive, bool PartialKey,
                                         std::string aEscapeStr)
    : TZDXExprNodeBoolean(CaseInsensitive, PartialKey) {
  Operator = Op;
  EscapeStr = std::move(aEscapeStr);
}

TZDXExprNodeBoolean::TZDXExprNodeBoolean(TZDXDataOperator Op, TZDXExprNodePtr Node,
                                         bool CaseInsensitive, bool PartialKey)
    : TZDXExprNodeBoolean(CaseInsensitive, PartialKey) {
  Operator = Op;
  AddChild(std::move(Node));
}

TZDXExprNodeBoolean::TZDXExprNodeBoolean(TZDXDataOperator Op, TZDXExprNodePtr Node1,
                                         TZDXExprNodePtr Node2, bool CaseInsensitive,
                                         bool PartialKey)
    : TZDXExprNodeBoolean(CaseInsensitive, PartialKey) {
  Operator = Op;
  AddChild(std::move(Node1));
  AddChild(std::move(Node2));
}

TZDXExprNodeBoolean::TZDXExprNodeBoolean(TZDXDataOperator Op, TZDXExprNodePtr Node1,
                                         TZDXExprNodePtr Node2, TZDXExprNodePtr Node3,
                                         bool CaseInsensitive, bool PartialKey)
    : TZDXExprNodeBoolean(CaseInsensitive, PartialKey) {
  Operator = Op;
  AddChild(std::move(Node1));
  AddChild(std::move(Node2));
  AddChild(std::move(Node3));
}

TZDXVariant* TZDXExprNodeBoolean::GetDataValue() {
  const int r = Evaluate();
  if (r == ZDXTruthNull) {
    // The flag only: the result's buffer stays for the next row.
    Value.SetNull(bftLogical);
  } else {
    Value.SetAsBoolean(r == ZDXTruthTrue);
  }
  return &Value;
}

// Three-valued logic: AND stops at the first False and is NULL if any child was NULL, else True,
// and OR mirrors it with True. TRUE AND NULL gives NULL, FALSE AND NULL gives False, and children
// after the deciding one are not evaluated. The NOT forms negate, which keeps NULL as NULL.
int TZDXExprNodeBoolean::Evaluate() {
  auto negate = [](int r) {
    return r == ZDXTruthNull ? ZDXTruthNull : (r == ZDXTruthTrue ? ZDXTruthFalse : ZDXTruthTrue);
  };
  switch (Operator) {
    case doNOT:
      return negate(Children[0]->GetTruthValue());
    case doAND: {
      int r = ZDXTruthTrue;
      for (auto& c : Children) {
        const int v = c->GetTruthValue();
        if (v == ZDXTruthFalse) return ZDXTruthFalse;
        if (v == ZDXTruthNull) r = ZDXTruthNull;
      }
      return r;
    }
    case doOR: {
      int r = ZDXTruthFalse;
      for (auto& c : Children) {
        const int v = c->GetTruthValue();
        if (v == ZDXTruthTrue) return ZDXTruthTrue;
        if (v == ZDXTruthNull) r = ZDXTruthNull;
      }
      return r;
    }
    case doIN:
      return EvaluateIn();
    case doNOTIN:
      return negate(EvaluateIn());
    case doEXISTS: {
      auto* subquery = dynamic_cast<TZDXExprSubqueryOperand*>(Children[0].get());
      if (subquery == nullptr)
        throw EZDXException(ZDXErrExprBooleanOperator, {GetOperatorText(Operator)});
      // EXISTS is only True or False, and it raises when its child is not a subquery operand.
      return subquery->Exists() ? ZDXTruthTrue : ZDXTruthFalse;
    }
    case doBETWEEN:
      return EvaluateBetween();
    case doNOTBETWEEN:
      return negate(EvaluateBetween());
    case doLIKE:
      return EvaluateLike();
    case doNOTLIKE:
      return negate(EvaluateLike());
    case doISNULL:
      // IS NULL and IS NOT NULL never give NULL.
      return Children[0]->GetDataValue()->IsNull() ? ZDXTruthTrue : ZDXTruthFalse;
    case doISNOTNULL:
      return Children[0]->GetDataValue()->IsNull() ? ZDXTruthFalse : ZDXTruthTrue;
    default:
      throw EZDXException(ZDXErrExprBooleanOperator, {GetOperatorText(Operator)});
  }
}

// When the right child is a subquery, the probe is held in TempVal while the subquery runs. For a
// list, a NULL probe gives NULL; a list value that CompareExprValues reports equal gives True at
// once; otherwise the result is False.
int TZDXExprNodeBoolean::EvaluateIn() {
  if (Children.size() >= 2) {
    if (auto* subquery = dynamic_cast<TZDXExprSubqueryOperand*>(Children[1].get())) {
      // A NULL probe gives NULL, as it does against a list of values; but no
      // value at all is in a query without rows, so there IN is False whatever
      // the probe (and NOT IN True), as in standard SQL.
      TempVal.Assign(*Children[0]->GetDataValue(), true);
      if (TempVal.IsNull()) return subquery->Exists() ? ZDXTruthNull : ZDXTruthFalse;
      return subquery->IsValueIn(TempVal) ? ZDXTruthTrue : ZDXTruthFalse;
    }
  }
  // Child 0's value stays valid while the list is evaluated: no other node writes it.
  const TZDXVariant* v = Children[0]->GetDataValue();
  if (v->IsNull()) return ZDXTruthNull;
  for (std::size_t i = 1; i < Children.size(); ++i) {
    if (CompareExprValues(*v, *Children[i]->GetDataValue(), true, true, false) == cmprEqual)
      return ZDXTruthTrue;
  }
  return ZDXTruthFalse;
}

// Both ends are inclusive, so 5 BETWEEN 1 AND 5 is True. All three children are evaluated before
// the NULL test, and high is compared only when v is not below low.
int TZDXExprNodeBoolean::EvaluateBetween() {
  const TZDXVariant* v = Children[0]->GetDataValue();
  const TZDXVariant* low = Children[1]->GetDataValue();
  const TZDXVariant* high = Children[2]->GetDataValue();
  if (v->IsNull() || low->IsNull() || high->IsNull()) return ZDXTruthNull;
  const TZDXCompareResult r1 = CompareExprValues(*v, *low, true, true, false);
  if (r1 != cmprEqual && r1 != cmprGreater) return ZDXTruthFalse;
  const TZDXCompareResult r2 = CompareExprValues(*v, *high, true, true, false);
  return (r2 == cmprEqual || r2 == cmprLower) ? ZDXTruthTrue : ZDXTruthFalse;
}

// Matches the prepared constant pattern straight against the column's stored bytes, with no
// variant built for the value. It applies only after EvaluateLike has seen this same constant
// pattern node and cached the value, pattern and working types; the column must be a plain char or
// varchar field whose type equals the cached value type, and its value must not be NULL. Any other
// case returns false and the general way runs.
bool TZDXExprNodeBoolean::LikeOnStoredText(int& Truth) {
  // The general way below has checked the pattern node and the types on an earlier row.
  if (!FLikeConstant || FLikeChecked != Children[1].get() || !FLikePattern.IsPrepared())
    return false;
  const TZDXExprNode* left = Children[0].get();
  if (left != FLikeLeft) {
    FLikeLeft = left;
    FLikeColumn = typeid(*left) == typeid(TZDXExprNodeField)
                      ? static_cast<const TZDXExprNodeField*>(left)
                      : nullptr;
  }
  if (FLikeColumn == nullptr) return false;
  const TZDXExprNodeField& c = *FLikeColumn;
  // As the column node reads it: from a buffer of the cursor it is bound to.
  if (c.LRecordBuffer == nullptr || c.LCursor == nullptr || c.FFieldNo < 0) return false;
  if ((c.FBaseFieldType != bftChar && c.FBaseFieldType != bftVarchar) ||
      c.FBaseFieldType != FLikeValueType)
    return false;
  if (GetNullBit(c.FFieldNo, c.LRecordBuffer)) return false;
  const TZDXVariant* pattern = Children[1]->GetDataValue();
  if (pattern->IsNull() || pattern->DataType() != FLikePatternType ||
      IsWideStringBaseFieldType(FLikeWorkingType) || !IsStringBaseFieldType(FLikeWorkingType))
    return false;
  // The constant's bytes as they were when the prepared pattern was last found to
  // be its text: then it still is (the escape text and case setting are the node's own).
  const auto size = static_cast<std::size_t>(pattern->DataSize());
  const bool same =
      FLikeBytesChecked && size == FLikeCheckedBytes.size() &&
      (size == 0 || std::memcmp(pattern->pData(), FLikeCheckedBytes.data(), size) == 0);
  if (!same) {
    char32_t escape = 0;
    const bool useEscape = LikeEscape(escape);
    std::string patternScratch;
    // Cleared before the check, so a failed check leaves nothing marked as checked for the next
    // row.
    FLikeBytesChecked = false;
    if (!FLikePattern.IsPreparedFor(ExprTextView(*pattern, patternScratch), useEscape, escape,
                                    FCaseInsensitive))
      return false;
    // Recorded only after IsPreparedFor agreed, so later rows with the same bytes skip the check.
    FLikeCheckedBytes.assign(static_cast<const char*>(pattern->pData()), size);
    FLikeBytesChecked = true;
  }
  // The text as the column's value gives it: up to its zero or the field's end.
  const auto* p = reinterpret_cast<const char*>(c.LRecordBuffer + c.FFieldOffsetInBuffer);
  const auto bytes = static_cast<std::size_t>(c.FFieldSize);
  // A field of 8 bytes holding 'abc' and then a zero gives the text 'abc'; a field with no zero is
  // taken whole.
  const void* zero = std::memchr(p, 0, bytes);
  const std::string_view text(
      p, zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : bytes);
  Truth = FLikePattern.Match(text) ? ZDXTruthTrue : ZDXTruthFalse;
  return true;
}

// Only the first code point of EscapeStr is used; an empty EscapeStr means no escape and leaves
// Escape unchanged.
bool TZDXExprNodeBoolean::LikeEscape(char32_t& Escape) const {
  if (EscapeStr.empty()) return false;
  std::size_t pos = 0;
  Escape = text::NextCodePoint(std::string_view(EscapeStr), pos);
  return true;
}

// Hands out the node's prepared pattern for a plain column LIKE or NOT LIKE a non-NULL constant,
// both of char or varchar type, preparing it if needed. NullMatches reports whether the empty text
// matches, which is the text a NULL column is matched as. Any other shape returns nullptr.
const TZDXLikePattern* TZDXExprNodeBoolean::ConstantTextPattern(bool& NullMatches) {
  if ((Operator != doLIKE && Operator != doNOTLIKE) || Children.size() != 2) return nullptr;
  const TZDXExprNode* left = Children[0].get();
  const TZDXExprNode* right = Children[1].get();
  if (typeid(*left) != typeid(TZDXExprNodeField) || typeid(*right) != typeid(TZDXExprNodeConst))
    return nullptr;
  const TZDXBaseFieldType valueType = static_cast<const TZDXExprNodeField*>(left)->FBaseFieldType;
  const TZDXVariant& pattern = right->Value;
  const TZDXBaseFieldType patternType = pattern.DataType();
  if (pattern.IsNull() || (valueType != bftChar && valueType != bftVarchar) ||
      (patternType != bftChar && patternType != bftVarchar))
    return nullptr;
  // The working types of a value and of a NULL one (which takes the pattern's type).
  for (const TZDXBaseFieldType t : {valueType, patternType}) {
    const TZDXBaseFieldType working = GetResultBaseFieldType(t, patternType, false);
    if (!IsStringBaseFieldType(working) || IsWideStringBaseFieldType(working)) return nullptr;
  }
  char32_t escape = 0;
  const bool useEscape = LikeEscape(escape);
  std::string scratch;
  const std::string_view text = ExprTextView(pattern, scratch);
  if (!FLikePattern.IsPreparedFor(text, useEscape, escape, FCaseInsensitive)) {
    FLikePattern.Prepare(text, useEscape, escape, FCaseInsensitive);
    // A fresh Prepare makes the remembered pattern bytes stale.
    FLikeBytesChecked = false;
  }
  NullMatches = FLikePattern.Match(std::string_view());
  return &FLikePattern;
}

int TZDXExprNodeBoolean::EvaluateLike() {
  // The shortcut is tried first; it succeeds only on rows after one where the general way below
  // has set up the cached types and pattern.
  if (int truth = ZDXTruthNull; LikeOnStoredText(truth)) return truth;
  // What the general way prepares was not checked against the constant's bytes.
  FLikeBytesChecked = false;
  const TZDXVariant* v = Children[0]->GetDataValue();
  const TZDXVariant* pattern = Children[1]->GetDataValue();
  // A NULL pattern gives NULL, whatever the value is.
  if (pattern->IsNull()) return ZDXTruthNull;
  // A NULL value takes the pattern's type and is matched as the empty text.
  const TZDXBaseFieldType valueType = v->IsNull() ? pattern->DataType() : v->DataType();
  // The working type is recomputed only when the value or pattern type differs from the previous
  // row's.
  if (valueType != FLikeValueType || pattern->DataType() != FLikePatternType) {
    FLikeValueType = valueType;
    FLikePatternType = pattern->DataType();
    FLikeWorkingType = GetResultBaseFieldType(valueType, pattern->DataType(), false);
  }
  const TZDXBaseFieldType working = FLikeWorkingType;
  if (!IsStringBaseFieldType(working))
    throw EZDXException(ZDXErrExprLikeNonString, {std::string("LIKE")});
  char32_t escape = 0;
  const bool useEscape = LikeEscape(escape);
  // A wide working type is matched without the prepared pattern, afresh on every row.
  if (IsWideStringBaseFieldType(working)) {
    const std::u16string text = v->IsNull() ? std::u16string() : v->AsWideString();
    return WideLikeMatch(text, pattern->AsWideString(), useEscape, static_cast<char16_t>(escape),
                         FCaseInsensitive)
               ? ZDXTruthTrue
               : ZDXTruthFalse;
  }
  std::string scratch;
  const std::string_view text = v->IsNull() ? std::string_view() : ExprTextView(*v, scratch);
  // Which pattern node was seen last, and whether it is a constant, is what lets the prepared
  // pattern and LikeOnStoredText take over on later rows.
  if (FLikeChecked != Children[1].get()) {
    FLikeChecked = Children[1].get();
    FLikeConstant = dynamic_cast<const TZDXExprNodeConst*>(FLikeChecked) != nullptr;
  }
  if (FLikeConstant) {
    // A constant pattern is prepared once and kept while it stays the same.
    std::string patternScratch;
    const std::string_view p = ExprTextView(*pattern, patternScratch);
    if (!FLikePattern.IsPreparedFor(p, useEscape, escape, FCaseInsensitive))
      FLikePattern.Prepare(p, useEscape, escape, FCaseInsensitive);
    return FLikePattern.Match(text) ? ZDXTruthTrue : ZDXTruthFalse;
  }
  std::string patternScratch;
  // A pattern that is not a constant is matched afresh on every row.
  return AnsiLikeMatch(text, ExprTextView(*pattern, patternScratch), useEscape, escape,
                       FCaseInsensitive)
             ? ZDXTruthTrue
             : ZDXTruthFalse;
}
