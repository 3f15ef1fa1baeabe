// TZDXDatabase: what it does through a connected engine session: table names,
// transactions, flushing, the count of connections.
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "platform/data/DatabaseError.h"

std::int32_t TZDXDatabase::GetDBFileConnectionsCount() {
  CheckDatabaseName();
  BindSession(true);
  CheckActive();
  // Only a local session gives a count; any other handle answers 0.
  auto* local = dynamic_cast<TZDXLocalSession*>(FHandle);
  return local != nullptr ? local->GetDBFileConnectionsCount() : 0;
}

void TZDXDatabase::FlushBuffers() {
  CheckDatabaseName();
  BindSession(true);
  CheckActive();
  FHandle->FlushBuffers();
}

void TZDXDatabase::GetTablesList(data::TStringList& List) {
  // A database opened here just for the list is closed again; one already connected stays open.
  const bool wasConnected = Connected();
  if (!wasConnected) Open();
  std::vector<std::string> tables;
  // A database opened for the list closes again also when listing fails.
  TZDXReleaseSteps steps;
  steps.Run([&] {
    if (FHandle != nullptr) FHandle->GetTablesList(tables);
  });
  steps.Run([&] {
    if (!wasConnected) Close();
  });
  steps.Finish();
  // List is changed only after the listing and the close have finished, within one
  // BeginUpdate/EndUpdate pair.
  List.BeginUpdate();
  List.Clear();
  for (std::string& t : tables) List.Add(std::move(t));
  List.EndUpdate();
}

bool TZDXDatabase::TableExists(const std::string& TableName) {
  // Unlike GetTablesList, this leaves a database it opened connected.
  if (!Connected()) Open();
  return FHandle != nullptr && FHandle->TableExists(TableName);
}

void TZDXDatabase::StartTransaction() {
  CheckActive();
  // A second StartTransaction is refused here, before the handle is asked to start one.
  if (FHandle->InTransaction()) data::DatabaseError("Database is already within a transaction");
  FHandle->StartTransaction();
}

void TZDXDatabase::Commit(bool DoFlushBuffers) {
  CheckActive();
  FHandle->Commit(DoFlushBuffers);
}

void TZDXDatabase::Rollback() {
  CheckActive();
  FHandle->Rollback();
}
