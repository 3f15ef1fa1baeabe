// The changes one atomic step (a commit, a page allocation or release) makes to the
// database file, held in memory until the step is complete. Only then is it known
// which bytes the step overwrites and cuts off, so that their before-images can go to
// the rollback journal before the file itself is touched; the database file then takes
// all of the changes at once (TZDXDatabaseFile::CommitDeferredWrites).
//
// Reads during the step see the file as the step has changed it so far: written bytes
// from memory, bytes the step cut off (and did not write again) as zeros, the rest
// from the file. The file is modelled by three numbers: its size when the step began
// (BaseSize), the lowest size the step cut it to (KeptSize: every byte at or past it is
// gone from the file), and the size it ends with (Size).
//
// Only the bytes actually written are kept and later written: bytes beside them that
// other processes change outside the step (lock bytes, the object-id counter) are
// neither overwritten nor rolled back.
//
// A step nested in the writes of earlier ones (single-user files keep allocations for
// the next commit) must be undone alone when it fails: Mark starts an undo log of
// what the writes change, RollBackToMark puts back what they were at the mark, and
// DropMark keeps the changes. The log holds only what the step overwrote or cut
// off, so a step costs what it changes, not what is kept.
//
// Thread safety: none; it belongs to the one database file object that defers writes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class TZDXDeferredWrites {
 public:
  // Reads up to Count bytes of the file at Offset, answering how many came.
  using TReadFile = std::function<std::int64_t(void* Buffer, std::int64_t Count, std::int64_t Offset)>;

  explicit TZDXDeferredWrites(std::int64_t BaseSize)
      : FBaseSize(BaseSize), FKeptSize(BaseSize), FSize(BaseSize) {}

  std::int64_t BaseSize() const { return FBaseSize; }
  std::int64_t KeptSize() const { return FKeptSize; }
  std::int64_t Size() const { return FSize; }
  // Written ranges by offset; they never overlap and all end within Size().
  const std::map<std::int64_t, std::vector<std::uint8_t>>& Ranges() const { return FRanges; }
  // Nothing was written and the size never changed.
  bool Empty() const { return FRanges.empty() && FKeptSize == FBaseSize && FSize == FBaseSize; }

  // Count >= 0, Offset >= 0. A write past the end grows the file (the gap reads as zeros).
  void Write(const void* Buffer, std::int64_t Count, std::int64_t Offset);
  void SetSize(std::int64_t NewSize);
  // Reads Count bytes at Offset as the file now stands; answers how many came (fewer
  // at the end of the file). ReadFile supplies the bytes the step left alone.
  std::int64_t Read(void* Buffer, std::int64_t Count, std::int64_t Offset,
                    const TReadFile& ReadFile) const;

  // Starts recording the changes to undo (a mark set before is replaced).
  void Mark();
  bool Marked() const { return FMarked; }
  // Puts the writes back as they were at Mark and ends the mark; nothing without one.
  void RollBackToMark() noexcept;
  // Keeps the changes since Mark and ends the mark.
  void DropMark() noexcept;

 private:
  using TRanges = std::map<std::int64_t, std::vector<std::uint8_t>>;
  // One change to undo: the range a change added at Added is erased (-1: none), and
  // the ranges it replaced or cut are put back whole; or, for bytes overwritten
  // inside a range, those bytes (Restored) go back at Offset.
  struct TUndo {
    std::int64_t Added = -1;
    TRanges Removed;
    std::int64_t Offset = -1;
    std::vector<std::uint8_t> Restored;
  };
  // Room for one more entry in the log, made before a change.
  void ReserveUndo();
  void Log(TUndo&& Undo);

  std::int64_t FBaseSize;
  std::int64_t FKeptSize;
  std::int64_t FSize;
  TRanges FRanges;
  bool FMarked = false;
  std::int64_t FMarkKeptSize = 0;
  std::int64_t FMarkSize = 0;
  std::vector<TUndo> FUndo;
};
