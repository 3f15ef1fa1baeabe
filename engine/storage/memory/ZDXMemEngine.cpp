// The in-memory database and table objects.
#include "engine/storage/memory/ZDXMemEngine.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/table/ZDXBaseEngineConstraintManager.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/table/ZDXBaseEngineTableInternal.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/table/ZDXLocalBLOBStream.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"

using zdxtable::InTransaction;
using zdxtable::SessionOf;
using zdxtable::TableLock;

namespace {

// Frees a record buffer of the memory manager at the end of a scope.
struct MemScratchBuffer {
  std::uint8_t* Data;
  // The buffer comes from the memory manager and is freed through it. The constructor keeps
  // whatever pointer the allocation returns, and the destructor frees it only when that pointer is
  // not null.
  explicit MemScratchBuffer(std::int64_t Size) : Data(MemoryManager.AllocMemAs<std::uint8_t>(Size)) {}
  ~MemScratchBuffer() {
    if (Data != nullptr) MemoryManager.FreeAndNillMemNoThrow(Data);
  }
  // Copying is deleted so that exactly one object frees the buffer; a copy would free the same
  // pointer twice.
  MemScratchBuffer(const MemScratchBuffer&) = delete;
  MemScratchBuffer& operator=(const MemScratchBuffer&) = delete;
};

// A local BLOB stream over a temporary stream holding a copy of Block's chain (a
// new empty BLOB when Block is nullptr).
std::unique_ptr<TZDXLocalBLOBStream> NewBLOBStream(const TZDXBLOBDescriptor& Descriptor,
                                                   const std::uint8_t* Block,
                                                   bool DisableTempFiles, TZDXCursor* Cursor,
                                                   TZDXBLOBOpenMode OpenMode,
                                                   std::int32_t FieldNo) {
  // The temporary stream receives only the compressed chain that follows the 12-byte header. For
  // example, a block of 112 bytes writes 100 bytes into it, and the stream is then rewound so that
  // the BLOB stream reads from the start.
  auto holder = std::make_unique<TZDXTemporaryStream>(DisableTempFiles);
  if (Block != nullptr) {
    const std::int64_t size = MemoryManager.GetMemoryBufferSize(Block) - ZDXMemBlobHeaderSize;
    WriteStreamChecked(Block + ZDXMemBlobHeaderSize, size, *holder, ZDXErrMemBlobWrite.Code);
    holder->Seek(0, rtl::soBeginning);
  }
  // The returned local stream takes ownership of both the temporary stream and the compressed
  // stream, so the caller has only one object to delete.
  auto blob =
      std::make_unique<TZDXCompressedBLOBStream>(*holder, Descriptor, Block == nullptr, false);
  return std::make_unique<TZDXLocalBLOBStream>(std::move(holder), std::move(blob), Cursor,
                                               OpenMode, FieldNo);
}

}  // namespace

// --- TZDXMemoryTableData -------------------------------------------------------

TZDXMemoryTableData::TZDXMemoryTableData(TZDXDatabaseData* DatabaseData,
                                         std::int32_t AllocRecordsBy)
    : TZDXTableData(DatabaseData), FAllocRecordsBy(AllocRecordsBy) {
  // The table owns its page manager, and FPageManager points at it. FPageManager must be set here,
  // before SetIndexDefs hands it to the index manager.
  FOwnPageManager = std::make_unique<TZDXMemoryPageManager>();
  FPageManager = FOwnPageManager.get();
  FDisableTempFiles = true;
}

// Teardown follows this order: empty the records, drop the indexes, apply the page changes, free
// any blocks that are left, and only then release the index manager before the page manager it
// uses.
TZDXMemoryTableData::~TZDXMemoryTableData() {
  // A transaction still open loses its changes with the table.
  FTransactionSession = nullptr;
  // The transaction owner is cleared and the broken flag reset before EmptyTable runs. EmptyTable
  // refuses to run while a transaction holds changes, so without this step it would throw here.
  FTransactionBroken = false;
  // Blocks a transaction dropped stay in FOwnedBlocks until commit. Clearing the pending list
  // keeps those blocks from being freed a second time.
  FPendingFrees.clear();
  try {
    EmptyTable(nullptr);
    DeleteAllIndexes(nullptr);
    FPageManager->ApplyChanges(ZDXSystemSessionID);
  } catch (...) {
    // The pages and blocks go below whatever failed.
  }
  // Edits still open lose their blocks with the table.
  for (auto* blocks : {&FOwnedBlocks, &FEditBlocks}) {
    // These blocks remain when EmptyTable threw before it cleared FOwnedBlocks. Edit blocks never
    // stored are always still present.
    for (std::uint8_t* block : *blocks) {
      void* p = block;
      MemoryManager.FreeAndNillMem(p);
    }
    blocks->clear();
  }
  FIndexManager.reset();
  FPageManager = nullptr;
  FOwnPageManager.reset();
}

TZDXMemoryRecordManager* TZDXMemoryTableData::MemRecordManager() const {
  return static_cast<TZDXMemoryRecordManager*>(FRecordManager.get());
}

// The record buffer size comes from the field definitions set earlier. FAllocRecordsBy is the step
// by which the slot array grows.
void TZDXMemoryTableData::CreateRecordManager() {
  FRecordManager.reset();
  FRecordManager =
      std::make_unique<TZDXMemoryRecordManager>(GetCheckedRecordBufferSize(), FAllocRecordsBy);
}

