#include "engine/storage/disk/ZDXDiskEngineJournal.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/File.h"
#include "platform/os/PowerLossPlan.h"
#include "support/TempPattern.h"
#include "support/TestScale.h"

namespace {

constexpr std::int64_t kPage = 1024;  // two sectors: a torn page is possible

using TRecovery = TZDXDiskEngineJournal::TRecovery;

// A commit of a page set: the file goes from Old to New (whole pages), page 0
// standing for the header that every commit changes.
struct TCommit {
  std::string Old;
  std::string New;
};

TCommit RandomCommit(std::mt19937& Random) {
  auto page = [&](char Fill) {
    std::string p(kPage, Fill);
    for (int i = 0; i < 8; ++i) p[Random() % kPage] = static_cast<char>(Random());
    return p;
  };
  TCommit c;
  const int old_pages = 1 + static_cast<int>(Random() % 8);
  for (int i = 0; i < old_pages; ++i) c.Old += page(static_cast<char>('a' + i));
  const int new_pages = std::max(1, old_pages + static_cast<int>(Random() % 7) - 3);
  for (int i = 0; i < new_pages; ++i) {
    const bool changed = i == 0 || i >= old_pages || Random() % 2 == 0;
    c.New += changed ? page(static_cast<char>('A' + i)) : c.Old.substr(i * kPage, kPage);
  }
  return c;
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Memory-backed where there is such a folder: the tests flush thousands of
    // times, and the fault plans, not the disk, decide what survives.
    char pattern[] = "/dev/shm/ZDXjrnlXXXXXX";
    std::string fallback = testsupport::TempPattern("ZDXjrnl");
    char* made = mkdtemp(pattern);
    if (made == nullptr) made = mkdtemp(fallback.data());
    ASSERT_NE(made, nullptr);
    dir_ = made;
    db_ = dir_ + "/data.zdx";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::unique_ptr<os::IFile> OpenDb(os::IFileSystem& Fs = os::PosixFileSystem()) {
    return Fs.Open(db_, os::TFileAccess::ReadWrite, os::TFileCreation::OpenOrCreate);
  }

  void Lay(const std::string& Content) {
    auto f = os::PosixFileSystem().Open(db_, os::TFileAccess::ReadWrite,
                                        os::TFileCreation::CreateOrTruncate);
    f->WriteAt(Content.data(), static_cast<std::int64_t>(Content.size()), 0);
    f->Sync();
    if (os::PosixFileSystem().Exists(TZDXDiskEngineJournal::PathFor(db_)))
      os::PosixFileSystem().Remove(TZDXDiskEngineJournal::PathFor(db_));
  }

  std::string Content() {
    auto f = os::PosixFileSystem().Open(db_, os::TFileAccess::Read,
                                        os::TFileCreation::OpenExisting);
    std::string s(static_cast<std::size_t>(f->Size()), '\0');
    f->ReadExactAt(s.data(), static_cast<std::int64_t>(s.size()), 0);
    return s;
  }

  // The commit protocol of the page manager, on raw pages: before-images of every
  // page overwritten or cut off, Seal, writes, truncation, flush, Finish.
  static void Commit(os::IFile& Db, TZDXDiskEngineJournal& Journal, const TCommit& C) {
    const auto old_size = static_cast<std::int64_t>(C.Old.size());
    const auto new_size = static_cast<std::int64_t>(C.New.size());
    Journal.Begin(Db, old_size);
    std::string page(kPage, '\0');
    for (std::int64_t at = 0; at < old_size; at += kPage) {
      if (at < new_size && C.Old.compare(at, kPage, C.New, at, kPage) == 0) continue;
      Db.ReadExactAt(page.data(), kPage, at);
      Journal.Add(at, page.data(), static_cast<std::int32_t>(kPage));
    }
    Journal.Seal();
    for (std::int64_t at = 0; at < new_size; at += kPage)
      if (at >= old_size || C.Old.compare(at, kPage, C.New, at, kPage) != 0)
        Db.WriteAt(C.New.data() + at, kPage, at);
    if (new_size < old_size) Db.Truncate(new_size);
    Db.Sync();
    Journal.Finish();
  }

  TRecovery Recover(bool ReadOnly = false) {
    auto f = os::PosixFileSystem().Open(
        db_, ReadOnly ? os::TFileAccess::Read : os::TFileAccess::ReadWrite,
        os::TFileCreation::OpenExisting);
    return TZDXDiskEngineJournal::Recover(*f, db_, ReadOnly);
  }

  // Runs C through a fault file system whose plan stops at the K-th operation of
  // kind Op; answers whether the commit stopped.
  bool RunStopped(const TCommit& C, const std::shared_ptr<os::TFaultPlan>& Plan,
                  os::TFileOperation Op, std::uint64_t K) {
    Lay(C.Old);
    if (kept_journal_) KeepJournal(C.Old);
    os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), Plan);
    os::ScopedFileSystem scoped(faults);
    Plan->Arm(Op, K, os::TFault::Stop);
    auto db = OpenDb(faults);
    TZDXDiskEngineJournal journal(db_, 0, 0, record_buffer_);
    try {
      Commit(*db, journal, C);
      return false;
    } catch (const os::EFaultStop&) {
      return true;
    }
  }

  // Leaves the journal of two earlier commits (Old to a longer content and back, so
  // its records are of other bytes and reach further than the next commit's), as
  // every commit but a file's first finds it.
  void KeepJournal(const std::string& Old) {
    std::string other;
    for (std::size_t at = 0; at < Old.size() + 2 * kPage; at += kPage)
      other += std::string(kPage, static_cast<char>('0' + at / kPage % 10));
    auto db = OpenDb();
    TZDXDiskEngineJournal journal(db_, 0, 0, record_buffer_);
    Commit(*db, journal, {Old, other});
    Commit(*db, journal, {other, Old});
  }

  std::string dir_;
  std::string db_;
  // Commits find the journal an earlier one left (KeepJournal).
  bool kept_journal_ = false;
  // Small buffers have a journal written in pieces before its header.
  std::size_t record_buffer_ = TZDXDiskEngineJournal::DefaultRecordBufferSize;
};

