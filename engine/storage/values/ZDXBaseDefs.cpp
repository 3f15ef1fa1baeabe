/*
 * Stores, reads back and copies the definitions that describe a table: its fields, indexes and
 * constraints, and the lists that hold them. Each definition writes itself to an rtl::TStream as
 * fixed-width little-endian integers and length-prefixed names, with one error code per stored
 * item. Each read checks ranges and throws through Damaged, naming the field that failed. A list
 * writes a 32-bit count and then its items; a constraint list puts a type byte before each item,
 * and that byte picks the class to load. Assign makes deep copies, taking a fast path on the exact
 * type and using a hash pre-check for repeated names. Field lists place each field after a null
 * bitmap of one bit per field.
 */
#include "engine/storage/values/ZDXBaseDefs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <typeinfo>

#include "engine/foundation/ZDXCompressionStreams.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXStrUtils.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/ConvertError.h"
#include "platform/text/CaseMap.h"
#include "platform/text/Utf.h"

namespace {

// ---------------------------------------------------------------------------
// Checked reads and writes of the stored fields

std::uint8_t ReadByte(rtl::TStream& s, const TZDXError& code) {
  std::uint8_t b;
  // A short read throws through ReadStreamChecked with the code given by the caller, so every
  // stored item reports its own error number.
  ReadStreamChecked(&b, 1, s, code.Code);
  return b;
}

std::int32_t ReadInt32(rtl::TStream& s, const TZDXError& code) {
  std::uint8_t b[4];
  ReadStreamChecked(b, 4, s, code.Code);
  // Integers are stored little-endian whatever the host's byte order, so a stream reads back the
  // same on every platform.
  return rtl::ReadLE<std::int32_t>(b);
}

std::int64_t ReadInt64(rtl::TStream& s, const TZDXError& code) {
  std::uint8_t b[8];
  ReadStreamChecked(b, 8, s, code.Code);
  return rtl::ReadLE<std::int64_t>(b);
}

bool ReadFlag(rtl::TStream& s, const TZDXError& code) {
  // Any nonzero byte reads as true; every writer here stores exactly 1 or 0.
  return ReadByte(s, code) != 0;
}

void WriteByte(rtl::TStream& s, std::uint8_t v, const TZDXError& code) {
  WriteStreamChecked(&v, 1, s, code.Code);
}

void WriteInt32(rtl::TStream& s, std::int32_t v, const TZDXError& code) {
  std::uint8_t b[4];
  rtl::WriteLE<std::int32_t>(b, v);
  WriteStreamChecked(b, 4, s, code.Code);
}

void WriteInt64(rtl::TStream& s, std::int64_t v, const TZDXError& code) {
  std::uint8_t b[8];
  rtl::WriteLE<std::int64_t>(b, v);
  WriteStreamChecked(b, 8, s, code.Code);
}

[[noreturn]] void Damaged(const TZDXError& code, const std::string& what, std::int64_t value) {
  // Every range check on read ends here, with the code of the item being read, a short description
  // and the bad value; for example, a field size of -5 gives Damaged(ZDXErrFieldDefReadSize,
  // "field size", -5).
  throw EZDXException(code.Code, ZDXTextInvalidInMetadata, {what, value});
}

[[noreturn]] void NameTooLong(const TZDXError& code, const std::string& name, std::size_t limit) {
  // Reports the name, its length in bytes and the limit it broke, under the caller's count or
  // length code.
  throw EZDXException(code.Code, ZDXTextNameTooLong, {name, name.size(), limit});
}

// A name as a length byte and its characters.
std::string ReadName(rtl::TStream& s, const TZDXError& lengthCode, const TZDXError& nameCode) {
  // One length byte allows 0 to 255 characters; an empty name reads no further bytes, so no
  // zero-length read is asked of the stream.
  const std::uint8_t n = ReadByte(s, lengthCode);
  std::string name(n, '\0');
  if (n > 0) ReadStreamChecked(name.data(), n, s, nameCode.Code);
  return name;
}

void WriteName(rtl::TStream& s, const std::string& name, const TZDXError& lengthCode,
               const TZDXError& nameCode) {
  // The length is checked before anything is written, so a name that is too long throws with the
  // stream untouched; the byte cast below relies on this check.
  if (name.size() > ZDXMaxNameLength) NameTooLong(lengthCode, name, ZDXMaxNameLength);
  WriteByte(s, static_cast<std::uint8_t>(name.size()), lengthCode);
  if (!name.empty())
    WriteStreamChecked(name.data(), static_cast<std::int64_t>(name.size()), s, nameCode.Code);
}

// A short string written whole (its length byte, then its characters) after a count
// of those bytes; the count is a byte or a 32-bit integer.
std::string ReadShortString(rtl::TStream& s, bool wideCount, const TZDXError& countCode,
                            const TZDXError& nameCode) {
  // The stored count k covers the length byte plus the characters, so it must be 1 to 256: one
  // length byte and at most 255 characters.
  const std::int64_t k = wideCount ? ReadInt32(s, countCode) : ReadByte(s, countCode);
  if (k < 1 || k > 256) Damaged(countCode, "name length", k);
  std::string bytes(static_cast<std::size_t>(k), '\0');
  ReadStreamChecked(bytes.data(), k, s, nameCode.Code);
  const std::uint8_t length = static_cast<std::uint8_t>(bytes[0]);
  // The length byte may claim fewer characters than the k - 1 that were read, and the rest are
  // dropped, but it may not claim more. For example, k = 4 with length byte 3 returns the three
  // bytes after it, while length byte 5 is refused.
  if (length > k - 1) Damaged(nameCode, "name length", length);
  return bytes.substr(1, length);
}

void WriteShortString(rtl::TStream& s, const std::string& name, bool wideCount,
                      const TZDXError& countCode, const TZDXError& nameCode) {
  // A byte count holds the length byte too, so the name itself has one byte less.
  const std::size_t limit = wideCount ? ZDXMaxNameLength : ZDXMaxNameLength - 1;
  if (name.size() > limit) NameTooLong(countCode, name, limit);
  // k counts the length byte too; for example, a five-character name writes k = 6, then the byte
  // 5, then the five characters.
  const std::int32_t k = static_cast<std::int32_t>(name.size()) + 1;
  if (wideCount)
    WriteInt32(s, k, countCode);
  else
    WriteByte(s, static_cast<std::uint8_t>(k), countCode);
  // The length byte is the name's size as one byte, followed by the name, so exactly k bytes go
  // out.
  std::string bytes(1, static_cast<char>(name.size()));
  bytes += name;
  WriteStreamChecked(bytes.data(), k, s, nameCode.Code);
}

// A count read from a stream. Nothing is allocated ahead for it: the items are read
// one by one, so a count larger than the stream ends with a short read.
std::int32_t ReadCount(rtl::TStream& s, const TZDXError& code) {
  const std::int32_t n = ReadInt32(s, code);
  // Only damage produces a negative count, so a negative count is refused before any item loop
  // uses it.
  if (n < 0) Damaged(code, "count", n);
  return n;
}

std::string AsciiUpper(std::string_view t) {
  // Only the ASCII letters a to z change; every other byte, including the bytes of multibyte UTF-8
  // characters, passes through unchanged.
  std::string r(t);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

[[noreturn]] void ListIndexError(std::int64_t index) {
  // The common out-of-range message for every bounds-checked list accessor in this file.
  throw rtl::Exception(rtl::Format("List index out of bounds (%d)", {index}));
}

template <typename T>
const T& As(const TZDXMetaObjectDef& Source, const char* target) {
  // Every open copies each definition of a table: the exact kind needs no search
  // of the class hierarchy.
  if (typeid(Source) == typeid(T)) return static_cast<const T&>(Source);
  // Falls back to a cast that also accepts subclasses of T. Any other kind throws EConvertError,
  // naming the source's runtime type and the target.
  const T* p = dynamic_cast<const T*>(&Source);
  if (p == nullptr)
    throw rtl::EConvertError(
        rtl::Format("Cannot assign a %s to a %s", {typeid(Source).name(), target}));
  return *p;
}

// The largest declared size whose stored size still fits 32 bits in every type.
constexpr std::int32_t kMaxFieldSize = 1073741822;

}  // namespace

std::string CutName(const std::string& Value) {
  // Cuts the name to at most ZDXMaxNameLength bytes without splitting a UTF-8 character, so a name
  // set through SetName or SetNames fits the limit that WriteName enforces.
  return Value.substr(0, text::Utf8FitBytes(Value, ZDXMaxNameLength));
}

// ---------------------------------------------------------------------------
// TZDXMetaObjectDef

void TZDXMetaObjectDef::SetName(const std::string& Value) {
  // Longer names are cut rather than refused.
  FName = CutName(Value);
}

void TZDXMetaObjectDef::Assign(const TZDXMetaObjectDef& Source) {
  // Also copies the schema name and schema ID, although the stream form carries only the name and
  // object ID.
  FName = Source.FName;
  FObjectID = Source.FObjectID;
  FSchemaName = Source.FSchemaName;
  FSchemaID = Source.FSchemaID;
}

void TZDXMetaObjectDef::LoadFromStream(rtl::TStream& Stream) {
  // The base of every definition's stream form: the name (length byte, then characters) followed
  // by the 32-bit object ID. Subclasses call this first and append their own items.
  FName = ReadName(Stream, ZDXErrObjectDefReadNameLength, ZDXErrObjectDefReadName);
  FObjectID = ReadInt32(Stream, ZDXErrObjectDefReadObjectID);
}

void TZDXMetaObjectDef::SaveToStream(rtl::TStream& Stream) const {
  WriteName(Stream, FName, ZDXErrObjectDefWriteNameLength, ZDXErrObjectDefWriteName);
  WriteInt32(Stream, FObjectID, ZDXErrObjectDefWriteObjectID);
}

// ---------------------------------------------------------------------------
// TZDXFieldDef

TZDXFieldDef::TZDXFieldDef() = default;
TZDXFieldDef::~TZDXFieldDef() = default;

void TZDXFieldDef::Assign(const TZDXMetaObjectDef& Source) {
  // As throws for a source of another kind; assigning a definition to itself returns before
  // anything changes.
  const TZDXFieldDef& s = As<TZDXFieldDef>(Source, "TZDXFieldDef");
  if (&s == this) return;
  TZDXMetaObjectDef::Assign(s);
  FBaseFieldType = s.FBaseFieldType;
  FAdvancedFieldType = s.FAdvancedFieldType;
  FFieldSize = s.FFieldSize;
  FDiskDataSize = s.FDiskDataSize;
  FMemoryDataSize = s.FMemoryDataSize;
  FDiskOffset = s.FDiskOffset;
  FMemoryOffset = s.FMemoryOffset;
  FDefaultValue.Assign(s.FDefaultValue, true);
  FBLOBCompressionAlgorithm = s.FBLOBCompressionAlgorithm;
  FBLOBCompressionMode = s.FBLOBCompressionMode;
  FBLOBBlockSize = s.FBLOBBlockSize;
  FAutoincIncrement = s.FAutoincIncrement;
  FAutoincInitialValue = s.FAutoincInitialValue;
  FAutoincMinValue = s.FAutoincMinValue;
  FAutoincMaxValue = s.FAutoincMaxValue;
  FAutoincCycled = s.FAutoincCycled;
  // The parsed default expression is not shared with the source; it is rebuilt here from the
  // default value just copied.
  RebuildDefaultValueExpr();
}

void TZDXFieldDef::SetFieldDefDataType(TZDXAdvancedFieldType AdvancedFieldType,
                                       std::int32_t FieldSize) {
  // Maps the declared type to a storage type first and throws for a type that has none, leaving
  // the definition unchanged; the data sizes are recomputed only after a successful mapping.
  const TZDXBaseFieldType base = AdvancedToBaseFieldType(AdvancedFieldType);
  if (base == bftUnknown)
    throw EZDXException(ZDXErrFieldDefNoStorageType, {AdvancedFieldTypeName(AdvancedFieldType)});
  FAdvancedFieldType = AdvancedFieldType;
  FBaseFieldType = base;
  FFieldSize = FieldSize;
  RecalcDataSizes();
}

void TZDXFieldDef::SetFieldDefDataType(TZDXBaseFieldType BaseFieldType, std::int32_t FieldSize) {
  const TZDXAdvancedFieldType advanced = BaseToAdvancedFieldType(BaseFieldType);
  // The reverse mapping follows the same rule: a storage type without a declared type throws
  // before any field changes.
  if (advanced == aftUnknown)
    throw EZDXException(ZDXErrFieldDefNoDeclaredType, {BaseFieldTypeName(BaseFieldType)});
  FBaseFieldType = BaseFieldType;
  FFieldSize = FieldSize;
  FAdvancedFieldType = advanced;
  RecalcDataSizes();
}

void TZDXFieldDef::RecalcDataSizes() {
  FMemoryDataSize = GetDataSize(FBaseFieldType, FFieldSize);
  // A BLOB field keeps a 6-byte reference in the on-disk record, while its in-memory size comes
  // from GetDataSize; every other type takes the same size in both.
  FDiskDataSize = IsBlobBaseFieldType(FBaseFieldType) ? 6 : FMemoryDataSize;
}

void TZDXFieldDef::RebuildDefaultValueExpr() {
  // Clearing first means a default that is no longer an expression leaves no parsed expression.
  // The result is assigned only after parsing, so a parse that throws also leaves none.
  FDefaultValueExpr.reset();
  if (!DefaultValueIsExpression(FDefaultValue)) return;
  std::unique_ptr<TZDXExpression> expression = CreateExpression();
  if (!expression) return;
  expression->ParseForDefaultValueExpression(FDefaultValue.AsWideString());
  FDefaultValueExpr = std::move(expression);
}

void TZDXFieldDef::LoadFromStream(rtl::TStream& Stream) {
  TZDXMetaObjectDef::LoadFromStream(Stream);
  const std::uint8_t base = ReadByte(Stream, ZDXErrFieldDefReadType);
  // bftUnknown, bftBFile and every value after bftBFile are refused as storage types.
  if (base == bftUnknown || base >= bftBFile) Damaged(ZDXErrFieldDefReadType, "field type", base);
  FBaseFieldType = static_cast<TZDXBaseFieldType>(base);
  const std::uint8_t advanced = ReadByte(Stream, ZDXErrFieldDefReadDeclaredType);
  // Declared types above aftGuid are refused.
  if (advanced > aftGuid) Damaged(ZDXErrFieldDefReadDeclaredType, "declared field type", advanced);
  FAdvancedFieldType = static_cast<TZDXAdvancedFieldType>(advanced);
  FFieldSize = ReadInt32(Stream, ZDXErrFieldDefReadSize);
  // The size must lie between 0 and kMaxFieldSize, so the data sizes derived from it stay within
  // 32 bits.
  if (FFieldSize < 0 || FFieldSize > kMaxFieldSize)
    Damaged(ZDXErrFieldDefReadSize, "field size", FFieldSize);
  FDefaultValue.Clear(bftUnknown);
  if (IsBlobBaseFieldType(FBaseFieldType)) {
    const std::uint8_t algorithm = ReadByte(Stream, ZDXErrFieldDefReadBLOBAlgorithm);
    // Algorithms above acaPPM are refused; the mode byte that follows is stored without a check.
    if (algorithm > acaPPM) Damaged(ZDXErrFieldDefReadBLOBAlgorithm, "BLOB compression", algorithm);
    FBLOBCompressionAlgorithm = static_cast<TZDXCompressionAlgorithm>(algorithm);
    FBLOBCompressionMode = ReadByte(Stream, ZDXErrFieldDefReadBLOBMode);
    // Any block size reads back as written: a size of 0 is refused where a BLOB
    // stream is made from it (10420, 10421), and it must not make the table
    // unreadable.
    FBLOBBlockSize = ReadInt32(Stream, ZDXErrFieldDefReadBLOBBlockSize);
  }
  // The four autoincrement values and the cycled flag are stored for every field, BLOB or not.
  FAutoincIncrement = ReadInt64(Stream, ZDXErrFieldDefReadAutoincIncrement);
  FAutoincInitialValue = ReadInt64(Stream, ZDXErrFieldDefReadAutoincInitial);
  FAutoincMinValue = ReadInt64(Stream, ZDXErrFieldDefReadAutoincMin);
  FAutoincMaxValue = ReadInt64(Stream, ZDXErrFieldDefReadAutoincMax);
  FAutoincCycled = ReadFlag(Stream, ZDXErrFieldDefReadAutoincCycled);
  FDefaultValue.LoadFromStream(Stream);
  RebuildDefaultValueExpr();
  // Data sizes are derived rather than stored: they are recomputed from the type and size just
  // read.
  RecalcDataSizes();
}

void TZDXFieldDef::SaveToStream(rtl::TStream& Stream) const {
  // The order of writes must match the order LoadFromStream reads, item for item; the BLOB
  // settings are written only for BLOB storage types. Sizes and offsets are not written.
  TZDXMetaObjectDef::SaveToStream(Stream);
  WriteByte(Stream, FBaseFieldType, ZDXErrFieldDefWriteType);
  WriteByte(Stream, FAdvancedFieldType, ZDXErrFieldDefWriteDeclaredType);
  WriteInt32(Stream, FFieldSize, ZDXErrFieldDefWriteSize);
  if (IsBlobBaseFieldType(FBaseFieldType)) {
    WriteByte(Stream, FBLOBCompressionAlgorithm, ZDXErrFieldDefWriteBLOBAlgorithm);
    WriteByte(Stream, FBLOBCompressionMode, ZDXErrFieldDefWriteBLOBMode);
    WriteInt32(Stream, FBLOBBlockSize, ZDXErrFieldDefWriteBLOBBlockSize);
  }
  WriteInt64(Stream, FAutoincIncrement, ZDXErrFieldDefWriteAutoincIncrement);
  WriteInt64(Stream, FAutoincInitialValue, ZDXErrFieldDefWriteAutoincInitial);
  WriteInt64(Stream, FAutoincMinValue, ZDXErrFieldDefWriteAutoincMin);
  WriteInt64(Stream, FAutoincMaxValue, ZDXErrFieldDefWriteAutoincMax);
  WriteByte(Stream, FAutoincCycled ? 1 : 0, ZDXErrFieldDefWriteAutoincCycled);
  FDefaultValue.SaveToStream(Stream);
}

// ---------------------------------------------------------------------------
// TZDXIndexDef

void TZDXIndexDef::SetColumnCount(std::int32_t Value) {
  // Negative counts clamp to 0. Growing appends fresh columns and shrinking drops the last ones,
  // so the columns that remain keep their settings.
  if (Value < 0) Value = 0;
  while (ColumnCount() < Value) FIndexColumns.push_back(std::make_unique<TZDXIndexColumn>());
  FIndexColumns.resize(static_cast<std::size_t>(Value));
}

TZDXIndexColumn* TZDXIndexDef::GetIndexColumn(std::int32_t Index) const {
  // Accepts indexes 0 to ColumnCount() - 1; anything else throws the list index error.
  if (Index < 0 || Index >= ColumnCount()) ListIndexError(Index);
  return FIndexColumns[static_cast<std::size_t>(Index)].get();
}

void TZDXIndexDef::Assign(const TZDXMetaObjectDef& Source) {
  const TZDXIndexDef& s = As<TZDXIndexDef>(Source, "TZDXIndexDef");
  if (&s == this) return;
  TZDXMetaObjectDef::Assign(s);
  FIndexType = s.FIndexType;
  FUnique = s.FUnique;
  FPrimary = s.FPrimary;
  FRootPageNo = s.FRootPageNo;
  // The column count is matched first so that the loop below can copy each source column by value
  // into an existing object of this definition; no column is shared.
  SetColumnCount(s.ColumnCount());
  FTemporary = s.FTemporary;
  FSessionID = s.FSessionID;
  FTableState = s.FTableState;
  FNeedRebuild = s.FNeedRebuild;
  for (std::int32_t i = 0; i < ColumnCount(); ++i) *FIndexColumns[i] = *s.FIndexColumns[i];
}

void TZDXIndexDef::AssignByNames(const std::vector<std::string>& FieldNames,
                                 const std::vector<std::string>& AscDescList,
                                 const std::vector<std::string>& CaseSensitivityList) {
  // The three lists run in parallel and must have the same length. Only the exact strings DESC and
  // NO_CASE set descending and case-insensitive; any other entry, such as asc, means ascending and
  // case-sensitive.
  if (AscDescList.size() != FieldNames.size())
    throw EZDXException(ZDXErrIndexDefAscDescLength, {FieldNames.size(), AscDescList.size()});
  if (CaseSensitivityList.size() != FieldNames.size())
    throw EZDXException(ZDXErrIndexDefCaseLength, {FieldNames.size(), CaseSensitivityList.size()});
  SetColumnCount(static_cast<std::int32_t>(FieldNames.size()));
  for (std::size_t i = 0; i < FieldNames.size(); ++i) {
    TZDXIndexColumn& c = *FIndexColumns[i];
    c.FieldName = FieldNames[i];
    c.Descending = AscDescList[i] == "DESC";
    c.CaseInsensitive = CaseSensitivityList[i] == "NO_CASE";
    c.MaxIndexedSize = 20;
  }
}

void TZDXIndexDef::LoadFromStream(rtl::TStream& Stream) {
  TZDXMetaObjectDef::LoadFromStream(Stream);
  const std::uint8_t type = ReadByte(Stream, ZDXErrIndexDefReadType);
  // Type bytes above itAnotherOne are refused.
  if (type > itAnotherOne) Damaged(ZDXErrIndexDefReadType, "index type", type);
  FIndexType = static_cast<TZDXIndexType>(type);
  FUnique = ReadFlag(Stream, ZDXErrIndexDefReadUnique);
  FPrimary = ReadFlag(Stream, ZDXErrIndexDefReadPrimary);
  // The column count is stored before the root page number, although the columns themselves follow
  // it.
  const std::int32_t columns = ReadCount(Stream, ZDXErrIndexDefReadColumnCount);
  FRootPageNo = ReadInt32(Stream, ZDXErrIndexDefReadRootPage);
  // The temporary flag is not stored, and the list's SaveToStream skips temporary indexes, so
  // every index read back is a stored one.
  FTemporary = false;
  // Columns are appended to an emptied list one by one, so a short read leaves only the columns
  // read so far.
  SetColumnCount(0);
  for (std::int32_t i = 0; i < columns; ++i) {
    auto column = std::make_unique<TZDXIndexColumn>();
    column->FieldName =
        ReadName(Stream, ZDXErrIndexDefReadColumnNameLength, ZDXErrIndexDefReadColumnName);
    column->Descending = ReadFlag(Stream, ZDXErrIndexDefReadDescending);
    column->CaseInsensitive = ReadFlag(Stream, ZDXErrIndexDefReadCaseInsensitive);
    column->MaxIndexedSize = ReadInt32(Stream, ZDXErrIndexDefReadMaxIndexedSize);
    FIndexColumns.push_back(std::move(column));
  }
}

void TZDXIndexDef::SaveToStream(rtl::TStream& Stream) const {
  TZDXMetaObjectDef::SaveToStream(Stream);
  WriteByte(Stream, FIndexType, ZDXErrIndexDefWriteType);
  WriteByte(Stream, FUnique ? 1 : 0, ZDXErrIndexDefWriteUnique);
  WriteByte(Stream, FPrimary ? 1 : 0, ZDXErrIndexDefWritePrimary);
  // Writes the column count and then the root page, in the same order LoadFromStream reads them.
  WriteInt32(Stream, ColumnCount(), ZDXErrIndexDefWriteColumnCount);
  WriteInt32(Stream, FRootPageNo, ZDXErrIndexDefWriteRootPage);
  for (const auto& c : FIndexColumns) {
    WriteName(Stream, c->FieldName, ZDXErrIndexDefWriteColumnNameLength,
              ZDXErrIndexDefWriteColumnName);
    WriteByte(Stream, c->Descending ? 1 : 0, ZDXErrIndexDefWriteDescending);
    WriteByte(Stream, c->CaseInsensitive ? 1 : 0, ZDXErrIndexDefWriteCaseInsensitive);
    WriteInt32(Stream, c->MaxIndexedSize, ZDXErrIndexDefWriteMaxIndexedSize);
  }
}

// ---------------------------------------------------------------------------
// Constraints

void TZDXConstraintDef::Assign(const TZDXMetaObjectDef& Source) {
  // As accepts only constraint definitions; to the base items this copies only the constraint
  // type.
  const TZDXConstraintDef& s = As<TZDXConstraintDef>(Source, "TZDXConstraintDef");
  TZDXMetaObjectDef::Assign(s);
  FConstraintType = s.FConstraintType;
}

namespace {

// Errors of the not null and check formats, in stream order.
struct ColumnConstraintCodes {
  const TZDXError &schemaObjectId, &tableObjectId, &columnObjectId, &schemaCount, &schemaName,
      &tableCount, &tableName, &columnCount, &columnName;
};
// Four tables of error codes, for reading and writing the not-null and check constraints. Both
// formats store the same items, so the two constraint kinds share one read and one write routine
// and differ only in the table they report from.
constexpr ColumnConstraintCodes kNotNullRead{
    ZDXErrNotNullReadSchemaObjectID, ZDXErrNotNullReadTableObjectID,
    ZDXErrNotNullReadColumnObjectID, ZDXErrNotNullReadSchemaNameCount,
    ZDXErrNotNullReadSchemaName,     ZDXErrNotNullReadTableNameCount,
    ZDXErrNotNullReadTableName,      ZDXErrNotNullReadColumnNameCount,
    ZDXErrNotNullReadColumnName};
constexpr ColumnConstraintCodes kNotNullWrite{
    ZDXErrNotNullWriteSchemaObjectID, ZDXErrNotNullWriteTableObjectID,
    ZDXErrNotNullWriteColumnObjectID, ZDXErrNotNullWriteSchemaNameCount,
    ZDXErrNotNullWriteSchemaName,     ZDXErrNotNullWriteTableNameCount,
    ZDXErrNotNullWriteTableName,      ZDXErrNotNullWriteColumnNameCount,
    ZDXErrNotNullWriteColumnName};
constexpr ColumnConstraintCodes kCheckRead{
    ZDXErrCheckReadSchemaObjectID,  ZDXErrCheckReadTableObjectID,   ZDXErrCheckReadColumnObjectID,
    ZDXErrCheckReadSchemaNameCount, ZDXErrCheckReadSchemaName,      ZDXErrCheckReadTableNameCount,
    ZDXErrCheckReadTableName,       ZDXErrCheckReadColumnNameCount, ZDXErrCheckReadColumnName};
constexpr ColumnConstraintCodes kCheckWrite{
    ZDXErrCheckWriteSchemaObjectID, ZDXErrCheckWriteTableObjectID,
    ZDXErrCheckWriteColumnObjectID, ZDXErrCheckWriteSchemaNameCount,
    ZDXErrCheckWriteSchemaName,     ZDXErrCheckWriteTableNameCount,
    ZDXErrCheckWriteTableName,      ZDXErrCheckWriteColumnNameCount,
    ZDXErrCheckWriteColumnName};

}  // namespace

void TZDXColumnConstraintDef::Assign(const TZDXMetaObjectDef& Source) {
  // Accepts any column constraint, so a check constraint can take a not-null one's column part and
  // the reverse.
  const TZDXColumnConstraintDef& s = As<TZDXColumnConstraintDef>(Source, "TZDXConstraintDef");
  if (&s == this) return;
  TZDXConstraintDef::Assign(s);
  TableSchemaName = s.TableSchemaName;
  TableSchemaObjectID = s.TableSchemaObjectID;
  TableName = s.TableName;
  TableObjectID = s.TableObjectID;
  ColumnName = s.ColumnName;
  ColumnObjectID = s.ColumnObjectID;
}

void TZDXColumnConstraintDef::SetNames(const std::string& ColumnName_,
                                       const std::string& TableName_,
                                       const std::string& SchemaName_) {
  // All three names are cut to the name limit; the schema name goes to the base FSchemaName, not
  // to TableSchemaName.
  ColumnName = CutName(ColumnName_);
  TableName = CutName(TableName_);
  FSchemaName = CutName(SchemaName_);
}

void TZDXColumnConstraintDef::LoadFromStream(rtl::TStream& Stream) {
  // The error table is chosen from the constraint's own type. After the base part, the three
  // object IDs come first and then three names in the form with a byte count.
  const ColumnConstraintCodes& c = FConstraintType == ctCheck ? kCheckRead : kNotNullRead;
  TZDXMetaObjectDef::LoadFromStream(Stream);
  TableSchemaObjectID = ReadInt32(Stream, c.schemaObjectId);
  TableObjectID = ReadInt32(Stream, c.tableObjectId);
  ColumnObjectID = ReadInt32(Stream, c.columnObjectId);
  TableSchemaName = ReadShortString(Stream, false, c.schemaCount, c.schemaName);
  TableName = ReadShortString(Stream, false, c.tableCount, c.tableName);
  ColumnName = ReadShortString(Stream, false, c.columnCount, c.columnName);
}

void TZDXColumnConstraintDef::SaveToStream(rtl::TStream& Stream) const {
  const ColumnConstraintCodes& c = FConstraintType == ctCheck ? kCheckWrite : kNotNullWrite;
  TZDXMetaObjectDef::SaveToStream(Stream);
  WriteInt32(Stream, TableSchemaObjectID, c.schemaObjectId);
  WriteInt32(Stream, TableObjectID, c.tableObjectId);
  WriteInt32(Stream, ColumnObjectID, c.columnObjectId);
  // With a byte count, each of these names may hold at most ZDXMaxNameLength - 1 characters.
  WriteShortString(Stream, TableSchemaName, false, c.schemaCount, c.schemaName);
  WriteShortString(Stream, TableName, false, c.tableCount, c.tableName);
  WriteShortString(Stream, ColumnName, false, c.columnCount, c.columnName);
}

void TZDXConstraintDefCheck::Assign(const TZDXMetaObjectDef& Source) {
  TZDXColumnConstraintDef::Assign(Source);
  // The column part is copied from any column constraint. The min and max values are copied only
  // when the source is also a check constraint, so assigning from a not-null constraint leaves
  // them as they were.
  if (const auto* s = dynamic_cast<const TZDXConstraintDefCheck*>(&Source); s && s != this) {
    FMinValue.Assign(s->FMinValue, true);
    FMaxValue.Assign(s->FMaxValue, true);
  }
}

void TZDXConstraintDefCheck::LoadFromStream(rtl::TStream& Stream) {
  TZDXColumnConstraintDef::LoadFromStream(Stream);
  // The min and max values follow the column part, in the order SaveToStream writes them.
  FMinValue.LoadFromStream(Stream);
  FMaxValue.LoadFromStream(Stream);
}

void TZDXConstraintDefCheck::SaveToStream(rtl::TStream& Stream) const {
  TZDXColumnConstraintDef::SaveToStream(Stream);
  FMinValue.SaveToStream(Stream);
  FMaxValue.SaveToStream(Stream);
}

void TZDXConstraintDefUnique::Assign(const TZDXMetaObjectDef& Source) {
  const TZDXConstraintDefUnique& s = As<TZDXConstraintDefUnique>(Source, "TZDXConstraintDefUnique");
  if (&s == this) return;
  TZDXConstraintDef::Assign(s);
  TableSchemaName = s.TableSchemaName;
  TableSchemaObjectID = s.TableSchemaObjectID;
  TableName = s.TableName;
  TableObjectID = s.TableObjectID;
  IndexName = s.IndexName;
  IndexObjectID = s.IndexObjectID;
  Columns = s.Columns;
}

void TZDXConstraintDefUnique::LoadFromStream(rtl::TStream& Stream) {
  // A unique constraint stores its names with a 32-bit byte count, which allows one character more
  // than the byte-count form of column constraints.
  TZDXMetaObjectDef::LoadFromStream(Stream);
  TableSchemaObjectID = ReadInt32(Stream, ZDXErrUniqueReadSchemaObjectID);
  TableObjectID = ReadInt32(Stream, ZDXErrUniqueReadTableObjectID);
  IndexObjectID = ReadInt32(Stream, ZDXErrUniqueReadIndexObjectID);
  TableSchemaName =
      ReadShortString(Stream, true, ZDXErrUniqueReadSchemaNameCount, ZDXErrUniqueReadSchemaName);
  TableName =
      ReadShortString(Stream, true, ZDXErrUniqueReadTableNameCount, ZDXErrUniqueReadTableName);
  IndexName =
      ReadShortString(Stream, true, ZDXErrUniqueReadIndexNameCount, ZDXErrUniqueReadIndexName);
  // The old columns are cleared only after the count is read; each column is stored as its object
  // ID followed by its name.
  const std::int32_t count = ReadCount(Stream, ZDXErrUniqueReadColumnCount);
  Columns.clear();
  for (std::int32_t i = 0; i < count; ++i) {
    TZDXConstraintColumn column;
    column.ColumnObjectID = ReadInt32(Stream, ZDXErrUniqueReadColumnObjectID);
    column.ColumnName =
        ReadShortString(Stream, true, ZDXErrUniqueReadColumnNameCount, ZDXErrUniqueReadColumnName);
    Columns.push_back(std::move(column));
  }
}

void TZDXConstraintDefUnique::SaveToStream(rtl::TStream& Stream) const {
  TZDXMetaObjectDef::SaveToStream(Stream);
  WriteInt32(Stream, TableSchemaObjectID, ZDXErrUniqueWriteSchemaObjectID);
  WriteInt32(Stream, TableObjectID, ZDXErrUniqueWriteTableObjectID);
  WriteInt32(Stream, IndexObjectID, ZDXErrUniqueWriteIndexObjectID);
  WriteShortString(Stream, TableSchemaName, true, ZDXErrUniqueWriteSchemaNameCount,
                   ZDXErrUniqueWriteSchemaName);
  WriteShortString(Stream, TableName, true, ZDXErrUniqueWriteTableNameCount,
                   ZDXErrUniqueWriteTableName);
  WriteShortString(Stream, IndexName, true, ZDXErrUniqueWriteIndexNameCount,
                   ZDXErrUniqueWriteIndexName);
  // The column count goes before the columns so that LoadFromStream knows how many to read.
  WriteInt32(Stream, static_cast<std::int32_t>(Columns.size()), ZDXErrUniqueWriteColumnCount);
  for (const auto& c : Columns) {
    WriteInt32(Stream, c.ColumnObjectID, ZDXErrUniqueWriteColumnObjectID);
    WriteShortString(Stream, c.ColumnName, true, ZDXErrUniqueWriteColumnNameCount,
                     ZDXErrUniqueWriteColumnName);
  }
}

// ---------------------------------------------------------------------------
// TZDXMetaObjectDefs

std::int32_t TZDXMetaObjectDefs::InternalAdd(std::unique_ptr<TZDXMetaObjectDef> Def) {
  FDefsList.push_back(std::move(Def));
  // Answers the new definition's position, which is always the last one.
  return static_cast<std::int32_t>(FDefsList.size()) - 1;
}

TZDXMetaObjectDef* TZDXMetaObjectDefs::InternalAddCreated() {
  // The base list cannot make a definition of its own; each list class overrides this, and the
  // base throws, naming the class.
  throw EZDXException(ZDXErrDefsNotOverridden, {"InternalAddCreated", ClassName()});
}

void TZDXMetaObjectDefs::LoadFromStream(rtl::TStream& Stream) {
  Clear();
  // Reads only the count into FLoadedItemCount; each list class then reads that many items of its
  // own kind.
  FLoadedItemCount = ReadCount(Stream, ZDXErrDefsReadCount);
}

void TZDXMetaObjectDefs::WriteCount(rtl::TStream& Stream, std::int32_t Count,
                                    std::int32_t ErrorCode) const {
  std::uint8_t b[4];
  // The same little-endian 32-bit form that ReadCount reads.
  rtl::WriteLE<std::int32_t>(b, Count);
  WriteStreamChecked(b, 4, Stream, ErrorCode);
}

void TZDXMetaObjectDefs::SaveToStream(rtl::TStream& Stream) const {
  // The base writes only the count; subclasses follow it with their items.
  WriteCount(Stream, Count(), ZDXErrDefsWriteCount.Code);
}

namespace {

// True when no two of the names can be equal in upper case: all are ASCII and their
// hashes of the upper-case bytes differ. False means only that they might be.
bool NamesSurelyDistinct(const std::vector<std::unique_ptr<TZDXMetaObjectDef>>& Defs) {
  constexpr std::size_t kMost = 64;
  // Beyond 64 names the check answers false, so callers fall back to comparing every name.
  if (Defs.size() > kMost) return false;
  // A fixed array, so the quick check allocates nothing.
  std::array<std::uint64_t, kMost> hashes;
  for (std::size_t i = 0; i < Defs.size(); ++i) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char c : Defs[i]->Name()) {
      const auto b = static_cast<unsigned char>(c);
      // A byte outside ASCII stops the check, since upper-casing is modelled only for ASCII here;
      // callers then compare the names in full.
      if (b >= 0x80) return false;
      // FNV-1a over the upper-cased bytes: a to z lose 32, so "id" and "ID" hash alike and count
      // as possible repeats.
      h = (h ^ (b >= 'a' && b <= 'z' ? b - 32u : b)) * 1099511628211ull;
    }
    hashes[i] = h;
  }
  // Sorting puts equal hashes side by side. If no adjacent pair is equal, every hash differs and
  // so every upper-cased name differs. Two different names with equal hashes only send the caller
  // to the slow check.
  std::sort(hashes.begin(), hashes.begin() + static_cast<std::ptrdiff_t>(Defs.size()));
  return std::adjacent_find(hashes.begin(), hashes.begin() + static_cast<std::ptrdiff_t>(Defs.size())) ==
         hashes.begin() + static_cast<std::ptrdiff_t>(Defs.size());
}

}  // namespace

