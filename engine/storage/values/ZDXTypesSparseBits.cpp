/*
 * Keeps a bit array over 64-bit positions as a sorted vector of 65536-bit chunks, each stored as a
 * sorted list of low bits, a 1024-word bitmap, or a bare count for a run of set bits starting at
 * bit 0. The static Chunk* functions work on one chunk in its local coordinates. The member
 * functions split a bit number into a chunk key (BitNo >> 16) and a low part, find the chunk by
 * binary search, and keep FNonZeroBitCount in step with the chunk counts. Every bit change calls
 * Changed(), which drops the cached prefix sums and the last bitmap rank. Those caches are rebuilt
 * lazily, even from const queries.
 */
#include "engine/storage/values/ZDXTypesSparseBits.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXStorageErrors.h"

namespace {

constexpr int kChunkShift = 16;
constexpr std::uint32_t kChunkBits = 1u << kChunkShift;
constexpr std::uint32_t kChunkMask = kChunkBits - 1;
constexpr std::size_t kSparseWords = kChunkBits / 64;
// A list chunk turns into a bitmap above kListMax bits (where the bitmap takes
// less room) and back below kListMin, so that bits toggled at the border do not
// convert the chunk back and forth.
constexpr std::uint32_t kListMax = 4096;
constexpr std::uint32_t kListMin = 2048;

// Bits 0 to Low of a word.
std::uint64_t MaskUpTo(std::uint32_t Low) {
  const std::uint32_t b = Low & 63;
  return b == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (b + 1)) - 1;
}

[[noreturn]] void RaiseBitNo(const TZDXError& Error, std::int64_t BitNo, std::int64_t Count) {
  throw EZDXException(Error, {BitNo, Count});
}

}  // namespace

// --- chunks ----------------------------------------------------------------------

void TZDXSparseBitsArray::ToBitmap(TChunk& c) {
  // A prefix of Count bits fills Count / 64 whole words plus a partial word. A full prefix of
  // 65536 leaves no remainder, so words[1024] is never touched.
  auto words = std::make_unique<std::uint64_t[]>(kSparseWords);  // zero-filled
  if (c.Kind == ckList) {
    for (std::uint16_t low : c.List) words[low >> 6] |= std::uint64_t{1} << (low & 63);
  } else if (c.Kind == ckPrefix) {
    const std::uint32_t full = c.Count / 64;
    for (std::uint32_t w = 0; w < full; ++w) words[w] = ~std::uint64_t{0};
    if (c.Count % 64 != 0) words[full] = (std::uint64_t{1} << (c.Count % 64)) - 1;
  }
  // Swapping with an empty vector frees the list's capacity, which clear() would keep.
  std::vector<std::uint16_t>().swap(c.List);
  c.Words = std::move(words);
  c.Kind = ckBitmap;
}

void TZDXSparseBitsArray::ToList(TChunk& c) {
  std::vector<std::uint16_t> list;
  list.reserve(c.Count);
  // Each pass of the inner loop takes the lowest set bit (countr_zero) and then clears it with
  // word & (word - 1). The list therefore comes out already sorted.
  for (std::size_t w = 0; w < kSparseWords; ++w) {
    for (std::uint64_t word = c.Words[w]; word != 0; word &= word - 1)
      list.push_back(
          static_cast<std::uint16_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word))));
  }
  c.List = std::move(list);
  c.Words.reset();
  c.Kind = ckList;
}

bool TZDXSparseBitsArray::ChunkTest(const TChunk& c, std::uint32_t Low) {
  switch (c.Kind) {
    case ckList:
      return std::binary_search(c.List.begin(), c.List.end(), static_cast<std::uint16_t>(Low));
    case ckBitmap:
      return (c.Words[Low >> 6] >> (Low & 63)) & 1;
    case ckPrefix:
      return Low < c.Count;
  }
  return false;
}

// A prefix chunk grows only when Low is exactly the next bit. A bit set farther out breaks the
// run, so the chunk becomes a bitmap first.
bool TZDXSparseBitsArray::ChunkSet(TChunk& c, std::uint32_t Low) {
  if (c.Kind == ckPrefix) {
    if (Low < c.Count) return false;
    if (Low == c.Count) {
      ++c.Count;
      return true;
    }
    ToBitmap(c);
  }
  if (c.Kind == ckList) {
    const auto it = std::lower_bound(c.List.begin(), c.List.end(), static_cast<std::uint16_t>(Low));
    if (it != c.List.end() && *it == Low) return false;
    c.List.insert(it, static_cast<std::uint16_t>(Low));
    if (++c.Count > kListMax) ToBitmap(c);
    return true;
  }
  std::uint64_t& word = c.Words[Low >> 6];
  const std::uint64_t bit = std::uint64_t{1} << (Low & 63);
  if (word & bit) return false;
  word |= bit;
  // A bitmap with all 65536 bits set is exactly a full prefix, so its words are dropped.
  if (++c.Count == kChunkBits) {
    c.Words.reset();
    c.Kind = ckPrefix;
  }
  return true;
}

