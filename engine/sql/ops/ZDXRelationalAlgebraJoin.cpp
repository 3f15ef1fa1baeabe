// TZDXAOJoin: key lookup, the input held in memory and the streamed one.
#include "engine/sql/ops/ZDXRelationalAlgebraJoin.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

#include "engine/access/components/ZDXTable.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"

namespace {

bool IsIntegerColumn(TZDXAdvancedFieldType Type) { return Type >= aftShortint && Type <= aftAutoIncCardinal; }

// Bytes := Value as a stored value of Type (Size bytes); False when Type is no
// integer type of that size or Value lies outside its range.
template <typename T>
bool WriteIntegerAs(std::int64_t Value, std::int32_t Size, std::uint8_t* Bytes) {
  if (Size != static_cast<std::int32_t>(sizeof(T)) || !std::in_range<T>(Value)) return false;
  const T v = static_cast<T>(Value);
  std::memcpy(Bytes, &v, sizeof v);
  return true;
}
bool WriteInteger(std::int64_t Value, TZDXBaseFieldType Type, std::int32_t Size, std::uint8_t* Bytes) {
  switch (Type) {
    case bftSignedInt8: return WriteIntegerAs<std::int8_t>(Value, Size, Bytes);
    case bftSignedInt16: return WriteIntegerAs<std::int16_t>(Value, Size, Bytes);
    case bftSignedInt32: return WriteIntegerAs<std::int32_t>(Value, Size, Bytes);
    case bftSignedInt64: return WriteIntegerAs<std::int64_t>(Value, Size, Bytes);
    case bftUnsignedInt8: return WriteIntegerAs<std::uint8_t>(Value, Size, Bytes);
    case bftUnsignedInt16: return WriteIntegerAs<std::uint16_t>(Value, Size, Bytes);
    case bftUnsignedInt32: return WriteIntegerAs<std::uint32_t>(Value, Size, Bytes);
    default: return false;
  }
}

std::size_t HashOfIntegers(const std::int64_t* Keys, std::size_t Count) {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL;
  for (std::size_t i = 0; i < Count; ++i) {
    h ^= static_cast<std::uint64_t>(Keys[i]) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
  }
  return static_cast<std::size_t>(h);
}

// Whether the Count integers at A and B are equal; most joins have one key, for
// which a call to compare memory costs more than the comparison.
bool SameIntegers(const std::int64_t* A, const std::int64_t* B, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i)
    if (A[i] != B[i]) return false;
  return true;
}

}  // namespace

TZDXAOJoin::TZDXAOJoin(std::unique_ptr<TZDXAO> LeftChild, std::unique_ptr<TZDXAO> RightChild,
                       TZDXJoinType JoinType, bool IsNatural, const TZDXFields* FieldList1,
                       const TZDXFields* FieldList2, std::unique_ptr<TZDXSQLExpression> JoinCondition,
                       bool Using)
    : TZDXAO(std::move(LeftChild), std::move(RightChild), "", "") {
  const std::int32_t count1 = FieldList1 == nullptr ? 0 : FieldList1->ItemCount();
  const std::int32_t count2 = FieldList2 == nullptr ? 0 : FieldList2->ItemCount();
  if (JoinType == ajtInner && JoinCondition == nullptr && !IsNatural && count1 == 0 && count2 == 0)
    JoinType = ajtCross;
  FJoinType = JoinType;
  FJoinCondition = std::move(JoinCondition);
  FInnerJoin = JoinType == ajtInner;
  FDekart = JoinType == ajtCross;
  FOuterJoin = JoinType == ajtLeftOuter || JoinType == ajtRightOuter || JoinType == ajtFullOuter;
  if (!FDekart && !IsNatural && count1 != count2) throw EZDXException(ZDXErrJoinListLengths, {count1, count2});

  FFieldLinks.reserve(FFieldLinks.size() + static_cast<std::size_t>(LeftAO()->FieldCount()) +
                      static_cast<std::size_t>(RightAO()->FieldCount()));
  AddLinksOf(LeftAO(), false);
  AddLinksOf(RightAO(), IsNatural);
  if (!FDekart) {
    if (!IsNatural) {
      if (FieldList1 != nullptr) FindKeyFields(*FieldList1, Using ? LeftAO() : nullptr, FFields1, ZDXErrJoinInvalidField1);
      if (FieldList2 != nullptr) FindKeyFields(*FieldList2, Using ? RightAO() : nullptr, FFields2, ZDXErrJoinInvalidField2);
    }
    OrderKeyPairs();
  }
  FFieldsLink = !FFields1.empty();
  MakeFieldNamesUnique();
  if (IsNatural || Using) MakeUsingColumns(IsNatural);
  FIsMaterialized = false;
}

TZDXAOJoin::~TZDXAOJoin() = default;

void TZDXAOJoin::AddLinksOf(TZDXAO* Child, bool Natural) {
  const std::int32_t leftCount = FieldCount();
  for (std::int32_t i = 0; i < Child->FieldCount(); ++i) {
    const TZDXFieldLink& c = Child->FieldLink(i);
    FillLinkToChild(*Child, i, FFieldLinks.emplace_back());
    // A derived table's column is known by the name it shows (SELECT a AS x):
    // its star and a natural join take that name, not the one of the column it
    // reads.
    if (const std::string* shown = Child->DerivedColumnName(i)) FFieldLinks.back().FieldName = *shown;
    // A column a derived table reads but does not show is none of the join's:
    // it pairs with no column of the other side.
    const std::int32_t right = FieldCount() - 1;
    if (!Natural || ReadsUnshownColumn(right)) continue;
    const std::string name = AsciiUpperCase(FFieldLinks.back().FieldName);
    for (std::int32_t j = 0; j < leftCount; ++j) {
      TZDXFieldLink& left = FFieldLinks[static_cast<std::size_t>(j)];
      if (AsciiUpperCase(left.FieldName) != name || ReadsUnshownColumn(j)) continue;
      FFields1.push_back(j);
      FFields2.push_back(right);
      left.IsHidden = false;
      FFieldLinks[static_cast<std::size_t>(right)].IsHidden = false;
      left.AO->FieldExists(left.FieldName, "", true, nullptr, false, false);
      Child->FieldExists(c.FieldName, "", true, nullptr, false, false);
    }
  }
}

