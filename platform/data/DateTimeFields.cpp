/*
 * Implements the date, time, date-time and SQL timestamp fields on top of TField's GetData and
 * SetData. The first three read and write TDateTime values in the form the dataset converts to,
 * and they build their text from the field type. The timestamp field reads and writes a
 * TSQLTimeStamp and converts through TDateTime only for date-time access, variants and formatted
 * display.
 */
#include "platform/data/DateTimeFields.h"

#include <cmath>

#include "platform/data/DBConsts.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/VariantConvert.h"

namespace data {
namespace {

// A time field first tries a time-only parse and falls back to the full date-time parse; the other
// types use only that one.
bool ParseFor(TFieldType Type, const std::string& Text, rtl::TDateTime& Value) {
  if (Type == ftTime && rtl::TryStrToTime(Text, Value)) return true;
  return rtl::TryStrToDateTime(Text, Value);
}

std::string DefaultText(TFieldType Type, rtl::TDateTime Value) {
  if (Type == ftDate) return rtl::DateToStr(Value);
  if (Type == ftTime) return rtl::TimeToStr(Value);
  return rtl::DateTimeToStr(Value);
}

}  // namespace

TDateTimeField::TDateTimeField(rtl::TComponent* AOwner) : TDateTimeField(AOwner, ftDateTime) {}
TDateTimeField::TDateTimeField(rtl::TComponent* AOwner, TFieldType Type) : TField(AOwner) { SetDataType(Type); }
TDateField::TDateField(rtl::TComponent* AOwner) : TDateTimeField(AOwner, ftDate) {}
TTimeField::TTimeField(rtl::TComponent* AOwner) : TDateTimeField(AOwner, ftTime) {}

// 8 bytes for the double of ftDateTime, 4 for the int32 date or time.
int TDateTimeField::DataSize() const { return DataType() == ftDateTime ? 8 : 4; }

bool TDateTimeField::GetValue(rtl::TDateTime& Value) const {
  rtl::TDateTime v = 0;
  // With NativeFormat false the dataset converts the value to TDateTime; Value stays untouched
  // when the field is null.
  if (!GetData(&v, false)) return false;
  Value = v;
  return true;
}

rtl::Variant TDateTimeField::AsVariant() const {
  rtl::TDateTime v = 0;
  return GetValue(v) ? rtl::Variant::FromDate(v) : rtl::Variant::Null();
}

// A null field reads as 0.
rtl::TDateTime TDateTimeField::AsDateTime() const {
  rtl::TDateTime v = 0;
  GetValue(v);
  return v;
}

void TDateTimeField::SetAsDateTime(rtl::TDateTime Value) { SetData(&Value, false); }

TSQLTimeStamp TDateTimeField::AsSQLTimeStamp() const {
  rtl::TDateTime v = 0;
  return GetValue(v) ? DateTimeToSQLTimeStamp(v) : NullSQLTimeStamp;
}

void TDateTimeField::SetAsSQLTimeStamp(const TSQLTimeStamp& Value) {
  SetAsDateTime(SQLTimeStampToDateTime(Value));
}

void TDateTimeField::GetText(std::string& Text, bool DisplayText) const {
  rtl::TDateTime v = 0;
  if (!GetValue(v)) {
    Text.clear();
    return;
  }
  // DisplayFormat applies only to display text; edit text keeps the ISO form that ParseFor reads
  // back.
  Text = DisplayText && !display_format_.empty() ? rtl::FormatDateTime(display_format_, v)
                                                 : DefaultText(DataType(), v);
}

std::string TDateTimeField::AsString() const {
  std::string text;
  GetText(text, false);
  return text;
}

void TDateTimeField::SetAsString(const std::string& Value) {
  // An empty text means null, not an error.
  if (Value.empty()) {
    Clear();
    return;
  }
  rtl::TDateTime v = 0;
  // ConvertError never returns, so a bad text writes nothing.
  if (!ParseFor(DataType(), Value, v)) ConvertError(SInvalidDateTimeValue, Value);
  SetAsDateTime(v);
}

// SetAsVariant clears Null and Empty variants before they reach this method.
void TDateTimeField::SetVarValue(const rtl::Variant& Value) { SetAsDateTime(rtl::VarToDateTime(Value)); }

TSQLTimeStampField::TSQLTimeStampField(rtl::TComponent* AOwner) : TField(AOwner) { SetDataType(ftTimeStamp); }

TSQLTimeStamp TSQLTimeStampField::AsSQLTimeStamp() const {
  TSQLTimeStamp ts;
  if (!GetData(&ts, false)) return NullSQLTimeStamp;
  return ts;
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& Value) {
  // The conversion's result is unused, so a refused timestamp never reaches SetData.
  SQLTimeStampToDateTime(Value);  // refuses parts that form no date and time
  SetData(&Value, false);
}

rtl::TDateTime TSQLTimeStampField::AsDateTime() const { return SQLTimeStampToDateTime(AsSQLTimeStamp()); }

void TSQLTimeStampField::SetAsDateTime(rtl::TDateTime Value) { SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(Value)); }

rtl::Variant TSQLTimeStampField::AsVariant() const {
  // Checked first, so a null field gives Null instead of converting NullSQLTimeStamp.
  if (IsNull()) return rtl::Variant::Null();
  return rtl::Variant::FromDate(AsDateTime());
}

void TSQLTimeStampField::GetText(std::string& Text, bool DisplayText) const {
  if (IsNull()) {
    Text.clear();
    return;
  }
  const TSQLTimeStamp ts = AsSQLTimeStamp();
  Text = DisplayText && !display_format_.empty() ? rtl::FormatDateTime(display_format_, SQLTimeStampToDateTime(ts))
                                                 : SQLTimeStampToStr(ts);
}

std::string TSQLTimeStampField::AsString() const {
  std::string text;
  GetText(text, false);
  return text;
}

void TSQLTimeStampField::SetAsString(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  TSQLTimeStamp ts;
  // A text that parses still goes through SetAsSQLTimeStamp's part check.
  if (!TryStrToSQLTimeStamp(Value, ts)) ConvertError(SInvalidDateTimeValue, Value);
  SetAsSQLTimeStamp(ts);
}

// Goes through TDateTime, so DateTimeToSQLTimeStamp rebuilds the stored value.
void TSQLTimeStampField::SetVarValue(const rtl::Variant& Value) { SetAsDateTime(rtl::VarToDateTime(Value)); }

}  // namespace data
