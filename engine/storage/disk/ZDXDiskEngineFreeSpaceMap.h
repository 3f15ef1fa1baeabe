// Arithmetic of the free-space maps of a database file: where the map pages stand, which
// bit of which map page speaks for a page or an extent, which pages are map ("system")
// pages, and how far the file grows or shrinks at a time.
//
// Two kinds of map page live among the ordinary pages:
// - PFS pages, one bit per page (1 = in use). PFS page k stands at page k x P and covers
//   pages k x P .. (k + 1) x P - 1, with P = PageDataSize x 8. Bit b of data byte i of
//   PFS page k stands for page k x P + i x 8 + b (least significant bit first).
// - EAM pages, two bits per extent of PageCountInExtent pages (3 = every page of the
//   extent in use; 1 = the extent has a free page; 0 = never set; 2 is never written
//   and reads as full). EAM page k covers E x PageCountInExtent pages from
//   k x E x PageCountInExtent, with E = PageDataSize x 4, and stands at the first of them,
//   or one page further on when that position is a PFS page. Extent x is entry x mod E
//   of EAM page x div E, in data byte (x mod E) div 4 at bit shift 2 x (x mod 4).
// Map pages are never handed out, and the header's LastUsedPageNo never names one.
//
// Everything here is a pure function of the page data size and the extent size;
// intermediate products are 64-bit, so no stored size can make them overflow.
//
// Thread safety: immutable after construction; any thread may use a layout.
#pragma once

#include <cstdint>

// Values of an EAM entry.
constexpr std::uint8_t EAMExtentNeverSet = 0;
constexpr std::uint8_t EAMExtentHasFreePage = 1;
constexpr std::uint8_t EAMExtentFull = 3;

class TZDXFreeSpaceMapLayout {
 public:
  // Requires PageDataSize >= 1 and PageCountInExtent >= 1 (a stored header is checked
  // before a layout is made of it).
  TZDXFreeSpaceMapLayout(std::int32_t PageDataSize, std::int32_t PageCountInExtent);

  std::int32_t PageDataSize() const { return FPageDataSize; }
  std::int32_t PageCountInExtent() const { return FPageCountInExtent; }
  // P: pages one PFS page covers.
  std::int64_t PFSPagesAddressed() const { return FPFSPagesAddressed; }
  // E: extents one EAM page covers.
  std::int64_t EAMExtentsAddressed() const { return FEAMExtentsAddressed; }
  // E x PageCountInExtent: pages one EAM page covers.
  std::int64_t EAMPagesAddressed() const { return FEAMPagesAddressed; }

  // True for a PFS or EAM page position: a multiple of P, a multiple of
  // E x PageCountInExtent, or one past a position that is a multiple of both.
  bool IsSystemPage(std::int64_t PageNo) const;

  // Index of the PFS / EAM page covering PageNo (PageNo >= 0) and the page number at which
  // map page Index stands.
  std::int64_t PFSPageIndex(std::int64_t PageNo) const { return PageNo / FPFSPagesAddressed; }
  std::int64_t EAMPageIndex(std::int64_t PageNo) const { return PageNo / FEAMPagesAddressed; }
  std::int64_t PFSPageNo(std::int64_t Index) const { return Index * FPFSPagesAddressed; }
  std::int64_t EAMPageNo(std::int64_t Index) const;

  // Place of PageNo's bit in the data area of its PFS page.
  std::int32_t PFSByte(std::int64_t PageNo) const {
    return static_cast<std::int32_t>((PageNo % FPFSPagesAddressed) / 8);
  }
  static std::uint8_t PFSMask(std::int64_t PageNo) {
    return static_cast<std::uint8_t>(1u << (PageNo % 8));
  }
  // Place of the entry of PageNo's extent in the data area of its EAM page.
  std::int32_t EAMByte(std::int64_t PageNo) const {
    return static_cast<std::int32_t>(((PageNo / FPageCountInExtent) % FEAMExtentsAddressed) / 4);
  }
  int EAMShift(std::int64_t PageNo) const {
    return static_cast<int>(2 * ((PageNo / FPageCountInExtent) % 4));
  }
  // First page of extent Extent.
  std::int64_t ExtentFirstPage(std::int64_t Extent) const { return Extent * FPageCountInExtent; }

  // Pages the file grows or shrinks by at a time: 6 for a file without pages, otherwise
  // the larger of a tenth of the file and one extent.
  std::int64_t AddPagesStep(std::int64_t TotalPageCount) const;

  // The page an allocation at the end hands out: the first page after LastUsedPageNo
  // that is not a map page.
  std::int64_t NextPageAtEnd(std::int64_t LastUsedPageNo) const;
  // Pages the file grows by so that it holds page NewPageNo: at least AddPagesStep, and
  // more while the new last page would be a map page (a file never ends on one, so the
  // map pages that cover its tail always exist).
  std::int64_t ExtendStep(std::int64_t TotalPageCount, std::int64_t NewPageNo) const;
  // Pages a release may cut off the end of a file whose highest used page is
  // LastUsedPageNo: whole steps of AddPagesStep of the free tail, fewer when the cut would
  // leave the file ending on a map page; 0 when the free tail is shorter than a step.
  std::int64_t ShrinkCount(std::int64_t TotalPageCount, std::int64_t LastUsedPageNo) const;

 private:
  std::int32_t FPageDataSize;
  std::int32_t FPageCountInExtent;
  std::int64_t FPFSPagesAddressed;
  std::int64_t FEAMExtentsAddressed;
  std::int64_t FEAMPagesAddressed;
};

// Searches of a map page's data area (Size bytes). Each answers -1 when nothing is found.
// The first clear bit numbered From or higher, bytes from the first, bits least
// significant first; bytes of 0xFF are passed over whole.
std::int64_t FindFirstClearBit(const std::uint8_t* Data, std::int32_t Size, std::int64_t From = 0);
// The last set bit numbered below Before, bytes from the last, bits most significant
// first; zero bytes are passed over whole.
std::int64_t FindLastSetBit(const std::uint8_t* Data, std::int32_t Size, std::int64_t Before);
// The first EAM entry whose value is 0 or 1 (an extent that may have a free page).
std::int64_t FindFirstOpenExtentEntry(const std::uint8_t* Data, std::int32_t Size);
