// The B-tree record index on the small test engine (FakeTable.h) with B-tree
// indexes: records go in through the table object, whose index manager passes
// them to the index; navigation, record numbers, scans, DISTINCT and unique
// checks are compared with a sorted model of the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/storage/btree/BTreeTestSupport.h"
#include "tests/storage/table/FakeTable.h"
#include "engine/storage/btree/ZDXBTreeRecordIndex.h"
#include "engine/storage/table/ZDXBaseEngineRecordBitmap.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/text/Collation.h"

namespace {

using btree_test::RaisedCode;

class BTreeTable : public fake::Table {
 public:
  using fake::Table::Table;
  void CreateTable(TZDXCursor* Cursor, TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                   TZDXConstraintDefs& ConstraintDefs) override {
    FFieldManager = std::make_unique<TZDXBaseFieldManager>(this);
    FIndexManager = std::make_unique<TZDXBaseIndexManager>(
        this, &tempPages_,
        [](TZDXBaseIndexManager& m) { return std::make_unique<TZDXBTreeRecordIndex>(&m); });
    FConstraintManager = std::make_unique<TZDXBaseConstraintManager>(this);
    SetFieldDefs(FieldDefs);
    CreateRecordManager();
    SetIndexDefs(IndexDefs);
    FIndexManager->CreateIndexesByIndexDefs(Cursor);
    SetConstraintDefs(ConstraintDefs);
    Apply();
  }
  // Every change is applied at once, as outside a transaction.
  bool InsertRecord(TZDXCursor* Cursor) override {
    return Applied(fake::Table::InsertRecord(Cursor));
  }
  bool DeleteRecord(TZDXCursor* Cursor) override {
    return Applied(fake::Table::DeleteRecord(Cursor));
  }
  bool UpdateRecord(TZDXCursor* Cursor) override {
    return Applied(fake::Table::UpdateRecord(Cursor));
  }
  void AddIndex(TZDXIndexDef& IndexDef, TZDXCursor* Cursor) override {
    try {
      fake::Table::AddIndex(IndexDef, Cursor);
    } catch (...) {
      for (std::int32_t s : {-2, 0}) pages_.CancelChanges(s), tempPages_.CancelChanges(s);
      throw;
    }
    Apply();
  }
  void Apply() {
    for (std::int32_t s : {-2, 0}) pages_.ApplyChanges(s), tempPages_.ApplyChanges(s);
  }

 private:
  bool Applied(bool ok) {
    Apply();
    return ok;
  }
};

class BTreeDatabase : public fake::Database {
 public:
  TZDXTableData* CreateTableData(TZDXCursor* Cursor) override {
    std::lock_guard guard(FCSect);
    return AddTableData(std::make_unique<BTreeTable>(this, Cursor->TableName()));
  }
};

// Table T (ID integer, NAME string(40)) with the indexes BY_NAME (NAME cut to 8
// bytes, case-insensitive; ID descending) and the unique ID_KEY (ID).
class RecordIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    db.ConnectSession(&session);
    cursor.SetSession(&session);
    cursor.SetTableName("T");
    table = static_cast<BTreeTable*>(db.FindOrCreateTableData(&cursor));
    TZDXFieldDefs fields;
    for (auto [name, type, size] : {std::tuple{"ID", aftInteger, 0}, {"NAME", aftString, 40}}) {
      TZDXFieldDef* f = fields.AddCreated();
      f->SetName(name);
      f->SetFieldDefDataType(type, size);
    }
    TZDXIndexDefs indexes;
    TZDXIndexDef* byName = indexes.AddCreated();
    byName->SetName("BY_NAME");
    btree_test::MakeIndexDef(*byName, {{"NAME", false, true, 8}, {"ID", true}});
    TZDXIndexDef* key = indexes.AddCreated();
    key->SetName("ID_KEY");
    key->SetUnique(true);
    btree_test::MakeIndexDef(*key, {{"ID"}});
    TZDXConstraintDefs constraints;
    table->CreateTable(nullptr, fields, indexes, constraints);
    cursor.EditFieldDefs().Assign(table->FieldManager()->FieldDefs());
    cursor.IndexDefsForTest().Assign(table->IndexManager()->IndexDefs());
    cursor.InitLayout();
    cursor.SetCurrentRecordBuffer(cursor.AllocateRecordBuffer());
    cursor.SetEditRecordBuffer(cursor.AllocateRecordBuffer());
    table->OpenTable(&cursor);
  }
  void TearDown() override {
    table->CloseTable(&cursor);
    std::uint8_t* b = cursor.CurrentRecordBuffer();
    cursor.FreeRecordBuffer(b);
    b = cursor.EditRecordBuffer();
    cursor.FreeRecordBuffer(b);
  }

  TZDXBTreeRecordIndex& Index(const char* name) {
    TZDXBaseIndexManager& m = *table->IndexManager();
    const auto* def = m.IndexDefs().GetIndexDefByName(name);
    return static_cast<TZDXBTreeRecordIndex&>(*m.OpenIndex(def->ObjectID()));
  }
  std::int32_t RecordSize() const { return table->RecordManager()->RecordBufferSize(); }
  std::vector<std::uint8_t> MakeRecord(std::int32_t id, const char* name) {
    std::vector<std::uint8_t> r(static_cast<std::size_t>(RecordSize()), 0);
    const TZDXFieldDefs& f = table->FieldManager()->FieldDefs();
    rtl::WriteLE(r.data() + f.GetDef(0)->MemoryOffset(), id);
    if (name == nullptr)
      SetNullBit(true, 1, r.data());
    else
      std::memcpy(r.data() + f.GetDef(1)->MemoryOffset(), name, std::strlen(name));
    return r;
  }
  TZDXPageItemID Insert(std::int32_t id, const char* name) {
    const auto r = MakeRecord(id, name);
    std::memcpy(cursor.CurrentRecordBuffer(), r.data(), r.size());
    EXPECT_TRUE(table->InsertRecord(&cursor));
    return cursor.CurrentRecordID;
  }
  void Delete(const TZDXPageItemID& id) {
    cursor.CurrentRecordID = id;
    ASSERT_TRUE(table->DeleteRecord(&cursor));
  }
  void Update(const TZDXPageItemID& id, std::int32_t newId, const char* name) {
    cursor.CurrentRecordID = id;
    std::memcpy(cursor.EditRecordBuffer(), table->Records().Slots[id.PageNo]->data(),
                static_cast<std::size_t>(RecordSize()));
    const auto r = MakeRecord(newId, name);
    std::memcpy(cursor.CurrentRecordBuffer(), r.data(), r.size());
    ASSERT_TRUE(table->UpdateRecord(&cursor));
  }
  // Record ids in index order by navigation from the first or the last position.
  std::vector<std::int32_t> Navigate(TZDXBTreeRecordIndex& index, bool forward) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(RecordSize()));
    TZDXNavigationInfo info;
    info.GetRecordMode = forward ? grmNext : grmPrior;
    info.RecordBuffer = buffer.data();
    info.FirstPosition = forward;
    info.LastPosition = !forward;
    std::vector<std::int32_t> out;
    for (;;) {
      index.GetRecordBuffer(0, info, nullptr, 0);
      if (info.GetRecordResult != grrOK) break;
      out.push_back(info.RecordID.PageNo);
    }
    EXPECT_EQ(info.GetRecordResult, forward ? grrEOF : grrBOF);
    EXPECT_EQ(info.LastPosition, forward);
    EXPECT_EQ(info.FirstPosition, !forward);
    if (!forward) std::reverse(out.begin(), out.end());
    return out;
  }
  // The order BY_NAME must give: NAME case-insensitively by its whole value
  // (NULL first), then ID descending.
  std::vector<std::int32_t> ModelByName() {
    std::vector<std::int32_t> ids;
    const auto& slots = table->Records().Slots;
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (slots[i]) ids.push_back(static_cast<std::int32_t>(i));
    const TZDXFieldDefs& f = table->FieldManager()->FieldDefs();
    auto name = [&](std::int32_t slot) -> const char* {
      const auto& r = *slots[slot];
      return GetNullBit(1, r.data())
                 ? nullptr
                 : reinterpret_cast<const char*>(r.data() + f.GetDef(1)->MemoryOffset());
    };
    auto id = [&](std::int32_t slot) {
      return rtl::ReadLE<std::int32_t>(slots[slot]->data() + f.GetDef(0)->MemoryOffset());
    };
    std::stable_sort(ids.begin(), ids.end(), [&](std::int32_t a, std::int32_t b) {
      const char *na = name(a), *nb = name(b);
      if (!na || !nb) {
        if (na != nb && (!na || !nb)) return !na && nb;
      } else if (const int c = text::Compare(na, nb, true); c != 0) {
        return c < 0;
      }
      if (id(a) != id(b)) return id(a) > id(b);
      return a < b;
    });
    return ids;
  }

  BTreeDatabase db;
  fake::Session session;
  fake::Cursor cursor;
  BTreeTable* table = nullptr;
};

}  // namespace

