// Byte-range locks between processes for one open file, and the emulation of
// share modes (who else may open the file for reading or writing) on top of them.
//
// Why open-file-description locks. Plain POSIX record locks (F_SETLK) belong to
// the process, not to the descriptor: they never conflict between two opens inside
// one process, and closing ANY descriptor of the file - a second open by another
// part of the program, a library that stats and closes the file - silently drops
// every lock the process holds on it. A database engine that believes it holds the
// header lock while the kernel has forgotten it corrupts the file. Locks of an open
// file description (F_OFD_SETLK, F_OFD_GETLK, Linux 3.15) belong to the open file:
// two opens conflict even inside one process, only the close of the last
// descriptor of that open releases them, and they vanish when the holding process
// dies. They are the only kind used here; a file system that cannot take them
// makes the open fail (LockSupportError), never a silent fall-back to process locks.
//
// A forked child shares its parent's open file descriptions and so their locks;
// the file seam opens every file close-on-exec, so a program started from the
// engine never keeps a database open, or its locks alive, behind its back.
//
// What the kernel does not give and this class adds:
// - Locks of one open never conflict with each other (the kernel merges them), but
//   the engine tells sessions that share one open apart by exactly that conflict.
//   So every open keeps a registry of the ranges it holds: a lock that overlaps a
//   held range fails, and an unlock must name exactly a held range.
// - An exclusive (write) lock needs a descriptor opened for writing. A read-only
//   open takes a shared lock instead and then asks the kernel whether any other
//   open holds a lock overlapping the range; if one does it drops its lock and
//   fails. Whichever of two such racers looks second sees the first, so two opens
//   never both hold a range (at worst both fail and retry).
// - Share modes. Every open holds shared locks on reserved bytes far beyond any
//   page a database can reach (ShareModeLockBase): one byte each for "has read
//   access", "has write access", "denies read", "denies write". A new open takes a
//   short exclusive gate byte, checks the bytes that conflict with its own access
//   and share mode (held by any other open means a sharing conflict), takes its
//   own bytes and leaves the gate.
//
// Results are errno values: 0 for success, EAGAIN for a range held elsewhere or
// already held through this open, EINVAL for a range that is not acceptable or an
// unlock of a range not held, ShareConflictError for a share-mode conflict; any
// other value is the system's failure (EBADF, EIO, ENOLCK, ...).
//
// Thread safety: not thread-safe; the owner of the open file serialises calls.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace os {

// Lockable ranges end at or below this offset; the share-mode bytes lie above.
// Far beyond the last byte of the largest possible database (2^31 pages of 64 KiB).
inline constexpr std::int64_t ShareModeLockBase = std::int64_t{1} << 62;

// Errno reported for an open refused because of another open's share mode.
inline constexpr int ShareConflictError = EBUSY;
// Errno reported when the file system cannot take open-file-description locks.
inline constexpr int LockSupportError = ENOLCK;

// One held range.
struct TLockRange {
  std::int64_t Offset = 0;
  std::int64_t Count = 0;
  bool operator==(const TLockRange&) const = default;
};

// The access an open asks for and what it denies to every other open.
struct TShareMode {
  bool Read = true;
  bool Write = false;
  bool DenyRead = false;
  bool DenyWrite = false;
};

// A readable text for the errors above and for the system's own errno values.
std::string LockErrorText(int Error);

class TByteRangeLocks {
 public:
  // Fd is an open descriptor, not owned, readable; Writable says whether it was
  // opened for writing (exclusive locks then come straight from the kernel).
  TByteRangeLocks(int Fd, bool Writable) : fd_(Fd), writable_(Writable) {}
  TByteRangeLocks(const TByteRangeLocks&) = delete;
  TByteRangeLocks& operator=(const TByteRangeLocks&) = delete;

  // An exclusive lock of Count > 0 bytes at Offset >= 0, ending at or below
  // ShareModeLockBase. Never waits.
  int Lock(std::int64_t Offset, std::int64_t Count);
  // Releases exactly a range that Lock took through this object.
  int Unlock(std::int64_t Offset, std::int64_t Count);
  // Locked is True when this object or any other open holds a lock overlapping the
  // range. Takes and drops nothing.
  int Probe(std::int64_t Offset, std::int64_t Count, bool& Locked) const;
  // Locked is True when another open holds a lock overlapping the range; the ranges
  // of this object are left out (the kernel never reports an open's own locks).
  int ProbeOthers(std::int64_t Offset, std::int64_t Count, bool& Locked) const;
  // The ranges held, in offset order.
  std::vector<TLockRange> Held() const;
  // Whether a held range overlaps any of the Count ranges at Ranges (a look at the
  // registry only, without a copy of it: a grant's test asks this every time).
  bool HoldsAnyOf(const TLockRange* Ranges, std::size_t Count) const;

  // Claims Mode for this open against every other open of the file (bounded wait
  // for the gate, a few seconds of real time at most). ShareConflictError on a conflict,
  // LockSupportError when the file system has no open-file-description locks.
  // Called once, right after the open.
  int AcquireShareMode(const TShareMode& Mode);

  // Forgets every range (the descriptor is being closed, which drops them all).
  void Clear() { held_.clear(); }

 private:
  int Exclusive(std::int64_t Offset, std::int64_t Count);
  int TryGate();
  // The first held range at or behind Offset.
  std::vector<TLockRange>::const_iterator HeldFrom(std::int64_t Offset) const;
  // Whether the range overlaps Next (HeldFrom(Offset)) or the held range before it.
  bool Overlaps(std::vector<TLockRange>::const_iterator Next, std::int64_t Offset,
                std::int64_t Count) const;

  int fd_;
  bool writable_;
  // In offset order, never overlapping. A few ranges at a time, taken and given back
  // around every grant: a vector keeps their memory from one to the next.
  std::vector<TLockRange> held_;
};

}  // namespace os