// Clearing the last bit of a prefix just shortens it. Clearing any earlier bit makes a hole, which
// needs a bitmap.
bool TZDXSparseBitsArray::ChunkReset(TChunk& c, std::uint32_t Low) {
  if (c.Kind == ckPrefix) {
    if (Low >= c.Count) return false;
    if (Low + 1 == c.Count) {
      --c.Count;
      return true;
    }
    ToBitmap(c);
  }
  if (c.Kind == ckList) {
    const auto it = std::lower_bound(c.List.begin(), c.List.end(), static_cast<std::uint16_t>(Low));
    if (it == c.List.end() || *it != Low) return false;
    c.List.erase(it);
    --c.Count;
    return true;
  }
  std::uint64_t& word = c.Words[Low >> 6];
  const std::uint64_t bit = std::uint64_t{1} << (Low & 63);
  if (!(word & bit)) return false;
  word &= ~bit;
  if (--c.Count < kListMin) ToList(c);
  return true;
}

// Returns the number of set bits at positions 0 to Low, inclusive.
std::uint32_t TZDXSparseBitsArray::ChunkRankIncl(const TChunk& c, std::uint32_t Low) {
  switch (c.Kind) {
    case ckList:
      return static_cast<std::uint32_t>(
          std::upper_bound(c.List.begin(), c.List.end(), static_cast<std::uint16_t>(Low)) -
          c.List.begin());
    case ckBitmap: {
      std::uint32_t n = 0;
      const std::uint32_t w = Low >> 6;
      for (std::uint32_t i = 0; i < w; ++i)
        n += static_cast<std::uint32_t>(std::popcount(c.Words[i]));
      return n + static_cast<std::uint32_t>(std::popcount(c.Words[w] & MaskUpTo(Low)));
    }
    case ckPrefix:
      return std::min(Low + 1, c.Count);
  }
  return 0;
}

// Rank is 0-based among the chunk's set bits. In a bitmap, whole words are skipped by popcount and
// then Rank low bits are cleared. Example: Rank 2 in 0b10110 clears bits 1 and 2, leaving bit 4.
std::uint32_t TZDXSparseBitsArray::ChunkSelect(const TChunk& c, std::uint32_t Rank) {
  switch (c.Kind) {
    case ckList:
      return c.List[Rank];
    case ckBitmap:
      for (std::size_t w = 0; w < kSparseWords; ++w) {
        std::uint64_t word = c.Words[w];
        const auto n = static_cast<std::uint32_t>(std::popcount(word));
        if (Rank < n) {
          for (; Rank > 0; --Rank) word &= word - 1;
          return static_cast<std::uint32_t>(w * 64 +
                                            static_cast<std::size_t>(std::countr_zero(word)));
        }
        Rank -= n;
      }
      return 0;
    case ckPrefix:
      return Rank;
  }
  return 0;
}

bool TZDXSparseBitsArray::ChunkNext(const TChunk& c, std::uint32_t Low, std::uint32_t& Out) {
  switch (c.Kind) {
    case ckList: {
      const auto it =
          std::lower_bound(c.List.begin(), c.List.end(), static_cast<std::uint16_t>(Low));
      if (it == c.List.end()) return false;
      Out = *it;
      return true;
    }
    case ckBitmap: {
      std::size_t w = Low >> 6;
      // The shift masks off the bits below Low in its own word before scanning forward.
      std::uint64_t word = c.Words[w] & (~std::uint64_t{0} << (Low & 63));
      while (word == 0) {
        if (++w == kSparseWords) return false;
        word = c.Words[w];
      }
      Out = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
      return true;
    }
    case ckPrefix:
      Out = Low;
      return Low < c.Count;
  }
  return false;
}

