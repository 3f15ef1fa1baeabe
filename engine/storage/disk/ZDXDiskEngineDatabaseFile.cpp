#include "engine/storage/disk/ZDXDiskEngineDatabaseFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/disk/ZDXDiskEngineFormat.h"
#include "engine/storage/disk/ZDXDiskEngineJournal.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/os/File.h"
#include "platform/os/OSError.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/ByteOrder.h"

namespace {

// Reopen: attempts and the pause between them.
constexpr int kReopenAttempts = 3;
constexpr std::uint32_t kReopenDelayMS = 1000;
// Signature search: window size; consecutive windows overlap by the signature.
constexpr std::int64_t kSignatureWindow = 10000;

// The error code and text of the system error in the texts that end in
// "ErrorCode:%d. ErrorMessage: %s"; the lock layer's own codes read better there.
std::string ErrorMessage(int Error) { return os::LockErrorText(Error); }

os::TShareMode ShareFor(TZDXAccessMode Access, TZDXShareMode Share) {
  os::TShareMode m;
  m.Read = true;
  m.Write = Access == amReadWrite;
  m.DenyRead = Share == smExclusive;
  m.DenyWrite = Share == smExclusive || Share == smShareDenyWrite;
  return m;
}

// Whether another open holds Path: it is opened and claimed exclusively for an
// instant. 0 when nobody else has it open (or it cannot be opened to tell),
// os::ShareConflictError when someone does.
int InUseByAnother(const std::string& Path) {
  try {
    auto probe = os::FileSystem().Open(Path, os::TFileAccess::Read, os::TFileCreation::OpenExisting);
    const int r = probe->ClaimShareMode({true, false, true, true});
    probe->Close();
    return r == os::ShareConflictError ? r : 0;
  } catch (const os::EOSError&) {
    return 0;
  }
}

}  // namespace

// --- Unit routines -------------------------------------------------------------

bool IsNetworkFileError(int ErrorCode) {
  switch (ErrorCode) {
    case EACCES:        // access denied
    case EBADF:         // invalid handle
    case EIO:           // read, write fault, general failure
    case ENOLCK:        // the lock service of a network file system is gone
    case ESTALE:        // the file vanished on the server
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case EREMOTEIO:
    case ENOLINK:
    case ECOMM:
      return true;
    default:
      return false;
  }
}

bool IsNetworkFileError() { return IsNetworkFileError(errno); }

// --- Life ---------------------------------------------------------------------

TZDXDatabaseFile::TZDXDatabaseFile() = default;

TZDXDatabaseFile::~TZDXDatabaseFile() {
  if (!FIsOpened) return;
  try {
    CloseFile();
  } catch (...) {
    // A destructor cannot report; the descriptor is gone either way.
  }
}

void TZDXDatabaseFile::CheckOpened(const char* Operation) const {
  if (!FIsOpened) throw EZDXException(ZDXErrDBFileClosed, {Operation});
}

void TZDXDatabaseFile::CheckClosed(const char* Operation) const {
  if (FIsOpened) throw EZDXException(ZDXErrDBFileOpened, {Operation});
}

os::IFile& TZDXDatabaseFile::Handle() {
  if (!FHandle) throw os::EOSError(EBADF, "no open handle");
  return *FHandle;
}

std::unique_ptr<os::IFile> TZDXDatabaseFile::OpenHandle(int& Error) {
  Error = 0;
  std::unique_ptr<os::IFile> file;
  try {
    file = os::FileSystem().Open(
        FFileName, FAccessMode == amReadOnly ? os::TFileAccess::Read : os::TFileAccess::ReadWrite,
        os::TFileCreation::OpenExisting);
  } catch (const os::EOSError& e) {
    Error = e.ErrorCode;
    return nullptr;
  }
  Error = file->ClaimShareMode(ShareFor(FAccessMode, FShareMode));
  if (Error != 0) return nullptr;
  return file;
}

