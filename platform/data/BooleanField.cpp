/*
 * Keeps a Boolean as a uint16 and maps it to and from the two texts parsed out of DisplayValues;
 * reads go through GetValue and writes through SetAsBoolean.
 */
#include "platform/data/BooleanField.h"

#include <cstdint>

#include "platform/data/DBConsts.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/VariantConvert.h"

namespace data {
namespace {

// True when Value starts Text, ignoring ASCII case: "tr" matches "True", while "Truer" does not.
bool PrefixSameText(const std::string& Value, const std::string& Text) {
  return Value.size() <= Text.size() && rtl::SameText(Value, Text.substr(0, Value.size()));
}

}  // namespace

TBooleanField::TBooleanField(rtl::TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftBoolean);
  SetDisplayValues("");
}

void TBooleanField::SetDisplayValues(const std::string& Value) {
  NoteSetting();
  display_values_ = Value;
  if (Value.empty()) {
    true_text_ = STextTrue;
    false_text_ = STextFalse;
    return;
  }
  // Example: "Yes;No" gives "Yes" and "No"; "Yes" with no ';' leaves the false text empty.
  const std::size_t p = Value.find(';');
  true_text_ = Value.substr(0, p);
  false_text_ = p == std::string::npos ? std::string() : Value.substr(p + 1);
}

bool TBooleanField::GetValue(bool& Value) const {
  std::uint16_t v = 0;
  if (!GetData(&v)) return false;
  Value = v != 0;
  return true;
}

rtl::Variant TBooleanField::AsVariant() const {
  bool v = false;
  return GetValue(v) ? rtl::Variant::FromBoolean(v) : rtl::Variant::Null();
}

std::string TBooleanField::AsString() const {
  bool v = false;
  if (!GetValue(v)) return "";
  return v ? true_text_ : false_text_;
}

void TBooleanField::SetAsString(const std::string& Value) {
  // With DisplayValues "Yes" an empty text writes False, with ";No" it writes True, and otherwise
  // it clears.
  if (Value.empty()) {
    // An empty text that names one of the values selects it.
    if (false_text_.empty()) {
      SetAsBoolean(false);
    } else if (true_text_.empty()) {
      SetAsBoolean(true);
    } else {
      Clear();
    }
    return;
  }
  // False is tried first, so with "On;Off" the text "O" selects False.
  if (PrefixSameText(Value, false_text_)) {
    SetAsBoolean(false);
  } else if (PrefixSameText(Value, true_text_)) {
    SetAsBoolean(true);
  } else {
    ConvertError(SInvalidBoolValue, Value);
  }
}

bool TBooleanField::AsBoolean() const {
  bool v = false;
  // No value reads as false.
  GetValue(v);
  return v;
}

void TBooleanField::SetAsBoolean(bool Value) {
  // 1 and 0 fill the two bytes that DataSize declares.
  const std::uint16_t v = Value ? 1 : 0;
  SetData(&v);
}

void TBooleanField::SetVarValue(const rtl::Variant& Value) { SetAsBoolean(rtl::VarToBoolean(Value)); }

}  // namespace data