bool TZDXSparseBitsArray::ChunkPrev(const TChunk& c, std::uint32_t Low, std::uint32_t& Out) {
  switch (c.Kind) {
    case ckList: {
      const auto it =
          std::upper_bound(c.List.begin(), c.List.end(), static_cast<std::uint16_t>(Low));
      if (it == c.List.begin()) return false;
      Out = *(it - 1);
      return true;
    }
    case ckBitmap: {
      std::size_t w = Low >> 6;
      std::uint64_t word = c.Words[w] & MaskUpTo(Low);
      while (word == 0) {
        if (w == 0) return false;
        word = c.Words[--w];
      }
      // 63 - countl_zero is the index of the highest set bit in the word.
      Out = static_cast<std::uint32_t>(w * 64 + 63 -
                                       static_cast<std::size_t>(std::countl_zero(word)));
      return true;
    }
    case ckPrefix:
      if (c.Count == 0) return false;
      Out = std::min(Low, c.Count - 1);
      return true;
  }
  return false;
}

// Keeps only the bits below Length and recounts. A bitmap that ends up small returns to list form.
void TZDXSparseBitsArray::ChunkTruncate(TChunk& c, std::uint32_t Length) {
  switch (c.Kind) {
    case ckList:
      c.List.erase(
          std::lower_bound(c.List.begin(), c.List.end(), static_cast<std::uint16_t>(Length)),
          c.List.end());
      c.Count = static_cast<std::uint32_t>(c.List.size());
      return;
    case ckBitmap: {
      const std::size_t w = Length >> 6;
      // Length can only reach 65535 from SetSize. The guard keeps Length 65536 from indexing past
      // the words.
      if (w < kSparseWords) {
        c.Words[w] &= (std::uint64_t{1} << (Length & 63)) - 1;
        for (std::size_t i = w + 1; i < kSparseWords; ++i) c.Words[i] = 0;
      }
      c.Count = 0;
      for (std::size_t i = 0; i < kSparseWords; ++i)
        c.Count += static_cast<std::uint32_t>(std::popcount(c.Words[i]));
      if (c.Count < kListMin) ToList(c);
      return;
    }
    case ckPrefix:
      c.Count = std::min(c.Count, Length);
      return;
  }
}

// --- the array -------------------------------------------------------------------

std::size_t TZDXSparseBitsArray::LowerChunk(std::int64_t Key) const {
  return static_cast<std::size_t>(
      std::lower_bound(FChunks.begin(), FChunks.end(), Key,
                       [](const TChunk& c, std::int64_t k) { return c.Key < k; }) -
      FChunks.begin());
}

// FPrefix[i] is the exclusive prefix sum of the chunk counts. Because every chunk has Count > 0,
// the sums strictly increase.
void TZDXSparseBitsArray::RefreshPrefix() const {
  if (FPrefixValid) return;
  FPrefix.resize(FChunks.size());
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < FChunks.size(); ++i) {
    FPrefix[i] = sum;
    sum += FChunks[i].Count;
  }
  FPrefixValid = true;
}

std::int64_t TZDXSparseBitsArray::CountBefore(std::size_t Index) const {
  // An index past the last chunk stands for "all chunks", so the total is returned without
  // building the cache.
  if (Index >= FChunks.size()) return FNonZeroBitCount;
  RefreshPrefix();
  return FPrefix[Index];
}

// Example: shrinking to 70000 drops every chunk whose first bit is at or above 70000 (key 2 and
// up). It then truncates chunk 1, which starts at 65536, to its low bits below 4464. If the last
// chunk is key 0, Value lies past its end and it is left alone.
void TZDXSparseBitsArray::SetSize(std::int64_t Value) {
  if (Value < 0) Value = 0;
  if (Value < FBitCount) {
    while (!FChunks.empty() && (FChunks.back().Key << kChunkShift) >= Value) {
      FNonZeroBitCount -= FChunks.back().Count;
      FChunks.pop_back();
    }
    if (!FChunks.empty()) {
      TChunk& last = FChunks.back();
      const std::int64_t first = last.Key << kChunkShift;
      if (Value - first < kChunkBits) {
        FNonZeroBitCount -= last.Count;
        ChunkTruncate(last, static_cast<std::uint32_t>(Value - first));
        FNonZeroBitCount += last.Count;
        // The chunk is removed when it ends up empty, so every chunk keeps Count > 0.
        if (last.Count == 0) FChunks.pop_back();
      }
    }
    Changed();
  }
  FBitCount = Value;
}

