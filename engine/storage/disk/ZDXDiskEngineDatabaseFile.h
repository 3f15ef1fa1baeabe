// TZDXDatabaseFile: the operating-system file beneath the disk page manager, one
// object per open database file, and the two unit routines every lock of the
// database file goes through (IsNetworkFileError, and RetryUntilTrue of
// ZDXDiskEngineRetry.h).
//
// The object gives 64-bit positioned reads and writes, size and position, flushing,
// byte-range locks between processes, and the search for a database header behind
// a prefix. It sits on the file seam (platform/os/File.h), so tests can replace the
// file system. Every step that fails is tried once more after ReopenDatabaseFile
// has repaired a broken handle; then the step raises EZDXException with its native
// code and a text naming the file, the position and count where they apply, and
// the system's error code and message.
//
// Locks. LockByte takes an exclusive, non-waiting lock of an open file description
// (platform/os/ByteRangeLocks.h says why not a process-wide record lock): it
// conflicts with every other open of the file, in this process or another, and
// also with a range already held through this same object, which is how sessions
// sharing one object are told apart. A lock never waits: callers retry through
// RetryUntilTrue (ZDXDiskEngineRetry.h) with its named counts and delays. A lock that fails answers False
// and holds nothing, also after a network-type error (WasCriticalError then tells
// the caller why). A reopen takes every held range again on the new handle; when
// one cannot be had the file is closed underneath and every later operation raises
// 30375, since going on would let the engine act on locks it no longer holds.
//
// Share modes work as Windows' share flags do: an open is refused (30364) while
// another open of the file denies the access asked for or holds an access the new
// open wants to deny.
//
// Deferred writes. Between BeginDeferredWrites and CommitDeferredWrites (or
// DiscardDeferredWrites) writes and size changes are kept in memory and reads see
// them (ZDXDiskEngineDeferredWrites.h); CommitDeferredWrites then hands them to the
// file as one atomic step through the rollback journal. Locks and flushes act on
// the file at once.
//
// Thread safety: none of its own. The database object's lock serialises every call
// (callers hold it); RetryUntilTrue sleeps the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/disk/ZDXDiskEngineDeferredWrites.h"
#include "engine/storage/disk/ZDXDiskEngineRetry.h"
#include "platform/os/ByteRangeLocks.h"

namespace os {
class IFile;
class TFileMapping;
}
class TZDXDiskEngineJournal;

enum TZDXAccessMode : std::uint8_t { amReadOnly = 0, amReadWrite = 1 };
enum TZDXShareMode : std::uint8_t { smExclusive = 0, smShareDenyNone = 1, smShareDenyWrite = 2 };

// Whether ErrorCode (an errno value) is a handle, I/O or network fault rather than
// a lock conflict: EBADF, EIO, EACCES, ENOLCK, ESTALE and the network errors.
bool IsNetworkFileError(int ErrorCode);
// The same for the calling thread's last error (errno); the lock operations of
// TZDXDatabaseFile leave their error there when they answer False.
bool IsNetworkFileError();

class TZDXDatabaseFile {
 public:
  // Closed; access amReadWrite, share smExclusive.
  TZDXDatabaseFile();
  // Closes an open file; a failing close is swallowed.
  ~TZDXDatabaseFile();
  TZDXDatabaseFile(const TZDXDatabaseFile&) = delete;
  TZDXDatabaseFile& operator=(const TZDXDatabaseFile&) = delete;

