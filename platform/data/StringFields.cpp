/*
 * Implements the text fields. TStringField keeps byte text in a record buffer of DataSize bytes
 * that ends at its first zero. TGuidField narrows that to the 38-character braced GUID form.
 * TWideStringField keeps UTF-16 text of at most Size code units. The typed readers parse AsString
 * with helpers that raise rtl::EConvertError, and the typed writers format their value as text and
 * pass it to SetAsString or SetAsWideString. Those two cut the text to Size, zero-fill the rest
 * and store it through SetData. Fields marked FixedChar drop trailing blanks when read.
 */
#include "platform/data/StringFields.h"

#include <cstring>
#include <limits>
#include <vector>

#include "platform/data/DBConsts.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/ConvertError.h"
#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/VariantConvert.h"
#include "platform/text/Utf.h"

namespace data {
namespace {

// Sizes beyond this could overflow the native buffer arithmetic.
constexpr int kMaxTextSize = std::numeric_limits<int>::max() / 2 - 2;

// Only spaces are removed; tabs and other blanks stay.
std::string TrimRightBlanks(std::string Value) {
  while (!Value.empty() && Value.back() == ' ') Value.pop_back();
  return Value;
}

std::int64_t TextToInt64(const std::string& Text) {
  std::int64_t v = 0;
  if (!rtl::TryStrToInt64(Text, v)) throw rtl::EConvertError("'" + Text + "' is not a valid integer value");
  return v;
}

std::int32_t TextToInt32(const std::string& Text) {
  const std::int64_t v = TextToInt64(Text);
  // The range check runs on the 64-bit result, so "3000000000" raises instead of wrapping.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    throw rtl::EConvertError("'" + Text + "' is not a valid integer value");
  }
  return static_cast<std::int32_t>(v);
}

double TextToFloat(const std::string& Text) {
  double v = 0;
  if (!rtl::TryStrToFloat(Text, v)) throw rtl::EConvertError("'" + Text + "' is not a valid floating point value");
  return v;
}

rtl::TDateTime TextToDateTime(const std::string& Text) {
  rtl::TDateTime v = 0;
  if (!rtl::TryStrToDateTime(Text, v)) throw rtl::EConvertError("'" + Text + "' is not a valid date and time");
  return v;
}

bool TextToBoolean(const std::string& Text) {
  // Only the first character counts: "Yes", "true" and "t" read True, while "1", "" and "False"
  // read False.
  return !Text.empty() && (Text[0] == 'T' || Text[0] == 't' || Text[0] == 'Y' || Text[0] == 'y');
}

bool IsGuidText(const std::string& Text) {
  // The braced form is '{', 8 hex digits, then groups of 4, 4, 4 and 12 after dashes, then '}':
  // the dashes sit at indices 9, 14, 19 and 24 and the closing brace at 37.
  if (Text.size() != 38 || Text.front() != '{' || Text.back() != '}') return false;
  for (std::size_t i = 1; i < 37; ++i) {
    const char c = Text[i];
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

TStringField::TStringField(rtl::TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftString);
  InitSize(20);
}

void TStringField::CheckTypeSize(int Value) const {
  // A negative size, or one above kMaxTextSize, raises SInvalidFieldSize.
  if (Value < 0 || Value > kMaxTextSize) DatabaseError(SInvalidFieldSize);
}

bool TStringField::GetValue(std::string& Value) const {
  // Short texts are read through the stack: every record a dataset walks reads here.
  const auto size = static_cast<std::size_t>(DataSize());
  char small[256];
  std::vector<char> large;
  char* buffer = small;
  // DataSize values up to 255 use the stack buffer; larger ones use a heap buffer.
  if (size + 1 > sizeof small) {
    large.resize(size + 1);
    buffer = large.data();
  }
  // A false GetData means the field is null: Value is left untouched, AsVariant returns Null and
  // AsString returns "".
  if (!GetData(buffer)) return false;
  // strnlen stops at size, so a value that fills all DataSize bytes without a zero is still read
  // whole and no further.
  Value.assign(buffer, strnlen(buffer, size));
  // With FixedChar, "AB  " reads as "AB".
  if (FixedChar()) Value = TrimRightBlanks(std::move(Value));
  return true;
}

rtl::Variant TStringField::AsVariant() const {
  std::string s;
  if (!GetValue(s)) return rtl::Variant::Null();
  return rtl::Variant::FromString(std::move(s));
}

std::string TStringField::AsString() const {
  std::string s;
  GetValue(s);
  return s;
}

void TStringField::SetAsString(const std::string& Value) {
  // The value ends at its first zero byte, as the native form does.
  std::string_view text(Value.data(), strnlen(Value.data(), Value.size()));
  // The text is limited to Size bytes by text::Utf8FitBytes before it is copied.
  text = text.substr(0, text::Utf8FitBytes(text, static_cast<std::size_t>(Size())));
  // Through the stack for short texts, as GetValue reads them: every record a load
  // posts sets its texts here.
  const auto size = static_cast<std::size_t>(DataSize());
  char small[256];
  std::vector<char> large;
  char* buffer = small;
  if (size > sizeof small) {
    large.resize(size);
    buffer = large.data();
  }
  std::memcpy(buffer, text.data(), text.size());
  // The rest of the buffer is zero-filled so that later reads stop at the text's end and no bytes
  // of an earlier, longer value remain; for example, "abc" in a 20-byte buffer is followed by 17
  // zeros.
  std::memset(buffer + text.size(), 0, size - text.size());
  SetData(buffer);
}

std::int32_t TStringField::AsInteger() const { return TextToInt32(AsString()); }
void TStringField::SetAsInteger(std::int32_t Value) { SetAsString(std::to_string(Value)); }
std::int64_t TStringField::AsLargeInt() const { return TextToInt64(AsString()); }
void TStringField::SetAsLargeInt(std::int64_t Value) { SetAsString(std::to_string(Value)); }
double TStringField::AsFloat() const { return TextToFloat(AsString()); }
void TStringField::SetAsFloat(double Value) { SetAsString(rtl::FloatToStr(Value)); }
bool TStringField::AsBoolean() const { return TextToBoolean(AsString()); }
// Booleans are stored as the STextTrue and STextFalse texts and read back by their first
// character.
void TStringField::SetAsBoolean(bool Value) { SetAsString(Value ? STextTrue : STextFalse); }
rtl::TDateTime TStringField::AsDateTime() const { return TextToDateTime(AsString()); }
void TStringField::SetAsDateTime(rtl::TDateTime Value) { SetAsString(rtl::DateTimeToStr(Value)); }
// A variant reaches the field only as its rtl::VarToStr text.
void TStringField::SetVarValue(const rtl::Variant& Value) { SetAsString(rtl::VarToStr(Value)); }

TGuidField::TGuidField(rtl::TComponent* AOwner) : TStringField(AOwner) {
  SetDataType(ftGuid);
  // 38 is the length of the braced GUID text that IsGuidText requires.
  InitSize(38);
}

void TGuidField::CheckTypeSize(int Value) const {
  // Any size other than 38 raises SInvalidFieldSize.
  if (Value != 38) DatabaseError(SInvalidFieldSize);
}

void TGuidField::SetAsString(const std::string& Value) {
  // The empty text skips the check, so a GUID field can still be set to empty.
  if (!Value.empty() && !IsGuidText(Value)) ConvertError(SInvalidGuidValue, Value);
  TStringField::SetAsString(Value);
}

TWideStringField::TWideStringField(rtl::TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftWideString);
  InitSize(20);
}

void TWideStringField::CheckTypeSize(int Value) const {
  // The limit is halved because each UTF-16 code unit takes two bytes.
  if (Value < 0 || Value > kMaxTextSize / 2) DatabaseError(SInvalidFieldSize);
}

bool TWideStringField::GetValue(std::u16string& Value) const {
  // The buffer is zeroed and two units longer than Size, so a read still finds its end when the
  // stored data fills all Size units.
  std::vector<char16_t> buffer(static_cast<std::size_t>(Size()) + 2, u'\0');
  if (!GetData(buffer.data())) return false;
  std::size_t n = 0;
  while (n < static_cast<std::size_t>(Size()) && buffer[n] != u'\0') ++n;
  Value.assign(buffer.data(), n);
  if (FixedChar()) {
    while (!Value.empty() && Value.back() == u' ') Value.pop_back();
  }
  return true;
}

rtl::Variant TWideStringField::AsVariant() const {
  std::u16string s;
  if (!GetValue(s)) return rtl::Variant::Null();
  return rtl::Variant::FromUString(std::move(s));
}

std::u16string TWideStringField::AsWideString() const {
  std::u16string s;
  GetValue(s);
  return s;
}

std::string TWideStringField::AsString() const { return text::Utf16ToUtf8(AsWideString()); }

void TWideStringField::SetAsWideString(const std::u16string& Value) {
  std::size_t n = 0;
  while (n < Value.size() && Value[n] != u'\0') ++n;
  // The text is cut to Size code units. For example, with Size 3 and u"ab" followed by a surrogate
  // pair, n is first 3; unit 2 is a high surrogate, so n becomes 2 and only "ab" is stored.
  if (n > static_cast<std::size_t>(Size())) {
    n = static_cast<std::size_t>(Size());
    // Never keep the first half of a surrogate pair.
    if (n > 0 && Value[n - 1] >= 0xD800 && Value[n - 1] <= 0xDBFF) --n;
  }
  // Size+1 zeroed units keep the stored text terminated even at full length.
  std::vector<char16_t> buffer(static_cast<std::size_t>(Size()) + 1, u'\0');
  std::copy(Value.begin(), Value.begin() + static_cast<std::ptrdiff_t>(n), buffer.begin());
  SetData(buffer.data());
}

// The UTF-8 text is converted first, so the Size limit counts UTF-16 units, not bytes.
void TWideStringField::SetAsString(const std::string& Value) { SetAsWideString(text::Utf8ToUtf16(Value)); }
std::int32_t TWideStringField::AsInteger() const { return TextToInt32(AsString()); }
std::int64_t TWideStringField::AsLargeInt() const { return TextToInt64(AsString()); }
double TWideStringField::AsFloat() const { return TextToFloat(AsString()); }
void TWideStringField::SetAsFloat(double Value) { SetAsString(rtl::FloatToStr(Value)); }
bool TWideStringField::AsBoolean() const { return TextToBoolean(AsString()); }
void TWideStringField::SetAsBoolean(bool Value) { SetAsString(Value ? STextTrue : STextFalse); }
rtl::TDateTime TWideStringField::AsDateTime() const { return TextToDateTime(AsString()); }
void TWideStringField::SetAsDateTime(rtl::TDateTime Value) { SetAsString(rtl::DateTimeToStr(Value)); }
// The variant is taken as UTF-16 directly rather than passing through UTF-8.
void TWideStringField::SetVarValue(const rtl::Variant& Value) { SetAsWideString(rtl::VarToWideStr(Value)); }

}  // namespace data
