// Date and time fields. Native forms (DataSetBase.h converts them): TDateField
// (ftDate) int32 days, TTimeField (ftTime) int32 milliseconds of the day,
// TDateTimeField (ftDateTime) double milliseconds; TSQLTimeStampField (ftTimeStamp)
// a TSQLTimeStamp. A date field keeps only the date of a value written to it, a
// time field only the time of day.
//
// Their text is ISO ("2024-03-05", "07:08:09", "2024-03-05 07:08:09") unless a
// DisplayFormat (FormatDateTime picture, rtl/DateTimeText.h) is set; written texts
// are read in the ISO forms, an empty text clears, another text raises
// "'%s' is not a valid date and time for field '%s'". A value outside the years
// 1..9999 raises rtl::EConvertError.
//
// Not thread-safe, as every field (Field.h).
#pragma once

#include <string>

#include "platform/data/Field.h"

namespace data {

class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(rtl::TComponent* AOwner = nullptr);
  int DataSize() const override;
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string Value) {
    NoteSetting();
    display_format_ = std::move(Value);
  }
  bool GetValue(rtl::TDateTime& Value) const;

  rtl::Variant AsVariant() const override;
  std::string AsString() const override;
  void SetAsString(const std::string& Value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double Value) override { SetAsDateTime(Value); }
  rtl::TDateTime AsDateTime() const override;
  void SetAsDateTime(rtl::TDateTime Value) override;
  TSQLTimeStamp AsSQLTimeStamp() const override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& Value) override;

 protected:
  TDateTimeField(rtl::TComponent* AOwner, TFieldType Type);
  void GetText(std::string& Text, bool DisplayText) const override;
  void SetVarValue(const rtl::Variant& Value) override;

 private:
  std::string display_format_;
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(rtl::TComponent* AOwner = nullptr);
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(rtl::TComponent* AOwner = nullptr);
};

class TSQLTimeStampField : public TField {
 public:
  explicit TSQLTimeStampField(rtl::TComponent* AOwner = nullptr);
  int DataSize() const override { return static_cast<int>(sizeof(TSQLTimeStamp)); }
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string Value) {
    NoteSetting();
    display_format_ = std::move(Value);
  }

  rtl::Variant AsVariant() const override;
  std::string AsString() const override;
  void SetAsString(const std::string& Value) override;
  rtl::TDateTime AsDateTime() const override;
  void SetAsDateTime(rtl::TDateTime Value) override;
  TSQLTimeStamp AsSQLTimeStamp() const override;
  // A timestamp whose parts form no date and time raises rtl::EConvertError.
  void SetAsSQLTimeStamp(const TSQLTimeStamp& Value) override;

 protected:
  void GetText(std::string& Text, bool DisplayText) const override;
  void SetVarValue(const rtl::Variant& Value) override;

 private:
  std::string display_format_;
};

}  // namespace data
