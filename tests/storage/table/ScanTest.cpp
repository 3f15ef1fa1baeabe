// Scan planning and scan execution on the small test engine (FakeTable.h) with
// B-tree indexes: merging conditions, the choice of scan, and navigation, counts,
// record numbers, Locate and FindKey in restricted views, compared with a simple
// filter-and-sort model.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>

#include "support/TestScale.h"
#include "tests/storage/values/FakeExpression.h"
#include "tests/storage/table/FakeTable.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/table/ZDXBaseEngineScanConditions.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "support/ZDXTestSupport.h"

namespace {

const int kScanRounds = ScaledRounds(200);

using testsupport::RaisedCode;

using Value = std::optional<std::int32_t>;
constexpr std::int32_t kID = 0, kA = 1, kB = 2;

struct ScanRec {
  std::int32_t id;
  Value a, b;
  Value Field(std::int32_t no) const { return no == kID ? Value(id) : no == kA ? a : b; }
};

// Table SCAN (ID integer, A integer, B integer): primary index PK on ID, IA on A,
// IBA on B descending then A; one cursor of session 0.
class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    db.ConnectSession(&session);
    cursor.SetSession(&session);
    cursor.SetTableName("Scan");
    table = static_cast<fake::Table*>(db.FindOrCreateTableData(&cursor));
    table->Factory = BTreeRecordIndexFactory();
    TZDXFieldDefs fields;
    for (const char* name : {"ID", "A", "B"}) {
      TZDXFieldDef* f = fields.AddCreated();
      f->SetName(name);
      f->SetFieldDefDataType(aftInteger, 0);
    }
    TZDXIndexDefs indexes;
    TZDXIndexDef* pk = indexes.AddCreated();
    pk->SetName("PK");
    pk->SetPrimary(true);
    pk->SetUnique(true);
    pk->AssignByNames({"ID"}, {""}, {""});
    TZDXIndexDef* ia = indexes.AddCreated();
    ia->SetName("IA");
    ia->AssignByNames({"A"}, {""}, {""});
    TZDXIndexDef* iba = indexes.AddCreated();
    iba->SetName("IBA");
    iba->AssignByNames({"B", "A"}, {"DESC", ""}, {"", ""});
    TZDXConstraintDefs constraints;
    table->CreateTable(nullptr, fields, indexes, constraints);
    cursor.EditFieldDefs().Assign(table->FieldManager()->FieldDefs());
    cursor.IndexDefsForTest().Assign(table->IndexManager()->IndexDefs());
    cursor.InitLayout();
    cursor.SetCurrentRecordBuffer(cursor.AllocateRecordBuffer());
    cursor.SetRecordBitmap(std::make_unique<TZDXRecordBitmap>(table));
    table->OpenTable(&cursor);
  }
  void TearDown() override {
    ClearView();
    table->CloseTable(&cursor);
    std::uint8_t* b = cursor.CurrentRecordBuffer();
    cursor.FreeRecordBuffer(b);
    for (std::uint8_t* o : {other.CurrentRecordBuffer(), other.EditRecordBuffer()})
      if (o != nullptr) other.FreeRecordBuffer(o);
  }

  // A second cursor, of another session, whose changes the first one's view must see.
  void OpenOther() {
    db.ConnectSession(&otherSession);
    other.SetSession(&otherSession);
    other.EditFieldDefs().Assign(Fields());
    other.InitLayout();
    other.SetCurrentRecordBuffer(other.AllocateRecordBuffer());
    other.SetEditRecordBuffer(other.AllocateRecordBuffer());
  }
  void Fill(std::uint8_t* b, const ScanRec& r) {
    std::memset(b, 0, static_cast<std::size_t>(cursor.RecordBufferSize()));
    Put(b, kID, r.id);
    Put(b, kA, r.a);
    Put(b, kB, r.b);
  }
  void OtherInsert(const ScanRec& r) {
    Fill(other.CurrentRecordBuffer(), r);
    ASSERT_TRUE(table->InsertRecord(&other));
    ASSERT_EQ(static_cast<std::size_t>(other.CurrentRecordID.PageNo), recs.size());
    recs.push_back(r);
  }
  void OtherUpdate(std::size_t slot, Value a, Value b) {
    ScanRec changed = recs[slot];
    changed.a = a;
    changed.b = b;
    OtherReplace(slot, changed);
  }
  void OtherReplace(std::size_t slot, const ScanRec& changed) {
    Fill(other.EditRecordBuffer(), recs[slot]);
    Fill(other.CurrentRecordBuffer(), changed);
    other.CurrentRecordID = {static_cast<std::int32_t>(slot), 0};
    ASSERT_TRUE(table->UpdateRecord(&other));
    recs[slot] = changed;
  }
  void OtherDelete(std::size_t slot) {
    Fill(other.CurrentRecordBuffer(), recs[slot]);
    other.CurrentRecordID = {static_cast<std::int32_t>(slot), 0};
    ASSERT_TRUE(table->DeleteRecord(&other));
    recs[slot].id = -1;
  }

  std::int32_t IndexID(const char* name) {
    return table->IndexManager()->IndexDefs().GetDefByName(name)->ObjectID();
  }
  TZDXIndex* Index(const char* name) { return table->IndexManager()->OpenIndex(IndexID(name)); }

  // Writes the values into a record buffer of the table (nullopt: NULL).
  void Put(std::uint8_t* r, std::int32_t no, Value v) {
    SetNullBit(!v.has_value(), no, r);
    if (v) rtl::WriteLE<std::int32_t>(r + Fields().GetDef(no)->MemoryOffset(), *v);
  }
  TZDXFieldDefs& Fields() { return table->FieldManager()->EditFieldDefs(); }
  void Insert(const ScanRec& r) {
    std::uint8_t* b = cursor.CurrentRecordBuffer();
    std::memset(b, 0, static_cast<std::size_t>(cursor.RecordBufferSize()));
    Put(b, kID, r.id);
    Put(b, kA, r.a);
    Put(b, kB, r.b);
    ASSERT_TRUE(table->InsertRecord(&cursor));
    recs.push_back(r);
  }
  // Reads the record of slot into the cursor, as a bookmark takes it there.
  void GoTo(std::size_t slot) {
    TZDXNavigationInfo info;
    info.RecordID = {static_cast<std::int32_t>(slot), 0};
    info.RecordBuffer = cursor.CurrentRecordBuffer();
    table->RecordManager()->GetRecordBuffer(0, info);
    ASSERT_EQ(info.GetRecordResult, grrOK);
    cursor.CurrentRecordID = info.RecordID;
  }
  void Delete(std::size_t slot) {
    ASSERT_NO_FATAL_FAILURE(GoTo(slot));
    ASSERT_TRUE(table->DeleteRecord(&cursor));
    recs[slot].id = -1;
  }

  // A comparison of a field with a constant.
  static std::unique_ptr<fake::Node> Cmp(const TZDXFieldDefs& defs, std::int32_t no,
                                         TZDXDataOperator op, std::int32_t v) {
    auto node = std::make_unique<fake::Operator>(op);
    node->Children.push_back(std::make_unique<fake::Column>(defs, no));
    auto c = std::make_unique<fake::Constant>();
    c->Value.SetAsInteger(v);
    node->Children.push_back(std::move(c));
    return node;
  }
  struct Term {
    std::int32_t field;
    TZDXDataOperator op;
    std::int32_t value;
  };
  std::unique_ptr<fake::Expression> MakeExpression(const std::vector<Term>& terms) {
    auto e = std::make_unique<fake::Expression>();
    auto root = std::make_unique<fake::Operator>(doAND);
    for (const Term& t : terms) root->Children.push_back(Cmp(Fields(), t.field, t.op, t.value));
    e->Root = std::move(root);
    return e;
  }
  static bool Holds(const Term& t, const ScanRec& r) {
    const Value v = r.Field(t.field);
    if (!v) return false;
    switch (t.op) {
      case doEQ: return *v == t.value;
      case doGT: return *v > t.value;
      case doLT: return *v < t.value;
      case doGE: return *v >= t.value;
      default: return *v <= t.value;
    }
  }

  // Index order of the model: NULL first, descending columns reversed, then record id.
  struct Column {
    std::int32_t field;
    bool desc;
  };
  std::vector<Column> Columns(const std::string& index) const {
    if (index == "IA") return {{kA, false}};
    if (index == "IBA") return {{kB, true}, {kA, false}};
    if (index == "PK") return {{kID, false}};
    return {};
  }
  static int CompareValues(Value x, Value y) {
    if (!x || !y) return x.has_value() - y.has_value();
    return *x < *y ? -1 : *x > *y ? 1 : 0;
  }
  static int CompareBy(const std::vector<Column>& cols, const ScanRec& x, const ScanRec& y,
                       std::size_t count) {
    for (std::size_t i = 0; i < count && i < cols.size(); ++i) {
      int c = CompareValues(x.Field(cols[i].field), y.Field(cols[i].field));
      if (cols[i].desc) c = -c;
      if (c != 0) return c;
    }
    return 0;
  }

  // The cursor's view as it stands in the model.
  struct View {
    std::string index;  // "" physical order
    std::vector<Term> filter;
    std::optional<ScanRec> rangeStart, rangeEnd;
    std::size_t startFields = 0, endFields = 0;
    bool startExclusive = false, endExclusive = false;
    std::int32_t distinct = 0;
  };
  std::vector<std::size_t> Expected(const View& v, const std::vector<Term>& search = {}) const {
    const auto cols = Columns(v.index);
    std::vector<std::size_t> out;
    for (std::size_t s = 0; s < recs.size(); ++s) {
      const ScanRec& r = recs[s];
      if (r.id < 0) continue;
      bool ok = std::all_of(v.filter.begin(), v.filter.end(), [&](const Term& t) { return Holds(t, r); }) &&
                std::all_of(search.begin(), search.end(), [&](const Term& t) { return Holds(t, r); });
      if (ok && v.rangeStart) {
        const int c = CompareBy(cols, r, *v.rangeStart, v.startFields);
        ok = v.startExclusive ? c > 0 : c >= 0;
      }
      if (ok && v.rangeEnd) {
        const int c = CompareBy(cols, r, *v.rangeEnd, v.endFields);
        ok = v.endExclusive ? c < 0 : c <= 0;
      }
      if (ok) out.push_back(s);
    }
    std::stable_sort(out.begin(), out.end(), [&](std::size_t x, std::size_t y) {
      return CompareBy(cols, recs[x], recs[y], cols.size()) < 0;
    });
    if (v.distinct > 0) {
      std::vector<std::size_t> kept;
      for (std::size_t s : out)
        if (kept.empty() ||
            CompareBy(cols, recs[kept.back()], recs[s], static_cast<std::size_t>(v.distinct)) != 0)
          kept.push_back(s);
      out = kept;
    }
    return out;
  }

  // Applies the view to the cursor.
  void Apply(const View& v) {
    ClearView();
    cursor.SetIndexName(v.index);
    if (!v.filter.empty()) {
      filter = MakeExpression(v.filter);
      filterExpr = filter.get();
    }
    cursor.SetSQLFilter(filterExpr, nullptr, nullptr);
    const auto key = [&](const std::optional<ScanRec>& r) -> std::uint8_t* {
      if (!r) return nullptr;
      std::uint8_t* k = cursor.AllocateKeyRecordBuffer();
      cursor.InternalInitKeyBuffer(k);
      Put(k, kID, r->id);
      Put(k, kA, r->a);
      Put(k, kB, r->b);
      keys.push_back(k);
      return k;
    };
    if (v.rangeStart || v.rangeEnd)
      cursor.ApplyRange(key(v.rangeStart), key(v.rangeEnd), static_cast<std::int32_t>(v.startFields),
                        static_cast<std::int32_t>(v.endFields), v.startExclusive, v.endExclusive);
    cursor.SetDistinctFieldCount(v.distinct);
    cursor.DisableRecordBitmap();
    cursor.InternalFirst();
  }
  void ClearView() {
    cursor.SetSQLFilter(nullptr, nullptr, nullptr);
    filter.reset();
    filterExpr = nullptr;
    cursor.ResetRange();
    cursor.SetDistinctFieldCount(0);
    for (std::uint8_t* k : keys) MemoryManager.FreeAndNillMem(k);
    keys.clear();
  }
  std::vector<std::size_t> Walk(bool forward, bool recNos, std::vector<std::int64_t>* numbers = nullptr) {
    std::vector<std::size_t> seen;
    forward ? cursor.InternalFirst() : cursor.InternalLast();
    for (std::size_t guard = 0; guard <= recs.size(); ++guard) {
      const TZDXGetRecordResult r = table->GetRecordBuffer(&cursor, forward ? grmNext : grmPrior);
      if (r != grrOK) break;
      const std::size_t slot = static_cast<std::size_t>(cursor.CurrentRecordID.PageNo);
      EXPECT_EQ(rtl::ReadLE<std::int32_t>(cursor.CurrentRecordBuffer() +
                                          Fields().GetDef(kID)->MemoryOffset()),
                recs[slot].id);
      seen.push_back(slot);
      if (recNos && numbers) numbers->push_back(table->GetRecNo(&cursor));
    }
    if (!forward) std::reverse(seen.begin(), seen.end());
    return seen;
  }

  fake::Database db;
  fake::Session session, otherSession;
  fake::Cursor cursor, other;
  fake::Table* table = nullptr;
  std::vector<ScanRec> recs;
  std::unique_ptr<fake::Expression> filter;
  TZDXExpression* filterExpr = nullptr;
  std::vector<std::uint8_t*> keys;
};

