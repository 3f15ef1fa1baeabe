#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "engine/storage/btree/ZDXBTree.h"
#include "engine/storage/btree/ZDXBTreePage.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/text/Collation.h"
#include "storage/TestSession.h"
#include "support/TestScale.h"
#include "tests/storage/btree/BTreeTestSupport.h"
#include "tests/storage/btree/FakePageManager.h"

using namespace btree_test;

namespace {

constexpr TZDXBTreePositionErrors kErrors{
    ZDXErrBTreeRecordNextEmptyPath, ZDXErrBTreeRecordNextNoPage, ZDXErrBTreeRecordNextEmptyPath,
    ZDXErrBTreeRecordPriorNoPage, ZDXErrBTreeRecordReadEmptyPath};

// A tree over an integer column with 6-byte references, on pages of DataSize
// bytes of page data.
struct IntTree {
  explicit IntTree(std::uint16_t DataSize) : pm(static_cast<std::uint16_t>(DataSize + 40)) {
    table.AddField("N", aftInteger, 0);
    MakeIndexDef(def, {{"N"}});
    key.Assign(def, &table.Fields, &table);
    key.SetReferenceSize(6);
    tree.CreateRoot(kSession);
  }
  std::vector<std::uint8_t> Key(std::int32_t n) {
    std::vector<std::uint8_t> k(5, 0);
    rtl::WriteLE(k.data() + 1, n);
    return k;
  }
  void Insert(std::int32_t n, std::int32_t page, std::uint16_t item = 0) {
    tree.InsertEntry(kSession, Key(n).data(), Ref(page, item).data());
  }
  bool Delete(std::int32_t n, std::int32_t page, std::uint16_t item = 0) {
    return tree.DeleteEntry(kSession, Key(n).data(), Ref(page, item).data());
  }
  // (key, reference page, reference item) of every entry, walking the leaves.
  std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> Walk() {
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> out;
    TZDXKeyPath path;
    for (bool ok = tree.GoToFirstPosition(kSession, path); ok;
         ok = tree.GoToNextPosition(kSession, path)) {
      std::uint8_t k[5], r[6];
      tree.GetPositionEntry(kSession, path, k, r);
      out.emplace_back(rtl::ReadLE<std::int32_t>(k + 1), rtl::ReadLE<std::int32_t>(r),
                       rtl::ReadLE<std::uint16_t>(r + 4));
    }
    return out;
  }
  std::int32_t Found(bool First, std::int32_t n, TZDXSearchCondition op) {
    TZDXKeyPath path;
    if (!tree.FindByCondition(kSession, First, Key(n).data(), op, path)) return -1;
    std::uint8_t k[5];
    tree.GetPositionEntry(kSession, path, k, nullptr);
    return rtl::ReadLE<std::int32_t>(k + 1);
  }

  TTestTable table;
  TZDXIndexDef def;
  TZDXRecordKeyRef key;
  fake::PageManager pm;
  TZDXBTree tree{pm, key, kErrors};
};

}  // namespace

TEST(TZDXBTreePage, FullRootLeafSplitsIntoTwoPagesUnderTheSameRoot) {
  IntTree t(66);  // 4 leaf entries of 11 bytes fit, a fifth does not
  const std::int32_t root = t.tree.RootPageNo();
  for (std::int32_t n = 1; n <= 4; ++n) t.Insert(n * 10, n);
  // Golden bytes of the root leaf, written by hand from the page's form: header, then
  // (flag, key, page, item) entries.
  {
    TZDXBTreePage page(t.pm, t.key);
    page.Get(kSession, root);
    const std::uint8_t* d = page.PageData();
    const std::vector<std::uint8_t> header(d, d + 18);
    EXPECT_EQ(header, (std::vector<std::uint8_t>{1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 1, 0, 5, 0, 4, 0, 0, 0}));
    const std::vector<std::uint8_t> entry1(d + 18 + 11, d + 18 + 22);
    EXPECT_EQ(entry1, (std::vector<std::uint8_t>{0, 20, 0, 0, 0, 2, 0, 0, 0, 0, 0}));
  }
  t.Insert(50, 5);
  TZDXBTreePage page(t.pm, t.key);
  page.Get(kSession, root);
  EXPECT_TRUE(page.IsRoot());
  EXPECT_FALSE(page.IsLeaf());
  ASSERT_EQ(page.EntryCount(), 2);
  EXPECT_EQ(page.EntrySize(), 9);
  EXPECT_EQ(std::vector<std::uint8_t>(page.GetPKey(0), page.GetPKey(0) + 5),
            std::vector<std::uint8_t>(5, 0));
  EXPECT_EQ(std::vector<std::uint8_t>(page.GetPKey(1), page.GetPKey(1) + 5), t.Key(30));
  const std::int32_t l = rtl::ReadLE<std::int32_t>(page.GetPReference(0));
  const std::int32_t r = rtl::ReadLE<std::int32_t>(page.GetPReference(1));
  page.Get(kSession, l);
  EXPECT_EQ(page.EntryCount(), 2);
  EXPECT_EQ(page.RightPageNo(), r);
  EXPECT_EQ(page.LeftPageNo(), -1);
  EXPECT_FALSE(page.IsRoot());
  page.Get(kSession, r);
  EXPECT_EQ(page.EntryCount(), 3);
  EXPECT_EQ(page.LeftPageNo(), l);
  page.Put();
  t.tree.CheckIntegrity(kSession);
}

