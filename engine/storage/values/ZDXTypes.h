// Field types of the engine: the storage types (how a value's bytes are laid out),
// the declared column types, the SQL field type table that maps type names,
// declared types, storage types and the data-access framework's field kinds onto
// each other, the predicates over them, the null bitmap of a record buffer and the
// unique names of temporary objects. The date and time forms are in
// ZDXTypesDateTime.h, included here.
//
// All functions are pure (MakeUniqueName apart, which draws a new GUID) and may
// run on any thread; the table is constant.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/storage/values/ZDXTypesDateTime.h"
#include "platform/data/FieldType.h"

// Storage types; stored in one byte. The sizes are those of GetDataSize.
enum TZDXBaseFieldType : std::uint8_t {
  bftUnknown = 0,
  bftChar = 1,         // 8-bit characters and a zero byte
  bftWideChar = 2,     // UTF-16 code units and a zero unit
  bftVarchar = 3,      // as bftChar
  bftWideVarchar = 4,  // as bftWideChar
  bftSignedInt8 = 5,   // integers: two's complement or unsigned, little-endian
  bftSignedInt16 = 6,
  bftSignedInt32 = 7,
  bftSignedInt64 = 8,
  bftUnsignedInt8 = 9,
  bftUnsignedInt16 = 10,
  bftUnsignedInt32 = 11,
  bftSingle = 12,    // IEEE 754 binary32
  bftDouble = 13,    // IEEE 754 binary64
  bftExtended = 14,  // x87 80-bit extended precision
  bftDate = 15,      // signed 32-bit engine day
  bftTime = 16,      // signed 32-bit milliseconds of the day
  bftDateTime = 17,  // TZDXDateTime: Date, then Time
  bftBlob = 18,      // record buffer: the 10-byte in-record form; value: the bytes
  bftClob = 19,      // as bftBlob, 8-bit text
  bftWideClob = 20,  // as bftBlob, UTF-16 text
  bftLogical = 21,   // 16-bit boolean: 0 false, other true; true is written 0xFFFF
  bftCurrency = 22,  // IEEE 754 binary64
  bftBytes = 23,     // bytes
  bftVarBytes = 24,  // bytes
  bftBFile = 25,     // no stored form
};

// Declared column types; stored in one byte. Each maps to one storage type.
enum TZDXAdvancedFieldType : std::uint8_t {
  aftUnknown = 0,
  aftChar = 1,
  aftString = 2,
  aftWideChar = 3,
  aftWideString = 4,
  aftShortint = 5,
  aftSmallint = 6,
  aftInteger = 7,
  aftLargeint = 8,
  aftByte = 9,
  aftWord = 10,
  aftCardinal = 11,
  aftAutoInc = 12,
  aftAutoIncShortint = 13,
  aftAutoIncSmallint = 14,
  aftAutoIncInteger = 15,
  aftAutoIncLargeint = 16,
  aftAutoIncByte = 17,
  aftAutoIncWord = 18,
  aftAutoIncCardinal = 19,
  aftSingle = 20,
  aftDouble = 21,
  aftExtended = 22,
  aftBoolean = 23,
  aftCurrency = 24,
  aftDate = 25,
  aftTime = 26,
  aftDateTime = 27,
  aftTimeStamp = 28,
  aftBytes = 29,
  aftVarBytes = 30,
  aftBlob = 31,
  aftGraphic = 32,
  aftMemo = 33,
  aftFormattedMemo = 34,
  aftWideMemo = 35,
  aftGuid = 36,
};

// The ways a batch move treats the records of its source (TZDXTable::BatchMove).
enum TZDXBatchMoveType : std::uint8_t {
  bmtAppend,
  bmtAppendUpdate,
  bmtCopy,
  bmtDelete,
  bmtUpdate,
  bmtSynchronize,
};

// One row of the SQL field type table.
struct TSQLFieldType {
  const char* SqlName;
  TZDXAdvancedFieldType AdvancedFieldType;
  TZDXBaseFieldType BaseFieldType;
  TFieldType FieldType;
};

// The SQL field type table, rows 1 to 62 at indexes 0 to 61. Every lookup walks it
// from the first row and takes the first match, so the order of the rows decides
// every mapping (a name repeated in a later row is reached only through its
// dataset field kind). SQL type names are resolved against SqlName, upper-cased.
extern const std::array<TSQLFieldType, 62> SQLFieldTypes;