// --- Combining conditions ---------------------------------------------------

// Every pair of operators and keys of one or two fields on IBA (B desc, A), with
// keys below, equal to and above each other: the combined conditions hold for
// exactly the records that satisfy both, and "no records" only when none does.
TEST_F(Scan, CombiningTwoConditionsKeepsExactlyTheRecordsOfBoth) {
  const std::int32_t id = IndexID("IBA");
  const std::int32_t size = Fields().GetMemoryRecordBufferSize();
  std::vector<ScanRec> domain;
  for (int b = 0; b < 4; ++b)
    for (int a = 0; a < 4; ++a) domain.push_back({0, a, b});
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(size));
  const auto record = [&](const ScanRec& r) {
    std::fill(buf.begin(), buf.end(), 0);
    Put(buf.data(), kA, r.a);
    Put(buf.data(), kB, r.b);
    return buf.data();
  };
  const auto make = [&](TZDXSearchCondition op, std::int32_t b, std::int32_t a, std::int32_t k) {
    auto c = std::make_unique<TZDXScanSearchCondition>();
    c->Condition = op;
    c->IndexID = id;
    c->KeyFieldCount = k;
    std::uint8_t* key = c->AllocateKeyRecordBuffer(size);
    Put(key, kB, b);
    Put(key, kA, a);
    return c;
  };
  const TZDXSearchCondition ops[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
  const std::pair<int, int> keysOf[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
  int cases = 0, merges = 0, none = 0;
  for (auto op1 : ops)
    for (auto op2 : ops)
      for (auto [k1, k2] : keysOf)
        for (int b2 = 0; b2 < 3; ++b2)
          for (int a2 = 0; a2 < 3; ++a2) {
            TZDXScanSearchConditionArray list;
            list.AddCondition(*make(op1, 1, 1, k1));
            list.AddCondition(*make(op2, b2, a2, k2));
            std::vector<bool> both;
            for (const ScanRec& r : domain)
              both.push_back(table->IsConditionSatisfied(*list.Item(0), record(r)) &&
                             table->IsConditionSatisfied(*list.Item(1), record(r)));
            bool noRecords = false;
            table->CombineConditions(list, noRecords);
            ++cases;
            const std::string what = "ops " + std::to_string(op1) + "," + std::to_string(op2) +
                                     " keys " + std::to_string(k1) + "," + std::to_string(k2) +
                                     " second (" + std::to_string(b2) + "," + std::to_string(a2) + ")";
            if (noRecords) {
              ++none;
              EXPECT_EQ(list.Count(), 2) << what;
              EXPECT_TRUE(std::none_of(both.begin(), both.end(), [](bool x) { return x; })) << what;
              continue;
            }
            if (list.Count() == 1) ++merges;
            for (std::size_t i = 0; i < domain.size(); ++i) {
              bool all = true;
              for (std::int32_t j = 0; j < list.Count(); ++j)
                all = all && table->IsConditionSatisfied(*list.Item(j), record(domain[i]));
              EXPECT_EQ(all, static_cast<bool>(both[i])) << what << " record " << i;
            }
          }
  EXPECT_EQ(cases, 5 * 5 * 4 * 9);
  EXPECT_GT(merges, 100);
  EXPECT_GT(none, 50);
}

// The cases the table spells out.
TEST_F(Scan, CombiningFollowsTheTable) {
  const std::int32_t id = IndexID("IBA");
  const std::int32_t size = Fields().GetMemoryRecordBufferSize();
  struct Case {
    TZDXSearchCondition op1;
    std::int32_t b1, k1;
    TZDXSearchCondition op2;
    std::int32_t b2, k2;
    bool noRecords;
    std::int32_t count;
    TZDXSearchCondition first;
  };
  // B is descending: a larger B comes first, so in index order 5 < 3.
  const Case cases[] = {
      {scEqual, 5, 1, scLower, 7, 1, true, 2, scEqual},          // 5 lies after 7
      {scEqual, 5, 1, scLowerEqual, 5, 1, false, 1, scEqual},    // merged into = 5
      {scGreaterEqual, 5, 1, scLowerEqual, 5, 1, false, 1, scEqual},
      {scEqual, 5, 1, scLower, 5, 2, false, 2, scEqual},         // shorter equality: both stay
      {scLower, 5, 1, scLower, 5, 1, false, 1, scLower},         // duplicates leave one
      {scGreater, 5, 1, scLower, 3, 1, false, 2, scGreater},     // a range
  };
  for (const Case& k : cases) {
    TZDXScanSearchConditionArray list;
    for (auto [op, b, n] : {std::tuple{k.op1, k.b1, k.k1}, std::tuple{k.op2, k.b2, k.k2}}) {
      TZDXScanSearchCondition c;
      c.Condition = op;
      c.IndexID = id;
      c.KeyFieldCount = n;
      std::uint8_t* key = c.AllocateKeyRecordBuffer(size);
      Put(key, kB, b);
      Put(key, kA, 0);
      list.AddCondition(c);
    }
    bool noRecords = false;
    table->CombineConditions(list, noRecords);
    EXPECT_EQ(noRecords, k.noRecords) << k.op1 << " " << k.op2;
    EXPECT_EQ(list.Count(), k.count) << k.op1 << " " << k.op2;
    EXPECT_EQ(list.Item(0)->Condition, k.first) << k.op1 << " " << k.op2;
  }
}

// Conditions on indexes of their own have nothing to merge: the combined list holds
// them first, in their order, with their keys (a borrowed one still borrowed), and
// the expressions after them in theirs.
TEST_F(Scan, ConditionsOnIndexesOfTheirOwnComeFirstAsTheyWere) {
  const std::int32_t size = Fields().GetMemoryRecordBufferSize();
  std::vector<std::uint8_t> borrowed(static_cast<std::size_t>(size));
  Put(borrowed.data(), kA, 4);
  fake::Expression e1, e2;
  TZDXScanSearchConditionArray list;
  list.AddExpression(&e1);
  TZDXScanSearchCondition pk;
  pk.Condition = scEqual;
  pk.IndexID = IndexID("PK");
  pk.KeyFieldCount = 1;
  Put(pk.AllocateKeyRecordBuffer(size), kID, 7);
  list.AddCondition(pk);
  list.AddExpression(&e2);
  auto ia = std::make_unique<TZDXScanSearchCondition>(true);
  ia->Condition = scGreater;
  ia->IndexID = IndexID("IA");
  ia->KeyFieldCount = 1;
  ia->SetExternalKeyRecordBuffer(borrowed.data(), size);
  list.AddOwned(std::move(ia));
  bool noRecords = true;
  table->CombineConditions(list, noRecords);
  EXPECT_FALSE(noRecords);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Item(0)->IndexID, IndexID("PK"));
  EXPECT_EQ(list.Item(0)->Condition, scEqual);
  EXPECT_EQ(rtl::ReadLE<std::int32_t>(list.Item(0)->KeyRecordBuffer + Fields().GetDef(kID)->MemoryOffset()), 7);
  EXPECT_EQ(list.Item(1)->IndexID, IndexID("IA"));
  EXPECT_EQ(list.Item(1)->Condition, scGreater);
  EXPECT_TRUE(list.Item(1)->ExternalKeyRecordBuffer());
  EXPECT_EQ(list.Item(1)->KeyRecordBuffer, borrowed.data());
  EXPECT_EQ(list.Item(2)->Expression, &e1);
  EXPECT_EQ(list.Item(3)->Expression, &e2);
}

TEST_F(Scan, ConditionListsCheckTheirItems) {
  TZDXScanSearchConditionArray list;
  TZDXScanSearchCondition none;
  EXPECT_EQ(RaisedCode([&] { list.AddCondition(none); }), ZDXErrScanInvalidCondition.Code);
  EXPECT_EQ(RaisedCode([&] { list.Delete(0); }), ZDXErrScanInvalidItemNo.Code);
  fake::Expression e;
  list.AddExpression(&e);
  EXPECT_EQ(RaisedCode([&] { list.Delete(-1); }), ZDXErrScanInvalidItemNo.Code);
  list.Delete(0);
  EXPECT_EQ(list.Count(), 0);
}

