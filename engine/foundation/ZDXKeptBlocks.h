// TZDXKeptBlocks: large heap blocks the memory manager has been handed back and
// keeps for its next requests of about their size.
//
// A query's result table fills a few megabytes of record blocks and frees them at
// its close; handed back to the C heap, blocks of that size go back to the
// operating system (unmapped, or trimmed off the heap's top), and the next query
// faults every page of them in again and the kernel zeroes each one: about a
// tenth of a short query's time. Kept here instead, they are reused as they
// stand. Only blocks of at least MinimumBytes are kept, at most LimitBytes of
// them together (the largest amount the C heap itself keeps untrimmed); a block
// past the limit goes back to the heap.
//
// The blocks are raw heap blocks (std::malloc), owned here while kept; the
// manager's count of live bytes never includes them. A block is reused for a
// request of at most its size and at least half of it. ReleaseAll hands them all
// back, as the closing of a database does. Builds with the address
// sanitizer keep nothing, so that it still sees a freed block used.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

class TZDXKeptBlocks {
 public:
  static constexpr std::size_t MinimumBytes = std::size_t{256} << 10;
  static constexpr std::size_t LimitBytes = std::size_t{64} << 20;

  TZDXKeptBlocks() = default;
  // Frees every kept block.
  ~TZDXKeptBlocks();
  TZDXKeptBlocks(const TZDXKeptBlocks&) = delete;
  TZDXKeptBlocks& operator=(const TZDXKeptBlocks&) = delete;

  // A kept block of at least Bytes (and at most twice as many), now the caller's,
  // or nullptr; its content is undefined.
  void* Take(std::size_t Bytes);
  // Takes Block, a std::malloc block of Bytes bytes, when it is large enough and
  // there is room; frees it otherwise.
  void Give(void* Block, std::size_t Bytes) noexcept;
  // Bytes kept now.
  std::size_t KeptBytes() const;
  // Frees every kept block (the process's work is done for now: a database closed).
  void ReleaseAll() noexcept;

 private:
  struct TBlock {
    void* Data = nullptr;
    std::size_t Bytes = 0;
  };
  mutable std::mutex FLock;
  std::vector<TBlock> FBlocks;
  std::size_t FKeptBytes = 0;
};
