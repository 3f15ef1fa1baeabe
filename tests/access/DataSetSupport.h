// What the dataset tests share: a dataset whose cursor opens a table of a local
// session the test owns (the table component's job later), the table DS (ID
// autoincrement primary key, NAME string(30) with index IX_NAME, AMOUNT double,
// D date, T time, DT date-time, TS timestamp, DATA BLOB, MEMO memo) made through
// the advanced definitions, and a session over MEMORY, TEMP or a disk file.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/dataset/ZDXDataSet.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/access/base/ZDXDefConversions.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/local/ZDXLocalCursor.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "support/TempPattern.h"

namespace dst {

template <typename F>
std::int32_t NativeError(F&& f) {
  try {
    f();
  } catch (const EZDXException& e) {
    return e.NativeError;
  }
  return 0;
}

enum Field { fID, fNAME, fAMOUNT, fD, fT, fDT, fTS, fDATA, fMEMO };

inline void CreateTable(TZDXBaseSession& Session, const std::string& Table) {
  TZDXAdvFieldDefs adv;
  adv.Add("ID", aftAutoInc, 0, true);
  adv.Add("NAME", aftString, 30, false);
  adv.Add("AMOUNT", aftDouble, 0, false);
  adv.Add("D", aftDate, 0, false);
  adv.Add("T", aftTime, 0, false);
  adv.Add("DT", aftDateTime, 0, false);
  adv.Add("TS", aftTimeStamp, 0, false);
  adv.Add("DATA", aftBlob, 0, false, caZLIB, 1)->BLOBBlockSize = 512;
  adv.Add("MEMO", aftMemo, 0, false);
  TZDXAdvIndexDefs advIndexes;
  advIndexes.Add("PK_DS", "ID", data::ixPrimary | data::ixUnique);
  advIndexes.Add("IX_NAME", "NAME", 0);
  TZDXFieldDefs fields;
  TZDXIndexDefs indexes;
  TZDXConstraintDefs constraints;
  // The index columns are checked against the columns, so the columns go first.
  TZDXIndexDefs none;
  AdvFieldDefsToZDXFieldDefs(adv, fields, none, constraints, false);
  AdvIndexDefsToZDXIndexDefs(advIndexes, indexes, fields);
  AdvFieldDefsToZDXFieldDefs(adv, fields, indexes, constraints, false);
  TZDXLocalCursor c;
  c.SetSession(&Session);
  c.SetTableName(Table);
  c.CreateTable(fields, indexes, constraints);
}

// A dataset over one table. Its cursor works in the engine session of the
// database component the dataset holds, or in the session handed in; the cursor
// class can be replaced.
class DataSet : public TZDXDataSet {
 public:
  using CursorFactory = std::function<std::unique_ptr<TZDXLocalCursor>()>;

  DataSet(TZDXBaseSession* Session, std::string Table, std::string DatabaseName = "MEMORY")
      : session_(Session), table_(std::move(Table)) {
    SetName("DS");
    SetDatabaseName(DatabaseName);
  }
  ~DataSet() override {
    Destroying();
    Close();
  }

  CursorFactory MakeCursor = [] { return std::make_unique<TZDXLocalCursor>(); };
  bool NoCursor = false;

  using TZDXDataSet::ActiveBuffer;
  using TZDXDataSet::AllocRecordBuffer;
  using TZDXDataSet::CalcBuffer;
  using TZDXDataSet::ClearCalcFields;
  using TZDXDataSet::FreeRecordBuffer;
  using TZDXDataSet::GetBookmarkData;
  using TZDXDataSet::GetBookmarkFlag;
  using TZDXDataSet::GetRecord;
  using TZDXDataSet::GetRecordSize;
  using TZDXDataSet::InitRecord;
  using TZDXDataSet::InternalAddRecord;
  using TZDXDataSet::InternalCancel;
  using TZDXDataSet::InternalDelete;
  using TZDXDataSet::InternalEdit;
  using TZDXDataSet::InternalFirst;
  using TZDXDataSet::InternalGotoBookmark;
  using TZDXDataSet::InternalInitRecord;
  using TZDXDataSet::InternalLast;
  using TZDXDataSet::InternalPost;
  using TZDXDataSet::InternalSetToRecord;
  using TZDXDataSet::ResetCursorRange;
  using TZDXDataSet::SetBookmarkData;
  using TZDXDataSet::SetBookmarkFlag;
  using TZDXDataSet::SwitchToIndex;
  using TZDXDataSet::WideStringCells;
  using TZDXDataSet::AllocKeyBuffers;
  using TZDXDataSet::DBFlag;
  using TZDXDataSet::KeyBuffers;
  using TZDXDataSet::RestoreState;
  using TZDXDataSet::SetKeyBuffer;
  using TZDXDataSet::SetTempState;
  using TZDXDataSet::SetDBFlag;
  using TZDXDataSet::InitKeyBuffer;

 protected:
  std::unique_ptr<TZDXCursor> CreateHandle() override {
    if (NoCursor) return nullptr;
    std::unique_ptr<TZDXLocalCursor> c = MakeCursor();
    c->SetSession(session_ != nullptr ? session_ : Database()->Handle());
    c->SetTableName(table_);
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    c->OpenTableByFieldDefs(f, i, k);
    return c;
  }

 private:
  TZDXBaseSession* session_;  // not owned; nullptr: the database component's
  std::string table_;
};

// A local session over MEMORY, TEMP or (DISK) a new database file in a folder of
// its own, removed at the end; for the file a database component "db" in the
// default session, which datasets naming "db" use.
class Database {
 public:
  explicit Database(const std::string& Kind) {
    if (Kind == "DISK") {
      std::string dir = testsupport::TempPattern("ZDXds");
      if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("no temporary folder");
      dir_ = dir;
      TZDXLocalSession creator;
      creator.SetDatabaseName("db");
      creator.SetDatabaseFileName(dir_ + "/db.zdx");
      creator.SetMaxSessionCount(4);
      creator.CreateDatabase();
      component_ = std::make_unique<TZDXDatabase>();
      component_->SetDatabaseName("db");
      component_->SetDatabaseFileName(dir_ + "/db.zdx");
      component_->SetMaxConnections(4);
    }
    kind_ = Kind;
  }
  ~Database() {
    component_.reset();
    // Temporary components made for MEMORY and TEMP go with their last dataset.
    ZDXDefaultSession()->DropConnections();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // A new connected session; the caller owns it.
  std::unique_ptr<TZDXLocalSession> Connect() const {
    auto s = std::make_unique<TZDXLocalSession>();
    if (dir_.empty()) {
      s->SetDatabaseName(kind_);
    } else {
      s->SetDatabaseName("db");
      s->SetDatabaseFileName(dir_ + "/db.zdx");
      s->SetMaxSessionCount(4);
    }
    s->SetConnected(true);
    return s;
  }
  // The DatabaseName a dataset gives.
  std::string Name() const { return dir_.empty() ? kind_ : "db"; }

 private:
  std::string kind_;
  std::string dir_;
  std::unique_ptr<TZDXDatabase> component_;
};

}  // namespace dst