TEST(TZDXBTreePage, LeafSplitLinksTheNewPageAndItsParentEntry) {
  IntTree t(66);                                               // 4 leaf entries
  for (std::int32_t n : {10, 20, 30, 40, 50}) t.Insert(n, n);  // root over [10 20] [30 40 50]
  for (std::int32_t n : {15, 17}) t.Insert(n, n);              // left leaf full
  t.Insert(12, 12);  // 5 after the insertion: 2 stay, 3 move to a new right neighbour
  TZDXBTreePage root(t.pm, t.key);
  root.Get(kSession, t.tree.RootPageNo());
  ASSERT_EQ(root.EntryCount(), 3);
  const std::int32_t left = rtl::ReadLE<std::int32_t>(root.GetPReference(0));
  const std::int32_t added = rtl::ReadLE<std::int32_t>(root.GetPReference(1));
  const std::int32_t right = rtl::ReadLE<std::int32_t>(root.GetPReference(2));
  EXPECT_EQ(std::vector<std::uint8_t>(root.GetPKey(1), root.GetPKey(1) + 5), t.Key(15));
  EXPECT_EQ(std::vector<std::uint8_t>(root.GetPKey(2), root.GetPKey(2) + 5), t.Key(30));
  TZDXBTreePage page(t.pm, t.key);
  page.Get(kSession, left);
  EXPECT_EQ(page.EntryCount(), 2);
  EXPECT_EQ(page.RightPageNo(), added);
  page.Get(kSession, added);
  EXPECT_EQ(page.EntryCount(), 3);
  EXPECT_EQ(page.LeftPageNo(), left);
  EXPECT_EQ(page.RightPageNo(), right);
  page.Get(kSession, right);
  EXPECT_EQ(page.LeftPageNo(), added);
  page.Put();
  root.Put();
  t.tree.CheckIntegrity(kSession);
  using E = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
  EXPECT_EQ(t.Walk(), (std::vector<E>{{10, 10, 0},
                                      {12, 12, 0},
                                      {15, 15, 0},
                                      {17, 17, 0},
                                      {20, 20, 0},
                                      {30, 30, 0},
                                      {40, 40, 0},
                                      {50, 50, 0}}));
}

TEST(TZDXBTreePage, MergesCollapseTheRootAndEmptyPagesNeverStay) {
  IntTree t(66);
  const std::int32_t root = t.tree.RootPageNo();
  for (std::int32_t n = 1; n <= 40; ++n) t.Insert(n, n);
  t.tree.CheckIntegrity(kSession);
  for (std::int32_t n = 1; n <= 40; ++n) {
    ASSERT_TRUE(t.Delete(n, n)) << n;
    t.tree.CheckIntegrity(kSession);
    ASSERT_EQ(t.Walk().size(), static_cast<std::size_t>(40 - n));
  }
  TZDXBTreePage page(t.pm, t.key);
  page.Get(kSession, root);
  EXPECT_TRUE(page.IsRoot());
  EXPECT_TRUE(page.IsLeaf());
  EXPECT_EQ(page.EntryCount(), 0);
  page.Put();
  t.pm.ApplyChanges(kSession);
  EXPECT_EQ(t.pm.PageCount(), 1);  // every page but the root went back

  // Both neighbours exactly full: an emptied page between them still leaves.
  IntTree u(73);
  for (std::int32_t n = 1; n <= 200; ++n) u.Insert(n, n);
  for (std::int32_t n = 200; n >= 1; n -= 3) ASSERT_TRUE(u.Delete(n, n));
  u.tree.CheckIntegrity(kSession);
}

TEST(TZDXBTreePage, IntegrityCheckFindsDisorderAndBrokenLinks) {
  IntTree t(66);
  for (std::int32_t n = 1; n <= 40; ++n) t.Insert(n, n);
  t.tree.CheckIntegrity(kSession);
  TZDXKeyPath path;
  ASSERT_TRUE(t.tree.FindEntry(kSession, t.Key(20).data(), Ref(20).data(), path));
  TZDXBTreePage leaf(t.pm, t.key);
  leaf.Get(kSession, path.Last().PageNo);
  const std::int32_t e = path.Last().EntryNo > 0 ? path.Last().EntryNo - 1 : 0;
  const auto k = t.Key(99);
  std::vector<std::uint8_t> saved(leaf.GetPKey(e), leaf.GetPKey(e) + 5);
  leaf.UpdateKey(e, k.data());
  leaf.Put();
  EXPECT_EQ(RaisedCode([&] { t.tree.CheckIntegrity(kSession); }), ZDXErrBTreeLeafOrder.Code);
  leaf.Get(kSession, path.Last().PageNo);
  leaf.UpdateKey(e, saved.data());
  const std::int32_t left = leaf.LeftPageNo();
  leaf.SetLeftPageNo(12345);
  leaf.Put();
  EXPECT_EQ(RaisedCode([&] { t.tree.CheckIntegrity(kSession); }), ZDXErrBTreeLeftLink.Code);
  leaf.Get(kSession, path.Last().PageNo);
  leaf.SetLeftPageNo(left);
  leaf.Put();
  t.tree.CheckIntegrity(kSession);

  // Leaves linked into a ring stop every walk with an error instead of a hang.
  TZDXKeyPath first, last;
  ASSERT_TRUE(t.tree.GoToFirstPosition(kSession, first));
  ASSERT_TRUE(t.tree.GoToLastPosition(kSession, last));
  leaf.Get(kSession, first.Last().PageNo);
  leaf.SetLeftPageNo(last.Last().PageNo);
  leaf.Get(kSession, last.Last().PageNo);
  leaf.SetRightPageNo(first.Last().PageNo);
  leaf.Put();
  EXPECT_EQ(RaisedCode([&] { t.tree.GoToFirstPosition(kSession, path); }),
            ZDXErrBTreeLeftLink.Code);
  EXPECT_EQ(RaisedCode([&] { t.tree.RecNoOfPosition(kSession, last); }), ZDXErrBTreeLeftLink.Code);
  std::int32_t page, entry;
  EXPECT_EQ(RaisedCode([&] { t.tree.PositionOfRecNo(kSession, 1000, page, entry); }),
            ZDXErrBTreeLeftLink.Code);

  // A node that leads back to the root ends the descent with an error.
  IntTree u(66);
  for (std::int32_t n = 1; n <= 40; ++n) u.Insert(n, n);
  TZDXBTreePage root(u.pm, u.key);
  root.Get(kSession, u.tree.RootPageNo());
  std::uint8_t self[4];
  rtl::WriteLE<std::int32_t>(self, u.tree.RootPageNo());
  root.UpdateReference(0, self);
  root.Put();
  EXPECT_EQ(RaisedCode([&] { u.tree.CheckIntegrity(kSession); }), ZDXErrBTreeCircularLinks.Code);
  EXPECT_EQ(RaisedCode([&] { u.tree.GoToFirstPosition(kSession, path); }),
            ZDXErrBTreeDamagedPage.Code);
  std::uint8_t found[6];
  EXPECT_EQ(RaisedCode([&] { u.tree.FindEqual(kSession, true, u.Key(1).data(), path, found); }),
            ZDXErrBTreeDamagedPage.Code);
  std::vector<std::uint8_t> key(5);
  root.Get(kSession, u.tree.RootPageNo());
  EXPECT_EQ(RaisedCode([&] { root.GetFirstKey(kSession, key.data()); }),
            ZDXErrBTreeDamagedPage.Code);
  root.Put();

  // A node naming one page twice: the walks over the whole tree meet it once
  // only (shared pages on every level would repeat them without end).
  IntTree w(66);
  for (std::int32_t n = 1; n <= 40; ++n) w.Insert(n, n);
  TZDXBTreePage wroot(w.pm, w.key);
  wroot.Get(kSession, w.tree.RootPageNo());
  std::uint8_t twice[4];
  std::memcpy(twice, wroot.GetPReference(0), 4);
  wroot.UpdateReference(1, twice);
  wroot.Put();
  EXPECT_EQ(RaisedCode([&] { w.tree.CheckIntegrity(kSession); }), ZDXErrBTreeCircularLinks.Code);
  EXPECT_EQ(RaisedCode([&] { w.tree.FreeAllPages(kSession, true); }),
            ZDXErrBTreeCircularLinks.Code);
}

