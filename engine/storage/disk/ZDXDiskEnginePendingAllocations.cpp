#include "engine/storage/disk/ZDXDiskEnginePendingAllocations.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/os/File.h"
#include "platform/rtl/ByteOrder.h"

namespace {

constexpr char kPendingMagic[TZDXDiskPendingAllocations::FlagsOffset] = {'Z', 'D', 'X', 'P',
                                                                   'E', 'N', 'D', '1'};
constexpr char kMarkMagic[4] = {'Z', 'P', 'N', 'D'};

std::string PendingFolderOf(const std::string& Path) {
  const std::string folder = std::filesystem::path(Path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// A file this system was making when it stopped: shorter than the signature, holding
// a beginning of it or zeros (the size grew before the bytes arrived).
bool MadeHalfway(const std::uint8_t* Head, std::int64_t Size) {
  const auto n = static_cast<std::size_t>(Size);
  return std::memcmp(Head, kPendingMagic, n) == 0 ||
         std::all_of(Head, Head + n, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::string TZDXDiskPendingAllocations::PathFor(const std::string& DatabasePath) {
  return DatabasePath + "-pending";
}

TZDXDiskPendingAllocations::TZDXDiskPendingAllocations(std::string DatabasePath)
    : FPath(PathFor(DatabasePath)) {}

TZDXDiskPendingAllocations::~TZDXDiskPendingAllocations() = default;

bool TZDXDiskPendingAllocations::Open(bool Create, const os::TFileOwnership& Like) {
  FFile.reset();
  FSlot = -1;
  FNoted = false;
  const bool existed = os::FileSystem().Exists(FPath);
  if (!existed && !Create) return false;
  std::unique_ptr<os::IFile> file;
  try {
    file = os::FileSystem().Open(FPath, os::TFileAccess::ReadWrite,
                                 Create ? os::TFileCreation::OpenOrCreate
                                        : os::TFileCreation::OpenExisting,
                                 Like.Bits, &Like);
  } catch (const os::EOSError& e) {
    if (!Create && e.ErrorCode == ENOENT) return false;
    throw;
  }
  // The name must survive a power loss as surely as the flags written into it.
  if (!existed) os::FileSystem().SyncDirectory(PendingFolderOf(FPath));
  const std::int64_t size = file->Size();
  std::uint8_t head[FlagsOffset] = {};
  const std::int64_t got = file->ReadAt(head, std::min<std::int64_t>(size, FlagsOffset), 0);
  if (got >= FlagsOffset) {
    if (std::memcmp(head, kPendingMagic, sizeof kPendingMagic) != 0) {
      if (Create) throw EZDXException(ZDXErrPendingForeign, {FPath});
      return false;
    }
  } else {
    if (!MadeHalfway(head, got)) {
      if (Create) throw EZDXException(ZDXErrPendingForeign, {FPath});
      return false;
    }
    // Nothing was ever flagged in a file without its signature.
    if (!Create) return false;
    file->WriteAt(kPendingMagic, sizeof kPendingMagic, 0);
    file->Sync();
  }
  FFile = std::move(file);
  return true;
}

std::vector<std::uint8_t> TZDXDiskPendingAllocations::ReadFlags() {
  const std::int64_t count =
      std::clamp<std::int64_t>(FFile->Size() - FlagsOffset, 0, MaxSlots);
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(count));
  if (count == 0) return flags;
  flags.resize(static_cast<std::size_t>(FFile->ReadAt(flags.data(), count, FlagsOffset)));
  return flags;
}

std::vector<std::int32_t> TZDXDiskPendingAllocations::TakeDeadSlots() {
  std::vector<std::int32_t> dead;
  if (!FFile) return dead;
  const std::vector<std::uint8_t> flags = ReadFlags();
  for (std::size_t s = 0; s < flags.size(); ++s) {
    if (flags[s] == 0) continue;
    // A lock held by anyone (this connection included) is a live connection; a lock
    // that cannot be asked about is treated alike.
    if (FFile->LockRange(SlotLockOffset + static_cast<std::int64_t>(s), 1) == 0)
      dead.push_back(static_cast<std::int32_t>(s));
  }
  return dead;
}

void TZDXDiskPendingAllocations::Forget(const std::vector<std::int32_t>& Slots) {
  try {
    for (const std::int32_t s : Slots) WriteFlag(s, 0);
  } catch (...) {
    LetGo(Slots);
    throw;
  }
  LetGo(Slots);
}

void TZDXDiskPendingAllocations::LetGo(const std::vector<std::int32_t>& Slots) noexcept {
  if (!FFile) return;
  for (const std::int32_t s : Slots) FFile->UnlockRange(SlotLockOffset + s, 1);
}

bool TZDXDiskPendingAllocations::Claim() {
  if (!FFile || FSlot >= 0) return FSlot >= 0;
  std::vector<std::uint8_t> flags;
  try {
    flags = ReadFlags();
  } catch (const os::EOSError&) {
    return false;
  }
  for (std::int32_t s = 0; s < MaxSlots; ++s) {
    // A flag set on a slot nobody holds keeps pages a recovery could not give back
    // yet: an owner of the slot would clear it at its clean close and keep them
    // taken for good.
    if (static_cast<std::size_t>(s) < flags.size() && flags[static_cast<std::size_t>(s)] != 0)
      continue;
    const int error = FFile->LockRange(SlotLockOffset + s, 1);
    if (error == 0) {
      FSlot = s;
      FNoted = false;
      return true;
    }
    if (error != EAGAIN) return false;
  }
  return false;
}

void TZDXDiskPendingAllocations::NoteAllocation() {
  if (FNoted || FSlot < 0) return;
  WriteFlag(FSlot, 1);
  FFile->Sync();
  FNoted = true;
}

TZDXDiskPendingAllocations::TMark TZDXDiskPendingAllocations::Mark() const {
  TMark mark{};
  std::memcpy(mark.data(), kMarkMagic, sizeof kMarkMagic);
  rtl::WriteLE<std::int32_t>(mark.data() + sizeof kMarkMagic, FSlot);
  return mark;
}

std::int32_t TZDXDiskPendingAllocations::SlotOfMark(const std::uint8_t* Reserved) {
  if (std::memcmp(Reserved, kMarkMagic, sizeof kMarkMagic) != 0) return -1;
  const std::int32_t slot = rtl::ReadLE<std::int32_t>(Reserved + sizeof kMarkMagic);
  return slot >= 0 && slot < MaxSlots ? slot : -1;
}

void TZDXDiskPendingAllocations::Release(bool NothingPending) noexcept {
  if (FFile && FSlot >= 0) {
    try {
      // Cleared while the slot is still held: no one may take the slot for dead
      // meanwhile and look for pages for nothing.
      if (NothingPending && FNoted) WriteFlag(FSlot, 0);
    } catch (...) {
      // The flag stays: the next opener looks once and finds nothing.
    }
    FFile->UnlockRange(SlotLockOffset + FSlot, 1);
  }
  FSlot = -1;
  FNoted = false;
  FFile.reset();
}

void TZDXDiskPendingAllocations::WriteFlag(std::int32_t Slot, std::uint8_t Value) {
  FFile->WriteAt(&Value, 1, FlagsOffset + Slot);
}
