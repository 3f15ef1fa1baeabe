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
#include "platform/data/Field.h"
#include "platform/data/FieldClasses.h"
#include "platform/data/IndexDefs.h"
#include "platform/os/File.h"
#include "platform/rtl/Format.h"
#include "platform/text/Collation.h"

namespace {

// The key of the destination's active index, as the lists FindOrCreateIndex takes.
struct TKeyLists {
  std::string Fields;
  std::vector<std::string> Names, AscDesc, CaseRule;
  bool AnyCaseInsensitive = false;
  bool AnyCaseSensitive = false;
};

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
  Source.DisableControls();
  DisableControls();
  const data::TBookmark sourceBookmark = Source.Active() ? Source.GetBookmark() : data::TBookmark();
  const data::TBookmark destBookmark = Active() ? GetBookmark() : data::TBookmark();
  const std::string savedIndexFieldNames = IndexFieldNames();
  const std::string savedIndexName = this->IndexName();
  data::TDataSource* savedMaster = MasterSource();
  SetMasterSource(nullptr);
  SetIndexFieldNames("");
  auto* sourceTable = dynamic_cast<TZDXTable*>(&Source);
  std::string madeDestIndex;
  std::string madeSourceIndex;
  std::int64_t failed = 0;

  // Matching a source record: the destination's key buffer filled from the source
  // fields of the same names, then GotoKey (which stays on the match).
  auto match = [&] {
    SetKey();
    for (int k = 0; k < IndexFieldCount(); ++k) {
      data::TField* key = IndexFields(k);
      data::CopyTFieldValue(Source.FieldByName(key->FieldName()), *key);
    }
    return GotoKey();
  };
  auto copyRecord = [&] {
    for (data::TField* field : Source.Fields()) {
      if (FieldDefs().IndexOf(field->FieldName()) < 0) continue;
      data::CopyTFieldValue(*field, FieldByName(field->FieldName()));
    }
    Post();
  };
  // A failed update passes to the caller, but the destination must not stay in
  // edit mode with the half-copied record: the clean-up that follows (removing
  // a temporary index, restoring the index selection) and the caller's next
  // step both need it browsing.
  auto updateRecord = [&] {
    try {
      Edit();
      copyRecord();
    } catch (...) {
      try {
        Cancel();
      } catch (const std::exception&) {
        // The update's own failure is what the caller hears.
      }
      throw;
    }
  };
  auto insertRecord = [&](std::int64_t RecordNo) {
    try {
      Insert();
      copyRecord();
    } catch (const std::exception& e) {
      try {
        Cancel();
      } catch (const std::exception&) {
        // Nothing more can be undone for this record.
      }
      if (failed == 0) FirstError = e.what();
      ++failed;
      if (Log != nullptr)
        *Log += rtl::Format("Error moving record #%d into table \"%s\": the record was not inserted due to error: %s\r\n",
                            {RecordNo, FTableName, std::string(e.what())});
    }
  };

