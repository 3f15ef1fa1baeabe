/*
 * Stores and converts whole-number and floating-point field values. Whole-number fields widen
 * every native width to a 64-bit value on read (GetValue) and narrow it by DataType on write
 * (SetAsLargeInt), after a range check. SetAsString, SetAsInteger, SetAsFloat and SetVarValue all
 * end in SetAsLargeInt. Float fields keep a double; writes pass a range check and then Normalize,
 * which TBCDField uses to round to Size decimals. Text goes through Picture.
 */
#include "platform/data/NumericFields.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/data/DBConsts.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/VariantConvert.h"

namespace data {
namespace {

// The int32 bounds as doubles, used in the range errors of the AsInteger conversions.
constexpr double kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr double kInt32Max = std::numeric_limits<std::int32_t>::max();

}  // namespace

// Numbers are right-aligned by default.
TNumericField::TNumericField(rtl::TComponent* AOwner) : TField(AOwner) { SetAlignment(taRightJustify); }

// Display text always uses DisplayFormat; edit text uses EditFormat, or DisplayFormat when
// EditFormat is empty, so a field with only a display format edits with it too.
const std::string& TNumericField::Picture(bool DisplayText) const {
  if (DisplayText || edit_format_.empty()) return display_format_;
  return edit_format_;
}

// --- whole numbers

TWholeNumberField::TWholeNumberField(rtl::TComponent* AOwner, TFieldType Type, std::int64_t MinRange,
                                     std::int64_t MaxRange)
    : TNumericField(AOwner), min_range_(MinRange), max_range_(MaxRange) {
  // MinRange and MaxRange are the type's own range; they apply only while MinValue and MaxValue
  // are both 0.
  SetDataType(Type);
}

TIntegerField::TIntegerField(rtl::TComponent* AOwner)
    : TIntegerField(AOwner, ftInteger, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max()) {}
TSmallintField::TSmallintField(rtl::TComponent* AOwner) : TIntegerField(AOwner, ftSmallint, -32768, 32767) {}
TShortintField::TShortintField(rtl::TComponent* AOwner) : TIntegerField(AOwner, ftShortint, -128, 127) {}
TByteField::TByteField(rtl::TComponent* AOwner) : TIntegerField(AOwner, ftByte, 0, 255) {}
TWordField::TWordField(rtl::TComponent* AOwner) : TIntegerField(AOwner, ftWord, 0, 65535) {}
TLongWordField::TLongWordField(rtl::TComponent* AOwner) : TIntegerField(AOwner, ftLongWord, 0, 4294967295LL) {}
TAutoIncField::TAutoIncField(rtl::TComponent* AOwner)
    : TIntegerField(AOwner, ftAutoInc, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max()) {}
TLargeintField::TLargeintField(rtl::TComponent* AOwner)
    : TWholeNumberField(AOwner, ftLargeint, std::numeric_limits<std::int64_t>::min(),
                        std::numeric_limits<std::int64_t>::max()) {}

// Bytes of the native form; ftInteger, ftAutoInc and ftLongWord take the 4-byte default.
int TWholeNumberField::DataSize() const {
  switch (DataType()) {
    case ftShortint: case ftByte: return 1;
    case ftSmallint: case ftWord: return 2;
    case ftLargeint: return 8;
    default: return 4;
  }
}

bool TWholeNumberField::GetValue(std::int64_t& Value) const {
  // Eight zeroed bytes fit the widest form (ftLargeint); the switch reads only the first
  // DataSize() bytes.
  unsigned char buffer[8] = {};
  if (!GetData(buffer)) return false;
  switch (DataType()) {
    // Each case reads its own width and sign, so a byte 0xFF gives 255 for ftByte but -1 for
    // ftShortint.
    case ftShortint: { std::int8_t v; std::memcpy(&v, buffer, 1); Value = v; break; }
    case ftByte: { std::uint8_t v; std::memcpy(&v, buffer, 1); Value = v; break; }
    case ftSmallint: { std::int16_t v; std::memcpy(&v, buffer, 2); Value = v; break; }
    case ftWord: { std::uint16_t v; std::memcpy(&v, buffer, 2); Value = v; break; }
    case ftLongWord: { std::uint32_t v; std::memcpy(&v, buffer, 4); Value = v; break; }
    case ftLargeint: { std::int64_t v; std::memcpy(&v, buffer, 8); Value = v; break; }
    default: { std::int32_t v; std::memcpy(&v, buffer, 4); Value = v; break; }
  }
  return true;
}

rtl::Variant TWholeNumberField::AsVariant() const {
  std::int64_t v = 0;
  // A null field gives a Null variant; otherwise the variant kind follows DataType, so a
  // TWordField returns a Word variant, not an Int64.
  if (!GetValue(v)) return rtl::Variant::Null();
  switch (DataType()) {
    case ftShortint: return rtl::Variant::FromShortInt(static_cast<std::int8_t>(v));
    case ftByte: return rtl::Variant::FromByte(static_cast<std::uint8_t>(v));
    case ftSmallint: return rtl::Variant::FromSmallint(static_cast<std::int16_t>(v));
    case ftWord: return rtl::Variant::FromWord(static_cast<std::uint16_t>(v));
    case ftLongWord: return rtl::Variant::FromLongWord(static_cast<std::uint32_t>(v));
    case ftLargeint: return rtl::Variant::FromInt64(v);
    default: return rtl::Variant::FromInteger(static_cast<std::int32_t>(v));
  }
}

std::string TWholeNumberField::AsString() const {
  std::int64_t v = 0;
  return GetValue(v) ? std::to_string(v) : std::string();
}

void TWholeNumberField::GetText(std::string& Text, bool DisplayText) const {
  std::int64_t v = 0;
  if (!GetValue(v)) {
    Text.clear();
    return;
  }
  const std::string& picture = Picture(DisplayText);
  // With a picture the value goes to FormatFloat as a double; without one it is plain decimal
  // digits, e.g. -42.
  Text = picture.empty() ? std::to_string(v) : rtl::FormatFloat(picture, static_cast<double>(v));
}

void TWholeNumberField::SetAsString(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  std::int64_t v = 0;
  // A text such as "1.5" is not read as an integer here; it goes to ConvertError with
  // SInvalidIntegerValue.
  if (!rtl::TryStrToInt64(Value, v)) ConvertError(SInvalidIntegerValue, Value);
  SetAsLargeInt(v);
}

std::int32_t TWholeNumberField::AsInteger() const {
  const std::int64_t v = AsLargeInt();
  // A value past int32, e.g. 3000000000 in a TLongWordField, raises a range error with the int32
  // bounds rather than wrapping.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    RangeError(static_cast<double>(v), kInt32Min, kInt32Max);
  }
  return static_cast<std::int32_t>(v);
}