void TZDXMemoryTableData::SetFieldDefs(TZDXFieldDefs& Defs) {
  // A new field manager is installed before the base class applies the definitions through it.
  FFieldManager = std::make_unique<TZDXBaseFieldManager>(this);
  TZDXTableData::SetFieldDefs(Defs);
}

void TZDXMemoryTableData::SetIndexDefs(TZDXIndexDefs& Defs) {
  FIndexManager.reset();
  // The index manager works on this table's memory page manager. It is recreated on every call, so
  // indexes built by an earlier manager are not kept.
  FIndexManager = std::make_unique<TZDXBaseIndexManager>(this, FPageManager);
  TZDXTableData::SetIndexDefs(Defs);
}

void TZDXMemoryTableData::SetConstraintDefs(TZDXConstraintDefs& Defs) {
  // The check runs before any manager is replaced. Only primary key, unique, not-null and check
  // constraints pass; any other type raises ZDXErrMemForeignKey and leaves the current constraint
  // manager in place.
  for (std::int32_t i = 0; i < Defs.Count(); ++i)
    if (Defs.GetDef(i)->ConstraintType() != ctPK && Defs.GetDef(i)->ConstraintType() != ctUnique &&
        Defs.GetDef(i)->ConstraintType() != ctNotNull &&
        Defs.GetDef(i)->ConstraintType() != ctCheck)
      throw EZDXException(ZDXErrMemForeignKey);
  FConstraintManager = std::make_unique<TZDXBaseConstraintManager>(this);
  TZDXTableData::SetConstraintDefs(Defs);
}

void TZDXMemoryTableData::CreateTable(TZDXCursor* Cursor, TZDXFieldDefs& FieldDefs,
                                      TZDXIndexDefs& IndexDefs,
                                      TZDXConstraintDefs& ConstraintDefs) {
  TableLock lock(*this);
  // A table without fields is accepted only once design mode has been seen.
  if (FieldDefs.Count() == 0 && !ZDXDesignModeSeen) throw EZDXException(ZDXErrMemNoFields);
  // Cursor may be null. In that case the table name is left as it is and no cursor record sizes
  // are set.
  if (Cursor != nullptr) FTableName = Cursor->TableName();
  SetFieldDefs(FieldDefs);
  SetIndexDefs(IndexDefs);
  SetConstraintDefs(ConstraintDefs);
  // The record manager is created after the field definitions, because its slot size is derived
  // from them.
  CreateRecordManager();
  if (Cursor != nullptr) InitCursorRecordSizes(Cursor);
  FIndexManager->CreateIndexesByIndexDefs(Cursor);
  // The new index pages reach the store only when the session's changes are applied.
  FPageManager->ApplyChanges(SessionOf(Cursor));
}

void TZDXMemoryTableData::DeleteTable(TZDXCursor* Cursor, bool DesignMode) {
  TZDXTableData::DeleteTable(Cursor, DesignMode);
  // In design mode the data object stays while other cursors still use it. Otherwise FreeTableData
  // is the last use of this object, and nothing may follow it.
  if (DesignMode && !FCursorList.empty()) return;
  FDatabaseData->FreeTableData(this);  // the last use of this object
}

void TZDXMemoryTableData::EmptyTable(TZDXCursor* Cursor) {
  TableLock lock(*this);
  // Emptying drops blocks and slots at once: a transaction could not undo it.
  if (InTransaction(Cursor) || FTransactionSession != nullptr)
    throw EZDXException(ZDXErrMemEmptyInTransaction, {FTableName});
  // The base class is given no cursor, so it works in the system session, the same session used
  // for the record manager and the page changes below.
  TZDXTableData::EmptyTable(nullptr);
  for (std::uint8_t* block : FOwnedBlocks) {
    void* p = block;
    MemoryManager.FreeAndNillMem(p);
  }
  FOwnedBlocks.clear();
  FPendingFrees.clear();
  FUndoLog.clear();
  // IncTableState marks the table as changed, so cursors can notice that the records they saw are
  // gone.
  if (FRecordManager) {
    FRecordManager->Empty(ZDXSystemSessionID);
    FRecordManager->IncTableState();
  }
  FPageManager->ApplyChanges(ZDXSystemSessionID);
}

void TZDXMemoryTableData::OpenTable(TZDXCursor* Cursor) {
  FTableName = Cursor->TableName();
  TZDXTableData::OpenTable(Cursor);
}

void TZDXMemoryTableData::AddIndex(TZDXIndexDef& IndexDef, TZDXCursor* Cursor) {
  TableLock lock(*this);
  // Index changes apply their pages at once. A running transaction could not roll them back, so
  // they are refused while one is open.
  if (InTransaction(Cursor) || FTransactionSession != nullptr)
    throw EZDXException(ZDXErrMemIndexInTransaction, {FTableName});
  const std::int32_t session = SessionOf(Cursor);
  try {
    TZDXTableData::AddIndex(IndexDef, Cursor);
    FPageManager->ApplyChanges(session);
  } catch (...) {
    // If building the index fails, the session's page changes are cancelled, so half-built index
    // pages never reach the store.
    UndoPages(session, false);
    throw;
  }
}

void TZDXMemoryTableData::DeleteIndex(std::int32_t IndexID, TZDXCursor* Cursor) {
  TableLock lock(*this);
  if (InTransaction(Cursor) || FTransactionSession != nullptr)
    throw EZDXException(ZDXErrMemIndexInTransaction, {FTableName});
  TZDXTableData::DeleteIndex(IndexID, Cursor);
  FPageManager->ApplyChanges(SessionOf(Cursor));
}

