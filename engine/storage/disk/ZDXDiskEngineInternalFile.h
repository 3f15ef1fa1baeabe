// Internal files: the disk engine's own small files kept inside the database file.
//
// An internal file is a chain of pages of one page type, linked by the page header's
// NextPageNo. The first page's data area opens with a 10-byte data header:
//
//   0  1  header size (10)
//   1  4  Size              content bytes stored in the chain (compressed size when
//                           compressed)
//   5  4  UncompressedSize  content bytes before compression (transacted files; 0 in
//                           direct files)
//   9  1  CompressionAlgorithm (TZDXCompressionAlgorithm; 0 = none)
//
// Content position p lies in chain page (p + 10) div PageDataSize at data offset
// (p + 10) mod PageDataSize; a file of Size bytes has max(1, ceil((Size + 10) /
// PageDataSize)) pages. Every page of a chain carries the chain's start page number
// as its header ObjectID, so a link into another structure's pages is recognised.
//
// Two kinds:
// - TZDXInternalDBTransactedAccessFile reads and writes through the session page
//   cache: its changes belong to the session's change set and reach the file with
//   it. Its content is read and written whole, optionally compressed as a whole.
// - TZDXInternalDBDirectAccessFile reads and writes its pages straight to the file
//   (region I/O past cache, encryption and commit); its bytes are the targets of
//   byte-range locks shared by all processes. Its pages are created and released
//   through the system session -2 of the page cache, stored plain even in an
//   encrypted database; the system session's changes must be applied before any
//   other process (or any direct read) can see a new file.
//
// Chains read from the file are never trusted: every walk checks each page's type
// and owner and visits a page at most once, so a cycle or a link into a foreign
// structure raises an engine error instead of looping or freeing pages the file does
// not own; a damaged chain is never freed in part.
//
// Thread safety: none of their own; the disk database object's lock serialises calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/foundation/ZDXCompression.h"
#include "platform/os/ByteRangeLocks.h"

class TZDXDiskPageManager;
class TZDXPage;

// The data header at the start of the first page's data area.
struct TZDXInternalFileDataHeader {
  static constexpr int Size = 10;
  std::uint8_t HeaderSize = Size;
  std::int32_t ContentSize = 0;
  std::int32_t UncompressedSize = 0;
  std::uint8_t CompressionAlgorithm = acaNone;
  void Load(const std::uint8_t* Source);
  void Store(std::uint8_t* Dest) const;
};

// The number of chain pages holding ContentSize bytes with data areas of PageDataSize.
std::int32_t InternalFilePagesFor(std::int64_t ContentSize, std::uint16_t PageDataSize);

// The most bytes StoredSize bytes compressed with Algorithm can decode to.
std::int64_t MaxDecompressedSize(TZDXCompressionAlgorithm Algorithm, std::int32_t StoredSize);

class TZDXInternalDBTransactedAccessFile {
 public:
  // Closed (StartPageNo -1). PageManager is not owned and outlives the file.
  TZDXInternalDBTransactedAccessFile(TZDXDiskPageManager* PageManager, std::uint16_t PageTypeID);
  TZDXInternalDBTransactedAccessFile(const TZDXInternalDBTransactedAccessFile&) = delete;
  TZDXInternalDBTransactedAccessFile& operator=(const TZDXInternalDBTransactedAccessFile&) = delete;

  // Adds the start page in SessionID's change set with an empty data header and opens
  // the file. 30383 when the file is open.
  void CreateFile(std::int32_t SessionID);
  // Opens the file at StartPageNo (-1 keeps the start page it has).
  void OpenFile(std::int32_t StartPageNo);
  void CloseFile() { FStartPageNo = -1; }
  // Walks and checks the whole chain from StartPageNo (-1: the open file's), then hands
  // every page to the page cache's RemovePage and closes the file. A damaged chain
  // raises 20300 and releases nothing.
  void DeleteFile(std::int32_t SessionID, std::int32_t StartPageNo = -1);

