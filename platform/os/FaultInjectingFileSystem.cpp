/*
 * Wraps each file opened through another IFileSystem in a TFaultInjectingFile, and all of those
 * files consult one shared TFaultPlan before every write, allocation and flush. The plan numbers
 * each kind of operation under its mutex and matches the number against the armed rules. The
 * wrapper turns the fault it answers into the same errno-carrying exception the operating system's
 * file would raise, while a Stop rule throws EFaultStop or exits instead. After a thrown stop,
 * every mutating call checks Stopped() and returns without touching the wrapped file, while reads,
 * lookups and locks still forward.
 */
#include "platform/os/FaultInjectingFileSystem.h"

#include "platform/os/WriteFailureWatch.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace os {

namespace {

// Raised as EFileIOError, so callers get the same type and Transferred count as from a real
// transfer that failed partway.
[[noreturn]] void RaiseInjected(int ErrorCode, const std::string& What, std::int64_t Transferred) {
  throw EFileIOError(ErrorCode, OSErrorMessage(ErrorCode, What), Transferred);
}

// IOError maps to EIO and ShortWrite and NoSpace map to ENOSPC; Stop never gets here because Next
// throws or exits for it.
int ErrorOf(TFault Fault) { return Fault == TFault::IOError ? EIO : ENOSPC; }

}  // namespace

// --- TFaultPlan ------------------------------------------------------------------

void TFaultPlan::Arm(TFileOperation Operation, std::uint64_t K, TFault Fault, bool Persistent) {
  std::lock_guard<std::mutex> lock(mutex_);
  // At is an absolute operation number: with 5 writes seen and K = 3, At = 8, so the third write
  // from now faults; K = 0 is taken as 1.
  rules_.push_back({Operation, counts_[static_cast<int>(Operation)] + std::max<std::uint64_t>(K, 1),
                    Fault, Persistent});
}

// Reads are never counted, so a read rule stays in force for every matching read until Disarm.
void TFaultPlan::ArmRead(const std::string& Path, std::int64_t Offset, std::int64_t Count,
                         TReadFault Fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_rules_.push_back({Path, Offset, Count, Fault});
}

// Counts, the stop mode and the stopped flag survive this, so numbering continues and a stopped
// plan stays stopped.
void TFaultPlan::Disarm() {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.clear();
  read_rules_.clear();
  faulted_.clear();
}

// The first rule in arm order that overlaps wins. For a read of 100 bytes at 50 and a rule of 10
// bytes at 120, from = 120, which lies inside both, so the answer is (rule's fault, 120); a Count
// of zero or less never matches.
std::optional<std::pair<TReadFault, std::int64_t>> TFaultPlan::ReadFault(const std::string& Path,
                                                                         std::int64_t Offset,
                                                                         std::int64_t Count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const TReadRule& rule : read_rules_) {
    const std::int64_t from = std::max(Offset, rule.Offset);
    if (rule.Path == Path && Count > 0 && from < Offset + Count && from < rule.Offset + rule.Count)
      return std::make_pair(rule.Fault, from);
  }
  return std::nullopt;
}

void TFaultPlan::SetStopMode(TStopMode Mode, int ExitCode) {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_mode_ = Mode;
  exit_code_ = ExitCode;
}

std::uint64_t TFaultPlan::Count(TFileOperation Operation) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_[static_cast<int>(Operation)];
}

std::vector<std::string> TFaultPlan::FaultedPaths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return faulted_;
}

bool TFaultPlan::Stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

// Several wrapped files and the folder syncs share these counters, so numbers follow the order in
// which calls take the mutex.
std::optional<TFault> TFaultPlan::Next(TFileOperation Operation, const std::string& Path) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A stopped plan counts nothing further, so Count stays at the number of the stopping operation.
  if (stopped_) return std::nullopt;
  const std::uint64_t n = ++counts_[static_cast<int>(Operation)];
  std::optional<TFault> fault;
  for (const TRule& rule : rules_) {
    // The earliest armed matching rule decides. For example, Arm(Write, 2, NoSpace, true) from
    // zero writes gives At = 2, so write 1 passes and writes 2, 3 and on fail.
    if (rule.Operation == Operation && (n == rule.At || (rule.Persistent && n > rule.At))) {
      fault = rule.Fault;
      break;
    }
  }
  if (fault && *fault != TFault::Stop) {
    faulted_.push_back(Path);
    NoteWriteFailure(ErrorOf(*fault), "Injected fault at " + Path);
  }
  // An empty optional also differs from Stop, so "no fault" returns here too.
  if (fault != TFault::Stop) return fault;
  // _exit ends the process at once without destructors or atexit handlers, so nothing this process
  // buffered is written afterwards.
  if (stop_mode_ == TStopMode::Exit) ::_exit(exit_code_);
  // The flag is set before the mutex is released, so every later Next or Stopped call sees the
  // stop.
  stopped_ = true;
  lock.unlock();
  throw EFaultStop("Stopped by the fault plan");
}