void TZDXDatabaseFile::CreateAndOpenFile(const std::string& FileName, bool Overwrite) {
  CheckClosed("CreateFile");
  if (FileName.empty()) throw EZDXException(ZDXErrDBFileBlankName);
  auto fail = [&](int Error) {
    throw EZDXException(ZDXErrDBFileCreate, {FileName, Error, ErrorMessage(Error)});
  };
  os::IFileSystem& fs = os::FileSystem();
  if (fs.Exists(FileName)) {
    // Creating a database over a file destroys the file: only on request, and
    // never under another open of it.
    if (!Overwrite) fail(EEXIST);
    if (int r = InUseByAnother(FileName)) fail(r);
    try {
      fs.Remove(FileName);
    } catch (const os::EOSError& e) {
      fail(e.ErrorCode);
    }
  }
  std::unique_ptr<os::IFile> file;
  try {
    file = fs.Open(FileName, os::TFileAccess::ReadWrite, os::TFileCreation::CreateNew);
  } catch (const os::EOSError& e) {
    fail(e.ErrorCode);
  }
  if (int r = file->ClaimShareMode(ShareFor(amReadWrite, smExclusive))) {
    file.reset();
    try {
      fs.Remove(FileName);
    } catch (const os::EOSError&) {
    }
    fail(r);
  }
  try {
    // Best effort: the new name becomes durable with its folder. The file itself is
    // created and usable either way, so a failure here is no reason to refuse it.
    fs.SyncDirectory(std::filesystem::path(FileName).parent_path().empty()
                         ? std::string(".")
                         : std::filesystem::path(FileName).parent_path().string());
  } catch (const os::EOSError&) {
  }
  FFileName = FileName;
  FAccessMode = amReadWrite;
  FShareMode = smExclusive;
  Adopt(std::move(file));
}

void TZDXDatabaseFile::DropKeptView() noexcept {
  FKeptView.reset();
  FKeptViewPosition = 0;
  FKeptViewTried = false;
}

void TZDXDatabaseFile::Adopt(std::unique_ptr<os::IFile> File) {
  ++FContentChanges;
  DropKeptView();
  FHandle = std::move(File);
  FPosition = 0;
  FLastReadCount = 0;
  FPendingRanges.clear();
  FLocksLost = false;
  FWasCriticalError = false;
  FIsOpened = true;
}

void TZDXDatabaseFile::OpenFile(const std::string& FileName, TZDXAccessMode AccessMode,
                                TZDXShareMode ShareMode) {
  CheckClosed("OpenFile");
  if (AccessMode != amReadOnly && AccessMode != amReadWrite)
    throw EZDXException(ZDXErrDBFileAccessMode, {static_cast<int>(AccessMode)});
  if (ShareMode != smExclusive && ShareMode != smShareDenyNone && ShareMode != smShareDenyWrite)
    throw EZDXException(ZDXErrDBFileShareMode, {static_cast<int>(ShareMode)});
  FFileName = FileName;
  FAccessMode = AccessMode;
  FShareMode = ShareMode;
  int error = 0;
  std::unique_ptr<os::IFile> file = OpenHandle(error);
  if (!file) throw EZDXException(ZDXErrDBFileOpen, {FileName, error, ErrorMessage(error)});
  Adopt(std::move(file));
}

void TZDXDatabaseFile::CloseFile() {
  CheckOpened("CloseFile");
  ++FContentChanges;
  // Even a close that fails leaves the view nothing to answer for.
  DropKeptView();
  if (FHandle) {
    try {
      FHandle->Close();
    } catch (const os::EOSError& e) {
      throw EZDXException(ZDXErrDBFileClose, {FFileName, e.ErrorCode, ErrorMessage(e.ErrorCode)});
    }
  }
  FHandle.reset();
  FDeferred.reset();
  FPendingRanges.clear();
  FLocksLost = false;
  FStateUnknown = false;
  FIsOpened = false;
}

void TZDXDatabaseFile::DeleteFile(const std::string& FileName) {
  CheckClosed("DeleteFile");
  const std::string name = FileName.empty() ? FFileName : FileName;
  auto fail = [&](int Error) {
    throw EZDXException(ZDXErrDBFileDelete, {name, Error, ErrorMessage(Error)});
  };
  if (name.empty()) fail(ENOENT);
  // A file another open still uses is not deleted: an unlink would leave that
  // program working on a file nobody can reach any more.
  if (int r = InUseByAnother(name)) fail(r);
  try {
    os::FileSystem().Remove(name);
  } catch (const os::EOSError& e) {
    fail(e.ErrorCode);
  }
}