// Lookups over SQLFieldTypes; the answer when nothing matches follows each name.
TZDXBaseFieldType AdvancedToBaseFieldType(TZDXAdvancedFieldType AdvancedFieldType);  // bftUnknown
TZDXAdvancedFieldType BaseToAdvancedFieldType(TZDXBaseFieldType BaseFieldType);      // aftUnknown
TFieldType AdvancedFieldTypeToFieldType(TZDXAdvancedFieldType AdvancedFieldType);    // ftUnknown
// Raises 30289 "Unknown DataType: '%s'" with the ordinal of FieldType.
TZDXAdvancedFieldType FieldTypeToAdvancedFieldType(TFieldType FieldType);
std::string AdvancedFieldTypeName(TZDXAdvancedFieldType AdvancedFieldType);  // "Unknown"
std::string BaseFieldTypeName(TZDXBaseFieldType BaseFieldType);              // "Unknown"

// Predicates over storage types.
constexpr bool IsStringBaseFieldType(TZDXBaseFieldType t) {
  return t == bftChar || t == bftWideChar || t == bftVarchar || t == bftWideVarchar;
}
constexpr bool IsWideStringBaseFieldType(TZDXBaseFieldType t) {
  return t == bftWideChar || t == bftWideVarchar;
}
constexpr bool IsBlobBaseFieldType(TZDXBaseFieldType t) {
  return t == bftBlob || t == bftClob || t == bftWideClob;
}
constexpr bool IsNumericBaseFieldType(TZDXBaseFieldType t) {
  return (t >= bftSignedInt8 && t <= bftExtended) || t == bftCurrency;
}
constexpr bool IsDateTimeBaseFieldType(TZDXBaseFieldType t) {
  return t == bftDate || t == bftTime || t == bftDateTime;
}

// Predicates over declared types.
constexpr bool IsStringAdvancedFieldType(TZDXAdvancedFieldType t) {
  return t == aftChar || t == aftString || t == aftWideChar || t == aftWideString || t == aftGuid;
}
constexpr bool IsWideStringAdvancedFieldType(TZDXAdvancedFieldType t) {
  return t == aftWideChar || t == aftWideString;
}
constexpr bool IsBytesAdvancedFieldType(TZDXAdvancedFieldType t) {
  return t == aftBytes || t == aftVarBytes;
}
constexpr bool IsBlobAdvancedFieldType(TZDXAdvancedFieldType t) {
  return t == aftBlob || t == aftGraphic || t == aftMemo || t == aftFormattedMemo ||
         t == aftWideMemo;
}
constexpr bool IsAutoincAdvancedFieldType(TZDXAdvancedFieldType t) {
  return t >= aftAutoInc && t <= aftAutoIncCardinal;
}
bool IsNumericAdvancedFieldType(TZDXAdvancedFieldType t);
bool IsDateTimeAdvancedFieldType(TZDXAdvancedFieldType t);
// The string declared types and the bytes types, without aftGuid.
constexpr bool IsStringOrBytesAdvancedFieldType(TZDXAdvancedFieldType t) {
  return t == aftChar || t == aftString || t == aftWideChar || t == aftWideString ||
         IsBytesAdvancedFieldType(t);
}
// Everything but the bytes types, aftBlob, aftGraphic and aftGuid.
constexpr bool IsComparableAdvancedFieldType(TZDXAdvancedFieldType t) {
  return (t >= aftChar && t <= aftTimeStamp) || (t >= aftMemo && t <= aftWideMemo);
}

// The null bitmap of a record buffer: the bit of field n is bit n mod 8 (from the
// least significant) of byte n div 8; a set bit means NULL. FieldNo >= 0.
inline bool GetNullBit(std::int32_t FieldNo, const std::uint8_t* Bits) {
  return (Bits[FieldNo >> 3] >> (FieldNo & 7)) & 1;
}
inline void SetNullBit(bool Value, std::int32_t FieldNo, std::uint8_t* Bits) {
  const std::uint8_t mask = static_cast<std::uint8_t>(1u << (FieldNo & 7));
  if (Value)
    Bits[FieldNo >> 3] |= mask;
  else
    Bits[FieldNo >> 3] &= static_cast<std::uint8_t>(~mask);
}

// Prefix followed by a new GUID in its 38-character registry form; names temporary
// tables, indexes and databases. The GUID is unique, not secret (rtl::NewUniqueGuid):
// a query names several objects, and a kernel call for each cost more than the rest
// of the name.
std::string MakeUniqueName(const std::string& Prefix);

// CopyTFieldValue (copying a value between two fields of datasets) belongs with the
// data-access framework's field classes and is declared beside them
// (platform/data/FieldClasses.h).
