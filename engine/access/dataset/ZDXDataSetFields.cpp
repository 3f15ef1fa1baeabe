// Field access of TZDXDataSet: the framework's storage services over the cursor's
// record buffers, calculated and lookup fields in the dataset's own area of the
// buffer, the direct field operations of the SQL engine, and BLOB streams.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/access/dataset/ZDXBLOBStream.h"
#include "engine/access/dataset/ZDXCursorScopes.h"
#include "engine/access/dataset/ZDXDataSet.h"
#include "engine/access/base/ZDXDataSetErrors.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/btree/ZDXBaseNavigation.h"
#include "engine/storage/table/ZDXBaseFieldData.h"
#include "engine/storage/table/ZDXLocalBLOBStream.h"
#include "engine/storage/values/ZDXTypes.h"
#include "engine/storage/values/ZDXVariant.h"
#include "platform/data/BlobFields.h"
#include "platform/data/Field.h"
#include "platform/data/SQLTimeStamp.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/ConvertError.h"

namespace {

constexpr double kMSecsPerDay = 86400000.0;

// Every value read comes here: the usual widths are copied without a call.
void CopyStoredBytes(void* To, const std::uint8_t* From, std::int32_t Size) {
  switch (Size) {
    case 1:
      std::memcpy(To, From, 1);
      break;
    case 2:
      std::memcpy(To, From, 2);
      break;
    case 4:
      std::memcpy(To, From, 4);
      break;
    case 8:
      std::memcpy(To, From, 8);
      break;
    default:
      std::memcpy(To, From, static_cast<std::size_t>(Size));
  }
}

bool IsCalcField(const data::TField* Field) {
  return Field->FieldKind() == data::fkCalculated || Field->FieldKind() == data::fkLookup;
}

// A wide-text calculated field whose slot holds a cell reference. A text of size
// 0 has a slot of 2 bytes, too small for one: its value (always the empty text)
// stays in the slot as other types' values do.
bool IsWideCalcField(const data::TField* Field) {
  return IsCalcField(Field) && Field->DataType() == ftWideString &&
         Field->DataSize() >= static_cast<int>(sizeof(std::uint32_t));
}

// A framework date-time (milliseconds counted as ftDate counts days) as the
// engine keeps it. The day is the whole days below the value, so a time of day
// stays the time of that day also before 1899-12-30.
TZDXDateTime MSecsToZDXDateTime(double MSecs) {
  if (!std::isfinite(MSecs)) throw rtl::EConvertError("Invalid date-time value");
  const double ms = std::nearbyint(MSecs);
  const double day = std::floor(ms / kMSecsPerDay);
  if (day < INT32_MIN + 1.0 || day > INT32_MAX) throw rtl::EConvertError("Invalid date-time value");
  return TZDXDateTime{static_cast<std::int32_t>(day), static_cast<std::int32_t>(ms - day * kMSecsPerDay)};
}

double ZDXDateTimeToMSecs(const TZDXDateTime& Value) {
  return static_cast<double>(Value.Date) * kMSecsPerDay + static_cast<double>(Value.Time);
}

// The value of type From at Source, converted, into Dest (byte copies: the
// buffers carry no alignment).
template <typename From, typename F>
void Convert(const void* Source, void* Dest, F&& Conversion) {
  From in;
  std::memcpy(&in, Source, sizeof in);
  const auto out = Conversion(in);
  std::memcpy(Dest, &out, sizeof out);
}

}  // namespace

// --- the framework's storage services

bool TZDXDataSet::GetFieldData(data::TField* Field, void* Buffer, bool NativeFormat) {
  if (NativeFormat || Buffer == nullptr) return TZDXDataSet::GetFieldData(Field, Buffer);
  return data::TDataSet::GetFieldData(Field, Buffer, NativeFormat);
}