std::int64_t TZDXMemoryTableData::GetTotalRecordCount(std::int32_t) {
  // Bitmaps number slots, and live slots may lie anywhere below the last one.
  const TZDXMemoryRecordManager* records = MemRecordManager();
  // With no live records, the total is 0 even if slots were used before.
  if (records == nullptr || records->RecordCount() == 0) return 0;
  // The total spans every slot up to the last one, not only the live records. For example, with
  // slots 0 to 9 in use and only 3 of them live, LastRecordID is 9 and the result is 10.
  return static_cast<std::int64_t>(records->LastRecordID()) + 1;
}

std::int64_t TZDXMemoryTableData::RecordIDToPosition(const TZDXPageItemID& RecordID) {
  // A record id names a slot through PageNo alone, so the slot number serves directly as the
  // position.
  return RecordID.PageNo;
}

TZDXPageItemID TZDXMemoryTableData::PositionToRecordID(std::int64_t Position) {
  // This reverses RecordIDToPosition: position 7 becomes slot 7 with item 0. The position is
  // narrowed to 32 bits.
  return {static_cast<std::int32_t>(Position), 0};
}

// --- BLOB blocks -----------------------------------------------------------------

std::uint8_t* TZDXMemoryTableData::BlobBlock(const std::uint8_t* RecordBuffer,
                                             std::int32_t FieldNo) const {
  // A NULL field has no block, whatever bytes its slot in the buffer holds.
  if (GetNullBit(FieldNo, RecordBuffer)) return nullptr;
  const TZDXFieldDef& def = *FFieldManager->FieldDefs().GetDef(FieldNo);
  // The field stores the block's address as 8 little-endian bytes at its memory offset in the
  // record buffer.
  return reinterpret_cast<std::uint8_t*>(
      static_cast<std::uintptr_t>(rtl::ReadLE<std::uint64_t>(RecordBuffer + def.MemoryOffset())));
}

void TZDXMemoryTableData::SetBlobBlock(std::uint8_t* RecordBuffer, std::int32_t FieldNo,
                                       std::uint8_t* Block) const {
  const TZDXFieldDef& def = *FFieldManager->FieldDefs().GetDef(FieldNo);
  rtl::WriteLE<std::uint64_t>(RecordBuffer + def.MemoryOffset(),
                              static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(Block)));
  // The NULL bit is set exactly when Block is nullptr, which keeps BlobBlock and SetBlobBlock
  // consistent with each other.
  SetNullBit(Block == nullptr, FieldNo, RecordBuffer);
}

std::vector<std::uint8_t*> TZDXMemoryTableData::BlocksOf(const std::uint8_t* RecordBuffer) const {
  std::vector<std::uint8_t*> blocks;
  // With no BLOB fields the result is empty and no field definitions are scanned.
  if (!FFieldManager->BlobFieldsPresent()) return blocks;
  const TZDXFieldDefs& defs = FFieldManager->FieldDefs();
  for (std::int32_t i = 0; i < defs.Count(); ++i)
    if (IsBlobBaseFieldType(defs.GetDef(i)->BaseFieldType()))
      if (std::uint8_t* block = BlobBlock(RecordBuffer, i)) blocks.push_back(block);
  return blocks;
}

// Each block is held in exactly one of the two sets. Storing a record moves its blocks from the
// edit set to the owned set, and DisownBlocksOf moves them back.
void TZDXMemoryTableData::OwnBlocksOf(const std::uint8_t* RecordBuffer) {
  for (std::uint8_t* block : BlocksOf(RecordBuffer)) {
    FOwnedBlocks.insert(block);
    FEditBlocks.erase(block);
  }
}

void TZDXMemoryTableData::DisownBlocksOf(const std::uint8_t* RecordBuffer) {
  for (std::uint8_t* block : BlocksOf(RecordBuffer)) {
    FOwnedBlocks.erase(block);
    FEditBlocks.insert(block);
  }
}

void TZDXMemoryTableData::FreeBlock(std::uint8_t* Block) {
  // The block is removed from both sets before it is freed. A record buffer that still points to
  // it then fails HeldBlock with ZDXErrMemStaleBlob and is not read.
  FOwnedBlocks.erase(Block);
  FEditBlocks.erase(Block);
  void* p = Block;
  MemoryManager.FreeAndNillMem(p);
}

const std::uint8_t* TZDXMemoryTableData::HeldBlock(const std::uint8_t* RecordBuffer,
                                                   std::int32_t FieldNo,
                                                   const TZDXError& NilError) const {
  std::uint8_t* block = BlobBlock(RecordBuffer, FieldNo);
  if (block == nullptr) throw EZDXException(NilError);
  // The address is checked against both sets, so a buffer that still points to a freed block is
  // rejected rather than read.
  if (FOwnedBlocks.count(block) == 0 && FEditBlocks.count(block) == 0)
    throw EZDXException(ZDXErrMemStaleBlob, {FTableName});
  return block;
}

std::uint8_t* TZDXMemoryTableData::NewEditBlock(std::int64_t Size) {
  std::uint8_t* block = MemoryManager.GetMemAs<std::uint8_t>(Size);
  try {
    // If the block cannot be recorded in the set, it is freed before the exception propagates, so
    // it does not leak.
    FEditBlocks.insert(block);
  } catch (...) {
    MemoryManager.FreeAndNillMem(block);
    throw;
  }
  return block;
}

void TZDXMemoryTableData::ReleaseEditBlock(std::uint8_t* Block) {
  // Erase returns 0 for owned blocks and for addresses the table does not know. Only a block that
  // belongs to an edit is freed.
  if (Block != nullptr && FEditBlocks.erase(Block) != 0) MemoryManager.FreeAndNillMem(Block);
}