TEST_F(RecordIndex, NavigationRecordNumbersAndChangesFollowTheModel) {
  std::mt19937 rng(107);
  const char* names[] = {"anna",
                         "Anna",
                         "\xC3\xA4nne",
                         "berta",
                         "Berthold-long-name-a",
                         "berthold-long-name-b",
                         "BERTHOLD-LONG-NAME-A",
                         "zed",
                         nullptr};
  std::vector<TZDXPageItemID> ids;
  for (int i = 0; i < 400; ++i)
    ids.push_back(Insert(static_cast<std::int32_t>(rng() % 50), names[rng() % 9]));
  TZDXBTreeRecordIndex& index = Index("BY_NAME");
  index.CheckIntegrity(0);
  for (int round = 0; round < 3; ++round) {
    const auto model = ModelByName();
    ASSERT_EQ(Navigate(index, true), model);
    ASSERT_EQ(Navigate(index, false), model);
    for (std::size_t n = 0; n < model.size(); n += 7) {
      const TZDXPageItemID id{model[n], 0};
      const auto& r = *table->Records().Slots[model[n]];
      ASSERT_EQ(index.GetRecNoByRecordID(0, id, r.data()), static_cast<std::int64_t>(n + 1));
      ASSERT_EQ(index.GetRecordIDByRecNo(0, static_cast<std::int64_t>(n + 1)).PageNo, model[n]);
    }
    // Deletes and key changes go through the table object to every index.
    for (int i = 0; i < 60; ++i) {
      const std::size_t k = rng() % ids.size();
      if (!table->Records().Live(ids[k].PageNo)) continue;
      if (i % 2)
        Delete(ids[k]);
      else
        Update(ids[k], static_cast<std::int32_t>(rng() % 50), names[rng() % 9]);
    }
    index.CheckIntegrity(0);
    Index("ID_KEY").CheckIntegrity(0);
  }
  EXPECT_EQ(RaisedCode([&] {
              index.GetRecordIDByRecNo(0, static_cast<std::int64_t>(ModelByName().size()) + 1);
            }),
            ZDXErrBTreeRecNoBeyondEnd.Code);
  TZDXNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  EXPECT_EQ(RaisedCode([&] { index.GetRecordBuffer(0, info, nullptr, 0); }),
            ZDXErrBTreeNavigateCurrent.Code);
  info.GetRecordMode = grmNext;  // from a record whose values are not given
  EXPECT_EQ(RaisedCode([&] { index.GetRecordBuffer(0, info, nullptr, 0); }),
            ZDXErrBTreeRecordForIndex.Code);
}