namespace {

// Of Root's links A and B that one bare name found, the one the name stands for
// when both are one column: the same column of an input passed on twice, or the
// two columns of a USING or natural join pair (followed down through the
// operators that pass them on); -1 when they are two columns.
std::int32_t OneColumnOfTwo(const TZDXAO& Root, std::int32_t A, std::int32_t B) {
  const TZDXAO* at = &Root;
  std::int32_t a = A, b = B;
  for (;;) {
    if (a == b) return A;
    if (const auto* join = dynamic_cast<const TZDXAOJoin*>(at)) {
      const std::int32_t one = join->OneColumnOf(a, b);
      if (one >= 0) return one == a ? A : B;
    }
    const TZDXFieldLink& la = at->FieldLink(a);
    const TZDXFieldLink& lb = at->FieldLink(b);
    if (la.IsExpression || lb.IsExpression || la.AO == nullptr || la.AO != lb.AO || la.AO == at) return -1;
    a = la.FieldNo;
    b = lb.FieldNo;
    at = la.AO;
  }
}

}  // namespace

std::int32_t OneColumnFound(const TZDXAO& Root, const std::vector<std::int32_t>& Found) {
  std::int32_t link = Found.empty() ? -1 : Found.front();
  for (std::size_t k = 1; k < Found.size() && link >= 0; ++k) link = OneColumnOfTwo(Root, link, Found[k]);
  return link;
}

std::int32_t TZDXAOJoin::OneColumnOf(std::int32_t A, std::int32_t B) const {
  if (!FKeysAreOneColumn || FJoinType == ajtFullOuter) return -1;
  for (std::size_t i = 0; i < FFields1.size() && i < FFields2.size(); ++i) {
    const std::int32_t left = FFields1[i], right = FFields2[i];
    if ((A == left && B == right) || (A == right && B == left))
      return FJoinType == ajtRightOuter ? right : left;
  }
  return -1;
}

void TZDXAOJoin::FindKeyFields(const TZDXFields& FieldList, const TZDXAO* Side, std::vector<std::int32_t>& Numbers,
                               const TZDXError& Error) {
  for (std::int32_t i = 0; i < FieldList.ItemCount(); ++i) {
    const TZDXSelectListItem& item = FieldList.Items[static_cast<std::size_t>(i)];
    std::vector<std::int32_t> found;
    std::int32_t n = FieldExists(item.FieldName, item.TableName, true, &found, false, false);
    // USING names the column of an input without a name of its own (a join) by
    // the column's name alone: of the columns both inputs carry, the list's
    // side's is meant.
    if (n > 1 && item.TableName.empty() && Side != nullptr) {
      std::erase_if(found, [&](std::int32_t Link) { return FFieldLinks[static_cast<std::size_t>(Link)].AO != Side; });
      n = static_cast<std::int32_t>(found.size());
    }
    // A key must name exactly one column: a bare name both inputs carry, or one
    // neither has, cannot say which rows belong together.
    if (n != 1 || found.size() != 1) throw EZDXException(Error, {item.TableName, item.FieldName, i, n});
    Numbers.push_back(found.front());
  }
}

void TZDXAOJoin::OrderKeyPairs() {
  if (FFields1.size() != FFields2.size())
    throw EZDXException(ZDXErrJoinKeyListLengths,
                        {static_cast<std::int32_t>(FFields1.size()), static_cast<std::int32_t>(FFields2.size())});
  for (std::size_t i = 0; i < FFields1.size(); ++i) {
    const TZDXFieldLink& a = FFieldLinks[static_cast<std::size_t>(FFields1[i])];
    const TZDXFieldLink& b = FFieldLinks[static_cast<std::size_t>(FFields2[i])];
    if (a.AO == b.AO) throw EZDXException(ZDXErrJoinSameTable, {a.FieldName, b.FieldName, FFields1[i], FFields2[i]});
    if (a.AO == RightAO()) std::swap(FFields1[i], FFields2[i]);
  }
}

