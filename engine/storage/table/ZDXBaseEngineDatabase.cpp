// TZDXDatabaseData: sessions, table objects, commit and rollback of one database.
#include <algorithm>

#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/btree/ZDXPage.h"
#include "platform/os/ProcessIdentity.h"
#include "platform/text/CaseMap.h"

// Records the id of the process that created the object, for MadeInThisProcess to compare against
// later.
TZDXDatabaseData::TZDXDatabaseData() : FMadeInProcess(os::CurrentProcessID()) {}

bool TZDXDatabaseData::MadeInThisProcess() const {
  return FMadeInProcess == os::CurrentProcessID();
}

TZDXDatabaseData::~TZDXDatabaseData() {
  FreeTableDataList();
}

// Holds FCSect while each table is destroyed, so no other thread sees the list mid-teardown.
void TZDXDatabaseData::FreeTableDataList() {
  std::lock_guard guard(FCSect);
  while (!FTableDataList.empty()) {
    // Out of the list before it is destroyed: a destructor that searches the list
    // finds no object half gone.
    std::unique_ptr<TZDXTableData> first = std::move(FTableDataList.front());
    FTableDataList.erase(FTableDataList.begin());
    first.reset();
  }
}

TZDXTableData* TZDXDatabaseData::AddTableData(std::unique_ptr<TZDXTableData> TableData) {
  std::lock_guard guard(FCSect);
  FTableDataList.push_back(std::move(TableData));
  return FTableDataList.back().get();
}

// Each table is destroyed after the lock is released; a pointer that is not in the list does
// nothing.
void TZDXDatabaseData::FreeTableData(TZDXTableData* TableData) {
  std::unique_ptr<TZDXTableData> taken;
  {
    std::lock_guard guard(FCSect);
    auto it = std::find_if(FTableDataList.begin(), FTableDataList.end(),
                           [&](const auto& t) { return t.get() == TableData; });
    if (it == FTableDataList.end()) return;
    taken = std::move(*it);
    FTableDataList.erase(it);
  }
  taken.reset();
}

// GetTablesList locks FCSect again on the same thread, so this lock has to be re-entrant. Names
// are matched without regard to letter case.
bool TZDXDatabaseData::TableExists(const std::string& TableName) {
  std::lock_guard guard(FCSect);
  std::vector<std::string> list;
  GetTablesList(list);
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& name) { return text::SameUpperCase(name, TableName); });
}

void TZDXDatabaseData::ConnectSession(TZDXBaseSession* Session) {
  std::lock_guard guard(FCSect);
  FSessionList.push_back(Session);
  // Every connected session gets id 0 here.
  Session->SetSessionID(0);
}

void TZDXDatabaseData::DisconnectSession(TZDXBaseSession* Session) {
  std::lock_guard guard(FCSect);
  auto it = std::find(FSessionList.begin(), FSessionList.end(), Session);
  if (it != FSessionList.end()) FSessionList.erase(it);
}

bool TZDXDatabaseData::HasSessions() {
  std::lock_guard guard(FCSect);
  return !FSessionList.empty();
}

// Appends to List without clearing it first, so the caller passes an empty vector.
void TZDXDatabaseData::GetTablesList(std::vector<std::string>& List) {
  std::lock_guard guard(FCSect);
  for (const auto& t : FTableDataList) List.push_back(t->TableName());
}

void TZDXDatabaseData::CreateDatabase() {}

TZDXTableData* TZDXDatabaseData::FindTableData(TZDXCursor* Cursor) {
  std::lock_guard guard(FCSect);
  const std::string& wanted = Cursor->TableName();
  // Names are unique in any letter case: a cursor names its table as it is
  // listed as a rule, and the exact name is found before letter case is folded.
  for (const auto& t : FTableDataList)
    if (t->TableName() == wanted) return t.get();
  for (const auto& t : FTableDataList)
    if (text::SameUpperCase(t->TableName(), wanted)) return t.get();
  return nullptr;
}

// Lookup and creation happen under one lock, so two callers cannot both create the same table.
TZDXTableData* TZDXDatabaseData::FindOrCreateTableData(TZDXCursor* Cursor) {
  std::lock_guard guard(FCSect);
  TZDXTableData* t = FindTableData(Cursor);
  return t != nullptr ? t : CreateTableData(Cursor);
}

// The flush flag is ignored. Only the page manager's changes for this session are applied, and
// nothing happens when there is no page manager.
void TZDXDatabaseData::Commit(std::int32_t SessionID, bool) {
  std::lock_guard guard(FCSect);
  if (FPageManager != nullptr) FPageManager->ApplyChanges(SessionID);
}

// Besides the page changes, each table object also rolls back its own state for the session.
void TZDXDatabaseData::Rollback(std::int32_t SessionID) {
  std::lock_guard guard(FCSect);
  if (FPageManager != nullptr) FPageManager->CancelChanges(SessionID);
  for (const auto& t : FTableDataList) t->Rollback(SessionID);
}

void TZDXDatabaseData::CommitSession(TZDXBaseSession& Session, bool DoFlushBuffers) {
  Commit(Session.SessionID(), DoFlushBuffers);
}

void TZDXDatabaseData::RollbackSession(TZDXBaseSession& Session) {
  Rollback(Session.SessionID());
}

// Always reports the transaction as intact.
bool TZDXDatabaseData::TransactionBroken(const TZDXBaseSession&) { return false; }

void TZDXDatabaseData::FlushBuffers() {}