void TZDXMetaObjectDefs::Assign(const TZDXMetaObjectDefs& Source) {
  if (&Source == this) return;
  Clear();
  // Every open copies a table's definitions several times: the name check of each
  // copy is done only when a quick look finds names that might repeat.
  const bool distinct = NamesSurelyDistinct(Source.FDefsList);
  FDefsList.reserve(Source.FDefsList.size());
  for (const auto& def : Source.FDefsList) {
    // When repeats are possible, each name is looked up among those already copied, and a
    // case-insensitive match throws; the definitions copied before the throw stay in the list.
    if (!distinct && GetDefNumberByName(def->Name()) != -1)
      throw EZDXException(ZDXErrDefsDuplicateName, {def->Name()});
    // InternalAddCreated makes this list's own kind of definition, whose Assign then checks the
    // source's kind.
    InternalAddCreated()->Assign(*def);
  }
}

void TZDXMetaObjectDefs::Delete(std::int32_t Index) {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  FDefsList.erase(FDefsList.begin() + Index);
}

void TZDXMetaObjectDefs::Insert(std::int32_t Index, std::unique_ptr<TZDXMetaObjectDef> Def) {
  // Index may equal Count(), which appends.
  if (Index < 0 || Index > Count()) ListIndexError(Index);
  FDefsList.insert(FDefsList.begin() + Index, std::move(Def));
}