bool TZDXDataSet::GetFieldData(data::TField* Field, void* Buffer) {
  std::uint8_t* record = GetActiveRecordBuffer();
  if (!Active() || record == nullptr) return false;
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilGetFieldData);
  if (IsCalcField(Field)) {
    // Key buffers have no calculation area.
    if (State() == data::dsSetKey) return false;
    return GetCalcFieldData(Field, Buffer, record);
  }
  const std::size_t n = static_cast<std::size_t>(Field->FieldNo() - 1);
  if (Field->DataType() != ftDateTime) {
    if (n >= FFieldReads.size()) return FHandle->GetFieldData(Field->FieldNo() - 1, Buffer, record);
    const TFieldRead& read = FFieldReads[n];
    if (!read.StoredBytes) return GetFieldDataFromBuffer(read.TableFieldNo, *read.Def, Buffer, record);
    if (GetNullBit(read.TableFieldNo, record)) return false;
    if (Buffer != nullptr) CopyStoredBytes(Buffer, record + read.Offset, read.Size);
    return true;
  }
  TZDXDateTime engine{};
  if (!FHandle->GetFieldData(Field->FieldNo() - 1, Buffer != nullptr ? &engine : nullptr, record)) return false;
  if (Buffer != nullptr) {
    const double msecs = ZDXDateTimeToMSecs(engine);
    std::memcpy(Buffer, &msecs, sizeof msecs);
  }
  return true;
}

void TZDXDataSet::SetFieldData(data::TField* Field, const void* Buffer) {
  const data::TDataSetState state = State();
  if (state != data::dsEdit && state != data::dsInsert && state != data::dsSetKey && state != data::dsCalcFields &&
      state != data::dsFilter && state != data::dsNewValue && state != data::dsInternalCalc)
    throw EZDXException(ZDXErrSetFieldNotEditing);
  if (state == data::dsSetKey && (Field->FieldNo() <= 0 || (FIndexFieldCount > 0 && !GetIsIndexField(Field))))
    throw EZDXException(ZDXErrKeyFieldNotInIndex, {Field->DisplayName()});
  std::uint8_t* record = GetActiveRecordBuffer();
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilSetFieldData);
  if (record == nullptr) return;
  if (IsCalcField(Field)) {
    SetCalcFieldData(Field, Buffer, record);
  } else {
    Field->Validate(Buffer);
    if (Buffer != nullptr && Field->DataType() == ftDateTime) {
      double msecs;
      std::memcpy(&msecs, Buffer, sizeof msecs);
      const TZDXDateTime engine = MSecsToZDXDateTime(msecs);
      FHandle->SetFieldData(Field->FieldNo() - 1, &engine, record);
    } else {
      // Dates and times have the same integers in both forms.
      FHandle->SetFieldData(Field->FieldNo() - 1, Buffer, record);
    }
  }
  if (state != data::dsCalcFields && state != data::dsFilter && state != data::dsNewValue)
    DataEvent(data::deFieldChange, reinterpret_cast<std::intptr_t>(Field));
}

void TZDXDataSet::DataConvert(data::TField* Field, const void* Source, void* Dest, bool ToNative) {
  switch (Field->DataType()) {
    case ftDate:
      if (ToNative)
        Convert<rtl::TDateTime>(Source, Dest, TDateToZDXDate);
      else
        Convert<std::int32_t>(Source, Dest, ZDXDateToTDate);
      return;
    case ftTime:
      if (ToNative)
        Convert<rtl::TDateTime>(Source, Dest, TTimeToZDXTime);
      else
        Convert<std::int32_t>(Source, Dest, ZDXTimeToTTime);
      return;
    case ftTimeStamp:
      if (ToNative)
        Convert<data::TSQLTimeStamp>(Source, Dest, [](const data::TSQLTimeStamp& ts) {
          return TDateTimeToZDXDateTime(data::SQLTimeStampToDateTime(ts));
        });
      else
        Convert<TZDXDateTime>(Source, Dest, [](const TZDXDateTime& v) {
          return data::DateTimeToSQLTimeStamp(ZDXDateTimeToTDateTime(v));
        });
      return;
    default:
      data::TDataSet::DataConvert(Field, Source, Dest, ToNative);
  }
}

// --- calculated and lookup fields