// Keys mostly in ascending order go straight into the last leaf; inserts elsewhere,
// deletes, splits, applied and cancelled change sets in between leave the tree as
// inserts from the root would, and "above every key" is answered only when true.
TEST(TZDXBTreePage, AscendingInsertsIntoTheLastLeafAgreeWithAModel) {
  IntTree t(120);
  using Entry = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
  std::set<Entry> model, applied;
  std::mt19937 random(51);
  std::int32_t next = 0;
  for (int step = 0; step < ScaledRounds(3000); ++step) {
    const unsigned action = random() % 100;
    if (action < 70) {
      next += static_cast<std::int32_t>(random() % 3);  // repeated keys too
      const auto page = static_cast<std::int32_t>(random() % 50);
      if (model.emplace(next, page, 0).second) t.Insert(next, page);
    } else if (action < 82) {
      const auto n = static_cast<std::int32_t>(random() % (next + 1));
      const auto page = static_cast<std::int32_t>(random() % 50);
      if (model.emplace(n, page, 0).second) t.Insert(n, page);
    } else if (action < 94 && !model.empty()) {
      auto it = model.begin();
      std::advance(it, static_cast<long>(random() % model.size()));
      ASSERT_TRUE(t.Delete(std::get<0>(*it), std::get<1>(*it))) << step;
      model.erase(it);
    } else if (action < 97) {
      t.pm.ApplyChanges(kSession);
      applied = model;
    } else {
      t.pm.CancelChanges(kSession);
      model = applied;
    }
    const auto probe = static_cast<std::int32_t>(random() % (next + 3));
    if (t.tree.KeyAboveAll(kSession, t.Key(probe).data())) {
      ASSERT_TRUE(model.empty() || std::get<0>(*model.rbegin()) < probe) << step;
    }
    if (step % 50 == 0) {
      ASSERT_EQ(t.Walk(), std::vector<Entry>(model.begin(), model.end())) << step;
      t.tree.CheckIntegrity(kSession);
    }
  }
  ASSERT_EQ(t.Walk(), std::vector<Entry>(model.begin(), model.end()));
  t.tree.CheckIntegrity(kSession);
}

// The insert search of a leaf (last entry first) and the full binary search of the
// same leaf, side by side.
struct LeafSearch : TZDXBTreeLeafController {
  using TZDXBTreeLeafController::TZDXBTreeLeafController;
  std::pair<std::int32_t, std::int32_t> ForInsert(const std::uint8_t* Key,
                                                  const std::uint8_t* Ref) {
    TFindKind kind;
    const std::int32_t p = FindInsertPosition(kSession, Key, Ref, kind);
    return {p, kind};
  }
  std::pair<std::int32_t, std::int32_t> Full(const std::uint8_t* Key, const std::uint8_t* Ref) {
    TFindKind kind;
    const std::int32_t p = FindPosition(true, kSession, Key, Ref, 0, kind, fmAny);
    return {p, kind};
  }
};