// --- Choosing the scan --------------------------------------------------------

// A key's parts, held in place up to a few and beyond them in a list, read back
// in the order they were added, through copies and after a clear.
TEST(ScanKeyParts, PartsReadBackInOrderThroughCopiesAndClears) {
  std::vector<int> slots(8);
  const auto partNo = [&](int K) {
    return TZDXKeyParts::TPart{reinterpret_cast<TZDXExpression*>(&slots[static_cast<std::size_t>(K)]),
                               reinterpret_cast<TZDXExpressionPart*>(&slots[static_cast<std::size_t>(7 - K)])};
  };
  for (const int count : {0, 1, 2, 3, 7}) {
    SCOPED_TRACE(count);
    TZDXKeyParts parts;
    parts.push_back(partNo(5));
    parts.clear();
    for (int k = 0; k < count; ++k) parts.push_back(partNo(k));
    const TZDXKeyParts copy = parts;
    TZDXKeyParts assigned;
    assigned.push_back(partNo(6));
    assigned.push_back(partNo(6));
    assigned.push_back(partNo(6));
    assigned = parts;
    for (const TZDXKeyParts* p : std::initializer_list<const TZDXKeyParts*>{&parts, &copy, &assigned}) {
      ASSERT_EQ(p->size(), static_cast<std::size_t>(count));
      EXPECT_EQ(p->empty(), count == 0);
      for (int k = 0; k < count; ++k) {
        EXPECT_EQ((*p)[static_cast<std::size_t>(k)].Expression, partNo(k).Expression);
        EXPECT_EQ((*p)[static_cast<std::size_t>(k)].Node, partNo(k).Node);
      }
    }
  }
}

TEST_F(Scan, ThePlannerPicksTheCheaperScanByItsEstimate) {
  for (std::int32_t i = 0; i < 2000; ++i) Insert({i, i, i % 7});
  const auto plan = [&](const std::vector<Term>& terms, std::int32_t& start, std::int32_t& end,
                        TZDXScanSearchConditionArray& list) {
    auto e = MakeExpression(terms);
    list.AddExpression(e.get());
    list.CreateIndexScanConditionsFromExpressions(table->IndexManager()->IndexDefs(), 0);
    bool noRecords = false;
    table->CombineConditions(list, noRecords);
    EXPECT_FALSE(noRecords);
    table->ChooseScanConditions(0, list, -1, {0, 0}, true, {}, start, end);
    return e;
  };
  TZDXIndex* ia = Index("IA");
  const double page = table->PageManager()->PageDataSize();
  const double entry = ia->GetEntrySize();
  const double record = Fields().GetDiskRecordBufferSize();
  const double full = (2000.0 - 1.0) * record / page;
  {
    // 1%: the pair on IA, the lower bound first; nothing is left to test.
    TZDXScanSearchConditionArray list;
    std::int32_t start, end;
    auto e = plan({{kA, doGE, 100}, {kA, doLE, 119}}, start, end, list);
    ASSERT_GE(start, 0);
    ASSERT_GE(end, 0);
    EXPECT_EQ(list.Item(start)->IndexID, IndexID("IA"));
    EXPECT_EQ(list.Item(start)->Condition, scGreaterEqual);
    EXPECT_EQ(list.Item(end)->Condition, scLowerEqual);
    const double a = static_cast<double>(
        ia->GetApproxRangeRecordCountByBounds(0, 2000, BoundOf(*list.Item(start)),
                                              BoundOf(*list.Item(end))));
    EXPECT_LT(a * entry / page, full);
  }
  {
    // Nearly everything, with a second test that needs every record read: the
    // index scan would cost more than reading the table.
    TZDXScanSearchConditionArray list;
    std::int32_t start, end;
    auto e = plan({{kA, doGE, 10}, {kB, doNE, 3}}, start, end, list);
    const double a = 1990.0;
    EXPECT_GT(a * entry / page + a * record / page, full);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
  }
  {
    // A seventh of the table by an equality the index guarantees (nothing is read
    // to test it): its matches lie on every page, which the full scan reads for
    // less than the index scan and the reads of the matches together.
    TZDXScanSearchConditionArray list;
    std::int32_t start, end;
    auto e = plan({{kB, doEQ, 3}}, start, end, list);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
  }
  {
    // An equality on the primary key is taken without estimating.
    TZDXScanSearchConditionArray list;
    std::int32_t start, end;
    auto e = plan({{kID, doEQ, 5}, {kA, doGE, 0}}, start, end, list);
    ASSERT_GE(start, 0);
    EXPECT_EQ(list.Item(start)->IndexID, IndexID("PK"));
    EXPECT_EQ(end, -1);
  }
}

// 2000 records whose A takes 50 values, each on 2 % of them, and whose B is one
// record's each (a category and a date).
class ScanUnderAnotherOrder : public Scan {
 protected:
  struct OrderedChoice {
    const char* order;
    std::vector<Term> filter;
  };
  void SetUp() override {
    Scan::SetUp();
    for (std::int32_t i = 0; i < 2000; ++i) Insert({i, i % 50, i});
  }
  // The index that positions the scan chosen for the filter in the order's index
  // (-1: a full scan).
  std::int32_t ChosenIndex(const OrderedChoice& Choice) {
    auto e = MakeExpression(Choice.filter);
    TZDXScanSearchConditionArray list;
    list.AddExpression(e.get());
    list.CreateIndexScanConditionsFromExpressions(table->IndexManager()->IndexDefs(), 0);
    bool noRecords = false;
    table->CombineConditions(list, noRecords);
    EXPECT_FALSE(noRecords);
    std::int32_t start = -1, end = -1;
    table->ChooseScanConditions(0, list, IndexID(Choice.order), {0, 0}, true, {}, start, end);
    return start == -1 ? -1 : list.Item(start)->IndexID;
  }
};

