/*
 * Implements the guarded allocator. NewBlock reserves the requested bytes against the limit, takes
 * raw memory from a cache chunk, the kept blocks or std::malloc, and writes both signatures.
 * FreeAndNillMem checks them, returns the block by its recorded method and releases the reserved
 * bytes. ReallocMem is allocate, copy, then free on top of those two, and FreeAndNillMemNoThrow
 * records errors instead of raising. The global instance lives in static storage, built by the
 * first counted initialiser and destroyed by the last.
 */
#include "engine/foundation/ZDXMemory.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXFoundationErrors.h"
#include "platform/os/SystemMemory.h"
#include "platform/rtl/ByteOrder.h"

namespace {

constexpr std::uint32_t kHeaderSignature = 0xACCACCAC;
constexpr std::uint32_t kTrailerSignature = 0xACCEACCE;
constexpr std::int64_t kBlockHeaderSize = 16;
constexpr std::int64_t kTrailerSize = 4;
constexpr std::int64_t kSignatureOffset = 12;
constexpr std::uint8_t kMethodHeap = 0;
constexpr std::uint8_t kMethodChunk = 1;

// Every data pointer handed out sits kBlockHeaderSize bytes after the start of its raw block.
std::uint8_t* BlockOf(const void* data) {
  return static_cast<std::uint8_t*>(const_cast<void*>(data)) - kBlockHeaderSize;
}

bool HeaderValid(const void* data) {
  // nullptr is never a block; reading in front of it would fault.
  if (data == nullptr) return false;
  // A pointer is accepted when the 4 bytes at offset 12 in front of it match kHeaderSignature;
  // size and method are then read as stored.
  return rtl::ReadLE<std::uint32_t>(BlockOf(data) + kSignatureOffset) == kHeaderSignature;
}

std::int64_t RecordedSize(const void* data) { return rtl::ReadLE<std::int64_t>(BlockOf(data)); }

}  // namespace

TZDXMemoryManager::TZDXMemoryManager(std::int64_t MaxMemorySize) : FMaxMemorySize(MaxMemorySize) {}

std::int64_t TZDXMemoryManager::TotalMemAllocated() const {
  return FTotalMemAllocated.load(std::memory_order_relaxed);
}

void* TZDXMemoryManager::NewBlock(std::int64_t BufferSize, bool FromChunk) {
  if (BufferSize == 0) throw EZDXException(ZDXErrMemZeroSize);
  // The upper bound keeps BufferSize + 20 from overflowing int64 when the gross size is computed
  // below.
  if (BufferSize < 0 || BufferSize > INT64_MAX - kBlockHeaderSize - kTrailerSize)
    throw EZDXException(ZDXErrMemGetMem, {rtl::Format("invalid size %d", {BufferSize})});
  if (FMaxMemorySize == 0) {
    FTotalMemAllocated.fetch_add(BufferSize, std::memory_order_relaxed);
  } else {
    // Test and add in one step, so two threads cannot both pass the limit.
    std::int64_t total = FTotalMemAllocated.load(std::memory_order_relaxed);
    // The test is written as total > Max - BufferSize so that it cannot overflow itself. With Max
    // 100, total 90 and a request of 20, 90 > 80 raises 30004. A failed exchange reloads total and
    // tests again.
    do {
      if (total > FMaxMemorySize - BufferSize)
        throw EZDXException(ZDXErrMemLimitExceeded, {FMaxMemorySize});
    } while (!FTotalMemAllocated.compare_exchange_weak(total, total + BufferSize,
                                                       std::memory_order_relaxed));
  }
  // Header, data and trailer: a 100-byte request takes 120 raw bytes.
  const std::uint64_t gross = static_cast<std::uint64_t>(BufferSize + kBlockHeaderSize + kTrailerSize);
  std::uint8_t* block = nullptr;
  std::uint8_t method = kMethodHeap;
  // A gross size wider than size_t gets no memory and ends in the out-of-memory error below.
  if (gross <= SIZE_MAX) {
    // A block too large for a chunk, or none to be had, comes from the heap.
    if (FromChunk) block = static_cast<std::uint8_t*>(FSlabs.Take(static_cast<std::size_t>(gross)));
    // Kept blocks and malloc blocks both stay marked heap, since both go back through FKept.Give.
    if (block != nullptr) method = kMethodChunk;
    if (block == nullptr) block = static_cast<std::uint8_t*>(FKept.Take(static_cast<std::size_t>(gross)));
    if (block == nullptr) block = static_cast<std::uint8_t*>(std::malloc(gross));
  }
  // The reserved bytes are returned before raising, so a failed allocation leaves the count
  // unchanged.
  if (block == nullptr) {
    FTotalMemAllocated.fetch_sub(BufferSize, std::memory_order_relaxed);
    throw EZDXException(ZDXErrMemGetMem, {std::string("Out of memory")});
  }
  // This also zeroes the padding bytes 9 to 11.
  std::memset(block, 0, kBlockHeaderSize);
  rtl::WriteLE<std::int64_t>(block, BufferSize);
  block[8] = method;
  rtl::WriteLE<std::uint32_t>(block + kSignatureOffset, kHeaderSignature);
  // The trailer starts at 16 + BufferSize; for 100 bytes it fills raw bytes 116 to 119.
  rtl::WriteLE<std::uint32_t>(block + kBlockHeaderSize + BufferSize, kTrailerSignature);
  FGetMemCount.fetch_add(1, std::memory_order_relaxed);
  return block + kBlockHeaderSize;
}