// A few keys, each on many leaves, with references mostly ascending (a secondary
// index over a small domain): separators equal to the key are told apart by the
// first entries of the subtrees below them, read in place; the insert search that
// tries the last entry first answers as the full search on every leaf.
TEST(TZDXBTreePage, RepeatedKeysOverManyLevelsAgreeWithAModelAndTheFullSearch) {
  IntTree t(66);  // 4 leaf entries, 6 node entries: several levels soon
  using Entry = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
  std::set<Entry> model;
  std::mt19937 random(52);
  std::int32_t counter = 0;
  auto randomEntry = [&] {
    const auto n = static_cast<std::int32_t>(random() % 6);
    if (random() % 4 != 0) return Entry{n, ++counter, static_cast<std::int32_t>(random() % 3)};
    return Entry{n, static_cast<std::int32_t>(random() % (counter + 2)),
                 static_cast<std::int32_t>(random() % 3)};
  };
  for (int step = 0; step < ScaledRounds(1500); ++step) {
    if (random() % 10 < 8 || model.empty()) {
      const Entry e = randomEntry();
      if (model.insert(e).second)
        t.Insert(std::get<0>(e), std::get<1>(e), static_cast<std::uint16_t>(std::get<2>(e)));
    } else {
      auto it = model.begin();
      std::advance(it, static_cast<long>(random() % model.size()));
      ASSERT_TRUE(t.Delete(std::get<0>(*it), std::get<1>(*it),
                           static_cast<std::uint16_t>(std::get<2>(*it))))
          << step;
      model.erase(it);
    }
    if (step % 25 != 0) continue;
    ASSERT_EQ(t.Walk(), std::vector<Entry>(model.begin(), model.end())) << step;
    t.tree.CheckIntegrity(kSession);
    for (const Entry& e : model) {
      TZDXKeyPath path;
      ASSERT_TRUE(t.tree.FindEntry(
          kSession, t.Key(std::get<0>(e)).data(),
          Ref(std::get<1>(e), static_cast<std::uint16_t>(std::get<2>(e))).data(), path))
          << step;
    }
    TZDXKeyPath first;
    if (!t.tree.GoToFirstPosition(kSession, first)) continue;
    TZDXBTreePage leaf(t.pm, t.key);
    for (std::int32_t no = first.Last().PageNo; no != -1; no = leaf.RightPageNo()) {
      leaf.Get(kSession, no);
      LeafSearch search(leaf);
      for (int probe = 0; probe < 8; ++probe) {
        const Entry e = probe == 0 && !model.empty() ? *model.rbegin() : randomEntry();
        const auto key = t.Key(std::get<0>(e));
        const auto ref = Ref(std::get<1>(e), static_cast<std::uint16_t>(std::get<2>(e)));
        ASSERT_EQ(search.ForInsert(key.data(), ref.data()), search.Full(key.data(), ref.data()))
            << step;
      }
    }
  }
}

TEST(TZDXBTreePage, FreeAllPagesRemovesEveryPageOnce) {
  IntTree t(66);
  for (std::int32_t n = 1; n <= 40; ++n) t.Insert(n, n);
  t.pm.ApplyChanges(kSession);
  const std::size_t pages = t.pm.Stored.size();
  ASSERT_GT(pages, 10u);
  t.tree.FreeAllPages(kSession, true);
  t.pm.ApplyChanges(kSession);
  EXPECT_EQ(t.pm.RemoveLog.size(), pages - 1);
  EXPECT_EQ(t.pm.Stored.size(), 1u);
  EXPECT_TRUE(t.Walk().empty());
  t.Insert(7, 7);
  t.tree.CheckIntegrity(kSession);
  t.tree.FreeAllPages(kSession, false);
  t.pm.ApplyChanges(kSession);
  EXPECT_TRUE(t.pm.Stored.empty());
}

TEST(TZDXBTreePage, EqualKeysKeepTheOrderOfTheirReferences) {
  IntTree t(66);
  t.Insert(7, 6, 3);
  t.Insert(7, 6, 1);
  t.Insert(5, 2);
  using E = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
  EXPECT_EQ(t.Walk(), (std::vector<E>{{5, 2, 0}, {7, 6, 1}, {7, 6, 3}}));
  EXPECT_FALSE(t.Delete(7, 6, 2));
  EXPECT_EQ(t.Walk().size(), 3u);
  EXPECT_TRUE(t.Delete(7, 6, 3));
  EXPECT_EQ(t.Walk(), (std::vector<E>{{5, 2, 0}, {7, 6, 1}}));
}

TEST(TZDXBTreePage, FindByConditionFirstAndLast) {
  for (int pages = 0; pages < 2; ++pages) {
    IntTree t(66);
    if (pages) {
      // The same keys spread over many pages among others.
      for (std::int32_t n = 0; n < 30; ++n) t.Insert(100 + n, 100 + n);
    }
    t.Insert(10, 1);
    t.Insert(20, 2);
    t.Insert(20, 3);
    t.Insert(30, 4);
    EXPECT_EQ(t.Found(true, 20, scGreater), 30);
    EXPECT_EQ(t.Found(false, 20, scLower), 10);
    EXPECT_EQ(t.Found(true, 5, scLowerEqual), -1);
    EXPECT_EQ(t.Found(false, 31, scGreaterEqual), pages ? 129 : -1);
    TZDXKeyPath path;
    std::uint8_t r[6];
    ASSERT_TRUE(t.tree.FindByCondition(kSession, true, t.Key(20).data(), scEqual, path));
    t.tree.GetPositionEntry(kSession, path, nullptr, r);
    EXPECT_EQ(rtl::ReadLE<std::int32_t>(r), 2);
    ASSERT_TRUE(t.tree.FindByCondition(kSession, false, t.Key(20).data(), scEqual, path));
    t.tree.GetPositionEntry(kSession, path, nullptr, r);
    EXPECT_EQ(rtl::ReadLE<std::int32_t>(r), 3);
  }
}

