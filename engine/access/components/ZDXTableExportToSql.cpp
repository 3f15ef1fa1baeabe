// TZDXTable: the export of the table as an SQL script.
//
// Every literal the script holds reads back through the dialect as the value it
// was written from: a quote inside a text, a name or a default is doubled, so no
// value can end its literal early and add statements of its own; a bound is
// written as the one integer CREATE TABLE reads it as.
// Whole seconds are all a time literal of the dialect carries.
#include "engine/access/components/ZDXTableExportToSql.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/base/ZDXSQLServices.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/access/base/ZDXAdvFieldDefs.h"
#include "engine/access/base/ZDXAdvIndexDefs.h"
#include "engine/access/base/ZDXDefConversions.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/foundation/ZDXDecUtilFormats.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/values/ZDXTypes.h"
#include "engine/storage/values/ZDXTypesDateTime.h"
#include "engine/storage/values/ZDXVariant.h"
#include "platform/data/Field.h"
#include "platform/os/File.h"
#include "platform/os/FileReplace.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Stream.h"
#include "platform/text/Utf.h"

namespace {

// Whether the dialect reads Name, written as it is, as one plain word: no
// character that ends a word or starts a comment, a number, a quoted text or a
// parameter.
bool IsPlainWord(const std::string& Name) {
  if (Name.empty()) return false;
  const char first = Name.front();
  if ((first >= '0' && first <= '9') || std::string_view("'\"[`:?.").find(first) != std::string_view::npos)
    return false;
  return Name.find_first_of(std::string_view(" \t\r\n><=(),/*:?|.+-;'\"`[]")) == std::string::npos;
}

// Whether the dialect reads Name as a reserved word; the SQL engine registers the
// test at the engine's start, which the first use of the sessions runs.
bool IsReservedWord(const std::string& Name) {
  if (ZDXSQLServices().IsReservedWord == nullptr) ZDXSessions();
  return ZDXSQLServices().IsReservedWord(Name);
}

}  // namespace

std::string QuoteIdentifier(const std::string& Name) {
  if (IsPlainWord(Name) && !IsReservedWord(Name)) return Name;
  return QuotedStr(Name);
}