  try {
    bool beforeDone = false;
    try {
      Source.Open();
      if (!Exists() || MoveType == bmtCopy) {
        Close();
        // A copy replaces what the destination held; a destination that is the
        // source itself is left for CreateTable to refuse, never emptied first.
        if (MoveType == bmtCopy && !IsSameTable(*this, Source) && Exists()) DeleteTable();
        FieldDefs().Assign(Source.FieldDefs());
        Source.IndexDefs().Update();
        IndexDefs().Assign(Source.IndexDefs());
        CreateTable();
      }
      Open();
      Source.First();
      if (!IndexName.empty()) SetIndexName(IndexName);
      if (this->IndexName().empty()) {
        IndexDefs().Update();
        for (int i = 0; i < IndexDefs().Count(); ++i) {
          if (!IndexDefs()[i].HasOption(data::ixPrimary)) continue;
          SetIndexName(IndexDefs()[i].Name());
          break;
        }
      }
      // The key of an index found or made over the common columns.
      TKeyLists commonKey;
      if (this->IndexName().empty()) {
        for (data::TField* field : Source.Fields()) {
          if (FieldDefs().IndexOf(field->FieldName()) < 0) continue;
          commonKey.Names.push_back(field->FieldName());
          commonKey.AscDesc.emplace_back("ASC");
          commonKey.CaseRule.emplace_back("CASE");
          commonKey.Fields += (commonKey.Fields.empty() ? "" : ";") + field->FieldName();
        }
        commonKey.AnyCaseSensitive = true;
        bool created = false;
        const std::string name = FindOrCreateIndex(commonKey.Names, commonKey.AscDesc, commonKey.CaseRule, created);
        if (created) madeDestIndex = name;
        SetIndexName(name);
      }

      std::int64_t total = Source.RecordCount();
      if (MoveType == bmtSynchronize) total += RecordCount();
      std::int64_t i = 1;
      bool go = true;
      InternalBefore(TTransfer::BatchMove, &Source);
      beforeDone = true;
      while (!Source.Eof()) {
        InternalProgress(TTransfer::BatchMove, Source, Percent(i, total), go);
        if (!go) break;
        const bool found = MoveType != bmtCopy && match();
        if (found) {
          if (MoveType == bmtAppendUpdate || MoveType == bmtUpdate || MoveType == bmtSynchronize) {
            updateRecord();
          } else if (MoveType == bmtDelete) {
            Delete();
          }
        } else if (MoveType != bmtDelete && MoveType != bmtUpdate) {
          insertRecord(i);
        }
        Source.Next();
        ++i;
      }

      if (MoveType == bmtSynchronize && go) {
        const std::int64_t destCount = RecordCount();
        total = Source.RecordCount() + destCount;
        First();
        IndexDefs().Update();
        const int at = IndexDefs().IndexOf(this->IndexName());
        if (at < 0 && commonKey.Names.empty())
          throw EZDXException(ZDXErrBatchMoveNoIndex, {this->IndexName(), FTableName});
        const TKeyLists key = at >= 0 ? KeyListsOf(IndexDefs()[at]) : commonKey;
        std::string sourceIndexFieldNames, sourceIndexName;
        if (sourceTable != nullptr) {
          sourceIndexFieldNames = sourceTable->IndexFieldNames();
          sourceIndexName = sourceTable->IndexName();
          bool created = false;
          const std::string name = sourceTable->FindOrCreateIndex(key.Names, key.AscDesc, key.CaseRule, created);
          if (created) madeSourceIndex = name;
          sourceTable->SetIndexName(name);
        }
        // The source record with the destination record's key: the source table
        // searches an index of the same rules; any other source is searched by
        // Locate, case-insensitively where the index is, and its answer checked
        // column by column where the rules differ.
        auto findInSource = [&] {
          if (sourceTable != nullptr) {
            sourceTable->SetKey();
            for (int k = 0; k < sourceTable->IndexFieldCount(); ++k) {
              data::TField* keyField = sourceTable->IndexFields(k);
              data::CopyTFieldValue(FieldByName(keyField->FieldName()), *keyField);
            }
            return sourceTable->GotoKey();
          }
          std::vector<rtl::Variant> values;
          for (const std::string& name : key.Names) values.push_back(FieldByName(name).AsVariant());
          const rtl::Variant keyValues = values.size() == 1 ? values[0] : rtl::Variant::Array(values);
          auto sameByIndex = [&] {
            for (std::size_t k = 0; k < key.Names.size(); ++k) {
              if (!SameKeyValue(FieldByName(key.Names[k]), Source.FieldByName(key.Names[k]),
                                key.CaseRule[k] == "NO_CASE"))
                return false;
            }
            return true;
          };
          if (!key.AnyCaseInsensitive) return Source.Locate(key.Fields, keyValues, 0);
          if (Source.Locate(key.Fields, keyValues, data::loCaseInsensitive) && (!key.AnyCaseSensitive || sameByIndex()))
            return true;
          if (!key.AnyCaseSensitive) return false;
          for (Source.First(); !Source.Eof(); Source.Next())
            if (sameByIndex()) return true;
          return false;
        };
        try {
          // Deleting the last record leaves the table on the one before, which was
          // visited already: the walk ends after as many records as it began with.
          for (std::int64_t visited = 0; visited < destCount && !Eof(); ++visited) {
            InternalProgress(TTransfer::BatchMove, Source, Percent(i, total), go);
            if (!go) break;
            if (findInSource())
              Next();
            else
              Delete();
            ++i;
          }
        } catch (...) {
          if (sourceTable != nullptr) {
            try {
              if (!sourceIndexFieldNames.empty())
                sourceTable->SetIndexFieldNames(sourceIndexFieldNames);
              else
                sourceTable->SetIndexName(sourceIndexName);
            } catch (const std::exception&) {
              // The move's own failure is what the caller hears.
            }
          }
          throw;
        }
        if (sourceTable != nullptr) {
          if (!sourceIndexFieldNames.empty())
            sourceTable->SetIndexFieldNames(sourceIndexFieldNames);
          else
            sourceTable->SetIndexName(sourceIndexName);
        }
      }
    } catch (...) {
      if (beforeDone) {
        try {
          InternalAfter(TTransfer::BatchMove, &Source);
        } catch (const std::exception&) {
          // The move's own failure is what the caller hears.
        }
      }
      throw;
    }
    InternalAfter(TTransfer::BatchMove, &Source);
    if (!savedIndexFieldNames.empty())
      SetIndexFieldNames(savedIndexFieldNames);
    else
      SetIndexName(savedIndexName);
    SetMasterSource(savedMaster);
  } catch (...) {
    try {
      if (!madeDestIndex.empty()) DeleteIndex(madeDestIndex);
    } catch (const std::exception&) {
      // The move's own failure is what the caller hears.
    }
    try {
      if (!madeSourceIndex.empty()) sourceTable->DeleteIndex(madeSourceIndex);
    } catch (const std::exception&) {
      // The move's own failure is what the caller hears.
    }
    EnableControls();
    Source.EnableControls();
    throw;
  }
  if (!madeDestIndex.empty()) DeleteIndex(madeDestIndex);
  if (!madeSourceIndex.empty()) sourceTable->DeleteIndex(madeSourceIndex);
  EnableControls();
  Source.EnableControls();
  if (!sourceBookmark.empty()) Source.GotoBookmark(sourceBookmark);
  if (!destBookmark.empty() && BookmarkValid(destBookmark)) GotoBookmark(destBookmark);
  return failed;
}
