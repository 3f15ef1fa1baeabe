// TFieldType: the field kinds of the data-access framework (dataset fields,
// parameters, field definitions).
//
// The ordinals are those of the original platform's enumeration, so an ordinal
// shown in an error text or kept by a caller means the same kind; FieldTypeName
// gives the platform's name of a kind ("String", "Integer" ...). Immutable.
#pragma once

#include <cstdint>

enum TFieldType : std::uint8_t {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftBytes = 12,
  ftVarBytes = 13,
  ftAutoInc = 14,
  ftBlob = 15,
  ftMemo = 16,
  ftGraphic = 17,
  ftFmtMemo = 18,
  ftParadoxOle = 19,
  ftDBaseOle = 20,
  ftTypedBinary = 21,
  ftCursor = 22,
  ftFixedChar = 23,
  ftWideString = 24,
  ftLargeint = 25,
  ftADT = 26,
  ftArray = 27,
  ftReference = 28,
  ftDataSet = 29,
  ftOraBlob = 30,
  ftOraClob = 31,
  ftVariant = 32,
  ftInterface = 33,
  ftIDispatch = 34,
  ftGuid = 35,
  ftTimeStamp = 36,
  ftFMTBcd = 37,
  ftFixedWideChar = 38,
  ftWideMemo = 39,
  ftOraTimeStamp = 40,
  ftOraInterval = 41,
  ftLongWord = 42,
  ftShortint = 43,
  ftByte = 44,
  ftExtended = 45,
  ftConnection = 46,
  ftParams = 47,
  ftStream = 48,
  ftTimeStampOffset = 49,
  ftObject = 50,
  ftSingle = 51,
};

// The platform's name of a field kind ("Unknown" for a value outside the enumeration).
inline const char* FieldTypeName(TFieldType Type) {
  static constexpr const char* kNames[] = {
      "Unknown",     "String",    "SmallInt",   "Integer",     "Word",         "Boolean",     "Float",
      "Currency",    "BCD",       "Date",       "Time",        "DateTime",     "Bytes",       "VarBytes",
      "AutoInc",     "Blob",      "Memo",       "Graphic",     "FmtMemo",      "ParadoxOle",  "DBaseOle",
      "TypedBinary", "Cursor",    "FixedChar",  "WideString",  "LargeInt",     "ADT",         "Array",
      "Reference",   "DataSet",   "OraBlob",    "OraClob",     "Variant",      "Interface",   "IDispatch",
      "Guid",        "TimeStamp", "FMTBcd",     "FixedWideChar", "WideMemo",   "OraTimeStamp", "OraInterval",
      "LongWord",    "ShortInt",  "Byte",       "Extended",    "Connection",   "Params",      "Stream",
      "TimeStampOffset", "Object", "Single"};
  static_assert(sizeof kNames / sizeof kNames[0] == ftSingle + 1, "one name per field type");
  const auto index = static_cast<unsigned>(Type);
  return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "Unknown";
}
