// TZDXDiskPendingAllocations: which connections may own pages taken outside a commit.
//
// Where several processes share a database file, a page allocation reaches the file at
// once, in an atomic step of its own, long before the commit that first writes the
// page (ZDXDiskEngineJournal.h). Should the process die in between, the page stays
// marked in use while nothing refers to it. Such pages are found again by their own
// header: the allocation writes it with State ZDXRemovedPageState, which no commit ever
// writes (NextPageState stays below it), and with the mark of its connection's slot in
// the reserved bytes. A page marked in use whose header still says so was taken and
// never committed; once the connection of its slot is gone, recovery gives it back.
// A page given back keeps its header, mark included, so every multi-user allocation
// writes the header anew: a connection without a slot (design time, no file, none
// left) writes it without a mark. A mark on a page in use is thus always its taker's.
//
// "<database file name>-pending" tells which slots may own such pages and which of
// them are alive:
//   0 "ZDXPEND1"   8 one flag byte per slot (0: owns no marked page, else: may own some)
// A connection that writes for several users, or a single-user one whose commit
// carries pages other sessions of the process took (ZDXDiskEnginePageManager.h),
// claims the first slot whose lock it can take (an open-file-description lock of byte SlotLockOffset + slot, which the kernel
// drops when the process dies) and holds it while it is open. Before its first marked
// page can reach the database file, the slot's flag is set and flushed; a clean close
// with no change set left clears it. A slot whose flag is set and whose lock is free
// belongs to a connection that is gone.
//
// Nothing here is trusted beyond that: a flag only makes recovery look, and recovery
// frees only pages that the maps show in use, whose header carries State
// ZDXRemovedPageState and the mark of a slot it found dead. A damaged flag costs one
// look; a file that does not start with the signature is not this system's and is
// never written (20346 for a connection that needs it).
//
// Every operation runs under the database header lock except Release, which touches
// only the caller's own slot.
//
// Thread safety: none; one object belongs to one open database file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace os {
class IFile;
struct TFileOwnership;
}

class TZDXDiskPendingAllocations {
 public:
  static constexpr std::int32_t MaxSlots = 65536;
  static constexpr std::int64_t FlagsOffset = 8;
  // Far beyond any flag (locks beyond the end of a file are allowed), below the
  // journal's writer byte.
  static constexpr std::int64_t SlotLockOffset = std::int64_t{1} << 61;
  static constexpr std::size_t MarkSize = 8;
  using TMark = std::array<std::uint8_t, MarkSize>;

  static std::string PathFor(const std::string& DatabasePath);

  explicit TZDXDiskPendingAllocations(std::string DatabasePath);
  // Closes the file: the locks go with it, the flags stay.
  ~TZDXDiskPendingAllocations();
  TZDXDiskPendingAllocations(const TZDXDiskPendingAllocations&) = delete;
  TZDXDiskPendingAllocations& operator=(const TZDXDiskPendingAllocations&) = delete;

  // Opens the file for reading and writing. Create: a missing file is made like the
  // database file Like tells of (its group and bits, whatever the umask; the folder
  // flushed) and a file cut short while it was being made is completed; a file that
  // is not this system's raises 20346 and is left as it is.
  // Without Create: False when there is no file of this system's to look at. Raises
  // os::EOSError.
  bool Open(bool Create, const os::TFileOwnership& Like);
  // The slots whose flag is set and whose lock this call could take: their connections
  // are gone. Their locks stay held (Forget or Let go of them).
  std::vector<std::int32_t> TakeDeadSlots();
  // Clears the flags of Slots (taken by TakeDeadSlots) and releases their locks. The
  // flags are not flushed: a flag that comes back only makes recovery look once more.
  void Forget(const std::vector<std::int32_t>& Slots);
  // Releases the locks of Slots and keeps their flags, for a later recovery.
  void LetGo(const std::vector<std::int32_t>& Slots) noexcept;
  // Locks the first slot no other connection holds and whose flag is clear for this
  // one: False when none is left or locks cannot be had.
  bool Claim();
  std::int32_t Slot() const { return FSlot; }
  // The claimed slot's flag, set and flushed once: before the first page marked with
  // Mark() reaches the database file. Raises os::EOSError.
  void NoteAllocation();
  // The claimed slot's mark, for the reserved bytes of a page header.
  TMark Mark() const;
  // The slot a page header's reserved bytes name, or -1 when they hold no mark.
  static std::int32_t SlotOfMark(const std::uint8_t* Reserved);
  // Ends the claim: the flag is cleared when no page marked by this connection can be
  // left uncommitted (best effort), the lock released and the file closed.
  void Release(bool NothingPending) noexcept;

 private:
  // The flags the file holds (at most MaxSlots). Raises os::EOSError.
  std::vector<std::uint8_t> ReadFlags();
  void WriteFlag(std::int32_t Slot, std::uint8_t Value);

  std::string FPath;
  std::unique_ptr<os::IFile> FFile;
  std::int32_t FSlot = -1;
  bool FNoted = false;
};