void TZDXAOJoin::Execute(bool IsRootAO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) {
  if (FJoinCondition != nullptr && !FJoinCondition->IsEmpty())
    FJoinCondition->AssignAO(this, ParentQueryAO, ParentCursor);
  TZDXAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

std::int64_t TZDXAOJoin::InternalGetRecordCount() {
  if (FDekart && LeftAO() != nullptr && RightAO() != nullptr) return LeftAO()->RecordCount() * RightAO()->RecordCount();
  return 0;
}

// --- the build side -----------------------------------------------------------------

void TZDXAOJoin::ReadKey(TZDXVariant& Value, std::size_t Pair, std::int32_t LinkNo, bool Copy) {
  GetFieldValue(Value, LinkNo, Copy, true);
  const TZDXBaseFieldType type = FKeyTypes[Pair];
  if (type == bftUnknown || Value.IsNull() || Value.DataType() == type) return;
  try {
    Value.Cast(type);
  } catch (const EZDXException& e) {
    throw EZDXException(ZDXErrJoinCompare, {FFieldLinks[static_cast<std::size_t>(FFields1[Pair])].FieldName,
                                            FFieldLinks[static_cast<std::size_t>(FFields2[Pair])].FieldName,
                                            std::string(e.what())});
  }
}

void TZDXAOJoin::BuildInput() {
  FBuild.clear();
  FBookmarks.clear();
  FBuildKeys.clear();
  FBuildKeyValues.Clear();
  // Keys of two types are held and searched in the type they compare in: each
  // side's own order would not be the order the search meets.
  FKeyTypes.clear();
  for (std::size_t i = 0; i < FFields1.size(); ++i)
    FKeyTypes.push_back(CrossCompareType(AdvancedToBaseFieldType(GetFieldType(FFields1[i])),
                                         AdvancedToBaseFieldType(GetFieldType(FFields2[i]))));
  const std::int64_t heldCount = ChooseHeldInput();
  ChooseHeldColumns();
  ReserveHeldRows(heldCount);
  FShownBuildRow = kNoRow;
  FPositionedBuildRow = kNoRow;
  if (!WalkHeldTable()) {
    TZDXAO& build = *BuildAO();
    for (build.First(); !build.Eof(); build.Next()) {
      build.ResultDataset()->GetBookmark(FBookmark);
      KeepHeldRow(nullptr, FBookmark.data(), FBookmark.size());
    }
  }
  FFirstNonNull = 0;
  FIntegerKeys = false;
  if (FFieldsLink) OrderHeldRows();
}

std::int64_t TZDXAOJoin::ChooseHeldInput() {
  // The input with fewer rows is held in memory; the other one is streamed.
  // Counting a filtered table's rows reads the whole table: when only one input
  // counts cheaply and it is small, it is held without counting the other.
  constexpr std::int64_t kHeldWithoutCounting = 10000;
  TZDXAO& left = *LeftAO();
  TZDXAO& right = *RightAO();
  const bool leftCheap = left.RecordCountIsCheap();
  std::int64_t heldCount = 0;
  if (leftCheap != right.RecordCountIsCheap() &&
      (heldCount = (leftCheap ? left : right).RecordCount()) <= kHeldWithoutCounting) {
    FBuildLeft = leftCheap;
  } else {
    const std::int64_t leftCount = left.RecordCount();
    const std::int64_t rightCount = right.RecordCount();
    FBuildLeft = leftCount < rightCount;
    heldCount = FBuildLeft ? leftCount : rightCount;
  }
  return heldCount;
}

void TZDXAOJoin::ChooseHeldColumns() {
  const std::vector<std::int32_t>& fields = BuildFields();
  const std::size_t w = fields.size();
  TZDXAO& build = *BuildAO();
  // Plain columns are kept; an expression's value belongs to the row it is read
  // on, a BLOB lives outside the record, and a link to nothing raises when read.
  FHeldValues.Clear();
  FHeldCells.clear();
  FHeldSlotOf.assign(static_cast<std::size_t>(build.FieldCount()), -1);
  while (FHeldRead.size() < FHeldSlotOf.size()) FHeldRead.emplace_back(bftUnknown);
  while (FKeyRead.size() < w) FKeyRead.emplace_back(bftUnknown);
  FHeldWidth = 0;
  for (std::int32_t i = 0; i < build.FieldCount(); ++i) {
    const TZDXFieldLink& l = build.FieldLink(i);
    if (l.IsExpression || IsBlobAdvancedFieldType(l.FieldType) || (l.Dataset == nullptr && l.AO == nullptr))
      continue;
    FHeldSlotOf[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(FHeldWidth++);
  }
  FHeldKept = FHeldWidth > 0;
  FindHeldSources();
  FindStreamSources();
  FHeldKeySources.clear();
  for (std::size_t i = 0; i < w; ++i) FHeldKeySources.push_back(HeldKeySource(i, fields[i]));
}

void TZDXAOJoin::ReserveHeldRows(std::int64_t HeldCount) {
  const std::size_t w = BuildFields().size();
  // The held rows' lists take the count known from choosing the side at once,
  // up to a bound: an input may count more rows than it gives (a table under a
  // filter), and a large one grows by doubling at little cost per row anyway.
  constexpr std::int64_t kReservedRowsAtMost = 1024;
  const std::size_t expected =
      static_cast<std::size_t>(std::clamp<std::int64_t>(HeldCount, 0, kReservedRowsAtMost));
  FBuild.reserve(expected);
  FBuildKeys.reserve(expected * w);
  // Bookmarks are a record id and a flag byte (7 bytes) for a table; 8 each leaves room.
  FBookmarks.reserve(expected * 8);
  if (!FHeldKept) return;
  FHeldCells.reserve(expected * FHeldWidth);
  // The bytes of the columns read as stored are known; the others are guessed.
  constexpr std::size_t kGuessedBytes = 16;
  constexpr std::size_t kReservedBytesAtMost = std::size_t{1} << 20;
  std::size_t rowBytes = 0;
  for (std::size_t i = 0; i < FHeldSlotOf.size(); ++i) {
    if (FHeldSlotOf[i] < 0) continue;
    const THeldSource& source = FHeldSources[i];
    rowBytes += source.Dataset != nullptr ? (static_cast<std::size_t>(source.Size) + 7) & ~std::size_t{7}
                                          : kGuessedBytes;
  }
  FHeldValues.Reserve(std::min(expected * rowBytes, kReservedBytesAtMost));
}

void TZDXAOJoin::OrderHeldRows() {
  const std::vector<std::int32_t>& fields = BuildFields();
  const std::size_t w = fields.size();
  // NULL keys match nothing: they stay in front, outside every search.
  const bool nullKeys = std::any_of(FBuild.begin(), FBuild.end(), [](const TBuildRow& r) { return r.HasNullKey; });
  const auto firstNonNull = nullKeys ? std::stable_partition(FBuild.begin(), FBuild.end(),
                                                             [](const TBuildRow& r) { return r.HasNullKey; })
                                     : FBuild.begin();
  FFirstNonNull = static_cast<std::size_t>(firstNonNull - FBuild.begin());
  if (BuildKeysAreExactIntegers()) {
    // Exact integers compare as their values do: the order is the one the
    // values' comparison gives, without serving them. A table often holds its
    // rows in key order already; sorting them again would change nothing.
    const auto less = [&](const TBuildRow& a, const TBuildRow& b) {
      for (std::size_t i = 0; i < w; ++i) {
        const std::int64_t x = FBuildKeys[a.Keys + i].Integer;
        const std::int64_t y = FBuildKeys[b.Keys + i].Integer;
        if (x != y) return x < y;
      }
      return false;
    };
    if (!std::is_sorted(firstNonNull, FBuild.end(), less)) std::stable_sort(firstNonNull, FBuild.end(), less);
    HashIntegerKeys();
    return;
  }
  std::stable_sort(firstNonNull, FBuild.end(), [&](const TBuildRow& a, const TBuildRow& b) {
    for (std::size_t i = 0; i < w; ++i) {
      TZDXCompareResult c = cmprEqual;
      try {
        FBuildKeyValues.Serve(FBuildKeys[a.Keys + i], FServedKey, false);
        FBuildKeyValues.Serve(FBuildKeys[b.Keys + i], FServedOther, false);
        c = FServedKey.Compare(FServedOther, false, false, false);
      } catch (const EZDXException& e) {
        const std::string& name = FFieldLinks[static_cast<std::size_t>(fields[i])].FieldName;
        throw EZDXException(ZDXErrJoinCompare, {name, name, std::string(e.what())});
      }
      if (c != cmprEqual) return c == cmprLower;
    }
    return false;
  });
}

void TZDXAOJoin::KeepHeldRow(const std::uint8_t* Record, const std::uint8_t* Bookmark, std::size_t BookmarkSize) {
  const std::vector<std::int32_t>& fields = BuildFields();
  TBuildRow r;
  r.Bookmark = FBookmarks.size();
  r.BookmarkSize = static_cast<std::uint32_t>(BookmarkSize);
  FBookmarks.insert(FBookmarks.end(), Bookmark, Bookmark + BookmarkSize);
  r.Keys = FBuildKeys.size();
  r.Cells = FHeldCells.size();
  if (FHeldKept) FHeldKept = Record != nullptr ? KeepWalkedColumns(Record) : KeepHeldColumns(nullptr);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TZDXKeptValues::TCell cell;
    if (!KeepKeyFromRecord(i, cell, Record)) {
      // As a new variant, but the buffer stays for the next row's key.
      TZDXVariant& key = FKeyRead[i];
      key.ClearKeepingBuffer(bftUnknown);
      ReadKey(key, i, fields[i], true);
      cell = FBuildKeyValues.Keep(key);
    }
    if (cell.Null) r.HasNullKey = true;
    FBuildKeys.push_back(cell);
  }
  FBuild.push_back(r);
}

bool TZDXAOJoin::WalkHeldTable() {
  TZDXAO& build = *BuildAO();
  TZDXTable* table = build.ResultDataset();
  // A base table whose every column is kept as stored and whose keys are such
  // columns in the type they compare in: nothing of a row is read through the
  // operator, so its records can be read below the dataset.
  if (!FWalkHeldTables || !build.IsAOTable() || table == nullptr || FLeftAONull || FRightAONull || !FHeldKept)
    return false;
  FWalkColumns.clear();
  FWalkColumns.reserve(FHeldSlotOf.size());
  for (std::size_t i = 0; i < FHeldSlotOf.size(); ++i) {
    const THeldSource& s = FHeldSources[i];
    if (FHeldSlotOf[i] < 0 || s.Dataset != table) return false;
    // Cells are kept in slot order, which is link order.
    FWalkColumns.push_back(TWalkColumn{s.FieldNo, s.Offset, s.Size, s.Type, i, false});
  }
  for (const THeldSource* s : FHeldKeySources)
    if (s == nullptr) return false;
  struct Visitor final : TZDXDataSet::TRecordVisitor {
    TZDXAOJoin& Join;
    explicit Visitor(TZDXAOJoin& aJoin) : Join(aJoin) {}
    void Visit(const std::uint8_t* Record, const std::uint8_t* Bookmark, std::size_t Size) override {
      Join.KeepHeldRow(Record, Bookmark, Size);
    }
  } visitor(*this);
  return table->WalkRecords(visitor);
}

bool TZDXAOJoin::BuildKeysAreExactIntegers() const {
  // Integers beyond 2^53 might compare through doubles; the search decides for them.
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  const std::size_t w = FFields1.size();
  for (std::size_t k = FFirstNonNull; k < FBuild.size(); ++k)
    for (std::size_t i = 0; i < w; ++i) {
      const TZDXKeptValues::TCell& c = FBuildKeys[FBuild[k].Keys + i];
      if (!c.IsInteger || c.Integer > kExact || c.Integer < -kExact) return false;
    }
  return true;
}

TZDXAOJoin::THeldSource TZDXAOJoin::RecordSourceOf(const TZDXAO& Input, std::int32_t LinkNo) {
  if (LinkNo < 0 || LinkNo >= Input.FieldCount()) return {};
  const TZDXFieldLink& l = Input.FieldLink(LinkNo);
  if (l.IsExpression || l.AO != nullptr || l.Dataset == nullptr || l.Dataset->Handle() == nullptr) return {};
  const TZDXFieldDefs& defs = l.Dataset->Handle()->FieldDefs();
  if (l.FieldNo < 0 || l.FieldNo >= defs.Count()) return {};
  const TZDXFieldDef& d = *defs.GetDef(l.FieldNo);
  if (IsBlobBaseFieldType(d.BaseFieldType())) return {};
  return {l.Dataset, l.FieldNo, d.MemoryOffset(), d.MemoryDataSize(), d.BaseFieldType()};
}

void TZDXAOJoin::FindHeldSources() {
  const TZDXAO& build = *BuildAO();
  FHeldSources.assign(FHeldSlotOf.size(), THeldSource{});
  for (std::size_t i = 0; i < FHeldSlotOf.size(); ++i)
    if (FHeldSlotOf[i] >= 0) FHeldSources[i] = RecordSourceOf(build, static_cast<std::int32_t>(i));
}

void TZDXAOJoin::FindStreamSources() {
  const TZDXAO* stream = StreamAO();
  const std::vector<std::int32_t>& fields = FBuildLeft ? FFields2 : FFields1;
  FStreamSources.assign(fields.size(), THeldSource{});
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] < 0 || fields[i] >= FieldCount()) continue;
    const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(fields[i])];
    if (l.IsExpression || l.AO != stream) continue;
    const THeldSource s = RecordSourceOf(*stream, l.FieldNo);
    // A key read in another type is converted: ReadKey does that.
    if (s.Dataset != nullptr && (FKeyTypes[i] == bftUnknown || FKeyTypes[i] == s.Type)) FStreamSources[i] = s;
  }
}

