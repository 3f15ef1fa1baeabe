// The field class of each field type, as default fields are made from field
// definitions: ftString/ftFixedChar TStringField, ftWideString/ftFixedWideChar
// TWideStringField, ftGuid TGuidField, ftShortint TShortintField, ftByte
// TByteField, ftSmallint TSmallintField, ftWord TWordField, ftInteger
// TIntegerField, ftAutoInc TAutoIncField, ftLongWord TLongWordField, ftLargeint
// TLargeintField, ftFloat/ftSingle/ftExtended TFloatField, ftCurrency
// TCurrencyField, ftBCD/ftFMTBcd TBCDField, ftBoolean TBooleanField, ftDate
// TDateField, ftTime TTimeField, ftDateTime TDateTimeField, ftTimeStamp
// TSQLTimeStampField, ftBytes TBytesField, ftVarBytes TVarBytesField, ftMemo/ftFmtMemo
// TMemoField, ftWideMemo TWideMemoField, ftGraphic TGraphicField, the other BLOB
// kinds TBlobField. Includes every field class.
//
// Pure functions, safe on any thread; the fields made are not thread-safe.
#pragma once

#include "platform/data/BinaryFields.h"
#include "platform/data/BlobFields.h"
#include "platform/data/BooleanField.h"
#include "platform/data/DateTimeFields.h"
#include "platform/data/Field.h"
#include "platform/data/NumericFields.h"
#include "platform/data/StringFields.h"

namespace data {

// A new field of the class for Type, owned by Owner (nullptr: by the caller);
// nullptr for a type without field class.
TField* NewFieldOfType(TFieldType Type, rtl::TComponent* Owner);
// Whether the type's fields carry a size (texts, bytes, BCD decimals, BLOBs).
bool FieldTypeHasSize(TFieldType Type);

// Copies the value of one dataset's field into a field of another (or the same)
// dataset, of the same or another type, as table transfers copy records: a null
// value clears Dest; large integers travel as 64-bit values; BLOB and memo values
// go through their BLOB streams (memo to memo as text, else as bytes); all others
// are assigned by value. A value Dest cannot take raises the conversion's error
// and leaves Dest as it was.
void CopyTFieldValue(const TField& Source, TField& Dest);

}  // namespace data