// Operations a whole commit of C issues.
std::uint64_t CountOps(JournalTest& T, const TCommit& C, os::TFileOperation Op,
                       const std::function<bool(const TCommit&, const std::shared_ptr<os::TFaultPlan>&,
                                                os::TFileOperation, std::uint64_t)>& Run) {
  (void)T;
  auto plan = std::make_shared<os::TFaultPlan>();
  EXPECT_FALSE(Run(C, plan, Op, 1u << 30));
  return plan->Count(Op);
}

}  // namespace

TEST_F(JournalTest, EveryStopAndPowerLossLeavesTheOldOrTheNewPages) {
  std::mt19937 random(20261212);
  const int commits = ScaledRounds(24);
  auto run = [this](const TCommit& C, const std::shared_ptr<os::TFaultPlan>& Plan,
                    os::TFileOperation Op, std::uint64_t K) { return RunStopped(C, Plan, Op, K); };
  int olds = 0, news = 0;
  for (int n = 0; n < commits; ++n) {
    const TCommit c = RandomCommit(random);
    record_buffer_ = n % 2 == 0 ? TZDXDiskEngineJournal::DefaultRecordBufferSize : 2 * kPage + 100;
    kept_journal_ = n % 4 >= 2;
    for (os::TFileOperation op : {os::TFileOperation::Write, os::TFileOperation::Sync}) {
      const std::uint64_t total = CountOps(*this, c, op, run);
      ASSERT_GT(total, 0u);
      EXPECT_EQ(Content(), c.New);
      for (std::uint64_t k = 1; k <= total; ++k) {
        for (int loss = 0; loss < 3; ++loss) {
          SCOPED_TRACE("commit " + std::to_string(n) + " op " + std::to_string(int(op)) + " k " +
                       std::to_string(k) + " loss " + std::to_string(loss));
          std::shared_ptr<os::TFaultPlan> plan;
          std::shared_ptr<os::TPowerLossPlan> power;
          if (loss == 0) {
            plan = std::make_shared<os::TFaultPlan>();
          } else {
            power = std::make_shared<os::TPowerLossPlan>(n * 1000 + k * 10 + loss, 512);
            plan = power;
          }
          ASSERT_TRUE(RunStopped(c, plan, op, k));
          if (power) power->LosePower(loss == 1 ? os::TPowerLoss::DropAll : os::TPowerLoss::Tear);
          Recover();
          const std::string after = Content();
          ASSERT_TRUE(after == c.Old || after == c.New);
          (after == c.Old ? olds : news)++;
          // Recovery leaves nothing behind: a second one finds no journal.
          EXPECT_EQ(Recover(), TRecovery::None);
        }
      }
    }
  }
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
}