void TZDXMemoryTableData::PrepareBlocksToStore(std::uint8_t* Buffer, const std::uint8_t* Old) {
  if (!FFieldManager->BlobFieldsPresent()) return;
  const std::vector<std::uint8_t*> kept =
      Old != nullptr ? BlocksOf(Old) : std::vector<std::uint8_t*>();
  const TZDXFieldDefs& defs = FFieldManager->FieldDefs();
  for (std::int32_t i = 0; i < defs.Count(); ++i) {
    if (!IsBlobBaseFieldType(defs.GetDef(i)->BaseFieldType())) continue;
    std::uint8_t* block = BlobBlock(Buffer, i);
    // Three kinds of block are left alone: blocks already owned by this edit, and blocks the old
    // image of this same record refers to, which the record keeps.
    if (block == nullptr || FEditBlocks.count(block) != 0 ||
        std::find(kept.begin(), kept.end(), block) != kept.end())
      continue;
    // A block outside both sets has already been freed, so copying it would read freed memory.
    if (FOwnedBlocks.count(block) == 0) throw EZDXException(ZDXErrMemStaleBlob, {FTableName});
    // A buffer copied from another record: that record keeps its block.
    const std::int64_t size = MemoryManager.GetMemoryBufferSize(block);
    // For example, if record A owns block X and its buffer is stored as record B, B gets a copy
    // X'. Deleting A then frees X without touching B's data.
    std::uint8_t* copy = NewEditBlock(size);
    std::memcpy(copy, block, static_cast<std::size_t>(size));
    SetBlobBlock(Buffer, i, copy);
  }
}

void TZDXMemoryTableData::DropBlocks(const std::uint8_t* Old, const std::uint8_t* New,
                                     bool InTransaction) {
  // The blocks the new image still refers to are kept. For example, if Old refers to X and Y and
  // New to X and Z, only Y is dropped.
  const std::vector<std::uint8_t*> kept =
      New != nullptr ? BlocksOf(New) : std::vector<std::uint8_t*>();
  for (std::uint8_t* block : BlocksOf(Old)) {
    if (std::find(kept.begin(), kept.end(), block) != kept.end()) continue;
    // Inside a transaction the block is only noted. A rollback restores the old record, which
    // still refers to it, so it is freed at commit instead.
    if (InTransaction)
      FPendingFrees.push_back(block);
    else
      FreeBlock(block);
  }
}

void TZDXMemoryTableData::WriteBLOBFieldToRecordBuffer(TZDXCursor* Cursor, std::int32_t FieldNo,
                                                       TZDXStream* BLOBStream) {
  TableLock lock(*this);
  std::uint8_t* buffer = Cursor->CurrentRecordBuffer();
  if (buffer == nullptr) throw EZDXException(ZDXErrMemNilInsertBuffer);
  auto* stream = dynamic_cast<TZDXLocalBLOBStream*>(BLOBStream);
  // A local stream that was opened but not changed leaves the field as it is.
  if (stream != nullptr && !stream->Modified()) return;
  std::uint8_t* block = nullptr;
  // An empty stream leaves block null, so the field ends up NULL.
  if (BLOBStream->Size() > 0) {
    // Any other stream is taken as the BLOB's plain bytes and compressed as the
    // field asks.
    std::unique_ptr<TZDXLocalBLOBStream> own;
    if (stream == nullptr) {
      const TZDXFieldDef& def = *FFieldManager->FieldDefs().GetDef(FieldNo);
      TZDXBLOBDescriptor d;
      d.BlockSize = def.BLOBBlockSize();
      // A block size of 0 or less raises an error before any data is copied.
      if (d.BlockSize <= 0) throw EZDXException(ZDXErrMemBlobBlockSizeZero);
      d.CompressionAlgorithm = def.BLOBCompressionAlgorithm();
      d.CompressionMode = def.BLOBCompressionMode();
      own = NewBLOBStream(d, nullptr, FDisableTempFiles, Cursor, bomWrite, FieldNo);
      BLOBStream->Seek(0, rtl::soBeginning);
      own->CopyFrom(*BLOBStream, BLOBStream->Size());
      stream = own.get();
    }
    const TZDXBLOBDescriptor d = stream->TemporaryStream().BLOBDescriptor();
    const std::int64_t compressed = stream->TemporaryStream().CompressedSize();
    // The block holds the 12-byte header followed by the compressed chain. For example, 100
    // compressed bytes need a block of 112 bytes.
    block = NewEditBlock(compressed + ZDXMemBlobHeaderSize);
    rtl::WriteLE<std::int32_t>(block, static_cast<std::int32_t>(d.NumBlocks));
    rtl::WriteLE<std::int64_t>(block + 4, d.UncompressedSize);
    rtl::TStream& outer = stream->TemporaryStream().CompressedStream();
    outer.Seek(0, rtl::soBeginning);
    const std::int64_t read = outer.Read(block + ZDXMemBlobHeaderSize, compressed);
    // On a short read the new block is released and the error is raised. The field keeps its old
    // block.
    if (read != compressed) {
      ReleaseEditBlock(block);
      throw EZDXException(ZDXErrMemBlobShortRead, {0, compressed, compressed, read});
    }
  }
  // A stored record's block goes only when the change that drops it succeeds.
  ReleaseEditBlock(BlobBlock(buffer, FieldNo));
  // The old block is released first, and only if it belongs to this edit. A block that a stored
  // record owns stays until the change that replaces it succeeds.
  SetBlobBlock(buffer, FieldNo, block);
}

