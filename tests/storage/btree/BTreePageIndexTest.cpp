/*
 * Checks the B-tree page index, which maps page numbers to fills: record counts for record pages
 * (at most 10 per page here) and allocated bytes for blob pages. It runs hand-worked cases and
 * then a long random run compared with a std::map. The fixture builds both indexes over one fake
 * page manager. Pages walks a tree from its first position and lists each (page, fill) pair in
 * ascending page order. Expected errors are matched by the code RaisedCode returns.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/storage/btree/ZDXBTreePageIndex.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "storage/TestSession.h"
#include "tests/storage/btree/BTreeTestSupport.h"
#include "tests/storage/btree/FakePageManager.h"

using btree_test::RaisedCode;

namespace {

// Pages of 66 data bytes: 8 entries of 6 bytes fill a leaf exactly.
struct PageIndexFixture : ::testing::Test {
  PageIndexFixture() : pm(66 + 40) {
    // The limit of 10 is what the later full-page case counts against: page 3 keeps 4 records, and
    // 6 single adds bring it to 10.
    records.SetMaxRecordsOnPage(10);
    records.CreateIndex(kSession);
    blobs.CreateIndex(kSession);
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> Pages(TZDXBTreePageIndex& index) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    TZDXKeyPath path;
    for (bool ok = index.GoToFirstPosition(kSession, path); ok;
         ok = index.GoToNextPosition(kSession, path))
      out.emplace_back(index.GetPageNoAtPosition(kSession, path),
                       index.GetPageFill(kSession, path));
    return out;
  }
  fake::PageManager pm;
  TZDXBTreeRecordPageIndex records{pm};
  TZDXBTreeBlobPageIndex blobs{pm};
};

}  // namespace

TEST_F(PageIndexFixture, FillsAddUpAndPagesLeaveAtZero) {
  // Adds to one page sum: 4 and then 1 on page 7 give a fill of 5, and pages come out sorted by
  // number, not in the order they were added.
  records.AddRecord(kSession, 7, 4);
  records.AddRecord(kSession, 3, 5);
  records.AddRecord(kSession, 7, 1);
  EXPECT_EQ(Pages(records), (std::vector<std::pair<std::int32_t, std::int32_t>>{{3, 5}, {7, 5}}));
  std::int32_t page, onPage;
  // Record numbers are zero-based and run through the pages in number order. Page 3 holds 0-4 and
  // page 7 holds 5-9, so number 6 is record 1 on page 7, and 10 is past the total.
  records.GetRecordByRecNo(kSession, 6, page, onPage);
  EXPECT_EQ(page, 7);
  EXPECT_EQ(onPage, 1);
  std::int64_t recNo;
  records.GetRecNoByRecord(kSession, 7, 1, recNo);
  EXPECT_EQ(recNo, 6);
  EXPECT_EQ(RaisedCode([&] { records.GetRecordByRecNo(kSession, 10, page, onPage); }),
            ZDXErrBTreeRecNoBeyondTotal.Code);
  // Page 4 is not listed, so it has no record numbers.
  EXPECT_EQ(RaisedCode([&] { records.GetRecNoByRecord(kSession, 4, 0, recNo); }),
            ZDXErrBTreeRecNoPageMissing.Code);
  EXPECT_TRUE(records.GetNextRecordPage(kSession, 3, page));
  EXPECT_EQ(page, 7);
  EXPECT_FALSE(records.GetNextRecordPage(kSession, 7, page));
  // An unlisted page raises an error when asked for a neighbour; false is only returned for a
  // listed page at the end.
  EXPECT_EQ(RaisedCode([&] { records.GetNextRecordPage(kSession, 5, page); }),
            ZDXErrBTreePageIndexNextPage.Code);
  EXPECT_EQ(RaisedCode([&] { records.GetPriorRecordPage(kSession, 5, page); }),
            ZDXErrBTreePageIndexPriorPage.Code);
  // Validate names the sum first.
  records.DeleteRecord(kSession, 3, 4);
  try {
    // DeleteRecord's third argument is the fill that is left, so page 3 drops from 5 to 4 and the
    // tree sums to 9 against the 10 given here.
    records.Validate(kSession, 10);
    ADD_FAILURE();
  } catch (const EZDXException& e) {
    EXPECT_EQ(e.NativeError, ZDXErrBTreeValidateRecordCount.Code);
    EXPECT_NE(std::string(e.what()).find("RecordCount=9, MostUpdated.RecordCount=10"),
              std::string::npos)
        << e.what();
  }
  // A fill of zero takes the page out of the index.
  records.DeleteRecord(kSession, 7, 0);
  EXPECT_EQ(Pages(records), (std::vector<std::pair<std::int32_t, std::int32_t>>{{3, 4}}));
  for (int i = 0; i < 6; ++i) records.AddRecord(kSession, 3, 1);
  EXPECT_EQ(RaisedCode([&] { records.AddRecord(kSession, 3, 1); }),
            ZDXErrBTreePageFull.Code);  // 10 records: full
  EXPECT_EQ(RaisedCode([&] { records.DeleteRecord(kSession, 9, 0); }),
            ZDXErrBTreeSubtractPageMissing.Code);
  records.AddRecord(kSession, 12, 0);
  // Page 12 is listed with a fill of 0, so subtracting from it raises an error instead of going
  // below zero.
  EXPECT_EQ(RaisedCode([&] { records.SubtractPageFill(kSession, 1, -1, 12); }),
            ZDXErrBTreeSubtractEmptyPage.Code);

  // For blobs the first argument is bytes and the second is the page: 30 + 20 on page 20 give 50
  // allocated, and 14 more would reach 64.
  blobs.AddBlob(kSession, 30, 20);
  blobs.AddBlob(kSession, 20, 20);
  EXPECT_EQ(blobs.GetBlobPageAllocatedSpace(kSession, 20), 50);
  EXPECT_EQ(RaisedCode([&] { blobs.AddBlob(kSession, 14, 20); }),
            ZDXErrBTreePageFull.Code);  // 64 is not below 64
  // -1 marks a page the blob index does not list; page 20 is such a page again once its 50 bytes
  // are deleted.
  EXPECT_EQ(blobs.GetBlobPageAllocatedSpace(kSession, 21), -1);
  EXPECT_TRUE(blobs.HasRoom(0, 66 - 3));
  EXPECT_FALSE(blobs.HasRoom(1, 66 - 3));
  blobs.DeleteBlob(kSession, 50, 20);
  EXPECT_EQ(blobs.GetBlobPageAllocatedSpace(kSession, 20), -1);
}

TEST_F(PageIndexFixture, RoomIsLookedForInTheFirstAndLastLeafOnly) {
  // Three leaves: pages 0-7 (full), 100-107 with room in 103, 200-207 (full).
  for (std::int32_t base : {0, 100, 200})
    for (std::int32_t i = 0; i < 8; ++i) records.AddRecord(kSession, base + i, 10);
  records.CheckIntegrity(kSession);
  std::int32_t page = -1;
  records.DeleteRecord(kSession, 103, 9);
  // Page 103 has room, but it sits in the middle leaf and is not found.
  EXPECT_FALSE(records.FindPageForNewRecord(kSession, page));
  records.DeleteRecord(kSession, 2, 9);
  ASSERT_TRUE(records.FindPageForNewRecord(kSession, page));
  EXPECT_EQ(page, 2);
  records.DeleteRecord(kSession, 206, 3);
  // Both page 2 and page 206 have room, and the last leaf's page is the answer.
  ASSERT_TRUE(records.FindPageForNewRecord(kSession, page));
  EXPECT_EQ(page, 206);
  // An index never given CreateIndex has no tree and raises errors; once created, its empty tree
  // answers false everywhere.
  TZDXBTreeRecordPageIndex empty(pm);
  EXPECT_EQ(RaisedCode([&] { empty.FindPageForNewRecord(kSession, page); }),
            ZDXErrBTreePageIndexNoTreeLast.Code);
  TZDXKeyPath path;
  EXPECT_EQ(RaisedCode([&] { empty.FindNeighbourPage(kSession, 5, true, path); }),
            ZDXErrBTreePageIndexNoTreeFind.Code);
  empty.CreateIndex(kSession);
  EXPECT_FALSE(empty.FindPageForNewRecord(kSession, page));
  EXPECT_FALSE(empty.TakeRoomForNewRecord(kSession, page));
  EXPECT_TRUE(Pages(empty).empty());
  EXPECT_FALSE(empty.FindNeighbourPage(kSession, 5, true, path));
  EXPECT_FALSE(empty.FindNeighbourPage(kSession, 5, false, path));
}

TEST_F(PageIndexFixture, AgreesWithAMapOfPagesOnExactlyFullLeaves) {
  // A fixed seed makes any failing op number repeat.
  std::mt19937 rng(2107);
  std::map<std::int32_t, std::int32_t> model;
  for (int op = 1; op <= 20000; ++op) {
    const std::int32_t page = static_cast<std::int32_t>(rng() % 400);
    const auto it = model.find(page);
    if (rng() % 4 == 0) {
      // Taking room answers the page looking for room answers, one record fuller.
      std::int32_t expected = -1, taken = -1;
      const bool found = records.FindPageForNewRecord(kSession, expected);
      ASSERT_EQ(records.TakeRoomForNewRecord(kSession, taken), found) << op;
      if (found) {
        ASSERT_EQ(taken, expected) << op;
        // Taking room adds one record to the page it names, so the model follows.
        ++model[taken];
      }
    } else if (it == model.end()) {
      // New pages get 1 to 9 records, below the limit of 10.
      const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % 9);
      records.AddRecord(kSession, page, n);
      model[page] = n;
    } else if (rng() % 3 == 0) {
      records.DeleteRecord(kSession, page, 0);
      model.erase(it);
    } else {
      // n is the fill that is left; 0 drops the page, as in the model.
      const std::int32_t n = static_cast<std::int32_t>(rng() % 10);
      records.DeleteRecord(kSession, page, n);
      if (n == 0)
        model.erase(it);
      else
        it->second = n;
    }
    if (op % 500 == 0) {
      records.CheckIntegrity(kSession);
      using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;
      ASSERT_EQ(Pages(records), Pairs(model.begin(), model.end()));
      // The neighbours of any page number, listed or not, across leaves.
      for (std::int32_t no = -1; no <= 401; ++no) {
        const auto above = model.upper_bound(no);
        const auto at = model.lower_bound(no);
        for (const bool up : {true, false}) {
          const bool exists = up ? above != model.end() : at != model.begin();
          TZDXKeyPath path;
          ASSERT_EQ(records.FindNeighbourPage(kSession, no, up, path), exists) << no << " " << up;
          if (exists) {
            ASSERT_EQ(records.GetPageNoAtPosition(kSession, path),
                      up ? above->first : std::prev(at)->first)
                << no << " " << up;
          }
        }
      }
      pm.ApplyChanges(kSession);
    }
  }
}
