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

 private:
  std::int64_t FBaseSize;
  std::int64_t FKeptSize;
  std::int64_t FSize;
  std::map<std::int64_t, std::vector<std::uint8_t>> FRanges;
};