void TZDXDatabaseFile::RenameFile(const std::string& OldFileName, const std::string& NewFileName) {
  try {
    os::FileSystem().Rename(OldFileName, NewFileName, os::TRenameMode::NoReplace);
  } catch (const os::EOSError& e) {
    throw EZDXException(ZDXErrDBFileRename,
                        {OldFileName, NewFileName, e.ErrorCode, ErrorMessage(e.ErrorCode)});
  }
}

void TZDXDatabaseFile::OpenFileForDesignTime() {
  if (DesignOpenCount == 0) OpenFile(FFileName, FAccessMode, FShareMode);
  ++DesignOpenCount;
}

void TZDXDatabaseFile::CloseFileForDesignTime() {
  if (DesignOpenCount < 1) return;
  if (--DesignOpenCount == 0) CloseFile();
}

// --- Repair -------------------------------------------------------------------

std::vector<os::TLockRange> TZDXDatabaseFile::HeldRanges() const {
  return FHandle ? FHandle->HeldRanges() : FPendingRanges;
}

void TZDXDatabaseFile::RaiseLocksLost() {
  throw EZDXException(ZDXErrDBFileLocksLost, {FFileName, FLostRange.Offset, FLostRange.Count,
                                              FLostError, ErrorMessage(FLostError)});
}

bool TZDXDatabaseFile::ReopenDatabaseFile() {
  if (!FIsOpened) return false;
  if (FLocksLost) RaiseLocksLost();
  if (FHandle) {
    try {
      FHandle->Size();
      return true;
    } catch (const os::EOSError& e) {
      FLastError = e.ErrorCode;
    }
  }
  ++FContentChanges;
  // Closing the old handle drops its locks: remember them to take them again.
  std::vector<os::TLockRange> ranges = HeldRanges();
  if (FHandle) {
    try {
      FHandle->Close();
    } catch (const os::EOSError&) {
    }
    DropKeptView();
    FHandle.reset();
  }
  for (int attempt = 0; attempt < kReopenAttempts && !FHandle; ++attempt) {
    if (attempt > 0) rtl::Sleep(kReopenDelayMS);
    int error = 0;
    FHandle = OpenHandle(error);
    if (!FHandle) FLastError = error;
  }
  if (!FHandle) {
    FPendingRanges = ranges;
    return false;
  }
  FPendingRanges.clear();
  for (const os::TLockRange& r : ranges) {
    const int error = FHandle->LockRange(r.Offset, r.Count);
    if (error == 0) continue;
    // Another process took the range while the handle was broken. The engine
    // believes it holds it: refuse to go on rather than act without the lock.
    FLocksLost = true;
    FLostRange = r;
    FLostError = error;
    try {
      FHandle->Close();
    } catch (const os::EOSError&) {
    }
    DropKeptView();
    FHandle.reset();
    RaiseLocksLost();
  }
  return true;
}

template <typename Step>
bool TZDXDatabaseFile::Attempt(Step&& step) {
  for (int round = 0; round < 2; ++round) {
    try {
      step();
      return true;
    } catch (const os::EOSError& e) {
      FLastError = e.ErrorCode;
    }
    if (round == 0 && !ReopenDatabaseFile()) break;
  }
  return false;
}

// --- Position and size -----------------------------------------------------------

bool TZDXDatabaseFile::Seek(std::int64_t Position) {
  CheckOpened("Seek");
  // Positioned I/O keeps the position in the object: only a negative one fails,
  // and no reopen can mend that.
  if (Position < 0) {
    FLastError = EINVAL;
    return false;
  }
  FPosition = Position;
  return true;
}

std::int64_t TZDXDatabaseFile::SizeOrMinusOne() {
  if (!FHandle) return -1;
  try {
    return FHandle->Size();
  } catch (const os::EOSError&) {
    return -1;
  }
}

void TZDXDatabaseFile::RaiseSeek(std::int64_t Position, std::int32_t ErrorCode) {
  if (Seek(Position)) return;
  throw EZDXException(ErrorCode == 0 ? ZDXErrDBFileSetPosition.Code : ErrorCode,
                      ZDXTextDBFileSetPosition, {Position, FFileName, FPosition, SizeOrMinusOne()});
}

