// The temporary database, its tables and record manager.
#include "engine/storage/temp/ZDXTempEngine.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/foundation/ZDXCompressionBLOBStream.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/table/ZDXBaseEngineConstraintManager.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/table/ZDXBaseEngineTableInternal.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/table/ZDXLocalBLOBStream.h"
#include "engine/storage/temp/ZDXTempRecordCoding.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"

using zdxtable::InTransaction;
using zdxtable::SessionOf;
using zdxtable::TableLock;

namespace {

// A local BLOB stream over a spill stream holding a copy of the CompressedSize
// bytes at Source's position (a new empty BLOB when Source is nullptr).
std::unique_ptr<TZDXLocalBLOBStream> NewBLOBStream(const TZDXBLOBDescriptor& Descriptor,
                                                   TZDXSpillStream* Source,
                                                   std::int64_t CompressedSize,
                                                   bool DisableTempFiles, TZDXCursor* Cursor,
                                                   TZDXBLOBOpenMode OpenMode,
                                                   std::int32_t FieldNo) {
  // The copy goes into a spill stream of its own, so the returned stream reads and changes that
  // copy and never the table's BLOB file. A null Source or a size of zero leaves the holder empty.
  auto holder = std::make_unique<TZDXSpillStream>(DisableTempFiles, ZDXTempEngineMemoryLimit());
  if (Source != nullptr && CompressedSize > 0) holder->CopyFrom(*Source, CompressedSize);
  // Rewinds the holder so the compressed stream sees the copied bytes from offset 0.
  holder->Seek(0, rtl::soBeginning);
  auto blob =
      std::make_unique<TZDXCompressedBLOBStream>(*holder, Descriptor, Source == nullptr, false);
  // The local stream takes both the holder and the compressed stream that refers to it, so the
  // holder lives as long as the stream that reads it.
  return std::make_unique<TZDXLocalBLOBStream>(std::move(holder), std::move(blob), Cursor,
                                               OpenMode, FieldNo);
}

// Builds the compression settings from the field's definition and throws on a block size of zero
// or less. Block count and uncompressed size are left as the descriptor's defaults, so a caller
// opening a stored value fills them in from the value's header.
TZDXBLOBDescriptor DescriptorOf(const TZDXFieldDef& Def) {
  TZDXBLOBDescriptor d;
  d.BlockSize = Def.BLOBBlockSize();
  if (d.BlockSize <= 0) throw EZDXException(ZDXErrMemBlobBlockSizeZero);
  d.CompressionAlgorithm = Def.BLOBCompressionAlgorithm();
  d.CompressionMode = Def.BLOBCompressionMode();
  return d;
}

}  // namespace

// --- TZDXTemporaryRecordManager ------------------------------------------------------

TZDXTemporaryRecordManager::TZDXTemporaryRecordManager(std::int32_t RecordBufferSize,
                                                       std::int32_t AllocRecordsBy,
                                                       bool DisableTempFiles)
    : FAllocRecordsBy(AllocRecordsBy > 0 ? AllocRecordsBy : 1),
      FDisableTempFiles(DisableTempFiles) {
  // Checked before the division below, which would otherwise divide by zero.
  if (RecordBufferSize <= 0) throw EZDXException(ZDXErrTempRecordSizeZero);
  FRecordBufferSize = RecordBufferSize;
  // Record numbers below this count are packed into memory blocks and later ones go to the record
  // file, unless temp files are disabled. For example, a 64 MiB limit with 256-byte records keeps
  // records 0 to 262143 in memory.
  FMaxCachedRecordCount = ZDXTempEngineMemoryLimit() / RecordBufferSize;
  // Free space MakeRoom keeps in the current block before each pack, so a record packed at
  // FBlockUsed never runs past its block.
  FPackedBound = static_cast<std::int64_t>(ZDXPackedRecordBound(static_cast<std::size_t>(RecordBufferSize)));
}

// Frees every block, keeping none: KeepFirst is false.
TZDXTemporaryRecordManager::~TZDXTemporaryRecordManager() {
  // A destructor never raises: what freeing finds goes to the memory manager.
  FreeBlocks(true, false);
}

void TZDXTemporaryRecordManager::FreeBlocks(bool NoThrow, bool KeepFirst) {
  // After a small fill a small block stays for the next one, as the places do:
  // a kept query's look-up fills its emptied result table with a row or a few
  // again. A first block made bigger than that is made small once.
  const std::int64_t small = std::max(FPackedBound, kKeptBlockBytes);
  // The first block is kept only when it is the only block and no more than `small` bytes of it
  // are used. For example, a table that held three rows in one block keeps that block for the next
  // fill.
  std::size_t kept = KeepFirst && FBlocks.size() == 1 && FBlocks[0] != nullptr && FBlockUsed <= small ? 1 : 0;
  // The places and the fill position go first: should freeing raise (the memory
  // manager found an overrun), no place may point into a block made or freed here.
  // The places of a few records stay for the next fill (a kept query's look-up
  // fills its emptied result table again at every run); a long list goes with
  // the records it placed.
  if (FPlaces.capacity() > kKeptPlaces)
    std::vector<std::uint64_t>().swap(FPlaces);
  else
    FPlaces.clear();
  // With the fill position at block 0 and offset 0, the next MakeRoom starts over at the kept
  // block, or allocates a new first block when none is kept.
  FBlockAt = 0;
  FBlockUsed = 0;
  // A kept block bigger than `small` is replaced by a new block of exactly `small` bytes. If that
  // allocation throws, `kept` drops to 0 and the loop below frees the big block as well.
  if (kept == 1 && FBlockCapacity[0] > small) {
    std::uint8_t* smaller = nullptr;
    try {
      smaller = MemoryManager.GetMemAs<std::uint8_t>(small);
    } catch (...) {
      kept = 0;
    }
    if (smaller != nullptr) {
      std::swap(smaller, FBlocks[0]);
      FBlockCapacity[0] = small;
      MemoryManager.FreeAndNillMem(smaller);
    }
  }
  // Frees every block from `kept` on. The no-throw path is for the destructor; otherwise a null
  // entry is skipped and a failure raises.
  for (std::size_t b = kept; b < FBlocks.size(); ++b) {
    std::uint8_t*& block = FBlocks[b];
    if (NoThrow)
      MemoryManager.FreeAndNillMemNoThrow(block);
    else if (block != nullptr)
      MemoryManager.FreeAndNillMem(block);
  }
  // Both vectors are cut to the same length, so block b's capacity stays at index b.
  FBlocks.resize(kept);
  FBlockCapacity.resize(kept);
}

