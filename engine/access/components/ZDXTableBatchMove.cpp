// TZDXTable: the batch move of a source dataset's records into the table.
//
// Records are matched through an index of the destination: the one named, else
// the primary one, else one made for the move over the columns both share (a
// temporary index, removed afterwards). The second phase of a synchronisation
// finds each destination record in the source by the same key and with the same
// case rule per column as the destination's index, so a record the index counts
// as matched is never deleted for a difference of case.
//
// Only the insertion of a new record is allowed to fail without ending the move;
// every failure is counted, and the caller hears of them at the end.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/base/ZDXDefConversions.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXSessionsSession.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "platform/data/Field.h"
#include "platform/data/FieldClasses.h"
#include "platform/data/IndexDefs.h"
#include "platform/os/File.h"
#include "platform/rtl/Format.h"
#include "platform/text/Collation.h"

// Named, not file-local: a member of TZDXTable::TBatchMoveRun has this type.
namespace batch_move {

// The key of the destination's active index, as the lists FindOrCreateIndex takes.
struct TKeyLists {
  std::string Fields;
  std::vector<std::string> Names, AscDesc, CaseRule;
  bool AnyCaseInsensitive = false;
  bool AnyCaseSensitive = false;
};

}  // namespace batch_move

namespace {

using batch_move::TKeyLists;

TKeyLists KeyListsOf(const data::TIndexDef& Def) {
  TKeyLists lists;
  lists.Fields = Def.Fields();
  const std::vector<std::string> desc = UpperCaseFieldList(Def.DescFields());
  const std::vector<std::string> caseIns = UpperCaseFieldList(Def.CaseInsFields());
  for (const std::string& name : FieldListToStrings(Def.Fields())) {
    lists.Names.push_back(name);
    lists.AscDesc.push_back(InUpperCaseFieldList(desc, name) ? "DESC" : "ASC");
    const bool insensitive = InUpperCaseFieldList(caseIns, name);
    lists.CaseRule.push_back(insensitive ? "NO_CASE" : "CASE");
    (insensitive ? lists.AnyCaseInsensitive : lists.AnyCaseSensitive) = true;
  }
  return lists;
}

bool IsTextField(const data::TField& Field) {
  const TFieldType t = Field.DataType();
  return t == ftString || t == ftFixedChar || t == ftWideString || t == ftFixedWideChar ||
         t == ftMemo || t == ftWideMemo || t == ftGuid;
}

// Whether two key values are equal by one column's rule of the index.
bool SameKeyValue(const data::TField& A, const data::TField& B, bool CaseInsensitive) {
  if (A.IsNull() || B.IsNull()) return A.IsNull() && B.IsNull();
  if (IsTextField(A) || IsTextField(B)) return text::Compare(A.AsString(), B.AsString(), CaseInsensitive) == 0;
  auto isFloat = [](const data::TField& F) {
    const TFieldType t = F.DataType();
    return t == ftFloat || t == ftCurrency || t == ftSingle || t == ftExtended;
  };
  if (isFloat(A) || isFloat(B)) return A.AsFloat() == B.AsFloat();
  return A.AsString() == B.AsString();
}

// The database component a dataset works on: its own while open, else the one
// its session knows by the dataset's DatabaseName (nullptr: none yet, as for the
// in-memory database before its first use).
const TZDXDatabase* NamedDatabase(const TZDXDataSet& D) {
  if (D.Database() != nullptr) return D.Database();
  TZDXSession* session = D.DBSession();
  return session != nullptr ? session->DoFindDatabase(D.DatabaseName(), D.Owner()) : nullptr;
}

// Whether Source is a table component on the destination's own table: the same
// table name in the same database, which is the same component, or the same
// database file however it is named or reached. Two components of one name in
// two sessions may be two databases. Where a database is not known yet, the
// same DatabaseName counts as the same: a copy then refuses to make a table
// that exists rather than deleting what may be its own source.
bool IsSameTable(const TZDXTable& Destination, const TZDXDataSet& Source) {
  const auto* table = dynamic_cast<const TZDXTable*>(&Source);
  if (table == nullptr || text::Compare(table->TableName(), Destination.TableName(), true) != 0) return false;
  const TZDXDatabase* source = NamedDatabase(*table);
  const TZDXDatabase* destination = NamedDatabase(Destination);
  if (source == nullptr || destination == nullptr)
    return text::Compare(table->DatabaseName(), Destination.DatabaseName(), true) == 0;
  if (source == destination) return true;
  const std::string& sourceFile = source->DatabaseFileName();
  const std::string& destinationFile = destination->DatabaseFileName();
  if (sourceFile.empty() || destinationFile.empty())
    return sourceFile.empty() && destinationFile.empty() &&
           text::Compare(table->DatabaseName(), Destination.DatabaseName(), true) == 0;
  return os::FileSystem().SameFile(sourceFile, destinationFile);
}

// PercentDone of record I among Total, rounded half to even.
int Percent(std::int64_t I, std::int64_t Total) {
  if (Total <= 0) return 100;
  return static_cast<int>(std::nearbyint(static_cast<double>(I) / static_cast<double>(Total) * 100.0));
}

}  // namespace

