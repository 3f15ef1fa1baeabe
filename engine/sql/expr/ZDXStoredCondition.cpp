// TZDXStoredCondition: compiling a condition's AND parts into tests on stored
// records, and running them.
#include "engine/sql/expr/ZDXStoredCondition.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "engine/foundation/ZDXExcept.h"
#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExprValues.h"
#include "engine/storage/values/ZDXTypes.h"
#include "platform/rtl/ByteOrder.h"

namespace {

// Bytes of an integer storage type.
std::int32_t IntegerWidth(TZDXBaseFieldType Type) {
  switch (Type) {
    case bftSignedInt8:
    case bftUnsignedInt8:
      return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
      return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
      return 4;
    case bftSignedInt64:
      return 8;
    default:
      return 0;
  }
}

bool IsComparisonOperator(TZDXDataOperator Op) {
  return Op == doEQ || Op == doNE || Op == doLT || Op == doGT || Op == doLE || Op == doGE;
}

// A date column read as the signed 32-bit day number it stores: a date compares
// with a date by that number (CompareValues), so its parts are tested as integer
// parts. Other types are answered as they are.
TZDXBaseFieldType NumberType(TZDXBaseFieldType Type) { return Type == bftDate ? bftSignedInt32 : Type; }

// The day number of a non-NULL date constant compared with a column of type Column;
// False for any other constant (which compares by the general rules).
bool ReadDayNumber(const TZDXVariant& Value, TZDXBaseFieldType Column, std::int64_t& Out) {
  if (Column != bftDate || Value.IsNull() || Value.DataType() != bftDate || Value.DataSize() < 4) return false;
  Out = rtl::ReadLE<std::int32_t>(Value.pData());
  return true;
}

const TZDXExprNodeConst* AsConstant(const TZDXExprNode* Node) {
  return typeid(*Node) == typeid(TZDXExprNodeConst) ? static_cast<const TZDXExprNodeConst*>(Node)
                                                    : nullptr;
}

}  // namespace

bool TZDXStoredCondition::Compile(TZDXExprNode* Root, const TZDXCursor* Cursor,
                                  const TZDXStoredLayout& Layout) {
  FCount = 0;
  FNumbers = 0;
  FComplete = false;
  if (Root == nullptr || Cursor == nullptr) return false;
  FCursor = Cursor;
  FLayout = &Layout;
  try {
    FComplete = AddParts(Root);
  } catch (const EZDXException&) {
    // What the tree would raise it raises at its own evaluation; the prefix so far stands.
    FComplete = false;
  }
  FCursor = nullptr;
  FLayout = nullptr;
  // Every compiled part is free of effects and errors: any order gives the same
  // answer, and the cheapest go first (the kinds are declared by cost). A few
  // parts, sorted in place: std::stable_sort would take a buffer from the heap.
  for (std::int32_t i = 1; i < FCount; ++i)
    for (std::int32_t j = i; j > 0 && FParts[static_cast<std::size_t>(j)].Kind <
                                          FParts[static_cast<std::size_t>(j - 1)].Kind;
         --j)
      std::swap(FParts[static_cast<std::size_t>(j)], FParts[static_cast<std::size_t>(j - 1)]);
  FNumbers = 0;
  while (FNumbers < FCount && FParts[static_cast<std::size_t>(FNumbers)].Kind != skLike) ++FNumbers;
  return FCount > 0;
}

bool TZDXStoredCondition::AddParts(TZDXExprNode* Node) {
  if (typeid(*Node) == typeid(TZDXExprNodeBoolean) && Node->Operator == doAND) {
    for (auto& c : Node->Children)
      if (!c || !AddParts(c.get())) return false;
    return true;
  }
  if (FCount == Capacity) return false;
  TPart& part = FParts[static_cast<std::size_t>(FCount)];
  part = TPart{};
  if (!CompilePart(Node, part)) return false;
  ++FCount;
  return true;
}

const TZDXExprNodeField* TZDXStoredCondition::StoredColumn(const TZDXExprNode* Node,
                                                           TPart& Part) const {
  if (Node == nullptr || typeid(*Node) != typeid(TZDXExprNodeField)) return nullptr;
  const auto* f = static_cast<const TZDXExprNodeField*>(Node);
  // Read from the scanned cursor's record buffer, as the tree reads it.
  if (f->FGetFromParent || f->LCursor != FCursor || f->LRecordBuffer == nullptr ||
      f->FFieldNo < 0 || IsBlobBaseFieldType(f->FBaseFieldType))
    return nullptr;
  TZDXStoredField place;
  if (!FLayout->FieldPlace(f->FFieldNo, place) || place.Size < 0 || place.Size > f->FFieldSize)
    return nullptr;
  Part.FieldNo = f->FFieldNo;
  Part.Offset = place.Offset;
  Part.Size = place.Size;
  Part.Type = f->FBaseFieldType;
  return f;
}

