#include "platform/os/ByteRangeLocks.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

#include "platform/os/OSError.h"

namespace os {

namespace {

// The share-mode bytes, each one byte at ShareModeLockBase + n.
constexpr std::int64_t kGateByte = ShareModeLockBase;
constexpr std::int64_t kHasReadByte = ShareModeLockBase + 1;
constexpr std::int64_t kHasWriteByte = ShareModeLockBase + 2;
constexpr std::int64_t kDeniesReadByte = ShareModeLockBase + 3;
constexpr std::int64_t kDeniesWriteByte = ShareModeLockBase + 4;

// Opens queue at the gate only for the few system calls of AcquireShareMode; a
// gate held longer than this belongs to a process that stopped in mid-open. The
// wait is real time, not the replaceable clock: a test clock that makes sleeps
// instant must not turn a holder that was merely descheduled for a moment into a
// sharing conflict.
constexpr auto kGateWait = std::chrono::seconds(3);
constexpr auto kGatePause = std::chrono::microseconds(500);

// One non-waiting F_OFD_SETLK. A conflict is reported as EAGAIN whichever of the
// two values POSIX allows the kernel chose.
int SetLock(int Fd, short Type, std::int64_t Offset, std::int64_t Count) {
  struct flock fl {};
  fl.l_type = Type;
  fl.l_whence = SEEK_SET;
  fl.l_start = Offset;
  fl.l_len = Count;
  fl.l_pid = 0;  // required by the OFD commands
  if (::fcntl(Fd, F_OFD_SETLK, &fl) == 0) return 0;
  const int e = errno;
  return e == EACCES ? EAGAIN : e;
}

// Held: another open file description holds a lock (of either kind) overlapping
// the range. Locks of Fd's own open never count.
int OtherHolds(int Fd, std::int64_t Offset, std::int64_t Count, bool& Held) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = Offset;
  fl.l_len = Count;
  fl.l_pid = 0;
  if (::fcntl(Fd, F_OFD_GETLK, &fl) != 0) return errno;
  Held = fl.l_type != F_UNLCK;
  return 0;
}

bool IsLockSupportFailure(int Error) {
  // EINVAL: a kernel that does not know the OFD commands; the others: a file
  // system (some network and FUSE ones) that takes no locks at all.
  return Error == EINVAL || Error == ENOLCK || Error == EOPNOTSUPP || Error == ENOSYS;
}

bool AcceptableRange(std::int64_t Offset, std::int64_t Count) {
  return Offset >= 0 && Count > 0 && Count <= ShareModeLockBase &&
         Offset <= ShareModeLockBase - Count;
}

}  // namespace

std::string LockErrorText(int Error) {
  if (Error == ShareConflictError)
    return "The file is in use: another open of it conflicts with the access or share mode "
           "asked for";
  if (Error == LockSupportError)
    return "No locks available: the file system cannot take open file description locks";
  return ErrorText(Error);
}

int TByteRangeLocks::Exclusive(std::int64_t Offset, std::int64_t Count) {
  if (writable_) return SetLock(fd_, F_WRLCK, Offset, Count);
  // A read-only descriptor cannot take a write lock: a shared lock, then make sure
  // no other open holds anything in the range.
  if (int r = SetLock(fd_, F_RDLCK, Offset, Count)) return r;
  bool other = false;
  const int r = OtherHolds(fd_, Offset, Count, other);
  if (r != 0 || other) {
    SetLock(fd_, F_UNLCK, Offset, Count);
    return r != 0 ? r : EAGAIN;
  }
  return 0;
}

int TByteRangeLocks::Lock(std::int64_t Offset, std::int64_t Count) {
  if (!AcceptableRange(Offset, Count)) return EINVAL;
  // The kernel would merge an overlapping lock of this same open into the held
  // one; the registry makes it the conflict the engine expects.
  const auto next = HeldFrom(Offset);
  if (Overlaps(next, Offset, Count)) return EAGAIN;
  if (int r = Exclusive(Offset, Count)) return r;
  held_.insert(next, TLockRange{Offset, Count});
  return 0;
}