void* TZDXMemoryManager::GetMem(std::int64_t BufferSize) {
  return NewBlock(BufferSize, false);
}

void* TZDXMemoryManager::GetCacheMem(std::int64_t BufferSize) {
  return NewBlock(BufferSize, true);
}

void* TZDXMemoryManager::AllocMem(std::int64_t BufferSize) {
  void* p = GetMem(BufferSize);
  // GetMem raises rather than returning nullptr, so the memset always has a block.
  std::memset(p, 0, static_cast<std::size_t>(BufferSize));
  return p;
}

void TZDXMemoryManager::FreeAndNillMemNoThrow(void*& Buffer) noexcept {
  try {
    FreeAndNillMem(Buffer);
  } catch (const std::exception& e) {
    try {
      // Taking the lock or copying the message may throw; either is swallowed to keep the function
      // noexcept.
      std::lock_guard<std::mutex> lock(MMLock);
      ++FSuppressedErrorCount;
      FLastSuppressedError = e.what();
    } catch (...) {
      // Without memory for the message the count alone has to do.
    }
  } catch (...) {
  }
  // Needed because FreeAndNillMem leaves Buffer as it was when it raises for a foreign pointer.
  Buffer = nullptr;
}

std::int64_t TZDXMemoryManager::SuppressedErrorCount() const {
  std::lock_guard<std::mutex> lock(MMLock);
  return FSuppressedErrorCount;
}

std::string TZDXMemoryManager::LastSuppressedError() const {
  std::lock_guard<std::mutex> lock(MMLock);
  return FLastSuppressedError;
}

void TZDXMemoryManager::FreeAndNillMem(void*& Buffer) {
  try {
    // Raised before anything is touched: a foreign pointer frees nothing and keeps its value.
    if (!HeaderValid(Buffer)) throw EZDXException(ZDXErrMemFreeInvalidPointer);
    const std::int64_t size = RecordedSize(Buffer);
    std::uint8_t* block = BlockOf(Buffer);
    // The trailer is read before the block is handed back, since after Give its memory may be
    // reused or freed.
    const bool trailer_ok =
        rtl::ReadLE<std::uint32_t>(block + kBlockHeaderSize + size) == kTrailerSignature;
    // Clear the signature so a second free of the same pointer is caught as foreign
    // as long as the heap has not reused the bytes.
    rtl::WriteLE<std::uint32_t>(block + kSignatureOffset, 0);
    // When the chunk refuses the block, the signature is restored so the pointer still passes
    // HeaderValid, and the byte count is left alone.
    if (block[8] == kMethodChunk) {
      // A chunk's block only goes back to its chunk: the heap never saw it.
      if (!FSlabs.Give(block)) {
        rtl::WriteLE<std::uint32_t>(block + kSignatureOffset, kHeaderSignature);
        throw EZDXException(ZDXErrMemFreeInvalidPointer);
      }
    } else {
      // malloc_usable_size gives the real capacity, which may exceed the gross size; Take later
      // matches requests against that capacity.
      FKept.Give(block, malloc_usable_size(block));
    }
    // Drops the count by the recorded requested size, the same amount NewBlock added.
    FTotalMemAllocated.fetch_sub(size, std::memory_order_relaxed);
    Buffer = nullptr;
    // By now the block is freed and Buffer cleared, so the caller must not free it again.
    if (!trailer_ok) throw EZDXException(ZDXErrMemOverrun);
  } catch (const EZDXException&) {
    throw;
  } catch (const std::exception& e) {
    throw EZDXException(ZDXErrMemFree, {std::string(e.what())});
  }
}

