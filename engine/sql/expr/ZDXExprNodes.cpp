// Expression nodes: the base node, constants and the operator texts.
#include "engine/sql/expr/ZDXExprNodes.h"

#include "engine/sql/expr/ZDXExprValues.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/values/ZDXStrUtils.h"
#include "engine/storage/values/ZDXVariantConvert.h"
#include "platform/text/CaseMap.h"
#include "platform/text/Utf.h"

std::string GetOperatorText(TZDXDataOperator Operator) {
  switch (Operator) {
    case doEQ: return "=";
    case doNE: return "<>";
    case doGT: return ">";
    case doLT: return "<";
    case doGE: return ">=";
    case doLE: return "<=";
    case doNOT: return "NOT";
    case doAND: return "AND";
    case doOR: return "OR";
    case doLIKE: return "LIKE";
    case doNOTLIKE: return "NOT LIKE";
    case doISNULL: return "IS NULL";
    case doISNOTNULL: return "IS NOT NULL";
    case doADD: return "+";
    case doSUB: return "-";
    case doMUL: return "*";
    case doDIV: return "/";
    case doCONCAT: return "||";
    case doUPPER: return "UPPER";
    case doLOWER: return "LOWER";
    case doTRIM: return "TRIM";
    case doLTRIM: return "LTRIM";
    case doRTRIM: return "RTRIM";
    case doSUM: return "SUM";
    case doAVG: return "AVG";
    case doMIN: return "MIN";
    case doMAX: return "MAX";
    case doCOUNT: return "COUNT";
    case doCOUNTALL: return "COUNT(*)";
    // Reached by every operator without a case above, doUNDEFINED and doCAST among them, so any
    // such operator prints as "unknown".
    default: return "unknown";
  }
}

// --- TZDXExprNode ---------------------------------------------------------------

TZDXExprNode::TZDXExprNode(bool CaseInsensitive, bool PartialKey)
    : Value(bftUnknown), FCaseInsensitive(CaseInsensitive), FPartialKey(PartialKey) {}

// Delegates to the flags constructor first, so Value is already bftUnknown and both flags are set
// before Operator is written.
TZDXExprNode::TZDXExprNode(TZDXDataOperator Op, bool CaseInsensitive, bool PartialKey)
    : TZDXExprNode(CaseInsensitive, PartialKey) {
  Operator = Op;
}

TZDXExprNode::TZDXExprNode(TZDXDataOperator Op, TZDXExprNodePtr Node, bool CaseInsensitive,
                           bool PartialKey)
    : TZDXExprNode(Op, CaseInsensitive, PartialKey) {
  // Children are appended in argument order, which is the order they are evaluated in and read as
  // operands.
  AddChild(std::move(Node));
}

TZDXExprNode::TZDXExprNode(TZDXDataOperator Op, TZDXExprNodePtr Node1, TZDXExprNodePtr Node2,
                           bool CaseInsensitive, bool PartialKey)
    : TZDXExprNode(Op, CaseInsensitive, PartialKey) {
  // The list is made at its size: a copy of a kept query builds its nodes anew at every run.
  Children.reserve(2);
  // Node1 becomes Children[0] and Node2 Children[1]; comparison and LIKE code elsewhere reads
  // operands by these indexes.
  AddChild(std::move(Node1));
  AddChild(std::move(Node2));
}

TZDXExprNode::TZDXExprNode(TZDXDataOperator Op, TZDXExprNodePtr Node1, TZDXExprNodePtr Node2,
                           TZDXExprNodePtr Node3, bool CaseInsensitive, bool PartialKey)
    : TZDXExprNode(Op, CaseInsensitive, PartialKey) {
  Children.reserve(3);
  AddChild(std::move(Node1));
  AddChild(std::move(Node2));
  AddChild(std::move(Node3));
}

TZDXExprNode::~TZDXExprNode() {
  // Children go in list order, before Value.
  for (auto& child : Children) child.reset();
}

// A NULL value answers ZDXTruthNull before ExprBoolean is asked, so ExprBoolean only ever sees
// non-NULL values; GetDataValue must not return nullptr here.
int TZDXExprNode::GetTruthValue() {
  const TZDXVariant* v = GetDataValue();
  if (v->IsNull()) return ZDXTruthNull;
  return ExprBoolean(*v) ? ZDXTruthTrue : ZDXTruthFalse;
}

void TZDXExprNode::AddChild(TZDXExprNodePtr Node) { Children.push_back(std::move(Node)); }

// Index must be below ChildCount, as operator[] is unchecked; the old child is moved out first, so
// the caller receives it alive and decides its lifetime.
TZDXExprNodePtr TZDXExprNode::ReplaceChild(std::size_t Index, TZDXExprNodePtr Node) {
  TZDXExprNodePtr old = std::move(Children[Index]);
  Children[Index] = std::move(Node);
  return old;
}

