// CAST, CASE and COALESCE.
#include <algorithm>

#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExprValues.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/values/ZDXVariantConvert.h"
#include "platform/text/Utf.h"

// --- TZDXExprNodeCast ---------------------------------------------------------------

TZDXExprNodeCast::TZDXExprNodeCast(TZDXExprNodePtr Node, TZDXAdvancedFieldType CastType,
                                   TZDXExprNodePtr CastSizeNode)
    : TZDXExprNode(doCAST, std::move(Node), false, false), FCastType(CastType) {
  // The optional size node becomes child 1, after the operand, and is reached through
  // LCastSizeNode; GetDataValue and GetDataSize treat a null LCastSizeNode as no declared size.
  if (CastSizeNode) {
    LCastSizeNode = CastSizeNode.get();
    AddChild(std::move(CastSizeNode));
  }
}

// The size node is evaluated on each call, so a size outside 0 to ZDXMaxDeclaredTextSize raises
// when the cast is read or sized, not when it is built.
std::int32_t TZDXExprNodeCast::DeclaredSize() {
  const std::int32_t size = LCastSizeNode->GetDataValue()->AsInteger();
  if (size < 0 || size > ZDXMaxDeclaredTextSize)
    throw EZDXException(ZDXErrExprDeclaredSize, {size, ZDXMaxDeclaredTextSize});
  return size;
}

// The operand is first converted to the base type of FCastType; only a non-NULL string result is
// then cut to the size.
TZDXVariant* TZDXExprNodeCast::GetDataValue() {
  CopyExprValue(Value, *Children[0]->GetDataValue());
  Value.Cast(AdvancedToBaseFieldType(FCastType));
  if (Value.IsNull() || !IsStringAdvancedFieldType(FCastType)) return &Value;
  // Without a declared size, a string cast is cut at 4096.
  const std::int32_t size = LCastSizeNode != nullptr ? DeclaredSize() : 4096;
  if (IsWideStringAdvancedFieldType(FCastType)) {
    const std::u16string s = Value.AsWideString();
    // The wide size counts UTF-16 code units.
    if (static_cast<std::int64_t>(s.size()) > size) {
      // Whole characters only: a surrogate pair is not split.
      std::size_t pos = 0, cut = 0;
      // Steps one code point at a time and keeps the last end that still fits: with size 3 and
      // 'ab' followed by a surrogate pair, the ends are 1, 2 and 4, so the cut stays at 2 and 'ab'
      // is kept.
      while (pos < s.size()) {
        std::size_t next = pos;
        text::NextCodePoint(std::u16string_view(s), next);
        if (next > static_cast<std::size_t>(size)) break;
        cut = pos = next;
      }
      Value.SetAsWideString(s.substr(0, cut));
    }
  } else {
    // An 8-bit size counts bytes; the cut falls between characters.
    const std::string s = Value.AsAnsiString();
    if (static_cast<std::int64_t>(s.size()) > size)
      Value.SetAsAnsiString(s.substr(0, text::Utf8FitBytes(s, static_cast<std::size_t>(size))));
  }
  return &Value;
}

// A declared size wins; a non-string cast has size 0; otherwise the width comes from the operand's
// type, with a text or byte operand passing its own size through and every other listed type
// giving a fixed count.
std::int32_t TZDXExprNodeCast::GetDataSize() {
  if (LCastSizeNode != nullptr) return DeclaredSize();
  if (!IsStringAdvancedFieldType(FCastType)) return 0;
  const TZDXAdvancedFieldType t = Children[0]->GetDataType();
  switch (t) {
    case aftChar: case aftString: case aftWideChar: case aftWideString:
    case aftBytes: case aftVarBytes: case aftBlob: case aftGraphic:
      return Children[0]->GetDataSize();
    case aftShortint: case aftAutoIncShortint:
      return 4;
    case aftSmallint: case aftAutoIncSmallint:
      return 6;
    case aftInteger: case aftAutoInc: case aftAutoIncInteger:
      return 11;
    case aftLargeint: case aftAutoIncLargeint:
      return 20;
    case aftByte: case aftAutoIncByte:
      return 3;
    case aftWord: case aftAutoIncWord:
      return 5;
    case aftCardinal: case aftAutoIncCardinal:
      return 10;
    case aftSingle: case aftDouble: case aftExtended:
      return 26;
    case aftBoolean:
      return 5;
    case aftCurrency:
      return 21;
    case aftDate: case aftTime: case aftDateTime: case aftTimeStamp:
      return 26;
    case aftMemo: case aftFormattedMemo: case aftWideMemo:
      return 4096;
    case aftGuid:
      return 38;
    default:
      // An operand type with no listed width raises, so such a cast fails when it is sized.
      throw EZDXException(ZDXErrExprCastUnsupportedType, {AdvancedFieldTypeName(t)});
  }
}

// --- TZDXExprNodeCase ---------------------------------------------------------------

TZDXExprNodeCase::TZDXExprNodeCase() : TZDXExprNode(doUNDEFINED, false, false) {}

// The input expression is both a child and FInputExpression; its presence is what makes
// GetDataValue compare it with each WHEN instead of testing each WHEN as a condition.
std::unique_ptr<TZDXExprNodeCase> TZDXExprNodeCase::CreateSimpleCase(
    TZDXExprNodePtr InputExpression) {
  std::unique_ptr<TZDXExprNodeCase> node(new TZDXExprNodeCase());
  node->FInputExpression = InputExpression.get();
  node->AddChild(std::move(InputExpression));
  return node;
}