void TZDXMemoryTableData::ClearBLOBFieldInRecordBuffer(std::uint8_t* RecordBuffer,
                                                       std::int32_t FieldNo) {
  TableLock lock(*this);
  // A field that is already NULL, or a table without BLOB fields, needs no change.
  if (!FFieldManager->BlobFieldsPresent() || GetNullBit(FieldNo, RecordBuffer)) return;
  std::uint8_t* block = BlobBlock(RecordBuffer, FieldNo);
  if (block == nullptr) throw EZDXException(ZDXErrMemNilBlobClear);
  ReleaseEditBlock(block);
  SetBlobBlock(RecordBuffer, FieldNo, nullptr);
}

TZDXStream* TZDXMemoryTableData::InternalCreateBlobStream(TZDXCursor* Cursor, bool,
                                                          std::int32_t FieldNo,
                                                          TZDXBLOBOpenMode OpenMode) {
  TableLock lock(*this);
  const TZDXFieldDef& def = *FFieldManager->FieldDefs().GetDef(FieldNo);
  TZDXBLOBDescriptor d;
  d.BlockSize = def.BLOBBlockSize();
  if (d.BlockSize == 0) throw EZDXException(ZDXErrMemBlobBlockSizeZero);
  d.CompressionAlgorithm = def.BLOBCompressionAlgorithm();
  d.CompressionMode = def.BLOBCompressionMode();
  d.StartPosition = 0;
  const std::uint8_t* buffer = Cursor != nullptr ? Cursor->CurrentRecordBuffer() : nullptr;
  // A write starts from an empty BLOB. So does a field that is NULL or a cursor with no current
  // buffer.
  if (OpenMode == bomWrite || buffer == nullptr || GetNullBit(FieldNo, buffer))
    return NewBLOBStream(d, nullptr, FDisableTempFiles, Cursor, OpenMode, FieldNo).release();
  // HeldBlock raises an error for a missing or freed block before its header is read.
  const std::uint8_t* block = HeldBlock(buffer, FieldNo, ZDXErrMemNilBlobStream);
  d.NumBlocks = rtl::ReadLE<std::int32_t>(block);
  d.UncompressedSize = rtl::ReadLE<std::int64_t>(block + 4);
  // The stream works on its own copy of the chain, so reading or writing it never changes the
  // stored block.
  return NewBLOBStream(d, block, FDisableTempFiles, Cursor, OpenMode, FieldNo).release();
}

void TZDXMemoryTableData::GetDirectBlobData(TZDXCursor*, std::int32_t FieldNo,
                                            std::uint8_t* RecordBuffer,
                                            TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                            std::uint8_t*& pBlobData) {
  TableLock lock(*this);
  // The descriptor and pointer are reset first, so a NULL field returns a zero descriptor and no
  // data.
  BLOBDescriptor = {};
  pBlobData = nullptr;
  if (GetNullBit(FieldNo, RecordBuffer)) return;
  const std::uint8_t* block = HeldBlock(RecordBuffer, FieldNo, ZDXErrMemNilBlobDirect);
  BLOBDescriptor.NumBlocks = rtl::ReadLE<std::int32_t>(block);
  BLOBDescriptor.UncompressedSize = rtl::ReadLE<std::int64_t>(block + 4);
  // The compressed length is taken as the block's buffer size minus the 12-byte header.
  BLOBDescriptor.CompressedSize = MemoryManager.GetMemoryBufferSize(block) - ZDXMemBlobHeaderSize;
  if (BLOBDescriptor.CompressedSize > 0) {
    // The caller receives its own copy, allocated by the memory manager. It must be returned
    // through FreeDirectBlobData.
    pBlobData = MemoryManager.GetMemAs<std::uint8_t>(BLOBDescriptor.CompressedSize);
    std::memcpy(pBlobData, block + ZDXMemBlobHeaderSize,
                static_cast<std::size_t>(BLOBDescriptor.CompressedSize));
  }
}

void TZDXMemoryTableData::SetDirectBlobData(TZDXCursor*, std::int32_t FieldNo,
                                            std::uint8_t* RecordBuffer,
                                            TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                            std::uint8_t*& pBlobData) {
  TableLock lock(*this);
  std::uint8_t* block = nullptr;
  // A compressed size of 0 or less stores no block, and the field becomes NULL.
  if (BLOBDescriptor.CompressedSize > 0) {
    block = NewEditBlock(BLOBDescriptor.CompressedSize + ZDXMemBlobHeaderSize);
    rtl::WriteLE<std::int32_t>(block, BLOBDescriptor.NumBlocks);
    rtl::WriteLE<std::int64_t>(block + 4, BLOBDescriptor.UncompressedSize);
    // The data is copied, so pBlobData stays the caller's to free.
    std::memcpy(block + ZDXMemBlobHeaderSize, pBlobData,
                static_cast<std::size_t>(BLOBDescriptor.CompressedSize));
  }
  // As in WriteBLOBFieldToRecordBuffer, the buffer's previous block is freed only if it belongs to
  // this edit.
  ReleaseEditBlock(BlobBlock(RecordBuffer, FieldNo));
  SetBlobBlock(RecordBuffer, FieldNo, block);
}

void TZDXMemoryTableData::FreeDirectBlobData(TZDXCursor*, std::int32_t, std::uint8_t*,
                                             TZDXPartialTemporaryBLOBDescriptor&,
                                             std::uint8_t*& pBlobData) {
  TableLock lock(*this);
  if (pBlobData != nullptr) MemoryManager.FreeAndNillMem(pBlobData);
}