// Counts memory blocks by capacity, not by bytes used, plus the place list's capacity. The record
// file's bytes are not included.
std::int64_t TZDXTemporaryRecordManager::HeldBytes() const {
  std::int64_t bytes = 0;
  for (const std::int64_t capacity : FBlockCapacity) bytes += capacity;
  return bytes + static_cast<std::int64_t>(FPlaces.capacity() * sizeof(std::uint64_t));
}

// Drops every record: the count goes first, then the blocks, keeping a small first block, then the
// record file.
void TZDXTemporaryRecordManager::Empty(std::int32_t) {
  // Every change of the records is a new table state: cursors keep index places
  // and plans only for the state they were taken at.
  IncTableState();
  FRecordCount = 0;
  // FreeBlocks may raise here; the count is already zero by then, so no record can be read from a
  // freed block.
  FreeBlocks(false, true);
  FRecordFile.reset();
}

// On return, FBlocks[FBlockAt] has at least FPackedBound bytes free past FBlockUsed. A block left
// from before a Truncate is reused before any new block is allocated. Every block holds at least
// FPackedBound bytes, because of the max below and the `small` size in FreeBlocks, so a reused
// block always fits one record.
void TZDXTemporaryRecordManager::MakeRoom() {
  if (FBlockAt < FBlocks.size() && FBlockUsed + FPackedBound <= FBlockCapacity[FBlockAt]) return;
  const std::size_t b = FBlocks.empty() ? 0 : FBlockAt + 1;
  if (b == FBlocks.size()) {
    // The first block has room for FAllocRecordsBy records at full size, each next
    // one twice the one before, up to about 1 MiB: a small result costs little and
    // a big one few blocks.
    constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;
    // For example, FAllocRecordsBy 10 with 200-byte records gives a first block of 2000 bytes,
    // then 4000, 8000 and so on, up to 1 MiB.
    const std::int64_t wanted =
        b == 0 ? std::int64_t{FAllocRecordsBy} * FRecordBufferSize : 2 * FBlockCapacity[b - 1];
    const std::int64_t size = std::max(FPackedBound, std::min(kBlockBytes, wanted));
    // Reserving both vectors before allocating means neither push_back can throw once the memory
    // is taken, so the two vectors never differ in length.
    FBlocks.reserve(b + 1);
    FBlockCapacity.reserve(b + 1);
    FBlocks.push_back(MemoryManager.GetMemAs<std::uint8_t>(size));
    FBlockCapacity.push_back(size);
  }
  // A reused block is written over from offset 0; the records that were in it were cut off by
  // Truncate.
  FBlockAt = b;
  FBlockUsed = 0;
}

// Stores a copy of RecordBuffer as the next record number and reports any failure as false instead
// of throwing. Record numbers from 2^48 on are refused.
bool TZDXTemporaryRecordManager::AddRecord(std::int32_t, std::uint8_t* RecordBuffer,
                                           TZDXPageItemID& RecordID) {
  try {
    const std::int64_t no = FRecordCount;
    if (no >= (std::int64_t{1} << 48)) return false;
    // For example, with FMaxCachedRecordCount 1000 and 200-byte records, record 1005 goes to byte
    // 5 * 200 = 1000 of the record file.
    if (FDisableTempFiles || no < FMaxCachedRecordCount) {
      MakeRoom();
      // Packed past the bytes in use: a failed append leaves nothing counted.
      const std::size_t bytes = ZDXPackRecord(RecordBuffer, static_cast<std::size_t>(FRecordBufferSize),
                                              FBlocks[FBlockAt] + FBlockUsed);
      // A place packs the block index above kPlaceBlockShift and the byte offset within the block
      // below it. ReadRecord and Truncate split it the same way.
      FPlaces.push_back((static_cast<std::uint64_t>(FBlockAt) << kPlaceBlockShift) |
                        static_cast<std::uint64_t>(FBlockUsed));
      FBlockUsed += static_cast<std::int64_t>(bytes);
    } else {
      if (!FRecordFile) FRecordFile = std::make_unique<TZDXEncryptedSpillFile>();
      FRecordFile->WriteAt((no - FMaxCachedRecordCount) * FRecordBufferSize, RecordBuffer,
                           FRecordBufferSize, ZDXErrTempWritingRecord.Code);
    }
    // The ID and the count change only after the record is stored, so a failed store leaves the
    // table as it was.
    RecordID = RecordIDOf(no);
    ++FRecordCount;
    IncTableState();
    return true;
  } catch (...) {
    return false;
  }
}

