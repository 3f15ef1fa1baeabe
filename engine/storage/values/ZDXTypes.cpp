/*
 * Maps between SQL type names, declared column types, storage types and the data-access
 * framework's field kinds through one constant table. Each lookup asks the shared TFirstRows
 * instance for the first row holding the given value and reads another column of that row, or
 * returns an unknown value when no row holds it. Where a value appears in several rows, the row
 * order decides the answer. MakeUniqueName stands apart and appends new GUID text to a prefix.
 */
#include "engine/storage/values/ZDXTypes.h"

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/Guid.h"

// Rows that share a value in one column resolve to the earliest of them. aftDouble finds the first
// FLOAT row, so its name is "FLOAT", not "DOUBLE". The second FLOAT row is reached only through
// ftBCD, which gives aftDouble, and the later BLOB rows only through their own framework kinds.
const std::array<TSQLFieldType, 62> SQLFieldTypes = {{
    {"CHAR", aftChar, bftChar, ftFixedChar},
    {"FIXEDCHAR", aftChar, bftChar, ftFixedChar},
    {"STRING", aftString, bftVarchar, ftString},
    {"VARCHAR", aftString, bftVarchar, ftString},
    {"VARCHAR2", aftString, bftVarchar, ftString},
    {"WIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"FIXEDWIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"WIDESTRING", aftWideString, bftWideVarchar, ftWideString},
    {"WIDEVARCHAR", aftWideString, bftWideVarchar, ftWideString},
    {"SMALLINT", aftSmallint, bftSignedInt16, ftSmallint},
    {"SIGNEDINT16", aftSmallint, bftSignedInt16, ftSmallint},
    {"SHORTINT", aftShortint, bftSignedInt8, ftSmallint},
    {"SIGNEDINT8", aftShortint, bftSignedInt8, ftSmallint},
    {"INTEGER", aftInteger, bftSignedInt32, ftInteger},
    {"SIGNEDINT32", aftInteger, bftSignedInt32, ftInteger},
    {"LARGEINT", aftLargeint, bftSignedInt64, ftLargeint},
    {"INT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"SIGNEDINT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"WORD", aftWord, bftUnsignedInt16, ftWord},
    {"UNSIGNEDINT16", aftWord, bftUnsignedInt16, ftWord},
    {"BYTE", aftByte, bftUnsignedInt8, ftWord},
    {"UNSIGNEDINT8", aftByte, bftUnsignedInt8, ftWord},
    {"CARDINAL", aftCardinal, bftUnsignedInt32, ftLargeint},
    {"UNSIGNEDINT32", aftCardinal, bftUnsignedInt32, ftLargeint},
    {"AUTOINC", aftAutoInc, bftSignedInt32, ftAutoInc},
    {"AUTOINCSHORTINT", aftAutoIncShortint, bftSignedInt8, ftAutoInc},
    {"AUTOINCSMALLINT", aftAutoIncSmallint, bftSignedInt16, ftAutoInc},
    {"AUTOINCINTEGER", aftAutoIncInteger, bftSignedInt32, ftAutoInc},
    {"AUTOINCLARGEINT", aftAutoIncLargeint, bftSignedInt64, ftLargeint},
    {"AUTOINCBYTE", aftAutoIncByte, bftUnsignedInt8, ftAutoInc},
    {"AUTOINCWORD", aftAutoIncWord, bftUnsignedInt16, ftAutoInc},
    {"AUTOINCCARDINAL", aftAutoIncCardinal, bftUnsignedInt32, ftAutoInc},
    {"FLOAT", aftDouble, bftDouble, ftFloat},
    {"FLOAT", aftDouble, bftDouble, ftBCD},
    {"SINGLE", aftSingle, bftSingle, ftFloat},
    {"DOUBLE", aftDouble, bftDouble, ftFloat},
    {"EXTENDED", aftExtended, bftExtended, ftFloat},
    {"LOGICAL", aftBoolean, bftLogical, ftBoolean},
    {"BOOLEAN", aftBoolean, bftLogical, ftBoolean},
    {"BOOL", aftBoolean, bftLogical, ftBoolean},
    {"BIT", aftBoolean, bftLogical, ftBoolean},
    {"CURRENCY", aftCurrency, bftCurrency, ftCurrency},
    {"MONEY", aftCurrency, bftCurrency, ftCurrency},
    {"DATE", aftDate, bftDate, ftDate},
    {"TIME", aftTime, bftTime, ftTime},
    {"DATETIME", aftDateTime, bftDateTime, ftDateTime},
    {"TIMESTAMP", aftTimeStamp, bftDateTime, ftTimeStamp},
    {"BYTES", aftBytes, bftBytes, ftBytes},
    {"VARBYTES", aftVarBytes, bftVarBytes, ftVarBytes},
    {"BLOB", aftBlob, bftBlob, ftBlob},
    {"BLOB", aftBlob, bftBlob, ftParadoxOle},
    {"BLOB", aftBlob, bftBlob, ftTypedBinary},
    {"BLOB", aftBlob, bftBlob, ftDBaseOle},
    {"BLOB", aftBlob, bftBlob, ftOraBlob},
    {"BLOB", aftBlob, bftBlob, ftOraClob},
    {"GRAPHIC", aftGraphic, bftBlob, ftGraphic},
    {"MEMO", aftMemo, bftClob, ftMemo},
    {"CLOB", aftMemo, bftClob, ftMemo},
    {"FORMATTEDMEMO", aftFormattedMemo, bftClob, ftFmtMemo},
    {"WIDEMEMO", aftWideMemo, bftWideClob, ftWideMemo},
    {"WIDECLOB", aftWideMemo, bftWideClob, ftWideMemo},
    {"GUID", aftGuid, bftChar, ftGuid},
}};

