// The shared steps of INSERT, UPDATE and DELETE (ZDXSQLDataChanges.h).
#include "engine/sql/statements/ZDXSQLDataChanges.h"

#include "engine/access/base/ZDXEngineError.h"
#include "engine/access/dataset/ZDXDataSet.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/foundation/ZDXDecUtil.h"
#include "engine/sql/expr/ZDXExprValues.h"
#include "engine/sql/statements/ZDXSQLCommand.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/btree/ZDXBaseNavigation.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/table/ZDXCursorResult.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXVariant.h"
#include "platform/data/Field.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Component.h"

void NextTokenOrRaise(TZDXSQLCommand& Command, const TZDXError& EndError) {
  const std::int32_t line = Command.Token.LineNum;
  const std::int32_t column = Command.Token.ColumnNum;
  if (!Command.GetNextToken()) throw EZDXException(EndError, {line, column});
}

void RaiseTokenExpected(const TZDXSQLCommand& Command, const TZDXError& Error, const char* Expected) {
  const TToken& t = Command.Token;
  throw EZDXException(Error, {std::string(Expected), t.Text, t.LineNum, t.ColumnNum});
}

namespace {

// The storage type of Field's column when it is an integer type narrower than 64
// bits; bftUnknown for any other column. The field does not refuse every value
// outside it with an engine error: a BYTE column's field is a WORD field (the
// column kept 300 as 44), a SMALLINT field raises an error of the data-access
// framework.
TZDXBaseFieldType IntegerColumnType(const data::TField& Field) {
  auto* table = dynamic_cast<TZDXDataSet*>(Field.DataSet());
  if (table == nullptr || Field.FieldNo() <= 0) return bftUnknown;
  TZDXFieldDefs& defs = table->ZDXFieldDefs();
  const std::int32_t no = Field.FieldNo() - 1;
  if (no >= defs.Count()) return bftUnknown;
  const TZDXBaseFieldType type = defs.GetDef(no)->BaseFieldType();
  return IsIntegerBaseFieldType(type) && type != bftSignedInt64 ? type : bftUnknown;
}

}  // namespace

void AssignVariantToField(TZDXVariant* Value, data::TField& Field) {
  if (Value == nullptr) throw EZDXException(ZDXErrDMLValueIsNull);
  if (Value->IsNull()) {
    Field.Clear();
    return;
  }
  // An integer the column cannot hold is refused as the value conversion refuses
  // one (30051), never stored cut to the column's width.
  std::int64_t n = 0;
  const bool integer = ReadExprInteger(*Value, n);
  if (integer) {
    const TZDXBaseFieldType column = IntegerColumnType(Field);
    if (column != bftUnknown && !IntegerFitsType(column, n))
      throw EZDXException(ZDXErrConvertValue, {BaseFieldTypeName(Value->DataType()), BaseFieldTypeName(column)});
  }
  switch (Field.DataType()) {
    case ftInteger:
      // Integer arithmetic answers 64 bits: a value in range goes in without a
      // converted copy.
      Field.SetAsInteger(integer && IntegerFitsType(bftSignedInt32, n) ? static_cast<std::int32_t>(n)
                                                                       : Value->AsInteger());
      break;
    case ftDate:
      Field.SetAsDateTime(Value->AsTDate());
      break;
    case ftTime:
      Field.SetAsDateTime(Value->AsTTime());
      break;
    case ftDateTime:
    case ftTimeStamp:
      Field.SetAsDateTime(Value->AsTDateTime());
      break;
    case ftLargeint:
      Field.SetAsLargeInt(Value->AsInt64());
      break;
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
      if (Value->IsWideStringDataType() || Value->DataType() == bftWideClob) {
        Field.SetAsWideString(Value->AsWideString());
      } else if (Value->IsStringDataType()) {
        Field.SetAsString(Value->AsAnsiString());
      } else {
        const auto* bytes = static_cast<const char*>(Value->pData());
        Field.SetAsString(std::string(bytes, bytes + Value->DataSize()));
      }
      break;
    default:
      Field.SetAsVariant(Value->AsVariant());
      break;
  }
}