bool TZDXStoredCondition::CompilePart(TZDXExprNode* Node, TPart& Part) {
  if (typeid(*Node) == typeid(TZDXExprNodeComparison)) return CompileComparison(Node, Part);
  if (typeid(*Node) != typeid(TZDXExprNodeBoolean)) return false;
  auto& node = static_cast<TZDXExprNodeBoolean&>(*Node);
  switch (node.Operator) {
    case doISNULL:
    case doISNOTNULL:
      // The column's value is NULL exactly when its null bit is set.
      if (node.ChildCount() != 1 || StoredColumn(node.Child(0), Part) == nullptr) return false;
      Part.Kind = skIsNull;
      Part.Negate = node.Operator == doISNOTNULL;
      return true;
    case doBETWEEN:
    case doNOTBETWEEN: {
      if (node.ChildCount() != 3 || StoredColumn(node.Child(0), Part) == nullptr) return false;
      const TZDXExprNodeConst* low = AsConstant(node.Child(1));
      const TZDXExprNodeConst* high = AsConstant(node.Child(2));
      const std::int32_t width = IntegerWidth(NumberType(Part.Type));
      if (low == nullptr || high == nullptr || width == 0 || Part.Size < width) return false;
      if (Part.Type == bftDate) {
        if (!ReadDayNumber(low->Value, Part.Type, Part.Low) || !ReadDayNumber(high->Value, Part.Type, Part.High))
          return false;
        Part.Type = bftSignedInt32;
      } else if (!ReadExprInteger(low->Value, Part.Low) || !ReadExprInteger(high->Value, Part.High)) {
        return false;
      }
      // Integers compare exactly; a NULL column makes it NULL, negated or not.
      Part.Kind = skBetween;
      Part.Negate = node.Operator == doNOTBETWEEN;
      Part.NullTruth = static_cast<std::int8_t>(ZDXTruthNull);
      return true;
    }
    case doLIKE:
    case doNOTLIKE: {
      if (node.ChildCount() != 2 || StoredColumn(node.Child(0), Part) == nullptr) return false;
      bool nullMatches = false;
      Part.Pattern = node.ConstantTextPattern(nullMatches);
      if (Part.Pattern == nullptr) return false;
      Part.Kind = skLike;
      Part.Negate = node.Operator == doNOTLIKE;
      Part.NullTruth = static_cast<std::int8_t>(nullMatches ? ZDXTruthTrue : ZDXTruthFalse);
      return true;
    }
    default:
      return false;
  }
}

bool TZDXStoredCondition::CompileComparison(TZDXExprNode* Node, TPart& Part) {
  auto& node = static_cast<TZDXExprNodeComparison&>(*Node);
  if (node.FQuantifier != qUNDEFINED || node.ChildCount() != 2 ||
      !IsComparisonOperator(node.Operator))
    return false;
  // The column on either side; the answer is kept for comparing column to constant.
  const bool columnFirst = StoredColumn(node.Child(0), Part) != nullptr;
  if (!columnFirst && StoredColumn(node.Child(1), Part) == nullptr) return false;
  const TZDXExprNodeConst* constant = AsConstant(node.Child(columnFirst ? 1 : 0));
  const std::int32_t width = IntegerWidth(NumberType(Part.Type));
  if (constant == nullptr || width == 0 || Part.Size < width) return false;
  const TZDXVariant& k = constant->Value;
  if (ReadDayNumber(k, Part.Type, Part.Low)) {
    Part.Kind = skInt32;
  } else if (Part.Type == bftDate) {
    return false;
  } else if (ReadExprInteger(k, Part.Low)) {
    Part.Kind = Part.Type == bftSignedInt32 ? skInt32 : skInteger;
  } else {
    // An integer and a double compare as doubles where the comparison promotes them so.
    const TZDXBaseFieldType left = columnFirst ? Part.Type : k.DataType();
    const TZDXBaseFieldType right = columnFirst ? k.DataType() : Part.Type;
    if (!ReadExprDouble(k, Part.Real) || GetResultBaseFieldType(left, right, true) != bftDouble)
      return false;
    Part.Kind = skIntegerAsDouble;
  }
  const TZDXCompareResult results[3] = {cmprLower, cmprEqual, cmprGreater};
  for (int i = 0; i < 3; ++i)
    if (ComparisonHolds(node.Operator, results[columnFirst ? i : 2 - i], node.F3ValueLogic))
      Part.Holds |= static_cast<std::uint8_t>(1 << i);
  // A NULL column is answered as the tree answers it.
  FNull.Clear(Part.Type);
  const TZDXCompareResult r =
      columnFirst
          ? CompareExprValues(FNull, k, node.F3ValueLogic, node.FCaseInsensitive, node.FPartialKey)
          : CompareExprValues(k, FNull, node.F3ValueLogic, node.FCaseInsensitive, node.FPartialKey);
  Part.NullTruth = static_cast<std::int8_t>(
      ComparisonHolds(node.Operator, r, node.F3ValueLogic) ? ZDXTruthTrue : ZDXTruthFalse);
  Part.Type = NumberType(Part.Type);
  return true;
}