void TZDXMetaObjectDefs::Move(std::int32_t CurIndex, std::int32_t NewIndex) {
  if (CurIndex < 0 || CurIndex >= Count()) ListIndexError(CurIndex);
  if (NewIndex < 0 || NewIndex >= Count()) ListIndexError(NewIndex);
  // NewIndex counts positions after the removal; for example, with four items Move(0, 3) puts the
  // first item last.
  std::unique_ptr<TZDXMetaObjectDef> def = std::move(FDefsList[CurIndex]);
  FDefsList.erase(FDefsList.begin() + CurIndex);
  FDefsList.insert(FDefsList.begin() + NewIndex, std::move(def));
}

void TZDXMetaObjectDefs::Clear() {
  while (!FDefsList.empty()) Delete(0);
}

void TZDXMetaObjectDefs::RaiseIndexError(std::int64_t Index) {
  ListIndexError(Index);
}

void TZDXMetaObjectDefs::SetDef(std::int32_t Index, std::unique_ptr<TZDXMetaObjectDef> Value) {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  FDefsList[static_cast<std::size_t>(Index)] = std::move(Value);
}

std::int32_t TZDXMetaObjectDefs::GetDefNumberByName(const std::string& Name) const {
  // A linear search with names compared by text::SameUpperCase; the first match wins, and -1 means
  // none.
  for (std::size_t i = 0; i < FDefsList.size(); ++i)
    if (text::SameUpperCase(FDefsList[i]->Name(), Name)) return static_cast<std::int32_t>(i);
  return -1;
}