void TZDXExprNode::AdjustConstantTypes() {
  for (auto& c : Children)
    if (c) c->AdjustConstantTypes();
}

// Stops at the first aggregated child in list order; a node without children answers false.
bool TZDXExprNode::IsAggregated() {
  for (auto& c : Children)
    if (c && c->IsAggregated()) return true;
  return false;
}

void TZDXExprNode::Init() {
  for (auto& c : Children)
    if (c) c->Init();
}

void TZDXExprNode::Accumulate() {
  for (auto& c : Children)
    if (c) c->Accumulate();
}

void TZDXExprNode::AssignAO(TZDXAOColumns* AO, TZDXAOColumns* ParentQueryAO,
                            TZDXCursor* ParentCursor) {
  for (auto& c : Children)
    if (c) c->AssignAO(AO, ParentQueryAO, ParentCursor);
}

void TZDXExprNode::AssignCursor(TZDXCursor* Cursor, TZDXAOColumns* ParentQueryAO,
                                TZDXCursor* ParentCursor) {
  for (auto& c : Children)
    if (c) c->AssignCursor(Cursor, ParentQueryAO, ParentCursor);
}

void TZDXExprNode::AssignCursorBuffer(const std::uint8_t* Buffer, bool ApplyToParentQueryFields) {
  for (auto& c : Children)
    if (c) c->AssignCursorBuffer(Buffer, ApplyToParentQueryFields);
}

// Stops at the first child that cannot tell, and Fields may already hold what earlier children
// added; a node without children answers true with Fields unchanged.
bool TZDXExprNode::CollectFieldsRead(const TZDXCursor* Cursor, TZDXFieldsRead& Fields) const {
  for (const auto& c : Children)
    if (c && !c->CollectFieldsRead(Cursor, Fields)) return false;
  return true;
}

// Folds left through the children. For children A, B, C the result is promote(promote(A, B), C);
// one child passes its type through unchanged. Every child must be non-null here.
TZDXAdvancedFieldType TZDXExprNode::GetDataType() {
  if (Children.empty()) return aftUnknown;
  TZDXAdvancedFieldType t = Children[0]->GetDataType();
  for (std::size_t i = 1; i < Children.size(); ++i)
    t = GetResultAdvancedFieldType(t, Children[i]->GetDataType(), false);
  if (t == aftUnknown) throw EZDXException(ZDXErrExprTypeUnknown);
  return t;
}

// For a text result of || over a constant 'abc' (size 3) and a column of size 10, the result is
// 13. The sum is kept in 64 bits, so many large children cannot wrap before the clamp to
// INT32_MAX.
std::int32_t TZDXExprNode::GetDataSize() {
  if (!IsStringBaseFieldType(AdvancedToBaseFieldType(GetDataType()))) return 0;
  if (Operator != doADD && Operator != doCONCAT && Operator != doCAST) return 0;
  std::int64_t size = 0;
  for (auto& c : Children) size += c->GetDataSize();
  return static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX));
}

// True only when every child agrees; a node without children answers true.
bool TZDXExprNode::CanBeAssigned(TZDXAOColumns* AO, TZDXAOColumns* ParentQueryAO,
                                 TZDXCursor* ParentCursor, bool ForHavingClause) {
  for (auto& c : Children)
    if (!c->CanBeAssigned(AO, ParentQueryAO, ParentCursor, ForHavingClause)) return false;
  return true;
}

void TZDXExprNode::ReplacePseudonyms(const std::vector<TZDXSelectListItem>& SelectList) {
  for (auto& c : Children)
    if (c) c->ReplacePseudonyms(SelectList);
}

// Unlike the other walks, this one never stops early, so every child gets to rename its columns;
// changed records whether any child did.
bool TZDXExprNode::PreferInputColumns(TZDXAOColumns* A, TZDXAOColumns* B) {
  bool changed = false;
  for (auto& c : Children)
    if (c && c->PreferInputColumns(A, B)) changed = true;
  return changed;
}

bool TZDXExprNode::CanBeUsedInGroupBy(const std::string& GroupByFields) {
  for (auto& c : Children)
    if (!c->CanBeUsedInGroupBy(GroupByFields)) return false;
  return true;
}

// dynamic_cast of nullptr yields nullptr, so a null Node falls through to false. UPPER or LOWER
// qualifies only when its first child is a column that is not read from the parent query.
bool TZDXExprNode::CanUseNodeAsField(const TZDXExprNode* Node) {
  if (const auto* f = dynamic_cast<const TZDXExprNodeField*>(Node)) return !f->FGetFromParent;
  if (const auto* s = dynamic_cast<const TZDXExprNodeStringFunction*>(Node)) {
    if ((s->Operator == doUPPER || s->Operator == doLOWER) && !s->Children.empty()) {
      const auto* f = dynamic_cast<const TZDXExprNodeField*>(s->Children[0].get());
      return f != nullptr && !f->FGetFromParent;
    }
  }
  return false;
}

