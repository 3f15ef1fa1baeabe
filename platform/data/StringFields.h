// Text fields. Native forms:
//   TStringField (ftString, ftFixedChar, and TGuidField ftGuid): UTF-8 bytes and a
//     terminating zero, Size + 1 bytes; Size counts bytes.
//   TWideStringField (ftWideString, ftFixedWideChar): UTF-16 units and a
//     terminating zero unit, (Size + 1) * 2 bytes; Size counts UTF-16 units.
// A longer text is cut to Size, never inside a character, and a text ends at its
// first zero character; an empty text is stored as a value (the dataset may read it
// as null). A fixed-width text (ftFixedChar, ftFixedWideChar) reads without its
// trailing blanks.
// Reading a text as a number or date parses it and raises rtl::EConvertError
// ("'%s' is not a valid integer value" ...) when it is none; as a Boolean a text
// is True when it starts with T or Y (either case).
//
// Not thread-safe, as every field (Field.h).
#pragma once

#include <string>

#include "platform/data/Field.h"

namespace data {

class TStringField : public TField {
 public:
  explicit TStringField(rtl::TComponent* AOwner = nullptr);
  int DataSize() const override { return Size() + 1; }
  bool FixedChar() const { return DataType() == ftFixedChar; }
  void SetFixedChar(bool Value) {
    NoteSetting();
    SetDataType(Value ? ftFixedChar : ftString);
  }
  // False when null.
  bool GetValue(std::string& Value) const;

  rtl::Variant AsVariant() const override;
  std::string AsString() const override;
  void SetAsString(const std::string& Value) override;
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t Value) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t Value) override;
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool Value) override;
  rtl::TDateTime AsDateTime() const override;
  void SetAsDateTime(rtl::TDateTime Value) override;
  std::string AsBytes() const override { return AsString(); }
  void SetAsBytes(const std::string& Value) override { SetAsString(Value); }

 protected:
  void SetVarValue(const rtl::Variant& Value) override;
  void CheckTypeSize(int Value) const override;
};

// A GUID as its 38-character text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; a
// non-empty text of another form raises "'%s' is not a valid GUID value for field '%s'".
class TGuidField : public TStringField {
 public:
  explicit TGuidField(rtl::TComponent* AOwner = nullptr);
  void SetAsString(const std::string& Value) override;

 protected:
  void CheckTypeSize(int Value) const override;
};

class TWideStringField : public TField {
 public:
  explicit TWideStringField(rtl::TComponent* AOwner = nullptr);
  int DataSize() const override { return (Size() + 1) * 2; }
  bool FixedChar() const { return DataType() == ftFixedWideChar; }
  void SetFixedWideChar(bool Value) {
    NoteSetting();
    SetDataType(Value ? ftFixedWideChar : ftWideString);
  }
  bool GetValue(std::u16string& Value) const;

  rtl::Variant AsVariant() const override;
  std::string AsString() const override;
  void SetAsString(const std::string& Value) override;
  std::u16string AsWideString() const override;
  void SetAsWideString(const std::u16string& Value) override;
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t Value) override { SetAsString(std::to_string(Value)); }
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t Value) override { SetAsString(std::to_string(Value)); }
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool Value) override;
  rtl::TDateTime AsDateTime() const override;
  void SetAsDateTime(rtl::TDateTime Value) override;

 protected:
  void SetVarValue(const rtl::Variant& Value) override;
  void CheckTypeSize(int Value) const override;
};

}  // namespace data