const TZDXAOJoin::THeldSource* TZDXAOJoin::HeldKeySource(std::size_t Pair, std::int32_t LinkNo) const {
  if (LinkNo < 0 || LinkNo >= FieldCount()) return nullptr;
  const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(LinkNo)];
  if (l.IsExpression || l.AO == nullptr || l.AO != BuildAO() ||
      (FLeftAONull && l.AO == FLeftAO.get()) || (FRightAONull && l.AO == FRightAO.get()) || l.FieldNo < 0 ||
      static_cast<std::size_t>(l.FieldNo) >= FHeldSources.size())
    return nullptr;
  const THeldSource& s = FHeldSources[static_cast<std::size_t>(l.FieldNo)];
  // A key read in another type is converted: the value path does that.
  if (s.Dataset == nullptr || (FKeyTypes[Pair] != bftUnknown && FKeyTypes[Pair] != s.Type)) return nullptr;
  return &s;
}

bool TZDXAOJoin::KeepKeyFromRecord(std::size_t Pair, TZDXKeptValues::TCell& Cell, const std::uint8_t* Record) {
  const THeldSource* source = FHeldKeySources[Pair];
  if (source == nullptr) return false;
  const THeldSource& s = *source;
  const std::uint8_t* record = Record;
  if (record == nullptr) {
    if (s.Dataset->Bof() && s.Dataset->Eof()) return false;
    record = s.Dataset->GetActiveRecordBuffer();
    if (record == nullptr) return false;
  }
  // A NULL key as ReadKey leaves it: of no type.
  Cell = GetNullBit(s.FieldNo, record) ? TZDXKeptValues::TCell{}
                                       : FBuildKeyValues.KeepBytes(record + s.Offset, s.Size, s.Type);
  return true;
}

