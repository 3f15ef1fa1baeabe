// Executing a query statement: building its operator tree, locking and running
// it, INTO, and the read-only decision.
#include <memory>
#include <string>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/dataset/ZDXDataSet.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/statements/ZDXSQLCursorCommand.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "platform/rtl/Clock.h"

namespace {

constexpr int kLockAttempts = 900;
constexpr std::uint32_t kLockRetryMs = 100;

// Opens and locks the tree's tables; unlocks them when it goes, also on failure.
class TTableLocks {
 public:
  explicit TTableLocks(TZDXAO& Root) : FRoot(Root) {
    if (!FRoot.OpenTables()) throw EZDXException(ZDXErrQueryTableLocked);
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
      if (FRoot.LockTables()) {
        FLocked = true;
        return;
      }
      if (!FRoot.UnlockTables()) throw EZDXException(ZDXErrQueryUnlockRetry);
      rtl::Sleep(kLockRetryMs);
    }
    throw EZDXException(ZDXErrQueryTableLocked);
  }
  // Releases the locks, raising 20227 when they cannot be released.
  void Release() {
    if (!FLocked) return;
    FLocked = false;
    if (!FRoot.UnlockTables()) throw EZDXException(ZDXErrQueryUnlockAfter);
  }
  ~TTableLocks() {
    if (!FLocked) return;
    try {
      FRoot.UnlockTables();
    } catch (...) {
      // The error that ended the run is the one reported.
    }
  }
  TTableLocks(const TTableLocks&) = delete;
  TTableLocks& operator=(const TTableLocks&) = delete;

 private:
  TZDXAO& FRoot;
  bool FLocked = false;
};

// The query's database component is silent while an INTO copy runs.
class TSilentDatabase {
 public:
  explicit TSilentDatabase(TZDXDatabase* Database) : FDatabase(Database) {
    if (FDatabase == nullptr) return;
    FOld = FDatabase->SilentMode();
    FDatabase->SetSilentMode(true);
  }
  ~TSilentDatabase() {
    if (FDatabase != nullptr) FDatabase->SetSilentMode(FOld);
  }
  TSilentDatabase(const TSilentDatabase&) = delete;
  TSilentDatabase& operator=(const TSilentDatabase&) = delete;

 private:
  TZDXDatabase* FDatabase;
  bool FOld = false;
};

}  // namespace

void TZDXSQLCursorCommand::ExecSQL(TZDXDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                                   TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) {
  RowsAffected = 0;
  RootAO.reset();
  ResultDataset = nullptr;
  RootAO = BuildAOTree(Query, RequestLive, ParentQueryAO, ParentCursor, false);
  TZDXAO& root = *RootAO;
  if (!root.IsAOTable() && IntoTable.empty()) root.OfferResultTable(std::move(SpareResult));
  SpareResult.reset();
  const bool queryInMemory = Query != nullptr && Query->InMemory();
  const std::string queryDatabase = Query != nullptr ? Query->DatabaseName() : std::string();
  if (!root.IsAOTable() && !IntoTable.empty()) {
    const std::string database = IntoMemory || !IntoDatabase.empty() ? IntoDatabase : queryDatabase;
    root.SetResultTable(IntoMemory || queryInMemory, IntoImmediate, IntoTable, database);
  }
  {
    TTableLocks locks(root);
    root.Execute(IsRoot, ParentQueryAO, ParentCursor);
    locks.Release();
  }
  ResultDataset = root.ResultDataset();
  if (IsRoot) {
    ReadOnly = !RequestLive || (!root.IsAOTable() && IntoTable.empty());
    if (root.ResultDataset() != nullptr && root.ResultDataset()->Handle() != nullptr)
      root.ResultDataset()->Handle()->SetReadOnly(ReadOnly);
  }
  // A result table the tree wrote under the INTO name is the target itself; a
  // table leaf's rows, or a result that went to a temporary table, are copied.
  if (IntoTable.empty() || (!root.IsAOTable() && root.ResultDataset() != nullptr &&
                            !root.ResultDataset()->Temporary()))
    return;
  // INTO from a table leaf (or a result table that got no name): the rows and the
  // structure are copied into a new table.
  auto target = std::make_unique<TZDXTable>();
  const bool inMemory = IntoMemory || queryInMemory;
  target->SetSessionName(Query != nullptr ? Query->SessionName() : std::string());
  // A database named before the table is the one written to, as for a result
  // the tree writes there itself: the rows never land silently in another.
  target->SetDatabaseName(inMemory ? std::string("MEMORY") : !IntoDatabase.empty() ? IntoDatabase : queryDatabase);
  target->SetInMemory(inMemory);
  target->SetTableName(IntoTable);
  TZDXTable& source = *root.ResultDataset();
  source.MakeFields();
  source.IndexDefs().Clear();
  std::string log;
  bool copied = false;
  {
    TSilentDatabase silent(Query != nullptr ? Query->Database() : nullptr);
    copied = target->ImportTable(source, log, nullptr);
  }
  if (!copied) throw EZDXException(ZDXErrQueryIntoImport, {log});
}