std::string QuotedStr(const std::string& Text) {
  std::string quoted = "'";
  for (char c : Text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + '\'';
}

void WriteScriptText(const std::string& Text, rtl::TStream& Stream) {
  if (!Text.empty()) Stream.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
}

namespace {

// The first line of a script whose records hold times.
constexpr char kMillisecondsNote[] = "-- Times are written in whole seconds: milliseconds are not kept.\r\n";

// The words a column default may hold to mean the moment a record is made.
bool IsMomentWord(const std::string& Text) {
  const std::string upper = AsciiUpperCase(Text);
  return upper == "NOW" || upper == "CURRENT_TIMESTAMP" || upper == "CURRENT_TIME" || upper == "CURRENT_DATE" ||
         upper == "SYSDATE";
}

// A text default given in SQL is kept as an expression: the text in double
// quotes with its double quotes doubled. Answers the text it stands for; any
// other text unchanged.
std::string UnwrapTextExpression(const std::string& Text) {
  if (Text.size() < 2 || Text.front() != '"' || Text.back() != '"') return Text;
  std::string plain;
  for (std::size_t i = 1; i + 1 < Text.size(); ++i) {
    if (Text[i] == '"') {
      if (i + 2 >= Text.size() || Text[i + 1] != '"') return Text;
      ++i;
    }
    plain += Text[i];
  }
  return plain;
}

std::string BytesLiteral(const std::string& Bytes) {
  return "MimeToBin('" + TStringFormat_MIME64::Class()->StrTo(Bytes.data(), static_cast<std::int32_t>(Bytes.size())) +
         "')";
}

// Writes the value of one column of one table in a script; the names only serve
// the message of a value without a literal.
class TLiteralWriter {
 public:
  TLiteralWriter(const std::string& TableName, const std::string& FieldName)
      : FTableName(TableName), FFieldName(FieldName) {}

  // The value of a column of type ColumnType, not NULL.
  std::string Value(const TZDXVariant& V, TZDXAdvancedFieldType ColumnType) const {
    if (IsStringAdvancedFieldType(ColumnType) || ColumnType == aftMemo) return QuotedStr(Text(V));
    if (IsNumericAdvancedFieldType(ColumnType)) return Number(V);
    switch (ColumnType) {
      case aftDate:
        return DateLiteral(V.AsTDate());
      case aftTime:
        return TimeLiteral(V.AsTTime());
      case aftDateTime:
      case aftTimeStamp:
        return DateTimeLiteral(V.AsTDateTime());
      case aftBoolean:
        return V.AsBoolean() ? "True" : "False";
      case aftBytes:
      case aftVarBytes:
        if (!V.IsStringDataType())
          return BytesLiteral(std::string(static_cast<const char*>(V.pData()), static_cast<std::size_t>(V.DataSize())));
        return BytesLiteral(V.AsAnsiString());
      default:
        return BytesLiteral(V.AsAnsiString());
    }
  }

  // A minimum or maximum of a column of type ColumnType, not NULL. CREATE TABLE
  // reads a bound as one 64-bit integer, which the check compares with the
  // column's value after the usual conversion: to the text's digits in a text
  // column, the engine day in a date column, the milliseconds in a time column,
  // the day at midnight in a date-time column, 1 or 0 in a logical column. A
  // bound is written as that integer, so the script recreates a check that lets
  // exactly the same values pass; a bound no integer stands for is refused
  // rather than written in a form the script cannot be run with.
  std::string CheckBound(const TZDXVariant& V, TZDXAdvancedFieldType ColumnType) const {
    const std::optional<std::int64_t> n = IntegerBound(V, ColumnType);
    if (!n) throw EZDXException(ZDXErrExportNoLiteral, {FFieldName, FTableName, BoundText(V)});
    // A minus sign is read with the digits after it here, and the magnitude of
    // the smallest value only fits as such.
    if (*n == INT64_MIN) return "-9223372036854775808";
    return std::to_string(*n);
  }

  // A default of a column of type ColumnType, not NULL. A text stands for itself
  // in a text column; elsewhere it is a moment word or a text the column's value
  // is read from.
  std::string Bound(const TZDXVariant& V, TZDXAdvancedFieldType ColumnType) const {
    const bool textColumn = IsStringAdvancedFieldType(ColumnType) || ColumnType == aftMemo ||
                            ColumnType == aftFormattedMemo || ColumnType == aftWideMemo;
    if (!textColumn && !V.IsStringDataType()) return Value(V, ColumnType);
    const std::string text = Text(V);
    if (!textColumn && IsMomentWord(text)) return text;
    return QuotedStr(UnwrapTextExpression(text));
  }

 private:
  static std::optional<std::int64_t> IntegerBound(const TZDXVariant& V, TZDXAdvancedFieldType ColumnType) {
    const TZDXBaseFieldType type = V.DataType();
    const bool integer = type >= bftSignedInt8 && type <= bftUnsignedInt32;
    try {
      if (IsStringAdvancedFieldType(ColumnType) || ColumnType == aftGuid) {
        if (integer) return V.AsInt64();
        if (!V.IsStringDataType()) return std::nullopt;
        // Only the digits the integer is written with compare as the text does.
        const std::string text = Text(V);
        std::int64_t n = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (error != std::errc() || end != text.data() + text.size() || std::to_string(n) != text)
          return std::nullopt;
        return n;
      }
      if (IsNumericAdvancedFieldType(ColumnType)) {
        if (integer) return V.AsInt64();
        if (type != bftSingle && type != bftDouble && type != bftExtended && type != bftCurrency)
          return std::nullopt;
        return WholeNumber(V.AsExtended());
      }
      switch (ColumnType) {
        case aftDate:
          if (integer) return V.AsInt64();
          if (type == bftDateTime && V.AsZDXDateTime().Time != 0) return std::nullopt;
          return V.AsZDXDate();
        case aftTime:
          if (integer) return V.AsInt64();
          if (type == bftDateTime) return std::nullopt;
          return V.AsZDXTime();
        case aftDateTime:
        case aftTimeStamp: {
          if (integer) return V.AsInt64();
          const TZDXDateTime moment = V.AsZDXDateTime();
          if (moment.Time != 0) return std::nullopt;
          return moment.Date;
        }
        case aftBoolean:
          if (integer) return V.AsInt64();
          if (type != bftLogical) return std::nullopt;
          return V.AsBoolean() ? 1 : 0;
        default:
          return std::nullopt;
      }
    } catch (const std::exception&) {
      // A bound that does not convert has no integer to stand for it.
      return std::nullopt;
    }
  }

  static std::optional<std::int64_t> WholeNumber(long double X) {
    // 2^63 is exact in a long double, and every whole number below it in
    // magnitude converts without loss.
    constexpr long double limit = 9223372036854775808.0L;
    if (!std::isfinite(X) || X != std::trunc(X) || X < -limit || X >= limit) return std::nullopt;
    return static_cast<std::int64_t>(X);
  }

  static std::string BoundText(const TZDXVariant& V) {
    try {
      return Text(V);
    } catch (const std::exception&) {
      return BaseFieldTypeName(V.DataType());
    }
  }

  static std::string Text(const TZDXVariant& V) {
    return V.IsWideStringDataType() || V.DataType() == bftWideClob ? text::Utf16ToUtf8(V.AsWideString())
                                                                    : V.AsAnsiString();
  }

  // Integers in decimal, floats in the shortest text that reads back as the
  // same value; never the locale's separators.
  std::string Number(const TZDXVariant& V) const {
    char buffer[64];
    std::to_chars_result r{};
    switch (V.DataType()) {
      case bftSingle:
        r = Finite(V.AsSingle(), buffer);
        break;
      case bftDouble:
      case bftCurrency:
        r = Finite(V.AsDouble(), buffer);
        break;
      case bftExtended:
        r = Finite(V.AsExtended(), buffer);
        break;
      case bftUnsignedInt32:
        return std::to_string(V.AsCardinal());
      default: {
        const std::int64_t n = V.AsInt64();
        // The dialect reads a minus sign as an operator on the number after it,
        // and this number's magnitude does not fit a 64-bit integer.
        if (n == INT64_MIN) return "-9223372036854775807-1";
        return std::to_string(n);
      }
    }
    return std::string(buffer, r.ptr);
  }

  template <typename T>
  std::to_chars_result Finite(T Value, char (&Buffer)[64]) const {
    if (!std::isfinite(Value)) {
      const char* what = std::isnan(Value) ? "NaN" : (Value > 0 ? "Infinity" : "-Infinity");
      throw EZDXException(ZDXErrExportNoLiteral, {FFieldName, FTableName, std::string(what)});
    }
    const std::to_chars_result r = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
    // Digits alone read back as an integer, which the dialect holds in 64 bits:
    // a whole number beyond them is written with an exponent to stay a float.
    constexpr T limit = static_cast<T>(9223372036854775808.0L);
    if (std::string_view(Buffer, static_cast<std::size_t>(r.ptr - Buffer)).find_first_of(".e") == std::string_view::npos &&
        (Value >= limit || Value <= -limit))
      return std::to_chars(Buffer, Buffer + sizeof(Buffer), Value, std::chars_format::scientific);
    return r;
  }

  static std::string DateLiteral(rtl::TDateTime Value) {
    std::int32_t y = 0, m = 0, d = 0;
    rtl::DecodeDate(Value, y, m, d);
    char buffer[48];
    std::snprintf(buffer, sizeof(buffer), "'%.4d-%.2d-%.2d'", y, m, d);
    return buffer;
  }

  static std::string TimeLiteral(rtl::TDateTime Value) {
    std::int32_t h = 0, n = 0, s = 0, ms = 0;
    rtl::DecodeTime(Value, h, n, s, ms);
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "ToDate('%.2d:%.2d:%.2d','HH24:NN:SS')", h, n, s);
    return buffer;
  }

  static std::string DateTimeLiteral(rtl::TDateTime Value) {
    std::int32_t y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
    rtl::DecodeDateTime(Value, y, m, d, h, n, s, ms);
    char buffer[80];
    std::snprintf(buffer, sizeof(buffer), "'%.4d-%.2d-%.2d %.2d:%.2d:%.2d'", y, m, d, h, n, s);
    return buffer;
  }

  const std::string& FTableName;
  const std::string& FFieldName;
};

// Writes at its own position into a file it does not own.
class TFileWriteStream : public rtl::TStream {
 public:
  explicit TFileWriteStream(os::IFile& File) : FFile(File) {}
  std::int64_t Read(void* Buffer, std::int64_t Count) override {
    const std::int64_t n = FFile.ReadAt(Buffer, Count, FPosition);
    FPosition += n;
    return n;
  }
  std::int64_t Write(const void* Buffer, std::int64_t Count) override {
    FFile.WriteAt(Buffer, Count, FPosition);
    FPosition += Count;
    return Count;
  }
  std::int64_t Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) override {
    const std::int64_t base = Origin == rtl::soBeginning ? 0 : (Origin == rtl::soCurrent ? FPosition : FFile.Size());
    if (Offset < 0 && base + Offset < 0) return -1;
    FPosition = base + Offset;
    return FPosition;
  }
  void SetSize(std::int64_t NewSize) override { FFile.Truncate(NewSize); }

 private:
  os::IFile& FFile;
  std::int64_t FPosition = 0;
};

