#include "engine/storage/disk/ZDXDiskEngineTablePagesCache.h"

#include <gtest/gtest.h>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXStorageErrors.h"

namespace {

TEST(DiskTablePagesCache, WorkTableStateFollowsLocksAndLoads) {
  TZDXDiskTablePagesCacheManager m;
  std::int32_t state = 0;
  EXPECT_FALSE(m.GetWorkTableState(3, state));  // no work table
  EXPECT_EQ(state, -1);

  m.BeginWorkWithTable(3, 10);
  m.TableIsSLocked(3, 10);
  EXPECT_FALSE(m.GetWorkTableState(3, state));  // locked, not loaded
  m.SetIsMostUpdatedLoaded(3, 10, 7);
  m.SetIsMostUpdatedLoaded(3, 10, 9);  // the first state after a reset stays
  EXPECT_TRUE(m.GetWorkTableState(3, state));
  EXPECT_EQ(state, 7);

  m.TableIsSLocked(3, 10);
  m.TableIsSUnlocked(3, 10);
  EXPECT_TRUE(m.GetWorkTableState(3, state));  // one S lock is still held
  m.TableIsSUnlocked(3, 10);
  EXPECT_FALSE(m.GetWorkTableState(3, state));
  EXPECT_EQ(state, -1);
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(3, 10));
  m.TableIsSUnlocked(3, 10);  // never below zero
  m.TableIsRWLocked(3, 10);
  m.SetIsMostUpdatedLoaded(3, 10, 8);
  EXPECT_TRUE(m.GetWorkTableState(3, state));
  EXPECT_EQ(state, 8);
}

TEST(DiskTablePagesCache, FirstLockForgetsAStateLoadedWithoutLocks) {
  TZDXDiskTablePagesCacheManager m;
  m.SetIsMostUpdatedLoaded(0, 4, 5);
  EXPECT_TRUE(m.GetIsMostUpdatedLoaded(0, 4));
  m.TableIsRWLocked(0, 4);
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(0, 4));
  m.TableIsSLocked(0, 4);  // not the first lock: the state stays
  m.SetIsMostUpdatedLoaded(0, 4, 6);
  m.TableIsRWUnlocked(0, 4);
  EXPECT_TRUE(m.GetIsMostUpdatedLoaded(0, 4));
}

TEST(DiskTablePagesCache, WorkStackAndSessions) {
  TZDXDiskTablePagesCacheManager m;
  std::int32_t state = 0;
  for (std::int32_t table : {1, 2}) {
    m.TableIsSLocked(-2, table);
    m.SetIsMostUpdatedLoaded(-2, table, table * 100);
  }
  m.BeginWorkWithTable(-2, 1);
  m.BeginWorkWithTable(-2, 2);
  m.BeginWorkWithTable(-2, 1);
  ASSERT_TRUE(m.GetWorkTableState(-2, state));
  EXPECT_EQ(state, 100);
  m.EndWorkWithTable(-2, 1);  // the first occurrence goes; 1 is still on top
  ASSERT_TRUE(m.GetWorkTableState(-2, state));
  EXPECT_EQ(state, 100);
  m.EndWorkWithTable(-2, 1);
  ASSERT_TRUE(m.GetWorkTableState(-2, state));
  EXPECT_EQ(state, 200);
  // Another session sees none of it.
  EXPECT_FALSE(m.GetWorkTableState(5, state));
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(5, 1));
  try {
    m.BeginWorkWithTable(-3, 1);
    ADD_FAILURE() << "session -3 accepted";
  } catch (const EZDXException& e) {
    EXPECT_EQ(e.NativeError, ZDXErrTablePagesCacheSessionID.Code);
  }
}

}  // namespace
