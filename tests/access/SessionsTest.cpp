// The session registry, the default session, automatic names, the session lock
// and the temporary database components a session makes on demand.
#include "engine/access/session/ZDXSessions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/base/ZDXDatabaseDataSet.h"
#include "engine/access/base/ZDXEngineError.h"
#include "platform/data/DatabaseError.h"
#include "support/TestSupport.h"
#include "support/ZDXTestSupport.h"

namespace {

using testsupport::RaisedMessage;

std::string SessionErrorOf(const std::function<void()>& Action) {
  return RaisedMessage<data::EDatabaseError>(Action);
}

TEST(Sessions, EmptyNameAndAnyLetterCaseFindTheDefaultSession) {
  TZDXSessionList& list = *ZDXSessions();
  TZDXSession* def = ZDXDefaultSession();
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->SessionName(), "Default");
  EXPECT_TRUE(def->IsDefault());
  EXPECT_EQ(list.Sessions(0), def);
  for (const char* name : {"", "Default", "DEFAULT", "default"}) {
    EXPECT_EQ(list.FindSession(name), def) << name;
    EXPECT_EQ(list.GetSessionByName(name), def) << name;
  }
  EXPECT_EQ(list.FindSession("Nobody"), nullptr);
  EXPECT_EQ(testsupport::RaisedText([&] { list.GetSessionByName("Nobody"); }),
            "Invalid session name 'Nobody' - Native error: 20002");
}

TEST(Sessions, OpenSessionMakesAnActiveSessionOnceAndFindsItThen) {
  TZDXSessionList& list = *ZDXSessions();
  const int before = list.Count();
  TZDXSession* s = list.OpenSession("Reports");
  std::unique_ptr<TZDXSession> owned(s);
  EXPECT_TRUE(s->Active());
  EXPECT_EQ(s->SessionName(), "Reports");
  EXPECT_FALSE(s->IsDefault());
  EXPECT_TRUE(ZDXDefaultSession()->Active());  // activated first
  EXPECT_EQ(list.OpenSession("REPORTS"), s);
  EXPECT_EQ(list.Count(), before + 1);
  data::TStringList names;
  list.GetSessionNames(names);
  EXPECT_EQ(names.Strings(0), "Default");
  EXPECT_EQ(names.Strings(names.Count() - 1), "Reports");
  // Activation alone leaves the current session as it was; using the handle
  // makes the session current.
  EXPECT_EQ(list.CurrentSession(), ZDXDefaultSession());
  s->Handle();
  EXPECT_EQ(list.CurrentSession(), s);
  list.SetCurrentSession(ZDXDefaultSession());
  EXPECT_EQ(list.CurrentSession(), ZDXDefaultSession());
  owned.reset();
  EXPECT_EQ(list.Count(), before);
  EXPECT_EQ(list.FindSession("Reports"), nullptr);
}

TEST(Sessions, NamingRules) {
  TZDXSession s;
  s.SetName("Session1");
  EXPECT_EQ(SessionErrorOf([&] { s.Open(); }), "Session1: Session name missing");
  EXPECT_EQ(SessionErrorOf([&] { s.SetSessionName("default"); }),
            "Session1: Duplicate session name 'default'");
  s.SetSessionName("Mine");
  s.Open();
  EXPECT_EQ(SessionErrorOf([&] { s.SetSessionName("Other"); }),
            "Session1: Cannot perform this operation on an active session");
  EXPECT_EQ(SessionErrorOf([&] { s.SetAutoSessionName(true); }),
            "Session1: Cannot perform this operation on an active session");
  s.Close();
  s.SetSessionName("Other");
  EXPECT_EQ(s.SessionName(), "Other");
}

// The only test that takes automatic numbers: they are process-wide.
TEST(Sessions, AutomaticNamesTakeTheLowestFreeNumber) {
  rtl::TComponent form1, form2, form3, form4;
  form1.SetName("Form1");
  form2.SetName("Form2");
  form3.SetName("Form3");
  form4.SetName("Form4");
  auto* s1 = new TZDXSession(&form1);
  s1->SetName("Session1");
  s1->SetAutoSessionName(true);
  EXPECT_EQ(s1->SessionName(), "Session1_1");
  auto* s2 = new TZDXSession(&form2);
  s2->SetName("S");
  s2->SetAutoSessionName(true);
  EXPECT_EQ(s2->SessionName(), "S_2");
  s2->SetName("Renamed");
  EXPECT_EQ(s2->SessionName(), "Renamed_2");
  EXPECT_EQ(SessionErrorOf([&] { s2->SetSessionName("X"); }),
            "Renamed: Cannot modify SessionName while AutoSessionName is enabled");

  s1->SetAutoSessionName(false);
  auto* s3 = new TZDXSession(&form3);
  s3->SetName("T");
  s3->SetAutoSessionName(true);
  EXPECT_EQ(s3->SessionName(), "T_1");

  // Destroying a session keeps its number taken.
  delete s3;
  auto* s4 = new TZDXSession(&form4);
  s4->SetName("U");
  s4->SetAutoSessionName(true);
  EXPECT_EQ(s4->SessionName(), "U_3");

  // A second session on an owner whose session names itself is refused, and so is
  // automatic naming with two sessions on one owner.
  EXPECT_EQ(SessionErrorOf([&] { TZDXSession refused(&form4); }),
            "Cannot add a session to the form or data-module while session 'U' has AutoSessionName "
            "enabled");
  auto* second = new TZDXSession(&form1);
  EXPECT_EQ(SessionErrorOf([&] { s1->SetAutoSessionName(true); }),
            "Cannot enable AutoSessionName property with more than one session on a form or "
            "data-module");
  delete second;
}

