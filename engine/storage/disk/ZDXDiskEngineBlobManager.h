// The BLOB manager of a disk table: stores, reads and deletes the table's BLOB
// values (BLOB, CLOB and wide CLOB fields), and keeps the values being read or
// changed for record buffers in caches.
//
// A record stores only the 6-byte id of its stored BLOB (page layouts in
// ZDXDiskEngineBlobPage.h): PageNo 0 means none was ever stored, (-1, -1) that it
// was deleted; item number 0xFFFF names an own page chain starting at PageNo, any
// other an entry of the shared BLOB page PageNo. A value of n stored bytes goes to
// a shared page when n + 24 < PageDataSize, else to a chain of
// ceil((n + 32) / PageDataSize) data pages.
//
// In a memory record buffer the 6-byte id is followed by a 32-bit cache handle
// (ZDXDiskEngineBlobCache.h). A value is read from its pages once per record
// buffer and kept until it is stored (WriteBlob), dropped (ClearBlobInRecordBuffer)
// or replaced.
//
// Everything read from pages is checked before use: a shared page as a whole, and
// an own chain as a whole (its header, locator, every list and data page: type,
// owner, range, no page twice, the counts the sizes imply) before a byte of it is
// read or a page of it is freed. Item number 255, which older files gave both to
// shared entries and read as chains, is resolved only by a form that checks out
// completely; new shared entries never get it.
//
// Writing stores the new value before the old one is deleted, so a failure leaves
// the record's stored value as it was (pages taken for the new one go back).
//
// Thread safety: none of its own; the disk table object calls it under its lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/btree/ZDXBTreePageIndex.h"
#include "engine/storage/btree/ZDXBaseNavigation.h"
#include "engine/storage/disk/ZDXDiskEngineBlobCache.h"

class TZDXBaseFieldManager;
class TZDXDiskPageManager;
class TZDXDiskRecordManager;
class TZDXFieldDef;
class TZDXPage;
struct TZDXPartialTemporaryBLOBDescriptor;
namespace rtl {
class TStream;
}

class TZDXDiskBlobManager {
 public:
  // A BLOB page index object without a tree yet (CreateBlobPageIndex or
  // LoadMetadata gives it one). The references outlive the manager.
  TZDXDiskBlobManager(TZDXDiskPageManager& PageManager, TZDXBaseFieldManager& FieldManager,
                      TZDXDiskRecordManager& RecordManager);
  // Frees any cache left (a destructor does not raise; Release reports them).
  ~TZDXDiskBlobManager();
  TZDXDiskBlobManager(const TZDXDiskBlobManager&) = delete;
  TZDXDiskBlobManager& operator=(const TZDXDiskBlobManager&) = delete;

  // The check before the manager goes: 20150 while a cache is still attached.
  void Release() const;

  void LoadMetadata(rtl::TStream& Stream);
  void SaveMetadata(rtl::TStream& Stream) const;
  void CreateBlobPageIndex();
  // Deletes the stored BLOBs of every record (walking them in physical order),
  // then empties the BLOB page index. Nothing for a table without BLOB fields.
  void Empty(std::int32_t SessionID);
  // Empty, then the index's own pages go.
  void Delete(std::int32_t SessionID);

  // Attaches a cache filled from the stored BLOB, when the field has none and
  // there is a stored BLOB. Damaged pages raise 20321 / 20322.
  void ReadBlob(std::int32_t SessionID, std::uint8_t* RecordBuffer, std::int32_t FieldNo);
  // A Modified cache is stored: the new value (when its UncompressedSize is above
  // 0), then the old one deleted; the record buffer gets the new id ((-1, -1) for
  // an empty value over a stored one) and the cache is dropped.
  void WriteBlob(std::int32_t SessionID, std::uint8_t* RecordBuffer, std::int32_t FieldNo);
  void WriteBlobs(std::int32_t SessionID, std::uint8_t* RecordBuffer);
  // Deletes the stored BLOB (a NULL field is skipped); an attached cache loses its
  // Modified flag; the id in the buffer stays.
  void DeleteBlob(std::int32_t SessionID, std::uint8_t* RecordBuffer, std::int32_t FieldNo);
  void DeleteBlobs(std::int32_t SessionID, std::uint8_t* RecordBuffer);

  // The stored bytes of the value into Stream, counts into the descriptor; a NULL
  // field gives zero counts and no bytes. 20162 when the value cannot be read.
  void CopyBlobFromRecordBufferToStream(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                                        std::int32_t FieldNo,
                                        TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                        rtl::TStream& Stream);
  // A changed value from a BLOB stream: the compressed stream's counts and every
  // byte of its underlying stream (from position 0) become the field's new
  // Modified cache; the null bit is set exactly when UncompressedSize is 0. The
  // caller passes only a stream that was changed.
  void CopyBlobFromStreamToRecordBuffer(std::uint8_t* RecordBuffer, std::int32_t FieldNo,
                                        std::int32_t NumBlocks, std::int64_t UncompressedSize,
                                        rtl::TStream& StoredBytes);
  // Drops the field's cache unless it is Modified and ForceClear is False.
  void ClearBlobInRecordBuffer(std::uint8_t* RecordBuffer, std::int32_t FieldNo, bool ForceClear);
  // Every BLOB field's.
  void ClearBlobsInRecordBuffer(std::uint8_t* RecordBuffer, bool ForceClear);
  // The cache's counts, stored size and bytes (not copied; valid while the cache
  // lives); a NULL field gives zeros and nullptr. 20291 when not readable.
  void GetDirectBlobInfoFromRecordBuffer(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                                         std::int32_t FieldNo,
                                         TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                         std::uint8_t*& pBlobData);
  // A new Modified cache from the descriptor and CompressedSize bytes of pBlobData;
  // the null bit is set exactly when CompressedSize is 0.
  void SetDirectBlobInfoFromRecordBuffer(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                                         std::int32_t FieldNo,
                                         const TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                         const std::uint8_t* pBlobData);