// --- Changes and transactions ------------------------------------------------------

void TZDXMemoryTableData::BeginChange(TZDXCursor* Cursor, bool InTransaction) {
  TZDXBaseSession* session = Cursor != nullptr ? Cursor->Session() : nullptr;
  // While one session's transaction holds changes of the table, every other session is refused.
  if (FTransactionSession != nullptr && FTransactionSession != session)
    throw EZDXException(ZDXErrMemOtherTransaction, {FTableName});
  if (FTransactionBroken) throw EZDXException(ZDXErrMemTransactionBroken, {FTableName});
  // The index state is saved only at the transaction's first change. UndoTransaction restores this
  // snapshot, and later changes must not overwrite it.
  if (InTransaction && FTransactionSession == nullptr) {
    FTransactionIndexes = SnapshotIndexes();
    FTransactionSession = session;
  }
}

void TZDXMemoryTableData::UndoPages(std::int32_t SessionID, bool InTransaction) {
  // Inside a transaction, cancelling the session's changes would also discard the page changes of
  // its earlier successful operations. The table is marked broken instead.
  if (InTransaction) {
    // Pages of earlier changes of the transaction share the change set.
    FTransactionBroken = true;
    return;
  }
  try {
    FPageManager->CancelChanges(SessionID);
  } catch (...) {
    // If the cancel itself fails, the store's state is unknown. The table then refuses further
    // changes until it is rolled back.
    FTransactionBroken = true;
  }
}

void TZDXMemoryTableData::FinishChange(TZDXCursor* Cursor, bool InTransaction) {
  Cursor->FirstPosition = false;
  Cursor->LastPosition = false;
  TZDXRecordBitmap* bitmap = Cursor->RecordBitmap();
  // An active bitmap shows or hides the current record according to whether it passes the cursor's
  // filter.
  if (bitmap != nullptr && bitmap->Active()) {
    if (IsRecordAccepted(Cursor))
      bitmap->ShowRecord(Cursor->CurrentRecordID);
    else
      bitmap->HideRecord(Cursor->CurrentRecordID);
  }
  (void)InTransaction;
}

bool TZDXMemoryTableData::InsertRecord(TZDXCursor* Cursor) {
  TableLock lock(*this);
  TZDXMemoryRecordManager* records = MemRecordManager();
  if (records == nullptr) throw EZDXException(ZDXErrMemNilInsertManager);
  std::uint8_t* buffer = Cursor->CurrentRecordBuffer();
  if (buffer == nullptr) throw EZDXException(ZDXErrMemNilInsertBuffer);
  const bool inTx = InTransaction(Cursor);
  const std::int32_t session = SessionOf(Cursor);
  BeginChange(Cursor, inTx);
  // This snapshot lets a failed change outside a transaction put the index definitions back as
  // they were.
  const std::vector<TIndexState> indexes = SnapshotIndexes();
  PrepareBlocksToStore(buffer, nullptr);
  TZDXPageItemID id;
  // If the record manager adds no record, nothing has changed yet, and false is returned without
  // undo.
  if (!records->AddRecord(session, buffer, id)) return false;
  const TZDXPageItemID previous = Cursor->CurrentRecordID;
  // The new slot is set on the cursor before the index insert. On failure, the previous record id
  // is put back.
  Cursor->CurrentRecordID = id;
  try {
    OwnBlocksOf(buffer);
    Fault(1);
    FIndexManager->InsertRecord(Cursor);
    Fault(2);
    if (inTx)
      FUndoLog.push_back({TUndoKind::Insert, id.PageNo, {}});
    else
      FPageManager->ApplyChanges(session);
  } catch (...) {
    // The blocks go back to the edit set, because the buffer still refers to them after the slot
    // is deleted.
    DisownBlocksOf(buffer);
    TZDXPageItemID drop = id;
    records->DeleteRecord(session, drop);
    Cursor->CurrentRecordID = previous;
    UndoPages(session, inTx);
    // Inside a transaction, the indexes are left for UndoTransaction to restore from the
    // transaction's snapshot.
    if (!inTx) RestoreIndexes(indexes);
    throw;
  }
  FinishChange(Cursor, inTx);
  return true;
}