bool TZDXDataSet::GetCalcFieldData(data::TField* Field, void* Buffer, const std::uint8_t* RecordBuffer) {
  const std::uint8_t* slot = RecordBuffer + FHandle->CalculatedFieldsOffset() + Field->Offset();
  if (slot[0] == 0) return false;
  if (Buffer == nullptr) return true;
  if (!IsWideCalcField(Field)) {
    std::memcpy(Buffer, slot + 1, static_cast<std::size_t>(Field->DataSize()));
    return true;
  }
  const std::u16string* cell = FWideStringCells.Cell(rtl::ReadLE<std::uint32_t>(slot + 1));
  // The text and its terminating zero, never more than the field's buffer holds.
  const std::size_t room = static_cast<std::size_t>(Field->DataSize()) / 2;
  const std::size_t units = cell == nullptr ? 0 : std::min(cell->size(), room == 0 ? 0 : room - 1);
  auto* out = static_cast<std::uint8_t*>(Buffer);
  for (std::size_t i = 0; i < units; ++i) rtl::WriteLE<std::uint16_t>(out + 2 * i, (*cell)[i]);
  if (room > 0) rtl::WriteLE<std::uint16_t>(out + 2 * units, 0);
  return true;
}

void TZDXDataSet::SetCalcFieldData(data::TField* Field, const void* Buffer, std::uint8_t* RecordBuffer) {
  std::uint8_t* slot = RecordBuffer + FHandle->CalculatedFieldsOffset() + Field->Offset();
  slot[0] = Buffer != nullptr ? 1 : 0;
  if (Buffer == nullptr) return;
  if (!IsWideCalcField(Field)) {
    std::memcpy(slot + 1, Buffer, static_cast<std::size_t>(Field->DataSize()));
    return;
  }
  // The slot keeps a reference into the dataset's cell table; a cell once made for
  // this place of the buffer is used again for later values.
  std::uint32_t reference = rtl::ReadLE<std::uint32_t>(slot + 1);
  std::u16string* cell = FWideStringCells.Cell(reference);
  if (cell == nullptr) {
    reference = FWideStringCells.Add();
    rtl::WriteLE<std::uint32_t>(slot + 1, reference);
    cell = FWideStringCells.Cell(reference);
  }
  const auto* in = static_cast<const std::uint8_t*>(Buffer);
  const std::size_t room = static_cast<std::size_t>(Field->DataSize()) / 2;
  cell->clear();
  for (std::size_t i = 0; i < room; ++i) {
    const char16_t c = static_cast<char16_t>(rtl::ReadLE<std::uint16_t>(in + 2 * i));
    if (c == 0) break;
    cell->push_back(c);
  }
}

void TZDXDataSet::ClearCalcFields(data::TRecordBuffer Buffer) {
  if (Buffer == nullptr) throw EZDXException(ZDXErrNilClearCalcFieldsBuffer);
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilClearCalcFields);
  if (CalcFieldsSize() <= 0) return;
  std::uint8_t* area = Buffer + FHandle->CalculatedFieldsOffset();
  // Every value becomes null; the cell references stay with the buffer, so its
  // wide-text cells are used again rather than made anew for every record.
  std::vector<std::pair<int, std::uint32_t>> references;
  for (data::TField* f : Fields())
    if (IsWideCalcField(f)) references.emplace_back(f->Offset(), rtl::ReadLE<std::uint32_t>(area + f->Offset() + 1));
  std::memset(area, 0, static_cast<std::size_t>(CalcFieldsSize()));
  for (const auto& [offset, reference] : references) rtl::WriteLE<std::uint32_t>(area + offset + 1, reference);
}

void TZDXDataSet::ReleaseWideStringCells(std::uint8_t* RecordBuffer) {
  if (CalcFieldsSize() <= 0 || FWideStringCells.Count() == 0) return;
  std::uint8_t* area = RecordBuffer + FHandle->CalculatedFieldsOffset();
  for (data::TField* f : Fields()) {
    if (!IsWideCalcField(f)) continue;
    FWideStringCells.Release(rtl::ReadLE<std::uint32_t>(area + f->Offset() + 1));
    rtl::WriteLE<std::uint32_t>(area + f->Offset() + 1, 0);
  }
}

// --- direct field access