// A session that names itself hands the name to the database components of its owner.
TEST(Sessions, AutomaticNameReachesTheOwnersDatabaseComponents) {
  rtl::TComponent form;
  form.SetName("FormDb");
  auto* db = new TZDXDatabase(&form);
  db->SetName("Database1");
  EXPECT_EQ(db->SessionName(), "Default");
  auto* s = new TZDXSession(&form);
  s->SetName("Session");
  s->SetAutoSessionName(true);
  EXPECT_EQ(db->SessionName(), s->SessionName());
  EXPECT_EQ(db->Session(), s);
  EXPECT_EQ(s->FindDatabase(""), nullptr);
}

TEST(Sessions, SessionLockIsReentrantAndExcludesOtherThreads) {
  TZDXSession& def = *ZDXDefaultSession();
  def.LockSession();
  def.LockSession();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    entered = ZDXSessionLock().try_lock();
    if (entered) ZDXSessionLock().unlock();
  });
  other.join();
  EXPECT_FALSE(entered);
  def.UnlockSession();
  def.UnlockSession();
  std::thread after([&] {
    entered = ZDXSessionLock().try_lock();
    if (entered) ZDXSessionLock().unlock();
  });
  after.join();
  EXPECT_TRUE(entered);
}

TEST(Sessions, ManagerOfTheDefaultSession) {
  TZDXSession& def = *ZDXDefaultSession();
  def.Open();
  TZDXSessionComponentManager* manager = def.Handle();
  EXPECT_EQ(GetCurrentSessionManager(), manager);
  def.Close();
  EXPECT_FALSE(def.Active());
  EXPECT_EQ(testsupport::RaisedText([] { GetCurrentSessionManager(); }),
            "Database Engine is not initialized - Native error: 20007");
  // Any use of the session starts it again.
  def.LockSession();
  def.UnlockSession();
  EXPECT_TRUE(def.Active());
  EXPECT_NE(GetCurrentSessionManager(), nullptr);
}

// A session of its own, removed at the end of each test.
class SessionDatabases : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<TZDXSession>();
    session_->SetSessionName("Temporaries");
  }
  std::unique_ptr<TZDXSession> session_;
};

TEST_F(SessionDatabases, OpenDatabaseMakesATemporarySilentComponentAndCountsReferences) {
  TZDXSession& s = *session_;
  std::vector<std::string> events;
  s.OnDBNotify = [&](TZDXDatabaseEvent e, TZDXDatabase& db) {
    events.push_back(std::to_string(e) + " " + db.DatabaseName());
  };
  TZDXDatabase* db = s.OpenDatabase("MEMORY");
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(s.Active());
  EXPECT_TRUE(db->Temporary());
  EXPECT_TRUE(db->SilentMode());
  EXPECT_TRUE(db->Connected());
  EXPECT_EQ(db->RefCount(), 1);
  // Held by the session alone: it has no component owner that could free it too.
  EXPECT_EQ(db->Owner(), nullptr);
  EXPECT_EQ(db->Session(), &s);
  EXPECT_EQ(s.OpenDatabase("memory"), db);
  EXPECT_EQ(db->RefCount(), 2);
  s.CloseDatabase(db);
  s.CloseDatabase(db);
  // KeepConnections (the default): kept open without references.
  EXPECT_EQ(db->RefCount(), 0);
  EXPECT_TRUE(db->Connected());
  EXPECT_EQ(s.FindDatabase("MEMORY"), db);
  s.DropConnections();
  EXPECT_EQ(s.FindDatabase("MEMORY"), nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"2 ", "0 MEMORY", "1 MEMORY", "3 MEMORY"}));

  s.SetKeepConnections(false);
  db = s.OpenDatabase("TEMP");
  EXPECT_FALSE(db->KeepConnection());
  s.CloseDatabase(db);
  EXPECT_EQ(s.FindDatabase("TEMP"), nullptr);
  EXPECT_EQ(s.DatabaseCount(), 0);
}