const TZDXMetaObjectDef* TZDXMetaObjectDefs::GetDefByName(const std::string& Name) const {
  const std::int32_t i = GetDefNumberByName(Name);
  return i < 0 ? nullptr : FDefsList[static_cast<std::size_t>(i)].get();
}

TZDXMetaObjectDef* TZDXMetaObjectDefs::GetDefByName(const std::string& Name) {
  // The changeable overload reuses the const search.
  return const_cast<TZDXMetaObjectDef*>(std::as_const(*this).GetDefByName(Name));
}

std::int32_t TZDXMetaObjectDefs::GetDefNumberByObjectId(std::int32_t Id) const {
  // A linear search by object ID; the first match wins, and -1 means none.
  for (std::size_t i = 0; i < FDefsList.size(); ++i)
    if (FDefsList[i]->ObjectID() == Id) return static_cast<std::int32_t>(i);
  return -1;
}

const TZDXMetaObjectDef* TZDXMetaObjectDefs::GetDefByObjectId(std::int32_t Id) const {
  const std::int32_t i = GetDefNumberByObjectId(Id);
  return i < 0 ? nullptr : FDefsList[static_cast<std::size_t>(i)].get();
}

TZDXMetaObjectDef* TZDXMetaObjectDefs::GetDefByObjectId(std::int32_t Id) {
  return const_cast<TZDXMetaObjectDef*>(std::as_const(*this).GetDefByObjectId(Id));
}