TEST_F(JournalTest, FailedWriteRollsBackAndWorkGoesOn) {
  std::mt19937 random(7);
  for (os::TFault fault : {os::TFault::NoSpace, os::TFault::IOError, os::TFault::ShortWrite}) {
    // Two rounds at least: the second writes its journal in pieces.
    for (int n = 0; n < std::max(2, ScaledRounds(8)); ++n) {
      const TCommit c = RandomCommit(random);
      // Every second journal is written in pieces: a rollback reads its images back.
      const std::size_t buffer =
          n % 2 == 0 ? TZDXDiskEngineJournal::DefaultRecordBufferSize : 2 * kPage + 100;
      Lay(c.Old);
      os::TFaultInjectingFileSystem probe;
      {
        os::ScopedFileSystem scoped(probe);
        auto db = OpenDb(probe);
        TZDXDiskEngineJournal journal(db_, 0, 0, buffer);
        Commit(*db, journal, c);
      }
      const std::uint64_t writes = probe.Plan().Count(os::TFileOperation::Write);
      for (std::uint64_t k = 1; k <= writes; ++k) {
        Lay(c.Old);
        os::TFaultInjectingFileSystem faults;
        os::ScopedFileSystem scoped(faults);
        auto db = OpenDb(faults);
        TZDXDiskEngineJournal journal(db_, 0, 0, buffer);
        faults.Plan().Arm(os::TFileOperation::Write, k, fault);
        // The last write zeroes the journal's header after the commit is durable: the
        // journal is emptied instead, and the commit stands.
        const bool invalidation = k == writes;
        try {
          Commit(*db, journal, c);
          EXPECT_TRUE(invalidation) << "no error at write " << k;
        } catch (const os::EOSError& e) {
          EXPECT_FALSE(invalidation);
          EXPECT_TRUE(e.ErrorCode == ENOSPC || e.ErrorCode == EIO);
          journal.RollBack(*db);
        }
        EXPECT_FALSE(journal.Active());
        EXPECT_EQ(Recover(), TRecovery::None);
        if (invalidation) {
          ASSERT_EQ(Content(), c.New);
          continue;
        }
        ASSERT_EQ(Content(), c.Old) << "write " << k;
        // The same connection commits again once the disk has room.
        Commit(*db, journal, c);
        ASSERT_EQ(Content(), c.New);
      }
    }
  }
}

TEST_F(JournalTest, HotJournalNeedsItsWriterGoneAndAWritableFile) {
  const std::string old_content(3 * kPage, 'o');
  Lay(old_content);
  auto db = OpenDb();
  auto journal = std::make_unique<TZDXDiskEngineJournal>(db_);
  journal->Begin(*db, 3 * kPage);
  journal->Add(kPage, old_content.data(), static_cast<std::int32_t>(kPage));
  journal->Add(0, old_content.data(), static_cast<std::int32_t>(kPage));
  journal->Add(2 * kPage, old_content.data(), static_cast<std::int32_t>(kPage));
  journal->Seal();
  const std::string half(kPage, 'x');
  db->WriteAt(half.data(), kPage, kPage);
  db->Truncate(2 * kPage + 100);
  db->WriteAt(half.data(), kPage, 4 * kPage);

  // Its writer still holds the lock: not hot.
  EXPECT_EQ(Recover(), TRecovery::InUse);
  EXPECT_EQ(Recover(true), TRecovery::InUse);
  journal.reset();  // the writer dies

  try {
    Recover(true);
    ADD_FAILURE() << "a read-only opener cannot roll back";
  } catch (const EZDXException& e) {
    EXPECT_EQ(e.NativeError, ZDXErrJournalHotReadOnly.Code);
    EXPECT_NE(std::string(e.what()).find(db_), std::string::npos);
  }
  EXPECT_EQ(Recover(), TRecovery::RolledBack);
  EXPECT_EQ(Content(), old_content);
  EXPECT_EQ(Recover(), TRecovery::None);
}

TEST_F(JournalTest, BeginRollsBackAHotJournalFirst) {
  const TCommit first{std::string(2 * kPage, 'a'), std::string(3 * kPage, 'b')};
  Lay(first.Old);
  {
    auto db = OpenDb();
    TZDXDiskEngineJournal journal(db_);
    journal.Begin(*db, 2 * kPage);
    journal.Add(0, first.Old.data(), static_cast<std::int32_t>(2 * kPage));
    journal.Seal();
    db->WriteAt(first.New.data(), 3 * kPage, 0);
  }  // crashed mid-commit
  auto db = OpenDb();
  TZDXDiskEngineJournal journal(db_);
  const TCommit second{first.Old, std::string(kPage, 'c')};
  Commit(*db, journal, second);
  EXPECT_EQ(Content(), second.New);
}

