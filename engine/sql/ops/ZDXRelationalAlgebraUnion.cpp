// TZDXAOUnion: column pairing, the in-memory merge of both inputs and showing
// the output rows from their inputs.
#include "engine/sql/ops/ZDXRelationalAlgebraUnion.h"

#include <algorithm>
#include <numeric>

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/values/ZDXVariantConvert.h"

TZDXAOUnion::TZDXAOUnion(std::unique_ptr<TZDXAO> LeftChild, std::unique_ptr<TZDXAO> RightChild,
                         TZDXUnionType UnionType, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor,
                         bool IsCorresponding, bool bDistinct, const TZDXFields* FieldList)
    : TZDXAO(std::move(LeftChild), std::move(RightChild), "", ""), FUnionType(UnionType) {
  FIsMaterialized = false;
  FDistinct = bDistinct;
  LeftAO()->Execute(false, ParentQueryAO, ParentCursor);
  RightAO()->Execute(false, ParentQueryAO, ParentCursor);
  const std::vector<std::int32_t> left = VisibleColumns(*LeftAO());
  const std::vector<std::int32_t> right = VisibleColumns(*RightAO());
  const std::vector<TResultName> leftNames = VisibleNames(*LeftAO(), left);
  const std::vector<TResultName> rightNames = VisibleNames(*RightAO(), right);
  auto findRight = [&](const std::string& Name) {
    for (std::size_t k = 0; k < right.size(); ++k)
      if (AsciiUpperCase(rightNames[k].Name) == Name) return right[k];
    return std::int32_t{-1};
  };
  if (FieldList != nullptr) {
    if (FieldList->ItemCount() == 0) throw EZDXException(ZDXErrUnionEmptyCorresponding, {0});
    for (const TZDXSelectListItem& item : FieldList->Items) {
      const std::string name = AsciiUpperCase(item.FieldName);
      std::size_t l = left.size();
      for (std::size_t k = 0; k < left.size() && l == left.size(); ++k)
        if (AsciiUpperCase(leftNames[k].Name) == name) l = k;
      const std::int32_t r = findRight(name);
      if (l < left.size() && r >= 0) AddUnionColumn(left[l], r, leftNames[l]);
    }
  } else if (IsCorresponding) {
    for (std::size_t k = 0; k < left.size(); ++k) {
      const std::int32_t r = findRight(AsciiUpperCase(leftNames[k].Name));
      if (r >= 0) AddUnionColumn(left[k], r, leftNames[k]);
    }
  } else {
    // Pairing by position: a column without a partner would vanish from the
    // result or be invented, so the shapes must agree.
    if (left.size() != right.size())
      throw EZDXException(ZDXErrUnionListLengths,
                          {static_cast<std::int32_t>(left.size()), static_cast<std::int32_t>(right.size())});
    for (std::size_t i = 0; i < left.size(); ++i) AddUnionColumn(left[i], right[i], leftNames[i]);
  }
  if (FFields1.empty()) throw EZDXException(ZDXErrUnionNoColumn, {0});
  // The left input may show one name twice; the result table needs distinct ones.
  MakeLinkNamesUniqueInOrder();
  for (std::size_t i = 0; i < FFieldLinks.size(); ++i) {
    FFieldLinks[i].DisplayName = FFieldLinks[i].FieldName;
    FResultNames[i].Name = FFieldLinks[i].FieldName;
  }
}

std::vector<std::int32_t> TZDXAOUnion::VisibleColumns(TZDXAO& Child) {
  std::vector<std::int32_t> cols = Child.ResultFieldsOrder();
  if (cols.empty())
    for (std::int32_t i = 0; i < Child.FieldCount(); ++i)
      if (!Child.FieldLink(i).IsHidden) cols.push_back(i);
  return cols;
}

std::vector<TZDXAO::TResultName> TZDXAOUnion::VisibleNames(TZDXAO& Child, const std::vector<std::int32_t>& Columns) {
  // A child with output columns names each of them (a link it shows twice has
  // two names); a set operation names its links.
  if (Child.ResultNames().size() == Columns.size()) return Child.ResultNames();
  std::vector<TResultName> names;
  names.reserve(Columns.size());
  for (std::int32_t n : Columns) {
    const TZDXFieldLink& l = Child.FieldLink(n);
    names.push_back({l.DisplayName.empty() ? l.FieldName : l.DisplayName, {}});
  }
  return names;
}