std::int64_t TZDXDatabaseFile::Position() {
  CheckOpened("GetPosition");
  // The position lives in the object, but a position on a file without a handle
  // means nothing: the handle is checked as the original's query would be.
  if (!Attempt([&] { Handle(); }))
    throw EZDXException(ZDXErrDBFileGetPosition, {FFileName, FLastError, ErrorMessage(FLastError)});
  return FPosition;
}

void TZDXDatabaseFile::SetPosition(std::int64_t Position) {
  CheckOpened("SetPosition");
  RaiseSeek(Position, ZDXErrDBFileSetPosition.Code);
}

std::int64_t TZDXDatabaseFile::Size() {
  CheckOpened("GetSize");
  if (FDeferred) return FDeferred->Size();
  std::int64_t size = -1;
  if (!Attempt([&] { size = Handle().Size(); }))
    throw EZDXException(ZDXErrDBFileGetSize, {FFileName, FLastError, ErrorMessage(FLastError)});
  return size;
}

void TZDXDatabaseFile::SetSize(std::int64_t NewSize) {
  CheckOpened("SetSize");
  RaiseSeek(NewSize, ZDXErrDBFileSetPosition.Code);
  ++FContentChanges;
  if (FDeferred) {
    FDeferred->SetSize(NewSize);
    return;
  }
  const bool done = Attempt([&] {
    os::IFile& file = Handle();
    const std::int64_t current = file.Size();
    // Growth reserves the blocks, so a full disk shows here and not in a later
    // page write.
    if (NewSize > current)
      file.Allocate(current, NewSize - current);
    else if (NewSize < current)
      file.Truncate(NewSize);
  });
  if (!done)
    throw EZDXException(ZDXErrDBFileTruncate,
                        {FFileName, NewSize, FLastError, ErrorMessage(FLastError)});
}

// --- Reads and writes ------------------------------------------------------------

bool TZDXDatabaseFile::ReadBuffer(void* Buffer, std::int64_t Count, std::int64_t Position) {
  CheckOpened("ReadBuffer");
  FLastReadCount = 0;
  if (Count < 0 || !Seek(Position)) {
    FLastError = EINVAL;
    return false;
  }
  std::int64_t got = 0;
  if (FDeferred) {
    bool ok = true;
    got = FDeferred->Read(Buffer, Count, Position,
                          [&](void* Into, std::int64_t Want, std::int64_t At) {
                            std::int64_t n = 0;
                            if (!Attempt([&] { n = Handle().ReadAt(Into, Want, At); })) ok = false;
                            return n;
                          });
    if (!ok) return false;
  } else if (!Attempt([&] { got = Handle().ReadAt(Buffer, Count, Position); })) {
    return false;
  }
  FLastReadCount = got;
  FPosition = Position + got;
  return true;
}

bool TZDXDatabaseFile::ReadThroughKeptView(void* Buffer, std::int64_t Count, std::int64_t Position) {
  CheckOpened("ReadBuffer");
  // Writes kept in memory are what a read must see, and a handle that lost its locks
  // is ReadBuffer's to answer for: the plain read, the view not tried meanwhile.
  if (FDeferred || FLocksLost) return ReadBuffer(Buffer, Count, Position);
  // Only a range the file holds whole now is mapped: past the end a view reads zeros.
  if (!FKeptView && !FKeptViewTried && Count > 0 && Position >= 0 &&
      SizeOrMinusOne() >= Position + Count) {
    FKeptViewTried = true;
    FKeptView = MapForReading(Position, Count);
    FKeptViewPosition = Position;
  }
  if (FKeptView && FKeptView->Length() == Count && FKeptViewPosition == Position) {
    // Copied byte by byte through a volatile view: another process writes these bytes
    // between calls, and each call must read them where they lie now.
    const volatile std::uint8_t* from = FKeptView->Data();
    auto* to = static_cast<std::uint8_t*>(Buffer);
    for (std::int64_t i = 0; i < Count; ++i) to[i] = from[i];
    // Bytes of a view that lost pages read as zeros: they count only while it is whole.
    if (!FKeptView->Damaged()) {
      FLastReadCount = Count;
      FPosition = Position + Count;
      return true;
    }
    FKeptView.reset();
  }
  return ReadBuffer(Buffer, Count, Position);
}

