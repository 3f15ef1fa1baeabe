// Packing records without their zero runs.
#include "engine/storage/temp/ZDXTempRecordCoding.h"

#include <cstring>

namespace {

constexpr std::size_t kStep = 8;

std::uint64_t Word(const std::uint8_t* P) {
  std::uint64_t w;
  std::memcpy(&w, P, sizeof w);
  return w;
}

std::uint8_t* PutVarint(std::uint8_t* Out, std::size_t Value) {
  while (Value >= 0x80) {
    *Out++ = static_cast<std::uint8_t>(Value | 0x80);
    Value >>= 7;
  }
  *Out++ = static_cast<std::uint8_t>(Value);
  return Out;
}

const std::uint8_t* GetVarint(const std::uint8_t* In, std::size_t& Value) {
  Value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const std::uint8_t b = *In++;
    Value |= static_cast<std::size_t>(b & 0x7F) << shift;
    if (b < 0x80) return In;
  }
}

}  // namespace

std::size_t ZDXPackedRecordBound(std::size_t Size) {
  // Every token but the last covers at least one 8-byte step; each of its two
  // lengths is below Size, so at most 10 bytes long.
  return Size + (Size / kStep + 2) * 20;
}

std::size_t ZDXPackRecord(const std::uint8_t* Record, std::size_t Size, std::uint8_t* Out) {
  std::uint8_t* o = Out;
  std::size_t at = 0;
  while (at < Size) {
    std::size_t data = at;
    while (data + kStep <= Size && Word(Record + data) == 0) data += kStep;
    // A tail shorter than a step is zeros only when each of its bytes is.
    if (data + kStep > Size) {
      std::size_t tail = data;
      while (tail < Size && Record[tail] == 0) ++tail;
      if (tail == Size) data = Size;
    }
    o = PutVarint(o, data - at);
    if (data == Size) break;
    std::size_t end = data + kStep;
    while (end + kStep <= Size && Word(Record + end) != 0) end += kStep;
    if (end + kStep > Size) end = Size;
    o = PutVarint(o, end - data);
    std::memcpy(o, Record + data, end - data);
    o += end - data;
    at = end;
  }
  return static_cast<std::size_t>(o - Out);
}

void ZDXUnpackRecord(const std::uint8_t* Packed, std::size_t Size, std::uint8_t* Record) {
  std::size_t at = 0;
  while (at < Size) {
    std::size_t zeros = 0;
    Packed = GetVarint(Packed, zeros);
    std::memset(Record + at, 0, zeros);
    at += zeros;
    if (at >= Size) break;
    std::size_t data = 0;
    Packed = GetVarint(Packed, data);
    std::memcpy(Record + at, Packed, data);
    Packed += data;
    at += data;
  }
}