  // The data header of the first page; FileWasChanged: the page image was read again
  // from the file (another process may have changed the file).
  void GetFileSize(std::int32_t SessionID, std::int32_t& Size, std::int32_t& DecompressedSize,
                   TZDXCompressionAlgorithm& CompressionAlgorithm, bool& FileWasChanged,
                   bool SyncronizeAllowed);
  // The content size before compression.
  std::int32_t GetSize(std::int32_t SessionID);
  // Resizes the chain to hold NewSize stored bytes and records the sizes and the
  // algorithm. Growth appends pages; shrinking cuts the chain after its new last page
  // and releases the pages behind it.
  void SetFileSize(std::int32_t SessionID, std::int32_t NewSize, std::int32_t DecompressedSize,
                   TZDXCompressionAlgorithm CompressionAlgorithm);
  // The first Count content bytes (decompressed when the file is compressed). 30387
  // when Count exceeds the content, 30388 when the chain holds fewer bytes than its
  // header says, 20189 when decompression fails.
  void ReadFile(std::int32_t SessionID, void* Buffer, std::int32_t Count, bool SynchronizeAllowed);
  // GetFileSize, then ReadFile of the whole content into Content (its size decompressed
  // when compressed), with their checks and errors, the start page looked at once: a
  // plain content on that page alone is copied from the page in hand; any other is read
  // by ReadFile, synchronizing only where the start page was read again. A table's
  // counters, read under every shared lock where other processes write, are such a
  // file. False, with Content untouched, when the size is beyond MaxCount (nothing is
  // allocated for it). FileWasChanged as GetFileSize answers it.
  bool ReadWholeFile(std::int32_t SessionID, std::int32_t MaxCount, std::vector<std::uint8_t>& Content,
                     bool& FileWasChanged, bool SynchronizeAllowed);
  // The whole content (decompressed), its sizes checked against the chain and the
  // codec's greatest ratio before anything is allocated for them; a compressed
  // content must decode to exactly its claimed size (20189 otherwise, also when the
  // memory for it cannot be had).
  std::vector<std::uint8_t> ReadAll(std::int32_t SessionID, bool SynchronizeAllowed);
  // The same into Content.
  void ReadAll(std::int32_t SessionID, bool SynchronizeAllowed, std::vector<std::uint8_t>& Content);
  // The file as stored: its data header followed by its stored bytes, checked as
  // ReadAll checks them, the content not decoded: equal images hold equal contents.
  // Image's memory is used again where it is large enough.
  void ReadImage(std::int32_t SessionID, bool SynchronizeAllowed, std::vector<std::uint8_t>& Image);
  // The content of an image ReadImage read (20189 when it does not decode to its size).
  static std::vector<std::uint8_t> ContentOfImage(std::span<const std::uint8_t> Image);
  // Replaces the whole content by Count bytes, compressed with Algorithm and
  // CompressionMode unless Algorithm is acaNone or Count is 0 (20187 when compression
  // fails).
  void WriteFile(std::int32_t SessionID, const void* Buffer, std::int32_t Count,
                 TZDXCompressionAlgorithm Algorithm, std::uint8_t CompressionMode);
  // Rewrites the start page's page header and an empty data header (UncompressedSize
  // kept) even when the page fails its CRC check; repair uses it. The page is not
  // flagged dirty: the next write of the file stores it. 20301 when closed.
  void InitFileHeader(std::int32_t SessionID);
  // The byte lock of byte 0 of the start page.
  bool LockFile();
  bool UnlockFile();

  TZDXDiskPageManager* PageManager() const { return LPageManager; }
  std::int32_t StartPageNo() const { return FStartPageNo; }
  std::uint16_t PageTypeID() const { return FPageTypeID; }

 private:
  void CheckOpened(const char* Operation) const;
  // The page numbers of the whole chain, checked (20300 on damage). At least
  // MinPages must exist.
  std::vector<std::int32_t> Chain(std::int32_t SessionID, bool SynchronizeAllowed,
                                  std::int32_t MinPages);
  // Gets a chain page (held) and checks its type and owner; Hop names it in errors.
  TZDXPage* GetChainPage(std::int32_t SessionID, std::int32_t PageNo, std::int32_t Hop,
                         bool SynchronizeAllowed);
  // SetFileSize answering the resulting chain.
  std::vector<std::int32_t> Resize(std::int32_t SessionID, std::int32_t NewSize,
                                   std::int32_t DecompressedSize,
                                   TZDXCompressionAlgorithm CompressionAlgorithm);
  // The chain, checked to hold the header's Size (before anything is allocated for it).
  std::vector<std::int32_t> StoredChain(std::int32_t SessionID, bool SynchronizeAllowed,
                                        const TZDXInternalFileDataHeader& Header);
  // The first Count stored bytes from the chain Pages.
  void ReadStored(std::int32_t SessionID, bool SynchronizeAllowed,
                  const TZDXInternalFileDataHeader& Header, const std::vector<std::int32_t>& Pages,
                  std::uint8_t* Target, std::int32_t Count);
  // The decompressed content of a compressed file (see ReadAll).
  std::vector<std::uint8_t> Decompressed(std::int32_t SessionID, bool SynchronizeAllowed,
                                         const TZDXInternalFileDataHeader& Header);
  // What the header's ContentSize stored bytes Stored decode to (see ReadAll).
  static std::vector<std::uint8_t> Decoded(const TZDXInternalFileDataHeader& Header,
                                           std::span<const std::uint8_t> Stored);
  // 30394 when a compressed file's claimed size is beyond what its stored bytes can
  // decode to.
  void CheckUncompressedClaim(const TZDXInternalFileDataHeader& Header) const;
  // 30394 when the header's Size needs more room than Pages chain pages give.
  void CheckContentFits(const TZDXInternalFileDataHeader& Header, std::size_t Pages) const;
  TZDXInternalFileDataHeader ReadDataHeader(std::int32_t SessionID, bool SynchronizeAllowed,
                                            bool& Reloaded);
  // The data header at the start of the first page's data, checked (30394 when damaged).
  TZDXInternalFileDataHeader CheckedDataHeader(const std::uint8_t* FirstPageData) const;

