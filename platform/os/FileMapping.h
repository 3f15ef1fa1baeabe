// TFileMapping: a read-only view of a byte range of an open file, mapped into memory
// (MAP_SHARED, PROT_READ), so that reading it copies nothing: a scan reads the bytes
// of the system's file cache where they lie.
//
// A mapped file can be cut under the view by anyone who may write it: another
// process of this system, a program that knows nothing of its locks, or this
// process through another descriptor. Touching a mapped byte past the file's new end
// would stop the process (SIGBUS). A guard makes that impossible: one process-wide
// SIGBUS handler, installed with the first mapping, answers a fault inside a live
// view by putting a page of zeros in place of the missing page and marking the view
// Damaged, and the access goes on. Bytes read from a view are therefore to be
// trusted only while the view is not Damaged: a reader checks Damaged after it has
// used them (for a result or for an error it raises) and reads the range the plain
// way when it is. A fault outside every view goes to the handler that was there
// before (or the default action), exactly as without the guard. A cut inside one of
// the system's pages leaves the rest of that page reading as zeros without a fault
// (the system keeps the page): the view is not marked for those bytes, which a plain
// read racing the cut could meet as well.
//
// A view lives in one of a fixed number of guarded slots; Map answers nullptr when
// all are taken or the system refuses the mapping, and the caller reads the plain
// way. A view is set up lazily, page by page as it is touched; Populate sets up a
// stretch at once. The bytes of a view change with the file while it lives (writes of this or
// another process show through); callers that need a fixed image must not use one.
//
// Thread safety: reading a view, Populate and Damaged may run on several threads at
// once (Damaged is set atomically by the handler); Map and the destructor may be
// called from any thread, the destructor once no thread reads the view any more.
// The guard's handler is async-signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace os {

class TFileMapping {
 public:
  // Maps Length bytes at Offset of the open Descriptor for reading (Offset need not
  // be aligned). nullptr when Length or Offset is not positive / negative, no guard
  // slot is free, or the system refuses (the descriptor is not readable, no room).
  // Offset + Length must lie within the file as the caller knows it; bytes beyond
  // the file's end read as zeros and mark the view Damaged.
  static std::unique_ptr<TFileMapping> Map(int Descriptor, std::int64_t Offset, std::int64_t Length);

  ~TFileMapping();
  TFileMapping(const TFileMapping&) = delete;
  TFileMapping& operator=(const TFileMapping&) = delete;

  // Sets up the pages of Length bytes from byte Offset of the view (Data() + Offset)
  // in one call instead of a fault for every few of them when they are touched. Only
  // a hint: it does nothing past the view, past the file's end or where the system
  // cannot, and what it sets up the system may take back at any time.
  void Populate(std::int64_t Offset, std::int64_t Length) const;
  // Takes the pages of Length bytes from byte Offset out of this process's memory (the
  // whole pages inside the range); they stay readable and come back from the system's
  // file cache when touched again. Does nothing outside the view.
  void Unpopulate(std::int64_t Offset, std::int64_t Length) const;

  // The first byte of the range (at Offset of the file) and its length.
  const std::uint8_t* Data() const { return data_; }
  std::int64_t Length() const { return length_; }
  // A byte of the view was missing from the file when it was read (it read as zero).
  bool Damaged() const;

  // How many views may live at once in the whole process.
  static constexpr int MaxViews = 64;

 private:
  TFileMapping(void* Base, std::size_t Size, const std::uint8_t* Data, std::int64_t Length, int Slot)
      : base_(Base), size_(Size), data_(Data), length_(Length), slot_(Slot) {}

  void* base_;
  std::size_t size_;
  const std::uint8_t* data_;
  std::int64_t length_;
  int slot_;
};

}  // namespace os