// One batch move: the destination, its source and what the move changed of both
// (controls, positions, the index selection, indexes it made), which is put back
// whether the move ends or fails.
class TZDXTable::TBatchMoveRun {
 public:
  TBatchMoveRun(TZDXTable& Destination, TZDXDataSet& Source, TZDXBatchMoveType MoveType,
                std::string* Log, std::string& FirstError)
      : FDest(Destination),
        FSource(Source),
        FSourceTable(dynamic_cast<TZDXTable*>(&Source)),
        FMoveType(MoveType),
        FLog(Log),
        FFirstError(FirstError) {}

  // Answers the number of records that could not be inserted.
  std::int64_t Run(const std::string& IndexName);

 private:
  // Between the move's Before and After events: the records moved, and for a
  // synchronisation the destination's records without a source deleted.
  void Move(const std::string& IndexName);
  // A destination that is missing, or replaced by a copy, made with the source's
  // structure; opened.
  void PrepareDestination();
  // The named index, else the primary one, else one over the common columns
  // (found or made, then kept in FCommonKey and, when made, FMadeDestIndex).
  void SelectMatchIndex(const std::string& IndexName);
  // Each source record matched, updated, deleted or inserted as FMoveType says;
  // I counts records for the progress. False when the progress handler stopped.
  bool MoveSourceRecords(std::int64_t Total, std::int64_t& I);
  // The second phase of a synchronisation.
  void DeleteRecordsWithoutSource(std::int64_t I);
  // The destination's key buffer filled from the source fields of the same
  // names, then GotoKey (which stays on the match).
  bool Match();
  void CopyRecord();
  void UpdateRecord();
  void InsertRecord(std::int64_t RecordNo);
  // The source record with the destination record's key: the source table
  // searches an index of the same rules; any other source is searched by Locate,
  // case-insensitively where the index is, and its answer checked column by
  // column where the rules differ.
  bool FindInSource(const TKeyLists& Key);
  void RestoreSourceIndex(const std::string& IndexFieldNames, const std::string& IndexName);

  TZDXTable& FDest;
  TZDXDataSet& FSource;
  TZDXTable* const FSourceTable;  // the source when it is a table
  const TZDXBatchMoveType FMoveType;
  std::string* const FLog;
  std::string& FFirstError;
  std::int64_t FFailed = 0;
  // The key of an index found or made over the common columns.
  TKeyLists FCommonKey;
  std::string FMadeDestIndex;
  std::string FMadeSourceIndex;
};

void TZDXTable::BatchMove(TZDXDataSet& SourceTableOrQuery, TZDXBatchMoveType MoveType,
                          const std::string& DstTableIndexNameToIdentifyEqualRecords) {
  std::string firstError;
  const std::int64_t failed =
      RunBatchMove(SourceTableOrQuery, MoveType, DstTableIndexNameToIdentifyEqualRecords, nullptr, firstError);
  if (failed > 0) throw EZDXException(ZDXErrBatchMoveInsertFailed, {FTableName, failed, firstError});
}