bool TZDXAOJoin::KeepWalkedColumns(const std::uint8_t* Record) {
  for (TWalkColumn& c : FWalkColumns) {
    if (GetNullBit(c.FieldNo, Record)) {
      FHeldCells.push_back(FHeldValues.Keep(FHeldRead[c.Read]));
      continue;
    }
    // A NULL further on is one of this column's type, as KeepHeldColumns keeps it.
    if (!c.Typed) {
      FHeldRead[c.Read].ClearKeepingBuffer(c.Type);
      c.Typed = true;
    }
    FHeldCells.push_back(FHeldValues.KeepBytes(Record + c.Offset, c.Size, c.Type));
  }
  return WithinHeldMemory();
}

bool TZDXAOJoin::WithinHeldMemory() {
  if (FHeldValues.Size() + FHeldCells.size() * sizeof(TZDXKeptValues::TCell) <= FHeldMemoryLimit) return true;
  FHeldValues.Release();
  std::vector<TZDXKeptValues::TCell>().swap(FHeldCells);
  return false;
}

bool TZDXAOJoin::KeepHeldColumns(const std::uint8_t* Record) {
  TZDXAO& build = *BuildAO();
  for (std::size_t i = 0; i < FHeldSlotOf.size(); ++i) {
    if (FHeldSlotOf[i] < 0) continue;
    TZDXVariant& value = FHeldRead[i];
    const THeldSource& s = FHeldSources[i];
    if (s.Dataset == nullptr) {
      build.GetFieldValue(value, static_cast<std::int32_t>(i), false, true);
      FHeldCells.push_back(FHeldValues.Keep(value));
      value.SetNull();
      continue;
    }
    // As the value path reads the field: no row or a NULL field gives a NULL of
    // the type the column's last value had, a field's value leaves its type.
    if (Record != nullptr || !(s.Dataset->Bof() && s.Dataset->Eof())) {
      const std::uint8_t* record = Record != nullptr ? Record : s.Dataset->GetActiveRecordBuffer();
      if (record == nullptr) {
        value.Clear(s.Type);
      } else if (!GetNullBit(s.FieldNo, record)) {
        // Only the type of the NULL it stands for counts (it keeps no bytes).
        if (!value.IsNull() || value.DataType() != s.Type) value.ClearKeepingBuffer(s.Type);
        FHeldCells.push_back(FHeldValues.KeepBytes(record + s.Offset, s.Size, s.Type));
        continue;
      }
    }
    FHeldCells.push_back(FHeldValues.Keep(value));
  }
  return WithinHeldMemory();
}

void TZDXAOJoin::HashIntegerKeys() {
  const std::size_t w = FFields1.size();
  const std::size_t n = FBuild.size() - FFirstNonNull;
  FBuildInts.resize(n * w);
  FRuns.clear();
  FRuns.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const TBuildRow& r = FBuild[FFirstNonNull + k];
    for (std::size_t i = 0; i < w; ++i) FBuildInts[k * w + i] = FBuildKeys[r.Keys + i].Integer;
  }
  // Held rows with equal keys stand together: each run is one entry.
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0 && SameIntegers(&FBuildInts[k * w], &FBuildInts[(k - 1) * w], w)) {
      FRuns.back().End = FFirstNonNull + k + 1;
      continue;
    }
    FRuns.push_back(TRun{FFirstNonNull + k, FFirstNonNull + k + 1});
  }
  std::size_t size = 16;
  while (size < FRuns.size() * 2) size *= 2;
  FRunTable.assign(size, 0);
  for (std::size_t run = 0; run < FRuns.size(); ++run) {
    const std::int64_t* key = &FBuildInts[(FRuns[run].Begin - FFirstNonNull) * w];
    std::size_t at = HashOfIntegers(key, w) & (size - 1);
    while (FRunTable[at] != 0) at = (at + 1) & (size - 1);
    FRunTable[at] = static_cast<std::uint32_t>(run + 1);
  }
  FProbe.assign(w, 0);
  FIntegerKeys = true;
}

