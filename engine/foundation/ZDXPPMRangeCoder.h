// The carry-less range coder of the PPM compressor: 32-bit low and range registers, bytes
// shifted out from the top of low, and a range that is cut down to the next 32768 boundary
// of low whenever it gets too small for the top byte to settle, so that no carry can ever
// reach a byte already written.
//
// The encoder writes into a growing heap block (the output is never bounded by a guess of
// its size); the decoder reads a bounded buffer and sees every byte past its end as -1.
// Every step of the decoder that a damaged stream could push out of range reports it
// instead of going on.
//
// Thread safety: none; each coder belongs to one coding run.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace ppm_detail {
constexpr std::uint32_t kTop = 1u << 24;
constexpr std::uint32_t kBottom = 1u << 15;
}  // namespace ppm_detail

// Output bytes in a general-heap block that grows as needed.
class TPPMOutput {
 public:
  // Starts with a zero-filled block of InitialSize bytes (at least 1).
  explicit TPPMOutput(std::size_t InitialSize) {
    capacity_ = InitialSize > 0 ? InitialSize : 1;
    data_ = static_cast<std::uint8_t*>(std::calloc(capacity_, 1));
    if (data_ == nullptr) throw std::bad_alloc();
  }
  ~TPPMOutput() { std::free(data_); }
  TPPMOutput(const TPPMOutput&) = delete;
  TPPMOutput& operator=(const TPPMOutput&) = delete;

  void Put(std::uint8_t Byte) {
    if (size_ == capacity_) Grow();
    data_[size_++] = Byte;
  }
  std::size_t Size() const { return size_; }
  // Hands the block over, cut to the bytes written; the caller frees it with std::free.
  std::uint8_t* Release() {
    std::uint8_t* result = data_;
    if (size_ < capacity_) {
      if (auto* shrunk = static_cast<std::uint8_t*>(std::realloc(data_, size_ > 0 ? size_ : 1)))
        result = shrunk;
    }
    data_ = nullptr;
    capacity_ = size_ = 0;
    return result;
  }

 private:
  void Grow() {
    const std::size_t capacity = capacity_ + capacity_ / 2 + 4096;
    auto* grown = static_cast<std::uint8_t*>(std::realloc(data_, capacity));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = grown;
    capacity_ = capacity;
  }

  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

class TPPMRangeEncoder {
 public:
  explicit TPPMRangeEncoder(TPPMOutput& Output) : out_(Output) {}

  // Codes the interval [Low, Low + Freq) of Total; Freq > 0, Low + Freq <= Total <= 32768.
  void Encode(std::uint32_t Low, std::uint32_t Freq, std::uint32_t Total) {
    range_ /= Total;
    // A zero range would never normalise; the model keeps its totals below 32768, so this
    // only guards against a fault of its own.
    if (range_ == 0 || Freq == 0) throw std::logic_error("PPM coder: empty interval");
    low_ += Low * range_;
    range_ *= Freq;
    Normalize();
  }
  // The same with Total = 2^Shift.
  void EncodeShift(std::uint32_t Low, std::uint32_t Freq, unsigned Shift) {
    range_ >>= Shift;
    low_ += Low * range_;
    range_ *= Freq;
    Normalize();
  }
  void Flush() {
    for (int i = 0; i < 4; i++) {
      out_.Put(static_cast<std::uint8_t>(low_ >> 24));
      low_ <<= 8;
    }
  }

 private:
  void Normalize() {
    using namespace ppm_detail;
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) break;
        range_ = (0u - low_) & (kBottom - 1);
      }
      out_.Put(static_cast<std::uint8_t>(low_ >> 24));
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  TPPMOutput& out_;
  std::uint32_t low_ = 0;
  std::uint32_t range_ = 0xFFFFFFFFu;
};

class TPPMRangeDecoder {
 public:
  TPPMRangeDecoder(const std::uint8_t* Data, std::size_t Size) : data_(Data), size_(Size) {
    for (int i = 0; i < 4; i++) code_ = (code_ << 8) | NextByte();
  }

  // The count of the next symbol on a scale of Total, or Total or more when the stream is
  // damaged. Decode must follow with the interval the count falls in.
  std::uint32_t GetThreshold(std::uint32_t Total) {
    range_ /= Total;
    if (range_ == 0) return Total;
    return (code_ - low_) / range_;
  }
  std::uint32_t GetThresholdShift(unsigned Shift) {
    range_ >>= Shift;
    if (range_ == 0) return 1u << Shift;
    return (code_ - low_) / range_;
  }
  void Decode(std::uint32_t Low, std::uint32_t Freq) {
    low_ += Low * range_;
    range_ *= Freq;
    using namespace ppm_detail;
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) break;
        range_ = (0u - low_) & (kBottom - 1);
      }
      code_ = (code_ << 8) | NextByte();
      range_ <<= 8;
      low_ <<= 8;
    }
  }
 private:
  std::uint32_t NextByte() {
    const std::size_t pos = pos_++;
    return pos < size_ ? data_[pos] : 0xFFFFFFFFu;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::uint32_t low_ = 0;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint32_t code_ = 0;
};