// A kept search info keeps the end of its bounds for the next scan between them;
// an end search that fails half way (a page that cannot be read) leaves no end
// behind, and the next scan searches it again and stops where it should.
TEST_F(RecordIndex, AnEndSearchThatFailsLeavesNoEndBehind) {
  TZDXBTreeRecordIndex& key = Index("ID_KEY");
  for (std::int32_t n = 0; n < 600; ++n) Insert(n, "k");
  auto k100 = MakeRecord(100, "k"), k500 = MakeRecord(500, "k");
  TZDXBTreeScanBound from, to;
  from.Condition = scGreaterEqual;
  from.KeyRecordBuffer = k100.data();
  from.KeyFieldCount = 1;
  to = from;
  to.Condition = scLowerEqual;
  to.KeyRecordBuffer = k500.data();
  auto info = key.CreateSearchInfo();
  std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize()));
  TZDXPageItemID id{};
  const auto count = [&] {
    std::int32_t n = 0;
    for (bool restart = true;
         key.FindRecordByBounds(0, restart, true, &from, &to, record.data(), id, info.get());
         restart = false)
      ++n;
    return n;
  };
  ASSERT_EQ(count(), 401);
  auto& btree = static_cast<TZDXBTreeSearchInfo&>(*info);
  ASSERT_TRUE(info->EndKnown());
  const std::int32_t endLeaf = btree.EndPosition->Last().PageNo;
  // Kept: the next scan between the same bounds does not search the end again.
  info->ResetKeepingEnd();
  EXPECT_TRUE(info->EndKnown());
  EXPECT_EQ(count(), 401);
  // Fresh, with the end's leaf out of the cache and unreadable.
  auto& pages = static_cast<fake::PageManager&>(*table->PageManager());
  pages.SetCacheCapacity(0);
  pages.PutPage(pages.GetPage(0, endLeaf, ZDXAnyPageType, true));
  pages.SetCacheCapacity(1000);
  pages.FailReads.insert(endLeaf);
  info->Reset();
  EXPECT_EQ(RaisedCode([&] { count(); }), ZDXErrReadingPage.Code);
  info->ResetKeepingEnd();
  EXPECT_FALSE(info->EndKnown());
  pages.FailReads.clear();
  EXPECT_EQ(count(), 401);
}

// A search info given back to its index is handed out again for the next scan,
// which it starts as a new one would: nothing of the scan before (its position,
// its end, its having started) is read.
TEST_F(RecordIndex, ASearchInfoGivenBackStartsTheNextScanAfresh) {
  TZDXBTreeRecordIndex& key = Index("ID_KEY");
  for (std::int32_t n = 0; n < 300; ++n) Insert(n, "k");
  auto k100 = MakeRecord(100, "k"), k200 = MakeRecord(200, "k"), k250 = MakeRecord(250, "k");
  const auto bound = [](TZDXSearchCondition Op, const std::vector<std::uint8_t>& Key) {
    TZDXBTreeScanBound b;
    b.Condition = Op;
    b.KeyRecordBuffer = Key.data();
    b.KeyFieldCount = 1;
    return b;
  };
  std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize()));
  const auto count = [&](TZDXIndexSearchInfo* Info, const TZDXBTreeScanBound& From,
                         const TZDXBTreeScanBound& To) {
    TZDXPageItemID id{};
    std::int32_t n = 0;
    for (bool restart = true;
         key.FindRecordByBounds(0, restart, true, &From, &To, record.data(), id, Info);
         restart = false)
      ++n;
    return n;
  };
  auto info = key.CreateSearchInfo();
  ASSERT_EQ(count(info.get(), bound(scGreaterEqual, k100), bound(scLower, k200)), 100);
  ASSERT_TRUE(info->EndKnown());
  const TZDXIndexSearchInfo* given = info.get();
  key.FreeSearchInfo(info);
  EXPECT_EQ(info, nullptr);
  auto again = key.CreateSearchInfo();
  EXPECT_EQ(again.get(), given);  // the allocation spared
  EXPECT_FALSE(again->EndKnown());
  EXPECT_EQ(again->CurrentPosition(), nullptr);
  EXPECT_EQ(count(again.get(), bound(scGreaterEqual, k200), bound(scLowerEqual, k250)), 51);
  // One is kept: a second given back while the first is out is dropped.
  auto other = key.CreateSearchInfo();
  EXPECT_NE(other.get(), again.get());
  key.FreeSearchInfo(again);
  key.FreeSearchInfo(other);
  EXPECT_EQ(other, nullptr);
}

TEST_F(RecordIndex, ClosestRecordKeepsRecordsOfTheSameKey) {
  // Three records of one key; the middle one vanishes and navigation goes on
  // from its place to its neighbours, not past every record of that key.
  Insert(1, "a");
  const TZDXPageItemID a = Insert(7, "same"), b = Insert(5, "same"), c = Insert(3, "same");
  Insert(1, "zz");
  TZDXBTreeRecordIndex& index = Index("BY_NAME");
  const auto gone = MakeRecord(5, "same");
  Delete(b);
  std::vector<std::uint8_t> buffer(gone);
  TZDXNavigationInfo info;
  info.RecordBuffer = buffer.data();
  for (auto [mode, expect] : {std::pair{grmNext, c.PageNo}, {grmPrior, a.PageNo}}) {
    info.GetRecordMode = mode;
    info.RecordID = b;
    std::memcpy(buffer.data(), gone.data(), gone.size());
    index.GetClosestRecordBuffer(0, info, nullptr, 0);
    ASSERT_EQ(info.GetRecordResult, grrOK);
    EXPECT_EQ(info.RecordID.PageNo, expect);
  }
  // Past the ends.
  const auto last = MakeRecord(0, "zzz");
  std::memcpy(buffer.data(), last.data(), last.size());
  info.GetRecordMode = grmNext;
  info.RecordID = {99, 0};
  index.GetClosestRecordBuffer(0, info, nullptr, 0);
  EXPECT_EQ(info.GetRecordResult, grrEOF);
  EXPECT_TRUE(info.LastPosition);
}