namespace {

// The first row of each value of one of the three type columns, nullptr for a value
// no row has: the look-ups below are asked for every column of every open.
class TFirstRows {
 public:
  // Walking from the last row to the first lets each earlier row overwrite a later one in the same
  // slot, so each slot is left holding its earliest row; a value in no row keeps the nullptr of
  // the value-initialised arrays.
  TFirstRows() {
    // Backwards, so that the first matching row is the one left.
    for (auto row = SQLFieldTypes.rbegin(); row != SQLFieldTypes.rend(); ++row) {
      FAdvanced[row->AdvancedFieldType] = &*row;
      FBase[row->BaseFieldType] = &*row;
      FFramework[row->FieldType] = &*row;
    }
  }
  // The enum value is the index itself, so a lookup is one array read; aftUnknown is in no row and
  // reads nullptr.
  const TSQLFieldType* Advanced(TZDXAdvancedFieldType Type) const { return FAdvanced[Type]; }
  const TSQLFieldType* Base(TZDXBaseFieldType Type) const { return FBase[Type]; }
  const TSQLFieldType* Framework(TFieldType Type) const { return FFramework[Type]; }

 private:
  // Each type is one byte wide.
  std::array<const TSQLFieldType*, 256> FAdvanced{};
  std::array<const TSQLFieldType*, 256> FBase{};
  std::array<const TSQLFieldType*, 256> FFramework{};
};

const TFirstRows& FirstRows() {
  // A function-local static is built on the first call, and C++ runs that construction once even
  // when several threads make the first call together; after that it is only read.
  static const TFirstRows rows;
  return rows;
}

}  // namespace

// Unknown inputs give bftUnknown, which the numeric and date-time predicates below both reject.
TZDXBaseFieldType AdvancedToBaseFieldType(TZDXAdvancedFieldType AdvancedFieldType) {
  const TSQLFieldType* row = FirstRows().Advanced(AdvancedFieldType);
  return row ? row->BaseFieldType : bftUnknown;
}

// A storage type shared by several declared types gives the first row's: bftUnsignedInt32 gives
// aftCardinal, not aftAutoIncCardinal.
TZDXAdvancedFieldType BaseToAdvancedFieldType(TZDXBaseFieldType BaseFieldType) {
  const TSQLFieldType* row = FirstRows().Base(BaseFieldType);
  return row ? row->AdvancedFieldType : aftUnknown;
}

TFieldType AdvancedFieldTypeToFieldType(TZDXAdvancedFieldType AdvancedFieldType) {
  const TSQLFieldType* row = FirstRows().Advanced(AdvancedFieldType);
  return row ? row->FieldType : ftUnknown;
}

// Unlike the other lookups, a kind with no row raises, with the kind's ordinal as the message
// argument.
TZDXAdvancedFieldType FieldTypeToAdvancedFieldType(TFieldType FieldType) {
  const TSQLFieldType* row = FirstRows().Framework(FieldType);
  if (!row)
    throw EZDXException(ZDXErrTypesUnknownDataType, {std::to_string(static_cast<int>(FieldType))});
  return row->AdvancedFieldType;
}

// aftChar gives "CHAR" and aftBoolean gives "LOGICAL", the names of their first rows.
std::string AdvancedFieldTypeName(TZDXAdvancedFieldType AdvancedFieldType) {
  const TSQLFieldType* row = FirstRows().Advanced(AdvancedFieldType);
  return row ? row->SqlName : "Unknown";
}

// bftVarchar gives "STRING", its first row; bftBFile is in no row and gives "Unknown".
std::string BaseFieldTypeName(TZDXBaseFieldType BaseFieldType) {
  const TSQLFieldType* row = FirstRows().Base(BaseFieldType);
  return row ? row->SqlName : "Unknown";
}

// Decided by the storage type: aftAutoIncLargeint maps to bftSignedInt64 and counts as numeric,
// while aftBoolean maps to bftLogical and does not.
bool IsNumericAdvancedFieldType(TZDXAdvancedFieldType t) {
  return IsNumericBaseFieldType(AdvancedToBaseFieldType(t));
}

bool IsDateTimeAdvancedFieldType(TZDXAdvancedFieldType t) {
  return IsDateTimeBaseFieldType(AdvancedToBaseFieldType(t));
}

std::string MakeUniqueName(const std::string& Prefix) {
  std::string name;
  name.reserve(Prefix.size() + rtl::kGuidTextLength);
  name = Prefix;
  rtl::AppendGuidText(rtl::NewUniqueGuid(), name);
  return name;
}
