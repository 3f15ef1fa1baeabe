/*
 * Keeps, per file path, each write and truncation since the path's last flush, with the bytes and
 * size it replaced. BeforeWrite stages the old bytes, and AfterWrite adds the new ones and files
 * the change; AfterSync drops the path's list. LosePower undoes each list newest first and, with
 * Tear, reapplies a random selection oldest first.
 */
#include "platform/os/PowerLossPlan.h"

#include <algorithm>

namespace os {

TPowerLossPlan::TPowerLossPlan(std::uint64_t Seed, std::int64_t SectorSize)
    : random_(Seed), sector_size_(std::max<std::int64_t>(SectorSize, 1)) {}

void TPowerLossPlan::ReadBefore(IFile& File, std::int64_t Offset, std::int64_t Count,
                                TChange& Change) {
  // A file opened for writing only cannot answer reads: its bytes are read through
  // a second handle of the operating system.
  auto capture = [&](IFile& Source) {
    Change.SizeBefore = Source.Size();
    // Clipped at the old size: a write at 120 into a 100-byte file captures nothing, and one of 30
    // bytes at 90 captures 10.
    const std::int64_t end = std::min(Offset + Count, Change.SizeBefore);
    Change.Before.assign(static_cast<std::size_t>(std::max<std::int64_t>(end - Offset, 0)), 0);
    if (!Change.Before.empty())
      Source.ReadExactAt(Change.Before.data(), static_cast<std::int64_t>(Change.Before.size()),
                         Offset);
  };
  try {
    capture(File);
  } catch (const EOSError&) {
    std::unique_ptr<IFile> reader =
        PosixFileSystem().Open(File.Path(), TFileAccess::Read, TFileCreation::OpenExisting);
    capture(*reader);
  }
}

void TPowerLossPlan::BeforeWrite(IFile& File, std::int64_t Count, std::int64_t Offset) {
  TChange change;
  change.Offset = Offset;
  try {
    ReadBefore(File, Offset, Count, change);
  } catch (const EOSError&) {
    return;  // a nameless file: lost with its process, nothing to simulate
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // One slot for all files: a later BeforeWrite replaces a capture that no AfterWrite has
  // completed yet.
  staged_ = std::move(change);
  staged_valid_ = true;
}

void TPowerLossPlan::AfterWrite(IFile& File, const void* Buffer, std::int64_t Count,
                                std::int64_t Offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Skips the write when BeforeWrite kept nothing (a nameless file) or the staged capture belongs
  // to another offset.
  if (!staged_valid_ || staged_.Offset != Offset) return;
  staged_valid_ = false;
  const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
  staged_.Data.assign(bytes, bytes + Count);
  pending_[File.Path()].push_back(std::move(staged_));
}

void TPowerLossPlan::BeforeTruncate(IFile& File, std::int64_t NewSize) {
  TChange change;
  change.IsTruncate = true;
  change.Offset = NewSize;
  try {
    // A Count past any file end captures every byte beyond NewSize; half of INT64_MAX keeps Offset
    // + Count from overflowing. A growing truncation captures nothing.
    ReadBefore(File, NewSize, INT64_MAX / 2, change);
  } catch (const EOSError&) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  pending_[File.Path()].push_back(std::move(change));
}

void TPowerLossPlan::AfterSync(IFile& File) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A flush makes all of the path's changes durable, so none of them is undone later.
  pending_.erase(File.Path());
}

std::size_t TPowerLossPlan::PendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t count = 0;
  for (const auto& entry : pending_) count += entry.second.size();
  return count;
}

void TPowerLossPlan::LosePower(TPowerLoss Mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [path, changes] : pending_) {
    if (!PosixFileSystem().Exists(path)) continue;
    std::unique_ptr<IFile> file =
        PosixFileSystem().Open(path, TFileAccess::ReadWrite, TFileCreation::OpenExisting);
    // Back to the last flushed state: undo every change, newest first.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
      // A truncation gets its size back before the cut bytes are written again. A write puts the
      // old bytes back, then trims any growth: 20 bytes at 90 into a 100-byte file restore 10
      // bytes and truncate to 100.
      if (it->IsTruncate) file->Truncate(it->SizeBefore);
      if (!it->Before.empty())
        file->WriteAt(it->Before.data(), static_cast<std::int64_t>(it->Before.size()),
                      it->Offset);
      if (!it->IsTruncate) file->Truncate(it->SizeBefore);
    }
    // Then what the disk happened to keep, in the order it was issued.
    if (Mode == TPowerLoss::Tear) {
      for (const TChange& change : changes) {
        const std::uint64_t fate = random_() % 3;  // 0 lost, 1 kept, 2 torn
        if (fate == 0) continue;
        if (change.IsTruncate) {
          file->Truncate(change.Offset);
          continue;
        }
        std::int64_t keep = static_cast<std::int64_t>(change.Data.size());
        if (fate == 2) {
          // Sector boundaries strictly inside the write; none means it is lost.
          const std::int64_t first = (change.Offset / sector_size_ + 1) * sector_size_;
          const std::int64_t end = change.Offset + keep;
          if (first >= end) continue;
          const std::int64_t cuts = (end - 1 - first) / sector_size_ + 1;
          keep = first + static_cast<std::int64_t>(random_() % static_cast<std::uint64_t>(cuts)) *
                             sector_size_ -
                 change.Offset;
        }
        file->WriteAt(change.Data.data(), keep, change.Offset);
      }
    }
    // Flushes so that the rebuilt state is on disk before anything reopens the file.
    file->Sync();
  }
  pending_.clear();
}

}  // namespace os