  // Creates FileName empty and opens it read-write and exclusively. An existing
  // file is refused (30361, "File exists") unless Overwrite is True; then it is
  // replaced, unless another open holds it (30361). Needs a closed object (30377
  // "CreateFile"); a blank name raises 30374.
  void CreateAndOpenFile(const std::string& FileName, bool Overwrite = false);
  // Opens an existing file with the access and share mode (30366, 30367 for values
  // outside the enumerations); failure, a share conflict and a file system without
  // open-file-description locks raise 30364. Needs a closed object ("OpenFile").
  void OpenFile(const std::string& FileName, TZDXAccessMode AccessMode, TZDXShareMode ShareMode);
  // Closes the file, dropping its locks; failure raises 30365 and leaves it open.
  void CloseFile();
  // Deletes FileName (the FileName property when empty); needs a closed object
  // ("DeleteFile"). A file another open still holds is not deleted: 30362.
  void DeleteFile(const std::string& FileName);
  // Renames; never replaces an existing NewFileName. Failure raises 30378.
  void RenameFile(const std::string& OldFileName, const std::string& NewFileName);

  // Counted open and close with the stored name and modes, for design-time use.
  void OpenFileForDesignTime();
  void CloseFileForDesignTime();

  // The repair step of every operation: True when the handle answers a size query,
  // or after the file was opened anew (up to 3 attempts, 1 s apart) and every held
  // lock taken again. Raises 30375 when a held lock cannot be taken again.
  bool ReopenDatabaseFile();

  // Sets the position for the next read or write; False for a negative position.
  bool Seek(std::int64_t Position);
  std::int64_t Position();
  // Raises 30372 for a position that cannot be set.
  void SetPosition(std::int64_t Position);
  // The file size; 30371 on failure.
  std::int64_t Size();
  // Grows (space reserved on disk, so a full disk is reported here) or cuts the
  // file; 30372 for a negative size, 30370 on failure.
  void SetSize(std::int64_t NewSize);

  // Reads Count bytes at Position. True when the system reported no error; a read
  // that meets the end of the file is not an error and leaves the rest of Buffer
  // as it was (LastReadCount tells how many bytes came).
  bool ReadBuffer(void* Buffer, std::int64_t Count, std::int64_t Position);
  // ReadBuffer for a few bytes read again and again, such as the header's commit
  // counter that every multi-user look-up reads: the first call maps the range
  // (platform/os/FileMapping.h) and keeps the view until the file closes or its
  // handle is replaced; later calls copy from the view, without a system call. The
  // view shows the file as it stands, as a read would: the writes of every process
  // show through. Where it cannot serve (another range is kept, no view can be had,
  // writes are kept in memory, the file is shorter than the range, the view lost
  // bytes under it), the call is ReadBuffer. One difference stays: where the file is
  // cut inside its last system page after the view was made, the bytes cut off read
  // as zeros with the full count, where ReadBuffer would count fewer; a caller uses it
  // only for a range where zeros cannot pass for what it expects.
  bool ReadThroughKeptView(void* Buffer, std::int64_t Count, std::int64_t Position);
  // Reads exactly Count bytes at Position or raises ErrorCode with the file name,
  // position, count, current position and size and the system error; a file that
  // ends first is an error here (61, "No data available").
  void ReadBuffer(void* Buffer, std::int64_t Count, std::int64_t Position, std::int32_t ErrorCode);
  // Writes exactly Count bytes at Position or raises ErrorCode likewise.
  void WriteBuffer(const void* Buffer, std::int64_t Count, std::int64_t Position,
                   std::int32_t ErrorCode);
  // Makes written data durable; 30379 on failure.
  void FlushFileBuffers();