TEST(TZDXBTreePage, EmptyTreeAndNodeOperationsOnLeaves) {
  IntTree t(66);
  TZDXKeyPath path;
  for (TZDXSearchCondition op : {scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual})
    for (bool first : {true, false})
      EXPECT_FALSE(t.tree.FindByCondition(kSession, first, t.Key(1).data(), op, path));
  for (bool first : {true, false})
    EXPECT_FALSE(t.tree.FindEqual(kSession, first, t.Key(1).data(), path, nullptr));
  EXPECT_FALSE(t.tree.GoToFirstPosition(kSession, path));
  EXPECT_EQ(RaisedCode([&] { t.tree.GoToNextPosition(kSession, path); }),
            ZDXErrBTreeRecordNextEmptyPath.Code);
  TZDXBTreePage root(t.pm, t.key);
  root.Get(kSession, t.tree.RootPageNo());
  auto k = t.Key(1);
  auto r = Ref(1);
  EXPECT_EQ(RaisedCode([&] { root.InsertNodeEntry(kSession, k.data(), r.data(), path); }),
            ZDXErrBTreeInsertNodeEntryOnLeaf.Code);
  EXPECT_EQ(RaisedCode([&] { root.DeleteNodeEntry(kSession, path, true); }),
            ZDXErrBTreeDeleteNodeEntryOnLeaf.Code);
}

TEST(TZDXBTreePage, KeysThatLeaveRoomForFewerThanFourEntriesAreRefused) {
  EXPECT_EQ(RaisedCode([] { CheckBTreeKeyFits(4056, 1005, 6); }), ZDXErrBTreeKeyTooLong.Code);
  EXPECT_EQ(RaisedCode([] { CheckBTreeKeyFits(4056, 997, 6); }), 0);
  EXPECT_EQ(RaisedCode([] { CheckBTreeKeyFits(66, 5, 6); }), 0);
  EXPECT_EQ(RaisedCode([] { CheckBTreeKeyFits(61, 5, 6); }), ZDXErrBTreeKeyTooLong.Code);
}

TEST(TZDXBTreePage, DamagedPageHeaderIsRefused) {
  IntTree t(66);
  for (std::int32_t n = 1; n <= 3; ++n) t.Insert(n, n);
  t.pm.ApplyChanges(kSession);
  // A stored entry count past the page end.
  // Without cache room the clean copy goes at its release, so the image is read.
  t.pm.SetCacheCapacity(0);
  TZDXBTreePage page(t.pm, t.key);
  page.Get(kSession, t.tree.RootPageNo());
  page.Put();
  t.pm.Stored[t.tree.RootPageNo()][40 + 14] = 200;
  EXPECT_EQ(RaisedCode([&] { page.Get(kSession, t.tree.RootPageNo()); }),
            ZDXErrBTreeDamagedPage.Code);
  EXPECT_FALSE(page.Held());
}

TEST(TZDXBTreePage, FailedSplitLeavesTheTreeAsItWasOnceCancelled) {
  // A split that fails half way (its neighbour page cannot be read) leaves its
  // changes in the session's change set only: cancelling them gives back the
  // tree as it was, also from the page cache.
  IntTree t(66);
  for (std::int32_t n = 10; n <= 80; n += 10) t.Insert(n, n);
  TZDXKeyPath path;
  ASSERT_TRUE(t.tree.GoToFirstPosition(kSession, path));
  const std::int32_t first = path.Last().PageNo;
  TZDXBTreePage page(t.pm, t.key);
  page.Get(kSession, first);
  for (std::int32_t n = 1; page.EntryCount() < 4; ++n) {
    page.Put();
    t.Insert(n, n);
    page.Get(kSession, first);
  }
  const std::int32_t right = page.RightPageNo();
  ASSERT_NE(right, -1);
  page.Put();
  t.pm.ApplyChanges(kSession);
  const auto before = t.Walk();
  // Only the pages the insertion reads on its way down are in the cache.
  t.pm.SetCacheCapacity(0);
  TZDXBTreePage(t.pm, t.key).Get(kSession, first);
  t.pm.SetCacheCapacity(1000);
  t.pm.FailReads.insert(right);
  EXPECT_EQ(RaisedCode([&] { t.Insert(5, 5); }), ZDXErrReadingPage.Code);
  t.pm.CancelChanges(kSession);
  t.pm.FailReads.clear();
  EXPECT_EQ(t.Walk(), before);
  t.tree.CheckIntegrity(kSession);
  t.Insert(5, 5);
  t.tree.CheckIntegrity(kSession);
  EXPECT_EQ(t.Walk().size(), before.size() + 1);
}

TEST(TZDXBTreePage, MergeAlongALinkToAnotherLevelIsRefused) {
  // A node whose left link was damaged to name a leaf: merging entries of one
  // size into a page of the other would write past the page.
  IntTree t(66);
  for (std::int32_t n = 1; n <= 40; ++n) t.Insert(n, n);
  t.pm.ApplyChanges(kSession);
  TZDXKeyPath path;
  ASSERT_TRUE(t.tree.GoToLastPosition(kSession, path));
  ASSERT_GE(path.Count, 3);
  const std::int32_t node = path.Item(path.Count - 2).PageNo;
  ASSERT_TRUE(t.tree.GoToFirstPosition(kSession, path));
  const std::int32_t leaf = path.Last().PageNo;
  t.pm.SetCacheCapacity(0);
  TZDXBTreePage(t.pm, t.key).Get(kSession, node);
  rtl::WriteLE(t.pm.Stored[node].data() + 40 + 2, leaf);
  std::int32_t code = 0;
  for (std::int32_t n = 40; n >= 1 && code == 0; --n) code = RaisedCode([&] { t.Delete(n, n); });
  EXPECT_EQ(code, 20306);
}