// Cuts the table back to its first Count records; a Count not below the current count changes
// nothing. Blocks past the new fill position stay allocated, and MakeRoom reuses them.
void TZDXTemporaryRecordManager::Truncate(std::int64_t Count) {
  if (Count >= FRecordCount) return;
  IncTableState();
  FRecordCount = Count;
  if (Count < static_cast<std::int64_t>(FPlaces.size())) {
    // The next append takes the place of the first record cut off.
    const std::uint64_t place = FPlaces[static_cast<std::size_t>(Count)];
    // For example, cutting to 5 records when record 5 sat in block 1 at offset 300 makes the next
    // pack write at block 1, offset 300.
    FBlockAt = static_cast<std::size_t>(place >> kPlaceBlockShift);
    FBlockUsed = static_cast<std::int64_t>(place & ((std::uint64_t{1} << kPlaceBlockShift) - 1));
    FPlaces.resize(static_cast<std::size_t>(Count));
  }
  if (FRecordFile) {
    // For example, with 1000 cached records, Count 1200 keeps 200 records in the file and Count
    // 500 keeps none.
    const std::int64_t inFile = std::max<std::int64_t>(0, Count - FMaxCachedRecordCount);
    FRecordFile->Truncate(inFile * FRecordBufferSize, ZDXErrTempWritingRecord.Code);
  }
}

// Only the place list is reserved, and only for the records that will live in memory. It never
// shrinks, and a count past 2^48 is ignored just as AddRecord would refuse it.
void TZDXTemporaryRecordManager::Reserve(std::int64_t Count) {
  const std::int64_t inMemory = FDisableTempFiles ? Count : std::min(Count, FMaxCachedRecordCount);
  if (inMemory <= FRecordCount || inMemory > (std::int64_t{1} << 48)) return;
  FPlaces.reserve(static_cast<std::size_t>(inMemory));
}

void TZDXTemporaryRecordManager::ReadRecord(std::int64_t RecordNo, std::uint8_t* Buffer) {
  if (FDisableTempFiles || RecordNo < FMaxCachedRecordCount) {
    // The in-memory path checks against the place list, which holds exactly the in-memory records.
    if (RecordNo < 0 || RecordNo >= static_cast<std::int64_t>(FPlaces.size()))
      throw EZDXException(ZDXErrTempRetrievingRecord);
    const std::uint64_t place = FPlaces[static_cast<std::size_t>(RecordNo)];
    ZDXUnpackRecord(FBlocks[static_cast<std::size_t>(place >> kPlaceBlockShift)] +
                        (place & ((std::uint64_t{1} << kPlaceBlockShift) - 1)),
                    static_cast<std::size_t>(FRecordBufferSize), Buffer);
    return;
  }
  if (!FRecordFile) throw EZDXException(ZDXErrTempRetrievingRecord);
  // For example, with 1000 cached records of 200 bytes, record 1005 is read from byte 1000 of the
  // file.
  const std::int64_t at = (RecordNo - FMaxCachedRecordCount) * FRecordBufferSize;
  const std::int64_t size = FRecordFile->Size();
  // A record past the file's end would read as zeros: it is a short read.
  if (RecordNo < 0 || at + FRecordBufferSize > size)
    throw EZDXException(
        ZDXErrTempReadingRecord,
        {at, size, FRecordBufferSize, std::clamp<std::int64_t>(size - at, 0, FRecordBufferSize)});
  FRecordFile->ReadAt(at, Buffer, FRecordBufferSize, ZDXErrTempReadingRecord.Code);
}

// Moves one record from Info's position according to Info's mode and loads it. For example, with 3
// records, FirstPosition with grmNext loads record 0; being on record 2 with grmNext gives grrEOF.
// At the first position, only grmNext moves; at the last position, only grmPrior moves.
void TZDXTemporaryRecordManager::GetRecordBuffer(std::int32_t, TZDXNavigationInfo& Info) {
  if (FRecordCount <= 0) {
    Info.GetRecordResult = grrEOF;
    return;
  }
  // Used only when the cursor is on a record; FirstPosition and LastPosition ignore it.
  std::int64_t n = RecordNo(Info.RecordID);
  if (Info.FirstPosition) {
    if (Info.GetRecordMode != grmNext) {
      Info.GetRecordResult = Info.GetRecordMode == grmPrior ? grrBOF : grrError;
      return;
    }
    n = 0;
    Info.FirstPosition = false;
  } else if (Info.LastPosition) {
    if (Info.GetRecordMode != grmPrior) {
      Info.GetRecordResult = Info.GetRecordMode == grmNext ? grrEOF : grrError;
      return;
    }
    n = FRecordCount - 1;
    Info.LastPosition = false;
  } else if (Info.GetRecordMode == grmCurrent) {
    if (n < 0 || n >= FRecordCount) {
      Info.GetRecordResult = grrError;
      return;
    }
  } else if (Info.GetRecordMode == grmNext) {
    if (n >= FRecordCount - 1) {
      Info.GetRecordResult = grrEOF;
      return;
    }
    ++n;
  } else {
    if (n <= 0) {
      Info.GetRecordResult = grrBOF;
      return;
    }
    --n;
  }
  ReadRecord(n, Info.RecordBuffer);
  // The ID moves only after the read succeeds, so a failed read leaves the cursor where it was.
  Info.RecordID = RecordIDOf(n);
  Info.GetRecordResult = grrOK;
}

// IDs compare by record number, which is the order the records were appended in.
std::int32_t TZDXTemporaryRecordManager::CompareRecordID(const TZDXPageItemID& RecordID1,
                                                         const TZDXPageItemID& RecordID2) {
  const std::int64_t a = RecordNo(RecordID1), b = RecordNo(RecordID2);
  return a == b ? 0 : a > b ? 1 : -1;
}

// Returns a 1-based number, or -1 for a number past the last record.
std::int64_t TZDXTemporaryRecordManager::GetApproximateRecNo(std::int32_t,
                                                             const TZDXPageItemID& RecordID) {
  const std::int64_t n = RecordNo(RecordID);
  return n < FRecordCount ? n + 1 : -1;
}

// --- TZDXTemporaryTableData ----------------------------------------------------------

