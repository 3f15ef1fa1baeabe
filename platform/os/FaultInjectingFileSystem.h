// A file system for tests that forwards to another one (normally the operating
// system's) and injects faults at chosen operations: the k-th write comes out
// short or fails with ENOSPC or EIO, the k-th flush fails, or the program "stops"
// there, as a crash would stop it. Reads of a chosen range of a file fail with EIO
// or answer damaged bytes.
//
// Writes, flushes (file and folder syncs) and allocations are counted across every
// file opened through one TFaultPlan, in the order they happen. A stop either
// throws EFaultStop (which is no EOSError, so no I/O error handling absorbs it) or
// ends the process with _exit (for a forked child); after a thrown stop every
// further write, flush, allocation, truncation, remove and rename is dropped
// silently, as nothing reaches the disk after a crash, while reads still answer.
//
// Extending: the plan sees every write before and after it reaches the wrapped
// file (BeforeWrite, AfterWrite), every truncation before it happens
// (BeforeTruncate) and every file flush (AfterSync); TPowerLossPlan
// (PowerLossPlan.h) derives from it to keep the unflushed writes of each file and
// drop or tear them.
//
// Thread safety: the plan's counters and rules are guarded by a mutex; the
// wrapped files keep the thread-safety promise of the files they wrap.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/File.h"

namespace os {

enum class TFileOperation : std::uint8_t { Write, Sync, Allocate };

enum class TFault : std::uint8_t {
  ShortWrite,  // a write takes its first half, then fails with ENOSPC
  NoSpace,     // fails with ENOSPC, nothing transferred
  IOError,     // fails with EIO, nothing transferred
  Stop,        // the program stops before the operation
};

enum class TReadFault : std::uint8_t {
  IOError,  // fails with EIO, nothing read
  Damage,   // answers, with the first byte of the armed range that it covers inverted
};

enum class TStopMode : std::uint8_t { Throw, Exit };

// The deliberate stop of a fault plan.
class EFaultStop : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

class TFaultPlan {
 public:
  virtual ~TFaultPlan() = default;

  // Injects Fault at the K-th operation of kind Operation from now (1 = the next
  // one); with Persistent every later one of that kind fails too (a full disk
  // stays full). Several rules may be armed at once.
  void Arm(TFileOperation Operation, std::uint64_t K, TFault Fault, bool Persistent = false);
  // Every read of the file opened as Path that touches Count bytes at Offset faults
  // with Fault, until Disarm. Reads are not counted.
  void ArmRead(const std::string& Path, std::int64_t Offset, std::int64_t Count, TReadFault Fault);
  void Disarm();
  // How a stop shows: EFaultStop, or _exit(ExitCode) for a forked child.
  void SetStopMode(TStopMode Mode, int ExitCode = 86);
  // Operations of a kind seen so far (including those that failed).
  std::uint64_t Count(TFileOperation Operation) const;
  // The paths of the files (or folders) that injected faults other than a stop hit
  // since the last Disarm, in order.
  std::vector<std::string> FaultedPaths() const;
  bool Stopped() const;

  // For the wrapper: counts an operation on the file or folder at Path and answers
  // the fault to inject, if any. Performs the stop itself (throw or exit) and answers
  // nothing when stopped.
  std::optional<TFault> Next(TFileOperation Operation, const std::string& Path = {});
  // For the wrapper: the fault of a read of Count bytes at Offset of the file at Path,
  // if any, and the offset of the first byte of the armed range that the read covers.
  std::optional<std::pair<TReadFault, std::int64_t>> ReadFault(const std::string& Path,
                                                               std::int64_t Offset,
                                                               std::int64_t Count) const;

  // Seen right before bytes are handed to the wrapped file (also the part a short
  // write lets through), so the bytes they replace can still be read; after each
  // write that went through (Count is the part a short write wrote); before each
  // truncation; after each file flush. A stopped plan sees none of them.
  virtual void BeforeWrite(IFile& File, std::int64_t Count, std::int64_t Offset);
  virtual void AfterWrite(IFile& File, const void* Buffer, std::int64_t Count,
                          std::int64_t Offset);
  virtual void BeforeTruncate(IFile& File, std::int64_t NewSize);
  virtual void AfterSync(IFile& File);

 private:
  struct TRule {
    TFileOperation Operation;
    std::uint64_t At;  // operation number that triggers
    TFault Fault;
    bool Persistent;
  };

  struct TReadRule {
    std::string Path;
    std::int64_t Offset;
    std::int64_t Count;
    TReadFault Fault;
  };

  mutable std::mutex mutex_;
  std::vector<TRule> rules_;
  std::vector<TReadRule> read_rules_;
  std::uint64_t counts_[3] = {0, 0, 0};
  std::vector<std::string> faulted_;
  TStopMode stop_mode_ = TStopMode::Throw;
  int exit_code_ = 86;
  bool stopped_ = false;
};

class TFaultInjectingFile final : public IFile {
 public:
  TFaultInjectingFile(std::unique_ptr<IFile> Inner, std::shared_ptr<TFaultPlan> Plan);

  std::int64_t ReadAt(void* Buffer, std::int64_t Count, std::int64_t Offset) override;
  void WriteAt(const void* Buffer, std::int64_t Count, std::int64_t Offset) override;
  std::int64_t Size() override;
  void Truncate(std::int64_t NewSize) override;
  void Allocate(std::int64_t Offset, std::int64_t Length) override;
  void Sync() override;
  void Close() override;
  const std::string& Path() const override;
  int Descriptor() const override;
  TFileOwnership Ownership() override;
  // Locks pass through untouched (no fault is injected into them).
  int LockRange(std::int64_t Offset, std::int64_t Count) override;
  int UnlockRange(std::int64_t Offset, std::int64_t Count) override;
  int ProbeRange(std::int64_t Offset, std::int64_t Count, bool& Locked) override;
  int ProbeOtherOpens(std::int64_t Offset, std::int64_t Count, bool& Locked) override;
  std::vector<TLockRange> HeldRanges() const override;
  bool HoldsAnyOf(const TLockRange* Ranges, std::size_t Count) const override;
  int ClaimShareMode(const TShareMode& Mode) override;

  IFile& Inner() { return *inner_; }

 private:
  std::unique_ptr<IFile> inner_;
  std::shared_ptr<TFaultPlan> plan_;
};

class TFaultInjectingFileSystem final : public IFileSystem {
 public:
  explicit TFaultInjectingFileSystem(IFileSystem& Inner = PosixFileSystem(),
                                     std::shared_ptr<TFaultPlan> Plan = nullptr);

  TFaultPlan& Plan() { return *plan_; }

  std::unique_ptr<IFile> Open(const std::string& Path, TFileAccess Access, TFileCreation Creation,
                              std::uint32_t Permissions = 0644,
                              const TFileOwnership* Like = nullptr) override;
  std::string CreateTemporary(const std::string& Prefix) override;
  std::unique_ptr<IFile> OpenTemporary(const std::string& Name) override;
  std::unique_ptr<IFile> NewTemporary(const std::string& Prefix) override;
  void Remove(const std::string& Path) override;
  void Rename(const std::string& From, const std::string& To, TRenameMode Mode) override;
  void SyncDirectory(const std::string& Path) override;
  bool Exists(const std::string& Path) override;
  bool SameFile(const std::string& A, const std::string& B) override;

 private:
  std::unique_ptr<IFile> Wrap(std::unique_ptr<IFile> File);

  IFileSystem& inner_;
  std::shared_ptr<TFaultPlan> plan_;
};

}  // namespace os
