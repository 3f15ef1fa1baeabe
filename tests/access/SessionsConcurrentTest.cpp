// Threads with sessions and database components of their own, and components of
// the shared default session on one file, at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "DatabaseTestSupport.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXSessions.h"

namespace {

class SessionsConcurrentTest : public accesstest::DatabaseFolderTest {};

TEST_F(SessionsConcurrentTest, ThreadsOpenAndCloseDatabasesThroughSessions) {
  CreateFile("shared.zdx");
  const std::string file = Path("shared.zdx");
  constexpr int kThreads = 4;
  constexpr int kRounds = 15;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        TZDXSession session;
        session.SetSessionName("Worker" + std::to_string(t));
        for (int r = 0; r < kRounds; ++r) {
          TZDXDatabase* memory = session.OpenDatabase("MEMORY");
          data::TStringList names;
          session.GetTableNames("TEMP", names);
          session.CloseDatabase(memory);
          session.DropConnections();

          auto db = MakeDatabase("File" + std::to_string(t), file);
          db->Open();
          db->StartTransaction();
          db->Commit(false);
          ZDXSessions()->CurrentSession();
          db->Close();
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ZDXDefaultSession()->FindDatabase("File0"), nullptr);
}

// Threads that open one session by name at the same moment all get that one
// session; none is refused as a second session of the name.
TEST(SessionsConcurrent, ThreadsOpeningOneSessionNameShareIt) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  ZDXSessions();  // the state starts before the threads do
  for (int r = 0; r < kRounds; ++r) {
    const std::string name = "Opened" + std::to_string(r);
    std::atomic<int> ready{0};
    std::vector<TZDXSession*> opened(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        try {
          opened[static_cast<std::size_t>(t)] = ZDXSessions()->OpenSession(name);
        } catch (const std::exception& e) {
          ADD_FAILURE() << e.what();
        }
      });
    }
    for (std::thread& t : threads) t.join();
    for (TZDXSession* s : opened) EXPECT_EQ(s, opened[0]) << name;
    delete opened[0];
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
