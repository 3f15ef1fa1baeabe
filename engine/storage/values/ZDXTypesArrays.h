// TZDXIntegerArray and TZDXBitsArray: the small containers the storage engine
// uses wherever it keeps numbers or flags per page or per record (page lists,
// scan results, record bitmaps, delete flags, page-presence flags).
//
// TZDXIntegerArray grows and shrinks its allocation in steps that double up to
// a maximum, so appends cost amortised constant time. TZDXBitsArray keeps the
// count of its set bits and maps between a bit's number and its rank among the
// set bits; it has a stored form (little-endian: Int32 bit count, Int32 count of
// set bits, then ceil(bit count / 8) bytes, least significant bit first).
//
// Thread safety: none; an array is used by one thread at a time under the lock
// of the table or database that owns it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace rtl {
class TStream;
}

class TZDXIntegerArray {
 public:
  // DefaultAllocBy is the first growth step and shrink threshold; both double
  // on use up to MaximumAllocBy. The engine uses (0, 10, 100) unless it says otherwise.
  TZDXIntegerArray(std::int32_t size, std::int32_t DefaultAllocBy, std::int32_t MaximumAllocBy);
  TZDXIntegerArray(const TZDXIntegerArray&) = delete;
  TZDXIntegerArray& operator=(const TZDXIntegerArray&) = delete;

  // Values kept keep their places; entries added by a growth of the allocation
  // are 0; entries that come back into use within the allocation keep what they
  // held before. 0 releases the allocation.
  void SetSize(std::int32_t newSize);
  void Append(std::int32_t value);
  // Removes the value at ItemNo (0 <= ItemNo < ItemCount); the allocation is
  // released only when the array becomes empty.
  void Delete(std::int32_t ItemNo);
  bool IsValueExists(std::int32_t value) const;

  // Items.size() == AllocItemCount; entries from ItemCount on are unused.
  std::vector<std::int32_t> Items;
  std::int32_t ItemCount = 0;
  std::int32_t AllocBy;
  std::int32_t deAllocBy;
  std::int32_t MaxAllocBy;
  std::int32_t AllocItemCount = 0;
};

// The number of 1 bits of each byte value, made once at compile time.
inline constexpr std::array<std::uint8_t, 256> ZDXBitsInByte = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>((i & 1u) + t[i / 2]);
  return t;
}();

class TZDXBitsArray {
 public:
  TZDXBitsArray() = default;
  ~TZDXBitsArray();
  TZDXBitsArray(const TZDXBitsArray&) = delete;
  TZDXBitsArray& operator=(const TZDXBitsArray&) = delete;

  std::int32_t Size() const { return FBitCount; }
  // 0 releases the bits; a growth adds bits that are 0; a shrink counts the set
  // bits again over the bits kept.
  void SetSize(std::int32_t Value);
  std::int32_t NonZeroBitCount() const { return FNonZeroBitCount; }

  // Raise 10394 / 10395 for a bit number outside 0 to Size - 1.
  bool GetBit(std::int32_t BitNo) const;
  void SetBit(std::int32_t BitNo, bool Value);
  void SetAllBits();
  // The lowest bit number whose bit equals Value; False when there is none.
  bool FindBit(bool Value, std::int32_t& BitNo) const;
  // The next set bit from CurBitNo in the direction given (with Restart from
  // the first or last bit); False when there is none.
  bool Find(bool Restart, bool GoForward, std::int32_t CurBitNo, std::int32_t& FoundBitNo) const;
  // The number of the (BitPosition + 1)-th set bit; 10428 outside 0 to NonZeroBitCount - 1.
  std::int32_t GetBitNoByBitPosition(std::int32_t BitPosition) const;
  // The count of set bits among bits 0 to BitNo, minus 1; 10429 outside 0 to Size - 1.
  std::int32_t GetBitPositionByBitNo(std::int32_t BitNo) const;

  void SaveToStream(rtl::TStream& Stream) const;
  // Replaces the content by the stored form at the stream's position. A stored
  // form whose counts do not fit the stream or the bits raises the read codes
  // (10401, 10426, 10402) and leaves the array empty.
  void LoadFromStream(rtl::TStream& Stream);

 private:
  std::int32_t ByteCount() const { return static_cast<std::int32_t>((FBitCount + 7LL) / 8); }
  std::int32_t CountBits(std::int32_t BitCount) const;

  // A MemoryManager block of ceil(FBitCount / 8) bytes, nullptr when FBitCount is 0.
  std::uint8_t* FBits = nullptr;
  std::int32_t FBitCount = 0;
  // Invariant: the number of 1 bits among bits 0 to FBitCount - 1.
  std::int32_t FNonZeroBitCount = 0;
};