const char* CompressionAlgorithmName(TCompressionAlgorithm Algorithm) {
  switch (Algorithm) {
    case caZLIB:
      return "ZLIB";
    case caBZIP:
      return "BZIP";
    case caPPM:
      return "PPM";
    default:
      return "NONE";
  }
}

std::string ColumnDefinition(const TZDXAdvFieldDef& Def, const std::string& TableName, bool BlobSettings) {
  std::string s = "  " + QuoteIdentifier(Def.Name);
  s += Def.DataType == aftString ? std::string(" VARCHAR") : " " + AdvancedFieldTypeName(Def.DataType);
  if (IsStringOrBytesAdvancedFieldType(Def.DataType)) s += "(" + std::to_string(Def.Size) + ")";
  if (BlobSettings && IsBlobAdvancedFieldType(Def.DataType)) {
    s += " BLOBBlockSize " + std::to_string(Def.BLOBBlockSize) + " BLOBCompressionAlgorithm " +
         CompressionAlgorithmName(Def.BLOBCompressionAlgorithm) + " BLOBCompressionMode " +
         std::to_string(Def.BLOBCompressionMode);
  }
  const TLiteralWriter literal(TableName, Def.Name);
  if (!Def.DefaultValue().IsNull()) s += " DEFAULT " + literal.Bound(Def.DefaultValue(), Def.DataType);
  if (Def.Required) s += " NOT NULL";
  if (!Def.MinValue().IsNull()) s += " MINVALUE " + literal.CheckBound(Def.MinValue(), Def.DataType);
  if (!Def.MaxValue().IsNull()) s += " MAXVALUE " + literal.CheckBound(Def.MaxValue(), Def.DataType);
  return s;
}

