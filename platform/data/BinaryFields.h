// Byte-string fields. Native forms: TBytesField (ftBytes) exactly Size bytes (a
// shorter value is padded with zeros and reads back padded); TVarBytesField
// (ftVarBytes) a uint16 length followed by Size bytes. A value longer than Size
// raises "Value of %d bytes is too long for field '%s' of %d bytes" (bytes are
// never cut). Their value is a byte array; their text (AsString) is the bytes
// themselves, shown as "(Bytes)" / "(VarBytes)". The buffers these fields hand to
// GetData and SetData hold two zero bytes past DataSize, so a dataset whose record
// keeps Size + 1 bytes for such a column may copy that many.
//
// Not thread-safe, as every field (Field.h).
#pragma once

#include <string>

#include "platform/data/Field.h"

namespace data {

class TBinaryField : public TField {
 public:
  bool GetValue(std::string& Value) const;

  rtl::Variant AsVariant() const override;
  std::string AsString() const override { return AsBytes(); }
  void SetAsString(const std::string& Value) override { SetAsBytes(Value); }
  std::string AsBytes() const override;
  void SetAsBytes(const std::string& Value) override;

 protected:
  TBinaryField(rtl::TComponent* AOwner, TFieldType Type);
  void GetText(std::string& Text, bool DisplayText) const override;
  void SetVarValue(const rtl::Variant& Value) override;
  void CheckTypeSize(int Value) const override;
};

class TBytesField : public TBinaryField {
 public:
  explicit TBytesField(rtl::TComponent* AOwner = nullptr);
  int DataSize() const override { return Size(); }
};

class TVarBytesField : public TBinaryField {
 public:
  explicit TVarBytesField(rtl::TComponent* AOwner = nullptr);
  int DataSize() const override { return Size() + 2; }
};

}  // namespace data