TZDXTemporaryTableData::TZDXTemporaryTableData(TZDXDatabaseData* DatabaseData,
                                               std::int32_t AllocRecordsBy)
    : TZDXTableData(DatabaseData), FAllocRecordsBy(AllocRecordsBy) {}

TZDXTemporaryTableData::~TZDXTemporaryTableData() {
  // Cleared first so EmptyTable does not refuse with its in-transaction error while the table is
  // torn down.
  FInTransaction = false;
  try {
    EmptyTable(nullptr);
    DeleteAllIndexes(nullptr);
    if (FPageManager != nullptr) FPageManager->ApplyChanges(ZDXSystemSessionID);
  } catch (...) {
    // Everything goes below whatever failed.
  }
  // The index manager goes before the page manager it was given. The borrowed pointer is cleared
  // before the owned page manager is freed.
  FIndexManager.reset();
  FPageManager = nullptr;
  FOwnPageManager.reset();
}

TZDXTemporaryRecordManager* TZDXTemporaryTableData::TempRecordManager() const {
  // Relies on CreateRecordManager having made a temporary record manager.
  return static_cast<TZDXTemporaryRecordManager*>(FRecordManager.get());
}

void TZDXTemporaryTableData::CreateRecordManager() {
  // The old manager and its blocks are freed before the new one is built, so the two never hold
  // memory at the same time.
  FRecordManager.reset();
  FRecordManager = std::make_unique<TZDXTemporaryRecordManager>(GetCheckedRecordBufferSize(),
                                                                FAllocRecordsBy, FDisableTempFiles);
}

void TZDXTemporaryTableData::SetFieldDefs(TZDXFieldDefs& Defs) {
  FFieldManager = std::make_unique<TZDXBaseFieldManager>(this);
  TZDXTableData::SetFieldDefs(Defs);
}

void TZDXTemporaryTableData::SetIndexDefs(TZDXIndexDefs& Defs) {
  FIndexManager.reset();
  // The index manager gets FPageManager here, so the page manager must exist before SetIndexDefs,
  // as CreateTable ensures.
  FIndexManager = std::make_unique<TZDXBaseIndexManager>(this, FPageManager);
  TZDXTableData::SetIndexDefs(Defs);
}

void TZDXTemporaryTableData::SetConstraintDefs(TZDXConstraintDefs& Defs) {
  FConstraintManager = std::make_unique<TZDXBaseConstraintManager>(this);
  TZDXTableData::SetConstraintDefs(Defs);
}

void TZDXTemporaryTableData::MakeBLOBFile() {
  // Replacing the file drops every stored BLOB value. A record's BLOB position points into the old
  // file, so this is called only where the records are new or emptied as well.
  FBLOBFile.reset();
  if (FBLOBFieldsPresent)
    FBLOBFile = std::make_unique<TZDXSpillStream>(
        FDisableTempFiles, std::min<std::int64_t>(ZDXTempEngineMemoryLimit(), 1048576));
}

// The order matters. The page manager comes before the index definitions that use it. The field
// definitions come before the record manager, whose buffer size they set. The BLOB flag comes
// before MakeBLOBFile, and the indexes come before their page changes are applied.
void TZDXTemporaryTableData::CreateTable(TZDXCursor* Cursor, TZDXFieldDefs& FieldDefs,
                                         TZDXIndexDefs& IndexDefs,
                                         TZDXConstraintDefs& ConstraintDefs) {
  TableLock lock(*this);
  if (FieldDefs.Count() == 0) throw EZDXException(ZDXErrTempNoFields);
  if (Cursor != nullptr) FTableName = Cursor->TableName();
  FIndexManager.reset();
  FPageManager = nullptr;
  FOwnPageManager.reset();
  FOwnPageManager = std::make_unique<TZDXTemporaryPageManager>(FDisableTempFiles);
  FPageManager = FOwnPageManager.get();
  SetFieldDefs(FieldDefs);
  SetIndexDefs(IndexDefs);
  SetConstraintDefs(ConstraintDefs);
  CreateRecordManager();
  if (Cursor != nullptr) InitCursorRecordSizes(Cursor);
  FBLOBFieldsPresent = FFieldManager && FFieldManager->BlobFieldsPresent();
  MakeBLOBFile();
  FIndexManager->CreateIndexesByIndexDefs(Cursor);
  FPageManager->ApplyChanges(SessionOf(Cursor));
}

void TZDXTemporaryTableData::DeleteTable(TZDXCursor* Cursor, bool DesignMode) {
  TZDXTableData::DeleteTable(Cursor, DesignMode);
  // In design mode, while cursors remain, the table data stays. Otherwise FreeTableData ends this
  // object, and no member may be touched after it.
  if (DesignMode && !FCursorList.empty()) return;
  FDatabaseData->FreeTableData(this);  // the last use of this object
}

void TZDXTemporaryTableData::EmptyTable(TZDXCursor* Cursor) {
  TableLock lock(*this);
  // Refused inside any transaction because a rollback restores only up to the record count at its
  // start and cannot bring back emptied records.
  if (InTransaction(Cursor) || FInTransaction)
    throw EZDXException(ZDXErrMemEmptyInTransaction, {FTableName});
  MakeBLOBFile();
  if (FFieldManager) TZDXTableData::EmptyTable(nullptr);
  if (FRecordManager) FRecordManager->Empty(ZDXSystemSessionID);
  if (FPageManager != nullptr) FPageManager->ApplyChanges(ZDXSystemSessionID);
}

void TZDXTemporaryTableData::OpenTable(TZDXCursor* Cursor) {
  FTableName = Cursor->TableName();
  TZDXTableData::OpenTable(Cursor);
}

