// Two processes open one database file through database components.
#include <gtest/gtest.h>

#include "DatabaseTestSupport.h"
#include "engine/access/ZDXDatabase.h"
#include "tests/platform/ForkedChild.h"

namespace {

using accesstest::DatabaseFolderTest;

class DatabaseProcessTest : public DatabaseFolderTest {};

// Both processes stay connected in multi-user mode and count each other; a child
// that asks for the file exclusively while the parent holds it is refused.
// The child is forked before the parent opens anything, so it shares no open
// file with it.
TEST_F(DatabaseProcessTest, TwoProcessesOpenOneFileInMultiUserMode) {
  CreateFile("shared.zdx");
  const std::string file = Path("shared.zdx");
  TForkedChild child([&](const TForkedChild::Channel& parent) {
    if (parent.Receive() != 'g') return 1;
    auto db = MakeDatabase("Child", file);
    db->SetMultiUser(true);
    db->Open();
    parent.Send(static_cast<char>('0' + db->GetDBFileConnectionsCount()));
    if (parent.Receive() != 'c') return 2;
    db->Close();
    auto exclusive = MakeDatabase("Exclusive", file);
    exclusive->SetExclusive(true);
    try {
      exclusive->Open();
      parent.Send('o');
    } catch (const rtl::Exception&) {
      parent.Send('r');
    }
    return 0;
  });
  ASSERT_TRUE(child.Started());

  auto db = MakeDatabase("Parent", file);
  db->SetMultiUser(true);
  db->Open();
  EXPECT_EQ(db->GetDBFileConnectionsCount(), 1);
  child.Send('g');
  EXPECT_EQ(child.Receive(), '2');
  EXPECT_EQ(db->GetDBFileConnectionsCount(), 2);
  child.Send('c');
  EXPECT_EQ(child.Receive(), 'r');
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(db->GetDBFileConnectionsCount(), 1);
  db->Close();
}

}  // namespace