TEST_F(SessionDatabases, DeactivationFreesTemporaryAndClosesPermanentComponents) {
  TZDXSession& s = *session_;
  TZDXDatabase* temp = s.OpenDatabase("TEMP");
  ASSERT_TRUE(temp->Connected());
  TZDXDatabase permanent;
  permanent.SetSessionName("Temporaries");
  permanent.SetDatabaseName("Kept");
  permanent.BindSession(false);
  EXPECT_EQ(permanent.Session(), &s);
  EXPECT_EQ(s.DatabaseCount(), 2);
  data::TStringList names;
  s.GetDatabaseNames(names);
  EXPECT_EQ(names.CommaText(), "Kept,TEMP");
  s.Close();
  EXPECT_EQ(s.DatabaseCount(), 1);
  EXPECT_EQ(s.Databases(0), &permanent);
  EXPECT_FALSE(permanent.Connected());
  // The session goes first: the component falls back on the default session.
  session_.reset();
  EXPECT_EQ(permanent.Session(), ZDXDefaultSession());
  EXPECT_EQ(permanent.SessionName(), "");
}

// A dataset that, as the dataset components do, gives its reference back to the
// session when its database component disconnects it.
struct ReferenceHolder : IZDXDatabaseDataSet {
  explicit ReferenceHolder(TZDXDatabase& Db) : db(&Db) { db->RegisterDataSet(this); }
  void Disconnect() override {
    TZDXDatabase* held = db;
    db = nullptr;
    held->UnregisterDataSet(this);
    held->Session()->CloseDatabase(held);
  }
  bool IsQuery() const override { return false; }
  const std::string& SessionName() const override { return session; }
  void SetSessionName(const std::string& Value) override { session = Value; }
  void StoreSessionName(const std::string& Value) override { session = Value; }
  TZDXDatabase* db;
  std::string session;
};

// Closing a temporary component whose datasets hold its last references: it is
// neither freed nor closed again while it disconnects them, and goes with the
// next clean-up.
TEST_F(SessionDatabases, CloseWhileDatasetsHoldTheLastReferences) {
  TZDXSession& s = *session_;
  s.SetKeepConnections(false);
  TZDXDatabase* db = s.OpenDatabase("MEMORY");
  ReferenceHolder first(*db), second(*s.OpenDatabase("MEMORY"));
  ASSERT_EQ(db->RefCount(), 2);
  int closes = 0;
  s.OnDBNotify = [&](TZDXDatabaseEvent e, TZDXDatabase&) { closes += e == dbClose ? 1 : 0; };
  db->Close();
  s.OnDBNotify = nullptr;
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(first.db, nullptr);
  EXPECT_EQ(second.db, nullptr);
  ASSERT_EQ(s.FindDatabase("MEMORY"), db);
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(db->DataSetCount(), 0);
  EXPECT_EQ(db->RefCount(), 0);
  s.DropConnections();
  EXPECT_EQ(s.FindDatabase("MEMORY"), nullptr);
}

// A temporary component has one owner, the session that holds it: one moved to
// another session stays when its former session goes, and the new one frees it.
TEST_F(SessionDatabases, ATemporaryComponentMovedToAnotherSessionIsHeldThere) {
  auto other = std::make_unique<TZDXSession>();
  other->SetSessionName("Other");
  TZDXDatabase* db = session_->OpenDatabase("MEMORY");
  session_->CloseDatabase(db);
  db->Close();
  db->SetSessionName("Other");
  ASSERT_EQ(db->Session(), other.get());
  session_.reset();
  EXPECT_EQ(other->FindDatabase("MEMORY"), db);
  other->DropConnections();
  EXPECT_EQ(other->FindDatabase("MEMORY"), nullptr);
  EXPECT_EQ(other->DatabaseCount(), 0);
}

TEST_F(SessionDatabases, FailedOpenFreesTheComponentItMade) {
  TZDXSession& s = *session_;
  // No file behind the name: the engine refuses, and the component goes.
  for (const char* name : {"", "NoSuchDatabase"}) {
    EXPECT_THROW(s.OpenDatabase(name), rtl::Exception) << name;
    EXPECT_EQ(s.DatabaseCount(), 0) << name;
  }
}

TEST_F(SessionDatabases, TableNamesOfATemporaryDatabase) {
  TZDXSession& s = *session_;
  s.SetKeepConnections(false);
  data::TStringList list;
  list.Add("stale");
  s.GetTableNames("MEMORY", list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(s.DatabaseCount(), 0);  // opened for the call only
  list.Add("stale");
  s.GetTableNames("", list);
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
