// The dataset's provider support (statements and transactions a data provider
// runs through it), the projection of its fields, and the provider query seam.
#include <atomic>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/dataset/ZDXDataSet.h"
#include "engine/access/base/ZDXDataSetErrors.h"
#include "engine/access/dataset/ZDXProviderQuery.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/table/ZDXBaseSession.h"

namespace {

std::atomic<TZDXProviderQueryFactory> providerQueryFactory{nullptr};

// The database flag of a provider transaction.
constexpr int kProviderTransactionFlag = 10;

}  // namespace

TZDXProviderQueryFactory ZDXSetProviderQueryFactory(TZDXProviderQueryFactory Factory) {
  return providerQueryFactory.exchange(Factory);
}

TZDXProviderQueryFactory ZDXProviderQueryFactory() { return providerQueryFactory.load(); }

// --- statements ----------------------------------------------------------------------

namespace {

// A new query of the registered factory on Database, and Runner its statement
// runner; nullptr (and Runner nullptr) without a query component.
std::unique_ptr<data::TDataSet> NewProviderQuery(const TZDXProviderQueryDatabase& Database,
                                                 IZDXProviderQuery*& Runner) {
  Runner = nullptr;
  const TZDXProviderQueryFactory factory = ZDXProviderQueryFactory();
  if (factory == nullptr) return nullptr;
  std::unique_ptr<data::TDataSet> query = factory(Database);
  Runner = dynamic_cast<IZDXProviderQuery*>(query.get());
  return Runner != nullptr ? std::move(query) : nullptr;
}

}  // namespace

int TZDXDataSet::PSExecuteStatement(const std::string& ASQL, data::TParams* AParams) {
  IZDXProviderQuery* runner = nullptr;
  const std::unique_ptr<data::TDataSet> query =
      NewProviderQuery({FDatabaseName, FSessionName, FInMemory}, runner);
  // Without a query component, the framework's answer: SQL is not supported.
  if (runner == nullptr) return data::TDataSet::PSExecuteStatement(ASQL, AParams);
  return runner->ExecuteStatement(ASQL, AParams, false);
}

int TZDXDataSet::PSExecuteStatement(const std::string& ASQL, data::TParams* AParams,
                                    std::unique_ptr<data::TDataSet>& ResultSet) {
  IZDXProviderQuery* runner = nullptr;
  std::unique_ptr<data::TDataSet> query =
      NewProviderQuery({FDatabaseName, FSessionName, FInMemory}, runner);
  if (runner == nullptr) return data::TDataSet::PSExecuteStatement(ASQL, AParams);
  const int rows = runner->ExecuteStatement(ASQL, AParams, true);
  // The caller gets the query it asked for, showing the statement's result.
  ResultSet = std::move(query);
  return rows;
}

// --- transactions --------------------------------------------------------------------

void TZDXDataSet::PSStartTransaction() {
  SetDBFlag(kProviderTransactionFlag, true);
  try {
    FDatabase->StartTransaction();
  } catch (...) {
    SetDBFlag(kProviderTransactionFlag, false);
    throw;
  }
}

void TZDXDataSet::PSEndTransaction(bool Commit) {
  // The transaction no longer holds the database, whether it ended or failed to.
  TZDXReleaseSteps steps;
  steps.Run([&] {
    if (FDatabase == nullptr) return;
    if (Commit)
      FDatabase->Commit(true);
    else
      FDatabase->Rollback();
  });
  steps.Run([&] { SetDBFlag(kProviderTransactionFlag, false); });
  steps.Finish();
}

bool TZDXDataSet::PSInTransaction() const {
  return FHandle != nullptr && FHandle->Session() != nullptr && FHandle->Session()->InTransaction();
}

void TZDXDataSet::PSReset() {
  data::TDataSet::PSReset();
  if (Active()) {
    Close();
    Open();
  }
}

bool TZDXDataSet::PSUpdateRecord(data::TUpdateKind UpdateKind, data::TDataSet* Delta) {
  if (!OnUpdateRecord || Delta == nullptr) return false;
  data::TUpdateAction action = data::uaFail;
  OnUpdateRecord(*Delta, UpdateKind, action);
  return action == data::uaApplied;
}

// --- projection ----------------------------------------------------------------------

void TZDXDataSet::ApplyProjection(const std::vector<std::string>& FieldNamesList,
                                  const std::vector<std::string>& AliasList) {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilApplyProjection);
  TZDXCursor* cursor = FHandle;
  cursor->ApplyProjection(FieldNamesList, AliasList);
  // The dataset reopens on the same cursor, which it keeps meanwhile as an external
  // one; the database component stays held, so the cursor's session stays.
  const bool wasExternal = FExternalHandle != nullptr;
  std::unique_ptr<TZDXCursor> owned = std::move(FOwnedHandle);
  SetDBFlag(kStructureFlag, true);
  const auto reopen = [&] {
    // Closing forgets an external cursor without freeing it or its projection.
    SetExternalHandle(cursor);
    Close();
    SetExternalHandle(cursor);
    cursor->FirstPosition = true;
    Open();
  };
  const auto finish = [&] {
    cursor->SetSettingProjection(false);
    if (!wasExternal) {
      FOwnedHandle = std::move(owned);
      FExternalHandle = nullptr;
    }
    SetDBFlag(kStructureFlag, false);
  };
  // A failed reopen is tried once more without the projection; the first
  // failure is what the caller hears.
  TZDXReleaseSteps steps;
  steps.Run([&] {
    cursor->SetSettingProjection(true);
    reopen();
  });
  if (steps.Failed()) {
    steps.Run([&] {
      cursor->SetSettingProjection(false);
      reopen();
    });
  }
  steps.Run(finish);
  steps.Finish();
}