TEST(TZDXBTreePage, NodeWithoutEntriesIsRefused) {
  // A node read with no entries has no child to step down to: every operation
  // refuses it instead of reading a child number in front of the entries.
  IntTree t(66);
  for (std::int32_t n = 1; n <= 12; ++n) t.Insert(n, n);
  t.pm.ApplyChanges(kSession);
  t.pm.SetCacheCapacity(0);
  TZDXBTreePage page(t.pm, t.key);
  page.Get(kSession, t.tree.RootPageNo());
  ASSERT_FALSE(page.IsLeaf());
  page.Put();
  t.pm.Stored[t.tree.RootPageNo()][40 + 14] = 0;
  TZDXKeyPath path;
  const std::vector<std::function<void()>> operations = {
      [&] { t.Insert(5, 99); },
      [&] { t.Delete(5, 5); },
      [&] { t.tree.GoToFirstPosition(kSession, path); },
      [&] { t.tree.GoToLastPosition(kSession, path); },
      [&] { t.tree.FindEntry(kSession, t.Key(5).data(), Ref(5).data(), path); },
      [&] { t.Found(false, 5, scLowerEqual); },
      [&] { t.tree.FindEqual(kSession, true, t.Key(5).data(), path, nullptr); },
      [&] { t.tree.CheckIntegrity(kSession); },
      [&] { t.tree.FreeAllPages(kSession, true); },
  };
  for (const auto& op : operations) EXPECT_EQ(RaisedCode(op), ZDXErrBTreeDamagedPage.Code);
}

TEST(TZDXBTreePage, RootCollapsingOntoItselfIsRefused) {
  // A root left with one child gives way to it; a damaged root whose remaining
  // child is the root itself ends the delete with an error, not a loop for ever.
  IntTree t(66);
  for (std::int32_t n = 1; n <= 6; ++n) t.Insert(n, n);
  TZDXBTreePage root(t.pm, t.key);
  root.Get(kSession, t.tree.RootPageNo());
  ASSERT_FALSE(root.IsLeaf());
  ASSERT_EQ(root.EntryCount(), 2);
  std::uint8_t self[4];
  rtl::WriteLE<std::int32_t>(self, t.tree.RootPageNo());
  root.UpdateReference(1, self);
  root.Put();
  std::int32_t code = 0;
  for (std::int32_t n = 1; n <= 6 && code == 0; ++n) code = RaisedCode([&] { t.Delete(n, n); });
  EXPECT_EQ(code, ZDXErrBTreeCircularLinks.Code);
}

// ---------------------------------------------------------------------------
// Randomised comparison with std::multimap.

namespace {

struct TModelPart {
  bool null = true;
  std::int64_t number = 0;
  std::string text;
};
using TModelKey = std::vector<TModelPart>;

struct TConfig {
  const char* name;
  std::vector<TColumn> columns;  // over the fields T (text 24), W (wide 24), N (integer)
  std::uint16_t dataSize;        // page data bytes: 4 or 5 leaf entries
  std::uint32_t numbers = 7;     // N takes this many values around 0 (many: mostly unique keys)
  bool leading = false;          // searches also compare the first column alone
};

class Differential {
 public:
  explicit Differential(const TConfig& c, std::uint32_t seed)
      : config(c), rng(seed), pm(static_cast<std::uint16_t>(c.dataSize + 40)) {
    table.AddField("T", aftString, 24);
    table.AddField("W", aftWideString, 24);
    table.AddField("N", aftInteger, 0);
    MakeIndexDef(def, c.columns);
    key.Assign(def, &table.Fields, &table);
    key.SetReferenceSize(6);
    const std::int32_t leaf = (c.dataSize - 18) / (key.ShortKeySize() + 6);
    EXPECT_GE(leaf, 4);
    EXPECT_LE(leaf, 5);
    CheckBTreeKeyFits(c.dataSize, key.ShortKeySize(), 6);
    tree.CreateRoot(kSession);
  }

  void Run(int operations) {
    for (int op = 1; op <= operations; ++op) {
      const std::uint32_t dice = rng() % 100;
      const bool crowded = live.size() > 600;
      if (dice < (crowded ? 40u : 58u))
        Insert();
      else if (dice < 92 && !live.empty())
        Delete();
      else if (dice < 95)
        DeleteMissing();
      else
        Search();
      if (dice % 4 == 0) PointSearch();
      if (op % 500 == 0) Check();
    }
    Check();
  }

 private:
  std::string RandomText() {
    // With a combining acute and a combining breve, which makes another letter
    // of the Cyrillic i before it: cuts fall between letters and their marks.
    static const char* letters[] = {"a", "A",         "e", "\xC3\xA9", "\xC3\x89", "b",
                                    "B", "z",         " ", "\xCC\x81", "\xD0\xB8", "\xCC\x86"};
    constexpr std::uint32_t kLetters = sizeof letters / sizeof letters[0];
    std::string s;
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) s += letters[rng() % kLetters];
    return s;
  }
  std::vector<std::uint8_t> RandomRecord() {
    auto r = table.NewRecord();
    if (rng() % 10 == 0)
      table.SetNull(r, 0);
    else
      table.SetText(r, 0, RandomText());
    if (rng() % 10 == 0)
      table.SetNull(r, 1);
    else
      table.SetText(r, 1, RandomText());
    if (rng() % 10 == 0)
      table.SetNull(r, 2);
    else
      table.SetNumber<std::int32_t>(
          r, 2, static_cast<std::int32_t>(rng() % config.numbers - config.numbers / 2));
    return r;
  }
  TModelKey ModelKeyOf(const std::vector<std::uint8_t>& r) const {
    TModelKey k;
    for (const TZDXKeyPart& p : key.Parts) {
      TModelPart m;
      m.null = GetNullBit(p.FieldNo, r.data());
      const std::uint8_t* v = r.data() + p.OffsetInRecordBuffer;
      if (!m.null) {
        if (p.DataType == bftSignedInt32) {
          m.number = rtl::ReadLE<std::int32_t>(v);
        } else if (p.DataType == bftWideVarchar || p.DataType == bftWideChar) {
          std::u16string w;
          for (int i = 0; v[2 * i] || v[2 * i + 1]; ++i)
            w += static_cast<char16_t>(v[2 * i] | (v[2 * i + 1] << 8));
          m.text = text::Utf16ToUtf8(w);
        } else {
          m.text = reinterpret_cast<const char*>(v);
        }
      }
      k.push_back(m);
    }
    return k;
  }
  // The order the tree must keep, computed from the whole values (of the first
  // Parts columns, all of them when negative).
  int CompareModel(const TModelKey& a, const TModelKey& b, int Parts = -1) const {
    const std::size_t n = Parts < 0 ? a.size() : static_cast<std::size_t>(Parts);
    for (std::size_t i = 0; i < n; ++i) {
      const TZDXKeyPart& p = key.Parts[i];
      int c;
      if (a[i].null || b[i].null)
        c = a[i].null == b[i].null ? 0 : (a[i].null ? -1 : 1);
      else if (p.DataType == bftSignedInt32)
        c = a[i].number < b[i].number ? -1 : (a[i].number > b[i].number ? 1 : 0);
      else if (IsWideStringBaseFieldType(p.DataType))
        c = text::Compare(text::Utf8ToUtf16(a[i].text), text::Utf8ToUtf16(b[i].text),
                          p.CaseInsensitive);
      else
        c = text::Compare(a[i].text, b[i].text, p.CaseInsensitive);
      if (p.Descending) c = -c;
      if (c != 0) return c;
    }
    return 0;
  }
  struct Less {
    const Differential* d;
    bool operator()(const TModelKey& a, const TModelKey& b) const {
      return d->CompareModel(a, b) < 0;
    }
  };