std::unique_ptr<os::TFileMapping> TZDXDatabaseFile::MapForReading(std::int64_t Position,
                                                                  std::int64_t Count) {
  if (!FIsOpened || FLocksLost || FDeferred || FHandle == nullptr) return nullptr;
  return FHandle->MapForReading(Position, Count);
}

void TZDXDatabaseFile::ReadBuffer(void* Buffer, std::int64_t Count, std::int64_t Position,
                                  std::int32_t ErrorCode) {
  bool ok = ReadBuffer(Buffer, Count, Position);
  if (!ok && FLastError != EINVAL) ok = ReadBuffer(Buffer, Count, Position);
  int error = FLastError;
  if (ok && FLastReadCount != Count) {
    // The file ends inside the range: whatever the caller reads is stored data
    // and must be there whole.
    ok = false;
    error = ENODATA;
  }
  if (ok) return;
  throw EZDXException(
      ErrorCode, ZDXTextDBFileRead,
      {FFileName, Position, Count, FPosition, SizeOrMinusOne(), error, ErrorMessage(error)});
}

void TZDXDatabaseFile::RefuseWhileStateUnknown() const {
  if (FStateUnknown)
    throw EZDXException(ZDXErrJournalStateUnknown,
                        {FFileName, "an earlier step may or may not have reached the file"});
}

void TZDXDatabaseFile::WriteBuffer(const void* Buffer, std::int64_t Count, std::int64_t Position,
                                   std::int32_t ErrorCode) {
  CheckOpened("WriteBuffer");
  RefuseWhileStateUnknown();
  RaiseSeek(Position, ErrorCode);
  ++FContentChanges;
  bool ok = Count >= 0;
  if (!ok) FLastError = EINVAL;
  // A write through a read-only open fails at once; the file seam would refuse it
  // as well, but only after a needless reopen.
  if (ok && FAccessMode == amReadOnly) {
    ok = false;
    FLastError = EBADF;
  }
  if (ok && FDeferred)
    FDeferred->Write(Buffer, Count, Position);
  else if (ok)
    ok = Attempt([&] { Handle().WriteAt(Buffer, Count, Position); });
  if (!ok)
    throw EZDXException(ErrorCode, ZDXTextDBFileWrite,
                        {FFileName, Position, Count, FPosition, SizeOrMinusOne(), FLastError,
                         ErrorMessage(FLastError)});
  FPosition = Position + Count;
}

void TZDXDatabaseFile::FlushFileBuffers() {
  CheckOpened("FlushFileBuffers");
  if (!Attempt([&] { Handle().Sync(); }))
    throw EZDXException(ZDXErrDBFileFlush, {FFileName, FLastError, ErrorMessage(FLastError)});
}

// --- Deferred writes --------------------------------------------------------------

void TZDXDatabaseFile::BeginDeferredWrites() {
  CheckOpened("BeginDeferredWrites");
  if (FDeferred) throw EZDXException(ZDXErrJournalOrder, {FFileName});
  ++FContentChanges;
  const std::int64_t size = Size();
  FDeferred = std::make_unique<TZDXDeferredWrites>(size);
}

