// Two processes open one database file through database components.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DatabaseTestSupport.h"
#include "FakeAccessUI.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXSessions.h"
#include "platform/rtl/Component.h"
#include "tests/platform/ForkedChild.h"

namespace {

using accesstest::DatabaseFolderTest;
using accesstest::TFakeAccessUI;

class DatabaseProcessTest : public DatabaseFolderTest {
 protected:
  // Opens File in this process as the database Name: a file left fit to open
  // asks no repair question.
  static void ExpectOpensWithoutRepair(const std::string& Name, const std::string& File) {
    TFakeAccessUI ui;
    TZDXScopedAccessUI installed(ui);
    auto db = MakeDatabase(Name, File);
    db->Open();
    EXPECT_TRUE(db->Connected());
    EXPECT_TRUE(ui.Log.empty());  // no repair question
  }
};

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
  ExpectOpensWithoutRepair("After", file);
}

// A session an owner component owns belongs to that owner, not to the list of
// sessions: when the program never frees the owner, the end of the process ends
// the session without freeing it, which closes its database components (the
// table open on it reports its close to the parent) and leaves the file fit to
// open without a repair.
TEST_F(DatabaseProcessTest, TheProcessEndEndsASessionItsOwnerLeftOpen) {
  CreateFile("owned.zdx");
  const std::string file = Path("owned.zdx");
  TForkedChild child([&](const TForkedChild::Channel& parent) {
    auto* owner = new rtl::TComponent();  // never freed by the program
    auto* session = new TZDXSession(owner);
    session->SetSessionName("Owned");
    auto* db = new TZDXDatabase(session);
    db->SetDatabaseName("LeftByOwner");
    db->SetDatabaseFileName(file);
    db->Open();
    auto* table = new TZDXTable(owner);
    table->SetSessionName("Owned");
    table->SetDatabaseName("LeftByOwner");
    table->SetTableName("T");
    table->AdvFieldDefs().Add("ID", aftAutoInc, 0, true);
    table->CreateTable();
    table->Open();
    table->AfterClose = [&parent](data::TDataSet&) { parent.Send('c'); };
    db->StartTransaction();
    const int code = db->Connected() && table->Active() ? 7 : 1;
    std::exit(code);  // static destructors run: the end of the access components
    return code;
  });
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Wait(), 7);
  EXPECT_EQ(child.Receive(), 'c');
  ExpectOpensWithoutRepair("AfterOwned", file);
}

}  // namespace
