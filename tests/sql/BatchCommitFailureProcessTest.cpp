// A change outside a transaction whose commit fails: the statement raises the
// error, and the batch it built is thrown away with it, so that neither the
// session's own reads nor its next change carry rows that never reached the file.
// The commit is made to fail by a file size limit, in a forked
// child (the limit is the process's) on a single-user file, where the batch's
// pages reach the file only at its commit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/access/components/ZDXQuery.h"
#include "engine/access/session/ZDXDatabase.h"
#include "platform/data/Field.h"
#include "tests/platform/ForkedChild.h"
#include "tests/sql/FileDatabaseTest.h"

namespace {

constexpr int kRows = 600;

using sqltest::Connection;

class BatchCommitFailureTest : public sqltest::FileDatabaseTest {
 protected:
  void SetUp() override {
    sqltest::FileDatabaseTest::SetUp();
    FFile = File("batch");
  }

  std::string FFile;
};

TEST_F(BatchCommitFailureTest, FailedCommitRaisesAndLeavesNoBatchBehind) {
  struct Case {
    const char* Statement;
    // Rows of T committed before the statement (copied from S).
    bool FillT;
    // The file size limit: the size before T had rows (the added pages cannot
    // grow the file), or 1 (no page of the change set reaches the file).
    bool LimitOneByte;
  };
  const Case cases[] = {
      {"INSERT INTO T SELECT * FROM S", false, false},
      {"INSERT INTO T SELECT * FROM S WHERE A < 50", false, true},
      {"DELETE FROM T", true, true},
      {"DELETE FROM T WHERE A >= 100", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Statement);
    std::filesystem::remove(FFile);
    CreateFile("batch");
    const std::string committed = c.FillT ? std::to_string(kRows) : "0";
    // The child answers "error|count|count after the next insert", or the
    // statement's missing error.
    TForkedChild child([&](const TForkedChild::Channel& parent) {
      std::string report;
      try {
        Connection mine("child", FFile, false);
        mine.Exec("CREATE TABLE S (A INTEGER, B VARCHAR(200))");
        mine.Exec("CREATE TABLE T (A INTEGER, B VARCHAR(200))");
        const std::string pad(190, 'x');
        mine.Exec("START TRANSACTION");
        for (int i = 0; i < kRows; ++i)
          mine.Exec("INSERT INTO S VALUES (" + std::to_string(i) + ", '" + pad + "')");
        mine.Exec("COMMIT");
        const auto before = std::filesystem::file_size(FFile);
        if (c.FillT) mine.Exec("INSERT INTO T SELECT * FROM S");

        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lifted{};
        ::getrlimit(RLIMIT_FSIZE, &lifted);
        rlimit tight = lifted;
        tight.rlim_cur = c.LimitOneByte ? 1 : before;
        ::setrlimit(RLIMIT_FSIZE, &tight);
        bool raised = false;
        try {
          mine.Exec(c.Statement);
        } catch (const std::exception&) {
          raised = true;
        }
        ::setrlimit(RLIMIT_FSIZE, &lifted);
        report = raised ? "error" : "success";
        report += "|" + mine.FirstRow("SELECT COUNT(*) FROM T");
        mine.Exec("INSERT INTO T VALUES (-1, 'next')");
        report += "|" + mine.FirstRow("SELECT COUNT(*) FROM T");
      } catch (const std::exception& e) {
        report = std::string("failed: ") + e.what();
      }
      for (char ch : report + "\n") parent.Send(ch);
      return 0;
    });
    ASSERT_TRUE(child.Started());
    std::string line;
    for (char ch = child.Receive(); ch != '\n' && ch != 0; ch = child.Receive()) line += ch;
    EXPECT_EQ(child.Wait(), 0);
    const std::string next = std::to_string(std::stoi(committed) + 1);
    EXPECT_EQ(line, "error|" + committed + "|" + next);

    Connection fresh("fresh", FFile);
    EXPECT_EQ(fresh.FirstRow("SELECT COUNT(*) FROM T"), next);
  }
}

}  // namespace