void TZDXDatabaseFile::CommitDeferredWrites(TZDXDiskEngineJournal& Journal,
                                            const TDirectWrites* Direct) {
  CheckOpened("CommitDeferredWrites");
  RefuseWhileStateUnknown();
  ++FContentChanges;
  if (Direct != nullptr && Direct->Ranges.empty()) Direct = nullptr;
  if (Direct != nullptr && !FDeferred) BeginDeferredWrites();
  std::unique_ptr<TZDXDeferredWrites> writes = std::move(FDeferred);
  if (!writes || (writes->Empty() && Direct == nullptr)) return;
  // A failed commit hands marked writes back for their owner to undo to the mark.
  struct TKeepMarked {
    std::unique_ptr<TZDXDeferredWrites>& Writes;
    std::unique_ptr<TZDXDeferredWrites>& Kept;
    bool Done = false;
    ~TKeepMarked() {
      if (!Done && Writes->Marked()) Kept = std::move(Writes);
    }
  } keepMarked{writes, FDeferred};
  os::IFile* file = nullptr;
  // The file took every change of the step and was flushed: the step may be in
  // effect, whatever fails after.
  bool flushed = false;
  // Puts the file back from the journal; false where it could not.
  const auto rollBack = [&]() noexcept {
    try {
      if (file != nullptr) Journal.RollBack(*file);
      return true;
    } catch (...) {
      return false;
    }
  };
  // A flushed step the journal cannot undo may be in effect or not (the journal's
  // header on disk decides, which this process cannot read back for sure): undoing
  // it in memory could give back pages that the file's state uses, so nothing more
  // is written until the next open settles it.
  const auto settleOrRefuse = [&]() noexcept {
    if (!rollBack() && flushed) FStateUnknown = true;
    return FStateUnknown;
  };
  try {
    file = &Handle();
    const std::int64_t base = writes->BaseSize();
    Journal.Begin(*file, base);
    // Every range the commit overwrites or cuts off, within the file as it is.
    std::vector<std::pair<std::int64_t, std::int64_t>> kept;
    kept.reserve(writes->Ranges().size() + (Direct != nullptr ? Direct->Ranges.size() : 0) + 1);
    auto keep = [&](std::int64_t Offset, std::int64_t Count) {
      const std::int64_t end = std::min(Offset + Count, base);
      if (end > Offset) kept.emplace_back(Offset, end);
    };
    for (const auto& [offset, bytes] : writes->Ranges())
      if (offset < writes->KeptSize())
        keep(offset, std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()),
                                            writes->KeptSize() - offset));
    std::int64_t end = writes->Size();
    // Ranges of which only the head needs a before-image.
    std::vector<std::pair<std::int64_t, std::int64_t>> heads;
    if (Direct != nullptr)
      for (const auto& [offset, count] : Direct->Ranges) {
        if (offset < writes->KeptSize()) {
          const std::int64_t most = std::min(count, writes->KeptSize() - offset);
          if (std::binary_search(Direct->HeadOnly.begin(), Direct->HeadOnly.end(), offset)) {
            const std::int64_t head = std::min({most, Direct->HeadBytes, base - offset});
            if (head > 0) heads.emplace_back(offset, offset + head);
          } else {
            keep(offset, most);
          }
        }
        end = std::max(end, offset + count);
      }
    // Everything cut off: the pages freed there may still be referred to by the state
    // a rollback restores, and map pages may lie there.
    if (writes->KeptSize() < base) keep(writes->KeptSize(), base - writes->KeptSize());
    // Their before-images in file order, neighbours and overlaps joined: one record per
    // run, a longer run one per piece. The pieces are small: each is read into one
    // buffer and copied into the journal's, and a load's peak memory carries both. Short
    // runs that lie within a piece of each other (page headers a page apart) share its
    // read.
    constexpr std::int64_t kPiece = std::int64_t{64} << 10;
    std::vector<std::uint8_t> image;
    const auto journal = [&](const std::vector<std::pair<std::int64_t, std::int64_t>>& Runs) {
      for (std::size_t i = 0; i < Runs.size();) {
        const std::int64_t from = Runs[i].first;
        if (Runs[i].second - from > kPiece) {
          for (std::int64_t at = from; at < Runs[i].second; at += kPiece) {
            const std::int64_t want = std::min(kPiece, Runs[i].second - at);
            image.resize(static_cast<std::size_t>(want));
            const std::int64_t got = file->ReadAt(image.data(), want, at);
            if (got <= 0) break;
            Journal.Add(at, image.data(), static_cast<std::int32_t>(got));
          }
          ++i;
          continue;
        }
        // Up to the end of the last run that fits in the piece, no further.
        std::size_t last = i;
        while (last + 1 < Runs.size() && Runs[last + 1].second - from <= kPiece) ++last;
        const std::int64_t want = Runs[last].second - from;
        image.resize(static_cast<std::size_t>(want));
        const std::int64_t got = file->ReadAt(image.data(), want, from);
        // Nothing here means the file ends before this run, and so before every later
        // one (sorted; ReadAt comes back short only at the end of the file).
        if (got <= 0) break;
        const std::size_t first = i;
        for (; i < Runs.size() && Runs[i].second <= from + got; ++i)
          Journal.Add(Runs[i].first, image.data() + (Runs[i].first - from),
                      static_cast<std::int32_t>(Runs[i].second - Runs[i].first));
        if (i == first) {
          // The file ends inside this run: what there is of it.
          Journal.Add(from, image.data(), static_cast<std::int32_t>(got));
          ++i;
        }
      }
    };
    std::sort(kept.begin(), kept.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    runs.reserve(kept.size());
    for (const auto& [from, to] : kept) {
      if (!runs.empty() && from <= runs.back().second)
        runs.back().second = std::max(runs.back().second, to);
      else
        runs.emplace_back(from, to);
    }
    journal(runs);
    // The heads of pages (see TDirectWrites), each its own record.
    std::sort(heads.begin(), heads.end());
    if (Direct != nullptr && Direct->KnownHead != nullptr) {
      for (const auto& [from, to] : heads)
        Journal.Add(from, Direct->KnownHead, static_cast<std::int32_t>(to - from));
    } else {
      journal(heads);
    }
    if (Journal.IdentityLength() > 0) {
      std::vector<std::uint8_t> after(Journal.IdentityLength(), 0);
      writes->Read(after.data(), static_cast<std::int64_t>(after.size()), Journal.IdentityOffset(),
                   [&](void* Buffer, std::int64_t Count, std::int64_t Offset) {
                     return file->ReadAt(Buffer, Count, Offset);
                   });
      Journal.SetIdentityAfter(std::move(after));
    }
    Journal.Seal();

    if (writes->KeptSize() < file->Size()) file->Truncate(writes->KeptSize());
    const std::int64_t now = file->Size();
    // Growth reserves its blocks first, so a full disk shows before any page is written.
    if (end > now) file->Allocate(now, end - now);
    for (const auto& [offset, bytes] : writes->Ranges())
      file->WriteAt(bytes.data(), static_cast<std::int64_t>(bytes.size()), offset);
    if (Direct != nullptr) Direct->Write(*file);
    file->Sync();
    flushed = true;
    Journal.Finish(Direct == nullptr || !Direct->EndWithoutFlush);
    keepMarked.Done = true;
  } catch (const os::EOSError& e) {
    // Unless flushed, a journal that cannot put the file back stays hot: the next
    // opener, or the next step under the header lock, puts the file back.
    if (settleOrRefuse())
      throw EZDXException(ZDXErrJournalStateUnknown, {FFileName, std::string(e.what())});
    throw EZDXException(ZDXErrJournalStepFailed, {FFileName, std::string(e.what())});
  } catch (...) {
    settleOrRefuse();
    throw;
  }
}

