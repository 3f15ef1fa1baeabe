#include "platform/os/FileMapping.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace os {

namespace {

// A live view's address range; Begin is 0 while the slot holds none. A view is
// published End first and withdrawn Begin first, so the handler never sees a range
// that is not, or no longer, mapped for it.
struct TGuardSlot {
  std::atomic<bool> Taken{false};
  std::atomic<std::uintptr_t> Begin{0};
  std::atomic<std::uintptr_t> End{0};
  std::atomic<bool> Damaged{false};
};

TGuardSlot gSlots[TFileMapping::MaxViews];
std::once_flag gInstallOnce;
struct sigaction gPrevious {};
bool gInstalled = false;
std::uintptr_t gPageSize = 4096;

// Only async-signal-safe work here: atomics, raw system calls and sigaction.
void OnBusError(int Signal, siginfo_t* Info, void* Context) {
  const auto at = reinterpret_cast<std::uintptr_t>(Info->si_addr);
  for (TGuardSlot& slot : gSlots) {
    // Another thread may withdraw this slot's view and publish a new one while the
    // range is read: a Begin that reads the same before and after End pairs with that
    // End (End is published before Begin and withdrawn after it). A torn pair could
    // claim the fault for the wrong view and leave the faulting one unmarked.
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    for (;;) {
      begin = slot.Begin.load(std::memory_order_acquire);
      if (begin == 0) break;
      end = slot.End.load(std::memory_order_acquire);
      if (slot.Begin.load(std::memory_order_acquire) == begin) break;
    }
    if (begin == 0 || at < begin || at >= end) continue;
    // The page is gone from the file: zeros take its place, the view learns it, and
    // the access that faulted goes on.
    const int saved = errno;
    const std::uintptr_t page = at & ~(gPageSize - 1);
    const long mapped = syscall(SYS_mmap, page, gPageSize, PROT_READ,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    errno = saved;
    if (static_cast<std::uintptr_t>(mapped) == page) {
      slot.Damaged.store(true, std::memory_order_release);
      return;
    }
    break;
  }
  // Not a view's fault: whatever was there before the guard.
  if ((gPrevious.sa_flags & SA_SIGINFO) != 0 && gPrevious.sa_sigaction != nullptr) {
    gPrevious.sa_sigaction(Signal, Info, Context);
    return;
  }
  if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN &&
      gPrevious.sa_handler != nullptr) {
    gPrevious.sa_handler(Signal);
    return;
  }
  // The default action: a fault happens again on return and ends the process as it
  // would have; a signal someone sent is sent again (it stays blocked until return).
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(Signal, &standard, nullptr);
  if (Info->si_code <= 0) raise(Signal);
}

void InstallGuard() {
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  gPageSize = static_cast<std::uintptr_t>(page);
  struct sigaction guard {};
  guard.sa_sigaction = OnBusError;
  guard.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&guard.sa_mask);
  gInstalled = sigaction(SIGBUS, &guard, &gPrevious) == 0;
}

// The guard stands while its handler is the one installed: a handler set later by
// someone else would let a cut file end the process, so no view is made then.
bool GuardStands() {
  std::call_once(gInstallOnce, InstallGuard);
  if (!gInstalled) return false;
  struct sigaction current {};
  if (sigaction(SIGBUS, nullptr, &current) != 0) return false;
  return (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnBusError;
}

int TakeSlot() {
  for (int i = 0; i < TFileMapping::MaxViews; ++i) {
    bool expected = false;
    if (gSlots[i].Taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return i;
  }
  return -1;
}

}  // namespace

std::unique_ptr<TFileMapping> TFileMapping::Map(int Descriptor, std::int64_t Offset, std::int64_t Length) {
  if (Descriptor < 0 || Offset < 0 || Length <= 0 || !GuardStands()) return nullptr;
  const auto page = static_cast<std::int64_t>(gPageSize);
  const std::int64_t aligned = Offset - Offset % page;
  const std::int64_t lead = Offset - aligned;
  if (Length > INT64_MAX - lead) return nullptr;
  const auto size = static_cast<std::size_t>(lead + Length);
  const int slot = TakeSlot();
  if (slot < 0) return nullptr;
  void* base = mmap(nullptr, size, PROT_READ, MAP_SHARED, Descriptor, static_cast<off_t>(aligned));
  if (base == MAP_FAILED) {
    gSlots[slot].Taken.store(false, std::memory_order_release);
    return nullptr;
  }
  TGuardSlot& s = gSlots[slot];
  s.Damaged.store(false, std::memory_order_relaxed);
  s.End.store(reinterpret_cast<std::uintptr_t>(base) + size, std::memory_order_release);
  s.Begin.store(reinterpret_cast<std::uintptr_t>(base), std::memory_order_release);
  return std::unique_ptr<TFileMapping>(
      new TFileMapping(base, size, static_cast<const std::uint8_t*>(base) + lead, Length, slot));
}

TFileMapping::~TFileMapping() {
  TGuardSlot& s = gSlots[slot_];
  s.Begin.store(0, std::memory_order_release);
  s.End.store(0, std::memory_order_release);
  munmap(base_, size_);
  s.Taken.store(false, std::memory_order_release);
}

void TFileMapping::Populate(std::int64_t Offset, std::int64_t Length) const {
  if (Offset < 0 || Length <= 0 || Offset >= length_) return;
  Length = std::min(Length, length_ - Offset);
  const auto first = reinterpret_cast<std::uintptr_t>(data_ + Offset) & ~(gPageSize - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(data_ + Offset + Length);
#ifdef MADV_POPULATE_READ
  // Stops with EFAULT, not a signal, at pages the file no longer holds; older systems
  // answer EINVAL. Either way the pages come one fault at a time when touched.
  madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_READ);
#else
  (void)first;
  (void)end;
#endif
}

void TFileMapping::Unpopulate(std::int64_t Offset, std::int64_t Length) const {
  if (Offset < 0 || Length <= 0 || Offset >= length_) return;
  Length = std::min(Length, length_ - Offset);
  const auto begin = reinterpret_cast<std::uintptr_t>(data_ + Offset);
  const auto first = (begin + gPageSize - 1) & ~(gPageSize - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(data_ + Offset + Length) & ~(gPageSize - 1);
  // A shared mapping of a file: the pages stay in the file cache, the next touch maps
  // them again with the file's bytes as they are then.
  if (first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

bool TFileMapping::Damaged() const {
  return gSlots[slot_].Damaged.load(std::memory_order_acquire);
}

}  // namespace os