  // The field's live cache, or nullptr (none, or a stale handle).
  TZDXDiskBLOBCache* FindCache(const std::uint8_t* RecordBuffer, std::int32_t FieldNo) const;
  // The stored BLOB id of the field in a memory record buffer.
  TZDXPageItemID GetBlobID(const std::uint8_t* RecordBuffer, std::int32_t FieldNo) const;
  // Every page a stored BLOB occupies (its shared page, or its chain's data and
  // list pages), after the same checks as reading; for integrity checks.
  std::vector<std::int32_t> GetBlobPages(std::int32_t SessionID, const TZDXPageItemID& BlobID);
  std::int32_t CacheCount() const { return FBlobCacheList.Count(); }
  TZDXBTreeBlobPageIndex& BlobPageIndex() { return *FBlobPageIndex; }

 private:
  // An own chain as read and checked: header, data pages in order, and the list
  // pages that are not data pages.
  struct TChain {
    std::int32_t NumBlocks = 0;
    std::int64_t DataSize = 0;
    std::int64_t UncompressedSize = 0;
    std::vector<std::int32_t> DataPages;
    std::vector<std::int32_t> ListPages;
  };
  enum class TForm { Shared, Chain };

  const TZDXFieldDef& BlobField(std::int32_t FieldNo) const;
  bool IsNull(const std::uint8_t* RecordBuffer, std::int32_t FieldNo) const;
  void SetNull(std::uint8_t* RecordBuffer, std::int32_t FieldNo, bool Null) const;
  void SetBlobID(std::uint8_t* RecordBuffer, std::int32_t FieldNo, const TZDXPageItemID& ID) const;
  std::uint32_t GetHandle(const std::uint8_t* RecordBuffer, std::int32_t FieldNo) const;
  void SetHandle(std::uint8_t* RecordBuffer, std::int32_t FieldNo, std::uint32_t Handle) const;
  // Drops whatever cache the field has and attaches Cache.
  TZDXDiskBLOBCache* Attach(std::uint8_t* RecordBuffer, std::int32_t FieldNo,
                            std::unique_ptr<TZDXDiskBLOBCache> Cache);
  void Drop(std::uint8_t* RecordBuffer, std::int32_t FieldNo);
  // The field's cache, read from the stored BLOB when missing; nullptr when there
  // is nothing stored.
  TZDXDiskBLOBCache* CacheOrRead(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                                 std::int32_t FieldNo);
  static bool HasStoredBlob(const TZDXPageItemID& ID) { return ID.PageNo != 0 && ID.PageNo != -1; }

  // A page of this table's BLOBs, type 11 (20153 otherwise), 20321 for another
  // table's page or a number outside the file.
  TZDXPage* GetBlobPage(std::int32_t SessionID, std::int32_t PageNo, bool Chain);
  TZDXPage* NewBlobPage(std::int32_t SessionID);
  bool IsOwnPage(const TZDXPage& Page) const;
  void CheckPageNo(std::int32_t PageNo, bool Chain) const;
  // The file's page count, read again from the file when Wanted is not below the
  // count last known.
  std::int64_t FilePageCount(std::int64_t Wanted) const;
  // How a stored id is to be read: by its item number; 255 by the form that
  // checks out (the chain-head test breaking a tie). Raises 20321 when neither
  // does; an error that says nothing about the form (a failed or undecryptable
  // page read, a lock) is raised as it is, before anything is read or freed.
  TForm ResolveForm(std::int32_t SessionID, const TZDXPageItemID& ID);
  bool SharedEntryExists(std::int32_t SessionID, const TZDXPageItemID& ID);
  bool LooksLikeChainHead(std::int32_t SessionID, std::int32_t PageNo);
  void ReadChain(std::int32_t SessionID, std::int32_t PageNo, TChain& Chain);

  void ReadStored(std::int32_t SessionID, const TZDXPageItemID& ID, TZDXDiskBLOBCache& Cache);
  void DeleteStored(std::int32_t SessionID, const TZDXPageItemID& ID);
  TZDXPageItemID StoreShared(std::int32_t SessionID, const TZDXDiskBLOBCache& Cache);
  TZDXPageItemID StoreChain(std::int32_t SessionID, const TZDXDiskBLOBCache& Cache);

  TZDXDiskPageManager& LPageManager;
  TZDXBaseFieldManager& LFieldManager;
  TZDXDiskRecordManager& LRecordManager;
  TZDXDiskBLOBCacheTable FBlobCacheList;
  std::unique_ptr<TZDXBTreeBlobPageIndex> FBlobPageIndex;
};