int TZDXStoredCondition::NumberTruth(const TPart& Part, const std::uint8_t* Stored) {
  int truth = Part.NullTruth;
  if (!GetNullBit(Part.FieldNo, Stored)) {
    const std::uint8_t* bytes = Stored + Part.Offset;
    std::int64_t v = 0;
    switch (Part.Kind) {
      case skIsNull:
        truth = ZDXTruthFalse;
        break;
      case skInt32:
        v = rtl::ReadLE<std::int32_t>(bytes);
        truth = (Part.Holds >> (v < Part.Low ? 0 : (v > Part.Low ? 2 : 1))) & 1;
        break;
      case skInteger:
        ReadIntegerBytes(bytes, Part.Size, Part.Type, v);
        truth = (Part.Holds >> (v < Part.Low ? 0 : (v > Part.Low ? 2 : 1))) & 1;
        break;
      case skBetween:
        ReadIntegerBytes(bytes, Part.Size, Part.Type, v);
        truth = v >= Part.Low && v <= Part.High ? ZDXTruthTrue : ZDXTruthFalse;
        break;
      case skIntegerAsDouble: {
        ReadIntegerBytes(bytes, Part.Size, Part.Type, v);
        const double x = static_cast<double>(v);
        // NaN sorts above every number.
        const int at = std::isnan(Part.Real) || x < Part.Real ? 0 : (x > Part.Real ? 2 : 1);
        truth = (Part.Holds >> at) & 1;
        break;
      }
      case skLike:
        break;
    }
  } else if (Part.Kind == skIsNull) {
    truth = ZDXTruthTrue;
  }
  if (Part.Negate && truth != ZDXTruthNull)
    truth = truth == ZDXTruthTrue ? ZDXTruthFalse : ZDXTruthTrue;
  return truth;
}

int TZDXStoredCondition::TextTruth(const TPart& Part, const std::uint8_t* Stored) {
  bool match = Part.NullTruth == ZDXTruthTrue;
  if (!GetNullBit(Part.FieldNo, Stored)) {
    // The text as the column's value gives it: up to its zero or the field's end.
    match = Part.Pattern->MatchStored(reinterpret_cast<const char*>(Stored + Part.Offset),
                                      static_cast<std::size_t>(Part.Size));
  }
  return match != Part.Negate ? ZDXTruthTrue : ZDXTruthFalse;
}

TZDXStoredVerdict TZDXStoredCondition::Verdict(bool Null) const {
  if (!FComplete) return TZDXStoredVerdict::Undecided;
  // A NULL condition is read as False.
  return Null ? TZDXStoredVerdict::Fails : TZDXStoredVerdict::Passes;
}

TZDXStoredVerdict TZDXStoredCondition::Test(const std::uint8_t* Stored) const {
  // A first comparison of a 32-bit column turns most records away in a scan that
  // looks for one key: asked straight (the loop asks it again for the others).
  if (const TPart& first = FParts[0];
      FCount > 0 && first.Kind == skInt32 && !GetNullBit(first.FieldNo, Stored)) {
    const std::int64_t v = rtl::ReadLE<std::int32_t>(Stored + first.Offset);
    if (((first.Holds >> (v < first.Low ? 0 : (v > first.Low ? 2 : 1))) & 1) == 0)
      return TZDXStoredVerdict::Fails;
  }
  return TestParts(Stored);
}

TZDXStoredVerdict TZDXStoredCondition::TestParts(const std::uint8_t* Stored) const {
  // The numbers (sorted first) are tested without a call, so that a record they
  // turn away costs no more than their reads.
  bool null = false;
  for (std::int32_t i = 0; i < FNumbers; ++i) {
    const int truth = NumberTruth(FParts[static_cast<std::size_t>(i)], Stored);
    if (truth == ZDXTruthFalse) return TZDXStoredVerdict::Fails;
    null = null || truth == ZDXTruthNull;
  }
  return FNumbers == FCount ? Verdict(null) : TestTexts(Stored, null);
}

TZDXStoredVerdict TZDXStoredCondition::TestTexts(const std::uint8_t* Stored, bool Null) const {
  for (std::int32_t i = FNumbers; i < FCount; ++i)
    if (TextTruth(FParts[static_cast<std::size_t>(i)], Stored) == ZDXTruthFalse)
      return TZDXStoredVerdict::Fails;
  return Verdict(Null);
}