std::int64_t TWholeNumberField::AsLargeInt() const {
  std::int64_t v = 0;
  // Null reads as 0, since GetValue's result is ignored and v starts at 0.
  GetValue(v);
  return v;
}

double TWholeNumberField::AsFloat() const { return static_cast<double>(AsLargeInt()); }

void TWholeNumberField::OutOfRange(double Value) const {
  // Either bound non-zero switches to MinValue..MaxValue as a pair, so setting only MaxValue = 100
  // makes the range 0..100.
  const bool own = min_value_ != 0 || max_value_ != 0;
  RangeError(Value, static_cast<double>(own ? min_value_ : min_range_),
             static_cast<double>(own ? max_value_ : max_range_));
}

void TWholeNumberField::SetAsLargeInt(std::int64_t Value) {
  const bool own = min_value_ != 0 || max_value_ != 0;
  // The check comes before narrowing, so e.g. 300 written to a TByteField raises instead of
  // storing 44.
  if (Value < (own ? min_value_ : min_range_) || Value > (own ? max_value_ : max_range_)) {
    OutOfRange(static_cast<double>(Value));
  }
  // The value is narrowed to the native width by DataType and copied into the buffer, the reverse
  // of GetValue.
  unsigned char buffer[8] = {};
  switch (DataType()) {
    case ftShortint: { const auto v = static_cast<std::int8_t>(Value); std::memcpy(buffer, &v, 1); break; }
    case ftByte: { const auto v = static_cast<std::uint8_t>(Value); std::memcpy(buffer, &v, 1); break; }
    case ftSmallint: { const auto v = static_cast<std::int16_t>(Value); std::memcpy(buffer, &v, 2); break; }
    case ftWord: { const auto v = static_cast<std::uint16_t>(Value); std::memcpy(buffer, &v, 2); break; }
    case ftLongWord: { const auto v = static_cast<std::uint32_t>(Value); std::memcpy(buffer, &v, 4); break; }
    case ftLargeint: std::memcpy(buffer, &Value, 8); break;
    default: { const auto v = static_cast<std::int32_t>(Value); std::memcpy(buffer, &v, 4); break; }
  }
  SetData(buffer);
}

void TWholeNumberField::SetAsFloat(double Value) {
  // nearbyint rounds in the current rounding mode, half to even by default: 2.5 gives 2, 3.5 gives
  // 4.
  const double r = std::nearbyint(Value);
  // The negated test also fails for NaN; 2^63 itself is excluded because it does not fit int64.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) OutOfRange(Value);
  SetAsLargeInt(static_cast<std::int64_t>(r));
}

void TWholeNumberField::SetVarValue(const rtl::Variant& Value) { SetAsLargeInt(rtl::VarToInt64(Value)); }

// --- TFloatField

TFloatField::TFloatField(rtl::TComponent* AOwner) : TFloatField(AOwner, ftFloat) {}

