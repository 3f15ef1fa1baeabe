/*
 * Implements a growable array of 32-bit integers and a bit array held in a MemoryManager block.
 * The integer array keeps a used count inside a larger allocation, and only SetSize resizes it;
 * Append grows through SetSize, and Delete shifts entries within the allocation. The bit array
 * keeps FNonZeroBitCount equal to its set bits below FBitCount through every change, and its rank
 * and select functions rely on that count. Loading checks the stored counts against the stream and
 * the bits before keeping them.
 */
#include "engine/storage/values/ZDXTypesArrays.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/ZDXCompressionStreams.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

namespace {

// Passes the stream position, stream size, bytes wanted and bytes available as the error's
// arguments.
[[noreturn]] void RaiseShortRead(const TZDXError& Error, std::int64_t Pos, std::int64_t Size,
                                 std::int64_t Count, std::int64_t Read) {
  throw EZDXException(Error, {Pos, Size, Count, Read});
}

}  // namespace

// --- TZDXIntegerArray ----------------------------------------------------------

TZDXIntegerArray::TZDXIntegerArray(std::int32_t size, std::int32_t DefaultAllocBy,
                                   std::int32_t MaximumAllocBy)
    : AllocBy(DefaultAllocBy), deAllocBy(DefaultAllocBy), MaxAllocBy(MaximumAllocBy) {
  SetSize(size);
}

// A growth first doubles AllocBy up to MaxAllocBy, then allocates newSize or the old allocation
// plus the step, whichever is larger. With (0, 10, 100), growing to 1 allocates 20, and each
// growth past the allocation then makes it 60, 140 and 240. A shrink frees memory only when the
// slack would exceed deAllocBy, which doubles each time it does.
void TZDXIntegerArray::SetSize(std::int32_t newSize) {
  if (newSize <= 0) {
    ItemCount = 0;
    AllocItemCount = 0;
    std::vector<std::int32_t>().swap(Items);
    return;
  }
  if (newSize > AllocItemCount) {
    // 64-bit arithmetic keeps the doubling and the sum from overflowing before the clamp to
    // INT32_MAX.
    AllocBy = std::min<std::int32_t>(
        static_cast<std::int32_t>(std::min<std::int64_t>(2LL * AllocBy, INT32_MAX)), MaxAllocBy);
    const std::int64_t stepped = static_cast<std::int64_t>(AllocItemCount) + AllocBy;
    AllocItemCount = newSize >= stepped
                         ? newSize
                         : static_cast<std::int32_t>(std::min<std::int64_t>(stepped, INT32_MAX));
    Items.resize(static_cast<std::size_t>(AllocItemCount), 0);
  } else if (newSize < ItemCount && AllocItemCount - newSize > deAllocBy) {
    deAllocBy = std::min<std::int32_t>(
        static_cast<std::int32_t>(std::min<std::int64_t>(2LL * deAllocBy, INT32_MAX)), MaxAllocBy);
    Items.resize(static_cast<std::size_t>(newSize));
    Items.shrink_to_fit();
    AllocItemCount = newSize;
  }
  ItemCount = newSize;
}

// SetSize runs first so that index ItemCount - 1 lies inside the allocation.
void TZDXIntegerArray::Append(std::int32_t value) {
  SetSize(ItemCount + 1);
  Items[static_cast<std::size_t>(ItemCount - 1)] = value;
}

void TZDXIntegerArray::Delete(std::int32_t ItemNo) {
  // With one item left the only valid ItemNo is 0, and the array is released instead of shifted.
  if (ItemCount == 1) {
    SetSize(0);
    return;
  }
  // Later entries move one place left; the old last entry stays behind as an unused slot.
  std::copy(Items.begin() + ItemNo + 1, Items.begin() + ItemCount, Items.begin() + ItemNo);
  --ItemCount;
}

bool TZDXIntegerArray::IsValueExists(std::int32_t value) const {
  return std::find(Items.begin(), Items.begin() + ItemCount, value) != Items.begin() + ItemCount;
}

// --- TZDXBitsArray -------------------------------------------------------------

TZDXBitsArray::~TZDXBitsArray() {
  if (FBits != nullptr) MemoryManager.FreeAndNillMemNoThrow(FBits);
}

// Whole bytes are counted through ZDXBitsInByte, and the partial last byte is masked first.
// BitCount 11 counts byte 0 in full and byte 1 under mask 0x07, so set bits from 11 on are
// ignored.
std::int32_t TZDXBitsArray::CountBits(std::int32_t BitCount) const {
  std::int32_t count = 0;
  const std::int32_t whole = BitCount / 8;
  for (std::int32_t i = 0; i < whole; ++i) count += ZDXBitsInByte[FBits[i]];
  const int rest = BitCount % 8;
  if (rest > 0) count += ZDXBitsInByte[FBits[whole] & ((1u << rest) - 1)];
  return count;
}