TEST_F(RecordIndex, UniqueChecksAndNulls) {
  TZDXBTreeRecordIndex& key = Index("ID_KEY");
  Insert(4, "x");
  EXPECT_FALSE(key.CanInsertRecord(0, MakeRecord(4, "y").data()));
  EXPECT_TRUE(key.CanInsertRecord(0, MakeRecord(5, "y").data()));
  // Unchanged key columns need no search, whatever else changed.
  Insert(6, "w");
  EXPECT_TRUE(key.CanUpdateRecord(0, MakeRecord(6, "w").data(), MakeRecord(6, "v").data()));
  EXPECT_FALSE(key.CanUpdateRecord(0, MakeRecord(6, "w").data(), MakeRecord(4, "w").data()));
  // NULL key parts compare equal (kept as the engine has it).
  TZDXIndexDef def;
  def.SetName("BY_NAME_UNIQUE");
  def.SetUnique(true);
  btree_test::MakeIndexDef(def, {{"NAME"}});
  table->AddIndex(def, &cursor);
  TZDXBTreeRecordIndex& byName = Index("BY_NAME_UNIQUE");
  Insert(8, nullptr);
  EXPECT_FALSE(byName.CanInsertRecord(0, MakeRecord(9, nullptr).data()));
  EXPECT_TRUE(Index("BY_NAME").CanInsertRecord(0, MakeRecord(9, nullptr).data()));
}

TEST_F(RecordIndex, AnIndexBuiltOverExistingRecordsHoldsThemAll) {
  for (std::int32_t i = 0; i < 120; ++i) Insert(i, i % 3 ? "odd" : "even");
  TZDXIndexDef def;
  def.SetName("LATE");
  btree_test::MakeIndexDef(def, {{"NAME", true}, {"ID"}});
  table->AddIndex(def, &cursor);
  TZDXBTreeRecordIndex& late = Index("LATE");
  late.CheckIntegrity(0);
  const auto order = Navigate(late, true);
  ASSERT_EQ(order.size(), 120u);
  EXPECT_EQ(order.front(), 1);   // "odd" first (descending), then ID ascending
  EXPECT_EQ(order.back(), 117);  // the last "even"
}

// Indexes built over the records a table holds (sorted and filled from the bottom
// up, or inserted one by one past the sorting limit) hold every record in the
// order of a model, a std::multimap whose equal keys keep the records' order, and
// take changes afterwards. Keys: integers with NULLs and both ends of their range
// (ascending and descending), texts cut to 8 bytes so that whole values read from the records decide, and the
// widest key that leaves four entries to a page; unique builds are refused exactly
// when the model holds a key twice (NULLs equal).
TEST_F(RecordIndex, IndexesBuiltOverTheRecordsFollowAMultimap) {
  struct TKey {
    std::optional<std::string> Name;
    std::optional<std::int32_t> Id;  // std::optional orders NULL first, as the index
  };
  using TLess = std::function<bool(const TKey&, const TKey&)>;
  const auto names = [](const TKey& A, const TKey& B, bool CaseInsensitive) {
    if (!A.Name || !B.Name) return !A.Name && B.Name;
    return text::Compare(*A.Name, *B.Name, CaseInsensitive) < 0;
  };
  struct TCase {
    const char* Name;
    std::vector<btree_test::TColumn> Columns;
    bool Unique;
    TLess Before;
  };
  const TCase cases[] = {
      {"B_ID", {{"ID"}}, false, [](const TKey& A, const TKey& B) { return A.Id < B.Id; }},
      {"U_ID", {{"ID"}}, true, [](const TKey& A, const TKey& B) { return A.Id < B.Id; }},
      {"B_ID_DESC", {{"ID", true}}, false, [](const TKey& A, const TKey& B) { return B.Id < A.Id; }},
      {"B_NAME_ID",
       {{"NAME", false, true, 8}, {"ID", true}},
       false,
       [&](const TKey& A, const TKey& B) {
         if (names(A, B, true)) return true;
         if (names(B, A, true)) return false;
         return B.Id < A.Id;  // descending: NULL last
       }},
      {"U_NAME", {{"NAME", false, false, 8}}, true, [&](const TKey& A, const TKey& B) { return names(A, B, false); }},
      {"B_WIDE", {{"NAME", false, false, 40}}, false, [&](const TKey& A, const TKey& B) { return names(A, B, false); }},
  };
  const char* pool[] = {"anna", "Anna", "\xC3\xA4nne", "berthold-long-name-a", "Berthold-long-name-b",
                        "BERTHOLD-LONG-NAME-A", "berthold-long-name-", "berthold", "", "zed",
                        "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"};
  std::mt19937 rng(66);
  const auto keyOf = [&](std::size_t Slot) {
    const auto& r = *table->Records().Slots[Slot];
    const TZDXFieldDefs& f = table->FieldManager()->FieldDefs();
    TKey key;
    if (!GetNullBit(0, r.data())) key.Id = rtl::ReadLE<std::int32_t>(r.data() + f.GetDef(0)->MemoryOffset());
    if (!GetNullBit(1, r.data())) key.Name = reinterpret_cast<const char*>(r.data() + f.GetDef(1)->MemoryOffset());
    return key;
  };
  // Record S: distinct IDs but one NULL up to 400, a second NULL at 401, then IDs
  // that repeat; names from the pool, one in twelve NULL.
  const auto add = [&](std::size_t S) {
    std::int32_t id = static_cast<std::int32_t>(S * 7919 % 100003) - 50000;
    if (S == 10) id = INT32_MIN;
    if (S == 11) id = INT32_MAX;
    if (S >= 402) id = static_cast<std::int32_t>(rng() % 11) - 5;
    const std::size_t pick = rng() % 12;
    auto r = MakeRecord(id, pick < std::size(pool) ? pool[pick] : nullptr);
    if (S == 3 || S == 401 || (S >= 402 && rng() % 10 == 0)) SetNullBit(true, 0, r.data());
    std::memcpy(cursor.CurrentRecordBuffer(), r.data(), r.size());
    EXPECT_TRUE(table->InsertRecord(&cursor));
    return cursor.CurrentRecordID;
  };
  const auto check = [&](TZDXBTreeRecordIndex& Index, const TLess& Before) {
    std::multimap<TKey, std::int32_t, TLess> model(Before);
    const auto& slots = table->Records().Slots;
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (slots[i]) model.emplace(keyOf(i), static_cast<std::int32_t>(i));
    std::vector<std::int32_t> order;
    for (const auto& [key, slot] : model) order.push_back(slot);
    Index.CheckIntegrity(0);
    if (order.empty()) return;  // (the navigation helper expects rows)
    ASSERT_EQ(Navigate(Index, true), order);
    ASSERT_EQ(Navigate(Index, false), order);
    for (std::size_t n = 0; n < order.size(); n += 13)
      ASSERT_EQ(Index.GetRecNoByRecordID(0, {order[n], 0}, slots[order[n]]->data()), static_cast<std::int64_t>(n + 1));
  };
  const auto hasTwice = [&](const TLess& Before) {
    std::vector<TKey> keys;
    const auto& slots = table->Records().Slots;
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (slots[i]) keys.push_back(keyOf(i));
    std::sort(keys.begin(), keys.end(), Before);
    for (std::size_t i = 1; i < keys.size(); ++i)
      if (!Before(keys[i - 1], keys[i])) return true;
    return false;
  };
  std::vector<TZDXPageItemID> added;
  for (const std::size_t size : {0u, 1u, 18u, 19u, 400u, 402u, 2500u}) {
    while (added.size() < size) added.push_back(add(added.size()));
    for (const TCase& c : cases) {
      for (const bool sorted : {true, false}) {
        SCOPED_TRACE(std::string(c.Name) + " over " + std::to_string(size) + (sorted ? " sorted" : " one by one"));
        const std::size_t limit = TZDXBTreeRecordIndex::SetSortedBuildLimit(sorted ? std::size_t{1} << 26 : 40);
        TZDXIndexDef def;
        def.SetName(c.Name);
        def.SetUnique(c.Unique);
        btree_test::MakeIndexDef(def, c.Columns);
        const std::int32_t code = RaisedCode([&] { table->AddIndex(def, &cursor); });
        TZDXBTreeRecordIndex::SetSortedBuildLimit(limit);
        if (c.Unique && hasTwice(c.Before)) {
          EXPECT_EQ(code, ZDXErrConstraintUniqueDuplicate.Code);
          EXPECT_EQ(table->IndexManager()->IndexDefs().GetIndexDefByName(c.Name), nullptr);
          continue;
        }
        ASSERT_EQ(code, 0);
        TZDXBTreeRecordIndex& index = Index(c.Name);
        check(index, c.Before);
        if (size == 2500 && !c.Unique) {
          // Inserts that split the built pages, deletes that merge them.
          for (int i = 0; i < 300; ++i) add(added.size() + static_cast<std::size_t>(i));
          for (int i = 0; i < 700; ++i) {
            const TZDXPageItemID id = added[rng() % added.size()];
            if (table->Records().Live(id.PageNo)) Delete(id);
          }
          check(index, c.Before);
        }
        if (HasFailure()) return;
        table->DeleteIndex(index.IndexDef().ObjectID(), &cursor);
      }
    }
  }
}

