// TZDXKeptValues: keeping values in one block of bytes and serving them back.
#include "engine/sql/ops/ZDXRelationalAlgebraKeptValues.h"

#include <algorithm>
#include <cstring>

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

void TZDXKeptValues::Grow(std::size_t End) {
  constexpr std::size_t kFirstStretch = 256;
  const std::size_t capacity = std::max({End, FCapacity * 2, kFirstStretch});
  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  if (FUsed > 0) std::memcpy(block.get(), FBlock.get(), FUsed);
  FBlock = std::move(block);
  FCapacity = capacity;
}

void TZDXKeptValues::Serve(const TCell& Cell, TZDXVariant& Value, bool bCopy) const {
  if (Cell.Null) {
    Value.Clear(Cell.Type);
    return;
  }
  // The variant only reads linked bytes; it never writes or frees them.
  Value.SetData(FBlock.get() + Cell.Offset, Cell.Size, Cell.Type, bCopy);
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
