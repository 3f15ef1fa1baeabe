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
#include <vector>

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
  // keeps a variant holding them.
  TCell KeepBytes(const void* Data, std::int32_t Size, TZDXBaseFieldType Type);
  // Value := the kept value (bytes copied with bCopy, else linked to the block).
  void Serve(const TCell& Cell, TZDXVariant& Value, bool bCopy) const;
  const std::uint8_t* Bytes(const TCell& Cell) const { return FBytes.data() + Cell.Offset; }
  // The bytes of Cell that are its value: a text's up to its zero.
  std::size_t ValueBytes(const TCell& Cell) const { return ValueBytes(Bytes(Cell), Cell.Size, Cell.Type); }
  // The bytes of the Size bytes at Data, of type Type, that are the value.
  static std::size_t ValueBytes(const void* Data, std::int32_t Size, TZDXBaseFieldType Type);
  // Bytes kept so far.
  std::size_t Size() const { return FUsed; }
  void Clear() { FUsed = 0; }
  // Room for Bytes bytes of values in all, so that keeping them grows the block once.
  void Reserve(std::size_t Bytes) { FBytes.reserve(Bytes); }
  // Clears and gives the memory back.
  void Release() {
    std::vector<std::uint8_t>().swap(FBytes);
    FUsed = 0;
  }

 private:
  // The block: its first FUsed bytes are kept values, the rest room for more
  // (made ready a stretch at a time, not a value at a time).
  std::vector<std::uint8_t> FBytes;
  std::size_t FUsed = 0;
};

// Out := the value of an integer of at most 32 bits unsigned or 64 bits signed
// held by V; False for any other value (NULL included).
bool ZDXReadKeptInteger(const TZDXVariant& V, std::int64_t& Out);
// The same for the Size bytes at Data holding a value of Type that is not NULL.
bool ZDXReadKeptInteger(const void* Data, std::int32_t Size, TZDXBaseFieldType Type, std::int64_t& Out);