// A view read in another index's order (a category's documents by date): an
// equality few records satisfy positions the scan on its own index, so the view
// costs its matches rather than the table.
TEST_F(ScanUnderAnotherOrder, ASelectiveConditionIsScannedThroughItsIndex) {
  const struct {
    OrderedChoice choice;
    const char* through;
  } cases[] = {
      {{"IBA", {{kA, doEQ, 7}}}, "IA"},
      {{"PK", {{kA, doEQ, 7}}}, "IA"},
      {{"IBA", {{kA, doEQ, 7}, {kB, doGE, 1000}}}, "IA"},
      {{"IBA", {{kA, doEQ, 7}, {kB, doNE, 3}}}, "IA"},
      {{"IA", {{kB, doEQ, 1234}}}, "IBA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(ChosenIndex(c.choice), IndexID(c.through));
  }
}

// A condition most records satisfy is read in the view's order and tested, or
// through the view's own index, never match by match through its index: that
// scan reads every match and searches each one's place in the view's index, at
// every move.
TEST_F(ScanUnderAnotherOrder, ABroadConditionIsReadInTheViewsOrder) {
  const OrderedChoice cases[] = {
      {"IBA", {{kA, doNE, 7}}},
      {"IBA", {{kA, doGE, 5}}},
      {"PK", {{kA, doGE, 5}}},
      {"IBA", {{kA, doGE, 3}, {kA, doLE, 47}}},
      {"IA", {{kA, doGE, 5}}},
  };
  for (const OrderedChoice& c : cases) {
    SCOPED_TRACE(&c - cases);
    const std::int32_t chosen = ChosenIndex(c);
    EXPECT_TRUE(chosen == -1 || chosen == IndexID(c.order)) << chosen;
  }
}

// --- Navigation, counts and record numbers, against the model -----------------

TEST_F(Scan, RandomViewsMatchAFilterAndSortModel) {
  std::mt19937 rng(16);
  const auto val = [&](int lo, int hi, int nullPercent) -> Value {
    if (static_cast<int>(rng() % 100) < nullPercent) return std::nullopt;
    return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
  };
  for (std::int32_t i = 0; i < 300; ++i) Insert({i, val(0, 30, 10), val(0, 8, 10)});
  for (std::size_t s = 5; s < recs.size(); s += 37) Delete(s);
  OpenOther();
  // Another session inserts, updates and deletes a few records, never Keep.
  const auto changeOthers = [&](std::optional<std::size_t> keep) {
    for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) {
      std::size_t slot = rng() % recs.size();
      while (recs[slot].id < 0 || slot == keep) slot = (slot + 1) % recs.size();
      switch (rng() % 3) {
        case 0: OtherInsert({static_cast<std::int32_t>(recs.size()), val(0, 30, 10), val(0, 8, 10)}); break;
        case 1: OtherUpdate(slot, val(0, 30, 10), val(0, 8, 10)); break;
        default: OtherDelete(slot); break;
      }
    }
  };
  const char* orders[] = {"", "IA", "IBA", "PK"};
  const TZDXDataOperator cmps[] = {doEQ, doGT, doLT, doGE, doLE};
  const auto randomTerms = [&](int max) {
    std::vector<Term> t;
    const int n = static_cast<int>(rng() % static_cast<unsigned>(max + 1));
    for (int i = 0; i < n; ++i) {
      const std::int32_t field = static_cast<std::int32_t>(rng() % 3);
      t.push_back({field, cmps[rng() % 5], static_cast<std::int32_t>(rng() % (field == kB ? 9 : 31))});
    }
    return t;
  };
  for (int round = 0; round < kScanRounds; ++round) {
    View v;
    v.index = orders[rng() % 4];
    v.filter = randomTerms(2);
    const auto cols = Columns(v.index);
    if (!cols.empty() && rng() % 2) {
      const auto bound = [&](std::optional<ScanRec>& r, std::size_t& n, bool& excl) {
        ScanRec k{static_cast<std::int32_t>(rng() % 300), val(0, 30, 10), val(0, 8, 10)};
        r = k;
        n = 1 + rng() % cols.size();
        excl = rng() % 2;
      };
      if (rng() % 3) bound(v.rangeStart, v.startFields, v.startExclusive);
      if (rng() % 3) bound(v.rangeEnd, v.endFields, v.endExclusive);
    }
    if (!cols.empty() && rng() % 4 == 0) v.distinct = 1 + static_cast<std::int32_t>(rng() % cols.size());
    Apply(v);
    const std::vector<std::size_t> want = Expected(v);
    std::string what = "round " + std::to_string(round) + " order '" + v.index + "' filter";
    for (const Term& t : v.filter)
      what += " " + std::to_string(t.field) + "/" + std::to_string(t.op) + "/" + std::to_string(t.value);
    if (v.rangeStart) what += " start " + std::to_string(v.startFields);
    if (v.rangeEnd) what += " end " + std::to_string(v.endFields);
    what += " distinct " + std::to_string(v.distinct);
    const int mode = static_cast<int>(rng() % 3);
    if (mode == 0) {
      // No bitmap: every move plans and scans from the current record.
      cursor.SetRecordBitmap(nullptr);
      EXPECT_EQ(Walk(true, false), want) << what;
      if (v.distinct == 0) {
        EXPECT_EQ(Walk(false, false), want) << what;
      }
      cursor.SetRecordBitmap(std::make_unique<TZDXRecordBitmap>(table));
    } else if (mode == 1) {
      // The bitmap fills as the moves go.
      EXPECT_EQ(Walk(true, false), want) << what;
      if (v.distinct == 0) {
        EXPECT_EQ(Walk(false, false), want) << what;
      }
    } else {
      EXPECT_EQ(table->GetRecordCount(&cursor), static_cast<std::int64_t>(want.size())) << what;
      std::vector<std::int64_t> numbers;
      EXPECT_EQ(Walk(true, true, &numbers), want) << what;
      for (std::size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], static_cast<std::int64_t>(i + 1)) << what;
      if (!want.empty()) {
        const std::int64_t n = 1 + static_cast<std::int64_t>(rng() % want.size());
        table->SetRecNo(&cursor, n);
        EXPECT_EQ(static_cast<std::size_t>(cursor.CurrentRecordID.PageNo), want[n - 1]) << what;
        EXPECT_EQ(table->GetRecNo(&cursor), n) << what;
      }
      if (v.distinct == 0) {
        EXPECT_EQ(Walk(false, false), want) << what;
      }
    }
    if (v.distinct == 0) {
      // Locate: the first record of the view that also satisfies the search.
      const std::vector<Term> search = randomTerms(2);
      const std::vector<std::size_t> hits = Expected(v, search);
      cursor.InternalFirst();
      cursor.CurrentRecordID = {7, 0};
      cursor.FirstPosition = false;
      auto e = MakeExpression(search);
      const bool found = table->Locate(&cursor, e.get());
      EXPECT_EQ(found, !hits.empty()) << what;
      if (found) {
        EXPECT_EQ(static_cast<std::size_t>(cursor.CurrentRecordID.PageNo), hits[0]) << what;
      } else {
        EXPECT_EQ(cursor.CurrentRecordID.PageNo, 7) << what;
      }
      EXPECT_EQ(e->DetachedCount(), 0u) << what;
      if (filter) {
        EXPECT_EQ(filter->DetachedCount(), 0u) << what;
      }
    }
    if (!cols.empty() && v.distinct == 0) {
      // FindKey on the first column of the cursor's index.
      const TZDXSearchCondition ops[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
      const TZDXSearchCondition op = ops[rng() % 5];
      ScanRec key{static_cast<std::int32_t>(rng() % 300), val(0, 30, 5), val(0, 8, 5)};
      std::uint8_t* k = cursor.AllocateKeyRecordBuffer();
      cursor.InternalInitKeyBuffer(k);
      Put(k, kID, key.id);
      Put(k, kA, key.a);
      Put(k, kB, key.b);
      cursor.SetKeyBuffer(k);
      cursor.SetKeyFieldCount(1);
      std::optional<std::size_t> first;
      for (std::size_t s : want) {
        const int c = CompareBy(cols, recs[s], key, 1);
        const bool ok = op == scEqual ? c == 0 : op == scLower ? c < 0 : op == scGreater ? c > 0
                        : op == scLowerEqual ? c <= 0 : c >= 0;
        if (ok) {
          first = s;
          break;
        }
      }
      cursor.CurrentRecordID = {3, 0};
      const bool found = table->FindKey(&cursor, op);
      EXPECT_EQ(found, first.has_value()) << what << " FindKey op " << op;
      if (found && first) {
        EXPECT_EQ(static_cast<std::size_t>(cursor.CurrentRecordID.PageNo), *first) << what;
      }
      if (!found) {
        EXPECT_EQ(cursor.CurrentRecordID.PageNo, 3) << what;
      }
      cursor.SetKeyBuffer(nullptr);
      MemoryManager.FreeAndNillMem(k);
    }
    // The table changes in the middle of a walk and between repeated walks of the
    // same view: a move goes on from the current record over the records as they
    // are now, and a walk repeated after a change returns the changed view.
    // The walk goes either way (a DISTINCT view forward only).
    const bool bitmap = rng() % 2;
    if (!bitmap) cursor.SetRecordBitmap(nullptr);
    const bool forward = v.distinct != 0 || rng() % 2;
    const TZDXGetRecordMode step = forward ? grmNext : grmPrior;
    forward ? cursor.InternalFirst() : cursor.InternalLast();
    std::optional<std::size_t> at;
    for (std::size_t steps = want.empty() ? 0 : rng() % (want.size() + 1); steps > 0; --steps) {
      ASSERT_EQ(table->GetRecordBuffer(&cursor, step), grrOK) << what;
      at = static_cast<std::size_t>(cursor.CurrentRecordID.PageNo);
    }
    changeOthers(at);
    // The current record itself may change too, even out of the view: the walk
    // goes on after its new place. When another session deletes it, the walk goes
    // on after the place it had.
    // (With DISTINCT the walk goes on after the key the cursor holds, kept as is.)
    std::optional<ScanRec> place;
    if (at) place = recs[*at];
    const int fate = static_cast<int>(rng() % 3);
    if (at && fate == 0 && v.distinct == 0) {
      OtherUpdate(*at, val(0, 30, 10), val(0, 8, 10));
      place = recs[*at];
    } else if (at && fate == 1) {
      OtherDelete(*at);
      what += " current deleted";
    }
    if (!forward) what += " backward";
    std::vector<std::size_t> rest;
    for (std::size_t guard = 0; guard <= recs.size(); ++guard) {
      if (table->GetRecordBuffer(&cursor, step) != grrOK) break;
      rest.push_back(static_cast<std::size_t>(cursor.CurrentRecordID.PageNo));
    }
    if (v.distinct == 0) {
      std::vector<std::size_t> after = Expected(v);
      if (at) {
        const auto passed = [&](std::size_t s) {
          const int c = CompareBy(cols, recs[s], *place, cols.size());
          return forward ? c < 0 || (c == 0 && s <= *at) : c > 0 || (c == 0 && s >= *at);
        };
        after.erase(std::remove_if(after.begin(), after.end(), passed), after.end());
      }
      if (!forward) std::reverse(after.begin(), after.end());
      EXPECT_EQ(rest, after) << what << " going on after a change";
    } else {
      // The first record of each key after the current record's key.
      View all = v;
      all.distinct = 0;
      std::vector<std::size_t> after;
      const auto n = static_cast<std::size_t>(v.distinct);
      for (std::size_t s : Expected(all))
        if ((!at || CompareBy(cols, recs[s], *place, n) > 0) &&
            (after.empty() || CompareBy(cols, recs[after.back()], recs[s], n) != 0))
          after.push_back(s);
      EXPECT_EQ(rest, after) << what << " going on after a change";
    }
    // Each walk after a change goes in the direction of the walk before it, so
    // that nothing but the change can make the plan anew.
    for (int repeat = 0; repeat < 3; ++repeat) {
      const std::vector<std::size_t> now = Expected(v);
      const bool backFirst = repeat % 2 == 1 && v.distinct == 0;
      if (backFirst) {
        EXPECT_EQ(Walk(false, false), now) << what << " repeat " << repeat;
      }
      std::vector<std::int64_t> numbers;
      EXPECT_EQ(Walk(true, bitmap, &numbers), now) << what << " repeat " << repeat;
      for (std::size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], static_cast<std::int64_t>(i + 1)) << what << " repeat " << repeat;
      if (v.distinct == 0 && !backFirst) {
        EXPECT_EQ(Walk(false, false), now) << what << " repeat " << repeat;
      }
      if (repeat == 0) {
        changeOthers(std::nullopt);
      } else if (repeat == 1 && !bitmap) {
        // The view's keys and filter changed in place, as a caller may between
        // walks; the bitmap is left out here, as nothing tells it.
        if (v.rangeStart && rng() % 2) {
          v.rangeStart->a = val(0, 30, 10);
          Put(cursor.RangeStartBuffer(), kA, v.rangeStart->a);
        }
        if (filterExpr != nullptr) {
          v.filter = randomTerms(2);
          static_cast<fake::Expression*>(filterExpr)->Root = std::move(MakeExpression(v.filter)->Root);
          filterExpr->Changed();
        }
      }
    }
    if (!bitmap) cursor.SetRecordBitmap(std::make_unique<TZDXRecordBitmap>(table));
  }
}

