/*
 * Reads and writes byte-string values through a scratch buffer of DataSize plus two zero bytes,
 * handed to GetData and SetData. ftBytes copies Size raw bytes, while ftVarBytes puts a 16-bit
 * length, in native byte order, ahead of the bytes. AsBytes, AsString, AsVariant and GetText all
 * read through GetValue, and every write path ends in SetAsBytes.
 */
#include "platform/data/BinaryFields.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/data/DBConsts.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/VariantConvert.h"

namespace data {

TBinaryField::TBinaryField(rtl::TComponent* AOwner, TFieldType Type) : TField(AOwner) {
  SetDataType(Type);
  InitSize(16);
}

TBytesField::TBytesField(rtl::TComponent* AOwner) : TBinaryField(AOwner, ftBytes) {}
TVarBytesField::TVarBytesField(rtl::TComponent* AOwner) : TBinaryField(AOwner, ftVarBytes) {}

void TBinaryField::CheckTypeSize(int Value) const {
  // A variable length is stored in 16 bits.
  if (Value < 0 || Value > 65535) DatabaseError(SInvalidFieldSize);
}

bool TBinaryField::GetValue(std::string& Value) const {
  std::vector<char> buffer(static_cast<std::size_t>(DataSize()) + 2, '\0');
  if (!GetData(buffer.data())) return false;
  if (DataType() == ftVarBytes) {
    std::uint16_t length = 0;
    std::memcpy(&length, buffer.data(), 2);
    if (length > Size()) length = static_cast<std::uint16_t>(Size());  // a damaged length reads no further
    Value.assign(buffer.data() + 2, length);
  } else {
    // ftBytes hands back all Size bytes, including the zero padding a shorter write left behind.
    Value.assign(buffer.data(), static_cast<std::size_t>(Size()));
  }
  return true;
}

rtl::Variant TBinaryField::AsVariant() const {
  std::string v;
  // No stored value (GetData answers false) gives a null variant rather than empty bytes.
  return GetValue(v) ? rtl::Variant::FromBytes(std::move(v)) : rtl::Variant::Null();
}

std::string TBinaryField::AsBytes() const {
  std::string v;
  GetValue(v);
  return v;
}

void TBinaryField::SetAsBytes(const std::string& Value) {
  // A value longer than Size raises before any byte is copied, so the stored value stays as it
  // was.
  if (Value.size() > static_cast<std::size_t>(Size())) {
    DatabaseErrorFmt(SInvalidBinaryValue, {Value.size(), DisplayName(), Size()});
  }
  // Spare zero bytes past DataSize, as GetValue keeps: a store that copies its
  // column's bytes form (one byte more than Size) never reads past the buffer.
  std::vector<char> buffer(static_cast<std::size_t>(DataSize()) + 2, '\0');
  // Example: with Size 4, ftVarBytes and the value "ab", the buffer is 8 bytes: length 2 in the
  // first two bytes, then 'a', 'b' and zeros.
  if (DataType() == ftVarBytes) {
    const auto length = static_cast<std::uint16_t>(Value.size());
    std::memcpy(buffer.data(), &length, 2);
    std::memcpy(buffer.data() + 2, Value.data(), Value.size());
  } else {
    std::memcpy(buffer.data(), Value.data(), Value.size());
  }
  SetData(buffer.data());
}

void TBinaryField::GetText(std::string& Text, bool DisplayText) const {
  if (DisplayText) {
    Text = std::string("(") + FieldTypeName(DataType()) + ")";
  } else {
    Text = AsBytes();
  }
}

void TBinaryField::SetVarValue(const rtl::Variant& Value) { SetAsBytes(rtl::VarToBytes(Value)); }

}  // namespace data