std::unique_ptr<TZDXExprNodeCase> TZDXExprNodeCase::CreateSearchedCase() {
  return std::unique_ptr<TZDXExprNodeCase>(new TZDXExprNodeCase());
}

std::unique_ptr<TZDXExprNodeCase> TZDXExprNodeCase::CreateCoalesce(
    std::vector<TZDXExprNodePtr> Nodes) {
  std::unique_ptr<TZDXExprNodeCase> node(new TZDXExprNodeCase());
  node->FIsCoalesceExpression = true;
  for (auto& n : Nodes) {
    node->FCoalesceNodes.push_back(n.get());
    node->AddChild(std::move(n));
  }
  return node;
}

// WHEN and result nodes are paired by position, so they must be added in matching order.
void TZDXExprNodeCase::AddWhenExpression(TZDXExprNodePtr Node) {
  FWhenExpressions.push_back(Node.get());
  AddChild(std::move(Node));
}

void TZDXExprNodeCase::AddResultExpression(TZDXExprNodePtr Node) {
  FResultExpressions.push_back(Node.get());
  AddChild(std::move(Node));
}

void TZDXExprNodeCase::SetElseResultExpression(TZDXExprNodePtr Node) {
  FElseResultExpression = Node.get();
  AddChild(std::move(Node));
}

// Value is cleared first, so when nothing matches and there is no ELSE, or when every COALESCE
// operand is NULL, the result is NULL.
TZDXVariant* TZDXExprNodeCase::GetDataValue() {
  // The result refers to the chosen node's value; nothing is copied.
  auto choose = [this](TZDXExprNode* n) {
    Value.Assign(*n->GetDataValue(), false);
    return &Value;
  };
  Value.Clear(bftUnknown);
  if (FIsCoalesceExpression) {
    // Operands after the first non-NULL one are not evaluated.
    for (TZDXExprNode* n : FCoalesceNodes) {
      const TZDXVariant* v = n->GetDataValue();
      if (!v->IsNull()) {
        Value.Assign(*v, false);
        return &Value;
      }
    }
    return &Value;
  }
  // A WHEN without a result, or a result without a WHEN, is ignored.
  const std::size_t pairs = std::min(FWhenExpressions.size(), FResultExpressions.size());
  if (FInputExpression != nullptr) {
    const TZDXVariant* input = FInputExpression->GetDataValue();
    for (std::size_t i = 0; i < pairs; ++i) {
      if (input->Compare(*FWhenExpressions[i]->GetDataValue(), false, true, false) == cmprEqual)
        return choose(FResultExpressions[i]);
    }
  } else {
    for (std::size_t i = 0; i < pairs; ++i) {
      const TZDXVariant* when = FWhenExpressions[i]->GetDataValue();
      // NULL is not true: the next WHEN is tried.
      if (!when->IsNull() && when->AsBoolean()) return choose(FResultExpressions[i]);
    }
  }
  if (FElseResultExpression != nullptr) return choose(FElseResultExpression);
  return &Value;
}

// The type is folded in order from the result nodes, and ELSE, through GetResultAdvancedFieldType;
// WHEN expressions and the input play no part, and with no node at all the type is aftUnknown.
TZDXAdvancedFieldType TZDXExprNodeCase::GetDataType() {
  const std::vector<TZDXExprNode*>& nodes =
      FIsCoalesceExpression ? FCoalesceNodes : FResultExpressions;
  TZDXAdvancedFieldType t = aftUnknown;
  bool first = true;
  auto fold = [&](TZDXExprNode* n) {
    t = first ? n->GetDataType() : GetResultAdvancedFieldType(t, n->GetDataType(), false);
    first = false;
  };
  for (TZDXExprNode* n : nodes) fold(n);
  if (!FIsCoalesceExpression && FElseResultExpression != nullptr) fold(FElseResultExpression);
  return t;
}

// Wraps Node in place in Children with a cast to Type and returns the wrapper, so the caller must
// store the returned pointer; a node that is already a cast, already of the type, or not a child
// comes back unchanged.
TZDXExprNode* TZDXExprNodeCase::CastTo(TZDXExprNode* Node, TZDXAdvancedFieldType Type) {
  if (dynamic_cast<TZDXExprNodeCast*>(Node) != nullptr || Node->GetDataType() == Type) return Node;
  for (std::size_t i = 0; i < Children.size(); ++i) {
    if (Children[i].get() != Node) continue;
    TZDXExprNodePtr old = ReplaceChild(i, nullptr);
    Children[i] = std::make_unique<TZDXExprNodeCast>(std::move(old), Type, nullptr);
    return Children[i].get();
  }
  return Node;
}

std::int32_t TZDXExprNodeCase::GetDataSize() {
  const TZDXAdvancedFieldType t = GetDataType();
  // Sizing also casts every result to the common type: n is a reference, so the result vectors
  // point at the wrappers afterwards; the size is the largest, so results of 10 and 20 give 20.
  std::vector<TZDXExprNode*>& nodes = FIsCoalesceExpression ? FCoalesceNodes : FResultExpressions;
  std::int32_t size = 0;
  for (TZDXExprNode*& n : nodes) {
    n = CastTo(n, t);
    size = std::max(size, n->GetDataSize());
  }
  if (!FIsCoalesceExpression && FElseResultExpression != nullptr) {
    FElseResultExpression = CastTo(FElseResultExpression, t);
    size = std::max(size, FElseResultExpression->GetDataSize());
  }
  return size;
}