// A sorted build counts everything it holds against its limit: for a key of one
// integer, the block of numbers being filled (eight bytes each: key and reference
// packed) and the sorted blocks before it kept as differences (here about five
// bytes an entry: distinct keys, scattered); for any other key, the entries
// (short key and record reference) and the four-byte order they are sorted into.
// A limit below that makes the build insert key by key; the two builds are told
// apart by their pages, as a sorted build fills its leaves where inserts in
// scattered order split them.
TEST_F(RecordIndex, ASortedBuildHoldsNoMoreThanItsLimit) {
  constexpr std::size_t kRecords = 1000;
  for (std::size_t i = 0; i < kRecords; ++i) {
    const auto id = static_cast<std::int32_t>(i * 7919 % kRecords);
    Insert(id, ("n" + std::to_string(id)).c_str());
  }
  struct TKey {
    const char* Name;
    std::vector<btree_test::TColumn> Columns;
    std::size_t EntrySize = 0;
    std::size_t Sorted = 0, OneByOne = 0;  // pages
  };
  TKey keys[] = {{"BY_ID", {{"ID"}}}, {"BY_NAME", {{"NAME"}}}};
  const auto pagesOfABuild = [&](TKey& Key, std::size_t Limit) {
    const std::size_t before = table->pages_.Stored.size();
    const std::size_t limit = TZDXBTreeRecordIndex::SetSortedBuildLimit(Limit);
    TZDXIndexDef def;
    def.SetName(Key.Name);
    btree_test::MakeIndexDef(def, Key.Columns);
    table->AddIndex(def, &cursor);
    TZDXBTreeRecordIndex::SetSortedBuildLimit(limit);
    const std::size_t pages = table->pages_.Stored.size() - before;
    TZDXBTreeRecordIndex& index = Index(Key.Name);
    index.CheckIntegrity(0);
    EXPECT_EQ(Navigate(index, true).size(), kRecords);
    Key.EntrySize = static_cast<std::size_t>(index.KeyRef().ShortKeySize()) + ZDXPageItemIDSize;
    table->DeleteIndex(index.IndexDef().ObjectID(), &cursor);
    return pages;
  };
  for (TKey& key : keys) {
    key.Sorted = pagesOfABuild(key, std::size_t{64} << 20);
    key.OneByOne = pagesOfABuild(key, 0);
    ASSERT_LT(key.Sorted, key.OneByOne) << key.Name;
  }
  const std::size_t order = kRecords * sizeof(std::uint32_t);
  struct TCase {
    const char* Name;
    TKey& Key;
    std::size_t Limit;
    bool Sorts;
  };
  const TCase cases[] = {
      {"one integer: four bytes an entry", keys[0], kRecords * 4, false},
      {"one integer: the entries alone of another key", keys[0], kRecords * keys[0].EntrySize, true},
      {"text: the entries alone", keys[1], kRecords * keys[1].EntrySize, false},
      {"text: one byte less than entries and order", keys[1], kRecords * keys[1].EntrySize + order - 1, false},
      {"text: twice entries and order", keys[1], 2 * (kRecords * keys[1].EntrySize + order), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(pagesOfABuild(c.Key, c.Limit), c.Sorts ? c.Key.Sorted : c.Key.OneByOne);
  }
}

TEST_F(RecordIndex, AUniqueBuildRefusesDuplicateKeysAndLeavesTheIndexesAsTheyWere) {
  // The duplicate comes last, when the tree already spans several pages.
  for (std::int32_t i = 0; i < 120; ++i) Insert(i, ("n" + std::to_string(i)).c_str());
  Insert(120, "n7");
  struct Case {
    bool Primary;
    std::int32_t Code;
  };
  for (const Case& c : {Case{false, ZDXErrConstraintUniqueDuplicate.Code},
                        Case{true, ZDXErrConstraintPrimaryDuplicate.Code}}) {
    SCOPED_TRACE(c.Primary ? "primary" : "unique");
    TZDXIndexDef def;
    def.SetName("NAME_KEY");
    def.SetUnique(!c.Primary);
    def.SetPrimary(c.Primary);
    btree_test::MakeIndexDef(def, {{"NAME"}});
    EXPECT_EQ(RaisedCode([&] { table->AddIndex(def, &cursor); }), c.Code);
    const TZDXIndexDefs& defs = table->IndexManager()->IndexDefs();
    ASSERT_EQ(defs.Count(), 2);
    EXPECT_EQ(defs.GetIndexDefByName("NAME_KEY"), nullptr);
    EXPECT_EQ(Navigate(Index("ID_KEY"), true).size(), 121u);
  }
}

TEST_F(RecordIndex, ScansBetweenBounds) {
  TZDXBTreeRecordIndex& key = Index("ID_KEY");
  for (std::int32_t n : {10, 20, 25, 30}) Insert(n, "k");
  auto bound = [&](TZDXSearchCondition op, std::vector<std::uint8_t>& buffer) {
    TZDXBTreeScanBound b;
    b.Condition = op;
    b.KeyRecordBuffer = buffer.data();
    b.KeyFieldCount = 1;
    return b;
  };
  auto k20 = MakeRecord(20, "k"), k30 = MakeRecord(30, "k");
  auto scanOf = [&](TZDXBTreeRecordIndex& index, bool forward, const TZDXBTreeScanBound* start,
                    const TZDXBTreeScanBound* end) {
    auto info = index.CreateSearchInfo();
    std::vector<std::int32_t> ids;
    TZDXPageItemID id{};
    std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize()));
    for (bool restart = true;
         index.FindRecordByBounds(0, restart, forward, start, end, record.data(), id, info.get());
         restart = false) {
      ids.push_back(
          rtl::ReadLE<std::int32_t>(table->Records().Slots[id.PageNo]->data() +
                                    table->FieldManager()->FieldDefs().GetDef(0)->MemoryOffset()));
    }
    return ids;
  };
  auto scan = [&](bool forward, const TZDXBTreeScanBound* start, const TZDXBTreeScanBound* end) {
    return scanOf(key, forward, start, end);
  };
  const TZDXBTreeScanBound ge20 = bound(scGreaterEqual, k20), lt30 = bound(scLower, k30),
                           eq20 = bound(scEqual, k20);
  EXPECT_EQ(scan(true, &ge20, &lt30), (std::vector<std::int32_t>{20, 25}));
  EXPECT_EQ(scan(false, &lt30, &ge20), (std::vector<std::int32_t>{25, 20}));
  EXPECT_EQ(scan(true, &eq20, nullptr), (std::vector<std::int32_t>{20}));
  EXPECT_EQ(scan(true, nullptr, nullptr), (std::vector<std::int32_t>{10, 20, 25, 30}));
  // A start past the end gives nothing.
  const TZDXBTreeScanBound gt25 = bound(scGreater, k20), le20 = bound(scLowerEqual, k20);
  EXPECT_EQ(scan(true, &gt25, &le20), std::vector<std::int32_t>{});

  auto info = key.CreateSearchInfo();
  TZDXPageItemID id{};
  EXPECT_EQ(RaisedCode([&] {
              key.FindRecordByBounds(0, true, true, &ge20, nullptr, nullptr, id, nullptr);
            }),
            ZDXErrBTreeNoSearchInfo.Code);
  ASSERT_TRUE(key.FindRecordByBounds(0, true, true, &ge20, nullptr, nullptr, id, info.get()));
  EXPECT_EQ(RaisedCode([&] {
              key.FindRecordByBounds(0, true, true, &ge20, nullptr, nullptr, id, info.get());
            }),
            ZDXErrBTreeRestartStartedScan.Code);

  // Range estimates stay within the table.
  for (std::int32_t n = 31; n < 400; ++n) Insert(n, "k");
  auto k100 = MakeRecord(100, "k"), k300 = MakeRecord(300, "k");
  const TZDXBTreeScanBound lo = bound(scGreaterEqual, k100), hi = bound(scLower, k300);
  const std::int64_t total = table->Records().RecordCount();
  const std::int64_t estimate = key.GetApproxRangeRecordCountByBounds(0, total, hi, lo);
  EXPECT_GT(estimate, 150);
  EXPECT_LT(estimate, 250);
  // Bounds that cross: nothing, never less.
  EXPECT_EQ(key.GetApproxRangeRecordCountByBounds(0, total, bound(scGreaterEqual, k300),
                                                  bound(scLower, k100)),
            0);
  EXPECT_LE(key.GetApproxRangeRecordCountByBounds(0, 10, bound(scGreaterEqual, k20),
                                                  bound(scLower, k300)),
            10);

  // An equality over a key that hundreds of records share, across leaves, between
  // other keys: every record of it and no other, in both directions.
  Insert(500, "a");
  Insert(501, "z");
  TZDXBTreeScanBound eqK = bound(scEqual, k20);
  auto named = MakeRecord(0, "K");
  eqK.KeyRecordBuffer = named.data();
  std::vector<std::int32_t> all{30, 25, 20, 10};
  for (std::int32_t n = 31; n < 400; ++n) all.insert(all.begin(), n);
  EXPECT_EQ(scanOf(Index("BY_NAME"), true, &eqK, nullptr), all);
  std::reverse(all.begin(), all.end());
  EXPECT_EQ(scanOf(Index("BY_NAME"), false, &eqK, &eqK), all);

  // Going on from a current record with the key, on a fresh search info: the record
  // next to it in the scan's direction, not the first the start's search meets.
  // Over the whole key of ID_KEY's neighbour bounds as well: an equality on a unique
  // key from its own record has nothing left.
  const auto place = [&](std::int32_t Id) {
    for (std::size_t i = 0; i < table->Records().Slots.size(); ++i)
      if (table->Records().Live(static_cast<std::int32_t>(i)) &&
          rtl::ReadLE<std::int32_t>(table->Records().Slots[i]->data() +
                                    table->FieldManager()->FieldDefs().GetDef(0)->MemoryOffset()) == Id)
        return TZDXPageItemID{static_cast<std::int32_t>(i), 0};
    return TZDXPageItemID{-1, 0};
  };
  for (const bool forward : {true, false}) {
    std::vector<std::int32_t> order = all;  // the backward scan's
    if (forward) std::reverse(order.begin(), order.end());
    for (std::size_t k : {std::size_t{0}, std::size_t{1}, order.size() / 2, order.size() - 2}) {
      SCOPED_TRACE(testing::Message() << "from " << order[k] << (forward ? " forward" : " backward"));
      TZDXPageItemID id = place(order[k]);
      const auto current = *table->Records().Slots[static_cast<std::size_t>(id.PageNo)];
      auto fresh = Index("BY_NAME").CreateSearchInfo();
      ASSERT_TRUE(Index("BY_NAME").FindRecordByBounds(0, false, forward, &eqK, nullptr,
                                                      current.data(), id, fresh.get()));
      EXPECT_EQ(id, place(order[k + 1]));
    }
  }
  auto k25 = MakeRecord(25, "k");
  const TZDXBTreeScanBound eq25 = bound(scEqual, k25);
  for (const bool forward : {true, false}) {
    TZDXPageItemID id = place(25);
    auto fresh = key.CreateSearchInfo();
    EXPECT_FALSE(key.FindRecordByBounds(0, false, forward, &eq25, nullptr, k25.data(), id, fresh.get()));
  }
}