std::int64_t TZDXTable::BatchMove(TZDXDataSet& SourceTableOrQuery, TZDXBatchMoveType MoveType,
                                  const std::string& DstTableIndexNameToIdentifyEqualRecords, std::string& Log) {
  std::string firstError;
  return RunBatchMove(SourceTableOrQuery, MoveType, DstTableIndexNameToIdentifyEqualRecords, &Log, firstError);
}

std::int64_t TZDXTable::RunBatchMove(TZDXDataSet& Source, TZDXBatchMoveType MoveType, const std::string& IndexName,
                                     std::string* Log, std::string& FirstError) {
  return TBatchMoveRun(*this, Source, MoveType, Log, FirstError).Run(IndexName);
}

std::int64_t TZDXTable::TBatchMoveRun::Run(const std::string& IndexName) {
  FSource.DisableControls();
  FDest.DisableControls();
  const data::TBookmark sourceBookmark =
      FSource.Active() ? FSource.GetBookmark() : data::TBookmark();
  const data::TBookmark destBookmark = FDest.Active() ? FDest.GetBookmark() : data::TBookmark();
  const std::string savedIndexFieldNames = FDest.IndexFieldNames();
  const std::string savedIndexName = FDest.IndexName();
  data::TDataSource* savedMaster = FDest.MasterSource();
  FDest.SetMasterSource(nullptr);
  FDest.SetIndexFieldNames("");
  // The indexes the move made go and the controls come back also when the move
  // fails; the move's own failure is what the caller hears.
  TZDXReleaseSteps steps;
  steps.Run([&] {
    Move(IndexName);
    if (!savedIndexFieldNames.empty())
      FDest.SetIndexFieldNames(savedIndexFieldNames);
    else
      FDest.SetIndexName(savedIndexName);
    FDest.SetMasterSource(savedMaster);
  });
  steps.Run([&] {
    if (!FMadeDestIndex.empty()) FDest.DeleteIndex(FMadeDestIndex);
  });
  steps.Run([&] {
    if (!FMadeSourceIndex.empty()) FSourceTable->DeleteIndex(FMadeSourceIndex);
  });
  steps.Run([&] { FDest.EnableControls(); });
  steps.Run([&] { FSource.EnableControls(); });
  steps.Finish();
  if (!sourceBookmark.empty()) FSource.GotoBookmark(sourceBookmark);
  if (!destBookmark.empty() && FDest.BookmarkValid(destBookmark)) FDest.GotoBookmark(destBookmark);
  return FFailed;
}

void TZDXTable::TBatchMoveRun::Move(const std::string& IndexName) {
  bool beforeDone = false;
  // The destination hears the end of a move it heard begin, also a failed one;
  // the move's own failure is what the caller hears.
  TZDXReleaseSteps steps;
  steps.Run([&] {
    FSource.Open();
    PrepareDestination();
    FSource.First();
    SelectMatchIndex(IndexName);
    std::int64_t total = FSource.RecordCount();
    if (FMoveType == bmtSynchronize) total += FDest.RecordCount();
    std::int64_t i = 1;
    FDest.InternalBefore(TTransfer::BatchMove, &FSource);
    beforeDone = true;
    const bool go = MoveSourceRecords(total, i);
    if (FMoveType == bmtSynchronize && go) DeleteRecordsWithoutSource(i);
  });
  steps.Run([&] {
    if (beforeDone) FDest.InternalAfter(TTransfer::BatchMove, &FSource);
  });
  steps.Finish();
}

void TZDXTable::TBatchMoveRun::PrepareDestination() {
  if (!FDest.Exists() || FMoveType == bmtCopy) {
    FDest.Close();
    // A copy replaces what the destination held; a destination that is the
    // source itself is left for CreateTable to refuse, never emptied first.
    if (FMoveType == bmtCopy && !IsSameTable(FDest, FSource) && FDest.Exists()) FDest.DeleteTable();
    FDest.FieldDefs().Assign(FSource.FieldDefs());
    FSource.IndexDefs().Update();
    FDest.IndexDefs().Assign(FSource.IndexDefs());
    FDest.CreateTable();
  }
  FDest.Open();
}