// ---------------------------------------------------------------------------
// TZDXFieldDefs

void TZDXFieldDefs::Take(TZDXFieldDefs& Source) {
  // Moves the definitions out of Source instead of copying them; Source is left empty.
  if (&Source == this) return;
  std::vector<std::unique_ptr<TZDXMetaObjectDef>>& taken = Source.FDefsList;
  // Repeated names are checked before anything changes, so a throw leaves both lists as they were.
  // The pairwise comparison runs only when the quick hash check cannot rule repeats out.
  if (!NamesSurelyDistinct(taken))
    for (std::size_t i = 1; i < taken.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (text::SameUpperCase(taken[j]->Name(), taken[i]->Name()))
          throw EZDXException(ZDXErrDefsDuplicateName, {taken[i]->Name()});
  Clear();
  FDefsList.swap(taken);
  // What a copy differs in: no field number reference, the default expression made anew.
  for (const auto& def : FDefsList) {
    // Every definition in Source is treated as a field definition.
    auto& field = static_cast<TZDXFieldDef&>(*def);
    field.SetFieldNoReference(0);
    field.RebuildDefaultValueExpr();
  }
}

TZDXMetaObjectDef* TZDXFieldDefs::InternalAddCreated() {
  FDefsList.push_back(std::make_unique<TZDXFieldDef>());
  return FDefsList.back().get();
}

TZDXFieldDef* TZDXFieldDefs::AddCreated() {
  return static_cast<TZDXFieldDef*>(InternalAddCreated());
}

void TZDXFieldDefs::SetDef(std::int32_t Index, std::unique_ptr<TZDXFieldDef> Value) {
  TZDXMetaObjectDefs::SetDef(Index, std::move(Value));
}

const TZDXFieldDef* TZDXFieldDefs::GetFieldDefByName(const std::string& Name) const {
  return static_cast<const TZDXFieldDef*>(GetDefByName(Name));
}

TZDXFieldDef* TZDXFieldDefs::GetFieldDefByName(const std::string& Name) {
  return static_cast<TZDXFieldDef*>(GetDefByName(Name));
}

void TZDXFieldDefs::LoadFromStream(rtl::TStream& Stream) {
  TZDXMetaObjectDefs::LoadFromStream(Stream);
  for (std::int32_t i = 0; i < FLoadedItemCount; ++i) {
    auto def = std::make_unique<TZDXFieldDef>();
    TZDXFieldDef* p = def.get();
    // Each definition joins the list before it is read, so a failed read leaves it in place,
    // partly filled.
    FDefsList.push_back(std::move(def));
    p->LoadFromStream(Stream);
  }
  // The record size is one null bit per field rounded up to whole bytes, plus each field's memory
  // size, summed in 64 bits; 10 fields, for example, give a 2-byte bitmap. A table above
  // 0x7FFFFFFF is refused before the 32-bit offsets are computed.
  std::int64_t total = (Count() + 7) / 8;
  for (const auto& d : FDefsList) total += static_cast<TZDXFieldDef&>(*d).MemoryDataSize();
  if (total > 0x7FFFFFFF) Damaged(ZDXErrDefsReadCount, "record size", total);
  RecalcFieldOffsets();
}

void TZDXFieldDefs::SaveToStream(rtl::TStream& Stream) const {
  TZDXMetaObjectDefs::SaveToStream(Stream);
  for (const auto& d : FDefsList) d->SaveToStream(Stream);
}

void TZDXFieldDefs::RecalcFieldOffsets() {
  // Fields follow the null bitmap in list order, and the memory and disk offsets part ways after
  // the first BLOB field. For example, with an int of 4 bytes followed by a BLOB, the bitmap is 1
  // byte and the BLOB sits at 5 in both layouts. A third field then sits at 5 plus the BLOB's
  // memory size in memory, but at 11 on disk.
  std::int32_t memory = (Count() + 7) / 8;
  std::int32_t disk = memory;
  for (const auto& d : FDefsList) {
    auto& f = static_cast<TZDXFieldDef&>(*d);
    f.SetMemoryOffset(memory);
    f.SetDiskOffset(disk);
    memory += f.MemoryDataSize();
    disk += f.DiskDataSize();
  }
}

std::int32_t TZDXFieldDefs::GetMemoryRecordBufferSize() const {
  // Equals the end of the last field's memory part, as laid out by RecalcFieldOffsets.
  std::int32_t size = (Count() + 7) / 8;
  for (const auto& d : FDefsList) size += static_cast<TZDXFieldDef&>(*d).MemoryDataSize();
  return size;
}

std::int32_t TZDXFieldDefs::GetDiskRecordBufferSize() const {
  // Equals the end of the last field's disk part, with each BLOB counted at its 6-byte reference
  // size.
  std::int32_t size = (Count() + 7) / 8;
  for (const auto& d : FDefsList) size += static_cast<TZDXFieldDef&>(*d).DiskDataSize();
  return size;
}

// ---------------------------------------------------------------------------
// TZDXIndexDefs

TZDXMetaObjectDef* TZDXIndexDefs::InternalAddCreated() {
  FDefsList.push_back(std::make_unique<TZDXIndexDef>());
  return FDefsList.back().get();
}

TZDXIndexDef* TZDXIndexDefs::AddCreated() {
  return static_cast<TZDXIndexDef*>(InternalAddCreated());
}

// A cursor's index definitions are its own copy: handed out changeable.
TZDXIndexDef* TZDXIndexDefs::GetIndexDef(std::int32_t Index) const {
  return static_cast<TZDXIndexDef*>(const_cast<TZDXMetaObjectDef*>(GetDef(Index)));
}

void TZDXIndexDefs::SetIndexDef(std::int32_t Index, std::unique_ptr<TZDXIndexDef> Value) {
  SetDef(Index, std::move(Value));
}

TZDXIndexDef* TZDXIndexDefs::GetIndexDefByName(const std::string& Name) const {
  return static_cast<TZDXIndexDef*>(const_cast<TZDXMetaObjectDef*>(GetDefByName(Name)));
}

void TZDXIndexDefs::LoadFromStream(rtl::TStream& Stream) {
  TZDXMetaObjectDefs::LoadFromStream(Stream);
  for (std::int32_t i = 0; i < FLoadedItemCount; ++i) {
    auto def = std::make_unique<TZDXIndexDef>();
    TZDXIndexDef* p = def.get();
    FDefsList.push_back(std::move(def));
    p->LoadFromStream(Stream);
  }
}

void TZDXIndexDefs::SaveToStream(rtl::TStream& Stream) const {
  // Temporary indexes are left out of both the count and the items, so the count written always
  // matches the items that follow.
  std::int32_t stored = 0;
  for (const auto& d : FDefsList)
    if (!static_cast<TZDXIndexDef&>(*d).Temporary()) ++stored;
  WriteCount(Stream, stored, ZDXErrIndexDefsWriteCount.Code);
  for (const auto& d : FDefsList)
    if (!static_cast<TZDXIndexDef&>(*d).Temporary()) d->SaveToStream(Stream);
}

std::int32_t TZDXIndexDefs::FindIndex(const std::vector<std::string>* FieldNames,
                                      const std::vector<std::string>* AscDescList,
                                      const std::vector<std::string>* CaseSensitivityList,
                                      std::int32_t SessionID,
                                      const TZDXFieldDefs& FieldDefs) const {
  // A missing list throws, and so do lists of unequal length.
  if (FieldNames == nullptr) throw EZDXException(ZDXErrFindIndexNoFieldNames);
  if (AscDescList == nullptr) throw EZDXException(ZDXErrFindIndexNoAscDesc);
  if (CaseSensitivityList == nullptr) throw EZDXException(ZDXErrFindIndexNoCaseList);
  if (AscDescList->size() != FieldNames->size())
    throw EZDXException(ZDXErrFindIndexAscDescLength, {FieldNames->size(), AscDescList->size()});
  if (CaseSensitivityList->size() != FieldNames->size())
    throw EZDXException(ZDXErrFindIndexCaseLength,
                        {FieldNames->size(), CaseSensitivityList->size()});
  const std::size_t asked = FieldNames->size();
  // Answers the object ID, not the position, of the first index whose leading columns match the
  // asked ones in order; the index may have more columns than asked. A temporary index counts only
  // for the session whose ID it holds.
  for (const auto& d : FDefsList) {
    const auto& index = static_cast<const TZDXIndexDef&>(*d);
    if (static_cast<std::size_t>(index.ColumnCount()) < asked) continue;
    if (index.Temporary() && index.SessionID() != SessionID) continue;
    bool match = true;
    for (std::size_t i = 0; i < asked && match; ++i) {
      const TZDXIndexColumn& column = *index.GetIndexColumn(static_cast<std::int32_t>(i));
      const std::string& name = (*FieldNames)[i];
      const std::string& direction = (*AscDescList)[i];
      const std::string& caseRule = (*CaseSensitivityList)[i];
      // Names compare here with only ASCII letters upper-cased.
      if (AsciiUpper(column.FieldName) != AsciiUpper(name)) match = false;
      // A direction other than ASC or DESC matches either order.
      if (direction == "ASC" && column.Descending) match = false;
      if (direction == "DESC" && !column.Descending) match = false;
      const TZDXFieldDef* field = FieldDefs.GetFieldDefByName(name);
      // CASE refuses a case-insensitive column only when the asked name is a string field of this
      // table; for other types, or names not found, case is not checked.
      if (field != nullptr && IsStringBaseFieldType(field->BaseFieldType()) && caseRule == "CASE" &&
          column.CaseInsensitive)
        match = false;
      // NO_CASE always needs a case-insensitive column.
      if (caseRule == "NO_CASE" && !column.CaseInsensitive) match = false;
    }
    if (match) return index.ObjectID();
  }
  return -1;
}

bool TZDXIndexDefs::IsIndexExists(const std::vector<std::string>* FieldNames,
                                  const std::vector<std::string>* AscDescList,
                                  const std::vector<std::string>* CaseSensitivityList,
                                  std::int32_t SessionID, const TZDXFieldDefs& FieldDefs) const {
  return FindIndex(FieldNames, AscDescList, CaseSensitivityList, SessionID, FieldDefs) != -1;
}

// ---------------------------------------------------------------------------
// TZDXConstraintDefs

const TZDXConstraintDef* TZDXConstraintDefs::GetDef(std::int32_t Index) const {
  return static_cast<const TZDXConstraintDef*>(TZDXMetaObjectDefs::GetDef(Index));
}

TZDXConstraintDef* TZDXConstraintDefs::GetDef(std::int32_t Index) {
  return static_cast<TZDXConstraintDef*>(TZDXMetaObjectDefs::GetDef(Index));
}

void TZDXConstraintDefs::SetDef(std::int32_t Index, std::unique_ptr<TZDXConstraintDef> Value) {
  TZDXMetaObjectDefs::SetDef(Index, std::move(Value));
}

namespace {

std::unique_ptr<TZDXConstraintDef> NewConstraint(std::uint8_t type) {
  // The stored type byte picks the class; an unknown type yields nullptr, which each caller turns
  // into its own error.
  switch (type) {
    case ctPK:
      return std::make_unique<TZDXConstraintDefPrimary>();
    case ctUnique:
      return std::make_unique<TZDXConstraintDefUnique>();
    case ctNotNull:
      return std::make_unique<TZDXConstraintDefNotNull>();
    case ctCheck:
      return std::make_unique<TZDXConstraintDefCheck>();
    default:
      return nullptr;
  }
}

template <typename T>
T* Append(std::vector<std::unique_ptr<TZDXMetaObjectDef>>& list) {
  // The list keeps ownership; the pointer returned is for filling in the new definition.
  list.push_back(std::make_unique<T>());
  return static_cast<T*>(list.back().get());
}

}  // namespace

TZDXConstraintDefNotNull* TZDXConstraintDefs::AddNotNull() {
  return Append<TZDXConstraintDefNotNull>(FDefsList);
}
TZDXConstraintDefCheck* TZDXConstraintDefs::AddCheck() {
  return Append<TZDXConstraintDefCheck>(FDefsList);
}
TZDXConstraintDefPrimary* TZDXConstraintDefs::AddPK() {
  return Append<TZDXConstraintDefPrimary>(FDefsList);
}
TZDXConstraintDefUnique* TZDXConstraintDefs::AddUnique() {
  return Append<TZDXConstraintDefUnique>(FDefsList);
}

void TZDXConstraintDefs::LoadFromStream(rtl::TStream& Stream) {
  TZDXMetaObjectDefs::LoadFromStream(Stream);
  for (std::int32_t i = 0; i < FLoadedItemCount; ++i) {
    // Each constraint is preceded by its type byte, which decides the class that reads the rest.
    const std::uint8_t type = ReadByte(Stream, ZDXErrConstraintDefsReadType);
    std::unique_ptr<TZDXConstraintDef> def = NewConstraint(type);
    if (!def) throw EZDXException(ZDXErrConstraintUnknownType, {type});
    TZDXConstraintDef* p = def.get();
    FDefsList.push_back(std::move(def));
    p->LoadFromStream(Stream);
  }
}

void TZDXConstraintDefs::SaveToStream(rtl::TStream& Stream) const {
  TZDXMetaObjectDefs::SaveToStream(Stream);
  for (const auto& d : FDefsList) {
    // The type byte goes first so that LoadFromStream can make the right class before reading.
    WriteByte(Stream, static_cast<const TZDXConstraintDef&>(*d).ConstraintType(),
              ZDXErrConstraintDefsWriteType);
    d->SaveToStream(Stream);
  }
}

void TZDXConstraintDefs::Assign(const TZDXMetaObjectDefs& Source) {
  if (&Source == this) return;
  Clear();
  // Each copy is made of the source's own constraint kind through NewConstraint rather than
  // InternalAddCreated, and no check for repeated names is done here.
  for (std::int32_t i = 0; i < Source.Count(); ++i) {
    const auto& s = static_cast<const TZDXConstraintDef&>(*Source.GetDef(i));
    std::unique_ptr<TZDXConstraintDef> def = NewConstraint(s.ConstraintType());
    if (!def) throw EZDXException(ZDXErrConstraintNotImplemented);
    def->Assign(s);
    FDefsList.push_back(std::move(def));
  }
}
