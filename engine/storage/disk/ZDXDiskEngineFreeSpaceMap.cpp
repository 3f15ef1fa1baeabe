#include "engine/storage/disk/ZDXDiskEngineFreeSpaceMap.h"

#include <algorithm>
#include <bit>
#include <cstring>

TZDXFreeSpaceMapLayout::TZDXFreeSpaceMapLayout(std::int32_t PageDataSize,
                                               std::int32_t PageCountInExtent)
    : FPageDataSize(std::max<std::int32_t>(PageDataSize, 1)),
      FPageCountInExtent(std::max<std::int32_t>(PageCountInExtent, 1)),
      FPFSPagesAddressed(std::int64_t{FPageDataSize} * 8),
      FEAMExtentsAddressed(std::int64_t{FPageDataSize} * 4),
      FEAMPagesAddressed(FEAMExtentsAddressed * FPageCountInExtent) {}

bool TZDXFreeSpaceMapLayout::IsSystemPage(std::int64_t PageNo) const {
  if (PageNo < 0) return false;
  // Every page is checked on its way to the cache: below the second map page and
  // past page 1 neither a page nor the one before it can be a multiple of either
  // span, so the divisions are spared there.
  if (PageNo > 1 && PageNo < std::min(FPFSPagesAddressed, FEAMPagesAddressed)) return false;
  if (PageNo % FPFSPagesAddressed == 0 || PageNo % FEAMPagesAddressed == 0) return true;
  const std::int64_t before = PageNo - 1;
  return before % FPFSPagesAddressed == 0 && before % FEAMPagesAddressed == 0;
}

std::int64_t TZDXFreeSpaceMapLayout::EAMPageNo(std::int64_t Index) const {
  const std::int64_t first = Index * FEAMPagesAddressed;
  return first % FPFSPagesAddressed == 0 ? first + 1 : first;
}

std::int64_t TZDXFreeSpaceMapLayout::AddPagesStep(std::int64_t TotalPageCount) const {
  if (TotalPageCount == 0) return 6;
  return std::max<std::int64_t>(TotalPageCount / 10, FPageCountInExtent);
}

std::int64_t TZDXFreeSpaceMapLayout::NextPageAtEnd(std::int64_t LastUsedPageNo) const {
  std::int64_t page = LastUsedPageNo + 1;
  while (IsSystemPage(page)) ++page;
  return page;
}

std::int64_t TZDXFreeSpaceMapLayout::ExtendStep(std::int64_t TotalPageCount,
                                                std::int64_t NewPageNo) const {
  std::int64_t step = AddPagesStep(TotalPageCount);
  if (TotalPageCount + step <= NewPageNo) step = NewPageNo - TotalPageCount + 1;
  while (IsSystemPage(TotalPageCount + step - 1)) ++step;
  return step;
}

std::int64_t TZDXFreeSpaceMapLayout::ShrinkCount(std::int64_t TotalPageCount,
                                                 std::int64_t LastUsedPageNo) const {
  const std::int64_t freeTail = TotalPageCount - LastUsedPageNo - 1;
  const std::int64_t step = AddPagesStep(TotalPageCount);
  if (freeTail < step) return 0;
  std::int64_t cut = freeTail / step * step;
  // A cut may end the file on a map page only by removing the whole file; otherwise a
  // later growth would take the map page whose partner was cut off as present.
  while (cut > 0 && cut < TotalPageCount && IsSystemPage(TotalPageCount - cut - 1)) --cut;
  return cut;
}

namespace {

// The first byte from Index on that is not 0xFF, or Size: a map filled from its start
// (a growing file's) is passed eight bytes at a time.
std::int64_t SkipFullBytes(const std::uint8_t* Data, std::int64_t Size, std::int64_t Index) {
  for (; Index + 8 <= Size; Index += 8) {
    std::uint64_t word;
    std::memcpy(&word, Data + Index, sizeof word);
    if (word != ~std::uint64_t{0}) break;
  }
  while (Index < Size && Data[Index] == 0xFF) ++Index;
  return Index;
}

}  // namespace

std::int64_t FindFirstClearBit(const std::uint8_t* Data, std::int32_t Size, std::int64_t From) {
  if (From < 0) From = 0;
  std::int64_t i = From / 8;
  if (i >= Size) return -1;
  const std::uint8_t first =
      static_cast<std::uint8_t>(~Data[i]) & static_cast<std::uint8_t>(0xFFu << (From % 8));
  if (first != 0) return i * 8 + std::countr_zero(first);
  i = SkipFullBytes(Data, Size, i + 1);
  if (i >= Size) return -1;
  return i * 8 + std::countr_zero(static_cast<std::uint8_t>(~Data[i]));
}

std::int64_t FindLastSetBit(const std::uint8_t* Data, std::int32_t Size, std::int64_t Before) {
  Before = std::min<std::int64_t>(Before, std::int64_t{Size} * 8);
  if (Before <= 0) return -1;
  for (std::int64_t i = (Before - 1) / 8; i >= 0; --i) {
    std::uint8_t used = Data[i];
    if (i == (Before - 1) / 8) used &= static_cast<std::uint8_t>(0xFFu >> (7 - (Before - 1) % 8));
    if (used != 0) return i * 8 + 7 - std::countl_zero(used);
  }
  return -1;
}

std::int64_t FindFirstOpenExtentEntry(const std::uint8_t* Data, std::int32_t Size) {
  for (std::int64_t i = SkipFullBytes(Data, Size, 0); i < Size;
       i = SkipFullBytes(Data, Size, i + 1)) {
    const std::uint8_t byte = Data[i];
    for (int entry = 0; entry < 4; ++entry) {
      if (((byte >> (2 * entry)) & 3) <= EAMExtentHasFreePage) return std::int64_t{i} * 4 + entry;
    }
  }
  return -1;
}