  TZDXDiskPageManager* LPageManager;
  std::int32_t FStartPageNo = -1;
  std::uint16_t FPageTypeID;
};

class TZDXInternalDBDirectAccessFile {
 public:
  // Closed, working size 0, no pages. PageManager is not owned and outlives the file.
  TZDXInternalDBDirectAccessFile(TZDXDiskPageManager* PageManager, std::uint16_t PageTypeID);
  TZDXInternalDBDirectAccessFile(const TZDXInternalDBDirectAccessFile&) = delete;
  TZDXInternalDBDirectAccessFile& operator=(const TZDXInternalDBDirectAccessFile&) = delete;

  // Adds the pages for Size zero bytes under the system session (stored plain), links
  // them and opens the file. The pages reach the file when the system session's
  // changes are applied. 20157 when the file is open.
  void CreateFile(std::int32_t Size);
  // Opens the file at StartPageNo (-1: the start page it has) and loads its page list
  // from the file; a damaged chain raises 20155 (page type) or 30390.
  void OpenFile(std::int32_t StartPageNo);
  void CloseFile();
  // Reads and checks the whole chain straight from the file, then hands every page to
  // RemovePage of the system session and closes the file; a damaged chain releases
  // nothing.
  void DeleteFile(std::int32_t StartPageNo = -1);

  // The Size of the data header, read from the file at every call.
  std::int32_t GetSize();
  // Count bytes at content position Position, straight from / to the file. Reading
  // past the working size raises 20159; writing past the size stored in the file
  // raises 20158.
  void ReadBuffer(void* Buffer, std::int32_t Count, std::int32_t Position);
  void WriteBuffer(const void* Buffer, std::int32_t Count, std::int32_t Position);

  // The whole-file lock: byte 0 of the start page (its first page-header byte).
  bool LockFile();
  bool UnlockFile();
  // Whether anyone, this object included, holds the whole-file lock (True also when
  // that cannot be told).
  bool IsFileLocked();
  // Byte locks of content position ByteNo (0 .. size - 1; 20159 outside); one attempt,
  // never waiting.
  bool LockByte(std::int32_t ByteNo);
  bool UnlockByte(std::int32_t ByteNo);
  bool IsByteLocked(std::int32_t ByteNo);
  // Whether any byte of ByteCount bytes from ByteNo is locked (by anyone, this object
  // included); False for ByteCount <= 0.
  bool IsRegionLocked(std::int32_t ByteNo, std::int32_t ByteCount);
  // True when nobody holds the whole-file lock nor a lock on any byte of Regions
  // (content positions and counts), told by one look at the start page
  // (TZDXDiskPageManager::PageRegionsFreeInOneLook). False when that could not tell,
  // also for a region outside the start page: the caller then probes each itself.
  // WithTablesByte: nobody holds the database's tables byte either, told by the same
  // look (its span then runs from that byte).
  bool FreeOfLocksInOneLook(const os::TLockRange* Regions, std::size_t Count, bool WithTablesByte = false);

  TZDXDiskPageManager* PageManager() const { return LPageManager; }
  std::int32_t StartPageNo() const { return FStartPageNo; }
  // The size the page list was loaded for.
  std::int32_t FileSize() const { return FFileSize; }
  const std::vector<std::int32_t>& FilePages() const { return FFilePages; }

 private:
  void CheckOpened(const char* Operation) const;
  // Page number and byte offset within the page (header included) of content position
  // P; Inclusive allows P = size (the end). 20159 outside.
  void Seek(std::int32_t P, std::int32_t& PageNo, std::uint16_t& Offset, bool Inclusive) const;
  // Reads the chain from StartPageNo straight from the file, checking every page.
  std::vector<std::int32_t> ReadChain(std::int32_t StartPageNo, std::int32_t Pages);
  std::int32_t ReadSizeAt(std::int32_t StartPageNo);

  TZDXDiskPageManager* LPageManager;
  std::int32_t FStartPageNo = -1;
  std::uint16_t FPageTypeID;
  std::int32_t FFileSize = 0;
  std::vector<std::int32_t> FFilePages;
};