void TZDXBitsArray::SetSize(std::int32_t Value) {
  if (Value <= 0) {
    if (FBits != nullptr) MemoryManager.FreeAndNillMem(FBits);
    FBitCount = 0;
    FNonZeroBitCount = 0;
    return;
  }
  const std::int32_t old = FBitCount;
  const std::int64_t bytes = (Value + 7LL) / 8;
  if (FBits == nullptr)
    FBits = MemoryManager.AllocMemAs<std::uint8_t>(bytes);
  else if (bytes != ByteCount())
    MemoryManager.ReallocMem(FBits, bytes, true);
  FBitCount = Value;
  if (Value > old) {
    // Bits of the old last byte from the old size on may hold ones (SetAllBits
    // sets whole bytes, a shrink keeps the byte); a growth must add zeros.
    if (old % 8 != 0) FBits[old / 8] &= static_cast<std::uint8_t>((1u << (old % 8)) - 1);
  } else if (Value < old) {
    // A shrink drops any set bits from Value on, so the count is rebuilt over the bits kept: bits
    // 0, 5 and 9 shrunk to 8 bits count 2.
    FNonZeroBitCount = CountBits(Value);
  }
}

bool TZDXBitsArray::GetBit(std::int32_t BitNo) const {
  if (BitNo < 0 || BitNo >= FBitCount)
    throw EZDXException(ZDXErrBitsGetInvalidBitNo, {BitNo, FBitCount});
  return (FBits[BitNo / 8] >> (BitNo % 8)) & 1;
}

void TZDXBitsArray::SetBit(std::int32_t BitNo, bool Value) {
  if (BitNo < 0 || BitNo >= FBitCount)
    throw EZDXException(ZDXErrBitsSetInvalidBitNo, {BitNo, FBitCount});
  const auto mask = static_cast<std::uint8_t>(1u << (BitNo % 8));
  std::uint8_t& byte = FBits[BitNo / 8];
  // Returning when the bit already holds Value keeps FNonZeroBitCount exact under repeated sets.
  if (((byte & mask) != 0) == Value) return;
  if (Value) {
    byte |= mask;
    ++FNonZeroBitCount;
  } else {
    byte &= static_cast<std::uint8_t>(~mask);
    --FNonZeroBitCount;
  }
}

// Whole bytes are filled, so bits past FBitCount in the last byte become ones too. CountBits masks
// them out, and SetSize clears them before a growth takes them in.
void TZDXBitsArray::SetAllBits() {
  if (FBits != nullptr) std::memset(FBits, 0xFF, static_cast<std::size_t>(ByteCount()));
  FNonZeroBitCount = FBitCount;
}

bool TZDXBitsArray::FindBit(bool Value, std::int32_t& BitNo) const {
  // Whole bytes holding none of the wanted value are skipped.
  const std::uint8_t skip = Value ? 0x00 : 0xFF;
  // The byte skip is tested only at multiples of 8; after a byte that is not skipped, its bits are
  // tested one at a time.
  std::int32_t i = 0;
  while (i < FBitCount) {
    if (i % 8 == 0 && FBits[i / 8] == skip) {
      i += 8;
      continue;
    }
    if ((((FBits[i / 8] >> (i % 8)) & 1) != 0) == Value) {
      BitNo = i;
      return true;
    }
    ++i;
  }
  return false;
}

bool TZDXBitsArray::Find(bool Restart, bool GoForward, std::int32_t CurBitNo,
                         std::int32_t& FoundBitNo) const {
  // The index is 64-bit so that CurBitNo ± 1 and FBitCount - 1 cannot overflow; Restart ignores
  // CurBitNo.
  std::int64_t i =
      Restart ? (GoForward ? 0 : FBitCount - 1LL) : (GoForward ? CurBitNo + 1LL : CurBitNo - 1LL);
  const std::int64_t step = GoForward ? 1 : -1;
  while (i >= 0 && i < FBitCount) {
    const std::uint8_t byte = FBits[i / 8];
    // Only set bits are sought, so a zero byte is passed whole. From bit 13 the search goes
    // forward to 16 or back to 7; in byte 0 going back it reaches -1, which ends the loop.
    if (byte == 0) {
      // Jump to the first bit of the next byte in the search direction.
      i = GoForward ? (i / 8 + 1) * 8 : (i / 8) * 8 - 1;
      continue;
    }
    if ((byte >> (i % 8)) & 1) {
      FoundBitNo = static_cast<std::int32_t>(i);
      return true;
    }
    i += step;
  }
  return false;
}