void TZDXDataSet::GetFieldValue(TZDXVariant& Value, std::int32_t FieldNo, bool DirectAccess) {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilGetFieldValue);
  std::uint8_t* record = GetActiveRecordBuffer();
  FHandle->SetCurrentRecordBuffer(record);
  const TZDXFieldDefs& defs = DirectAccess ? FHandle->FieldDefs() : FHandle->VisibleFieldDefs();
  // A number outside the fields: the cursor's error.
  if (FieldNo < 0 || FieldNo >= defs.Count()) FHandle->GetFieldValue(Value, FieldNo, DirectAccess);
  const TZDXBaseFieldType type = defs.GetDef(FieldNo)->BaseFieldType();
  // No record (an empty or closed dataset): every field is NULL.
  if (record == nullptr) {
    Value.Clear(type);
    return;
  }
  if (!IsBlobBaseFieldType(type)) {
    FHandle->GetFieldValue(Value, FieldNo, DirectAccess);
    return;
  }
  Value.Clear(type);
  std::int32_t fieldIndex = FieldNo;
  if (DirectAccess) {
    const TZDXFieldDefs& visible = FHandle->VisibleFieldDefs();
    for (std::int32_t i = 0; i < visible.Count(); ++i) {
      if (visible.GetDef(i)->FieldNoReference() == FieldNo) {
        fieldIndex = i;
        break;
      }
    }
  }
  // BLOB values go through a field's stream.
  MakeFields();
  auto* field = dynamic_cast<data::TBlobField*>(&Fields()[fieldIndex]);
  if (field == nullptr) return;
  TZDXBLOBStream stream(field, data::bmRead);
  const std::int64_t size = stream.GetSize();
  if (size <= 0) return;
  if (size > INT32_MAX) throw EZDXException(ZDXErrBlobTooLarge, {size});
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  stream.Seek(0, rtl::soBeginning);
  stream.ReadBuffer(bytes.data(), size);
  Value.SetData(bytes.data(), static_cast<std::int32_t>(size), type, true);
}

void TZDXDataSet::SetFieldValue(TZDXVariant& Value, std::int32_t FieldNo, bool DirectAccess) {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilSetFieldValue);
  std::uint8_t* record = GetActiveRecordBuffer();
  if (record == nullptr) throw EZDXException(ZDXErrNilSetFieldValue);
  FHandle->SetCurrentRecordBuffer(record);
  std::int32_t fieldIndex = FieldNo;
  if (DirectAccess) {
    const TZDXFieldDefs& visible = FHandle->VisibleFieldDefs();
    for (std::int32_t i = 0; i < visible.Count(); ++i) {
      if (visible.GetDef(i)->FieldNoReference() == FieldNo) {
        fieldIndex = i;
        break;
      }
    }
  }
  // BLOB values go through a field's stream.
  if (FWithoutFields && !Value.IsNull()) {
    const TZDXFieldDefs& defs = DirectAccess ? FHandle->FieldDefs() : FHandle->VisibleFieldDefs();
    if (FieldNo >= 0 && FieldNo < defs.Count() && IsBlobBaseFieldType(defs.GetDef(FieldNo)->BaseFieldType()))
      MakeFields();
  }
  data::TBlobField* field = nullptr;
  if (fieldIndex >= 0 && fieldIndex < FieldCount()) field = dynamic_cast<data::TBlobField*>(&Fields()[fieldIndex]);
  if (field == nullptr || Value.IsNull()) {
    FHandle->SetFieldValue(Value, FieldNo, DirectAccess, nullptr);
    return;
  }
  // The value's own bytes: its buffer may be larger than the value.
  TZDXBLOBStream stream(field, data::bmWrite);
  stream.WriteBuffer(Value.pData(), Value.DataSize());
}

void TZDXDataSet::CopyFieldValue(std::int32_t SrcFieldNo, bool UseDirectFieldAccess, std::int32_t DestFieldNo,
                                 TZDXDataSet* DestDataset) {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilCopyFieldValue);
  if (DestDataset == nullptr) throw EZDXException(ZDXErrNilCopyFieldValueDest);
  if (DestDataset->FHandle == nullptr) throw EZDXException(ZDXErrNilCopyFieldValueDestCursor);
  std::uint8_t* source = GetActiveRecordBuffer();
  std::uint8_t* dest = DestDataset->GetActiveRecordBuffer();
  if (source == nullptr) throw EZDXException(ZDXErrNilCopyFieldValue);
  if (dest == nullptr) throw EZDXException(ZDXErrNilCopyFieldValueDestCursor);
  FHandle->SetCurrentRecordBuffer(source);
  DestDataset->FHandle->SetCurrentRecordBuffer(dest);
  FHandle->CopyFieldValue(SrcFieldNo, UseDirectFieldAccess, DestFieldNo, DestDataset->FHandle);
}

