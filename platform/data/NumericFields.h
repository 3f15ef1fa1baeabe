// Number fields. Native forms: TShortintField int8, TByteField uint8,
// TSmallintField int16, TWordField uint16, TIntegerField and TAutoIncField int32,
// TLongWordField uint32, TLargeintField int64, TFloatField, TCurrencyField and
// TBCDField double (a BCD value is kept rounded to four decimals).
//
// Writes check the field's range: MinValue..MaxValue when either is set (not 0),
// else the type's own range; a value outside raises "%s is not a valid value for
// field '%s'. The allowed range is %s to %s". Floats written to integer fields are
// rounded half to even. Texts are read with '.' as decimal separator; an empty text
// clears the field. DisplayFormat and EditFormat are FormatFloat pictures
// (rtl/NumberText.h); without them integers show as digits, floats with Precision
// significant digits and currency amounts with two decimals.
//
// Not thread-safe, as every field (Field.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/data/Field.h"

namespace data {

class TNumericField : public TField {
 public:
  explicit TNumericField(rtl::TComponent* AOwner = nullptr);
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string Value) {
    NoteSetting();
    display_format_ = std::move(Value);
  }
  const std::string& EditFormat() const { return edit_format_; }
  void SetEditFormat(std::string Value) {
    NoteSetting();
    edit_format_ = std::move(Value);
  }

 protected:
  // The picture for display or edit text; "" when none applies.
  const std::string& Picture(bool DisplayText) const;

 private:
  std::string display_format_;
  std::string edit_format_;
};

// Whole numbers of every width: the value as a 64-bit integer, the native form by
// type. TIntegerField and TLargeintField are its two branches.
class TWholeNumberField : public TNumericField {
 public:
  int DataSize() const override;
  std::int64_t MinValue() const { return min_value_; }
  void SetMinValue(std::int64_t Value) {
    NoteSetting();
    min_value_ = Value;
  }
  std::int64_t MaxValue() const { return max_value_; }
  void SetMaxValue(std::int64_t Value) {
    NoteSetting();
    max_value_ = Value;
  }
  // False when null.
  bool GetValue(std::int64_t& Value) const;

  rtl::Variant AsVariant() const override;
  std::string AsString() const override;
  void SetAsString(const std::string& Value) override;
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t Value) override { SetAsLargeInt(Value); }
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t Value) override;
  double AsFloat() const override;
  void SetAsFloat(double Value) override;

 protected:
  TWholeNumberField(rtl::TComponent* AOwner, TFieldType Type, std::int64_t MinRange, std::int64_t MaxRange);
  void GetText(std::string& Text, bool DisplayText) const override;
  void SetVarValue(const rtl::Variant& Value) override;

 private:
  [[noreturn]] void OutOfRange(double Value) const;

  std::int64_t min_range_;
  std::int64_t max_range_;
  std::int64_t min_value_ = 0;
  std::int64_t max_value_ = 0;
};

// The integer family up to 32 bits unsigned; the subclasses fix type and range.
class TIntegerField : public TWholeNumberField {
 public:
  explicit TIntegerField(rtl::TComponent* AOwner = nullptr);

 protected:
  TIntegerField(rtl::TComponent* AOwner, TFieldType Type, std::int64_t MinRange, std::int64_t MaxRange)
      : TWholeNumberField(AOwner, Type, MinRange, MaxRange) {}
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(rtl::TComponent* AOwner = nullptr);
};
class TShortintField : public TIntegerField {
 public:
  explicit TShortintField(rtl::TComponent* AOwner = nullptr);
};
class TByteField : public TIntegerField {
 public:
  explicit TByteField(rtl::TComponent* AOwner = nullptr);
};
class TWordField : public TIntegerField {
 public:
  explicit TWordField(rtl::TComponent* AOwner = nullptr);
};
class TLongWordField : public TIntegerField {
 public:
  explicit TLongWordField(rtl::TComponent* AOwner = nullptr);
};
// An integer the database fills.
class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(rtl::TComponent* AOwner = nullptr);
};

class TLargeintField : public TWholeNumberField {
 public:
  explicit TLargeintField(rtl::TComponent* AOwner = nullptr);
};

class TFloatField : public TNumericField {
 public:
  explicit TFloatField(rtl::TComponent* AOwner = nullptr);
  int DataSize() const override { return 8; }
  // Significant digits of the default text (2..15, default 15).
  int Precision() const { return precision_; }
  void SetPrecision(int Value);
  // Shown as a currency amount (two decimals) without a display format.
  bool Currency() const { return currency_; }
  void SetCurrency(bool Value) {
    NoteSetting();
    currency_ = Value;
  }
  double MinValue() const { return min_value_; }
  void SetMinValue(double Value) {
    NoteSetting();
    min_value_ = Value;
  }
  double MaxValue() const { return max_value_; }
  void SetMaxValue(double Value) {
    NoteSetting();
    max_value_ = Value;
  }
  bool GetValue(double& Value) const;

  rtl::Variant AsVariant() const override;
  std::string AsString() const override;
  void SetAsString(const std::string& Value) override;
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t Value) override { SetAsFloat(Value); }
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t Value) override { SetAsFloat(static_cast<double>(Value)); }
  double AsFloat() const override;
  void SetAsFloat(double Value) override;

 protected:
  TFloatField(rtl::TComponent* AOwner, TFieldType Type);
  void GetText(std::string& Text, bool DisplayText) const override;
  void SetVarValue(const rtl::Variant& Value) override;
  // The value as stored (BCD rounds to four decimals).
  virtual double Normalize(double Value) const { return Value; }

 private:
  int precision_ = 15;
  bool currency_ = false;
  double min_value_ = 0;
  double max_value_ = 0;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(rtl::TComponent* AOwner = nullptr);
  rtl::Variant AsVariant() const override;
};

// A fixed-point amount with Size decimals (0..4) kept as a currency value.
class TBCDField : public TFloatField {
 public:
  explicit TBCDField(rtl::TComponent* AOwner = nullptr);
  rtl::Variant AsVariant() const override;
  std::string AsString() const override;

 protected:
  void CheckTypeSize(int Value) const override;
  double Normalize(double Value) const override;
};

}  // namespace data