bool TZDXAOJoin::FindCandidatesByHash() {
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  const std::size_t w = FProbe.size();
  for (std::size_t i = 0; i < w; ++i)
    if (!ZDXReadKeptInteger(FStreamKeys[i], FProbe[i]) || FProbe[i] > kExact || FProbe[i] < -kExact) return false;
  FindProbedRun();
  return true;
}

bool TZDXAOJoin::ProbeFromRecord() {
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  const std::size_t w = FProbe.size();
  if (FLeftAONull || FRightAONull || FStreamSources.size() != w) return false;
  for (std::size_t i = 0; i < w; ++i) {
    const THeldSource& s = FStreamSources[i];
    if (s.Dataset == nullptr) return false;
    // No row or a NULL key: the streamed row meets no held row.
    if (s.Dataset->Bof() && s.Dataset->Eof()) return true;
    const std::uint8_t* record = s.Dataset->GetActiveRecordBuffer();
    if (record == nullptr || GetNullBit(s.FieldNo, record)) return true;
    std::int64_t& x = FProbe[i];
    if (!ZDXReadKeptInteger(record + s.Offset, s.Size, s.Type, x) || x > kExact || x < -kExact) return false;
  }
  FindProbedRun();
  return true;
}

void TZDXAOJoin::FindProbedRun() {
  const std::size_t w = FProbe.size();
  const std::size_t mask = FRunTable.size() - 1;
  for (std::size_t at = HashOfIntegers(FProbe.data(), w) & mask; FRunTable[at] != 0; at = (at + 1) & mask) {
    const TRun& run = FRuns[FRunTable[at] - 1];
    if (SameIntegers(FProbe.data(), &FBuildInts[(run.Begin - FFirstNonNull) * w], w)) {
      FCandidate = run.Begin;
      FCandidateEnd = run.End;
      return;
    }
  }
}

int TZDXAOJoin::CompareKeys(std::size_t Keys) {
  for (std::size_t i = 0; i < FFields2.size(); ++i) {
    TZDXCompareResult c = cmprEqual;
    try {
      FBuildKeyValues.Serve(FBuildKeys[Keys + i], FServedKey, false);
      c = FServedKey.Compare(FStreamKeys[i], false, false, false);
    } catch (const EZDXException& e) {
      throw EZDXException(ZDXErrJoinCompare, {FFieldLinks[static_cast<std::size_t>(FFields1[i])].FieldName,
                                              FFieldLinks[static_cast<std::size_t>(FFields2[i])].FieldName,
                                              std::string(e.what())});
    }
    if (c != cmprEqual) return c == cmprLower ? -1 : 1;
  }
  return 0;
}

// --- the streamed side --------------------------------------------------------------

void TZDXAOJoin::ReadStreamKeys() {
  const std::vector<std::int32_t>& fields = FBuildLeft ? FFields2 : FFields1;
  FStreamKeys.resize(fields.size());
  // An outer join's side without a row reads NULL: ReadKey sees to that.
  const bool direct = !FLeftAONull && !FRightAONull && FStreamSources.size() == fields.size();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Read in place: the keys are compared before the streamed input moves on.
    TZDXVariant& key = FStreamKeys[i];
    key.SetNull();
    const THeldSource* s = direct ? &FStreamSources[i] : nullptr;
    if (s == nullptr || s->Dataset == nullptr) {
      ReadKey(key, i, fields[i], false);
      continue;
    }
    // As ReadKey reads the field: no row or a NULL field leaves the NULL.
    if (s->Dataset->Bof() && s->Dataset->Eof()) continue;
    const std::uint8_t* record = s->Dataset->GetActiveRecordBuffer();
    if (record == nullptr) {
      key.Clear(s->Type);
    } else if (!GetNullBit(s->FieldNo, record)) {
      key.SetData(record + s->Offset, s->Size, s->Type, true);
    }
  }
}

void TZDXAOJoin::StartStreamRow() {
  FStreamMatched = false;
  if (!FFieldsLink) {
    FCandidate = 0;
    FCandidateEnd = FBuild.size();
    return;
  }
  FCandidate = FCandidateEnd = 0;
  // Integer keys read as stored need no values: the stored integers probe the
  // hash (the key values are read only for the search below).
  if (FIntegerKeys && ProbeFromRecord()) return;
  ReadStreamKeys();
  for (const TZDXVariant& v : FStreamKeys)
    if (v.IsNull()) return;
  if (FIntegerKeys && FindCandidatesByHash()) return;
  const auto begin = FBuild.begin() + static_cast<std::ptrdiff_t>(FFirstNonNull);
  const auto lo = std::partition_point(begin, FBuild.end(), [&](const TBuildRow& r) { return CompareKeys(r.Keys) < 0; });
  const auto hi = std::partition_point(lo, FBuild.end(), [&](const TBuildRow& r) { return CompareKeys(r.Keys) == 0; });
  FCandidate = static_cast<std::size_t>(lo - FBuild.begin());
  FCandidateEnd = static_cast<std::size_t>(hi - FBuild.begin());
}

bool TZDXAOJoin::JoinConditionHolds() {
  if (FJoinCondition == nullptr || FJoinCondition->IsEmpty()) return true;
  const bool leftNull = FLeftAONull;
  const bool rightNull = FRightAONull;
  FLeftAONull = false;
  FRightAONull = false;
  bool holds = false;
  TZDXReleaseSteps steps;
  steps.Run([&] { holds = FJoinCondition->GetResult(); });
  FLeftAONull = leftNull;
  FRightAONull = rightNull;
  steps.Finish();
  return holds;
}

TZDXAO* TZDXAOJoin::BuildAO() const { return FBuildLeft ? LeftAO() : RightAO(); }

TZDXAO* TZDXAOJoin::StreamAO() const { return FBuildLeft ? RightAO() : LeftAO(); }

