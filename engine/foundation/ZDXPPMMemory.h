// TPPMModelMemory: the model memory of one PPM run, lent from a block that each thread
// keeps from one run to the next.
//
// A model needs its full memory size (up to 100 MB) of address space, of which a short
// input touches a few hundred kilobytes. Mapping a fresh block for every run made each
// short run pay for the mapping, a page fault for every page it touched and the unmapping;
// the kept block has its pages in place already. The model writes every byte before it
// reads it, so a run takes the block as the run before left it. When the run ends, the
// long stretches it wrote (TPPMSubAllocator::Touched) are given back to the system, so
// that a thread holds at most a few megabytes of it between runs whatever it coded before.
//
// A block too small for the run's model is replaced by one of the size asked for; a run
// that starts while another on the same thread holds the kept block (none does now) gets
// a block of its own.
//
// Thread safety: each thread has its own block; an object is used by the thread that
// made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/foundation/ZDXPPMAllocator.h"
#include "platform/os/ZeroPages.h"

class TPPMModelMemory {
 public:
  // A block of at least Size + TPPMSubAllocator::kUnitSize bytes and an allocator over
  // it. Raises std::bad_alloc when the system cannot give the block.
  explicit TPPMModelMemory(std::uint32_t Size);
  // Gives the pages of the long stretches the run wrote back to the system and the block
  // back to the thread.
  ~TPPMModelMemory();
  TPPMModelMemory(const TPPMModelMemory&) = delete;
  TPPMModelMemory& operator=(const TPPMModelMemory&) = delete;

  TPPMSubAllocator& Allocator() { return *allocator_; }

  // Gives the block this thread keeps back to the system.
  static void ReleaseKept();

 private:
  std::unique_ptr<os::TZeroPages> block_;
  std::size_t bytes_ = 0;  // the part of the block this run's model uses
  std::optional<TPPMSubAllocator> allocator_;
};