// Base hooks do nothing; a derived plan overrides them to follow the data.
void TFaultPlan::BeforeWrite(IFile&, std::int64_t, std::int64_t) {}
void TFaultPlan::AfterWrite(IFile&, const void*, std::int64_t, std::int64_t) {}
void TFaultPlan::BeforeTruncate(IFile&, std::int64_t) {}
void TFaultPlan::AfterSync(IFile&) {}

// --- TFaultInjectingFile -----------------------------------------------------------

TFaultInjectingFile::TFaultInjectingFile(std::unique_ptr<IFile> Inner,
                                         std::shared_ptr<TFaultPlan> Plan)
    : inner_(std::move(Inner)), plan_(std::move(Plan)) {}

// Reads ignore a stop and are never counted.
std::int64_t TFaultInjectingFile::ReadAt(void* Buffer, std::int64_t Count, std::int64_t Offset) {
  const auto fault = plan_->ReadFault(Path(), Offset, Count);
  if (fault && fault->first == TReadFault::IOError)
    RaiseInjected(EIO, "Cannot read " + Path(), 0);
  const std::int64_t n = inner_->ReadAt(Buffer, Count, Offset);
  // The damaged offset can lie beyond the bytes actually read when the file ends early: damage at
  // 120 for a read at 50 that got 30 bytes gives 70, not below 30, so nothing is changed.
  if (fault && fault->second - Offset < n)
    static_cast<std::uint8_t*>(Buffer)[fault->second - Offset] ^= 0xFF;
  return n;
}

void TFaultInjectingFile::WriteAt(const void* Buffer, std::int64_t Count, std::int64_t Offset) {
  // The check after Next drops the write when another thread stopped the plan in between.
  if (plan_->Stopped()) return;
  const std::optional<TFault> fault = plan_->Next(TFileOperation::Write, Path());
  if (plan_->Stopped()) return;
  if (fault) {
    // ShortWrite lets the lower half through: 4097 bytes write 2048, and a 1-byte write writes
    // nothing yet still fails with Transferred 0.
    const std::int64_t part = *fault == TFault::ShortWrite ? Count / 2 : 0;
    if (part > 0) {
      plan_->BeforeWrite(*this, part, Offset);
      inner_->WriteAt(Buffer, part, Offset);
      plan_->AfterWrite(*this, Buffer, part, Offset);
    }
    RaiseInjected(ErrorOf(*fault), "Cannot write " + Path(), part);
  }
  // If the inner write throws, AfterWrite is skipped, so hooks see only writes that completed.
  plan_->BeforeWrite(*this, Count, Offset);
  inner_->WriteAt(Buffer, Count, Offset);
  plan_->AfterWrite(*this, Buffer, Count, Offset);
}

std::int64_t TFaultInjectingFile::Size() { return inner_->Size(); }

// Truncations are neither counted nor faulted, only dropped after a stop.
void TFaultInjectingFile::Truncate(std::int64_t NewSize) {
  if (plan_->Stopped()) return;
  plan_->BeforeTruncate(*this, NewSize);
  inner_->Truncate(NewSize);
}

void TFaultInjectingFile::Allocate(std::int64_t Offset, std::int64_t Length) {
  if (plan_->Stopped()) return;
  const std::optional<TFault> fault = plan_->Next(TFileOperation::Allocate, Path());
  if (plan_->Stopped()) return;
  if (fault) RaiseOSError(ErrorOf(*fault), "Cannot allocate space in " + Path());
  inner_->Allocate(Offset, Length);
}

// AfterSync runs only once the inner flush succeeded.
void TFaultInjectingFile::Sync() {
  if (plan_->Stopped()) return;
  const std::optional<TFault> fault = plan_->Next(TFileOperation::Sync, Path());
  if (plan_->Stopped()) return;
  if (fault) RaiseOSError(ErrorOf(*fault), "Cannot flush " + Path());
  inner_->Sync();
  plan_->AfterSync(*this);
}

