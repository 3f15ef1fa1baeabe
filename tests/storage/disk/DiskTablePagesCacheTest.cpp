#include "engine/storage/disk/ZDXDiskEngineTablePagesCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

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

// A transaction's ltXIRW keeps every other writer's commit out of the table: what the
// session loaded under it stays current until the lock goes, whatever S and RW locks
// come and go meanwhile (a read, a post outside the lock's count).
TEST(DiskTablePagesCache, StateLoadedUnderXIRWStaysUntilTheLockGoes) {
  TZDXDiskTablePagesCacheManager m;
  std::int32_t state = 0;
  m.SetIsMostUpdatedLoaded(0, 4, 5);
  m.TableIsXIRWLocked(0, 4);
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(0, 4)) << "loaded before the lock";
  EXPECT_FALSE(m.CountersStayCurrent(0, 4));
  m.SetIsMostUpdatedLoaded(0, 4, 6);
  m.BeginWorkWithTable(0, 4);
  const auto trusted = [&](std::int32_t Expected) {
    state = -7;
    return m.CountersStayCurrent(0, 4) && m.GetWorkTableState(0, state) && state == Expected;
  };
  EXPECT_TRUE(trusted(6));
  m.TableIsSLocked(0, 4);
  EXPECT_TRUE(trusted(6));
  m.TableIsSUnlocked(0, 4);
  EXPECT_TRUE(trusted(6)) << "a read's S lock went";
  m.TableIsRWLocked(0, 4);
  m.TableIsRWUnlocked(0, 4);
  m.TableIsXIRWLocked(0, 4);  // counted: one release leaves one held
  m.TableIsXIRWUnlocked(0, 4);
  EXPECT_TRUE(trusted(6));
  m.TableIsXIRWUnlocked(0, 4);
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(0, 4)) << "the last ltXIRW went";
  EXPECT_FALSE(m.GetWorkTableState(0, state));

  // The end of a transaction clears every count, also of tables it never names again;
  // the next S lock then forgets a state loaded without a lock, as before.
  for (std::int32_t table : {4, 5}) {
    m.TableIsXIRWLocked(0, table);
    m.TableIsXIRWLocked(0, table);
    m.SetIsMostUpdatedLoaded(0, table, 9);
  }
  m.TableIsXIRWLocked(1, 4);
  m.SetIsMostUpdatedLoaded(1, 4, 9);
  m.TransactionLocksCleared(0);
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(0, 4));
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(0, 5));
  EXPECT_TRUE(m.CountersStayCurrent(1, 4)) << "another session's lock stays";
  m.SetIsMostUpdatedLoaded(0, 5, 10);
  EXPECT_FALSE(m.CountersStayCurrent(0, 5));
  m.TableIsSLocked(0, 5);
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(0, 5));
  m.EndWorkWithTable(0, 4);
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