  // Writes a commit makes beside the kept ones without copying them into memory
  // first: the byte ranges (offset, count) are known before any is written, so that
  // their before-images go to the journal with the others; Write then writes them
  // all through the file it is given, after the kept writes (where they overlap,
  // these win). Of a range in HeadOnly only its first HeadBytes bytes need a
  // before-image, none where HeadBytes is 0: a range the state a rollback restores
  // reads no more of (a page taken by an earlier step of its own and still marked
  // removed there: its head; a page the same step takes, free in that state: none).
  // KnownHead, where set, is what each of those heads holds in the file as the step
  // begins (HeadBytes bytes, the same for all: the writer put them there when it took
  // the pages, no other process writes a page in use and marked for it, and a change
  // set whose commit failed once, which may have written them, journals whole images
  // instead): it is journaled as it stands, with no read of the file.
  struct TDirectWrites {
    std::vector<std::pair<std::int64_t, std::int64_t>> Ranges;
    std::vector<std::int64_t> HeadOnly;
    std::int64_t HeadBytes = 0;
    const std::uint8_t* KnownHead = nullptr;
    // The step's end needs no flush of its own (TZDXDiskEngineJournal::Finish): a
    // step nothing relies on before the next step's journal is flushed, which every
    // step that could rely on it flushes before it touches the file. A power loss in
    // between may undo the step whole, never part of it.
    bool EndWithoutFlush = false;
    std::function<void(os::IFile& File)> Write;
  };

  // Starts keeping writes and size changes in memory; 20342 when already keeping them.
  void BeginDeferredWrites();
  bool DeferringWrites() const { return FDeferred != nullptr; }
  // Writes what was kept as one atomic step (steps 3 to 5 of ZDXDiskEngineJournal.h):
  // the journal takes the before-images of every byte overwritten or cut off and is
  // flushed, then the file takes the changes and is flushed, then the journal is
  // emptied. On a failure the journal puts the file back as it was and 20343 is
  // raised with the cause (a file that cannot be put back leaves a hot journal for
  // the next opener). Once committed nothing stays kept; after a failure writes that
  // carry a mark (TZDXDeferredWrites::Mark) stay kept, so that the caller can put
  // them back as they were at the mark, and others are forgotten. Direct: writes
  // of the same step that were not kept (see TDirectWrites).
  // A failure after the file took the changes and was flushed, where the journal can
  // then be neither finished nor read back, leaves the file in one of two states and
  // this object cannot tell which: the next open decides (a hot journal rolls the step
  // back, an invalidated one keeps it). 20347 is raised, and from then on until the file
  // is closed StateUnknown holds and every write is refused with 20347.
  void CommitDeferredWrites(TZDXDiskEngineJournal& Journal, const TDirectWrites* Direct = nullptr);
  // Forgets what was kept; the file is as it was before BeginDeferredWrites.
  void DiscardDeferredWrites() noexcept {
    FDeferred.reset();
    ++FContentChanges;
  }
  // What is kept (nullptr when nothing is); the writable one may change what reads see.
  const TZDXDeferredWrites* DeferredWrites() const { return FDeferred.get(); }
  TZDXDeferredWrites* DeferredWrites() {
    ++FContentChanges;
    return FDeferred.get();
  }
  // The open handle (EOSError EBADF when there is none), for recovery of the journal,
  // which writes through it.
  os::IFile& OSFile() {
    ++FContentChanges;
    return Handle();
  }
  // Grows with every step through this object that may change what a read answers: a
  // write or size change (kept in memory or not), a commit or discard of kept writes,
  // the handle lent for recovery, an open, close or reopen. Bytes read while it held one
  // value are what a read answers as long as it holds it, unless the file is written
  // past this object: by another process (which its locks tell), or by a recovery of
  // the journal through a handle of its own.
  std::uint64_t ContentChanges() const { return FContentChanges; }

  // Exclusive, non-waiting lock of Count bytes at Offset: True when taken.
  bool LockByte(std::int64_t Offset, std::int32_t Count);
  // Releases exactly a range LockByte took; False for any other range. Never
  // raises 30375 (it is called from cleanup paths): after locks were lost it
  // answers False and the next other operation raises.
  bool UnlockByte(std::int64_t Offset, std::int32_t Count);
  // Whether another open, or this object, holds a lock on the byte or region.
  // Probes without taking or dropping anything; True when it cannot tell.
  bool IsByteLocked(std::int64_t Offset);
  bool IsRegionLocked(std::int64_t Offset, std::int32_t Count);
  // True when no open, this one included, holds a lock on any of Regions, told by one
  // look at the other opens' locks over all of Span (which holds every region): this
  // object's own locks in Span outside the regions do not count, any other open's
  // lock anywhere in Span does. False says only that one look could not tell (a lock
  // in Span, or a failure); the caller then probes each region.
  bool RegionsFreeInOneLook(const os::TLockRange& Span, const os::TLockRange* Regions, std::size_t Count);