void TZDXTemporaryTableData::AddIndex(TZDXIndexDef& IndexDef, TZDXCursor* Cursor) {
  TableLock lock(*this);
  if (InTransaction(Cursor) || FInTransaction)
    throw EZDXException(ZDXErrMemIndexInTransaction, {FTableName});
  // If AddIndex fails, the page changes it made are cancelled, so no partly built index stays.
  try {
    TZDXTableData::AddIndex(IndexDef, Cursor);
    FPageManager->ApplyChanges(SessionOf(Cursor));
  } catch (...) {
    FPageManager->CancelChanges(SessionOf(Cursor));
    throw;
  }
}

void TZDXTemporaryTableData::DeleteIndex(std::int32_t IndexID, TZDXCursor* Cursor) {
  TableLock lock(*this);
  if (InTransaction(Cursor) || FInTransaction)
    throw EZDXException(ZDXErrMemIndexInTransaction, {FTableName});
  TZDXTableData::DeleteIndex(IndexID, Cursor);
  FPageManager->ApplyChanges(SessionOf(Cursor));
}

std::int64_t TZDXTemporaryTableData::GetTotalRecordCount(std::int32_t) {
  return FRecordManager ? FRecordManager->RecordCount() : 0;
}

std::int64_t TZDXTemporaryTableData::RecordIDToPosition(const TZDXPageItemID& RecordID) {
  // A position is the 0-based record number; PositionToRecordID below is its inverse.
  return TZDXTemporaryRecordManager::RecordNo(RecordID);
}

TZDXPageItemID TZDXTemporaryTableData::PositionToRecordID(std::int64_t Position) {
  return TZDXTemporaryRecordManager::RecordIDOf(Position);
}

// --- BLOBs ---------------------------------------------------------------------------

std::int64_t TZDXTemporaryTableData::BlobPosition(const std::uint8_t* RecordBuffer,
                                                  std::int32_t FieldNo) const {
  // The field's slot in the record holds the byte offset, little-endian, of the value's header in
  // the BLOB file.
  const TZDXFieldDef& def = *FFieldManager->FieldDefs().GetDef(FieldNo);
  return rtl::ReadLE<std::int64_t>(RecordBuffer + def.MemoryOffset());
}

void TZDXTemporaryTableData::SetBlobPosition(std::uint8_t* RecordBuffer, std::int32_t FieldNo,
                                             std::int64_t Position) const {
  const TZDXFieldDef& def = *FFieldManager->FieldDefs().GetDef(FieldNo);
  rtl::WriteLE<std::int64_t>(RecordBuffer + def.MemoryOffset(), Position);
  // A negative position also marks the field null, so the null bit and the position always agree.
  SetNullBit(Position < 0, FieldNo, RecordBuffer);
}

// Appends a header — block count at offset 0, uncompressed size at 4, compressed size at 12 —
// followed by the compressed bytes, and returns the header's offset. For example, with a 1000-byte
// file, the header starts at 1000 and the data directly after it.
std::int64_t TZDXTemporaryTableData::AppendBlob(const TZDXPartialTemporaryBLOBDescriptor& Header,
                                                rtl::TStream* Source, const std::uint8_t* Data) {
  const std::int64_t at = FBLOBFile->Seek(0, rtl::soEnd);
  std::uint8_t head[ZDXTempBlobHeaderSize];
  rtl::WriteLE<std::int32_t>(head, Header.NumBlocks);
  rtl::WriteLE<std::int64_t>(head + 4, Header.UncompressedSize);
  rtl::WriteLE<std::int64_t>(head + 12, Header.CompressedSize);
  try {
    WriteStreamChecked(head, ZDXTempBlobHeaderSize, *FBLOBFile, ZDXErrTempBlobWrite.Code);
    if (Source != nullptr) {
      Source->Seek(0, rtl::soBeginning);
      // A short copy is an error even when the source did not raise.
      if (FBLOBFile->CopyFrom(*Source, Header.CompressedSize) != Header.CompressedSize)
        throw EZDXException(ZDXErrTempBlobWrite, {at, FBLOBFile->Size(), Header.CompressedSize, 0});
    } else {
      WriteStreamChecked(Data, Header.CompressedSize, *FBLOBFile, ZDXErrTempBlobDataWrite.Code);
    }
  } catch (...) {
    // A value half written is cut off again: the file ends where it ended.
    FBLOBFile->SetSize(at);
    throw;
  }
  return at;
}

// Stores the field's stream as a new value at the end of the BLOB file and points the record at
// it. An earlier value of the field stays in the file unreferenced; the file grows until the table
// is emptied. An unmodified local stream keeps the record's old position.
void TZDXTemporaryTableData::WriteBLOBFieldToRecordBuffer(TZDXCursor* Cursor, std::int32_t FieldNo,
                                                          TZDXStream* BLOBStream) {
  TableLock lock(*this);
  if (!FBLOBFile) throw EZDXException(ZDXErrTempNilBlobFile);
  std::uint8_t* buffer = Cursor->CurrentRecordBuffer();
  auto* stream = dynamic_cast<TZDXLocalBLOBStream*>(BLOBStream);
  if (stream != nullptr && !stream->Modified()) return;
  // An empty stream makes the field null and stores nothing.
  if (BLOBStream->Size() == 0) {
    SetNullBit(true, FieldNo, buffer);
    return;
  }
  std::unique_ptr<TZDXLocalBLOBStream> own;
  // A stream from elsewhere is copied into a new local BLOB stream, so it is compressed with the
  // field's own settings before being stored.
  if (stream == nullptr) {
    own = NewBLOBStream(DescriptorOf(*FFieldManager->FieldDefs().GetDef(FieldNo)), nullptr, 0,
                        FDisableTempFiles, Cursor, bomWrite, FieldNo);
    BLOBStream->Seek(0, rtl::soBeginning);
    own->CopyFrom(*BLOBStream, BLOBStream->Size());
    stream = own.get();
  }
  TZDXCompressedBLOBStream& blob = stream->TemporaryStream();
  const TZDXBLOBDescriptor d = blob.BLOBDescriptor();
  TZDXPartialTemporaryBLOBDescriptor header;
  header.NumBlocks = static_cast<std::int32_t>(d.NumBlocks);
  header.UncompressedSize = d.UncompressedSize;
  header.CompressedSize = blob.CompressedSize();
  SetBlobPosition(buffer, FieldNo, AppendBlob(header, &blob.CompressedStream(), nullptr));
}

