// TZDXTable: import, export, copy and restructure, with the record copy they
// share and the default handlers of their events.
//
// Every operation only appends to the caller's log. The table is left as the
// operation promises (closed, or back on its record) also when it fails.
#include "engine/access/components/ZDXTableTransfer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/base/ZDXAccessUI.h"
#include "engine/access/components/ZDXCopyTransaction.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXRestructureRecovery.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/values/ZDXTypes.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/data/FieldClasses.h"
#include "platform/os/File.h"
#include "platform/rtl/Format.h"

namespace {

// Progress is reported at least this often, in records.
constexpr std::int64_t kMostRecordsBetweenReports = 30;

std::string TableNameOf(const data::TDataSet* DataSet) {
  const auto* table = dynamic_cast<const TZDXTable*>(DataSet);
  return table != nullptr ? table->TableName() : std::string("unknown");
}

// The destination field of the source field at SourceIndex, nullptr when none.
data::TField* DestinationField(data::TDataSet& Source, data::TDataSet& Dest, int SourceIndex,
                               const data::TField& SourceField, bool MatchByObjectID) {
  auto* source = dynamic_cast<TZDXTable*>(&Source);
  if (MatchByObjectID && source != nullptr && dynamic_cast<TZDXTable*>(&Dest) != nullptr &&
      SourceIndex < source->AdvFieldDefs().Count()) {
    const std::int32_t id = source->AdvFieldDefs().Defs(SourceIndex)->ObjectID;
    TZDXAdvFieldDefs& wanted = source->RestructureFieldDefs();
    for (std::int32_t i = 0; i < wanted.Count(); ++i) {
      if (wanted.Defs(i)->ObjectID != id) continue;
      if (i < Dest.FieldCount()) return &Dest.Fields()[i];
      break;
    }
  }
  return Dest.FindField(SourceField.FieldName());
}

// The source moves to the record numbered Counter after Next failed, skipping the
// records it cannot reach. False when no later record could be reached: the copy
// ends there, since staying put would copy the current record again.
bool MovePastFailedNext(data::TDataSet& Source, std::int64_t& Counter, std::string& Log) {
  while (Source.RecordCount() >= Counter) {
    try {
      Source.SetRecNo(static_cast<int>(Counter));
      return true;
    } catch (const std::exception&) {
      Log += "Record #" + std::to_string(Counter) + " corrupted and skipped.\r\n";
      ++Counter;
    }
  }
  return false;
}

}  // namespace

namespace {

// Keeps Dest's AfterPost from running while it lives: for a record written again
// after a rollback, whose AfterPost ran when it was first written.
class TAfterPostHeldBack {
 public:
  explicit TAfterPostHeldBack(data::TDataSet& Dest) : FDest(Dest), FHandler(std::move(Dest.AfterPost)) {
    Dest.AfterPost = nullptr;
  }
  ~TAfterPostHeldBack() { FDest.AfterPost = std::move(FHandler); }
  TAfterPostHeldBack(const TAfterPostHeldBack&) = delete;
  TAfterPostHeldBack& operator=(const TAfterPostHeldBack&) = delete;