bool TZDXSparseBitsArray::GetBit(std::int64_t BitNo) const {
  if (BitNo < 0 || BitNo >= FBitCount) RaiseBitNo(ZDXErrBitsGetInvalidBitNo, BitNo, FBitCount);
  const std::int64_t key = BitNo >> kChunkShift;
  const std::size_t i = LowerChunk(key);
  // A missing chunk means all of its bits are 0.
  return i < FChunks.size() && FChunks[i].Key == key &&
         ChunkTest(FChunks[i], static_cast<std::uint32_t>(BitNo) & kChunkMask);
}

void TZDXSparseBitsArray::SetBit(std::int64_t BitNo, bool Value) {
  if (BitNo < 0 || BitNo >= FBitCount) RaiseBitNo(ZDXErrBitsSetInvalidBitNo, BitNo, FBitCount);
  const std::int64_t key = BitNo >> kChunkShift;
  const std::uint32_t low = static_cast<std::uint32_t>(BitNo) & kChunkMask;
  std::size_t i = LowerChunk(key);
  const bool present = i < FChunks.size() && FChunks[i].Key == key;
  if (Value) {
    // A new chunk starts as an empty list, so the ChunkSet that follows always sets the bit.
    if (!present) {
      TChunk c;
      c.Key = key;
      FChunks.insert(FChunks.begin() + static_cast<std::ptrdiff_t>(i), std::move(c));
    }
    if (ChunkSet(FChunks[i], low)) {
      ++FNonZeroBitCount;
      Changed();
    }
    return;
  }
  if (!present || !ChunkReset(FChunks[i], low)) return;
  --FNonZeroBitCount;
  Changed();
  // Erasing an emptied chunk keeps every chunk's Count above 0, which the lookups rely on.
  if (FChunks[i].Count == 0) FChunks.erase(FChunks.begin() + static_cast<std::ptrdiff_t>(i));
}

void TZDXSparseBitsArray::SetAllBits() {
  FChunks.clear();
  Changed();
  FNonZeroBitCount = FBitCount;
  if (FBitCount == 0) return;
  // Example: 100000 bits give two prefix chunks, key 0 with Count 65536 and key 1 with Count
  // 34464.
  const std::int64_t lastKey = (FBitCount - 1) >> kChunkShift;
  FChunks.resize(static_cast<std::size_t>(lastKey + 1));
  for (std::int64_t key = 0; key <= lastKey; ++key) {
    TChunk& c = FChunks[static_cast<std::size_t>(key)];
    c.Key = key;
    c.Kind = ckPrefix;
    c.Count = static_cast<std::uint32_t>(
        std::min<std::int64_t>(kChunkBits, FBitCount - (key << kChunkShift)));
  }
}

bool TZDXSparseBitsArray::NextSetAtOrAfter(std::int64_t BitNo, std::int64_t& Found) const {
  const std::int64_t key = BitNo >> kChunkShift;
  std::size_t i = LowerChunk(key);
  std::uint32_t low = 0;
  if (i < FChunks.size() && FChunks[i].Key == key) {
    if (ChunkNext(FChunks[i], static_cast<std::uint32_t>(BitNo) & kChunkMask, low)) {
      Found = (key << kChunkShift) + low;
      return true;
    }
    // Nothing is set at or after the bit in its own chunk, so the search moves to the next chunk.
    // LowerChunk already points there when the bit's chunk is absent.
    ++i;
  }
  // Every chunk holds a set bit, so searching the next chunk from low bit 0 finds its first one.
  if (i >= FChunks.size() || !ChunkNext(FChunks[i], 0, low)) return false;
  Found = (FChunks[i].Key << kChunkShift) + low;
  return true;
}

bool TZDXSparseBitsArray::PrevSetAtOrBefore(std::int64_t BitNo, std::int64_t& Found) const {
  const std::int64_t key = BitNo >> kChunkShift;
  std::size_t i = LowerChunk(key);
  std::uint32_t low = 0;
  if (i < FChunks.size() && FChunks[i].Key == key &&
      ChunkPrev(FChunks[i], static_cast<std::uint32_t>(BitNo) & kChunkMask, low)) {
    Found = (key << kChunkShift) + low;
    return true;
  }
  // i - 1 is the nearest chunk with a smaller key. Its search starts from its last bit,
  // kChunkMask.
  if (i == 0 || !ChunkPrev(FChunks[i - 1], kChunkMask, low)) return false;
  Found = (FChunks[i - 1].Key << kChunkShift) + low;
  return true;
}