// --- Locks ----------------------------------------------------------------------

bool TZDXDatabaseFile::TryLock(std::int64_t Offset, std::int64_t Count) {
  int error = EBADF;
  if (FHandle) error = FHandle->LockRange(Offset, Count);
  if (error == 0) return true;
  FLastError = error;
  if (IsNetworkFileError(error)) FWasCriticalError = true;
  return false;
}

bool TZDXDatabaseFile::TryUnlock(std::int64_t Offset, std::int64_t Count) {
  int error = EBADF;
  if (FHandle) {
    error = FHandle->UnlockRange(Offset, Count);
  } else {
    // A broken handle keeps its ranges pending for the reopen: releasing one
    // there means not taking it again.
    auto it = std::find(FPendingRanges.begin(), FPendingRanges.end(), os::TLockRange{Offset, Count});
    if (it != FPendingRanges.end()) {
      FPendingRanges.erase(it);
      error = 0;
    }
  }
  if (error == 0) return true;
  FLastError = error;
  if (IsNetworkFileError(error)) FWasCriticalError = true;
  return false;
}

bool TZDXDatabaseFile::LockByte(std::int64_t Offset, std::int32_t Count) {
  CheckOpened("LockByte");
  FWasCriticalError = false;
  bool locked = TryLock(Offset, Count);
  if (!locked && ReopenDatabaseFile()) {
    FWasCriticalError = false;
    locked = TryLock(Offset, Count);
  }
  if (!locked) errno = FLastError;
  return locked;
}