TEST_F(RecordIndex, DistinctHidesRepeatedLeadingKeys) {
  TZDXIndexDef def;
  def.SetName("PAIR");
  btree_test::MakeIndexDef(def, {{"ID"}, {"NAME"}});
  table->AddIndex(def, &cursor);
  TZDXBTreeRecordIndex& pair = Index("PAIR");
  const TZDXPageItemID a = Insert(1, "a"), b = Insert(1, "b"), c = Insert(2, "a");
  TZDXRecordBitmap bitmap(table);
  bitmap.SetIndexBased(true);
  const std::int32_t id = pair.IndexDef().ObjectID();
  TZDXKeyPath path;
  for (bool ok = pair.Tree().GoToFirstPosition(0, path); ok;
       ok = pair.Tree().GoToNextPosition(0, path))
    bitmap.ShowRecord(id, path);
  pair.ApplyDistinctToRecordBitmap(0, bitmap, 1);
  auto visible = [&](const TZDXPageItemID& r) {
    TZDXKeyPath p;
    EXPECT_TRUE(pair.GetIndexPosition(0, r, table->Records().Slots[r.PageNo]->data(), &p));
    return bitmap.IsRecordVisible(id, p);
  };
  EXPECT_TRUE(visible(a));
  EXPECT_FALSE(visible(b));
  EXPECT_TRUE(visible(c));
  EXPECT_EQ(pair.KeyRef().CompareFieldCount(), 2);  // put back
}