  // Finds the database header: at 0, or the first offset where the signature
  // stands with the header size 76 behind it. The position is restored.
  bool FindSignature(std::int64_t& Offset);

  const std::string& FileName() const { return FFileName; }
  bool IsOpened() const { return FIsOpened; }
  TZDXAccessMode AccessMode() const { return FAccessMode; }
  TZDXShareMode ShareMode() const { return FShareMode; }
  // The last lock or unlock failed on a handle, I/O or network fault (not a
  // conflict).
  bool WasCriticalError() const { return FWasCriticalError; }
  // A step may have reached the file although it failed (see CommitDeferredWrites).
  bool StateUnknown() const { return FStateUnknown; }
  // 20347 while StateUnknown holds.
  void RefuseWhileStateUnknown() const;
  // A read-only view of Count bytes at Position (platform/os/FileMapping.h), or
  // nullptr when there can be none: the file is closed, lost its locks, keeps writes
  // in memory (reads must see them) or its handle gives no views. The caller reads
  // with ReadBuffer then.
  std::unique_ptr<os::TFileMapping> MapForReading(std::int64_t Position, std::int64_t Count);

  // Bytes the last Boolean ReadBuffer transferred.
  std::int64_t LastReadCount() const { return FLastReadCount; }
  // The ranges this object holds, in offset order.
  std::vector<os::TLockRange> HeldRanges() const;

 private:
  void CheckOpened(const char* Operation) const;
  void CheckClosed(const char* Operation) const;
  os::IFile& Handle();
  std::unique_ptr<os::IFile> OpenHandle(int& Error);
  // Takes File as the open handle of a freshly opened object.
  void Adopt(std::unique_ptr<os::IFile> File);
  // Forgets FKeptView: it maps what the handle had open.
  void DropKeptView() noexcept;
  void RaiseSeek(std::int64_t Position, std::int32_t ErrorCode);
  std::int64_t SizeOrMinusOne();
  bool TryLock(std::int64_t Offset, std::int64_t Count);
  bool TryUnlock(std::int64_t Offset, std::int64_t Count);
  bool Probe(std::int64_t Offset, std::int64_t Count);
  [[noreturn]] void RaiseLocksLost();
  template <typename Step>
  bool Attempt(Step&& step);

  std::string FFileName;
  TZDXAccessMode FAccessMode = amReadWrite;
  TZDXShareMode FShareMode = smExclusive;
  std::unique_ptr<os::IFile> FHandle;
  bool FIsOpened = false;
  std::int32_t DesignOpenCount = 0;
  bool FWasCriticalError = false;
  bool FStateUnknown = false;

  std::int64_t FPosition = 0;
  std::int64_t FLastReadCount = 0;
  int FLastError = 0;
  // Ranges held on a handle that a reopen could not replace yet; the next
  // successful reopen takes them again.
  std::vector<os::TLockRange> FPendingRanges;
  // Writes kept in memory (see BeginDeferredWrites).
  std::unique_ptr<TZDXDeferredWrites> FDeferred;
  // ReadThroughKeptView's view of the handle open now, and whether it has tried to
  // make one since (a refusal is not asked again until the handle changes).
  std::unique_ptr<os::TFileMapping> FKeptView;
  std::int64_t FKeptViewPosition = 0;
  bool FKeptViewTried = false;
  // A reopen could not take a held range again (see 30375).
  bool FLocksLost = false;
  std::uint64_t FContentChanges = 0;
  os::TLockRange FLostRange;
  int FLostError = 0;
};