TZDXAdvancedFieldType TZDXAOUnion::ColumnType(TZDXAdvancedFieldType Left, TZDXAdvancedFieldType Right) {
  const TZDXBaseFieldType l = AdvancedToBaseFieldType(Left);
  const TZDXBaseFieldType r = AdvancedToBaseFieldType(Right);
  if (l == r) return Left;
  // The left type unless it would change the right input's values: numbers take
  // the type both promote to (1.5 stays 1.5 beside an integer column), a date
  // beside a date and time keeps its time.
  const bool numbers = IsNumericBaseFieldType(l) && IsNumericBaseFieldType(r);
  const bool dates = (l == bftDate && r == bftDateTime) || (l == bftDateTime && r == bftDate);
  if (!numbers && !dates) return Left;
  const TZDXAdvancedFieldType t = GetResultAdvancedFieldType(Left, Right, false);
  return t == aftUnknown ? Left : t;
}

void TZDXAOUnion::AddUnionColumn(std::int32_t LeftLinkNo, std::int32_t RightLinkNo, const TResultName& Shown) {
  const TZDXFieldLink& a = LeftAO()->FieldLink(LeftLinkNo);
  const TZDXFieldLink& b = RightAO()->FieldLink(RightLinkNo);
  // The left column's AS name stays known to the ORDER BY of the set operation.
  FResultNames.push_back(Shown);
  TZDXFieldLink l;
  l.FieldName = Shown.Name;
  l.DisplayName = l.FieldName;
  l.FieldType = ColumnType(a.FieldType, b.FieldType);
  l.FieldSize = std::max(a.FieldSize, b.FieldSize);
  l.FieldPrecision = a.FieldPrecision;
  l.BLOBCompressionAlgorithm = a.BLOBCompressionAlgorithm;
  l.BLOBCompressionMode = a.BLOBCompressionMode;
  l.BLOBBlockSize = a.BLOBBlockSize;
  l.AO = LeftAO();
  l.FieldNo = LeftLinkNo;
  FFieldLinks.push_back(std::move(l));
  FFields1.push_back(LeftLinkNo);
  FFields2.push_back(RightLinkNo);
}

void TZDXAOUnion::ReadInput(bool Left) {
  TZDXAO& input = Left ? *LeftAO() : *RightAO();
  const std::vector<std::int32_t>& fields = Left ? FFields1 : FFields2;
  for (input.First(); !input.Eof(); input.Next()) {
    TInputRow r;
    r.Left = Left;
    r.Bookmark = input.ResultDataset()->GetBookmark();
    r.Values = FValues.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      FValues.emplace_back(bftUnknown);
      TZDXVariant& v = FValues.back();
      input.GetFieldValue(v, fields[i], true, true);
      const TZDXBaseFieldType type = FColumnTypes[i];
      if (type == bftUnknown || v.IsNull() || v.DataType() == type) continue;
      try {
        v.Cast(type);
      } catch (const EZDXException& e) {
        throw EZDXException(ZDXErrUnionCompare, {FFieldLinks[i].FieldName,
                                                 RightAO()->FieldLink(FFields2[i]).FieldName, std::string(e.what())});
      }
    }
    FRows.push_back(std::move(r));
  }
}

int TZDXAOUnion::CompareRows(const TInputRow& A, const TInputRow& B) {
  for (std::size_t i = 0; i < FFields1.size(); ++i) {
    const TZDXFieldLink& l = FFieldLinks[i];
    const TZDXAdvancedFieldType rightType = RightAO()->FieldLink(FFields2[i]).FieldType;
    const bool comparable = IsComparableAdvancedFieldType(l.FieldType) && IsComparableAdvancedFieldType(rightType);
    int c = 0;
    try {
      c = CompareColumnValues(FValues[A.Values + i], FValues[B.Values + i], comparable);
    } catch (const EZDXException& e) {
      throw EZDXException(ZDXErrUnionCompare, {l.FieldName, RightAO()->FieldLink(FFields2[i]).FieldName,
                                               std::string(e.what())});
    }
    if (c != 0) return c;
  }
  return 0;
}