std::string IndexDefinition(const TZDXAdvIndexDef& Def) {
  std::string s;
  if (Def.Options & data::ixPrimary)
    s = "  PRIMARY KEY";
  else if (Def.Options & data::ixUnique)
    s = "  UNIQUE INDEX";
  else
    s = "  INDEX";
  if (!Def.Name.empty()) s += " " + QuoteIdentifier(Def.Name);
  s += " (";
  const std::vector<std::string> desc = UpperCaseFieldList(Def.DescFields);
  const std::vector<std::string> caseIns = UpperCaseFieldList(Def.CaseInsFields);
  bool first = true;
  for (const std::string& column : FieldListToStrings(Def.Fields)) {
    if (!first) s += ", ";
    first = false;
    s += QuoteIdentifier(column);
    if (InUpperCaseFieldList(desc, column)) s += " DESC";
    if (InUpperCaseFieldList(caseIns, column)) s += " NOCASE";
  }
  return s + ")";
}

bool HoldsTimes(TZDXAdvFieldDefs& Defs) {
  for (std::int32_t i = 0; i < Defs.Count(); ++i) {
    const TZDXAdvancedFieldType t = Defs.Defs(i)->DataType;
    if (t == aftTime || t == aftDateTime || t == aftTimeStamp) return true;
  }
  return false;
}

}  // namespace