// Returns a stream the caller owns. It is new and empty for an insert, for write mode, without a
// record buffer, or for a null field; otherwise it holds a copy of the stored value's compressed
// bytes.
TZDXStream* TZDXTemporaryTableData::InternalCreateBlobStream(TZDXCursor* Cursor, bool ToInsert,
                                                             std::int32_t FieldNo,
                                                             TZDXBLOBOpenMode OpenMode) {
  TableLock lock(*this);
  if (!FBLOBFile) throw EZDXException(ZDXErrTempNilBlobStream);
  TZDXBLOBDescriptor d = DescriptorOf(*FFieldManager->FieldDefs().GetDef(FieldNo));
  const std::uint8_t* buffer = Cursor != nullptr ? Cursor->CurrentRecordBuffer() : nullptr;
  if (ToInsert || OpenMode == bomWrite || buffer == nullptr || GetNullBit(FieldNo, buffer))
    return NewBLOBStream(d, nullptr, 0, FDisableTempFiles, Cursor, OpenMode, FieldNo).release();
  const std::int64_t at = BlobPosition(buffer, FieldNo);
  std::uint8_t head[ZDXTempBlobHeaderSize];
  SeekStreamChecked(*FBLOBFile, ZDXErrTempBlobSeek.Code, at);
  ReadStreamChecked(head, ZDXTempBlobHeaderSize, *FBLOBFile, ZDXErrTempBlobRead.Code);
  d.NumBlocks = rtl::ReadLE<std::int32_t>(head);
  d.UncompressedSize = rtl::ReadLE<std::int64_t>(head + 4);
  const std::int64_t compressed = rtl::ReadLE<std::int64_t>(head + 12);
  // The header's size must fit between the header and the file's end. For example, with a
  // 1000-byte file and a value at 900, the data can take at most 100 bytes less the header.
  if (compressed < 0 || compressed > FBLOBFile->Size() - at - ZDXTempBlobHeaderSize)
    throw EZDXException(ZDXErrTempBlobRead, {at, FBLOBFile->Size(), compressed, 0});
  return NewBLOBStream(d, FBLOBFile.get(), compressed, FDisableTempFiles, Cursor, OpenMode,
                       FieldNo)
      .release();
}

// Hands out the stored value's header and its compressed bytes in memory the caller frees with
// FreeDirectBlobData. On success, the BLOB file's position is put back to where it was.
void TZDXTemporaryTableData::GetDirectBlobData(TZDXCursor*, std::int32_t FieldNo,
                                               std::uint8_t* RecordBuffer,
                                               TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                               std::uint8_t*& pBlobData) {
  TableLock lock(*this);
  // Cleared first, so a null field comes back as an empty descriptor and a null pointer.
  BLOBDescriptor = {};
  pBlobData = nullptr;
  if (GetNullBit(FieldNo, RecordBuffer)) return;
  if (!FBLOBFile) throw EZDXException(ZDXErrTempNilBlobFile);
  const std::int64_t at = BlobPosition(RecordBuffer, FieldNo);
  const std::int64_t saved = FBLOBFile->Position();
  std::uint8_t head[ZDXTempBlobHeaderSize];
  SeekStreamChecked(*FBLOBFile, ZDXErrTempBlobDataSeek.Code, at);
  ReadStreamChecked(head, ZDXTempBlobHeaderSize, *FBLOBFile, ZDXErrTempBlobDataRead.Code);
  BLOBDescriptor.NumBlocks = rtl::ReadLE<std::int32_t>(head);
  BLOBDescriptor.UncompressedSize = rtl::ReadLE<std::int64_t>(head + 4);
  BLOBDescriptor.CompressedSize = rtl::ReadLE<std::int64_t>(head + 12);
  if (BLOBDescriptor.CompressedSize < 0 ||
      BLOBDescriptor.CompressedSize > FBLOBFile->Size() - at - ZDXTempBlobHeaderSize)
    throw EZDXException(ZDXErrTempBlobRead,
                        {at, FBLOBFile->Size(), BLOBDescriptor.CompressedSize, 0});
  if (BLOBDescriptor.CompressedSize > 0) {
    pBlobData = MemoryManager.GetMemAs<std::uint8_t>(BLOBDescriptor.CompressedSize);
    try {
      ReadStreamChecked(pBlobData, BLOBDescriptor.CompressedSize, *FBLOBFile, ZDXErrTempBlobDataRead.Code);
    } catch (...) {
      MemoryManager.FreeAndNillMem(pBlobData);
      throw;
    }
  }
  FBLOBFile->Seek(saved, rtl::soBeginning);
}

// Stores bytes that are already compressed, with the given header, into the cursor's current
// record. The record-buffer argument is not used, and pBlobData is left to the caller. An
// uncompressed size of zero makes the field null.
void TZDXTemporaryTableData::SetDirectBlobData(TZDXCursor* Cursor, std::int32_t FieldNo,
                                               std::uint8_t*,
                                               TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                               std::uint8_t*& pBlobData) {
  TableLock lock(*this);
  if (!FBLOBFile) throw EZDXException(ZDXErrTempNilBlobFile);
  std::uint8_t* buffer = Cursor->CurrentRecordBuffer();
  if (BLOBDescriptor.UncompressedSize == 0) {
    SetNullBit(true, FieldNo, buffer);
    return;
  }
  SetBlobPosition(buffer, FieldNo, AppendBlob(BLOBDescriptor, nullptr, pBlobData));
}

