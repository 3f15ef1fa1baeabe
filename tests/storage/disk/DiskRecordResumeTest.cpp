// Two sessions on one disk database: one walks a table in physical order while the
// other deletes records under it, now and then every record of the page the walk
// stands on, so that the page is freed. The walk, through the whole table or through
// a filter, either way, meets exactly the records of its view that remain beyond
// the place it stood at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/TempPattern.h"
#include "support/TestScale.h"
#include "tests/storage/values/FakeExpression.h"
#include "tests/storage/local/LocalCursorSupport.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Variant.h"

namespace {

// A test in which one session walks table RR in record-ID order while a second session deletes
// records under it, checked against an ordered in-memory model of the table. The fixture makes a
// temporary folder, creates the database there, connects two multi-user sessions and creates the
// table, and teardown drops it. Each case refills the model, sets a filter and a direction, and at
// every step works out from the model the next record in view beyond the last position, then
// compares it with what the cursor returns. Before orders IDs by page, then by item, so the
// model's order is the walk's order.
bool Before(const TZDXPageItemID& x, const TZDXPageItemID& y) {
  return x.PageNo != y.PageNo ? x.PageNo < y.PageNo : x.PageItemNo < y.PageItemNo;
}

class DiskRecordResume : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every delete flushes its journal: a folder in memory keeps them quick where
    // the system has one.
    char shm[] = "/dev/shm/ZDXrrXXXXXX";
    // mkdtemp rewrites the X's in place, so both patterns are writable buffers, and tmp is the
    // fallback when /dev/shm is missing.
    std::string tmp = testsupport::TempPattern("ZDXrr");
    const char* dir = mkdtemp(shm);
    if (dir == nullptr) dir = mkdtemp(tmp.data());
    ASSERT_NE(dir, nullptr);
    FDir = dir;
    TZDXLocalSession creator;
    creator.SetDatabaseName("db");
    creator.SetDatabaseFileName(FDir + "/db.zdx");
    creator.SetMaxSessionCount(4);
    creator.CreateDatabase();
    for (lc::Session* s : {&FWalker, &FOther}) {
      s->SetDatabaseName("db");
      s->SetDatabaseFileName(FDir + "/db.zdx");
      s->SetMaxSessionCount(4);
      s->SetMultiUser(true);
      s->SetConnected(true);
    }
    // Distinct session IDs mean the deletes really come from another session, not from the walker
    // itself.
    ASSERT_NE(FWalker.SessionID(), FOther.SessionID());
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    lc::LCDefinitions(f, i, k);
    lc::Cursor c(FWalker, "RR");
    c->CreateTable(f, i, k);
  }
  void TearDown() override {
    {
      lc::Cursor c(FWalker, "RR");
      c->DeleteTable();
    }
    FOther.SetConnected(false);
    FWalker.SetConnected(false);
    std::filesystem::remove_all(FDir);
  }

  rtl::FakeClock FClock;
  rtl::ScopedClock FClockInstalled{FClock};
  fake::ScopedServices FServices;
  lc::Session FWalker;
  lc::Session FOther;
  std::string FDir;
};

}  // namespace