void TZDXMemoryManager::ReallocMem(void*& Buffer, std::int64_t BufferSize, bool ClearTail) {
  try {
    if (!HeaderValid(Buffer)) throw EZDXException(ZDXErrMemReallocInvalidPointer);
    const std::int64_t old_size = RecordedSize(Buffer);
    // The new block is taken first, so a failure here leaves the old block and Buffer untouched.
    void* fresh = GetMem(BufferSize);
    // Shrinking from 100 to 60 bytes copies 60; growing from 60 to 100 copies 60 and, with
    // ClearTail, zeroes bytes 60 to 99.
    std::memcpy(fresh, Buffer, static_cast<std::size_t>(std::min(old_size, BufferSize)));
    if (ClearTail && old_size < BufferSize)
      std::memset(static_cast<std::uint8_t*>(fresh) + old_size, 0,
                  static_cast<std::size_t>(BufferSize - old_size));
    try {
      FreeAndNillMem(Buffer);
    } catch (...) {
      // The old block is gone (overrun) or foreign; the new block must not leak.
      void* p = fresh;
      // If freeing the new block raises too, that error replaces the first one.
      FreeAndNillMem(p);
      throw;
    }
    Buffer = fresh;
  } catch (const std::exception& e) {
    // Any std::exception reaching here is wrapped in 30014 with its message quoted.
    throw EZDXException(ZDXErrMemRealloc, {std::string(e.what())});
  }
}

std::int64_t TZDXMemoryManager::GetMemoryBufferSize(const void* Buffer) const {
  // nullptr measures 0 here, while FreeAndNillMem rejects it.
  if (Buffer == nullptr) return 0;
  if (!HeaderValid(Buffer)) throw EZDXException(ZDXErrMemSizeInvalidPointer);
  return RecordedSize(Buffer);
}

std::int64_t TZDXMemoryManager::GetFreeMemorySize() {
  // The sample is also stored for other readers. With a 1 GiB limit and 4 GiB free, the result is
  // 1 GiB.
  const std::int64_t free_memory = os::FreePhysicalMemory();
  FFreeSystemMemorySize.store(free_memory, std::memory_order_relaxed);
  if (FMaxMemorySize != 0 && FMaxMemorySize < free_memory) return FMaxMemorySize;
  return free_memory;
}

void OverlapSafeMove(const void* Source, void* Dest, std::int64_t Count) {
  // A zero or negative count copies nothing; memmove copies correctly in either overlap direction.
  if (Count <= 0) return;
  std::memmove(Dest, Source, static_cast<std::size_t>(Count));
}

// --- the global instance -----------------------------------------------------

namespace {
// Constant-initialised storage: the reference below is bound before any dynamic
// initialisation runs, and the object is built by the first MemoryManagerInit.
union ManagerStorage {
  // Starting with the inactive char member means no manager constructor runs during constant
  // initialisation.
  constexpr ManagerStorage() : unused(0) {}
  ~ManagerStorage() {}
  char unused;
  TZDXMemoryManager manager;
};
constinit ManagerStorage storage;
// Counts the initialisers that have run: the first constructs the manager, and the last to be
// destroyed destroys it.
int init_count = 0;
}  // namespace

// Binding the reference only takes the member's address, so it is valid before the manager is
// built.
constinit TZDXMemoryManager& MemoryManager = storage.manager;

zdx_detail::MemoryManagerInit::MemoryManagerInit() {
  // Placement new builds the manager in the union's storage; later initialisers only raise the
  // count.
  if (init_count++ == 0) new (&storage.manager) TZDXMemoryManager();
}

zdx_detail::MemoryManagerInit::~MemoryManagerInit() {
  if (--init_count == 0) MemoryManager.~TZDXMemoryManager();
}
