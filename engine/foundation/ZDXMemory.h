// TZDXMemoryManager: the engine's guarded allocator, and its one global instance.
//
// Every block is bracketed by a header signature and a trailer signature, so a
// pointer that is not one of the manager's blocks, and a write past the end of a
// block, are found when the block is handed back. The manager counts the
// requested bytes of all live blocks and may enforce a limit on them.
//
// Block layout (in memory only, never stored):
//   offset 0   8 bytes  requested size (signed 64-bit)
//   offset 8   1 byte   allocation method (0: the general heap, 1: a cache chunk)
//   offset 9   3 bytes  padding, so that the data is 16-byte aligned
//   offset 12  4 bytes  header signature 0xACCACCAC
//   offset 16  size     the data; callers get a pointer to here
//   16 + size  4 bytes  trailer signature 0xACCEACCE
//
// Blocks of a cache that keeps many of one size (GetCacheMem) are carved from chunks
// mapped together (TZDXSlabBlocks). Large blocks handed back are kept for reuse
// (TZDXKeptBlocks) instead of going back to the C heap at once; the count of live
// bytes and the limit never include them, and the closing of a database frees them
// (ReleaseKeptBlocks).
//
// Thread safety: all operations may be called from any thread; the byte count
// is tested against the limit and raised in one atomic step, without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>

#include "engine/foundation/ZDXKeptBlocks.h"
#include "engine/foundation/ZDXSlabBlocks.h"

class TZDXMemoryManager {
 public:
  TZDXMemoryManager() : TZDXMemoryManager(0) {}
  // MaxMemorySize 0 means no limit.
  explicit TZDXMemoryManager(std::int64_t MaxMemorySize);
  // Live blocks are not freed; kept ones are.
  ~TZDXMemoryManager() = default;
  TZDXMemoryManager(const TZDXMemoryManager&) = delete;
  TZDXMemoryManager& operator=(const TZDXMemoryManager&) = delete;

  // A new block of BufferSize bytes, content undefined. Raises 30286 for 0 bytes,
  // 30004 when the limit would be passed, 30015 for a negative size or a failed
  // allocation.
  void* GetMem(std::int64_t BufferSize);
  // GetMem with every data byte set to 0.
  void* AllocMem(std::int64_t BufferSize);
  // GetMem for a block of a cache that keeps many blocks of this size (a page cache's
  // buffers): carved from a chunk of memory the system may map in one go, so that
  // filling the cache takes a page fault per chunk rather than per block. A block too
  // large for that comes from the heap. Freed, moved and measured as any other block.
  void* GetCacheMem(std::int64_t BufferSize);
  // Moves the block in Buffer to a new block of BufferSize bytes keeping the common
  // prefix; with ClearTail the bytes grown past the old size are zero. Any failure
  // raises 30014 quoting the cause.
  void ReallocMem(void*& Buffer, std::int64_t BufferSize, bool ClearTail);
  template <typename T>
  void ReallocMemAndClearTail(T*& Buffer, std::int64_t BufferSize) {
    ReallocMem(Buffer, BufferSize, true);
  }
  // Returns the block and sets Buffer to nullptr. Callers test for nil themselves;
  // nullptr counts as a foreign pointer. Raises 30001 (nothing freed) for a foreign
  // pointer and 30137 (after freeing) when the trailer was overwritten.
  void FreeAndNillMem(void*& Buffer);

  template <typename T>
  T* GetMemAs(std::int64_t BufferSize) {
    return static_cast<T*>(GetMem(BufferSize));
  }
  template <typename T>
  T* AllocMemAs(std::int64_t BufferSize) {
    return static_cast<T*>(AllocMem(BufferSize));
  }
  template <typename T>
  T* GetCacheMemAs(std::int64_t BufferSize) {
    return static_cast<T*>(GetCacheMem(BufferSize));
  }
  template <typename T>
    requires(!std::is_void_v<T>)
  void FreeAndNillMem(T*& Buffer) {
    void* p = Buffer;
    try {
      FreeAndNillMem(p);
    } catch (...) {
      Buffer = static_cast<T*>(p);
      throw;
    }
    Buffer = nullptr;
  }
  template <typename T>
    requires(!std::is_void_v<T>)
  void ReallocMem(T*& Buffer, std::int64_t BufferSize, bool ClearTail) {
    void* p = Buffer;
    try {
      ReallocMem(p, BufferSize, ClearTail);
    } catch (...) {
      Buffer = static_cast<T*>(p);
      throw;
    }
    Buffer = static_cast<T*>(p);
  }

  // The requested size recorded in the block; 0 for nullptr. Raises 30005 for a
  // foreign pointer.
  std::int64_t GetMemoryBufferSize(const void* Buffer) const;
  // Free physical memory, capped by MaxMemorySize when a limit is set.
  std::int64_t GetFreeMemorySize();

