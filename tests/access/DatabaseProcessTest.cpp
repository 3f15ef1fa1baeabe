// Two processes open one database file through database components.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DatabaseTestSupport.h"
#include "FakeAccessUI.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXSessions.h"
#include "tests/platform/ForkedChild.h"

namespace {

using accesstest::DatabaseFolderTest;
using accesstest::TFakeAccessUI;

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

// The end of the process frees every session, which closes or frees its database
// components, without failing, and leaves a file the program did not close fit to
// open without a repair.
TEST_F(DatabaseProcessTest, TheProcessEndClosesWhatTheProgramLeftOpen) {
  CreateFile("left.zdx");
  const std::string file = Path("left.zdx");
  TForkedChild child([&](const TForkedChild::Channel&) {
    auto* own = new TZDXSession();
    own->SetSessionName("Own");
    own->OpenDatabase("MEMORY");
    auto* db = new TZDXDatabase(own);  // never closed by the program
    db->SetDatabaseName("Left");
    db->SetDatabaseFileName(file);
    db->Open();
    db->StartTransaction();
    const int code = db->Connected() ? 7 : 1;
    std::exit(code);  // static destructors run: the end of the access components
    return code;
  });
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Wait(), 7);
  TFakeAccessUI ui;
  TZDXScopedAccessUI installed(ui);
  auto db = MakeDatabase("After", file);
  db->Open();
  EXPECT_TRUE(db->Connected());
  EXPECT_TRUE(ui.Log.empty());  // no repair question
}

}  // namespace