TEST_F(RecordIndex, TreesMissingOrTooLong) {
  TZDXBTreeRecordIndex& key = Index("ID_KEY");
  EXPECT_EQ(key.GetMaxEntriesPerPage(), 216 / 9);
  key.DropIndex(0);
  EXPECT_EQ(RaisedCode([&] { key.DropIndex(0); }), ZDXErrBTreeNoTreeDrop.Code);
  EXPECT_EQ(RaisedCode([&] { key.EmptyIndex(0); }), ZDXErrBTreeNoTreeEmpty.Code);
  EXPECT_EQ(RaisedCode([&] { key.CanInsertRecord(0, MakeRecord(1, "a").data()); }),
            ZDXErrBTreeNoTreeCanInsert.Code);
  TZDXKeyPath path;
  EXPECT_EQ(RaisedCode([&] {
              key.GetIndexPosition(0, {0, 0}, MakeRecord(1, "a").data(), &path);
            }),
            ZDXErrBTreeNoTreePosition.Code);
  // Entries of 43 + 6 bytes leave room for 4 on 216 bytes; entries of 59 do not.
  TZDXIndexDef def;
  def.SetName("WIDE");
  btree_test::MakeIndexDef(def, {{"NAME", false, false, 40}});
  table->AddIndex(def, &cursor);
  TZDXIndexDef longer;
  longer.SetName("TOO_WIDE");
  btree_test::MakeIndexDef(longer, {{"NAME", false, false, 40}, {"ID"}, {"ID"}});
  EXPECT_EQ(RaisedCode([&] { table->AddIndex(longer, &cursor); }), ZDXErrBTreeKeyTooLong.Code);
  // An empty index has no record numbers.
  EXPECT_EQ(RaisedCode([&] { Index("WIDE").GetRecordIDByRecNo(0, 1); }),
            ZDXErrBTreeEmptyIndexRecNo.Code);
}

