// TZDXKeptValues: column values an operator reads once and serves again later
// (the grouping operator's kept input rows, the join's held rows), kept in one
// growing block of bytes.
//
// A value is copied once when it is kept; serving it links the variant to the
// kept bytes, so reading a kept value allocates nothing. Keeping may move the
// block: a value served without a copy is valid until the next Keep, Clear or
// Release (the operators keep everything first and serve afterwards). Integers
// keep their value beside their bytes, for quick comparison and hashing of
// integer keys.
//
// Thread safety: one statement's thread, as every operator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/storage/values/ZDXTypes.h"
#include "engine/storage/values/ZDXVariant.h"

class TZDXKeptValues {
 public:
  // One kept value: its bytes at Offset (8-byte aligned), and an integer's value.
  struct TCell {
    std::size_t Offset = 0;
    std::int32_t Size = 0;
    TZDXBaseFieldType Type = bftUnknown;
    bool Null = true;
    bool IsInteger = false;
    std::int64_t Integer = 0;
  };

  // Copies Value's bytes into the block.
  TCell Keep(const TZDXVariant& Value);
  // Keeps the Size bytes at Data as a value of Type that is not NULL, as Keep
  // keeps a variant holding them. Inline: every held column of every held row.
  TCell KeepBytes(const void* Data, std::int32_t Size, TZDXBaseFieldType Type);
  // Value := the kept value (bytes copied with bCopy, else linked to the block).
  void Serve(const TCell& Cell, TZDXVariant& Value, bool bCopy) const;
  const std::uint8_t* Bytes(const TCell& Cell) const { return FBlock.get() + Cell.Offset; }
  // The bytes of Cell that are its value: a text's up to its zero.
  std::size_t ValueBytes(const TCell& Cell) const { return ValueBytes(Bytes(Cell), Cell.Size, Cell.Type); }
  // The bytes of the Size bytes at Data, of type Type, that are the value.
  static std::size_t ValueBytes(const void* Data, std::int32_t Size, TZDXBaseFieldType Type);
  // Bytes kept so far.
  std::size_t Size() const { return FUsed; }
  void Clear() { FUsed = 0; }
  // Room for Bytes bytes of values in all, so that keeping them grows the block once.
  void Reserve(std::size_t Bytes) {
    if (Bytes > FCapacity) Grow(Bytes);
  }
  // Clears and gives the memory back.
  void Release() {
    FBlock.reset();
    FCapacity = 0;
    FUsed = 0;
  }

 private:
  // Makes the block at least End bytes long, keeping what it holds.
  void Grow(std::size_t End);

  // The block of FCapacity bytes: its first FUsed bytes are kept values (and the
  // gaps that align them, never read), the rest room for more, not cleared: no
  // byte of it is read before it is written.
  std::unique_ptr<std::uint8_t[]> FBlock;
  std::size_t FCapacity = 0;
  std::size_t FUsed = 0;
};

namespace zdxkept {
// The stored integer of type T, when the Size bytes at Data hold exactly one.
template <typename T>
bool ReadIntegerAs(const void* Data, std::int32_t Size, std::int64_t& Out) {
  T x;
  if (Size != static_cast<std::int32_t>(sizeof x)) return false;
  std::memcpy(&x, Data, sizeof x);
  Out = x;
  return true;
}
}  // namespace zdxkept

// Out := the value of an integer of at most 32 bits unsigned or 64 bits signed
// held by V; False for any other value (NULL included).
bool ZDXReadKeptInteger(const TZDXVariant& V, std::int64_t& Out);
// The same for the Size bytes at Data holding a value of Type that is not NULL.
inline bool ZDXReadKeptInteger(const void* Data, std::int32_t Size, TZDXBaseFieldType Type, std::int64_t& Out) {
  switch (Type) {
    case bftSignedInt8: return zdxkept::ReadIntegerAs<std::int8_t>(Data, Size, Out);
    case bftSignedInt16: return zdxkept::ReadIntegerAs<std::int16_t>(Data, Size, Out);
    case bftSignedInt32: return zdxkept::ReadIntegerAs<std::int32_t>(Data, Size, Out);
    case bftSignedInt64: return zdxkept::ReadIntegerAs<std::int64_t>(Data, Size, Out);
    case bftUnsignedInt8: return zdxkept::ReadIntegerAs<std::uint8_t>(Data, Size, Out);
    case bftUnsignedInt16: return zdxkept::ReadIntegerAs<std::uint16_t>(Data, Size, Out);
    case bftUnsignedInt32: return zdxkept::ReadIntegerAs<std::uint32_t>(Data, Size, Out);
    default: return false;
  }
}

inline TZDXKeptValues::TCell TZDXKeptValues::KeepBytes(const void* Data, std::int32_t Size,
                                                       TZDXBaseFieldType Type) {
  TCell c;
  c.Type = Type;
  c.Null = false;
  c.Size = Size > 0 ? Size : 0;
  // Aligned, so that a value read in place is read at its natural alignment.
  c.Offset = (FUsed + 7) & ~std::size_t{7};
  const std::size_t end = c.Offset + static_cast<std::size_t>(c.Size);
  if (end > FCapacity) Grow(end);
  if (c.Size > 0) std::memcpy(FBlock.get() + c.Offset, Data, static_cast<std::size_t>(c.Size));
  FUsed = end;
  c.IsInteger = ZDXReadKeptInteger(Data, Size, Type, c.Integer);
  return c;
}