int TByteRangeLocks::Unlock(std::int64_t Offset, std::int64_t Count) {
  const auto it = HeldFrom(Offset);
  if (it == held_.end() || it->Offset != Offset || it->Count != Count) return EINVAL;
  // A failed release keeps the entry: the lock may well still be held, and a
  // reopen re-acquires what the registry lists.
  if (int r = SetLock(fd_, F_UNLCK, Offset, Count)) return r;
  held_.erase(it);
  return 0;
}

int TByteRangeLocks::Probe(std::int64_t Offset, std::int64_t Count, bool& Locked) const {
  Locked = false;
  if (!AcceptableRange(Offset, Count)) return EINVAL;
  if (Overlaps(HeldFrom(Offset), Offset, Count)) return Locked = true, 0;
  return OtherHolds(fd_, Offset, Count, Locked);
}

int TByteRangeLocks::ProbeOthers(std::int64_t Offset, std::int64_t Count, bool& Locked) const {
  Locked = false;
  if (!AcceptableRange(Offset, Count)) return EINVAL;
  return OtherHolds(fd_, Offset, Count, Locked);
}

std::vector<TLockRange> TByteRangeLocks::Held() const { return held_; }

bool TByteRangeLocks::HoldsAnyOf(const TLockRange* Ranges, std::size_t Count) const {
  if (held_.empty()) return false;
  for (std::size_t i = 0; i < Count; ++i)
    if (Overlaps(HeldFrom(Ranges[i].Offset), Ranges[i].Offset, Ranges[i].Count))
      return true;
  return false;
}

std::vector<TLockRange>::const_iterator TByteRangeLocks::HeldFrom(std::int64_t Offset) const {
  return std::lower_bound(held_.begin(), held_.end(), Offset,
                          [](const TLockRange& Held, std::int64_t At) { return Held.Offset < At; });
}

bool TByteRangeLocks::Overlaps(std::vector<TLockRange>::const_iterator Next, std::int64_t Offset,
                               std::int64_t Count) const {
  if (Next != held_.end() && Next->Offset < Offset + Count) return true;
  return Next != held_.begin() && std::prev(Next)->Offset + std::prev(Next)->Count > Offset;
}

int TByteRangeLocks::AcquireShareMode(const TShareMode& Mode) {
  int r = 0;
  const auto deadline = std::chrono::steady_clock::now() + kGateWait;
  for (;;) {
    r = Exclusive(kGateByte, 1);
    if (r == 0) break;
    if (IsLockSupportFailure(r)) return LockSupportError;
    if (r != EAGAIN) return r;
    if (std::chrono::steady_clock::now() >= deadline) return ShareConflictError;
    std::this_thread::sleep_for(kGatePause);
  }

  bool conflict = false;
  auto check = [&](bool Needed, std::int64_t Byte) {
    if (!Needed || conflict || r != 0) return;
    r = OtherHolds(fd_, Byte, 1, conflict);
  };
  check(Mode.Read, kDeniesReadByte);
  check(Mode.Write, kDeniesWriteByte);
  check(Mode.DenyRead, kHasReadByte);
  check(Mode.DenyWrite, kHasWriteByte);
  if (r == 0 && conflict) r = ShareConflictError;

  auto claim = [&](bool Needed, std::int64_t Byte) {
    if (Needed && r == 0) r = SetLock(fd_, F_RDLCK, Byte, 1);
  };
  claim(Mode.Read, kHasReadByte);
  claim(Mode.Write, kHasWriteByte);
  claim(Mode.DenyRead, kDeniesReadByte);
  claim(Mode.DenyWrite, kDeniesWriteByte);

  SetLock(fd_, F_UNLCK, kGateByte, 1);
  if (r != 0 && r != ShareConflictError) {
    // Drop whatever was claimed; the open is about to fail.
    SetLock(fd_, F_UNLCK, kHasReadByte, 4);
    if (IsLockSupportFailure(r)) return LockSupportError;
  }
  return r;
}

}  // namespace os