TEST_F(RecordIndex, ClosestRecordOfCutKeysReadsOnlyRecordsThatExist) {
  // Names alike over the indexed 8 bytes: the place of the vanished record is
  // found by its whole values from the record buffer, never by reading it again.
  char name[32];
  std::vector<TZDXPageItemID> ids;
  for (int i = 0; i < 80; ++i) {
    std::snprintf(name, sizeof name, "berthold-%03d", (i * 37) % 80);
    ids.push_back(Insert(1, name));
  }
  TZDXBTreeRecordIndex& index = Index("BY_NAME");
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(RecordSize()));
  for (std::size_t k : {5u, 40u, 77u}) {
    const auto model = ModelByName();
    const auto at = std::find(model.begin(), model.end(), ids[k].PageNo) - model.begin();
    const std::vector<std::uint8_t> gone = *table->Records().Slots[ids[k].PageNo];
    Delete(ids[k]);
    TZDXNavigationInfo info;
    info.RecordBuffer = buffer.data();
    for (auto [mode, step] : {std::pair{grmNext, 1}, {grmPrior, -1}}) {
      SCOPED_TRACE(k);
      info.GetRecordMode = mode;
      info.RecordID = ids[k];
      std::memcpy(buffer.data(), gone.data(), gone.size());
      index.GetClosestRecordBuffer(0, info, nullptr, 0);
      ASSERT_EQ(info.GetRecordResult, grrOK);
      EXPECT_EQ(info.RecordID.PageNo, model[static_cast<std::size_t>(at + step)]);
    }
  }
}

// Walks through a key that hundreds of records share, over many leaves and nodes
// whose separators repeat it: each step goes on from the record before, searched
// again by its key and id (a move without a kept position; an equality scan on a
// fresh search info), as a cursor moves between two locks. Between steps records
// come (of that key and others) and go, the current one too for the moves, which
// then go on from its place. Every step must land where a std::multimap of the
// records (equal keys in the order of their ids) says, forward and backward.
TEST_F(RecordIndex, WalksThroughEqualKeysFollowAMultimapAcrossChanges) {
  TZDXIndexDef def;
  def.SetName("B_ID");
  btree_test::MakeIndexDef(def, {{"ID"}});
  table->AddIndex(def, &cursor);
  TZDXBTreeRecordIndex& index = Index("B_ID");
  std::multimap<std::int32_t, std::int32_t> model;  // ID -> slot
  std::mt19937 rng(6601);
  // Mostly key 2, its neighbours on both sides.
  const auto randomKey = [&] { return rng() % 3 == 0 ? static_cast<std::int32_t>(rng() % 5) : 2; };
  const auto add = [&](std::int32_t Id) { model.emplace(Id, Insert(Id, "r").PageNo); };
  const auto remove = [&](std::int32_t Slot) {
    const auto& r = *table->Records().Slots[static_cast<std::size_t>(Slot)];
    const std::int32_t id = rtl::ReadLE<std::int32_t>(
        r.data() + table->FieldManager()->FieldDefs().GetDef(0)->MemoryOffset());
    auto [from, to] = model.equal_range(id);
    model.erase(std::find_if(from, to, [&](const auto& E) { return E.second == Slot; }));
    Delete({Slot, 0});
  };
  for (int i = 0; i < 1200; ++i) add(randomKey());
  // The first entry after (Id, Slot), or the last before it, in the model's order.
  using TEntry = std::optional<std::pair<std::int32_t, std::int32_t>>;
  const auto neighbour = [&](std::int32_t Id, std::int32_t Slot, bool Forward) -> TEntry {
    auto [from, to] = model.equal_range(Id);
    auto it = std::find_if(
        from, to, [&](const auto& E) { return Forward ? E.second > Slot : E.second >= Slot; });
    if (Forward) return it == model.end() ? TEntry{} : TEntry{*it};
    return it == model.begin() ? TEntry{} : TEntry{*std::prev(it)};
  };
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(RecordSize()));
  for (const bool scan : {false, true}) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(std::string(scan ? "equality scan" : "moves") +
                   (forward ? " forward" : " backward"));
      // From a record a third of the way into key 2, seen from the walk's side.
      auto [from, to] = model.equal_range(2);
      std::int32_t id = 2,
                   slot = std::next(from, static_cast<std::ptrdiff_t>(model.count(2) / 3))->second;
      if (!forward) slot = std::prev(to, static_cast<std::ptrdiff_t>(model.count(2) / 3))->second;
      const auto key = MakeRecord(2, "r");
      const TZDXBTreeScanBound equal{scEqual, key.data(), 1, false};
      std::memcpy(buffer.data(), table->Records().Slots[static_cast<std::size_t>(slot)]->data(),
                  buffer.size());
      bool gone = false, ended = false;
      for (int step = 0; step < 3000; ++step) {
        // The changes between two steps: about as many records come as go.
        if (rng() % 3 == 0) add(randomKey());
        if (rng() % 3 == 0) {
          const std::int32_t victim =
              std::next(model.begin(), static_cast<std::ptrdiff_t>(rng() % model.size()))->second;
          if (victim != slot) remove(victim);
        }
        if (!scan && rng() % 8 == 0) {
          remove(slot);
          gone = true;
        }
        TEntry expected = neighbour(id, slot, forward);
        TZDXPageItemID found{slot, 0};
        bool ok;
        if (scan) {
          if (expected && expected->first != 2) expected.reset();
          auto fresh = index.CreateSearchInfo();
          ok = index.FindRecordByBounds(0, false, forward, &equal, nullptr, buffer.data(), found,
                                        fresh.get());
        } else {
          TZDXNavigationInfo info;
          info.GetRecordMode = forward ? grmNext : grmPrior;
          info.RecordID = found;
          info.RecordBuffer = buffer.data();
          if (gone)
            index.GetClosestRecordBuffer(0, info, nullptr, 0);
          else
            index.GetRecordBuffer(0, info, nullptr, 0);
          ok = info.GetRecordResult == grrOK;
          found = info.RecordID;
        }
        ASSERT_EQ(ok, expected.has_value()) << "step " << step;
        if (!ok) {
          ended = true;
          break;
        }
        ASSERT_EQ(found.PageNo, expected->second) << "step " << step;
        id = expected->first;
        slot = found.PageNo;
        gone = false;
        std::memcpy(buffer.data(), table->Records().Slots[static_cast<std::size_t>(slot)]->data(),
                    buffer.size());
      }
      ASSERT_TRUE(ended) << "the walk did not reach its end";
    }
  }
  index.CheckIntegrity(0);
}