void TZDXTable::TBatchMoveRun::SelectMatchIndex(const std::string& IndexName) {
  if (!IndexName.empty()) FDest.SetIndexName(IndexName);
  if (FDest.IndexName().empty()) {
    FDest.IndexDefs().Update();
    for (int i = 0; i < FDest.IndexDefs().Count(); ++i) {
      if (!FDest.IndexDefs()[i].HasOption(data::ixPrimary)) continue;
      FDest.SetIndexName(FDest.IndexDefs()[i].Name());
      break;
    }
  }
  if (!FDest.IndexName().empty()) return;
  for (data::TField* field : FSource.Fields()) {
    if (FDest.FieldDefs().IndexOf(field->FieldName()) < 0) continue;
    FCommonKey.Names.push_back(field->FieldName());
    FCommonKey.AscDesc.emplace_back("ASC");
    FCommonKey.CaseRule.emplace_back("CASE");
    FCommonKey.Fields += (FCommonKey.Fields.empty() ? "" : ";") + field->FieldName();
  }
  FCommonKey.AnyCaseSensitive = true;
  bool created = false;
  const std::string name =
      FDest.FindOrCreateIndex(FCommonKey.Names, FCommonKey.AscDesc, FCommonKey.CaseRule, created);
  if (created) FMadeDestIndex = name;
  FDest.SetIndexName(name);
}

bool TZDXTable::TBatchMoveRun::MoveSourceRecords(std::int64_t Total, std::int64_t& I) {
  bool go = true;
  while (!FSource.Eof()) {
    FDest.InternalProgress(TTransfer::BatchMove, FSource, Percent(I, Total), go);
    if (!go) break;
    const bool found = FMoveType != bmtCopy && Match();
    if (found) {
      if (FMoveType == bmtAppendUpdate || FMoveType == bmtUpdate || FMoveType == bmtSynchronize) {
        UpdateRecord();
      } else if (FMoveType == bmtDelete) {
        FDest.Delete();
      }
    } else if (FMoveType != bmtDelete && FMoveType != bmtUpdate) {
      InsertRecord(I);
    }
    FSource.Next();
    ++I;
  }
  return go;
}

void TZDXTable::TBatchMoveRun::DeleteRecordsWithoutSource(std::int64_t I) {
  const std::int64_t destCount = FDest.RecordCount();
  const std::int64_t total = FSource.RecordCount() + destCount;
  FDest.First();
  FDest.IndexDefs().Update();
  const int at = FDest.IndexDefs().IndexOf(FDest.IndexName());
  if (at < 0 && FCommonKey.Names.empty())
    throw EZDXException(ZDXErrBatchMoveNoIndex, {FDest.IndexName(), FDest.FTableName});
  const TKeyLists key = at >= 0 ? KeyListsOf(FDest.IndexDefs()[at]) : FCommonKey;
  std::string sourceIndexFieldNames, sourceIndexName;
  if (FSourceTable != nullptr) {
    sourceIndexFieldNames = FSourceTable->IndexFieldNames();
    sourceIndexName = FSourceTable->IndexName();
    bool created = false;
    const std::string name =
        FSourceTable->FindOrCreateIndex(key.Names, key.AscDesc, key.CaseRule, created);
    if (created) FMadeSourceIndex = name;
    FSourceTable->SetIndexName(name);
  }
  // The source's index selection comes back also when the walk fails; the walk's
  // own failure is what the caller hears.
  TZDXReleaseSteps steps;
  steps.Run([&] {
    // Deleting the last record leaves the table on the one before, which was
    // visited already: the walk ends after as many records as it began with.
    bool go = true;
    for (std::int64_t visited = 0; visited < destCount && !FDest.Eof(); ++visited) {
      FDest.InternalProgress(TTransfer::BatchMove, FSource, Percent(I, total), go);
      if (!go) break;
      if (FindInSource(key))
        FDest.Next();
      else
        FDest.Delete();
      ++I;
    }
  });
  steps.Run([&] { RestoreSourceIndex(sourceIndexFieldNames, sourceIndexName); });
  steps.Finish();
}