 private:
  data::TDataSet& FDest;
  data::TDataSetNotifyEvent FHandler;
};

// Puts the source back on the record Bookmark names; False when it cannot.
bool RewindTo(data::TDataSet& Source, const data::TBookmark& Bookmark) {
  if (Bookmark.empty()) return false;
  try {
    Source.GotoBookmark(Bookmark);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool CopyRecords(data::TDataSet* Table, data::TDataSet& Source, data::TDataSet& Dest, std::string& Log,
                 bool& Continue, bool IgnoreErrors, bool MatchByObjectID, const TZDXProgressEvent& OnProgress,
                 int MinProgress, int MaxProgress, TZDXCopyTransaction* Transaction) {
  bool result = true;
  const std::string tableName = TableNameOf(Table);
  Source.CheckBrowseMode();
  std::int64_t counter = 1;
  const std::int64_t span = MaxProgress - MinProgress;
  const std::int64_t step = span == 0 ? 1 : Source.RecordCount() / span + 1;
  const std::int64_t reportEvery = std::max<std::int64_t>(1, std::min(step, kMostRecordsBetweenReports));
  try {
    Source.Refresh();
  } catch (const std::exception&) {
    // A source that cannot refresh is copied as it stands.
  }
  const data::TBookmark bookmark = Source.GetBookmark();
  auto goBack = [&] {
    if (!bookmark.empty()) Source.GotoBookmark(bookmark);
  };
  // A record whose failure broke the transaction takes the records written in it
  // since it began along: they are written again after the rollback, up to
  // rewriteUntil, without logging or reporting them a second time; the records
  // that failed (lost), the one that broke it among them, are left out: their
  // lines say they were not imported. What the second writing logs goes to
  // repeatedLog first: a line the first writing did not log (a record that failed
  // only the second time) is passed on to the caller's log, so no record goes
  // missing without a line. A record written again ran Dest's AfterPost when it
  // was first written, and does not run it again: a handler sees each record that
  // ends up written once. The handlers before the write run again: they may shape
  // the record written.
  std::int64_t transactionFrom = 1;
  data::TBookmark transactionStart;
  std::int64_t rewriteUntil = 0;
  // Looked up for every record: a set, since an import that ignores its errors may
  // lose many.
  std::set<std::int64_t> lost;
  std::string repeatedLog;
  auto passOnNewLines = [&] {
    for (std::size_t at = 0; at < repeatedLog.size();) {
      std::size_t end = repeatedLog.find("\r\n", at);
      if (end == std::string::npos) end = repeatedLog.size();
      const std::string line = repeatedLog.substr(at, end - at);
      if (!line.empty() && Log.find(line) == std::string::npos) Log += line + "\r\n";
      at = end + 2;
    }
    repeatedLog.clear();
  };
  // The source goes back to its record also when the copy fails; the copy's own
  // failure is what the caller hears.
  TZDXReleaseSteps steps;
  steps.Run([&] {
    Source.First();
    if (Transaction != nullptr && !Source.Eof()) transactionStart = Source.GetBookmark();
    while (!Source.Eof()) {
      if (rewriteUntil != 0 && counter >= rewriteUntil) {
        // What was lost with the rollback is written again: kept from here on.
        Transaction->CommitAndRestart();
        passOnNewLines();
        rewriteUntil = 0;
        transactionFrom = counter;
        transactionStart = Source.GetBookmark();
      }
      const bool rewriting = counter < rewriteUntil;
      std::string& log = rewriting ? repeatedLog : Log;
      const bool skip = lost.count(counter) != 0;
      if (!skip) {
        Dest.Insert();
        for (int i = 0; i < Source.FieldDefs().Count(); ++i) {
          const data::TFieldDef& def = Source.FieldDefs()[i];
          data::TField* sourceField = Source.FieldCount() == Source.FieldDefs().Count() ? &Source.Fields()[i]
                                                                                        : Source.FindField(def.Name());
          if (sourceField == nullptr) {
            const std::string text =
                rtl::Format(ZDXErrFieldTypeNotSupported.Text, {TableNameOf(&Source), def.Name()});
            log += text;
            if (!IgnoreErrors) throw EZDXException(ZDXErrFieldTypeNotSupported.Code, text);
            result = false;
            continue;
          }
          data::TField* destField = DestinationField(Source, Dest, i, *sourceField, MatchByObjectID);
          if (destField == nullptr) continue;
          try {
            data::CopyTFieldValue(*sourceField, *destField);
          } catch (const std::exception& e) {
            log += rtl::Format(
                "Error copying table \"%s\". Record #%d, field '%s' was copied with Null value due to error: "
                "%s\r\n",
                {tableName, counter, sourceField->FieldName(), std::string(e.what())});
            try {
              destField->Clear();
            } catch (const std::exception&) {
              // The field keeps whatever it holds; the log says it failed.
            }
            if (!IgnoreErrors) throw;
            result = false;
          }
        }
        try {
          std::optional<TAfterPostHeldBack> heldBack;
          if (rewriting) heldBack.emplace(Dest);
          Dest.Post();
        } catch (const std::exception& e) {
          const bool broken = Transaction != nullptr && Transaction->Broken();
          // A failure that broke the transaction is new even while rewriting.
          std::string& failureLog = broken ? Log : log;
          failureLog += rtl::Format("Error copying table \"%s\". Record #%d was not imported due to error: %s\r\n",
                                    {tableName, counter, std::string(e.what())});
          failureLog += "\r\n";
          try {
            Dest.Cancel();
          } catch (const std::exception&) {
            // Nothing more can be undone for this record.
          }
          if (!IgnoreErrors) throw;
          result = false;
          if (Transaction != nullptr) lost.insert(counter);
          if (broken) {
            // Without the source back where the transaction began, what it holds
            // cannot be written again: the copy ends with this failure.
            if (!RewindTo(Source, transactionStart)) throw;
            rewriteUntil = std::max(rewriteUntil, counter);
            counter = transactionFrom;
            Transaction->Restart();
            continue;
          }
        }
      }
      ++counter;
      bool ended = false;
      try {
        Source.Next();
      } catch (const std::exception&) {
        ended = !MovePastFailedNext(Source, counter, log);
      }
      if (!rewriting && (counter - 2) % reportEvery == 0 && OnProgress) {
        const std::int64_t count = std::max<std::int64_t>(1, Source.RecordCount());
        const int percent = MinProgress + static_cast<int>(std::nearbyint(
                                              static_cast<double>(counter - 1) * static_cast<double>(span) /
                                              static_cast<double>(count)));
        OnProgress(Source, percent, Continue);
        if (!Continue) {
          Log += "Terminated by User.\r\n";
          result = false;
          break;
        }
      }
      if (ended) break;
    }
  });
  steps.Run(passOnNewLines);
  steps.Run(goBack);
  steps.Finish();
  return result;
}

// --- default event handlers

namespace {

const char* TransferWaitText(int Kind) {
  static const char* const texts[] = {"Copy Table...", "Import Table...", "Export Table...",
                                      "Restructure Table...", "Batch Moving..."};
  return texts[Kind];
}

}  // namespace

bool TZDXTable::DefaultWaitFormAllowed() const {
  return !(Database() != nullptr && Database()->SilentMode()) && !FTemporary;
}

void TZDXTable::InternalBefore(TTransfer Kind, rtl::TComponent* Sender) {
  const TZDXDataSetNotifyEvent* event[] = {&BeforeCopy, &BeforeImport, &BeforeExport, &BeforeRestructure,
                                           &BeforeBatchMove};
  const TZDXDataSetNotifyEvent& before = *event[static_cast<int>(Kind)];
  if (before) {
    before(Sender != nullptr ? *Sender : *this);
    return;
  }
  if (!DefaultWaitFormAllowed()) return;
  FfrmWait = ZDXAccessUI().NewWaitForm();
  if (!FfrmWait) return;
  FfrmWait->SetProgress(0);
  FfrmWait->Show(TransferWaitText(static_cast<int>(Kind)));
  if (Kind == TTransfer::Copy) ZDXAccessUI().ProcessMessages();
}

void TZDXTable::InternalProgress(TTransfer Kind, rtl::TComponent& Sender, int PercentDone, bool& Continue) {
  const TZDXProgressEvent* event[] = {&OnCopyProgress, &OnImportProgress, &OnExportProgress,
                                      &OnRestructureProgress, &OnBatchMoveProgress};
  const TZDXProgressEvent& progress = *event[static_cast<int>(Kind)];
  if (progress) {
    progress(Sender, PercentDone, Continue);
    return;
  }
  if (!DefaultWaitFormAllowed() || !FfrmWait) return;
  FfrmWait->SetProgress(PercentDone);
  ZDXAccessUI().ProcessMessages();
  Continue = !FfrmWait->Terminated();
}

void TZDXTable::InternalAfter(TTransfer Kind, rtl::TComponent* Sender) {
  const TZDXDataSetNotifyEvent* event[] = {&AfterCopy, &AfterImport, &AfterExport, &AfterRestructure,
                                           &AfterBatchMove};
  const TZDXDataSetNotifyEvent& after = *event[static_cast<int>(Kind)];
  if (after) {
    after(Sender != nullptr ? *Sender : *this);
    return;
  }
  if (!FfrmWait) return;
  std::unique_ptr<IZDXWaitForm> form = std::move(FfrmWait);
  form->Close();
}

// --- import and export

namespace {

// Holds the cursor's in-process lock of its database's data for a bracket.
class TTableDataLock {
 public:
  explicit TTableDataLock(TZDXCursor& Cursor) : cursor_(Cursor) { cursor_.LockTableData(); }
  ~TTableDataLock() { cursor_.UnlockTableData(); }
  TTableDataLock(const TTableDataLock&) = delete;
  TTableDataLock& operator=(const TTableDataLock&) = delete;

 private:
  TZDXCursor& cursor_;
};

}  // namespace

bool TZDXTable::CopyUnderEvents(TTransfer Kind, const char* Doing, data::TDataSet& Source, data::TDataSet& Dest,
                                std::string& Log, const std::string& AtEntry, TZDXCopyTransaction* Transaction) {
  TTableDataLock lock(*Handle());
  TZDXReleaseSteps steps;
  steps.Run([&] {
    InternalBefore(Kind);
    std::string fresh;
    bool go = true;
    CopyRecords(this, Source, Dest, fresh, go, true, false,
                [this, Kind](rtl::TComponent& Sender, int PercentDone, bool& Continue) {
                  InternalProgress(Kind, Sender, PercentDone, Continue);
                },
                0, 100, Transaction);
    if (!fresh.empty())
      Log += rtl::Format("Error %s table. Cannot copy data due to error: %s\r\n", {std::string(Doing), fresh});
  });
  steps.Run([&] { InternalAfter(Kind); });
  steps.Finish();
  return Log == AtEntry;
}

bool TZDXTable::ImportTable(data::TDataSet& SourceTable) {
  std::string log;
  return ImportTable(SourceTable, log, nullptr);
}

bool TZDXTable::ImportTable(data::TDataSet& SourceTable, std::string& Log, const data::TIndexDefs* aIndexDefs) {
  SetFiltered(false);
  const std::string atEntry = Log;
  CheckInactive();
  IndexDefs().Clear();
  AdvIndexDefs().Clear();
  FieldDefs().Clear();
  AdvFieldDefs().Clear();
  if (auto* source = dynamic_cast<TZDXDataSet*>(&SourceTable)) {
    AdvFieldDefs().Assign(source->AdvFieldDefs());
    AdvIndexDefs().Assign(source->AdvIndexDefs(), true);
  } else {
    FieldDefs().Assign(SourceTable.FieldDefs());
    if (aIndexDefs != nullptr) {
      for (int i = 0; i < aIndexDefs->Count(); ++i) {
        const data::TIndexDef& def = (*aIndexDefs)[i];
        if (def.Fields().empty()) {
          Log += rtl::Format("Cannot import index '%s'. Index type is not supported, index skipped", {def.Name()});
          continue;
        }
        IndexDefs().AddIndexDef().Assign(def);
      }
    }
    for (int i = 0; i < IndexDefs().Count(); ++i) {
      if (!IndexDefs()[i].Name().empty()) continue;
      IndexDefs()[i].SetName("idxPrimaryKey");
      break;
    }
  }
  try {
    CreateTable();
  } catch (const std::exception& e) {
    Log += rtl::Format("Error importing table. Cannot create table due to error: %s\r\n", {std::string(e.what())});
    return false;
  }
  Open();
  bool result = false;
  TZDXReleaseSteps steps;
  steps.Run([&] {
    if (Handle() == nullptr) throw EZDXException(ZDXErrNilImportTable);
    TZDXCopyTransaction transaction(*this);
    try {
      result = CopyUnderEvents(TTransfer::Import, "importing", SourceTable, *this, Log, atEntry, &transaction);
    } catch (...) {
      transaction.CommitAfterFailure();
      throw;
    }
    transaction.Commit();
  });
  steps.Run([&] { Close(); });
  steps.Finish();
  return result;
}

bool TZDXTable::ExportTable(data::TDataSet& DestinationTable, const std::function<void()>& CreateTablePointer) {
  std::string log;
  return ExportTable(DestinationTable, CreateTablePointer, log);
}

bool TZDXTable::ExportTable(data::TDataSet& DestinationTable, const std::function<void()>& CreateTablePointer,
                            std::string& Log) {
  const std::string atEntry = Log;
  const bool wasOpen = Active();
  DestinationTable.Close();
  data::TBookmark bookmark;
  if (wasOpen) bookmark = GetBookmark();
  Close();
  Open();
  // The table ends as it was found: on its record, or closed.
  auto restore = [&] {
    if (!wasOpen) {
      Close();
    } else if (!bookmark.empty()) {
      GotoBookmark(bookmark);
    }
  };
  bool result = false;
  // The export's own failure is what the caller hears, the table put back either way.
  TZDXReleaseSteps steps;
  steps.Run([&] {
    if (Handle() == nullptr) throw EZDXException(ZDXErrNilExportTable);
    if (auto* dest = dynamic_cast<TZDXDataSet*>(&DestinationTable))
      dest->AdvFieldDefs().Assign(AdvFieldDefs());
    else
      DestinationTable.FieldDefs().Assign(FieldDefs());
    bool ready = true;
    try {
      if (CreateTablePointer) CreateTablePointer();
    } catch (const std::exception& e) {
      Log += rtl::Format("Error exporting table. Cannot create table due to error: %s\r\n", {std::string(e.what())});
      ready = false;
    }
    if (ready) {
      try {
        DestinationTable.Open();
        for (int i = 0; i < DestinationTable.FieldDefs().Count(); ++i)
          DestinationTable.FieldDefs()[i].SetRequired(false);
        for (data::TField* field : DestinationTable.Fields()) field->SetRequired(false);
      } catch (const std::exception& e) {
        Log += rtl::Format("Error exporting table. Cannot open destination table due to error: %s\r\n",
                           {std::string(e.what())});
        ready = false;
      }
    }
    if (ready) result = CopyUnderEvents(TTransfer::Export, "exporting", *this, DestinationTable, Log, atEntry);
  });
  steps.Run(restore);
  steps.Finish();
  return result;
}

// --- copy

namespace {

// Where a copy goes.
struct TCopyDestination {
  std::string Name;   // the DatabaseName of the copy; empty for a database yet to open
  std::string Label;  // the destination in messages
  bool ToMemory = false;      // named "MEMORY"
  bool InMemory = false;      // the in-memory database, named or the table's own
  bool SameDatabase = false;  // the table's own database
};

TCopyDestination CopyDestinationOf(const TZDXTable& Table, const std::string& DestDatabaseFileName) {
  TCopyDestination to;
  to.ToMemory = AsciiUpperCase(DestDatabaseFileName) == "MEMORY";
  to.InMemory = to.ToMemory || (DestDatabaseFileName.empty() && Table.InMemory());
  if (DestDatabaseFileName.empty()) {
    to.Name = Table.DatabaseName();
    to.Label = Table.InMemory() ? std::string("MEMORY") : Table.Database()->DatabaseFileName();
    to.SameDatabase = true;
  } else if (to.ToMemory) {
    to.Name = "MEMORY";
    to.Label = "MEMORY";
    to.SameDatabase = Table.InMemory();
  } else {
    to.Label = DestDatabaseFileName;
    // The same file under another name is the same database: the component made
    // for the destination never shares the table's name, so only the file's
    // identity tells.
    to.SameDatabase = !Table.InMemory() && !Table.Temporary() && Table.Database() != nullptr &&
                      os::FileSystem().SameFile(DestDatabaseFileName, Table.Database()->DatabaseFileName());
  }
  return to;
}

// A database component of Table's session opened on FileName for a copy. One
// that cannot open raises, or under IgnoreErrors answers nullptr with the reason
// in Log: nothing may be written elsewhere instead.
std::unique_ptr<TZDXDatabase> OpenCopyDatabase(const TZDXTable& Table, const std::string& FileName,
                                               const std::string& Password, bool IgnoreErrors, std::string& Log) {
  auto db = std::make_unique<TZDXDatabase>();
  try {
    db->SetSessionName(Table.SessionName());
    db->SetDatabaseName(MakeUniqueName("TempDb"));
    db->SetDatabaseFileName(FileName);
    db->SetPassword(Password);
    db->Open();
  } catch (const std::exception& e) {
    db.reset();
    if (!IgnoreErrors) throw;
    Log += rtl::Format("Cannot open database '%s' due to error: %s", {FileName, std::string(e.what())});
  }
  return db;
}

// Creates the table Copy names (its definitions set), in place of one of the
// name only with Overwrite. False when there is one without Overwrite, or the
// creation fails, under IgnoreErrors (Log says why; else it raises).
bool CreateCopyTable(TZDXTable& Copy, const TCopyDestination& To, const std::string& SourceName, bool Overwrite,
                     bool IgnoreErrors, std::string& Log) {
  if (Copy.Exists()) {
    if (!Overwrite) {
      const TZDXError& error = To.InMemory ? ZDXErrCopyMemoryTableExists : ZDXErrCopyTableExists;
      const std::string text = rtl::Format(error.Text, {To.Label, SourceName});
      if (!IgnoreErrors) throw EZDXException(error.Code, text);
      Log += text;
      return false;
    }
    Copy.DeleteTable();
  }
  try {
    Copy.CreateTable();
  } catch (const std::exception& e) {
    const std::string text = rtl::Format(ZDXErrCopyCreateTable.Text, {To.Label, SourceName, std::string(e.what())});
    if (!IgnoreErrors) throw EZDXException(ZDXErrCopyCreateTable.Code, text);
    Log += text;
    return false;
  }
  return true;
}

}  // namespace

void TZDXTable::CopyTable(const std::string& NewTableName, const std::string& DestDatabaseFileName,
                          const std::string& DestDatabasePassword) {
  std::string log;
  bool go = true;
  CopyTable(NewTableName, log, go, DestDatabaseFileName, DestDatabasePassword, false, false, true, 0, 100);
}

bool TZDXTable::CopyTable(const std::string& NewTableName, std::string& Log, bool& Continue,
                          const std::string& DestDatabaseFileName, const std::string& DestDatabasePassword,
                          bool IgnoreErrors, bool OverwriteExistingTable, bool CopyIndexes, int MinProgress,
                          int MaxProgress) {
  const bool wasOpen = Active();
  data::TBookmark bookmark;
  if (wasOpen) {
    bookmark = GetBookmark();
    Close();
  }
  std::unique_ptr<TZDXDatabase> ownDest;
  auto finish = [&] {
    InternalAfter(TTransfer::Copy);
    if (!wasOpen) {
      Close();
    } else if (!bookmark.empty()) {
      GotoBookmark(bookmark);
    }
  };
  bool result = false;
  // The table is put back also when the copy fails; the copy's own failure is what
  // the caller hears.
  TZDXReleaseSteps steps;
  steps.Run([&] {
    Open();
    TCopyDestination to = CopyDestinationOf(*this, DestDatabaseFileName);
    if (to.SameDatabase && AsciiUpperCase(NewTableName) == AsciiUpperCase(FTableName)) {
      const std::string text = rtl::Format(ZDXErrCopyTableIntoItself.Text, {to.Label, FTableName});
      if (!IgnoreErrors) throw EZDXException(ZDXErrCopyTableIntoItself.Code, text);
      Log += text;
      return;  // result stays false
    }
    if (!DestDatabaseFileName.empty() && !to.ToMemory) {
      ownDest = OpenCopyDatabase(*this, DestDatabaseFileName, DestDatabasePassword, IgnoreErrors, Log);
      if (ownDest == nullptr) return;
      to.Name = ownDest->DatabaseName();
    }
    for (int i = 0; i < FieldDefs().Count(); ++i) {
      if (FindField(FieldDefs()[i].Name()) == nullptr)
        throw EZDXException(ZDXErrCopyFieldNotCreated, {FTableName, FieldDefs()[i].Name()});
    }
    InternalBefore(TTransfer::Copy);
    TZDXTable copy;
    copy.SetTableName(NewTableName);
    copy.SetSessionName(SessionName());
    if (DestDatabaseFileName.empty()) copy.SetTemporary(FTemporary);
    copy.SetDatabaseName(to.Name);
    copy.AdvFieldDefs().Assign(RestructureFieldDefs());
    if (CopyIndexes) copy.AdvIndexDefs().Assign(RestructureIndexDefs(), true);
    if (!CreateCopyTable(copy, to, FTableName, OverwriteExistingTable, IgnoreErrors, Log)) return;
    copy.Open();
    TZDXReleaseSteps copying;
    copying.Run([&] {
      TZDXCopyTransaction transaction(copy);
      try {
        result = CopyRecords(this, *this, copy, Log, Continue, IgnoreErrors, false,
                             [this](rtl::TComponent& Sender, int PercentDone, bool& Go) {
                               InternalProgress(TTransfer::Copy, Sender, PercentDone, Go);
                             },
                             MinProgress, MaxProgress, &transaction);
      } catch (...) {
        transaction.CommitAfterFailure();
        throw;
      }
      transaction.Commit();
    });
    copying.Run([&] { copy.Close(); });
    copying.Finish();
  });
  steps.Run(finish);
  steps.Finish();
  return result;
}

// --- restructure

bool TZDXTable::RestructureTable() {
  std::string log;
  return RestructureTable(log);
}

bool TZDXTable::RestructureTable(std::string& Log) {
  CheckInactive();
  const std::string start = FTableName;
  const std::string old = RestructureAsideName(start);
  // The table list keeps at most ZDXMaxNameLength bytes of a name: an aside name
  // cut there could not be found again to finish or undo the rebuild, nor be
  // told apart from a user's table when a crash left it.
  if (old.size() > ZDXMaxNameLength) {
    Log += rtl::Format(
        "Error restructuring table. The name '%s' is too long to set the table aside while it is "
        "rebuilt.\r\n",
        {start});
    return false;
  }
  RenameTable(old);
  // The old data is under the temporary name until `settled`; the new table
  // exists under the starting name once `created`.
  bool created = false;
  bool settled = false;
  auto undo = [&] {
    Close();
    if (created) {
      FTableName = start;
      DeleteTable();
      created = false;
    }
    FTableName = old;
    RenameTable(start);
    settled = true;
  };
  bool result = false;
  try {
    {
      TZDXTable fresh;
      fresh.SetSessionName(SessionName());
      fresh.SetTemporary(FTemporary);
      fresh.SetDatabaseName(DatabaseName());
      fresh.SetTableName(start);
      fresh.AdvFieldDefs().Assign(RestructureFieldDefs());
      fresh.AdvIndexDefs().Assign(RestructureIndexDefs(), false);
      try {
        fresh.CreateTable();
      } catch (const std::exception& e) {
        Log += rtl::Format("Error restructuring table. Cannot create table due to error: %s\r\n",
                           {std::string(e.what())});
        const auto* engine = dynamic_cast<const EZDXException*>(&e);
        const bool inTransaction = engine != nullptr && engine->NativeError == ZDXErrCreateTableInTransaction.Code;
        undo();
        if (inTransaction) throw EZDXException(ZDXErrRestructureInTransaction, {"RestructureTable"});
        return false;
      }
      created = true;
      result = CopyIntoRestructured(fresh, Log);
    }
    if (result) {
      settled = true;
      try {
        DeleteTable();
      } catch (const std::exception& e) {
        Log += rtl::Format("Error restructuring table. Cannot delete table due to error: %s\r\n",
                           {std::string(e.what())});
        result = false;
      }
      FTableName = start;
    } else {
      undo();
    }
  } catch (...) {
    if (!settled) {
      try {
        undo();
      } catch (const std::exception&) {
        // The old data keeps its temporary name; the failure that led here is
        // what the caller hears.
      }
    }
    throw;
  }
  return result;
}

bool TZDXTable::CopyIntoRestructured(TZDXTable& Fresh, std::string& Log) {
  Fresh.Open();
  // Opening reads the old columns into AdvFieldDefs; the wanted ones, with the
  // object ids that match them to the old, stay in RestructureFieldDefs.
  TZDXAdvFieldDefs wanted;
  wanted.Assign(RestructureFieldDefs());
  Open();
  RestructureFieldDefs().Assign(wanted);
  InternalBefore(TTransfer::Restructure);
  const bool filtered = Filtered();
  SetFiltered(false);
  bool result = false;
  TZDXReleaseSteps steps;
  steps.Run([&] {
    // The new table is whole or dropped: what a failed or stopped copy wrote is
    // rolled back before the old table takes its name again.
    TZDXCopyTransaction transaction(Fresh);
    bool go = true;
    result = CopyRecords(this, *this, Fresh, Log, go, false, true,
                         [this](rtl::TComponent& Sender, int PercentDone, bool& Continue) {
                           InternalProgress(TTransfer::Restructure, Sender, PercentDone, Continue);
                         },
                         0, 99);
    if (result) transaction.Commit();
  });
  steps.Run([&] { SetFiltered(filtered); });
  steps.Run([&] { InternalAfter(TTransfer::Restructure); });
  steps.Finish();
  Fresh.Close();
  Close();
  return result;
}