bool TZDXMemoryTableData::UpdateRecord(TZDXCursor* Cursor) {
  TableLock lock(*this);
  TZDXMemoryRecordManager* records = MemRecordManager();
  if (records == nullptr) throw EZDXException(ZDXErrMemNilUpdateManager);
  std::uint8_t* buffer = Cursor->CurrentRecordBuffer();
  if (buffer == nullptr) throw EZDXException(ZDXErrMemNilUpdateBuffer);
  const std::int32_t slot = Cursor->CurrentRecordID.PageNo;
  const std::uint8_t* stored = records->SlotData(slot);
  // A record deleted since the cursor read it is not updated, and false is returned.
  if (stored == nullptr) return false;  // deleted meanwhile
  const bool inTx = InTransaction(Cursor);
  const std::int32_t session = SessionOf(Cursor);
  BeginChange(Cursor, inTx);
  const std::vector<TIndexState> indexes = SnapshotIndexes();
  // The stored bytes are copied, because the slot is overwritten in place. The copy serves as the
  // undo image, the source of old keys, and the source of blocks to drop.
  std::vector<std::uint8_t> old(stored, stored + records->RecordBufferSize());
  PrepareBlocksToStore(buffer, old.data());
  // The indexes take the old keys from the stored record, whatever the edit
  // buffer holds.
  std::uint8_t* editBuffer = Cursor->EditRecordBuffer();
  // On every exit, including an exception, the cursor gets its own edit buffer back.
  struct EditBufferBack {
    TZDXCursor* cursor;
    std::uint8_t* buffer;
    ~EditBufferBack() { cursor->SetEditRecordBuffer(buffer); }
  } editBack{Cursor, editBuffer};
  Cursor->SetEditRecordBuffer(old.data());
  bool recordChanged = false;
  try {
    // The undo entry is written before anything changes, and is removed again if the change fails.
    if (inTx) FUndoLog.push_back({TUndoKind::Update, slot, old});
    // The two index calls, with true and then false, come on either side of the record write. The
    // record write fails with ZDXErrMemRetrievingRecord if the slot is no longer live.
    FIndexManager->UpdateRecord(Cursor, true);
    if (!records->UpdateRecord(session, buffer, Cursor->CurrentRecordID))
      throw EZDXException(ZDXErrMemRetrievingRecord);
    recordChanged = true;
    OwnBlocksOf(buffer);
    Fault(1);
    FIndexManager->UpdateRecord(Cursor, false);
    Fault(2);
    if (!inTx) FPageManager->ApplyChanges(session);
  } catch (...) {
    if (recordChanged) {
      // Blocks the old record keeps stay owned; the new buffer's others go back
      // to the edit.
      DisownBlocksOf(buffer);
      // The old image is copied back into the slot and its blocks are owned again. IncTableState
      // marks the slot's contents as changed.
      std::memcpy(records->SlotData(slot), old.data(), old.size());
      OwnBlocksOf(old.data());
      records->IncTableState();
    }
    if (inTx) FUndoLog.pop_back();
    UndoPages(session, inTx);
    if (!inTx) RestoreIndexes(indexes);
    throw;
  }
  // Blocks the new image no longer refers to are dropped only after success, because the failure
  // path still needs them.
  DropBlocks(old.data(), buffer, inTx);
  FinishChange(Cursor, inTx);
  return true;
}

bool TZDXMemoryTableData::DeleteRecord(TZDXCursor* Cursor) {
  TableLock lock(*this);
  TZDXMemoryRecordManager* records = MemRecordManager();
  if (records == nullptr) throw EZDXException(ZDXErrMemNilDeleteManager);
  const TZDXPageItemID id = Cursor->CurrentRecordID;
  const std::uint8_t* stored = records->SlotData(id.PageNo);
  if (stored == nullptr) return false;
  const bool inTx = InTransaction(Cursor);
  const std::int32_t session = SessionOf(Cursor);
  BeginChange(Cursor, inTx);
  const std::vector<TIndexState> indexes = SnapshotIndexes();
  std::vector<std::uint8_t> old(stored, stored + records->RecordBufferSize());

  // Where the cursor stands afterwards: the next record of its view, else the prior.
  bool hasNeighbour = false;
  TZDXPageItemID neighbour;
  {
    void* position = Cursor->SavePosition();
    std::uint8_t* current = Cursor->CurrentRecordBuffer();
    // A scratch buffer keeps the search from overwriting the cursor's record buffer. It is at
    // least 1 byte even when the record size is 0.
    MemScratchBuffer scratch(records->RecordBufferSize() > 0 ? records->RecordBufferSize() : 1);
    try {
      Cursor->SetCurrentRecordBuffer(scratch.Data);
      if (GetRecordBuffer(Cursor, grmNext) == grrOK) {
        hasNeighbour = true;
      } else {
        Cursor->RestorePosition(position);
        hasNeighbour = GetRecordBuffer(Cursor, grmPrior) == grrOK;
      }
      if (hasNeighbour) neighbour = Cursor->CurrentRecordID;
    } catch (...) {
      // A failed search only means there is no neighbour; the delete itself goes ahead.
      hasNeighbour = false;
    }
    Cursor->RestorePosition(position);
    Cursor->FreePosition(position);
    Cursor->SetCurrentRecordBuffer(current);
    // The cursor is put back on the record being deleted, because the index delete below works
    // through the cursor.
    Cursor->CurrentRecordID = id;
  }

  bool recordDeleted = false;
  try {
    if (inTx) FUndoLog.push_back({TUndoKind::Delete, id.PageNo, old});
    FIndexManager->DeleteRecord(Cursor);
    Fault(1);
    TZDXPageItemID drop = id;
    if (!records->DeleteRecord(session, drop)) throw EZDXException(ZDXErrMemRetrievingRecord);
    recordDeleted = true;
    Fault(2);
    if (!inTx) FPageManager->ApplyChanges(session);
  } catch (...) {
    // If the slot was already freed, it gets its stored bytes back.
    if (recordDeleted) records->RestoreRecord(id.PageNo, old.data());
    if (inTx) FUndoLog.pop_back();
    UndoPages(session, inTx);
    if (!inTx) RestoreIndexes(indexes);
    throw;
  }
  // Outside a transaction, the record's blocks are freed now. Inside one, they stay owned until
  // commit, so a rollback can restore the record with its BLOBs.
  DropBlocks(old.data(), nullptr, inTx);
  TZDXRecordBitmap* bitmap = Cursor->RecordBitmap();
  if (bitmap != nullptr && bitmap->Active()) bitmap->HideRecord(id);
  Cursor->LastPosition = false;
  if (hasNeighbour) {
    Cursor->FirstPosition = false;
    Cursor->CurrentRecordID = neighbour;
  } else {
    // With no neighbour left, the cursor is placed at the first position.
    Cursor->FirstPosition = true;
  }
  return true;
}