void TZDXTemporaryTableData::FreeDirectBlobData(TZDXCursor*, std::int32_t, std::uint8_t*,
                                                TZDXPartialTemporaryBLOBDescriptor&,
                                                std::uint8_t*& pBlobData) {
  if (pBlobData != nullptr) MemoryManager.FreeAndNillMem(pBlobData);
}

// --- Records and transactions ----------------------------------------------------------

bool TZDXTemporaryTableData::BeginAppend(TZDXCursor* Cursor) {
  // Checks that an append may proceed and returns whether the cursor's session is in a
  // transaction. The first append in such a transaction records the indexes and the record count,
  // so a rollback can cut back to them.
  TZDXTemporaryRecordManager* records = TempRecordManager();
  if (records == nullptr) throw EZDXException(ZDXErrTempNilInsertManager);
  if (Cursor->CurrentRecordBuffer() == nullptr) throw EZDXException(ZDXErrTempNilInsertBuffer);
  const bool inTx = InTransaction(Cursor);
  // Another session's appends would be cut off by that transaction's rollback.
  if (FInTransaction && FTransactionSession != Cursor->Session())
    throw EZDXException(ZDXErrMemOtherTransaction, {FTableName});
  // A table whose undo failed refuses every append until a rollback clears the flag.
  if (FTransactionBroken) throw EZDXException(ZDXErrMemTransactionBroken, {FTableName});
  if (inTx && !FInTransaction) {
    FTransactionIndexes = SnapshotIndexes();
    FTransactionRecordCount = records->RecordCount();
    FTransactionSession = Cursor->Session();
    FInTransaction = true;
  }
  return inTx;
}

void TZDXTemporaryTableData::UndoAppends(TZDXCursor* Cursor, bool InTransaction, std::int64_t Count,
                                         const std::vector<TIndexState>& Indexes) noexcept {
  // Appends are undone by cutting them off; inside a transaction their page
  // changes cannot be told from the earlier ones: only a rollback of the whole
  // transaction can undo them. Every step is taken whatever the others meet (the
  // failure that led here is the one reported): index entries left for records
  // cut off would name the next records appended. A table whose pages could not
  // be given back refuses changes until a rollback mends it.
  bool undone = !InTransaction;
  // Outside a transaction, this append's page changes are its only pending ones, so cancelling
  // them and restoring the index snapshot undoes it exactly.
  if (!InTransaction) {
    try {
      FPageManager->CancelChanges(SessionOf(Cursor));
      RestoreIndexes(Indexes);
    } catch (...) {
      undone = false;
    }
  }
  try {
    TempRecordManager()->Truncate(Count);
  } catch (...) {
    // The count is cut before the file: the bytes the file keeps past it are
    // written over by the next appends.
  }
  // Inside a transaction, this is always set; outside one, it is set only if cancelling or
  // restoring failed.
  if (!undone) FTransactionBroken = true;
}

// Appends the cursor's buffer as one record and enters it into every index. Pages are applied at
// once outside a transaction. Returns false, with nothing changed, when the record manager refuses
// the record; any later failure is undone and raised again.
bool TZDXTemporaryTableData::InsertRecord(TZDXCursor* Cursor) {
  TableLock lock(*this);
  const bool inTx = BeginAppend(Cursor);
  TZDXTemporaryRecordManager* records = TempRecordManager();
  const std::int32_t session = SessionOf(Cursor);
  // Snapshot and count are taken before the record exists, so UndoAppends can return to exactly
  // this state.
  const std::vector<TIndexState> indexes = SnapshotIndexes();
  const std::int64_t count = records->RecordCount();
  TZDXPageItemID id;
  if (!records->AddRecord(session, Cursor->CurrentRecordBuffer(), id)) return false;
  const TZDXPageItemID previous = Cursor->CurrentRecordID;
  Cursor->CurrentRecordID = id;
  try {
    FIndexManager->InsertRecord(Cursor);
    if (!inTx) FPageManager->ApplyChanges(session);
  } catch (...) {
    // The cursor goes back to the record it was on, since the new ID may be cut off.
    Cursor->CurrentRecordID = previous;
    UndoAppends(Cursor, inTx, count, indexes);
    throw;
  }
  Cursor->FirstPosition = false;
  Cursor->LastPosition = false;
  TZDXRecordBitmap* bitmap = Cursor->RecordBitmap();
  // An active record view is told whether the new record passes the cursor's filter.
  if (bitmap != nullptr && bitmap->Active()) {
    if (IsRecordAccepted(Cursor))
      bitmap->ShowRecord(id);
    else
      bitmap->HideRecord(id);
  }
  return true;
}