void TZDXTable::ExportToSQL(rtl::TStream& Stream) {
  CheckInactive();
  Open();
  // The table closes also when the export fails; the export's own failure is what
  // the caller hears.
  TZDXReleaseSteps steps;
  steps.Run([&] { WriteScript(Stream); });
  steps.Run([&] { Close(); });
  steps.Finish();
}

void TZDXTable::WriteScript(rtl::TStream& Stream) {
  TZDXAdvFieldDefs& fields = AdvFieldDefs();
  const std::string table = QuoteIdentifier(FTableName);
  if (FExportToSqlOptions.Data && HoldsTimes(fields)) WriteScriptText(kMillisecondsNote, Stream);
  if (FExportToSqlOptions.Structure) {
    if (FExportToSqlOptions.AddDropTable) WriteScriptText("DROP TABLE " + table + ";\r\n", Stream);
    WriteScriptText("CREATE TABLE " + table + " (\r\n", Stream);
    for (std::int32_t i = 0; i < fields.Count(); ++i) {
      if (i > 0) WriteScriptText(",\r\n", Stream);
      WriteScriptText(ColumnDefinition(*fields.Defs(i), FTableName, FExportToSqlOptions.BlobSettings), Stream);
    }
    for (std::int32_t i = 0; i < AdvIndexDefs().Count(); ++i)
      WriteScriptText(", \r\n" + IndexDefinition(*AdvIndexDefs().Defs(i)), Stream);
    WriteScriptText("\r\n);\r\n", Stream);
  }
  if (FExportToSqlOptions.Data) {
    std::string head = "INSERT INTO " + table + " ";
    if (FExportToSqlOptions.FieldNamesInInserts) {
      head += "(";
      for (std::int32_t i = 0; i < fields.Count(); ++i)
        head += (i > 0 ? ", " : "") + QuoteIdentifier(fields.Defs(i)->Name);
      head += ") ";
    }
    head += "values (";
    TZDXVariant value;
    std::string line;
    for (First(); !Eof(); Next()) {
      line = head;
      for (std::int32_t i = 0; i < fields.Count(); ++i) {
        const TZDXAdvFieldDef& def = *fields.Defs(i);
        if (i > 0) line += ", ";
        GetFieldValue(value, i, true);
        if (value.IsNull()) {
          line += "NULL";
        } else if (IsBytesAdvancedFieldType(def.DataType)) {
          // The stored form of a byte string holds more than its bytes (a length,
          // a terminator); the dataset field gives the bytes alone.
          line += BytesLiteral(Fields()[i].AsBytes());
        } else {
          line += TLiteralWriter(FTableName, def.Name).Value(value, def.DataType);
        }
      }
      line += ");\r\n";
      WriteScriptText(line, Stream);
    }
  }
  WriteScriptText("\r\n", Stream);
}

void TZDXTable::ExportToSQL(const std::string& FileName) {
  CheckInactive();
  // The script goes to a new file beside FileName that replaces it once complete:
  // a failed export leaves the file that was there.
  WriteFileAtomically(FileName, [this](os::IFile& File) {
    TFileWriteStream stream(File);
    ExportToSQL(stream);
  });
}

std::string TZDXTable::ExportToSQL() {
  rtl::TMemoryStream stream;
  ExportToSQL(stream);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.GetSize()));
}
