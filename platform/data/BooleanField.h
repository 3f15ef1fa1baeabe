// TBooleanField (ftBoolean). Native form: uint16, 0 for False, anything else True.
// Its text is one of the two DisplayValues ("True;False" unless set: the true
// text, ';', the false text); a written text selects the value whose text it begins
// (ASCII case ignored), an empty text clears, any other text raises
// "'%s' is not a valid boolean value for field '%s'".
//
// Not thread-safe, as every field (Field.h).
#pragma once

#include <string>

#include "platform/data/Field.h"

namespace data {

class TBooleanField : public TField {
 public:
  explicit TBooleanField(rtl::TComponent* AOwner = nullptr);
  int DataSize() const override { return 2; }
  const std::string& DisplayValues() const { return display_values_; }
  void SetDisplayValues(const std::string& Value);
  bool GetValue(bool& Value) const;

  rtl::Variant AsVariant() const override;
  std::string AsString() const override;
  void SetAsString(const std::string& Value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool Value) override;

 protected:
  void SetVarValue(const rtl::Variant& Value) override;

 private:
  std::string display_values_;
  std::string true_text_;
  std::string false_text_;
};

}  // namespace data