  TZDXKeyBuffer ShortKey(const std::vector<std::uint8_t>& r) {
    auto k = key.NewShortKey();
    key.MakeShortKeyFromRecordBuffer(r.data(), k.get());
    return k;
  }

  void Insert() {
    const std::int32_t no = table.Add(RandomRecord());
    const auto& r = table.Records[static_cast<std::size_t>(no)];
    tree.InsertEntry(kSession, ShortKey(r).get(), Ref(no).data());
    // Equal keys keep the order of insertion, which is the order of the
    // ascending record numbers used as references.
    model.emplace(ModelKeyOf(r), no);
    live.push_back(no);
  }
  void Delete() {
    const std::size_t i = rng() % live.size();
    const std::int32_t no = live[i];
    live[i] = live.back();
    live.pop_back();
    deleted.push_back(no);
    const auto& r = table.Records[static_cast<std::size_t>(no)];
    ASSERT_TRUE(tree.DeleteEntry(kSession, ShortKey(r).get(), Ref(no).data())) << no;
    auto range = model.equal_range(ModelKeyOf(r));
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == no) {
        model.erase(it);
        break;
      }
  }
  // An entry that was deleted before: its record is still readable.
  void DeleteMissing() {
    if (deleted.empty()) return;
    const std::int32_t no = deleted[rng() % deleted.size()];
    const auto& r = table.Records[static_cast<std::size_t>(no)];
    ASSERT_FALSE(tree.DeleteEntry(kSession, ShortKey(r).get(), Ref(no).data()));
  }
  // The columns a search compares: now and then the first alone where the
  // configuration asks for it, else every one.
  int SearchedParts() {
    const int parts = config.leading && rng() % 2 == 0 ? 1 : key.PartCount();
    key.SetCompareFieldCount(parts);
    return parts;
  }
  void Search() {
    const auto probe = RandomRecord();
    const TModelKey pk = ModelKeyOf(probe);
    const auto op = static_cast<TZDXSearchCondition>(rng() % 6);
    const bool first = rng() % 2;
    const int parts = SearchedParts();
    auto holds = [&](const TModelKey& k) {
      const int c = CompareModel(k, pk, parts);
      switch (op) {
        case scNone:
          return true;
        case scEqual:
          return c == 0;
        case scLower:
          return c < 0;
        case scGreater:
          return c > 0;
        case scLowerEqual:
          return c <= 0;
        case scGreaterEqual:
          return c >= 0;
      }
      return false;
    };
    std::int32_t expect = -1;
    if (first) {
      for (auto it = model.begin(); it != model.end(); ++it)
        if (holds(it->first)) {
          expect = it->second;
          break;
        }
    } else {
      for (auto it = model.rbegin(); it != model.rend(); ++it)
        if (holds(it->first)) {
          expect = it->second;
          break;
        }
    }
    auto k = ShortKey(probe);  // the probe's record buffer gives its whole values
    TZDXKeyPath path;
    std::int32_t got = -1;
    if (tree.FindByCondition(kSession, first, k.get(), op, path)) {
      std::uint8_t ref[6];
      tree.GetPositionEntry(kSession, path, nullptr, ref);
      got = rtl::ReadLE<std::int32_t>(ref);
    }
    key.SetCompareFieldCount(key.PartCount());
    ASSERT_EQ(got, expect) << "operator " << int(op) << " first " << first << " parts " << parts;
  }
  // The point search against the model and the walk over every child that may
  // hold the key, for keys the tree holds (often on several leaves, or equal to a
  // separator) and keys it does not.
  void PointSearch() {
    const bool held = !live.empty() && rng() % 2 == 0;
    const auto probe = held ? table.Records[static_cast<std::size_t>(live[rng() % live.size()])]
                            : RandomRecord();
    const auto k = ShortKey(probe);
    const TModelKey pk = ModelKeyOf(probe);
    const int parts = SearchedParts();
    // The model's entries of that key, in the tree's order.
    std::vector<std::int32_t> equal;
    if (parts == key.PartCount()) {
      const auto range = model.equal_range(pk);
      for (auto it = range.first; it != range.second; ++it) equal.push_back(it->second);
    } else {
      for (const auto& [mk, no] : model)
        if (CompareModel(mk, pk, parts) == 0) equal.push_back(no);
    }
    struct Whole {
      TZDXRecordKeyRef& key;
      ~Whole() { key.SetCompareFieldCount(key.PartCount()); }
    } whole{key};
    for (const bool first : {true, false}) {
      std::int32_t expect = -1;
      if (!equal.empty()) expect = first ? equal.front() : equal.back();
      TZDXKeyPath path, walked;
      std::uint8_t ref[6] = {};
      const bool found = tree.FindEqual(kSession, first, k.get(), path, ref);
      ASSERT_EQ(found ? rtl::ReadLE<std::int32_t>(ref) : -1, expect) << "first " << first << " parts " << parts;
      ASSERT_EQ(tree.FindByCondition(kSession, first, k.get(), scEqual, walked), found);
      if (!found) continue;
      ASSERT_EQ(path.Count, walked.Count);
      ASSERT_EQ(path.Compare(walked), 0);
      ASSERT_EQ(path.Last().PageNo, walked.Last().PageNo);
    }
  }
  void Check() {
    tree.CheckIntegrity(kSession);
    std::vector<std::int32_t> expect;
    for (const auto& [k, no] : model) expect.push_back(no);
    std::vector<std::int32_t> forward, backward;
    TZDXKeyPath path;
    std::uint8_t ref[6];
    for (bool ok = tree.GoToFirstPosition(kSession, path); ok;
         ok = tree.GoToNextPosition(kSession, path)) {
      tree.GetPositionEntry(kSession, path, nullptr, ref);
      forward.push_back(rtl::ReadLE<std::int32_t>(ref));
    }
    for (bool ok = tree.GoToLastPosition(kSession, path); ok;
         ok = tree.GoToPriorPosition(kSession, path)) {
      tree.GetPositionEntry(kSession, path, nullptr, ref);
      backward.push_back(rtl::ReadLE<std::int32_t>(ref));
    }
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(forward, expect);
    ASSERT_EQ(backward, expect);
    // Record numbers both ways, at a few places.
    for (int i = 0; i < 5 && !expect.empty(); ++i) {
      const std::size_t n = rng() % expect.size();
      const std::int32_t no = expect[n];
      ASSERT_TRUE(
          tree.FindEntry(kSession, ShortKey(table.Records[no]).get(), Ref(no).data(), path));
      ASSERT_EQ(tree.RecNoOfPosition(kSession, path), static_cast<std::int64_t>(n + 1));
      std::int32_t page, entry;
      ASSERT_TRUE(tree.PositionOfRecNo(kSession, static_cast<std::int64_t>(n + 1), page, entry));
      ASSERT_EQ(page, path.Last().PageNo);
      ASSERT_EQ(entry, path.Last().EntryNo);
    }
    std::int32_t page, entry;
    ASSERT_FALSE(
        tree.PositionOfRecNo(kSession, static_cast<std::int64_t>(expect.size()) + 1, page, entry));
    // Every live entry is found by key and reference, at its place in the order.
    for (int i = 0; i < 5 && !live.empty(); ++i) {
      const std::int32_t no = live[rng() % live.size()];
      ASSERT_TRUE(
          tree.FindEntry(kSession, ShortKey(table.Records[no]).get(), Ref(no).data(), path));
      tree.GetPositionEntry(kSession, path, nullptr, ref);
      ASSERT_EQ(rtl::ReadLE<std::int32_t>(ref), no);
    }
    pm.ApplyChanges(kSession);
  }

  TConfig config;
  std::mt19937 rng;
  TTestTable table;
  TZDXIndexDef def;
  TZDXRecordKeyRef key;
  fake::PageManager pm;
  TZDXBTree tree{pm, key, kErrors};
  std::multimap<TModelKey, std::int32_t, Less> model{Less{this}};
  std::vector<std::int32_t> live, deleted;
};

}  // namespace