const std::vector<std::int32_t>& TZDXAOJoin::BuildFields() const { return FBuildLeft ? FFields1 : FFields2; }

void TZDXAOJoin::GotoBuildRow(std::size_t BuildRow) {
  FShownBuildRow = BuildRow;
  if (!FHeldKept) PositionBuildRow();
}

void TZDXAOJoin::PositionBuildRow() {
  if (FShownBuildRow == kNoRow || FShownBuildRow == FPositionedBuildRow) return;
  const TBuildRow& row = FBuild[FShownBuildRow];
  FBookmark.assign(FBookmarks.begin() + static_cast<std::ptrdiff_t>(row.Bookmark),
                   FBookmarks.begin() + static_cast<std::ptrdiff_t>(row.Bookmark + row.BookmarkSize));
  BuildAO()->ResultDataset()->GotoBookmark(FBookmark);
  FPositionedBuildRow = FShownBuildRow;
}

void TZDXAOJoin::GetFieldValue(TZDXVariant& Value, std::int32_t FieldNo, bool bCopy, bool AccessToHidden) {
  TZDXAO* build = BuildAO();
  // Once materialized the join reads its result table (and has no children).
  if (build != nullptr && FieldNo >= 0 && FieldNo < FieldCount() && FShownBuildRow != kNoRow) {
    const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(FieldNo)];
    const bool buildNull = FBuildLeft ? FLeftAONull : FRightAONull;
    if (l.AO == build && !l.IsExpression && !buildNull) {
      const std::int32_t slot = FHeldKept ? FHeldSlotOf[static_cast<std::size_t>(l.FieldNo)] : -1;
      // A hidden column is refused by the reading below, as it always is.
      if (slot >= 0 && (AccessToHidden || (!l.IsHidden && !build->FieldLink(l.FieldNo).IsHidden))) {
        FHeldValues.Serve(FHeldCells[FBuild[FShownBuildRow].Cells + static_cast<std::size_t>(slot)], Value, bCopy);
        return;
      }
      PositionBuildRow();
    }
  }
  TZDXAO::GetFieldValue(Value, FieldNo, bCopy, AccessToHidden);
}

bool TZDXAOJoin::PrepareLinkSource(std::int32_t FieldNo) {
  if (BuildAO() == nullptr || FieldNo < 0 || FieldNo >= FieldCount() || FShownBuildRow == kNoRow) return true;
  const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(FieldNo)];
  if (l.AO != BuildAO()) return true;
  if (FHeldKept && !l.IsExpression && FHeldSlotOf[static_cast<std::size_t>(l.FieldNo)] >= 0) return false;
  PositionBuildRow();
  return true;
}

bool TZDXAOJoin::LinkSourceIsFixed(std::int32_t FieldNo) const {
  const TZDXAO* build = BuildAO();
  if (build == nullptr || FieldNo < 0 || FieldNo >= FieldCount()) return true;
  if (FFieldLinks[static_cast<std::size_t>(FieldNo)].AO == build) return false;
  const TZDXJoinType buildOuter = FBuildLeft ? ajtLeftOuter : ajtRightOuter;
  return FJoinType != buildOuter && FJoinType != ajtFullOuter;
}

bool TZDXAOJoin::HeldValue(std::int32_t FieldNo, const std::uint8_t*& Bytes, std::int32_t& Size,
                           TZDXBaseFieldType& Type, bool& Null) const {
  // As GetFieldValue serves a held column, to a reader that may read hidden ones.
  const TZDXAO* build = BuildAO();
  if (build == nullptr || !FHeldKept || FieldNo < 0 || FieldNo >= FieldCount() || FShownBuildRow == kNoRow)
    return false;
  const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(FieldNo)];
  const bool buildNull = FBuildLeft ? FLeftAONull : FRightAONull;
  if (l.AO != build || l.IsExpression || buildNull) return false;
  const std::int32_t slot = FHeldSlotOf[static_cast<std::size_t>(l.FieldNo)];
  if (slot < 0) return false;
  const TZDXKeptValues::TCell& c = FHeldCells[FBuild[FShownBuildRow].Cells + static_cast<std::size_t>(slot)];
  Null = c.Null;
  Type = c.Type;
  Size = c.Size;
  Bytes = c.Null ? nullptr : FHeldValues.Bytes(c);
  return true;
}

void TZDXAOJoin::InternalFirst() {
  FEof = false;
  FLeftAONull = false;
  FRightAONull = false;
  if (FCounting) {
    FShownBuildRow = kNoRow;
    FCountedOther->First();
    SkipToRowWithPartners();
    return;
  }
  BuildInput();
  FUnmatchedBuild = 0;
  StreamAO()->First();
  FStreamDone = StreamAO()->Eof();
  if (!FStreamDone) StartStreamRow();
  Advance();
}

void TZDXAOJoin::InternalNext() {
  if (FEof) return;
  if (FCounting) {
    FCountedOther->Next();
    SkipToRowWithPartners();
    return;
  }
  Advance();
}

void TZDXAOJoin::Advance() {
  FLeftAONull = false;
  FRightAONull = false;
  const bool leftOuter = FJoinType == ajtLeftOuter || FJoinType == ajtFullOuter;
  const bool rightOuter = FJoinType == ajtRightOuter || FJoinType == ajtFullOuter;
  const bool streamOuter = FBuildLeft ? rightOuter : leftOuter;
  const bool buildOuter = FBuildLeft ? leftOuter : rightOuter;
  bool& streamNull = FBuildLeft ? FRightAONull : FLeftAONull;
  bool& buildNull = FBuildLeft ? FLeftAONull : FRightAONull;
  while (!FStreamDone) {
    while (FCandidate < FCandidateEnd) {
      const std::size_t k = FCandidate++;
      GotoBuildRow(k);
      if (JoinConditionHolds()) {
        FStreamMatched = true;
        FBuild[k].Matched = true;
        return;
      }
    }
    if (streamOuter && !FStreamMatched) {
      FStreamMatched = true;
      buildNull = true;
      return;
    }
    StreamAO()->Next();
    FStreamDone = StreamAO()->Eof();
    if (!FStreamDone) StartStreamRow();
  }
  // Every held row that met no streamed row, whatever its place in either input,
  // comes once with NULLs for the other side's columns.
  if (buildOuter) {
    while (FUnmatchedBuild < FBuild.size()) {
      const std::size_t k = FUnmatchedBuild++;
      if (FBuild[k].Matched) continue;
      GotoBuildRow(k);
      streamNull = true;
      return;
    }
  }
  FEof = true;
}