// A key search in a view that restricts nothing else plans nothing and borrows
// the caller's key; with a record filter that accepts every record it takes the
// planner's way. Both ways find the same record (the model's first in index order
// that satisfies the key over its key fields), leave the cursor where the other
// leaves it when nothing is found, and a walk goes on from the found record
// alike, while another session changes the table between searches.
TEST_F(Scan, AKeySearchAloneFindsWhatThePlannedSearchFinds) {
  std::mt19937 rng(52);
  const auto val = [&](int lo, int hi, int nullPercent) -> Value {
    if (static_cast<int>(rng() % 100) < nullPercent) return std::nullopt;
    return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
  };
  for (std::int32_t i = 0; i < 200; ++i) Insert({i, val(0, 20, 10), val(0, 6, 10)});
  OpenOther();
  const char* orders[] = {"IA", "IBA", "PK"};
  const TZDXSearchCondition ops[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
  std::uint8_t* k = cursor.AllocateKeyRecordBuffer();
  struct Outcome {
    bool found;
    TZDXPageItemID at;
    bool first, last;
    std::vector<std::size_t> next;
    bool operator==(const Outcome&) const = default;
  };
  for (int round = 0; round < kScanRounds; ++round) {
    if (round % 10 == 9) {
      std::size_t slot = rng() % recs.size();
      while (recs[slot].id < 0) slot = (slot + 1) % recs.size();
      switch (rng() % 3) {
        case 0: OtherInsert({static_cast<std::int32_t>(recs.size()), val(0, 20, 10), val(0, 6, 10)}); break;
        case 1: OtherUpdate(slot, val(0, 20, 10), val(0, 6, 10)); break;
        default: OtherDelete(slot); break;
      }
    }
    View v;
    v.index = orders[rng() % 3];
    Apply(v);
    const auto cols = Columns(v.index);
    const std::size_t fields = 1 + rng() % cols.size();
    const TZDXSearchCondition op = ops[rng() % 5];
    const ScanRec key{static_cast<std::int32_t>(rng() % 220), val(0, 20, 5), val(0, 6, 5)};
    cursor.InternalInitKeyBuffer(k);
    Put(k, kID, key.id);
    Put(k, kA, key.a);
    Put(k, kB, key.b);
    cursor.SetKeyBuffer(k);
    cursor.SetKeyFieldCount(static_cast<std::int32_t>(fields));
    const std::int32_t from = static_cast<std::int32_t>(rng() % recs.size());
    const auto search = [&] {
      cursor.CurrentRecordID = {from, 0};
      cursor.FirstPosition = false;
      cursor.LastPosition = false;
      Outcome o{table->FindKey(&cursor, op), cursor.CurrentRecordID, cursor.FirstPosition,
                cursor.LastPosition, {}};
      if (o.found)
        for (int n = 0; n < 3 && table->GetRecordBuffer(&cursor, grmNext) == grrOK; ++n)
          o.next.push_back(static_cast<std::size_t>(cursor.CurrentRecordID.PageNo));
      return o;
    };
    const Outcome alone = search();
    cursor.FilterRecord = [](const std::uint8_t*, void*) { return true; };
    const Outcome planned = search();
    cursor.FilterRecord = nullptr;
    std::optional<std::size_t> first;
    for (std::size_t s : Expected(v)) {
      const int c = CompareBy(cols, recs[s], key, fields);
      if (op == scEqual ? c == 0 : op == scLower ? c < 0 : op == scGreater ? c > 0
          : op == scLowerEqual ? c <= 0 : c >= 0) {
        first = s;
        break;
      }
    }
    const std::string what = "round " + std::to_string(round) + " index " + v.index + " fields " +
                             std::to_string(fields) + " op " + std::to_string(op);
    EXPECT_EQ(alone, planned) << what;
    EXPECT_EQ(alone.found, first.has_value()) << what;
    if (alone.found && first) {
      EXPECT_EQ(static_cast<std::size_t>(alone.at.PageNo), *first) << what;
    }
    if (!alone.found) {
      EXPECT_EQ(alone.at.PageNo, from) << what;
    }
  }
  cursor.SetKeyBuffer(nullptr);
  MemoryManager.FreeAndNillMem(k);
}

// A walk over a range of a kept plan tests its first step's record against the
// bounds and then searches the end once; later steps and later walks of the plan
// stop at that end. Ranges of one key (the two bounds merge into an equality) and
// of several, on every index and both ways, with another session changing the
// table between and within walks: each walk returns exactly the model's records.
TEST_F(Scan, WalksThroughARangeStopAtItsEndFoundOnce) {
  std::mt19937 rng(5252);
  const auto val = [&](int lo, int hi) -> Value {
    if (rng() % 10 == 0) return std::nullopt;
    return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
  };
  for (std::int32_t i = 0; i < 150; ++i) Insert({i, val(0, 12), val(0, 4)});
  OpenOther();
  const char* orders[] = {"IA", "IBA", "PK"};
  for (int round = 0; round < kScanRounds; ++round) {
    View v;
    v.index = orders[rng() % 3];
    const auto cols = Columns(v.index);
    ScanRec lo{static_cast<std::int32_t>(rng() % 150), val(0, 12), val(0, 4)};
    ScanRec hi = lo;
    if (rng() % 2) hi = {lo.id + static_cast<std::int32_t>(rng() % 20), val(0, 12), val(0, 4)};
    if (cols[0].desc) std::swap(lo.b, hi.b);
    if (CompareBy(cols, lo, hi, cols.size()) > 0) std::swap(lo, hi);
    v.rangeStart = lo;
    v.rangeEnd = hi;
    v.startFields = v.endFields = 1 + rng() % cols.size();
    Apply(v);
    const std::string what = "round " + std::to_string(round) + " index " + v.index;
    for (int walk = 0; walk < 3; ++walk) {
      const bool forward = rng() % 2;
      std::vector<std::size_t> want = Expected(v);
      if (!forward) std::reverse(want.begin(), want.end());
      forward ? cursor.InternalFirst() : cursor.InternalLast();
      std::vector<std::size_t> seen;
      const std::size_t changeAt = rng() % (want.size() + 2);
      for (std::size_t guard = 0; guard <= recs.size(); ++guard) {
        if (seen.size() == changeAt && changeAt > 0) {
          // A change ends the plan: the rest of the walk goes on over the new table.
          OtherInsert({static_cast<std::int32_t>(recs.size()), val(0, 12), val(0, 4)});
          const std::size_t at = seen.back();
          const ScanRec place = recs[at];
          want = Expected(v);
          const auto passed = [&](std::size_t s) {
            const int c = CompareBy(cols, recs[s], place, cols.size());
            return forward ? c < 0 || (c == 0 && s <= at) : c > 0 || (c == 0 && s >= at);
          };
          want.erase(std::remove_if(want.begin(), want.end(), passed), want.end());
          if (!forward) std::reverse(want.begin(), want.end());
          want.insert(want.begin(), seen.begin(), seen.end());
        }
        if (table->GetRecordBuffer(&cursor, forward ? grmNext : grmPrior) != grrOK) break;
        seen.push_back(static_cast<std::size_t>(cursor.CurrentRecordID.PageNo));
      }
      EXPECT_EQ(seen, want) << what << " walk " << walk << (forward ? " forward" : " backward");
    }
  }
}

// A move through an unrestricted index order goes on from the place the cache
// keeps while the table stands, without reading the current record first; a move
// that goes nowhere still leaves the current record as stored in the buffer, also
// after the caller wrote into it. Every step and both ends, both ways, with
// another session changing the table now and then.
TEST_F(Scan, AnIndexWalkGoesOnFromItsPlaceAndLeavesTheStoredRecordAtItsEnds) {
  std::mt19937 rng(5253);
  const auto val = [&](int hi) -> Value {
    if (rng() % 8 == 0) return std::nullopt;
    return static_cast<std::int32_t>(rng() % static_cast<unsigned>(hi + 1));
  };
  for (std::int32_t i = 0; i < 60; ++i) Insert({i, val(15), val(4)});
  OpenOther();
  const std::int32_t aOffset = Fields().GetDef(kA)->MemoryOffset();
  for (const char* order : {"IA", "IBA", "PK"}) {
    View v;
    v.index = order;
    for (int round = 0; round < 6; ++round) {
      Apply(v);
      const bool forward = round % 2 == 0;
      std::vector<std::size_t> want = Expected(v);
      if (!forward) std::reverse(want.begin(), want.end());
      forward ? cursor.InternalFirst() : cursor.InternalLast();
      std::vector<std::size_t> seen;
      for (std::size_t guard = 0; guard <= recs.size(); ++guard) {
        if (table->GetRecordBuffer(&cursor, forward ? grmNext : grmPrior) != grrOK) break;
        const std::size_t at = static_cast<std::size_t>(cursor.CurrentRecordID.PageNo);
        seen.push_back(at);
        EXPECT_EQ(rtl::ReadLE<std::int32_t>(cursor.CurrentRecordBuffer() +
                                            Fields().GetDef(kID)->MemoryOffset()),
                  recs[at].id);
        if (rng() % 15 == 0) {
          // Another session inserts: the walk goes on after the current record's place.
          OtherInsert({static_cast<std::int32_t>(recs.size()), val(15), val(4)});
          const auto cols = Columns(order);
          const ScanRec place = recs[at];
          std::vector<std::size_t> rest = Expected(v);
          const auto passed = [&](std::size_t s) {
            const int c = CompareBy(cols, recs[s], place, cols.size());
            return forward ? c < 0 || (c == 0 && s <= at) : c > 0 || (c == 0 && s >= at);
          };
          rest.erase(std::remove_if(rest.begin(), rest.end(), passed), rest.end());
          if (!forward) std::reverse(rest.begin(), rest.end());
          want.assign(seen.begin(), seen.end());
          want.insert(want.end(), rest.begin(), rest.end());
        }
        // The caller writes into the read buffer between moves.
        if (rng() % 2) Put(cursor.CurrentRecordBuffer(), kA, -77);
      }
      EXPECT_EQ(seen, want) << order << (forward ? " forward" : " backward");
      ASSERT_FALSE(seen.empty());
      const ScanRec& last = recs[seen.back()];
      EXPECT_EQ(static_cast<std::size_t>(cursor.CurrentRecordID.PageNo), seen.back()) << order;
      const bool aNull = GetNullBit(kA, cursor.CurrentRecordBuffer());
      EXPECT_EQ(aNull, !last.a.has_value()) << order;
      if (last.a && !aNull) {
        EXPECT_EQ(rtl::ReadLE<std::int32_t>(cursor.CurrentRecordBuffer() + aOffset), *last.a)
            << order << (forward ? " forward" : " backward") << ": the stored record at the end";
      }
    }
  }
}

// --- Edge cases ----------------------------------------------------------------

// A walk through the view plans once; the cursor keeps the plan until something
// it was made from changes. Each case changes one of those things: the next walk
// plans anew and still returns exactly the model's records.
TEST_F(Scan, AKeptPlanIsMadeAgainWhenAnythingItWasMadeFromChanges) {
  for (std::int32_t i = 0; i < 40; ++i) Insert({i, (i * 7) % 40, i % 5});
  struct Case {
    const char* what;
    std::function<void(View&)> change;
    bool forward = true;
  };
  TZDXScanPlanCache& plans = *cursor.ScanPlanCache();
  const std::vector<Case> cases = {
      {"range key written in place",
       [&](View& v) {
         Put(cursor.RangeEndBuffer(), kA, 45);
         v.rangeEnd->a = 45;
       }},
      {"range applied anew",
       [&](View& v) {
         cursor.ApplyRange(cursor.RangeStartBuffer(), cursor.RangeEndBuffer(), 1, 1, true, false);
         v.startExclusive = true;
       }},
      {"index",
       [&](View& v) {
         cursor.SetIndexName("PK");
         v.index = "PK";
       }},
      {"SQL filter changed in place",
       [&](View& v) {
         v.filter = {{kA, doGE, 20}, {kA, doLE, 28}};
         static_cast<fake::Expression*>(filterExpr)->Root =
             std::move(MakeExpression(v.filter)->Root);
         filterExpr->Changed();
       }},
      {"another SQL filter",
       [&](View& v) {
         v.filter = {{kA, doGE, 12}, {kA, doLE, 60}};
         filter = MakeExpression(v.filter);
         filterExpr = filter.get();
         cursor.SetSQLFilter(filterExpr, nullptr, nullptr);
       }},
      {"record filter",
       [&](View&) { cursor.FilterRecord = [](const std::uint8_t*, void*) { return true; }; }},
      {"record inserted",
       [&](View&) {
         Insert({40, 30, 1});
       }},
      {"index added",
       [&](View&) {
         TZDXIndexDef def;
         def.SetName("IB");
         def.AssignByNames({"B"}, {""}, {""});
         table->AddIndex(def, &cursor);
       }},
      {"distinct",
       [&](View& v) {
         cursor.SetDistinctFieldCount(1);
         v.distinct = 1;
       }},
      {"direction", [](View&) {}, false},
  };
  cursor.SetRecordBitmap(nullptr);
  for (const Case& c : cases) {
    cursor.FilterRecord = nullptr;
    View v;
    v.index = "IA";
    v.filter = {{kA, doGE, 8}, {kA, doLE, 35}};
    v.rangeStart = ScanRec{0, 10, 0};
    v.rangeEnd = ScanRec{0, 30, 0};
    v.startFields = v.endFields = 1;
    Apply(v);
    ASSERT_EQ(Walk(true, false), Expected(v)) << c.what;
    const std::uint32_t stores = plans.Stores;
    ASSERT_EQ(Walk(true, false), Expected(v)) << c.what;
    EXPECT_EQ(plans.Stores, stores) << c.what << ": a repeated walk plans again";
    c.change(v);
    EXPECT_EQ(Walk(c.forward, false), Expected(v)) << c.what;
    EXPECT_GT(plans.Stores, stores) << c.what << ": the kept plan was used";
  }
  cursor.FilterRecord = nullptr;
}

TEST_F(Scan, AnEmptyTableAnswersNotFoundWithoutPlanning) {
  View v;
  v.filter = {{kA, doEQ, 1}};
  Apply(v);
  EXPECT_EQ(table->GetRecordBuffer(&cursor, grmNext), grrEOF);
  EXPECT_EQ(table->GetRecordCount(&cursor), 0);
  EXPECT_EQ(table->GetRecNo(&cursor), -1);
  auto e = MakeExpression({{kA, doEQ, 1}});
  EXPECT_FALSE(table->Locate(&cursor, e.get()));
}

TEST_F(Scan, KeySearchAndLocateRefuseWhatTheyCannotUse) {
  Insert({1, 1, 1});
  EXPECT_EQ(RaisedCode([&] { table->FindKey(&cursor, scEqual); }), ZDXErrScanKeySearchNoIndex.Code);
  EXPECT_EQ(RaisedCode([&] { table->Locate(&cursor, nullptr); }),
            ZDXErrTableLocateNoExpression.Code);
}

TEST_F(Scan, AMovePastTheEndOfARestrictedViewLeavesTheCursor) {
  for (std::int32_t i = 0; i < 10; ++i) Insert({i, i, 0});
  View v;
  v.index = "IA";
  v.filter = {{kA, doLE, 4}};
  Apply(v);
  std::int32_t last = -1;
  while (table->GetRecordBuffer(&cursor, grmNext) == grrOK) last = cursor.CurrentRecordID.PageNo;
  EXPECT_EQ(last, 4);
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 4);
  EXPECT_FALSE(cursor.LastPosition);
  EXPECT_EQ(table->GetRecNo(&cursor), 5);
}