bool TZDXAOUnion::Concatenates() const { return FUnionType == autUnion && !FDistinct; }

void TZDXAOUnion::InternalFirst() {
  FRows.clear();
  FValues.clear();
  FOut.clear();
  FPos = 0;
  if (Concatenates()) {
    // UNION ALL compares nothing: the left input's rows, then the right input's,
    // are shown as the inputs deliver them; nothing is held.
    FShowRight = false;
    LeftAO()->First();
    ShowInput(true);
    if (LeftAO()->Eof()) {
      FShowRight = true;
      RightAO()->First();
      ShowInput(false);
    }
    return;
  }
  // Rows of both inputs are sorted together: columns of two types are held in the
  // type they compare in, so that one order holds across them.
  FColumnTypes.clear();
  for (std::size_t i = 0; i < FFields1.size(); ++i) {
    const TZDXAdvancedFieldType a = LeftAO()->FieldLink(FFields1[i]).FieldType;
    const TZDXAdvancedFieldType b = RightAO()->FieldLink(FFields2[i]).FieldType;
    // Values without an order of their own compare by their bytes, as they are.
    const bool comparable = IsComparableAdvancedFieldType(a) && IsComparableAdvancedFieldType(b);
    FColumnTypes.push_back(comparable ? CrossCompareType(AdvancedToBaseFieldType(a), AdvancedToBaseFieldType(b))
                                      : bftUnknown);
  }
  ReadInput(true);
  const std::size_t leftCount = FRows.size();
  ReadInput(false);
  auto less = [&](std::size_t a, std::size_t b) { return CompareRows(FRows[a], FRows[b]) < 0; };
  if (FUnionType == autUnion) {
    FOut.resize(FRows.size());
    std::iota(FOut.begin(), FOut.end(), std::size_t{0});
  } else {
    std::vector<std::size_t> right(FRows.size() - leftCount);
    std::iota(right.begin(), right.end(), leftCount);
    std::sort(right.begin(), right.end(), less);
    for (std::size_t i = 0; i < leftCount; ++i) {
      const bool found = std::binary_search(right.begin(), right.end(), i, less);
      if (found == (FUnionType == autIntersect)) FOut.push_back(i);
    }
  }
  if (FDistinct) {
    // The first row of each group of equal rows, in input order.
    std::vector<std::size_t> order = FOut;
    std::stable_sort(order.begin(), order.end(), less);
    std::vector<bool> keep(FRows.size(), false);
    for (std::size_t i = 0; i < order.size(); ++i)
      if (i == 0 || less(order[i - 1], order[i])) keep[order[i]] = true;
    FOut.erase(std::remove_if(FOut.begin(), FOut.end(), [&](std::size_t k) { return !keep[k]; }), FOut.end());
  }
  if (!FOut.empty()) Show(0);
}

void TZDXAOUnion::InternalNext() {
  if (InternalEof()) return;
  if (Concatenates()) {
    if (FShowRight) {
      RightAO()->Next();
      return;
    }
    LeftAO()->Next();
    if (LeftAO()->Eof()) {
      FShowRight = true;
      RightAO()->First();
      ShowInput(false);
    }
    return;
  }
  ++FPos;
  if (FPos < FOut.size()) Show(FPos);
}

bool TZDXAOUnion::InternalEof() {
  if (Concatenates()) return FShowRight && RightAO()->Eof();
  return FPos >= FOut.size();
}

void TZDXAOUnion::Show(std::size_t Pos) {
  const TInputRow& r = FRows[FOut[Pos]];
  (r.Left ? LeftAO() : RightAO())->ResultDataset()->GotoBookmark(r.Bookmark);
  ShowInput(r.Left);
}

void TZDXAOUnion::ShowInput(bool Left) {
  TZDXAO* input = Left ? LeftAO() : RightAO();
  const std::vector<std::int32_t>& fields = Left ? FFields1 : FFields2;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    FFieldLinks[i].AO = input;
    FFieldLinks[i].FieldNo = fields[i];
  }
}