std::int32_t TZDXBitsArray::GetBitNoByBitPosition(std::int32_t BitPosition) const {
  if (BitPosition >= FNonZeroBitCount || BitPosition < 0)
    throw EZDXException(ZDXErrBitsInvalidBitPosition, {BitPosition, FNonZeroBitCount});
  // When every bit is set, the set bit at position k is bit k, so no scan is needed.
  if (FBitCount == FNonZeroBitCount) return BitPosition;
  std::int32_t seen = 0;
  const std::int32_t bytes = ByteCount();
  // Per-byte counts are added up to the byte holding the wanted set bit, which is then walked bit
  // by bit. With bytes 0x05 and 0x03 (bits 0, 2, 8 and 9 set), position 2 passes byte 0 with seen
  // at 2, then returns bit 8 of byte 1.
  for (std::int32_t b = 0; b < bytes; ++b) {
    const std::int32_t inByte = ZDXBitsInByte[FBits[b]];
    if (seen + inByte > BitPosition) {
      for (int bit = 0; bit < 8 && b * 8 + bit < FBitCount; ++bit) {
        if ((FBits[b] >> bit) & 1) {
          if (seen == BitPosition) return b * 8 + bit;
          ++seen;
        }
      }
      break;
    }
    seen += inByte;
  }
  // Only reachable when the last byte holds ones past the size; the count
  // invariant rules that out for every position below NonZeroBitCount.
  throw EZDXException(ZDXErrBitsInvalidBitPosition, {BitPosition, FNonZeroBitCount});
}

std::int32_t TZDXBitsArray::GetBitPositionByBitNo(std::int32_t BitNo) const {
  if (BitNo >= FBitCount || BitNo < 0)
    throw EZDXException(ZDXErrBitsRankInvalidBitNo, {BitNo, FBitCount});
  if (FBitCount == FNonZeroBitCount) return BitNo;
  // Starting at -1 makes the result zero-based, and the mask (2u << last) - 1 keeps bits 0 to
  // last. With the bytes above, bit 9 gives -1 + 2 + 2 = 3. An unset BitNo gives the position of
  // the nearest set bit below it, or -1 when there is none.
  std::int32_t rank = -1;
  for (std::int32_t b = 0; b < BitNo / 8; ++b) rank += ZDXBitsInByte[FBits[b]];
  const int last = BitNo % 8;
  rank += ZDXBitsInByte[FBits[BitNo / 8] & ((2u << last) - 1)];
  return rank;
}

void TZDXBitsArray::SaveToStream(rtl::TStream& Stream) const {
  std::uint8_t counts[8];
  // Both counts are encoded into one buffer but written as two pieces, so each failed write
  // reports its own code.
  rtl::WriteLE<std::int32_t>(counts, FBitCount);
  rtl::WriteLE<std::int32_t>(counts + 4, FNonZeroBitCount);
  WriteStreamChecked(counts, 4, Stream, ZDXErrBitsWriteBitCount.Code);
  WriteStreamChecked(counts + 4, 4, Stream, ZDXErrBitsWriteNonZeroCount.Code);
  if (FBitCount > 0) {
    if (FBits == nullptr) throw EZDXException(ZDXErrBitsNilPointer);
    WriteStreamChecked(FBits, ByteCount(), Stream, ZDXErrBitsWriteBits.Code);
  }
}

void TZDXBitsArray::LoadFromStream(rtl::TStream& Stream) {
  // Emptying first means any throw below leaves the array empty.
  SetSize(0);
  std::uint8_t counts[4];
  ReadStreamChecked(counts, 4, Stream, ZDXErrBitsReadBitCount.Code);
  const auto bitCount = rtl::ReadLE<std::int32_t>(counts);
  if (bitCount < 0) throw EZDXException(ZDXErrBitsInvalidBitCount, {bitCount});
  ReadStreamChecked(counts, 4, Stream, ZDXErrBitsReadNonZeroCount.Code);
  const auto nonZero = rtl::ReadLE<std::int32_t>(counts);
  if (nonZero < 0 || nonZero > bitCount)
    throw EZDXException(ZDXErrBitsInvalidNonZeroCount, {nonZero, bitCount});
  if (bitCount == 0) return;
  // The bit count decides the allocation: it must fit in what the stream holds.
  const std::int64_t bytes = (bitCount + 7LL) / 8;
  const std::int64_t pos = Stream.Position();
  const std::int64_t size = Stream.Size();
  if (size - pos < bytes)
    RaiseShortRead(ZDXErrBitsReadBits, pos, size, bytes, std::max<std::int64_t>(0, size - pos));
  SetSize(bitCount);
  // A failure after the allocation, in the read or in the recount, frees the bits again before the
  // exception goes on.
  try {
    ReadStreamChecked(FBits, bytes, Stream, ZDXErrBitsReadBits.Code);
    // The stored count is kept only if it equals a recount of the bits just read; ones past
    // bitCount in the last byte are not counted.
    const std::int32_t counted = CountBits(bitCount);
    if (counted != nonZero) throw EZDXException(ZDXErrBitsNonZeroCountMismatch, {nonZero, counted});
  } catch (...) {
    SetSize(0);
    throw;
  }
  // Set last, because SetSize from zero left the count at 0 and only the checked value belongs
  // here.
  FNonZeroBitCount = nonZero;
}
