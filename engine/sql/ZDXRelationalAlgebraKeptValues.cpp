// TZDXKeptValues: keeping values in one block of bytes and serving them back.
#include "engine/sql/ZDXRelationalAlgebraKeptValues.h"

#include <algorithm>
#include <cstring>

namespace {

// The stored integer of type T, when the Size bytes at Data hold exactly one.
template <typename T>
bool ReadIntegerAs(const void* Data, std::int32_t Size, std::int64_t& Out) {
  T x;
  if (Size != static_cast<std::int32_t>(sizeof x)) return false;
  std::memcpy(&x, Data, sizeof x);
  Out = x;
  return true;
}

}  // namespace

bool ZDXReadKeptInteger(const void* Data, std::int32_t Size, TZDXBaseFieldType Type, std::int64_t& Out) {
  switch (Type) {
    case bftSignedInt8: return ReadIntegerAs<std::int8_t>(Data, Size, Out);
    case bftSignedInt16: return ReadIntegerAs<std::int16_t>(Data, Size, Out);
    case bftSignedInt32: return ReadIntegerAs<std::int32_t>(Data, Size, Out);
    case bftSignedInt64: return ReadIntegerAs<std::int64_t>(Data, Size, Out);
    case bftUnsignedInt8: return ReadIntegerAs<std::uint8_t>(Data, Size, Out);
    case bftUnsignedInt16: return ReadIntegerAs<std::uint16_t>(Data, Size, Out);
    case bftUnsignedInt32: return ReadIntegerAs<std::uint32_t>(Data, Size, Out);
    default: return false;
  }
}

bool ZDXReadKeptInteger(const TZDXVariant& V, std::int64_t& Out) {
  return !V.IsNull() && ZDXReadKeptInteger(V.pData(), V.DataSize(), V.DataType(), Out);
}

TZDXKeptValues::TCell TZDXKeptValues::Keep(const TZDXVariant& Value) {
  if (Value.IsNull()) {
    TCell c;
    c.Type = Value.DataType();
    return c;
  }
  return KeepBytes(Value.pData(), Value.DataSize(), Value.DataType());
}

TZDXKeptValues::TCell TZDXKeptValues::KeepBytes(const void* Data, std::int32_t Size, TZDXBaseFieldType Type) {
  TCell c;
  c.Type = Type;
  c.Null = false;
  c.Size = std::max(Size, 0);
  // Aligned, so that a value read in place is read at its natural alignment.
  c.Offset = (FUsed + 7) & ~std::size_t{7};
  const std::size_t end = c.Offset + static_cast<std::size_t>(c.Size);
  if (end > FBytes.size()) {
    constexpr std::size_t kFirstStretch = 256;
    FBytes.resize(std::max({end, FBytes.capacity(), FBytes.size() * 2, kFirstStretch}));
  }
  if (c.Size > 0) std::memcpy(FBytes.data() + c.Offset, Data, static_cast<std::size_t>(c.Size));
  FUsed = end;
  c.IsInteger = ZDXReadKeptInteger(Data, Size, Type, c.Integer);
  return c;
}

void TZDXKeptValues::Serve(const TCell& Cell, TZDXVariant& Value, bool bCopy) const {
  if (Cell.Null) {
    Value.Clear(Cell.Type);
    return;
  }
  // The variant only reads linked bytes; it never writes or frees them.
  Value.SetData(FBytes.data() + Cell.Offset, Cell.Size, Cell.Type, bCopy);
}

std::size_t TZDXKeptValues::ValueBytes(const void* Data, std::int32_t Size, TZDXBaseFieldType Type) {
  const auto* p = static_cast<const std::uint8_t*>(Data);
  const std::size_t size = static_cast<std::size_t>(std::max(Size, 0));
  // A text ends at its zero; what a buffer holds after it is no part of the value.
  if (Type == bftChar || Type == bftVarchar) {
    const void* zero = std::memchr(p, 0, size);
    return zero == nullptr ? size : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p);
  }
  if (Type == bftWideChar || Type == bftWideVarchar) {
    for (std::size_t i = 0; i + 1 < size; i += 2)
      if (p[i] == 0 && p[i + 1] == 0) return i;
    return size;
  }
  return size;
}