  std::int64_t MaxMemorySize() const { return FMaxMemorySize; }
  std::int64_t TotalMemAllocated() const;
  // Blocks handed out so far (GetMem, AllocMem and ReallocMem each count one), so
  // that tests and measurements can show a path that allocates nothing.
  std::int64_t GetMemCount() const { return FGetMemCount.load(std::memory_order_relaxed); }
  // Bytes of freed large blocks held for reuse (never counted as allocated).
  std::size_t KeptBytes() const { return FKept.KeptBytes(); }
  // Frees the kept blocks: the C heap may then give their memory back.
  void ReleaseKeptBlocks() noexcept { FKept.ReleaseAll(); }
  // Cache blocks handed out from chunks and not freed, and the bytes they take there.
  std::size_t CacheChunkBlocks() const { return FSlabs.LiveBlocks(); }
  std::size_t CacheChunkBytes() const { return FSlabs.LiveBytes(); }

  // FreeAndNillMem for destructors and other places that must not throw. An error
  // found on the way (a foreign pointer: nothing freed; an overrun: the block is
  // freed) is not raised: it is counted and its message kept, so that tests and
  // diagnostics see it. Buffer is nullptr afterwards in every case.
  void FreeAndNillMemNoThrow(void*& Buffer) noexcept;
  template <typename T>
    requires(!std::is_void_v<T>)
  void FreeAndNillMemNoThrow(T*& Buffer) noexcept {
    void* p = Buffer;
    FreeAndNillMemNoThrow(p);
    Buffer = nullptr;
  }
  // Errors FreeAndNillMemNoThrow kept to itself, and the message of the last one.
  std::int64_t SuppressedErrorCount() const;
  std::string LastSuppressedError() const;

 private:
  std::int64_t FMaxMemorySize;
  std::atomic<std::int64_t> FTotalMemAllocated = 0;
  // Written by every GetFreeMemorySize, which takes no lock.
  std::atomic<std::int64_t> FFreeSystemMemorySize = 0;
  std::atomic<std::int64_t> FGetMemCount = 0;
  std::int64_t FSuppressedErrorCount = 0;
  std::string FLastSuppressedError;
  // Guards the suppressed error count and message.
  mutable std::mutex MMLock;
  TZDXKeptBlocks FKept;
  TZDXSlabBlocks FSlabs;

  // GetMem, and GetCacheMem with FromChunk.
  void* NewBlock(std::int64_t BufferSize, bool FromChunk);
};

// Owns one block of MemoryManager and gives it back when it goes: the one guard for
// engine buffers. Movable, not copyable. Its destructor never throws: an error found
// while freeing goes to MemoryManager.FreeAndNillMemNoThrow.
template <typename T = std::uint8_t>
class TZDXMemBlock {
 public:
  TZDXMemBlock() = default;
  // A new block of Size bytes (content undefined); Size as GetMem takes it.
  explicit TZDXMemBlock(std::int64_t Size);
  // Takes over Block, a block of MemoryManager (or nullptr).
  static TZDXMemBlock Adopt(T* Block) {
    TZDXMemBlock b;
    b.FData = Block;
    return b;
  }
  ~TZDXMemBlock() { Reset(); }
  TZDXMemBlock(TZDXMemBlock&& Other) noexcept : FData(Other.Release()) {}
  TZDXMemBlock& operator=(TZDXMemBlock&& Other) noexcept {
    if (this != &Other) {
      Reset();
      FData = Other.Release();
    }
    return *this;
  }
  TZDXMemBlock(const TZDXMemBlock&) = delete;
  TZDXMemBlock& operator=(const TZDXMemBlock&) = delete;

  T* Get() const { return FData; }
  explicit operator bool() const { return FData != nullptr; }
  // Hands the block to the caller, who frees it.
  T* Release() {
    T* p = FData;
    FData = nullptr;
    return p;
  }
  // Frees the block now without raising (see FreeAndNillMemNoThrow).
  void Reset() noexcept;
  // Frees the block now and raises what FreeAndNillMem finds.
  void Free();

 private:
  T* FData = nullptr;
};

// The global manager. It is constructed before and destroyed after every
// translation unit that includes this header (a counted initialiser), so engine
// objects with static lifetime may use it in their constructors and destructors.
extern TZDXMemoryManager& MemoryManager;

namespace zdx_detail {
struct MemoryManagerInit {
  MemoryManagerInit();
  ~MemoryManagerInit();
};
static MemoryManagerInit memory_manager_init;
}  // namespace zdx_detail

template <typename T>
TZDXMemBlock<T>::TZDXMemBlock(std::int64_t Size) : FData(MemoryManager.GetMemAs<T>(Size)) {}

template <typename T>
void TZDXMemBlock<T>::Reset() noexcept {
  if (FData != nullptr) MemoryManager.FreeAndNillMemNoThrow(FData);
}

template <typename T>
void TZDXMemBlock<T>::Free() {
  if (FData != nullptr) MemoryManager.FreeAndNillMem(FData);
}

// Copies Count bytes from Source to Dest, correct for every overlap.
void OverlapSafeMove(const void* Source, void* Dest, std::int64_t Count);