TEST_F(Scan, AChangeOfTheTableRebuildsTheCountOfARestrictedView) {
  for (std::int32_t i = 0; i < 10; ++i) Insert({i, i % 2, 0});
  View v;
  v.filter = {{kA, doEQ, 1}};
  Apply(v);
  EXPECT_EQ(table->GetRecordCount(&cursor), 5);
  fake::Cursor other;
  other.EditFieldDefs().Assign(Fields());
  other.InitLayout();
  other.SetSession(&session);
  std::uint8_t* b = other.AllocateRecordBuffer();
  other.SetCurrentRecordBuffer(b);
  Put(b, kID, 10);
  Put(b, kA, 1);
  Put(b, kB, 0);
  ASSERT_TRUE(table->InsertRecord(&other));
  recs.push_back({10, 1, 0});
  other.FreeRecordBuffer(b);
  other.SetCurrentRecordBuffer(nullptr);
  EXPECT_TRUE(cursor.RecordBitmap()->Outdated());
  EXPECT_EQ(table->GetRecordCount(&cursor), 6);
}

TEST_F(Scan, DistinctOnTwoFieldsSkipsEveryEqualRecord) {
  // IBA: B descending, then A.
  const ScanRec rows[] = {{0, 1, 2}, {1, 1, 2}, {2, 2, 2}, {3, 1, 1}, {4, 1, 1}, {5, 3, 1}};
  for (const ScanRec& r : rows) Insert(r);
  View v;
  v.index = "IBA";
  v.distinct = 2;
  for (const bool bitmap : {false, true}) {
    Apply(v);
    if (!bitmap) cursor.SetRecordBitmap(nullptr);
    std::vector<std::int32_t> seen;
    while (table->GetRecordBuffer(&cursor, grmNext) == grrOK)
      seen.push_back(cursor.CurrentRecordID.PageNo);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 2, 3, 5})) << bitmap;
    if (!bitmap) cursor.SetRecordBitmap(std::make_unique<TZDXRecordBitmap>(table));
  }
  EXPECT_EQ(table->GetRecordCount(&cursor), 4);
}

TEST_F(Scan, InPhysicalOrderAnEqualityFilterFindsTheNextRecordById) {
  for (std::int32_t i = 0; i < 20; ++i) Insert({i, i % 3, 0});
  View v;
  v.filter = {{kA, doEQ, 2}};
  Apply(v);
  cursor.SetRecordBitmap(nullptr);
  cursor.FirstPosition = false;
  cursor.CurrentRecordID = {6, 0};
  ASSERT_EQ(table->GetRecordBuffer(&cursor, grmNext), grrOK);
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 8);
  // From a record that does not match itself.
  cursor.CurrentRecordID = {9, 0};
  ASSERT_EQ(table->GetRecordBuffer(&cursor, grmNext), grrOK);
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 11);
  cursor.SetRecordBitmap(std::make_unique<TZDXRecordBitmap>(table));
}

// An equality on one column in physical order, on the unique primary key and on a
// key many records share: a walk either way meets exactly the matching records. When
// another session gives the current record's key to a record further on, the next
// move finds that one: the key is the current record's alone only while it holds it.
TEST_F(Scan, AnEqualityWalkInPhysicalOrderMeetsEveryRecordOfItsKey) {
  OpenOther();
  for (std::int32_t i = 0; i < 40; ++i) Insert({i, i % 3, i % 2});
  const std::vector<std::vector<Term>> filters = {
      {{kID, doEQ, 7}}, {{kID, doEQ, 40}}, {{kID, doEQ, 7}, {kB, doEQ, 0}}, {{kA, doEQ, 2}}};
  for (const std::vector<Term>& f : filters) {
    View v;
    v.filter = f;
    Apply(v);
    for (const bool forward : {true, false})
      EXPECT_EQ(Walk(forward, false), Expected(v)) << f.size() << " terms, " << f[0].field << " = " << f[0].value;
  }
  View v;
  v.filter = {{kID, doEQ, 7}};
  Apply(v);
  ASSERT_EQ(table->GetRecordBuffer(&cursor, grmNext), grrOK);
  ASSERT_EQ(cursor.CurrentRecordID.PageNo, 7);
  OtherReplace(7, {100, recs[7].a, recs[7].b});
  OtherReplace(20, {7, recs[20].a, recs[20].b});
  ASSERT_EQ(table->GetRecordBuffer(&cursor, grmNext), grrOK);
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 20);
  EXPECT_NE(table->GetRecordBuffer(&cursor, grmNext), grrOK);
  EXPECT_EQ(Walk(false, false), Expected(v));
}

// The move that finds a record through an equality on a unique key knows it found
// the only record of the view; an equality on a key many records share, a range,
// or a missing key tells nothing. The claim holds while the cursor stands on the
// record with its view unchanged: a new filter, or a move, takes it away. When
// another session deletes the record and gives its key to another, the next first
// move finds that one as the only record.
TEST_F(Scan, AMoveThroughAUniqueKeyKnowsItFoundTheOnlyRecord) {
  OpenOther();
  // A of its own but for records 0 and 1, which share 100: few records to a key of
  // IA, whose index then serves the equality as the unique PK does.
  for (std::int32_t i = 0; i < 40; ++i) Insert({i, i < 2 ? 100 : i, i % 2});
  const struct {
    std::vector<Term> filter;
    bool found, only;
  } cases[] = {
      {{{kID, doEQ, 7}}, true, true},
      {{{kB, doEQ, 1}, {kID, doEQ, 7}}, true, true},
      {{{kID, doEQ, 8}, {kB, doEQ, 1}}, false, false},
      {{{kID, doEQ, 40}}, false, false},
      {{{kA, doEQ, 100}}, true, false},
      {{{kA, doEQ, 5}}, true, false},
      {{{kID, doGE, 39}}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.filter.size()) + " terms, first on field " + std::to_string(c.filter[0].field));
    View v;
    v.filter = c.filter;
    Apply(v);
    ASSERT_EQ(table->GetRecordBuffer(&cursor, grmNext) == grrOK, c.found);
    EXPECT_EQ(cursor.CurrentIsOnlyRecord(), c.only);
    if (c.only) {
      EXPECT_EQ(Expected(v).size(), 1u);
      EXPECT_NE(table->GetRecordBuffer(&cursor, grmNext), grrOK);
      EXPECT_FALSE(cursor.CurrentIsOnlyRecord());
    }
  }
  View v;
  v.filter = {{kID, doEQ, 7}};
  Apply(v);
  ASSERT_EQ(table->GetRecordBuffer(&cursor, grmNext), grrOK);
  ASSERT_TRUE(cursor.CurrentIsOnlyRecord());
  const std::unique_ptr<fake::Expression> wider = MakeExpression({{kID, doGE, 0}});
  cursor.SetSQLFilter(wider.get(), nullptr, nullptr);
  EXPECT_FALSE(cursor.CurrentIsOnlyRecord());
  cursor.SetSQLFilter(filterExpr, nullptr, nullptr);
  EXPECT_FALSE(cursor.CurrentIsOnlyRecord());

  OtherDelete(7);
  OtherReplace(20, {7, recs[20].a, recs[20].b});
  Apply(v);
  ASSERT_EQ(table->GetRecordBuffer(&cursor, grmNext), grrOK);
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 20);
  EXPECT_TRUE(cursor.CurrentIsOnlyRecord());
  EXPECT_EQ(Walk(true, false), Expected(v));
}

// A cursor in physical order restricted to a range of an index gets a bitmap for
// its moves even when it had none (a walk through the index's range keeps its
// matches there instead of searching them all again at every move); the walk
// finds the view either way.
TEST_F(Scan, ACrossIndexWalkKeepsItsMatchesInABitmapFromTheFirstMove) {
  for (std::int32_t i = 0; i < 1000; ++i) Insert({i, (i * 37) % 101, 0});
  View v;
  v.filter = {{kA, doGE, 20}, {kA, doLT, 22}};
  Apply(v);
  cursor.SetRecordBitmap(nullptr);
  const std::vector<std::size_t> seen = Walk(true, false);
  EXPECT_EQ(seen, Expected(v));
  EXPECT_NE(cursor.RecordBitmap(), nullptr);
  EXPECT_EQ(Walk(false, false), Expected(v));
}