// A look at the journal that found it without content serves the work table's reads
// only while no other writer's commit can have come in since: every grant that resets
// the loaded state forgets it, and it is never noted without a lock and a loaded state.
TEST(DiskTablePagesCache, JournalSeenClearLastsAsLongAsTheLockThatSawIt) {
  using M = TZDXDiskTablePagesCacheManager;
  struct TCase {
    const char* name;
    std::function<void(M&)> held;        // the locks held when the journal is seen clear
    std::function<void(M&)> transition;  // what happens then (a state is loaded after it)
    bool kept;
  };
  const TCase cases[] = {
      {"last S released, S taken again", [](M& m) { m.TableIsSLocked(0, 4); },
       [](M& m) {
         m.TableIsSUnlocked(0, 4);
         m.TableIsSLocked(0, 4);
       },
       false},
      {"a second S taken and released", [](M& m) { m.TableIsSLocked(0, 4); },
       [](M& m) {
         m.TableIsSLocked(0, 4);
         m.TableIsSUnlocked(0, 4);
       },
       true},
      {"RW taken beside S", [](M& m) { m.TableIsSLocked(0, 4); }, [](M& m) { m.TableIsRWLocked(0, 4); },
       true},
      {"last RW released, RW taken again", [](M& m) { m.TableIsRWLocked(0, 4); },
       [](M& m) {
         m.TableIsRWUnlocked(0, 4);
         m.TableIsRWLocked(0, 4);
       },
       false},
      {"S taken and released under ltXIRW", [](M& m) { m.TableIsXIRWLocked(0, 4); },
       [](M& m) {
         m.TableIsSLocked(0, 4);
         m.TableIsSUnlocked(0, 4);
       },
       true},
      {"ltXIRW released, S still held",
       [](M& m) {
         m.TableIsXIRWLocked(0, 4);
         m.TableIsSLocked(0, 4);
       },
       [](M& m) { m.TableIsXIRWUnlocked(0, 4); }, false},
      {"the transaction's locks cleared, S taken", [](M& m) { m.TableIsXIRWLocked(0, 4); },
       [](M& m) {
         m.TransactionLocksCleared(0);
         m.TableIsSLocked(0, 4);
       },
       false},
      {"ltX taken beside S", [](M& m) { m.TableIsSLocked(0, 4); }, [](M& m) { m.TableIsXLocked(0, 4); },
       false},
      {"ltX released, S taken", [](M& m) { m.TableIsXLocked(0, 4); },
       [](M& m) {
         m.TableIsXUnlocked(0, 4);
         m.TableIsSLocked(0, 4);
       },
       false},
      {"another table's work in between", [](M& m) { m.TableIsSLocked(0, 4); },
       [](M& m) {
         m.BeginWorkWithTable(0, 5);
         m.TableIsSLocked(0, 5);
         m.SetIsMostUpdatedLoaded(0, 5, 1);
         EXPECT_FALSE(m.JournalSeenClearForWork(0)) << "another table's";
         m.EndWorkWithTable(0, 5);
       },
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    M m;
    m.BeginWorkWithTable(0, 4);
    c.held(m);
    EXPECT_FALSE(m.JournalSeenClearForWork(0));
    m.SetIsMostUpdatedLoaded(0, 4, 5);
    m.NoteJournalSeenClearForWork(0);
    EXPECT_TRUE(m.JournalSeenClearForWork(0));
    c.transition(m);
    m.SetIsMostUpdatedLoaded(0, 4, 5);
    EXPECT_EQ(m.JournalSeenClearForWork(0), c.kept);
  }
  // A look before the state was loaded under the lock is not noted.
  M m;
  m.BeginWorkWithTable(0, 4);
  m.TableIsSLocked(0, 4);
  m.NoteJournalSeenClearForWork(0);
  m.SetIsMostUpdatedLoaded(0, 4, 5);
  EXPECT_FALSE(m.JournalSeenClearForWork(0));
}

// What a session learned of its work table's pages (the last leaf of an index it
// appends to) holds while the mark noted then comes back: only under a lock that keeps
// every other writer out, and only while that lock has been held without a break. The
// same state number loaded again after a break gets a new mark.
TEST(DiskTablePagesCache, TheMarkOfOtherWritersKeptOutLastsWhileTheLockIsHeld) {
  using M = TZDXDiskTablePagesCacheManager;
  struct TCase {
    const char* name;
    std::function<void(M&)> held;        // the locks held when the mark is noted
    std::function<void(M&)> transition;  // what happens then (the state is loaded after it)
    bool kept;
  };
  const TCase cases[] = {
      {"S and RW taken and released under ltXIRW", [](M& m) { m.TableIsXIRWLocked(0, 4); },
       [](M& m) {
         m.TableIsSLocked(0, 4);
         m.TableIsRWLocked(0, 4);
         m.TableIsRWUnlocked(0, 4);
         m.TableIsSUnlocked(0, 4);
       },
       true},
      {"a second ltXIRW taken and released", [](M& m) { m.TableIsXIRWLocked(0, 4); },
       [](M& m) {
         m.TableIsXIRWLocked(0, 4);
         m.TableIsXIRWUnlocked(0, 4);
       },
       true},
      {"ltXIRW released and taken again", [](M& m) { m.TableIsXIRWLocked(0, 4); },
       [](M& m) {
         m.TableIsXIRWUnlocked(0, 4);
         m.TableIsXIRWLocked(0, 4);
       },
       false},
      {"the transaction's locks cleared, ltXIRW taken again", [](M& m) { m.TableIsXIRWLocked(0, 4); },
       [](M& m) {
         m.TransactionLocksCleared(0);
         m.TableIsXIRWLocked(0, 4);
       },
       false},
      {"ltX released and taken again", [](M& m) { m.TableIsXLocked(0, 4); },
       [](M& m) {
         m.TableIsXUnlocked(0, 4);
         m.TableIsXLocked(0, 4);
       },
       false},
      {"ltXIRW released, ltX held", [](M& m) { m.TableIsXIRWLocked(0, 4); },
       [](M& m) {
         m.TableIsXLocked(0, 4);
         m.TableIsXIRWUnlocked(0, 4);
       },
       false},
      {"last S released, S taken again", [](M& m) { m.TableIsSLocked(0, 4); },
       [](M& m) {
         m.TableIsSUnlocked(0, 4);
         m.TableIsSLocked(0, 4);
       },
       false},
      {"another table's work in between", [](M& m) { m.TableIsXIRWLocked(0, 4); },
       [](M& m) {
         m.BeginWorkWithTable(0, 5);
         m.TableIsXIRWLocked(0, 5);
         m.SetIsMostUpdatedLoaded(0, 5, 5);
         EXPECT_NE(m.OtherWritersKeptOut(0), 0u) << "the other table's";
         m.EndWorkWithTable(0, 5);
       },
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    M m;
    m.BeginWorkWithTable(0, 4);
    c.held(m);
    EXPECT_EQ(m.OtherWritersKeptOut(0), 0u) << "nothing loaded under the lock";
    m.SetIsMostUpdatedLoaded(0, 4, 5);
    const std::uint64_t mark = m.OtherWritersKeptOut(0);
    EXPECT_NE(mark, 0u);
    c.transition(m);
    m.SetIsMostUpdatedLoaded(0, 4, 5);
    EXPECT_EQ(m.OtherWritersKeptOut(0) == mark, c.kept);
  }
  // No mark where another writer may commit between two looks, or with no work table.
  const struct {
    const char* name;
    std::function<void(M&)> locks;
  } open[] = {
      {"no lock", [](M&) {}},
      {"ltRW", [](M& m) { m.TableIsRWLocked(0, 4); }},
      {"ltS and ltRW", [](M& m) {
         m.TableIsSLocked(0, 4);
         m.TableIsRWLocked(0, 4);
       }},
  };
  for (const auto& o : open) {
    SCOPED_TRACE(o.name);
    M m;
    m.BeginWorkWithTable(0, 4);
    o.locks(m);
    m.SetIsMostUpdatedLoaded(0, 4, 5);
    EXPECT_EQ(m.OtherWritersKeptOut(0), 0u);
    m.EndWorkWithTable(0, 4);
    m.TableIsXLocked(0, 4);
    EXPECT_EQ(m.OtherWritersKeptOut(0), 0u) << "no work table";
  }
  // Two sessions under their own locks never share a mark.
  M m;
  for (const std::int32_t session : {0, 1}) {
    m.BeginWorkWithTable(session, 4);
    m.TableIsXLocked(session, 4);
    m.SetIsMostUpdatedLoaded(session, 4, 5);
  }
  EXPECT_NE(m.OtherWritersKeptOut(0), m.OtherWritersKeptOut(1));
}

}  // namespace