bool TZDXDatabaseFile::UnlockByte(std::int64_t Offset, std::int32_t Count) {
  CheckOpened("UnlockByte");
  FWasCriticalError = false;
  bool unlocked = false;
  // Releases run where nothing may be thrown (guards' destructors, cleanup while
  // an exception passes). Locks lost in a reopen are reported by every other
  // operation from then on; a release that meets them only answers False.
  try {
    unlocked = TryUnlock(Offset, Count);
    if (!unlocked && ReopenDatabaseFile()) {
      FWasCriticalError = false;
      unlocked = TryUnlock(Offset, Count);
    }
  } catch (const EZDXException& e) {
    if (e.NativeError != ZDXErrDBFileLocksLost.Code) throw;
    unlocked = false;
    FLastError = EBADF;
    FWasCriticalError = true;
  }
  if (!unlocked) errno = FLastError;
  return unlocked || ZDXDesignModeSeen.load();
}

bool TZDXDatabaseFile::Probe(std::int64_t Offset, std::int64_t Count) {
  bool locked = true;
  if (!Attempt([&] {
        const int error = Handle().ProbeRange(Offset, Count, locked);
        if (error != 0) throw os::EOSError(error, "probe");
      }))
    return true;  // cannot tell: count it as locked, as a failed lock would
  return locked;
}

bool TZDXDatabaseFile::IsByteLocked(std::int64_t Offset) {
  CheckOpened("IsByteLocked");
  return Probe(Offset, 1);
}

bool TZDXDatabaseFile::IsRegionLocked(std::int64_t Offset, std::int32_t Count) {
  CheckOpened("IsRegionLocked");
  return Probe(Offset, Count);
}

bool TZDXDatabaseFile::RegionsFreeInOneLook(const os::TLockRange& Span, const os::TLockRange* Regions,
                                           std::size_t Count) {
  CheckOpened("RegionsFreeInOneLook");
  if (!FHandle) return false;
  if (FHandle->HoldsAnyOf(Regions, Count)) return false;
  bool locked = true;
  try {
    if (FHandle->ProbeOtherOpens(Span.Offset, Span.Count, locked) != 0) return false;
  } catch (const os::EOSError&) {
    return false;
  }
  return !locked;
}

// --- Signature search ------------------------------------------------------------

bool TZDXDatabaseFile::FindSignature(std::int64_t& Offset) {
  const std::int64_t saved = FPosition;
  struct Restore {
    TZDXDatabaseFile& f;
    std::int64_t pos;
    ~Restore() { f.FPosition = pos; }
  } restore{*this, saved};

  constexpr std::int64_t sigLen = ZDXDatabaseSignatureLength;
  auto headerAt = [&](const std::uint8_t* p) {
    return std::memcmp(p, ZDXDatabaseSignature, sigLen) == 0 &&
           rtl::ReadLE<std::int16_t>(p + sigLen) == ZDXDBHeaderSize;
  };

  std::uint8_t first[sigLen + ZDXDBHeaderSize] = {};
  if (ReadBuffer(first, sizeof first, 0) && FLastReadCount >= sigLen + 2 && headerAt(first)) {
    Offset = 0;
    return true;
  }

  const std::int64_t size = Size();
  // The window plus the two bytes of HeaderSize that may lie just past it.
  std::vector<std::uint8_t> window(kSignatureWindow + 2);
  for (std::int64_t pos = 0; pos < size; pos += kSignatureWindow - sigLen) {
    std::fill(window.begin(), window.end(), 0);
    if (!ReadBuffer(window.data(), kSignatureWindow + 2, pos)) continue;
    const std::int64_t got = FLastReadCount;
    const std::int64_t inWindow = std::min(got, kSignatureWindow);
    for (std::int64_t i = 0; i + sigLen <= inWindow; ++i) {
      if (i + sigLen + 2 > got) break;  // HeaderSize would lie past the end of the file
      if (headerAt(window.data() + i)) {
        Offset = pos + i;
        return true;
      }
    }
  }
  return false;
}