bool TZDXSparseBitsArray::Find(bool Restart, bool GoForward, std::int64_t CurBitNo,
                               std::int64_t& FoundBitNo) const {
  std::int64_t start;
  // A forward search starts after CurBitNo and a backward search before it. A start outside 0 to
  // Size - 1, such as CurBitNo 0 going back, finds nothing.
  if (Restart)
    start = GoForward ? 0 : FBitCount - 1;
  else if (GoForward)
    start = CurBitNo < FBitCount ? CurBitNo + 1 : FBitCount;
  else
    start = CurBitNo > 0 ? CurBitNo - 1 : -1;
  if (start < 0 || start >= FBitCount) return false;
  return GoForward ? NextSetAtOrAfter(start, FoundBitNo) : PrevSetAtOrBefore(start, FoundBitNo);
}

std::int64_t TZDXSparseBitsArray::GetBitNoByBitPosition(std::int64_t BitPosition) const {
  if (BitPosition < 0 || BitPosition >= FNonZeroBitCount)
    RaiseBitNo(ZDXErrBitsInvalidBitPosition, BitPosition, FNonZeroBitCount);
  RefreshPrefix();
  // Finds the last chunk whose prefix sum is at or below BitPosition. Example: sums {0, 5, 12} and
  // position 7 give chunk 1, local rank 2.
  const std::size_t i =
      static_cast<std::size_t>(std::upper_bound(FPrefix.begin(), FPrefix.end(), BitPosition) -
                               FPrefix.begin()) -
      1;
  const TChunk& c = FChunks[i];
  return (c.Key << kChunkShift) +
         ChunkSelect(c, static_cast<std::uint32_t>(BitPosition - FPrefix[i]));
}

std::uint32_t TZDXSparseBitsArray::ChunkBitsBetween(const TChunk& c, std::uint32_t From,
                                                    std::uint32_t To) {
  std::uint32_t n = 0;
  if (From > To) return 0;
  const std::uint32_t first = From >> 6, last = To >> 6;
  for (std::uint32_t w = first; w <= last; ++w) {
    std::uint64_t word = c.Words[w];
    if (w == first) word &= ~std::uint64_t{0} << (From & 63);
    if (w == last) word &= MaskUpTo(To);
    n += static_cast<std::uint32_t>(std::popcount(word));
  }
  return n;
}

std::int64_t TZDXSparseBitsArray::GetBitPositionByBitNo(std::int64_t BitNo) const {
  if (BitNo < 0 || BitNo >= FBitCount) RaiseBitNo(ZDXErrBitsRankInvalidBitNo, BitNo, FBitCount);
  const std::int64_t key = BitNo >> kChunkShift;
  const std::size_t i = LowerChunk(key);
  std::int64_t count = CountBefore(i);
  if (i < FChunks.size() && FChunks[i].Key == key) {
    const TChunk& c = FChunks[i];
    const std::uint32_t low = static_cast<std::uint32_t>(BitNo) & kChunkMask;
    if (c.Kind != ckBitmap) {
      count += ChunkRankIncl(c, low);
    } else {
      // Numbering a view record by record asks for neighbouring bits: from the
      // last answer in the same chunk only the words between are counted.
      std::uint32_t rank;
      // Example: the last answer was Low 100 with rank 7. A query for Low 130 adds the set bits
      // from 101 to 130. A query for Low 90 subtracts the set bits from 91 to 100. An equal Low
      // adds nothing, because From > To counts 0.
      if (!FRank.Valid || FRank.Key != key)
        rank = ChunkRankIncl(c, low);
      else if (low >= FRank.Low)
        rank = FRank.Rank + ChunkBitsBetween(c, FRank.Low + 1, low);
      else
        rank = FRank.Rank - ChunkBitsBetween(c, low + 1, FRank.Low);
      FRank = {true, key, low, rank};
      count += rank;
    }
  }
  // The count is inclusive of BitNo. Subtracting 1 turns it into a 0-based position, which is the
  // set bit's own index when BitNo is set.
  return count - 1;
}

std::int64_t TZDXSparseBitsArray::HeapBytes() const {
  std::int64_t bytes = static_cast<std::int64_t>(FChunks.capacity() * sizeof(TChunk));
  for (const TChunk& c : FChunks) {
    bytes += static_cast<std::int64_t>(c.List.capacity() * sizeof(std::uint16_t));
    // A bitmap chunk always holds 1024 words, which is 8192 bytes.
    if (c.Words) bytes += static_cast<std::int64_t>(kSparseWords * sizeof(std::uint64_t));
  }
  return bytes;
}