// --- counting partners --------------------------------------------------------------

bool TZDXAOJoin::CountPartnersFor(const std::vector<bool>& Read) {
  FCounting = false;
  FRowWeight = 1;
  FPartners.clear();
  if (!FInnerJoin || !FFieldsLink || FFields1.size() != 1 || LeftAO() == nullptr || RightAO() == nullptr ||
      Read.size() != FFieldLinks.size() || (FJoinCondition != nullptr && !FJoinCondition->IsEmpty()) ||
      (FFilterExpr != nullptr && !FFilterExpr->IsEmpty()) || FDistinctApplied || FTopRowCount >= 0)
    return false;
  for (TZDXAO* counted : {RightAO(), LeftAO()}) {
    bool read = false;
    for (std::size_t i = 0; i < Read.size(); ++i)
      if (Read[i] && (FFieldLinks[i].AO == counted || FFieldLinks[i].IsExpression)) read = true;
    if (read) continue;
    const bool right = counted == RightAO();
    TZDXAO& other = right ? *LeftAO() : *RightAO();
    // Each row of the other input costs a search of the index (one per distinct
    // key); pairs would cost reading every record of the counted table.
    if (other.RecordCountIsCheap() && other.RecordCount() > counted->RecordCount()) continue;
    const std::int32_t countedKey = right ? FFields2[0] : FFields1[0];
    const std::int32_t otherKey = right ? FFields1[0] : FFields2[0];
    if (!PrepareCountedInput(*counted, countedKey, otherKey)) continue;
    FCountedOther = &other;
    FCountedOtherKey = otherKey;
    FCounting = true;
    return true;
  }
  return false;
}

bool TZDXAOJoin::PrepareCountedInput(TZDXAO& Counted, std::int32_t CountedKey, std::int32_t OtherKey) {
  if (!Counted.IsAOTable() || (Counted.FilterExpr() != nullptr && !Counted.FilterExpr()->IsEmpty()) ||
      !IsIntegerColumn(GetFieldType(CountedKey)) || !IsIntegerColumn(GetFieldType(OtherKey)))
    return false;
  const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(CountedKey)];
  if (l.IsExpression || l.AO != &Counted) return false;
  const THeldSource s = RecordSourceOf(Counted, l.FieldNo);
  if (s.Dataset == nullptr) return false;
  TZDXCursor* cursor = s.Dataset->Handle();
  // The index counts the whole table: a view restricted otherwise than by the
  // leaf's filter (none) would not be what the pairs meet.
  if (cursor->IsViewRestricted()) return false;
  const std::string name = AsciiUpperCase(cursor->FieldDefs().GetDef(s.FieldNo)->Name());
  const TZDXIndexDefs& indexes = cursor->GetIndexDefs();
  std::int32_t id = -1;
  for (std::int32_t i = 0; i < indexes.Count() && id == -1; ++i) {
    const TZDXIndexDef* d = indexes.GetIndexDef(i);
    // A temporary index belongs to one session; one to be rebuilt may not hold
    // every record.
    if (d == nullptr || d->Temporary() || d->NeedRebuild() || d->ColumnCount() < 1) continue;
    if (AsciiUpperCase(d->GetIndexColumn(0)->FieldName) == name) id = d->ObjectID();
  }
  if (id == -1) return false;
  FCountedKey.assign(static_cast<std::size_t>(std::max(cursor->KeyBufferSize(), cursor->RecordBufferSize())), 0);
  cursor->InternalInitKeyBuffer(FCountedKey.data());
  // An index that cannot count its keys exactly says so at once (for the NULL key).
  if (cursor->CountEqualKeys(id, FCountedKey.data(), 1) < 0) return false;
  FCountedCursor = cursor;
  FCountedIndexID = id;
  FCountedFieldNo = s.FieldNo;
  FCountedOffset = s.Offset;
  FCountedSize = s.Size;
  FCountedType = s.Type;
  return true;
}

void TZDXAOJoin::SkipToRowWithPartners() {
  TZDXAO& other = *FCountedOther;
  for (; !other.Eof(); other.Next()) {
    GetFieldValue(FCountedRead, FCountedOtherKey, false, true);
    // A NULL key meets no partner; an integer column's value is always read as one.
    std::int64_t key = 0;
    if (!ZDXReadKeptInteger(FCountedRead, key)) continue;
    FRowWeight = PartnersOf(key);
    if (FRowWeight > 0) return;
  }
  FRowWeight = 1;
  FEof = true;
}

std::int64_t TZDXAOJoin::PartnersOf(std::int64_t Key) {
  const auto known = FPartners.find(Key);
  if (known != FPartners.end()) return known->second;
  std::int64_t n = 0;
  // A key the counted column cannot hold has no partner there.
  if (WriteInteger(Key, FCountedType, FCountedSize, FCountedKey.data() + FCountedOffset)) {
    SetNullBit(false, FCountedFieldNo, FCountedKey.data());
    n = FCountedCursor->CountEqualKeys(FCountedIndexID, FCountedKey.data(), 1);
    if (n < 0)
      throw EZDXException(ZDXErrJoinCompare, {FFieldLinks[static_cast<std::size_t>(FFields1[0])].FieldName,
                                              FFieldLinks[static_cast<std::size_t>(FFields2[0])].FieldName,
                                              std::string("the index cannot count its keys")});
  }
  FPartners.emplace(Key, n);
  return n;
}