bool TZDXTable::TBatchMoveRun::Match() {
  FDest.SetKey();
  for (int k = 0; k < FDest.IndexFieldCount(); ++k) {
    data::TField* key = FDest.IndexFields(k);
    data::CopyTFieldValue(FSource.FieldByName(key->FieldName()), *key);
  }
  return FDest.GotoKey();
}

void TZDXTable::TBatchMoveRun::CopyRecord() {
  for (data::TField* field : FSource.Fields()) {
    if (FDest.FieldDefs().IndexOf(field->FieldName()) < 0) continue;
    data::CopyTFieldValue(*field, FDest.FieldByName(field->FieldName()));
  }
  FDest.Post();
}

// A failed update passes to the caller, but the destination must not stay in
// edit mode with the half-copied record: the clean-up that follows (removing a
// temporary index, restoring the index selection) and the caller's next step
// both need it browsing.
void TZDXTable::TBatchMoveRun::UpdateRecord() {
  try {
    FDest.Edit();
    CopyRecord();
  } catch (...) {
    try {
      FDest.Cancel();
    } catch (const std::exception&) {
      // The update's own failure is what the caller hears.
    }
    throw;
  }
}

void TZDXTable::TBatchMoveRun::InsertRecord(std::int64_t RecordNo) {
  try {
    FDest.Insert();
    CopyRecord();
  } catch (const std::exception& e) {
    try {
      FDest.Cancel();
    } catch (const std::exception&) {
      // Nothing more can be undone for this record.
    }
    if (FFailed == 0) FFirstError = e.what();
    ++FFailed;
    if (FLog != nullptr)
      *FLog += rtl::Format(
          "Error moving record #%d into table \"%s\": the record was not inserted due to error: %s\r\n",
          {RecordNo, FDest.FTableName, std::string(e.what())});
  }
}

bool TZDXTable::TBatchMoveRun::FindInSource(const TKeyLists& Key) {
  if (FSourceTable != nullptr) {
    FSourceTable->SetKey();
    for (int k = 0; k < FSourceTable->IndexFieldCount(); ++k) {
      data::TField* keyField = FSourceTable->IndexFields(k);
      data::CopyTFieldValue(FDest.FieldByName(keyField->FieldName()), *keyField);
    }
    return FSourceTable->GotoKey();
  }
  std::vector<rtl::Variant> values;
  for (const std::string& name : Key.Names) values.push_back(FDest.FieldByName(name).AsVariant());
  const rtl::Variant keyValues = values.size() == 1 ? values[0] : rtl::Variant::Array(values);
  auto sameByIndex = [&] {
    for (std::size_t k = 0; k < Key.Names.size(); ++k) {
      if (!SameKeyValue(FDest.FieldByName(Key.Names[k]), FSource.FieldByName(Key.Names[k]),
                        Key.CaseRule[k] == "NO_CASE"))
        return false;
    }
    return true;
  };
  if (!Key.AnyCaseInsensitive) return FSource.Locate(Key.Fields, keyValues, 0);
  if (FSource.Locate(Key.Fields, keyValues, data::loCaseInsensitive) &&
      (!Key.AnyCaseSensitive || sameByIndex()))
    return true;
  if (!Key.AnyCaseSensitive) return false;
  for (FSource.First(); !FSource.Eof(); FSource.Next())
    if (sameByIndex()) return true;
  return false;
}

void TZDXTable::TBatchMoveRun::RestoreSourceIndex(const std::string& IndexFieldNames,
                                                   const std::string& IndexName) {
  if (FSourceTable == nullptr) return;
  if (!IndexFieldNames.empty())
    FSourceTable->SetIndexFieldNames(IndexFieldNames);
  else
    FSourceTable->SetIndexName(IndexName);
}