TEST_F(JournalTest, TornOrDamagedJournalIsIgnored) {
  const std::string content(2 * kPage, 'k');
  const std::string jpath = TZDXDiskEngineJournal::PathFor(db_);
  // Sealed journals with one byte damaged (header, record head, record bytes) or
  // cut short, and bytes that are no journal at all.
  std::string sealed;
  {
    Lay(content);
    auto db = OpenDb();
    TZDXDiskEngineJournal journal(db_);
    journal.Begin(*db, 2 * kPage);
    journal.Add(0, std::string(kPage, 'z').data(), static_cast<std::int32_t>(kPage));
    journal.Seal();
    auto j = os::PosixFileSystem().Open(jpath, os::TFileAccess::Read,
                                        os::TFileCreation::OpenExisting);
    sealed.resize(static_cast<std::size_t>(j->Size()));
    j->ReadExactAt(sealed.data(), static_cast<std::int64_t>(sealed.size()), 0);
  }
  std::vector<std::string> damaged;
  for (std::size_t at : {std::size_t{3}, std::size_t{14}, std::size_t{20}, std::size_t{41},
                         std::size_t{50}, std::size_t{60}, sealed.size() - 1}) {
    std::string d = sealed;
    d[at] ^= 0x10;
    damaged.push_back(d);
  }
  damaged.push_back(sealed.substr(0, sealed.size() - 1));
  damaged.push_back(sealed.substr(0, 30));
  damaged.push_back(std::string(4, '\0'));
  // Invalidated but torn: zeros over the end of the header.
  damaged.push_back(sealed.substr(0, 20) + std::string(20, '\0') + sealed.substr(40));
  for (const std::string& d : damaged) {
    Lay(content);
    auto j = os::PosixFileSystem().Open(jpath, os::TFileAccess::Write,
                                        os::TFileCreation::CreateOrTruncate);
    j->WriteAt(d.data(), static_cast<std::int64_t>(d.size()), 0);
    j.reset();
    EXPECT_EQ(Recover(true), TRecovery::Ignored);
    EXPECT_EQ(Recover(), TRecovery::Ignored);
    EXPECT_EQ(Content(), content);
    EXPECT_EQ(Recover(), TRecovery::None);
  }
  // Invalidated (its header zeroed, the rest left): nothing to do, and it is kept.
  {
    Lay(content);
    auto j = os::PosixFileSystem().Open(jpath, os::TFileAccess::Write,
                                        os::TFileCreation::CreateOrTruncate);
    const std::string invalidated = std::string(TZDXDiskEngineJournal::HeaderSize, '\0') +
                                    sealed.substr(TZDXDiskEngineJournal::HeaderSize);
    j->WriteAt(invalidated.data(), static_cast<std::int64_t>(invalidated.size()), 0);
    j.reset();
    EXPECT_EQ(Recover(true), TRecovery::None);
    EXPECT_EQ(Recover(), TRecovery::None);
    EXPECT_EQ(Content(), content);
    EXPECT_EQ(std::filesystem::file_size(jpath), sealed.size());
  }
  // The undamaged one is rolled back (its image of page 0 is 'z').
  Lay(content);
  {
    auto j = os::PosixFileSystem().Open(jpath, os::TFileAccess::Write,
                                        os::TFileCreation::CreateOrTruncate);
    j->WriteAt(sealed.data(), static_cast<std::int64_t>(sealed.size()), 0);
  }
  EXPECT_EQ(Recover(), TRecovery::RolledBack);
  EXPECT_EQ(Content(), std::string(kPage, 'z') + std::string(kPage, 'k'));
}

// A finished commit zeroes the journal's header and keeps the file, so that the next
// commit writes within it (no change of size for the file system to commit); a
// journal larger than KeptSize is emptied instead.
TEST_F(JournalTest, FinishKeepsASmallJournalWithItsHeaderZeroed) {
  const std::string jpath = TZDXDiskEngineJournal::PathFor(db_);
  struct TCase {
    std::int64_t Pages;
    bool Kept;
  };
  const std::int64_t large = TZDXDiskEngineJournal::KeptSize / kPage + 1;
  for (const TCase& c : {TCase{3, true}, TCase{large, false}}) {
    SCOPED_TRACE(c.Pages);
    const TCommit commit{std::string(static_cast<std::size_t>(c.Pages * kPage), 'p'),
                         std::string(static_cast<std::size_t>(c.Pages * kPage), 'q')};
    Lay(commit.Old);
    auto db = OpenDb();
    TZDXDiskEngineJournal journal(db_);
    Commit(*db, journal, commit);
    const auto size = std::filesystem::file_size(jpath);
    if (c.Kept) {
      EXPECT_GT(size, static_cast<std::uintmax_t>(c.Pages * kPage));
      auto j = os::PosixFileSystem().Open(jpath, os::TFileAccess::Read,
                                          os::TFileCreation::OpenExisting);
      std::string head(TZDXDiskEngineJournal::HeaderSize, 'x');
      j->ReadExactAt(head.data(), static_cast<std::int64_t>(head.size()), 0);
      EXPECT_EQ(head, std::string(TZDXDiskEngineJournal::HeaderSize, '\0'));
      EXPECT_FALSE(TZDXDiskEngineJournal::HoldsContent(*j));
    } else {
      EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(Recover(), TRecovery::None);
    EXPECT_EQ(Content(), commit.New);
    // The next commit over it, and one back.
    Commit(*db, journal, {commit.New, commit.Old});
    EXPECT_EQ(Content(), commit.Old);
  }
}