// Another session deletes the cursor's current record on about every second move
// of a walk, for each kind of scan the views lead to, with and without a bitmap,
// both ways: each move goes on from the place the deleted record had, so the walk
// meets exactly the records of the view as it stood when the walk began.
TEST_F(Scan, AWalkGoesOnPastCurrentRecordsAnotherSessionDeletes) {
  OpenOther();
  std::mt19937 rng(1616);
  const std::int32_t bOffset = Fields().GetDef(kB)->MemoryOffset();
  struct Case {
    const char* what;
    View view;
    bool recordFilter;  // the view's B >= 2 is the dataset's callback, not an expression
  };
  const auto range = [](const char* index, std::int32_t lo, std::int32_t hi,
                        std::vector<Term> filter) {
    View v;
    v.index = index;
    v.filter = std::move(filter);
    v.rangeStart = ScanRec{0, lo, 0};
    v.rangeEnd = ScanRec{0, hi, 0};
    v.startFields = v.endFields = 1;
    return v;
  };
  const auto filtered = [](const char* index, std::vector<Term> filter, std::int32_t distinct) {
    View v;
    v.index = index;
    v.filter = std::move(filter);
    v.distinct = distinct;
    return v;
  };
  const Case cases[] = {
      {"full scan, physical order", filtered("", {{kB, doGE, 2}}, 0), true},
      {"full scan, index order", filtered("IA", {{kB, doGE, 2}}, 0), true},
      {"index range", range("IA", 5, 24, {}), false},
      {"index range and filter", range("IA", 3, 26, {{kB, doGE, 1}}), false},
      {"equality in physical order", filtered("", {{kA, doEQ, 7}}, 0), false},
      {"bounds on another index", filtered("IBA", {{kA, doGE, 10}, {kA, doLE, 20}}, 0), false},
      {"distinct", filtered("IA", {}, 1), false},
      {"distinct in a range", range("IBA", 0, 0, {}), false},
  };
  std::int32_t nextID = 0;
  for (const Case& c : cases) {
    for (int bitmap = 0; bitmap < 2; ++bitmap) {
      for (const bool forward : {true, false}) {
        if (c.view.distinct != 0 && !forward) continue;
        const auto living = [&] {
          return std::count_if(recs.begin(), recs.end(),
                               [](const ScanRec& r) { return r.id >= 0; });
        };
        while (living() < 150) {
          const std::int32_t i = nextID++;
          OtherInsert({i, i % 4 == 1 ? 7 : (i * 7) % 30, i % 5});
        }
        View v = c.view;
        if (c.view.distinct != 0 && v.rangeStart) {
          // DISTINCT on B within B between 1 and 3 (IBA orders B descending).
          v.rangeStart->b = 3;
          v.rangeEnd->b = 1;
        }
        if (c.recordFilter) {
          View asExpression = v;
          v.filter.clear();
          Apply(v);
          cursor.FilterRecord = [bOffset](const std::uint8_t* r, void*) {
            return rtl::ReadLE<std::int32_t>(r + bOffset) >= 2;
          };
          v = asExpression;
        } else {
          Apply(v);
        }
        if (!bitmap) cursor.SetRecordBitmap(nullptr);
        std::vector<std::size_t> want = Expected(v);
        ASSERT_GT(want.size(), 3u) << c.what;
        if (!forward) std::reverse(want.begin(), want.end());
        forward ? cursor.InternalFirst() : cursor.InternalLast();
        std::vector<std::size_t> seen;
        for (std::size_t guard = 0; guard <= recs.size(); ++guard) {
          if (table->GetRecordBuffer(&cursor, forward ? grmNext : grmPrior) != grrOK) break;
          const auto slot = static_cast<std::size_t>(cursor.CurrentRecordID.PageNo);
          seen.push_back(slot);
          if (rng() % 2) OtherDelete(slot);
        }
        EXPECT_EQ(seen, want) << c.what << (bitmap ? " with bitmap" : "")
                              << (forward ? " forward" : " backward");
        cursor.FilterRecord = nullptr;
        if (!bitmap) cursor.SetRecordBitmap(std::make_unique<TZDXRecordBitmap>(table));
      }
    }
  }
}

// A walk through one key in physical order, which the planner positions by the
// key's index and which goes on from the index entry its last move found, while
// the table changes between moves: a record of the key added, the current or the
// next match deleted, the current or another record's key changed away from the
// key or into it, by another session or by the walking cursor itself. Each move
// finds the model's next match after the current record's place (the place a
// deleted current record had), for a key many records share, a unique key, a key
// with a second condition and one with a record filter, both ways, with and
// without a bitmap; the changes come after a random number of quiet moves, and
// now and then the cursor goes to another record between moves.
TEST_F(Scan, AKeyWalkInPhysicalOrderFollowsChangesBetweenMoves) {
  OpenOther();
  std::mt19937 rng(2612);
  const std::int32_t idOffset = Fields().GetDef(kID)->MemoryOffset();
  const std::int32_t bOffset = Fields().GetDef(kB)->MemoryOffset();
  constexpr std::int32_t kKey = 3, kUnique = 100;
  for (std::int32_t i = 0; i < 2400; ++i) Insert({i, i % 60, i % 5});
  std::int32_t nextID = 2400;
  cursor.SetEditRecordBuffer(cursor.AllocateRecordBuffer());
  const struct {
    const char* what;
    std::vector<Term> filter;
    bool recordFilter;  // B >= 2 as the dataset's callback besides the filter
  } cases[] = {
      {"key", {{kA, doEQ, kKey}}, false},
      {"key and a second condition", {{kA, doEQ, kKey}, {kB, doGE, 2}}, false},
      {"key and a record filter", {{kA, doEQ, kKey}}, true},
      {"unique key", {{kID, doEQ, kUnique}}, false},
  };
  for (const auto& c : cases) {
    const bool unique = c.filter[0].field == kID;
    View v;
    v.filter = c.filter;
    const auto matches = [&](std::size_t s) {
      const ScanRec& r = recs[s];
      return r.id >= 0 && std::all_of(v.filter.begin(), v.filter.end(), [&](const Term& t) { return Holds(t, r); }) &&
             (!c.recordFilter || (r.b && *r.b >= 2));
    };
    // The model's next match after the record at At (none: from the walk's start).
    const auto following = [&](std::optional<std::size_t> at, bool forward) -> std::optional<std::size_t> {
      if (forward) {
        for (std::size_t s = at ? *at + 1 : 0; s < recs.size(); ++s)
          if (matches(s)) return s;
      } else {
        for (std::size_t s = at ? *at : recs.size(); s-- > 0;)
          if (matches(s)) return s;
      }
      return std::nullopt;
    };
    const auto liveSlot = [&] {
      std::size_t s = rng() % recs.size();
      while (recs[s].id < 0) s = (s + 1) % recs.size();
      return s;
    };
    // Gives the record at Slot the key (a unique key taken from the record holding it).
    const auto intoKey = [&](std::size_t slot) {
      ScanRec r = recs[slot];
      if (unique) {
        for (std::size_t s = 0; s < recs.size(); ++s)
          if (s != slot && recs[s].id == kUnique) OtherReplace(s, {nextID++, recs[s].a, recs[s].b});
        r.id = kUnique;
      } else {
        r.a = kKey;
      }
      OtherReplace(slot, r);
    };
    const auto awayFromKey = [&](ScanRec r) {
      if (unique) {
        r.id = nextID++;
      } else {
        r.a = kKey + 1 + static_cast<std::int32_t>(rng() % 5);
      }
      return r;
    };
    const auto change = [&](std::size_t at, bool forward) {
      switch (rng() % 8) {
        case 0: {
          const ScanRec r{nextID++, rng() % 2 ? kKey : static_cast<std::int32_t>(rng() % 60),
                          static_cast<std::int32_t>(rng() % 5)};
          OtherInsert(r);
          break;
        }
        case 1:
          if (recs[at].id >= 0) OtherDelete(at);
          break;
        case 2:
          if (const auto next = following(at, forward)) OtherDelete(*next);
          break;
        case 3:
          if (recs[at].id >= 0) OtherReplace(at, awayFromKey(recs[at]));
          break;
        case 4:
          if (recs[at].id >= 0) OtherUpdate(at, recs[at].a, static_cast<std::int32_t>(rng() % 5));
          break;
        case 5:
          intoKey(liveSlot());
          break;
        case 6: {
          const std::size_t s = liveSlot();
          OtherReplace(s, awayFromKey(recs[s]));
          break;
        }
        default:
          // The walking cursor changes its own record, as an edit of the current row does.
          if (recs[at].id >= 0) {
            const ScanRec changed = rng() % 2 ? awayFromKey(recs[at]) : ScanRec{recs[at].id, recs[at].a, static_cast<std::int32_t>(rng() % 5)};
            Fill(cursor.EditRecordBuffer(), recs[at]);
            Fill(cursor.CurrentRecordBuffer(), changed);
            ASSERT_TRUE(table->UpdateRecord(&cursor));
            recs[at] = changed;
          }
          break;
      }
    };
    // The cursor goes to another record without a move: a match found by Locate,
    // or any record, as a bookmark takes it there.
    const auto jump = [&](std::optional<std::size_t>& at) {
      std::vector<std::size_t> found;
      for (std::size_t s = 0; s < recs.size(); ++s)
        if (matches(s)) found.push_back(s);
      if (rng() % 2 && !found.empty()) {
        const std::size_t s = found[rng() % found.size()];
        const std::unique_ptr<fake::Expression> e = MakeExpression({{kID, doEQ, recs[s].id}});
        ASSERT_TRUE(table->Locate(&cursor, e.get()));
        ASSERT_EQ(static_cast<std::size_t>(cursor.CurrentRecordID.PageNo), s);
        at = s;
        return;
      }
      const std::size_t s = liveSlot();
      ASSERT_NO_FATAL_FAILURE(GoTo(s));
      at = s;
    };
    for (int bitmap = 0; bitmap < 2; ++bitmap) {
      for (const bool forward : {true, false}) {
        for (int walk = 0; walk < 6; ++walk) {
          // Enough records of the key for a walk, wherever the changes left them.
          for (int n = 0; n < 12; ++n) {
            const std::size_t s = liveSlot();
            if (!unique || n == 0) intoKey(s);
          }
          Apply(v);
          if (c.recordFilter)
            cursor.FilterRecord = [bOffset](const std::uint8_t* r, void*) {
              return rtl::ReadLE<std::int32_t>(r + bOffset) >= 2;
            };
          if (!bitmap) cursor.SetRecordBitmap(nullptr);
          forward ? cursor.InternalFirst() : cursor.InternalLast();
          const std::size_t quiet = rng() % 40;
          std::optional<std::size_t> at;
          std::string what = std::string(c.what) + (bitmap ? ", bitmap" : "") + (forward ? "" : ", backward") +
                             ", walk " + std::to_string(walk);
          for (std::size_t step = 0; step <= recs.size(); ++step) {
            if (at && rng() % 12 == 0) jump(at);
            if (at && step > quiet && rng() % 3 == 0)
              for (int n = 1 + static_cast<int>(rng() % 2); n > 0; --n) change(*at, forward);
            const std::optional<std::size_t> want = following(at, forward);
            const TZDXGetRecordResult r = table->GetRecordBuffer(&cursor, forward ? grmNext : grmPrior);
            if (!want) {
              EXPECT_NE(r, grrOK) << what << " step " << step << " found " << cursor.CurrentRecordID.PageNo;
              break;
            }
            ASSERT_EQ(r, grrOK) << what << " step " << step << " wants " << *want;
            at = static_cast<std::size_t>(cursor.CurrentRecordID.PageNo);
            ASSERT_EQ(*at, *want) << what << " step " << step;
            ASSERT_EQ(rtl::ReadLE<std::int32_t>(cursor.CurrentRecordBuffer() + idOffset), recs[*at].id) << what;
          }
          cursor.FilterRecord = nullptr;
          if (!bitmap) cursor.SetRecordBitmap(std::make_unique<TZDXRecordBitmap>(table));
        }
      }
    }
  }
  std::uint8_t* edit = cursor.EditRecordBuffer();
  cursor.SetEditRecordBuffer(nullptr);
  cursor.FreeRecordBuffer(edit);
}