void TZDXMemoryTableData::Commit(std::int32_t SessionID) {
  TableLock lock(*this);
  // A broken table refuses to commit until it is rolled back, so a change that failed halfway
  // cannot be committed.
  if (FTransactionBroken) throw EZDXException(ZDXErrMemTransactionBroken, {FTableName});
  FPageManager->ApplyChanges(SessionID);
  // Blocks dropped by the transaction's updates and deletes are freed only now, when no rollback
  // can bring their records back.
  for (std::uint8_t* block : FPendingFrees) FreeBlock(block);
  FPendingFrees.clear();
  FUndoLog.clear();
  FTransactionIndexes.clear();
  FTransactionSession = nullptr;
}

void TZDXMemoryTableData::Rollback(std::int32_t SessionID) {
  TableLock lock(*this);
  // Undo runs only when a transaction holds changes or the table is broken. In either case the
  // base rollback follows.
  if (FTransactionSession != nullptr || FTransactionBroken) UndoTransaction(SessionID);
  TZDXTableData::Rollback(SessionID);
}

void TZDXMemoryTableData::RollbackSession(TZDXBaseSession& Session) {
  TableLock lock(*this);
  // A table broken outside any transaction has no owner; any rollback mends it.
  if (FTransactionSession == &Session || (FTransactionSession == nullptr && FTransactionBroken))
    UndoTransaction(Session.SessionID());
  TZDXTableData::Rollback(Session.SessionID());
}

void TZDXMemoryTableData::UndoTransaction(std::int32_t SessionID) {
  TZDXMemoryRecordManager* records = MemRecordManager();
  // The cancel is the first step, and the index definitions saved at the transaction's first
  // change are restored after it.
  FPageManager->CancelChanges(SessionID);
  RestoreIndexes(FTransactionIndexes);
  // The log is replayed newest first, so a slot changed several times ends at its first image. For
  // example, for an insert followed by an update of slot 5, the update is undone first and the
  // insert then drops the slot.
  for (auto it = FUndoLog.rbegin(); it != FUndoLog.rend(); ++it) {
    switch (it->Kind) {
      case TUndoKind::Insert: {
        std::uint8_t* data = records->SlotData(it->Slot);
        if (data == nullptr) break;
        std::vector<std::uint8_t*> blocks = BlocksOf(data);
        TZDXPageItemID drop{it->Slot, 0};
        records->DeleteRecord(SessionID, drop);
        // These blocks were owned only by the inserted record, so they are freed with it.
        for (std::uint8_t* block : blocks) FreeBlock(block);
        break;
      }
      case TUndoKind::Update: {
        std::uint8_t* data = records->SlotData(it->Slot);
        if (data == nullptr) break;
        const std::vector<std::uint8_t*> now = BlocksOf(data);
        const std::vector<std::uint8_t*> before = BlocksOf(it->OldRecord.data());
        for (std::uint8_t* block : now)
          if (std::find(before.begin(), before.end(), block) == before.end()) FreeBlock(block);
        std::memcpy(data, it->OldRecord.data(), it->OldRecord.size());
        records->IncTableState();
        break;
      }
      case TUndoKind::Delete:
        // The deleted record's blocks were only noted for commit, so they are still owned. The
        // restored record refers to them as before.
        records->RestoreRecord(it->Slot, it->OldRecord.data());
        break;
    }
  }
  FUndoLog.clear();
  // The noted blocks belong to restored records again, so they must not be freed later.
  FPendingFrees.clear();
  FTransactionIndexes.clear();
  FTransactionSession = nullptr;
  FTransactionBroken = false;
}

// --- Record numbers ------------------------------------------------------------------

void TZDXMemoryTableData::InternalSetRecNo(TZDXCursor* Cursor, std::int64_t RecNo) {
  TableLock lock(*this);
  TZDXMemoryRecordManager* records = MemRecordManager();
  if (records == nullptr) throw EZDXException(ZDXErrMemNilSetRecNo);
  const std::int32_t slot = records->SlotOfRecNo(RecNo);
  // An unknown record number gives slot -1, which leaves the cursor where it is.
  if (slot >= 0) Cursor->CurrentRecordID = {slot, 0};
}

std::int64_t TZDXMemoryTableData::InternalGetRecNo(TZDXCursor* Cursor) {
  TableLock lock(*this);
  TZDXMemoryRecordManager* records = MemRecordManager();
  if (records == nullptr) throw EZDXException(ZDXErrMemNilGetRecNo);
  // The record number is computed from the slot in physical order.
  return records->RecNoOfSlot(Cursor->CurrentRecordID.PageNo);
}

std::int64_t TZDXMemoryTableData::InternalGetRecordCount(TZDXCursor*) {
  TableLock lock(*this);
  if (!FRecordManager) throw EZDXException(ZDXErrMemNilGetRecordCount);
  // This is the record manager's count. It differs from GetTotalRecordCount, which spans every
  // slot up to the last one.
  return FRecordManager->RecordCount();
}

std::int64_t TZDXMemoryTableData::LastAutoincValue(std::int32_t FieldNo, TZDXBaseSession* Session) {
  return FFieldManager->GetLastAutoinc(Session, FieldNo);
}

// --- TZDXMemoryDatabaseData ------------------------------------------------------------

void TZDXMemoryDatabaseData::ConnectSession(TZDXBaseSession* Session) {
  // Every session of this database gets id 0 before the base class connects it, so all sessions
  // share one id.
  Session->SetSessionID(0);
  TZDXDatabaseData::ConnectSession(Session);
}