TEST_F(DiskRecordResume, AWalkGoesOnPastAPageAnotherSessionFreed) {
  lc::Cursor walker(FWalker, "RR");
  walker.Open();
  lc::Cursor other(FOther, "RR");
  other.Open();
  struct Entry {
    std::int64_t ID;
    std::int32_t Cat;
  };
  std::map<TZDXPageItemID, Entry, bool (*)(const TZDXPageItemID&, const TZDXPageItemID&)> model(
      Before);
  std::int64_t nextID = 1;
  std::mt19937 rng(2120);
  // Deletes by locating the ID through the other cursor, so the model entry and the disk record
  // are removed together; the ID must still be in the model.
  const auto erase = [&](TZDXPageItemID id) {
    const auto it = model.find(id);
    ASSERT_TRUE(other->Locate("ID", rtl::Variant::FromInt64(it->second.ID), false, false));
    ASSERT_EQ(other->GetRecordBuffer(grmCurrent), grrOK);
    other->InternalDelete();
    ASSERT_EQ(other->ErrorCode(), 0);
    model.erase(it);
  };
  struct Case {
    const char* filter;
    bool forward;
  };
  for (int round = 0; round < ScaledRounds(2) + 1; ++round) {
    for (const Case& c : {Case{"", true}, Case{"", false}, Case{"CAT = 1", true},
                          Case{"CAT = 1", false}}) {
      SCOPED_TRACE(std::string(c.filter) + (c.forward ? " forward" : " backward"));
      // Refilling to 200 before each case keeps earlier deletes from leaving the next view empty.
      while (model.size() < 200) {
        const std::int64_t id = nextID++;
        const std::int32_t cat = static_cast<std::int32_t>(rng() % 3);
        ASSERT_EQ(other.Insert(id, "T" + std::to_string(id), cat), 0);
        model[other->CurrentRecordID] = {id, cat};
      }
      // An empty filter admits every record; "CAT = 1" admits only entries whose Cat is 1.
      const auto inView = [&](const Entry& e) { return *c.filter == '\0' || e.Cat == 1; };
      if (*c.filter != '\0')
        walker->ActivateFilters(c.filter, false, false);
      else
        walker->DeactivateFilters();
      c.forward ? walker->InternalFirst() : walker->InternalLast();
      std::optional<TZDXPageItemID> at;
      bool ended = false;
      // About 200 records and one step per record, so 401 passes is ample; ended shows the walk
      // really finished.
      for (std::size_t guard = 0; guard <= 400; ++guard) {
        // The next record of the view from where the walk stood.
        auto want = model.end();
        if (c.forward) {
          for (want = at ? model.upper_bound(*at) : model.begin();
               want != model.end() && !inView(want->second); ++want) {
          }
        } else {
          // lower_bound gives the first entry not before at, so stepping back finds the nearest
          // in-view entry strictly before it. With entries (3,1), (3,2), (4,1) and at (4,1), the
          // first step back lands on (3,2).
          for (auto it = at ? model.lower_bound(*at) : model.end(); it != model.begin();) {
            --it;
            if (inView(it->second)) {
              want = it;
              break;
            }
          }
        }
        const TZDXGetRecordResult got = walker->GetRecordBuffer(c.forward ? grmNext : grmPrior);
        if (want == model.end()) {
          EXPECT_NE(got, grrOK) << "past the view: " << walker.Int(lc::fID).value_or(-1);
          ended = true;
          break;
        }
        ASSERT_EQ(got, grrOK) << "expected " << want->second.ID;
        ASSERT_EQ(walker.Int(lc::fID), want->second.ID);
        at = walker->CurrentRecordID;
        // Matching the ID alone would not prove the cursor stands on the same physical slot the
        // model expects.
        ASSERT_TRUE(at->PageNo == want->first.PageNo && at->PageItemNo == want->first.PageItemNo);
        // 0 deletes the current record, 1 its whole page, 2 a random record that may lie ahead or
        // behind, 3 nothing.
        switch (rng() % 4) {
          case 0:
            erase(*at);
            break;
          case 1: {
            // Every record of the page: the page goes.
            std::vector<TZDXPageItemID> onPage;
            // IDs are gathered first because erase removes map entries and would invalidate this
            // iterator.
            for (auto it = model.lower_bound({at->PageNo, 0});
                 it != model.end() && it->first.PageNo == at->PageNo; ++it)
              onPage.push_back(it->first);
            for (const TZDXPageItemID& id : onPage) erase(id);
            break;
          }
          case 2: {
            if (model.empty()) break;
            auto it = model.begin();
            std::advance(it, static_cast<long>(rng() % model.size()));
            erase(it->first);
            break;
          }
          default:
            break;
        }
      }
      EXPECT_TRUE(ended);
    }
  }
}