// Replacing the dataset's record filter with another callback makes a new view:
// the count, numbers and moves no longer come from the bitmap of the one before.
TEST_F(Scan, AnotherRecordFilterCallbackIsANewView) {
  for (std::int32_t i = 0; i < 40; ++i) Insert({i, i % 7, i % 5});
  const std::int32_t bOffset = Fields().GetDef(kB)->MemoryOffset();
  for (const char* index : {"", "IA"}) {
    View v;
    v.index = index;
    Apply(v);
    for (const std::int32_t b : {1, 3, 4}) {
      cursor.FilterRecord = [bOffset, b](const std::uint8_t* r, void*) {
        return rtl::ReadLE<std::int32_t>(r + bOffset) == b;
      };
      View model = v;
      model.filter = {{kB, doEQ, b}};
      const std::vector<std::size_t> want = Expected(model);
      EXPECT_EQ(table->GetRecordCount(&cursor), static_cast<std::int64_t>(want.size())) << b;
      std::vector<std::int64_t> numbers;
      EXPECT_EQ(Walk(true, true, &numbers), want) << index << " " << b;
      for (std::size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], static_cast<std::int64_t>(i + 1)) << index << " " << b;
      EXPECT_EQ(Walk(false, false), want) << index << " " << b;
    }
    cursor.FilterRecord = nullptr;
  }
}

// A failing scan leaves the caller's expressions whole: every node the planner
// took out for the index is back.
TEST_F(Scan, AFailingScanGivesBackTheNodesItTookOut) {
  for (std::int32_t i = 0; i < 50; ++i) Insert({i, i, i % 5});
  View v;
  v.index = "IA";
  v.filter = {{kA, doGE, 10}, {kA, doLE, 12}, {kB, doGE, 0}};
  Apply(v);
  cursor.SetRecordBitmap(nullptr);
  cursor.FilterRecord = [](const std::uint8_t*, void*) -> bool {
    throw EZDXException(99996, "Injected filter failure");
  };
  EXPECT_EQ(RaisedCode([&] { table->GetRecordBuffer(&cursor, grmNext); }), 99996);
  EXPECT_EQ(filter->DetachedCount(), 0u);
  EXPECT_EQ(static_cast<fake::Operator*>(filter->Root.get())->Children.size(), 3u);
  cursor.FilterRecord = nullptr;
  filter->FailNextExtraction = true;
  auto e = MakeExpression({{kA, doEQ, 11}});
  e->FailNextExtraction = false;
  EXPECT_EQ(RaisedCode([&] { table->Locate(&cursor, e.get()); }), 99997);
  EXPECT_EQ(filter->DetachedCount(), 0u);
  EXPECT_EQ(e->DetachedCount(), 0u);
  EXPECT_EQ(static_cast<fake::Operator*>(filter->Root.get())->Children.size(), 3u);
  ASSERT_EQ(table->GetRecordBuffer(&cursor, grmNext), grrOK);
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 10);
  cursor.SetRecordBitmap(std::make_unique<TZDXRecordBitmap>(table));
}

}  // namespace

namespace {

// A bitmap numbered along one index answers nothing for another: changing the
// cursor's index starts the view's numbering afresh.
TEST_F(Scan, ChangingTheIndexRenumbersTheView) {
  for (std::int32_t i = 0; i < 30; ++i) Insert({i, 29 - i, i % 4});
  View v;
  v.index = "IA";
  v.filter = {{kB, doEQ, 1}};
  Apply(v);
  ASSERT_EQ(table->GetRecordCount(&cursor), 8);
  ASSERT_EQ(table->GetRecordBuffer(&cursor, grmNext), grrOK);
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 29);
  EXPECT_EQ(table->GetRecNo(&cursor), 1);
  cursor.SetIndexName("PK");
  EXPECT_FALSE(cursor.RecordBitmap()->Active());
  EXPECT_EQ(table->GetRecNo(&cursor), 8);
  table->SetRecNo(&cursor, 1);
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 1);
}

}  // namespace

// A search by leading characters on a text index: the collation orders "ab", then
// "abc" with an accented "a", then "abd", so the matches of "ab" do not stand
// together in the index. Every order and direction finds exactly the matches.
TEST(PrefixScan, LeadingCharactersFindExactlyTheMatchingRecords) {
  fake::Database db;
  fake::Session session, otherSession;
  fake::Cursor cursor, other;
  db.ConnectSession(&session);
  cursor.SetSession(&session);
  cursor.SetTableName("Names");
  auto* table = static_cast<fake::Table*>(db.FindOrCreateTableData(&cursor));
  table->Factory = BTreeRecordIndexFactory();
  TZDXFieldDefs fields;
  TZDXFieldDef* name = fields.AddCreated();
  name->SetName("NAME");
  name->SetFieldDefDataType(aftString, 20);
  TZDXIndexDefs indexes;
  TZDXIndexDef* in = indexes.AddCreated();
  in->SetName("IN");
  in->AssignByNames({"NAME"}, {""}, {""});
  TZDXConstraintDefs constraints;
  table->CreateTable(nullptr, fields, indexes, constraints);
  cursor.EditFieldDefs().Assign(table->FieldManager()->FieldDefs());
  cursor.IndexDefsForTest().Assign(table->IndexManager()->IndexDefs());
  cursor.InitLayout();
  cursor.SetCurrentRecordBuffer(cursor.AllocateRecordBuffer());
  table->OpenTable(&cursor);
  const std::int32_t offset = table->FieldManager()->FieldDefs().GetDef(0)->MemoryOffset();
  const auto put = [&](std::uint8_t* r, const char* s) {
    SetNullBit(s == nullptr, 0, r);
    if (s != nullptr) std::strncpy(reinterpret_cast<char*>(r + offset), s, 20);
  };
  const std::vector<const char*> names = {"abe", "b",  "\xc3\xa1" "bc", "ab", nullptr,
                                          "abd", "aa", "ac",            "ab"};
  for (const char* s : names) {
    std::uint8_t* b = cursor.CurrentRecordBuffer();
    std::memset(b, 0, static_cast<std::size_t>(cursor.RecordBufferSize()));
    put(b, s);
    ASSERT_TRUE(table->InsertRecord(&cursor));
  }
  std::uint8_t* key = cursor.AllocateKeyRecordBuffer();
  cursor.InternalInitKeyBuffer(key);
  put(key, "ab");
  const std::int32_t indexID = table->IndexManager()->IndexDefs().GetDefByName("IN")->ObjectID();
  const auto search = [&](bool forward) {
    TZDXScanSearchCondition c(true);
    c.Condition = scEqual;
    c.SetExternalKeyRecordBuffer(key, cursor.KeyBufferSize());
    c.KeyFieldCount = 1;
    c.IndexID = indexID;
    c.PartialCompare = true;
    std::vector<std::int32_t> found;
    bool restart = true;
    TZDXPageItemID id;
    while (found.size() <= names.size() &&
           table->ScanForRecord(&cursor, nullptr, &c, restart, forward, id, nullptr, false)) {
      found.push_back(id.PageNo);
      cursor.CurrentRecordID = id;
      cursor.FirstPosition = cursor.LastPosition = false;
      restart = false;
    }
    return found;
  };
  // Index order: the two "ab" in record order, then "abd", then "abe".
  cursor.SetIndexName("IN");
  EXPECT_EQ(search(true), (std::vector<std::int32_t>{3, 8, 5, 0}));
  EXPECT_EQ(search(false), (std::vector<std::int32_t>{0, 5, 8, 3}));
  cursor.SetIndexName("");
  EXPECT_EQ(search(true), (std::vector<std::int32_t>{0, 3, 5, 8}));
  EXPECT_EQ(search(false), (std::vector<std::int32_t>{8, 5, 3, 0}));

  // A prefix is not merged by the rules of whole keys: "abd" begins with "ab", so
  // the two leave records to find and both stay.
  std::uint8_t* whole = cursor.AllocateKeyRecordBuffer();
  cursor.InternalInitKeyBuffer(whole);
  put(whole, "abd");
  TZDXScanSearchConditionArray list;
  for (std::uint8_t* k : {key, whole}) {
    TZDXScanSearchCondition c(true);
    c.Condition = scEqual;
    c.SetExternalKeyRecordBuffer(k, cursor.KeyBufferSize());
    c.KeyFieldCount = 1;
    c.IndexID = indexID;
    c.PartialCompare = k == key;
    list.AddCondition(c);
  }
  bool noRecords = true;
  table->CombineConditions(list, noRecords);
  EXPECT_FALSE(noRecords);
  EXPECT_EQ(list.Count(), 2);
  MemoryManager.FreeAndNillMem(whole);
  MemoryManager.FreeAndNillMem(key);
  table->CloseTable(&cursor);
  std::uint8_t* b = cursor.CurrentRecordBuffer();
  cursor.FreeRecordBuffer(b);
}