bool IsLockFailure(const std::exception_ptr& Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const EZDXEngineError& e) {
    return e.ErrorCode == crRecordLocked || e.ErrorCode == crTableLocked;
  } catch (const EZDXException& e) {
    return e.NativeError == ZDXErrDMLTableLocked.Code;
  } catch (...) {
    return false;
  }
}

bool BatchCancelReverts(TZDXCursor& Cursor) {
  const TZDXBaseSession* session = Cursor.Session();
  if (session == nullptr || Cursor.InMemory()) return false;
  return !rtl::SameText(session->DatabaseName(), "MEMORY") && !rtl::SameText(session->DatabaseName(), "TEMP");
}

std::unique_ptr<TZDXTable> OpenEditingTable(TZDXDataSet* Result) {
  auto* source = dynamic_cast<TZDXTable*>(Result);
  if (source == nullptr) throw EZDXException(ZDXErrAONilResult);
  auto table = std::make_unique<TZDXTable>();
  table->SetSessionName(source->SessionName());
  table->SetDatabaseName(source->DatabaseName());
  table->SetTableName(source->TableName());
  if (source->InMemory()) table->SetInMemory(true);
  table->Open();
  return table;
}

void ImportSnapshot(TZDXTable& Snapshot, TZDXDataSet& Source) {
  std::string log;
  if (!Snapshot.ImportTable(Source, log, nullptr)) throw EZDXException(ZDXErrInsertImport, {log});
  Snapshot.Open();
  Snapshot.First();
}

void WipeText(std::string& Text) {
  WipeBytes(Text.data(), Text.size());
  Text.clear();
}

std::vector<TZDXPageItemID> CollectRecordIDs(TZDXDataSet& DataSet) {
  std::vector<TZDXPageItemID> ids;
  DataSet.First();
  while (!DataSet.Eof()) {
    // A dataset on a record always gives a bookmark of its full size.
    const data::TBookmark bookmark = DataSet.GetBookmark();
    ids.push_back(ReadPageItemID(bookmark.data()));
    DataSet.Next();
  }
  return ids;
}

void GotoRecordID(TZDXDataSet& DataSet, const TZDXPageItemID& RecordID) {
  data::TBookmark bookmark(ZDXDataSetBookmarkSize, 0);
  WritePageItemID(bookmark.data(), RecordID);
  DataSet.GotoBookmark(bookmark);
}

TZDXChangeLocks::TZDXChangeLocks(TZDXCursor& Cursor) : FCursor(Cursor) {
  bool locked = false;
  for (std::int32_t attempt = 1; attempt <= TryCount; ++attempt) {
    if (FCursor.LockTable(ltRW, 1, 0, true)) {
      locked = true;
      break;
    }
    if (attempt == TryCount) break;
    // The data lock is let go while waiting, so that the holder of the table
    // lock can finish its own change in this process.
    FCursor.UnlockTableData();
    rtl::Sleep(TryDelayMs);
    FCursor.LockTableData();
  }
  if (!locked) throw EZDXException(ZDXErrDMLTableLocked);
  FHasXIRW = FCursor.LockTable(ltXIRW, 1, 0, false);
}

TZDXChangeLocks::~TZDXChangeLocks() {
  try {
    if (FHasXIRW) FCursor.UnlockTable(ltXIRW, true);
    FCursor.UnlockTable(ltRW, true);
  } catch (...) {
    // Releasing reports nothing here: the statement's own outcome is what the
    // caller hears, and a lock that cannot be released goes with the session.
  }
}

TZDXTableDataLock::TZDXTableDataLock(TZDXCursor& Cursor) : FCursor(Cursor) { FCursor.LockTableData(); }

TZDXTableDataLock::~TZDXTableDataLock() {
  try {
    FCursor.UnlockTableData();
  } catch (...) {
    // The cursor lost its table; nothing is held then.
  }
}