// --- BLOB streams

TZDXStream* TZDXDataSet::CreateCursorBlobStream(data::TField* Field, data::TBlobStreamMode Mode) {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilBlob);
  const data::TDataSetState state = State();
  if (Mode != data::bmRead && state != data::dsInsert && state != data::dsEdit)
    throw EZDXException(ZDXErrBlobNotEditing);
  const TZDXBLOBOpenMode openMode = Mode == data::bmRead    ? bomRead
                                    : Mode == data::bmWrite ? bomWrite
                                                            : bomReadWrite;
  TZDXCursor& cursor = *FHandle;
  TZDXSavedRecordBuffer keep(cursor);
  std::uint8_t* record = GetActiveRecordBuffer();
  cursor.SetCurrentRecordBuffer(record);
  if (record == nullptr) return cursor.InternalCreateBlobStream(true, false, Field->FieldNo() - 1, openMode, false);
  TZDXSavedPosition position(cursor);
  cursor.CurrentRecordID = ReadPageItemID(record + cursor.BookmarkOffset());
  return cursor.InternalCreateBlobStream(state == data::dsInsert, state == data::dsEdit, Field->FieldNo() - 1, openMode,
                                         state == data::dsBrowse);
}

std::unique_ptr<rtl::TStream> TZDXDataSet::CreateBlobStream(data::TField* Field, data::TBlobStreamMode Mode) {
  if (Mode != data::bmRead && FReadOnly) throw EZDXException(ZDXErrBlobReadOnly);
  auto* blob = dynamic_cast<data::TBlobField*>(Field);
  if (blob == nullptr) throw EZDXException(ZDXErrNilBlob);
  auto stream = std::make_unique<TZDXBLOBStream>(blob, Mode);
  // No stream for the record: it may be gone; the records are read again once.
  // Only a browsing dataset refreshes: in an editing state a refresh would post or
  // cancel the record being edited.
  if (stream->BLOBStream() == nullptr && !FIsRefreshing && State() == data::dsBrowse) {
    FIsRefreshing = true;
    TZDXReleaseSteps steps;
    steps.Run([&] { Refresh(); });
    FIsRefreshing = false;
    steps.Finish();
  }
  return stream;
}

namespace {

// The CloseBlob running on this thread: its dataset and the fields whose other
// streams it closed after they had changed the value.
struct TClosingBlob {
  const TZDXDataSet* DataSet;
  std::vector<data::TBlobField*> Changed;
};
thread_local TClosingBlob* ClosingBlob = nullptr;

}  // namespace

void TZDXDataSet::NoteClosedBlobChange(const TZDXDataSet* DataSet, data::TBlobField* Field) {
  if (ClosingBlob != nullptr && ClosingBlob->DataSet == DataSet) ClosingBlob->Changed.push_back(Field);
}

void TZDXDataSet::CloseBlob(data::TField* Field) {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilBlob);
  TClosingBlob closing{this, {}};
  TClosingBlob* const outer = ClosingBlob;
  ClosingBlob = &closing;
  TZDXReleaseSteps steps;
  steps.Run([&] {
    TZDXSavedRecordBuffer keep(*FHandle);
    FHandle->SetCurrentRecordBuffer(GetActiveRecordBuffer());
    FHandle->InternalCloseBLOB(Field->FieldNo() - 1);
  });
  ClosingBlob = outer;
  steps.Finish();
  // Told after the cursor's close, which then has nothing more to do.
  for (data::TBlobField* changed : closing.Changed) {
    changed->SetModified(true);
    DataEvent(data::deFieldChange, reinterpret_cast<std::intptr_t>(changed));
  }
}