TFloatField::TFloatField(rtl::TComponent* AOwner, TFieldType Type) : TNumericField(AOwner) { SetDataType(Type); }

void TFloatField::SetPrecision(int Value) {
  NoteSetting();
  // Values are clamped to 2..15, so 1 becomes 2 and 20 becomes 15.
  if (Value < 2) Value = 2;
  if (Value > 15) Value = 15;
  precision_ = Value;
}

bool TFloatField::GetValue(double& Value) const {
  double v = 0;
  // Reading into a local leaves Value untouched when the field is null.
  if (!GetData(&v)) return false;
  Value = v;
  return true;
}

rtl::Variant TFloatField::AsVariant() const {
  double v = 0;
  return GetValue(v) ? rtl::Variant::FromDouble(v) : rtl::Variant::Null();
}

std::string TFloatField::AsString() const {
  double v = 0;
  return GetValue(v) ? rtl::FloatToStr(v, precision_) : std::string();
}

void TFloatField::GetText(std::string& Text, bool DisplayText) const {
  double v = 0;
  if (!GetValue(v)) {
    Text.clear();
    return;
  }
  const std::string& picture = Picture(DisplayText);
  if (!picture.empty()) {
    Text = rtl::FormatFloat(picture, v);
  } else if (currency_ && DisplayText) {
    Text = rtl::FloatToFixed(v, 2);
  } else {
    Text = rtl::FloatToStr(v, precision_);
  }
}

void TFloatField::SetAsString(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  double v = 0;
  if (!rtl::TryStrToFloat(Value, v)) ConvertError(SInvalidFloatValue, Value);
  SetAsFloat(v);
}

std::int32_t TFloatField::AsInteger() const {
  // Rounds half to even, then checks the rounded value against int32, so 2147483647.4 passes and
  // 2147483647.6 fails.
  const double r = std::nearbyint(AsFloat());
  if (!(r >= kInt32Min && r <= kInt32Max)) RangeError(AsFloat(), kInt32Min, kInt32Max);
  return static_cast<std::int32_t>(r);
}

std::int64_t TFloatField::AsLargeInt() const {
  const double r = std::nearbyint(AsFloat());
  // The same NaN-excluding test as the whole-number SetAsFloat; the error shows the int64 bounds.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
    RangeError(AsFloat(), -9223372036854775808.0, 9223372036854775807.0);
  }
  return static_cast<std::int64_t>(r);
}

double TFloatField::AsFloat() const {
  double v = 0;
  GetValue(v);
  return v;
}

void TFloatField::SetAsFloat(double Value) {
  // Bounds apply only when MinValue or MaxValue is non-zero; the negated test also rejects NaN,
  // and it checks the value before Normalize.
  if ((min_value_ != 0 || max_value_ != 0) && !(Value >= min_value_ && Value <= max_value_)) {
    RangeError(Value, min_value_, max_value_);
  }
  // Normalize runs after the range check, so a BCD value is stored already rounded.
  const double stored = Normalize(Value);
  SetData(&stored);
}

void TFloatField::SetVarValue(const rtl::Variant& Value) { SetAsFloat(rtl::VarToDouble(Value)); }

TCurrencyField::TCurrencyField(rtl::TComponent* AOwner) : TFloatField(AOwner, ftCurrency) { SetCurrency(true); }

rtl::Variant TCurrencyField::AsVariant() const {
  double v = 0;
  return GetValue(v) ? rtl::Variant::FromCurrency(v) : rtl::Variant::Null();
}

// Size is the number of decimals Normalize keeps; it starts at 4.
TBCDField::TBCDField(rtl::TComponent* AOwner) : TFloatField(AOwner, ftBCD) { InitSize(4); }

// Sizes outside 0..4 are refused.
void TBCDField::CheckTypeSize(int Value) const {
  if (Value < 0 || Value > 4) DatabaseError(SInvalidFieldSize);
}

double TBCDField::Normalize(double Value) const {
  // Infinity and NaN cannot be stored; they raise SFieldValueError with the field's display name.
  if (!std::isfinite(Value)) DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  // From 2^52 on a double has no fraction to round; scaling it could overflow to infinity.
  if (std::fabs(Value) >= 4503599627370496.0) return Value;
  // With Size 4, 1.23456 becomes nearbyint(12345.6) / 10000 = 1.2346.
  const double scale = std::pow(10.0, Size());
  return std::nearbyint(Value * scale) / scale;
}

rtl::Variant TBCDField::AsVariant() const {
  double v = 0;
  return GetValue(v) ? rtl::Variant::FromCurrency(v) : rtl::Variant::Null();
}

std::string TBCDField::AsString() const {
  double v = 0;
  // Text comes from CurrToStr, not from Precision digits.
  return GetValue(v) ? rtl::CurrToStr(v) : std::string();
}

}  // namespace data