// MapForReading keeps IFile's default of nullptr, so every read comes through ReadAt above and its
// read faults apply.
void TFaultInjectingFile::Close() { inner_->Close(); }
const std::string& TFaultInjectingFile::Path() const { return inner_->Path(); }
int TFaultInjectingFile::Descriptor() const { return inner_->Descriptor(); }
TFileOwnership TFaultInjectingFile::Ownership() { return inner_->Ownership(); }
int TFaultInjectingFile::LockRange(std::int64_t Offset, std::int64_t Count) {
  return inner_->LockRange(Offset, Count);
}
int TFaultInjectingFile::UnlockRange(std::int64_t Offset, std::int64_t Count) {
  return inner_->UnlockRange(Offset, Count);
}
int TFaultInjectingFile::ProbeRange(std::int64_t Offset, std::int64_t Count, bool& Locked) {
  return inner_->ProbeRange(Offset, Count, Locked);
}
int TFaultInjectingFile::ProbeOtherOpens(std::int64_t Offset, std::int64_t Count, bool& Locked) {
  return inner_->ProbeOtherOpens(Offset, Count, Locked);
}
std::vector<TLockRange> TFaultInjectingFile::HeldRanges() const { return inner_->HeldRanges(); }
bool TFaultInjectingFile::HoldsAnyOf(const TLockRange* Ranges, std::size_t Count) const {
  return inner_->HoldsAnyOf(Ranges, Count);
}
int TFaultInjectingFile::ClaimShareMode(const TShareMode& Mode) {
  return inner_->ClaimShareMode(Mode);
}

// --- TFaultInjectingFileSystem -----------------------------------------------------

TFaultInjectingFileSystem::TFaultInjectingFileSystem(IFileSystem& Inner,
                                                     std::shared_ptr<TFaultPlan> Plan)
    : inner_(Inner), plan_(Plan ? std::move(Plan) : std::make_shared<TFaultPlan>()) {}

// Each wrapped file shares plan_, which is why counts run across files.
std::unique_ptr<IFile> TFaultInjectingFileSystem::Wrap(std::unique_ptr<IFile> File) {
  return std::make_unique<TFaultInjectingFile>(std::move(File), plan_);
}

std::unique_ptr<IFile> TFaultInjectingFileSystem::Open(const std::string& Path, TFileAccess Access,
                                                       TFileCreation Creation,
                                                       std::uint32_t Permissions,
                                                       const TFileOwnership* Like) {
  return Wrap(inner_.Open(Path, Access, Creation, Permissions, Like));
}

// Creating the temporary file is neither counted nor stopped, because only the files opened
// afterwards are wrapped.
std::string TFaultInjectingFileSystem::CreateTemporary(const std::string& Prefix) {
  return inner_.CreateTemporary(Prefix);
}

std::unique_ptr<IFile> TFaultInjectingFileSystem::OpenTemporary(const std::string& Name) {
  return Wrap(inner_.OpenTemporary(Name));
}

std::unique_ptr<IFile> TFaultInjectingFileSystem::NewTemporary(const std::string& Prefix) {
  return Wrap(inner_.NewTemporary(Prefix));
}

// Removes and renames are never faulted, only dropped after a stop.
void TFaultInjectingFileSystem::Remove(const std::string& Path) {
  if (plan_->Stopped()) return;
  inner_.Remove(Path);
}

void TFaultInjectingFileSystem::Rename(const std::string& From, const std::string& To,
                                       TRenameMode Mode) {
  if (plan_->Stopped()) return;
  inner_.Rename(From, To, Mode);
}

void TFaultInjectingFileSystem::SyncDirectory(const std::string& Path) {
  if (plan_->Stopped()) return;
  // A folder flush takes a number from the same Sync counter as file flushes, but no AfterSync
  // hook sees it.
  const std::optional<TFault> fault = plan_->Next(TFileOperation::Sync, Path);
  if (plan_->Stopped()) return;
  if (fault) RaiseOSError(ErrorOf(*fault), "Cannot flush the folder " + Path);
  inner_.SyncDirectory(Path);
}

// Lookups forward even after a stop, as reads do.
bool TFaultInjectingFileSystem::Exists(const std::string& Path) { return inner_.Exists(Path); }

bool TFaultInjectingFileSystem::SameFile(const std::string& A, const std::string& B) {
  return inner_.SameFile(A, B);
}

}  // namespace os