// Appends up to Count records built by MakeRecord. When the record manager refuses a record, the
// ones before it stay and arRefused is returned; for example, with Count 5 and a refusal at the
// fourth, 3 records stay. Tables with autoincrement fields are not taken at all.
TZDXTableData::TAppendResult TZDXTemporaryTableData::AppendRecords(TZDXCursor* Cursor, std::int64_t Count,
                                                                  const TZDXRecordMaker& MakeRecord) {
  TableLock lock(*this);
  // An autoincrement value refused is the user's to correct, record by record.
  if (FFieldManager->AutoincFieldsPresent()) return arNotTaken;
  const bool inTx = BeginAppend(Cursor);
  // BeginAppend has already run, so even an empty request may start the table's transaction
  // snapshot.
  if (Count <= 0) return arAppended;
  TZDXTemporaryRecordManager* records = TempRecordManager();
  std::uint8_t* const buffer = Cursor->CurrentRecordBuffer();
  const std::int32_t session = SessionOf(Cursor);
  const std::vector<TIndexState> indexes = SnapshotIndexes();
  const std::int64_t count = records->RecordCount();
  const TZDXPageItemID previous = Cursor->CurrentRecordID;
  TZDXRecordBitmap* bitmap = Cursor->RecordBitmap();
  const bool view = bitmap != nullptr && bitmap->Active();
  std::int64_t i = 0;
  try {
    records->Reserve(count + Count);
    for (; i < Count; ++i) {
      // Each record is built in the cursor's one buffer and copied by AddRecord before the next
      // one is built.
      MakeRecord(i, buffer);
      TZDXPageItemID id;
      if (!records->AddRecord(session, buffer, id)) break;
      Cursor->CurrentRecordID = id;
      FIndexManager->InsertRecord(Cursor);
      if (view) {
        if (IsRecordAccepted(Cursor))
          bitmap->ShowRecord(id);
        else
          bitmap->HideRecord(id);
      }
    }
    if (!inTx) FPageManager->ApplyChanges(session);
  } catch (...) {
    Cursor->CurrentRecordID = previous;
    UndoAppends(Cursor, inTx, count, indexes);
    // The view may show records cut off again: it is made anew when next used.
    if (view) Cursor->DisableRecordBitmap();
    throw;
  }
  if (i > 0) {
    Cursor->FirstPosition = false;
    Cursor->LastPosition = false;
  }
  return i == Count ? arAppended : arRefused;
}

// Removes the cursor's record when it is the last one and was appended by this session's running
// transaction. Returns false otherwise, changing nothing.
bool TZDXTemporaryTableData::TakeBackAppend(TZDXCursor* Cursor) {
  TableLock lock(*this);
  TZDXTemporaryRecordManager* records = TempRecordManager();
  // Only the running transaction's own last record: one appended before it, or
  // by another session, is not the statement's to take back.
  if (records == nullptr || Cursor == nullptr || !FInTransaction || FTransactionBroken ||
      FTransactionSession != Cursor->Session() || !InTransaction(Cursor))
    return false;
  const std::int64_t no = TZDXTemporaryRecordManager::RecordNo(Cursor->CurrentRecordID);
  // For example, with 10 records when the transaction began and 13 now, only record 12 can be
  // taken back.
  if (no < FTransactionRecordCount || no != records->RecordCount() - 1) return false;
  // The keys go as a delete takes them out, among the transaction's page changes
  // (its commit applies them, its rollback drops them with the rest); should one
  // fail, every index holds the record again and it stays. Cut off, the record's
  // number goes to the next append: no entry may name it any more.
  FIndexManager->DeleteRecord(Cursor);
  records->Truncate(no);
  TZDXRecordBitmap* bitmap = Cursor->RecordBitmap();
  if (bitmap != nullptr && bitmap->Active()) bitmap->HideRecord(Cursor->CurrentRecordID);
  Cursor->FirstPosition = false;
  // With the record gone, the cursor stands past the last record.
  Cursor->LastPosition = true;
  return true;
}

// Applies the session's page changes and ends the table's transaction. The records were stored as
// they were appended, so nothing else needs applying.
void TZDXTemporaryTableData::Commit(std::int32_t SessionID) {
  TableLock lock(*this);
  if (FTransactionBroken) throw EZDXException(ZDXErrMemTransactionBroken, {FTableName});
  if (FPageManager != nullptr) FPageManager->ApplyChanges(SessionID);
  FInTransaction = false;
  FTransactionSession = nullptr;
  FTransactionIndexes.clear();
}

void TZDXTemporaryTableData::Rollback(std::int32_t SessionID) {
  TableLock lock(*this);
  UndoTransaction(SessionID);
  TZDXTableData::Rollback(SessionID);
}

// Only the session that owns the table's transaction undoes it; another session's rollback leaves
// it untouched.
void TZDXTemporaryTableData::RollbackSession(TZDXBaseSession& Session) {
  TableLock lock(*this);
  // A table broken outside any transaction has no owner; any rollback mends it.
  if (FTransactionSession == &Session || !FInTransaction) UndoTransaction(Session.SessionID());
  TZDXTableData::Rollback(Session.SessionID());
}

// Cancels the pending page changes, restores the indexes to their state at the transaction's
// start, and cuts the records back to that count. The broken flag is cleared even when no
// transaction was running.
void TZDXTemporaryTableData::UndoTransaction(std::int32_t SessionID) {
  if (FInTransaction) {
    FPageManager->CancelChanges(SessionID);
    RestoreIndexes(FTransactionIndexes);
    if (TZDXTemporaryRecordManager* records = TempRecordManager())
      records->Truncate(FTransactionRecordCount);
    FInTransaction = false;
    FTransactionSession = nullptr;
    FTransactionIndexes.clear();
  }
  FTransactionBroken = false;
}

void TZDXTemporaryTableData::InternalSetRecNo(TZDXCursor* Cursor, std::int64_t RecNo) {
  if (!FRecordManager) throw EZDXException(ZDXErrTempNilSetRecNo);
  // Record numbers are 1-based here; for example, RecNo 5 selects record 4, and any value of 1 or
  // less selects record 0.
  Cursor->CurrentRecordID = TZDXTemporaryRecordManager::RecordIDOf(RecNo <= 1 ? 0 : RecNo - 1);
}

std::int64_t TZDXTemporaryTableData::InternalGetRecNo(TZDXCursor* Cursor) {
  if (!FRecordManager) throw EZDXException(ZDXErrTempNilGetRecNo);
  // Gives the 1-based number of the cursor's record; InternalSetRecNo above is its inverse for
  // values from 1 up.
  return TZDXTemporaryRecordManager::RecordNo(Cursor->CurrentRecordID) + 1;
}

std::int64_t TZDXTemporaryTableData::InternalGetRecordCount(TZDXCursor*) {
  if (!FRecordManager) throw EZDXException(ZDXErrTempNilGetRecordCount);
  return FRecordManager->RecordCount();
}