TEST(TZDXBTreeDifferential, AgreesWithMultimap) {
  // Leaf entries: text cut to 6 bytes (9) + wide cut to 8 bytes (11) + integer
  // (5) + reference (6).
  const std::vector<TConfig> configs = {
      {"integer", {{"N"}}, 18 + 4 * 11 + 5},
      {"text ci + integer desc", {{"T", false, true, 6}, {"N", true}}, 18 + 5 * 20},
      {"wide desc + text", {{"W", true, false, 8}, {"T", false, false, 6}}, 18 + 4 * 26 + 3},
      {"text desc ci + wide ci + integer",
       {{"T", true, true, 6}, {"W", false, true, 8}, {"N"}},
       18 + 4 * 31},
      {"text cut to one accented letter", {{"T", false, false, 2}, {"N"}}, 18 + 5 * 16},
      // Keys whose short form is their whole value: the point search's single descent.
      {"integer desc, mostly unique", {{"N", true}}, 18 + 5 * 11, 4000},
      // Key + text cut to 6 bytes (9) + reference: searches by the integer alone too.
      {"integer + text ci, searched by either", {{"N"}, {"T", false, true, 6}}, 18 + 5 * 20, 7, true},
      {"integer desc + text, searched by either", {{"N", true}, {"T", false, false, 6}}, 18 + 4 * 20, 60, true},
      {"whole text ci + integer", {{"T", false, true, 100}, {"N"}}, 18 + 4 * 37 + 2, 40},
      {"whole wide desc", {{"W", true, false, 100}}, 18 + 4 * 57 + 1},
  };
  std::uint32_t seed = 14;
  for (const TConfig& c : configs) {
    SCOPED_TRACE(c.name);
    Differential d(c, seed++);
    try {
      d.Run(ScaledRounds(25000));
    } catch (const std::exception& e) {
      FAIL() << c.name << ": " << e.what();
    }
    if (HasFatalFailure()) return;
  }
}
