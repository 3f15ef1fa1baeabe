// TZDXMemoryManager: the engine's guarded allocator, and its one global instance.
//
// Every block is bracketed by a header signature and a trailer signature, so a
// pointer that is not one of the manager's blocks, and a write past the end of a
// block, are found when the block is handed back. The manager counts the
// requested bytes of all live blocks and may enforce a limit on them.
//
// Block layout (in memory only, never stored):
//   offset 0   8 bytes  requested size (signed 64-bit)
//   offset 8   1 byte   allocation method (always 0: the general heap)
//   offset 9   3 bytes  padding, so that the data is 16-byte aligned
//   offset 12  4 bytes  header signature 0xACCACCAC
//   offset 16  size     the data; callers get a pointer to here
//   16 + size  4 bytes  trailer signature 0xACCEACCE
//
// Thread safety: all operations may be called from any thread; the byte count
// and the limit test are updated together under one lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>

class TZDXMemoryManager {
 public:
  TZDXMemoryManager() : TZDXMemoryManager(0) {}
  // MaxMemorySize 0 means no limit.
  explicit TZDXMemoryManager(std::int64_t MaxMemorySize);
  // Live blocks are not freed.
  ~TZDXMemoryManager() = default;
  TZDXMemoryManager(const TZDXMemoryManager&) = delete;
  TZDXMemoryManager& operator=(const TZDXMemoryManager&) = delete;

  // A new block of BufferSize bytes, content undefined. Raises 30286 for 0 bytes,
  // 30004 when the limit would be passed, 30015 for a negative size or a failed
  // allocation.
  void* GetMem(std::int64_t BufferSize);
  // GetMem with every data byte set to 0.
  void* AllocMem(std::int64_t BufferSize);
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

 private:
  std::int64_t FMaxMemorySize;
  std::int64_t FTotalMemAllocated = 0;
  // Written by every GetFreeMemorySize, which takes no lock.
  std::atomic<std::int64_t> FFreeSystemMemorySize = 0;
  mutable std::mutex MMLock;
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

// Copies Count bytes from Source to Dest, correct for every overlap.
void OverlapSafeMove(const void* Source, void* Dest, std::int64_t Count);
