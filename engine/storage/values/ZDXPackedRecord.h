// Sequential little-endian cursors over a stored record of fixed size: the order of
// the Next and Bytes calls is the stored layout, so a record's Load and Store read
// as its byte table. Nothing is checked here; the caller owns a buffer of the
// record's full size.
//
// Thread safety: plain values over a buffer the caller holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/rtl/ByteOrder.h"

class TZDXPackedReader {
 public:
  explicit TZDXPackedReader(const void* Source) : p_(static_cast<const std::uint8_t*>(Source)) {}
  template <typename T>
  T Next() {
    T value = rtl::ReadLE<T>(p_ + pos_);
    pos_ += sizeof(T);
    return value;
  }
  template <typename T, std::size_t N>
  void Bytes(std::array<T, N>& Dest) {
    static_assert(sizeof(T) == 1);
    std::memcpy(Dest.data(), p_ + pos_, N);
    pos_ += N;
  }
  std::size_t Pos() const { return pos_; }

 private:
  const std::uint8_t* p_;
  std::size_t pos_ = 0;
};

class TZDXPackedWriter {
 public:
  explicit TZDXPackedWriter(void* Dest) : p_(static_cast<std::uint8_t*>(Dest)) {}
  template <typename T>
  void Next(T Value) {
    rtl::WriteLE<T>(p_ + pos_, Value);
    pos_ += sizeof(T);
  }
  template <typename T, std::size_t N>
  void Bytes(const std::array<T, N>& Source) {
    static_assert(sizeof(T) == 1);
    std::memcpy(p_ + pos_, Source.data(), N);
    pos_ += N;
  }
  std::size_t Pos() const { return pos_; }

 private:
  std::uint8_t* p_;
  std::size_t pos_ = 0;
};
