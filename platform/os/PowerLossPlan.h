// A fault plan that also simulates a power loss: it remembers, for every named
// file written through it, the writes and truncations made since the file's last
// flush (Sync), together with the bytes and size they replaced. LosePower then
// puts each such file back in a state the disk could hold after the power went
// out at that moment: the unflushed changes are undone, and with Tear a random
// choice of them (fixed by the seed) survives whole or as a prefix of whole
// sectors, in any order, as a disk that reorders and tears writes leaves them.
// Flushed data always survives.
//
// Typical use: arm a Stop at the k-th write or flush (TFaultPlan::Arm), run the
// work until EFaultStop, drop every handle of it, call LosePower, then reopen and
// recover through the unwrapped file system.
//
// Limits: folder entries are taken as durable (a created or removed name is
// never lost); nameless temporary files are not tracked (they vanish with the
// process anyway).
//
// Thread safety: the remembered changes are guarded by a mutex; LosePower must
// not run while files of the plan are still written.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/os/FaultInjectingFileSystem.h"

namespace os {

enum class TPowerLoss : std::uint8_t {
  DropAll,  // no unflushed change reaches the disk
  Tear,     // each unflushed change survives whole, not at all, or torn at a sector
};

class TPowerLossPlan : public TFaultPlan {
 public:
  explicit TPowerLossPlan(std::uint64_t Seed = 1, std::int64_t SectorSize = 512);

  // Applies the power loss to the files on disk (through the operating system's
  // file system), flushes them and forgets the changes. Raises EOSError.
  void LosePower(TPowerLoss Mode);
  // Unflushed changes remembered across all files.
  std::size_t PendingCount() const;

  void BeforeWrite(IFile& File, std::int64_t Count, std::int64_t Offset) override;
  void AfterWrite(IFile& File, const void* Buffer, std::int64_t Count,
                  std::int64_t Offset) override;
  void BeforeTruncate(IFile& File, std::int64_t NewSize) override;
  void AfterSync(IFile& File) override;

 private:
  struct TChange {
    bool IsTruncate = false;
    std::int64_t Offset = 0;            // write offset, or the new size
    std::vector<std::uint8_t> Data;     // the bytes written (empty for a truncation)
    std::vector<std::uint8_t> Before;   // the bytes the change replaced or cut off
    std::int64_t SizeBefore = 0;
  };

  // The bytes of File in [Offset, Offset + Count) that exist, and its size.
  static void ReadBefore(IFile& File, std::int64_t Offset, std::int64_t Count, TChange& Change);

  mutable std::mutex mutex_;
  std::map<std::string, std::vector<TChange>> pending_;
  TChange staged_;  // BeforeWrite's capture, completed by AfterWrite
  bool staged_valid_ = false;
  std::mt19937_64 random_;
  std::int64_t sector_size_;
};

}  // namespace os