// A parent-query column counts as a constant here and never as a field above, so no node passes
// both tests.
bool TZDXExprNode::CanUseNodeAsConst(const TZDXExprNode* Node) {
  if (dynamic_cast<const TZDXExprNodeConst*>(Node) != nullptr) return true;
  const auto* f = dynamic_cast<const TZDXExprNodeField*>(Node);
  return f != nullptr && f->FGetFromParent;
}

// --- TZDXExprNodeConst -----------------------------------------------------------

TZDXAdvancedFieldType TZDXExprNodeConst::GetDataType() {
  // The type follows Value's current base type, so assigning a new value, for example through
  // TakeParameterValue, changes the declared type.
  return BaseToAdvancedFieldType(Value.DataType());
}

// 8-bit text sizes count bytes (a column sized by them holds the text whole), wide
// ones two bytes a unit.
std::int32_t TZDXExprNodeConst::GetDataSize() {
  // Example: 8-bit 'abc' gives 3; wide 'abc' gives StrLen 3 × 2 = 6; a NULL or non-text value
  // gives 0.
  if (Value.IsNull() || !Value.IsStringDataType()) return 0;
  if (Value.IsWideStringDataType()) return Value.StrLen() * 2;
  return static_cast<std::int32_t>(Value.AsAnsiString().size());
}

// A text without letters, such as '123', equals its upper-cased form, so it is both upper- and
// lower-case for these tests.
bool TZDXExprNodeConst::IsUpperCase() const {
  if (!Value.IsStringDataType()) return false;
  if (Value.IsWideStringDataType()) {
    const std::u16string s = Value.AsWideString();
    return s == UnicodeUpperCase(s);
  }
  const std::string s = Value.AsAnsiString();
  return s == text::UpperCase(s);
}

bool TZDXExprNodeConst::IsLowerCase() const {
  if (!Value.IsStringDataType()) return false;
  if (Value.IsWideStringDataType()) {
    const std::u16string s = Value.AsWideString();
    return s == UnicodeLowerCase(s);
  }
  const std::string s = Value.AsAnsiString();
  return s == text::LowerCase(s);
}

// Example: 'AB%' has 3 characters and its first '%' is at index 2 = size − 1, so it holds. 'A%%'
// fails because find stops at index 1. A text without '%' fails because find returns npos. '%'
// alone fails the length test.
bool TZDXExprNodeConst::IsLikePatternEqualToPartialComparePattern() const {
  if (Value.IsNull() || !Value.IsStringDataType()) return false;
  const std::u16string s =
      Value.IsWideStringDataType() ? Value.AsWideString() : text::Utf8ToUtf16(Value.AsAnsiString());
  const std::size_t chars = text::CodePointCount(std::u16string_view(s));
  return chars >= 2 && s.find(u'%') == s.size() - 1;
}

void TZDXExprNodeConst::TakeParameterValue(const TZDXVariant& Bound) {
  Value.Assign(Bound, true);
  // The check runs after Assign, so it sees the bound value's own type; only a NULL with no type
  // is retyped.
  if (Value.IsNull() && Value.DataType() == bftUnknown) Value.Clear(bftSignedInt32);
}

// Example: 'AB%', which passes IsLikePatternEqualToPartialComparePattern, becomes 'AB'. NULL and
// non-text values are left as they are.
void TZDXExprNodeConst::TruncateForPartialCompare() {
  if (Value.IsNull() || !Value.IsStringDataType()) return;
  if (Value.IsWideStringDataType()) {
    std::u16string s = Value.AsWideString();
    const std::size_t chars = text::CodePointCount(std::u16string_view(s));
    std::u16string cut;
    std::size_t pos = 0;
    // Copies chars − 1 whole code points by advancing pos, so a surrogate pair is never split.
    // With chars at 0 or 1 the loop does not run, and i + 1 < chars avoids computing chars − 1 on
    // zero.
    for (std::size_t i = 0; i + 1 < chars; ++i) text::AppendUtf16(cut, text::NextCodePoint(std::u16string_view(s), pos));
    Value.SetAsWideString(cut);
  } else {
    const std::string s = Value.AsAnsiString();
    const std::size_t chars = text::CodePointCount(s);
    // The chars == 0 guard keeps the count from wrapping. Otherwise substr keeps the byte prefix
    // Utf8PrefixBytes reports for chars − 1 code points, rather than simply dropping the last
    // byte.
    Value.SetAsAnsiString(s.substr(0, text::Utf8PrefixBytes(s, chars == 0 ? 0 : chars - 1)));
  }
}
