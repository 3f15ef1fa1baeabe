#include "engine/storage/disk/ZDXDiskEnginePageManager.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string.h>  // explicit_bzero

#include "engine/foundation/ZDXCompressionCRC32.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/disk/ZDXDiskEngineDatabaseFile.h"
#include "engine/storage/disk/ZDXDiskEngineJournal.h"
#include "engine/storage/disk/ZDXDiskEnginePendingAllocations.h"
#include "engine/storage/disk/ZDXDiskEngineRetry.h"
#include "platform/os/File.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Random.h"

namespace {


constexpr int kPageHeaderSize = ZDXDiskPageHeaderSize;
// The State field of the page header, read and written alone by the page-state I/O.
constexpr int kStateOffset = 4;

constexpr std::uint8_t kMaxCryptoAlgorithm = craSquare;
// The most bytes of neighbouring pages a commit writes in one call (its buffer lives
// through the commit, on top of the pages).
constexpr std::int32_t kCommitRunBytes = 64 * 1024;

// Where in the read-only object-id range a reader starts: the first half, so that every
// reader has half the range left.
constexpr std::uint32_t kReadOnlyObjectIDSpread = 0x20000000;

void Wipe(std::string& Text) {
  if (!Text.empty()) explicit_bzero(Text.data(), Text.size());
  Text.clear();
}

void Wipe(std::vector<std::uint8_t>& Buffer) {
  if (!Buffer.empty()) explicit_bzero(Buffer.data(), Buffer.size());
}

}  // namespace

TZDXDiskPageManager::TZDXDiskPageManager()
    : FDatabaseFile(std::make_unique<TZDXDatabaseFile>()),
      FDBHeader(TZDXDBHeader::NewHeader(0, 0, false)),
      FCryptoHeader(TZDXCryptoHeader::NewHeader()),
      FLockedBytes(TZDXLockedBytes::NewLockedBytes()),
      FTablePagesCacheManager(std::make_unique<TZDXDiskTablePagesCacheManager>()) {
  FAtomicChangeSets = true;
  // A transaction's changed pages beyond the cache's budget wait in the encrypted
  // spill file: its memory is the budget's, whatever its size.
  FSpillChangedPages = true;
}

TZDXDiskPageManager::~TZDXDiskPageManager() { CloseDatabase(); }

TZDXDiskPageManager::TFileUse::TFileUse(TZDXDiskPageManager& Manager) {
  if (!Manager.FDesignTime) return;
  Manager.FDatabaseFile->OpenFileForDesignTime();
  FFile = Manager.FDatabaseFile.get();
}

TZDXDiskPageManager::TFileUse::~TFileUse() {
  if (FFile == nullptr) return;
  try {
    FFile->CloseFileForDesignTime();
  } catch (...) {
    // A failed close leaves nothing to undo; the next operation opens again.
  }
}

// --- atomic steps ----------------------------------------------------------------

TZDXDiskPageManager::TAtomicStep::TAtomicStep(TZDXDiskPageManager& Manager) : FManager(Manager) {
  if (Manager.FStepDepth > 0) {
    ++Manager.FStepDepth;
    return;
  }
  TZDXDatabaseFile& file = *Manager.FDatabaseFile;
  if (Manager.FDeferredSteps && file.DeferredWrites() != nullptr) {
    // The earlier steps' writes stay; what this step changes in them is logged to be
    // undone alone (a copy of them all at every allocation made loads quadratic).
    file.DeferredWrites()->Mark();
    FOverEarlier = true;
  } else {
    file.BeginDeferredWrites();
  }
  Manager.FDeferredSteps = false;
  ++Manager.FStepDepth;
  FOwner = true;
}

TZDXDiskPageManager::TAtomicStep::~TAtomicStep() {
  --FManager.FStepDepth;
  if (!FOwner) return;
  TZDXDatabaseFile& file = *FManager.FDatabaseFile;
  if (FOverEarlier && file.DeferredWrites() != nullptr) {
    file.DeferredWrites()->RollBackToMark();
    FManager.FDeferredSteps = true;
  } else {
    file.DiscardDeferredWrites();
  }
  FManager.ReloadDBHeaderQuietly();
}

void TZDXDiskPageManager::TAtomicStep::Commit(const TZDXDatabaseFile::TDirectWrites* Direct) {
  // A step inside another one leaves its kept writes to the outer step, which cannot
  // take writes that were never kept: dropping them would lose what they mark.
  if (!FOwner && Direct != nullptr && !Direct->Ranges.empty())
    throw EZDXException(ZDXErrJournalOrder, {FManager.FDatabaseFile->FileName()});
  if (!FOwner) return;
  try {
    FManager.FDatabaseFile->CommitDeferredWrites(FManager.Journal(), Direct);
  } catch (...) {
    // The journal may have been unable to put the file back (the disk still failing):
    // then nothing is read before it has. The destructor puts back the writes kept
    // from earlier steps, which the file the journal restores still lacks.
    FManager.FRecoveryPending = true;
    throw;
  }
  FOwner = false;
}

void TZDXDiskPageManager::TAtomicStep::Defer() {
  if (!FOwner) return;
  FOwner = false;
  if (TZDXDeferredWrites* writes = FManager.FDatabaseFile->DeferredWrites()) writes->DropMark();
  FManager.FDeferredSteps = true;
}

bool TZDXDiskPageManager::LazyStepsAllowed() const { return !FMultiUser && !FDesignTime; }

TZDXDiskEngineJournal& TZDXDiskPageManager::Journal() {
  // The database and crypto headers name the state a commit starts from and ends in;
  // the locked bytes and the object-id counter behind them change outside commits.
  if (!FJournal)
    FJournal = std::make_unique<TZDXDiskEngineJournal>(
        FDatabaseFile->FileName(), FLayout.OffsetToDBHeader,
        static_cast<std::uint32_t>(FLayout.OffsetToLockedBytes - FLayout.OffsetToDBHeader));
  return *FJournal;
}

void TZDXDiskPageManager::ReloadDBHeaderQuietly() noexcept {
  try {
    const TZDXDBHeader header = LoadDBHeader();
    CheckDBHeader(header);
    FDBHeader = header;
  } catch (...) {
    // The next step reads the header again under the lock.
  }
}

void TZDXDiskPageManager::RecoverHotJournal() {
  // Writes kept for the next commit (FStepDepth 0) were made over the committed state,
  // which a rollback restores beneath them.
  if (FStepDepth > 0 || (FJournal && FJournal->Active())) return;
  const std::string name = FDatabaseFile->FileName();
  // Commits hold the header lock, which the caller holds too, and it is exclusive for
  // every opener, read-only ones included: a journal whose lock is taken meanwhile is
  // being written or restored by an open this byte did not keep out (one still
  // looking for the header of a file with a prefix). Nothing is read before it is
  // done.
  using TRecovery = TZDXDiskEngineJournal::TRecovery;
  auto attempt = [&]() -> bool {
    if (FDatabaseFile->AccessMode() == amReadWrite)
      return TZDXDiskEngineJournal::Recover(FDatabaseFile->OSFile(), name, false) !=
             TRecovery::InUse;
    // Most header reads meet no journal or an invalidated one: only then is nothing
    // opened for writing.
    // Only a failed open that says there is no journal (ENOENT) is taken for none.
    const std::string journal = TZDXDiskEngineJournal::PathFor(name);
    try {
      if (!TZDXDiskEngineJournal::HoldsContent(*os::FileSystem().Open(
              journal, os::TFileAccess::Read, os::TFileCreation::OpenExisting)))
        return true;
    } catch (const os::EOSError& e) {
      if (e.ErrorCode == ENOENT) return true;
      throw;
    }
    // A reader restores the committed state itself when the file may be written.
    std::unique_ptr<os::IFile> writable;
    try {
      writable = os::FileSystem().Open(name, os::TFileAccess::ReadWrite,
                                       os::TFileCreation::OpenExisting);
    } catch (const os::EOSError&) {
    }
    if (writable) return TZDXDiskEngineJournal::Recover(*writable, name, false) != TRecovery::InUse;
    return TZDXDiskEngineJournal::Recover(FDatabaseFile->OSFile(), name, true) != TRecovery::InUse;
  };
  try {
    if (!RetryUntilTrue(ZDXHeaderLockTries, ZDXHeaderLockDelayMS, attempt))
      throw EZDXException(ZDXErrJournalInUse, {name});
    FRecoveryPending = false;
  } catch (const os::EOSError& e) {
    throw EZDXException(ZDXErrJournalRecover, {name, std::string(e.what())});
  }
}

bool TZDXDiskPageManager::OtherCommitMayBeCutShort(bool& Looked) {
  Looked = false;
  if (!FMultiUser || (FJournal && FJournal->Active())) return false;
  // The journal is only ever invalidated, never removed: one handle kept open sees it.
  if (!FJournalWatch) {
    const std::string journal = TZDXDiskEngineJournal::PathFor(FDatabaseFile->FileName());
    try {
      FJournalWatch =
          os::FileSystem().Open(journal, os::TFileAccess::Read, os::TFileCreation::OpenExisting);
    } catch (const os::EOSError& e) {
      // Only ENOENT says there is no journal. One that cannot be opened for any other
      // reason may hold a commit cut short, which the recovery under the header lock
      // rolls back or refuses to read past; that is no look, and the next read tries
      // again.
      if (e.ErrorCode != ENOENT) return true;
      Looked = true;
      return false;
    }
  }
  const bool content = TZDXDiskEngineJournal::HoldsContent(*FJournalWatch);
  Looked = true;
  return content;
}

void TZDXDiskPageManager::RecoverAfterFailedStep(std::int32_t SessionID) {
  if (FStepDepth > 0) return;
  // Pages are read without the header lock in multi-user files: another process whose
  // commit stopped midway may have left pages of it in the file. Its journal holds
  // content then (or while a commit is under way, which the header lock waits for).
  if (!FRecoveryPending) {
    const bool forWork = FMultiUser && SessionID != ZDXInvalidSessionID;
    if (forWork && FTablePagesCacheManager->JournalSeenClearForWork(SessionID)) return;
    // Only a real look counts: none is taken while a commit of this process holds the
    // journal, nor when the journal could not be opened.
    bool looked = false;
    if (!OtherCommitMayBeCutShort(looked)) {
      if (forWork && looked) FTablePagesCacheManager->NoteJournalSeenClearForWork(SessionID);
      return;
    }
  }
  if (!RetryUntilTrue(ZDXHeaderLockTries, ZDXHeaderLockDelayMS, [this] { return LockDBHeader(); }))
    throw EZDXException(ZDXErrPMCommitLocked);
  TZDXHeaderLockGuard unlock(*this);
  RecoverHotJournal();
  ReloadDBHeaderQuietly();
}

template <typename TWork>
void TZDXDiskPageManager::RunAtomicStep(const TZDXError& LockError, bool Lazy, TWork&& Work,
                                        const TZDXDatabaseFile::TDirectWrites* Direct) {
  if (!RetryUntilTrue(ZDXHeaderLockTries, ZDXHeaderLockDelayMS, [this] { return LockDBHeader(); }))
    throw EZDXException(LockError);
  TZDXHeaderLockGuard unlock(*this);
  RecoverHotJournal();
  TAtomicStep step(*this);
  Work();
  if (Lazy && LazyStepsAllowed())
    step.Defer();
  else
    step.Commit(Direct);
}

bool TZDXDiskPageManager::IsOpened() const { return FDesignTime || FDatabaseFile->IsOpened(); }

void TZDXDiskPageManager::CheckOpened(const TZDXError& Error) const {
  if (!FDatabaseFile->IsOpened()) throw EZDXException(Error);
}

void TZDXDiskPageManager::SetPageSizes(std::uint16_t PageSize) {
  FPageSize = PageSize;
  FPageHeaderSize = kPageHeaderSize;
  FPageDataSize = static_cast<std::uint16_t>(PageSize - kPageHeaderSize);
  FScratch.assign(PageSize, 0);
  ApplyCacheBudget();
}

std::int64_t TZDXDiskPageManager::PagePosition(std::int32_t PageNo) const {
  if (PageNo < 0) throw EZDXException(ZDXErrPMInvalidPageNo, {PageNo});
  return FLayout.PagePosition(PageNo, FPageSize);
}

bool TZDXDiskPageManager::IsMapPage(std::int32_t PageNo) const {
  return FDatabaseFreeSpaceManager && FDatabaseFreeSpaceManager->IsSystemPage(PageNo);
}

void TZDXDiskPageManager::WipeSecrets() {
  Wipe(FPassword.Password);
  Wipe(FScratch);
  // The cipher cache keeps keyed ciphers and copies of the passwords it saw.
  ClearCipherCache();
}

// --- creating, opening, closing ----------------------------------------------------

void TZDXDiskPageManager::CreateAndOpenDatabase(const std::string& DatabaseFileName,
                                                const TZDXPassword& Password,
                                                std::uint16_t PageSize,
                                                std::uint16_t ExtentPageCount, bool Overwrite) {
  if (IsOpened())
    throw EZDXException(ZDXErrPMCreateInUse, {FDatabaseFile->FileName()});
  Close();
  if (PageSize <= kPageHeaderSize || ExtentPageCount == 0)
    throw EZDXException(ZDXErrPMInvalidFormat);
  const bool encrypted = !Password.Password.empty();
  if (encrypted && Password.CryptoAlgorithm > kMaxCryptoAlgorithm)
    throw EZDXException(ZDXErrPMInvalidFormat);
  SetPageSizes(PageSize);
  FLayout = TZDXFileLayout::ForHeaderAt(0);
  FLockDBHeaderCount = 0;
  FReadOnlyObjectIDCount = 0;
  FExclusive = false;

  FFileView.Drop();
  FDatabaseFile->CreateAndOpenFile(DatabaseFileName, Overwrite);
  FJournal.reset();
  FJournalWatch.reset();
  FPendingHeadStored = 0;
  try {
    // A journal left by an earlier file of this name holds images of that file.
    const std::string journal = TZDXDiskEngineJournal::PathFor(DatabaseFileName);
    if (os::FileSystem().Exists(journal)) os::FileSystem().Remove(journal);
    FPassword = Password;
    FDBHeader = TZDXDBHeader::NewHeader(PageSize, ExtentPageCount, encrypted);
    FOpenedEncrypted = encrypted;
    FCryptoHeader = TZDXCryptoHeader::NewHeader();
    if (encrypted) {
      FCryptoHeader.CryptoAlgorithm = Password.CryptoAlgorithm;
      // The password check: random bytes (0 .. 254 each), their CRC, stored encrypted.
      for (std::uint8_t& b : FCryptoHeader.ControlBlock)
        b = static_cast<std::uint8_t>(rtl::RandomBelow(255));
      FCryptoHeader.ControlBlockCRC =
          CalcCRC32(0, FCryptoHeader.ControlBlock.data(), TZDXCryptoHeader::ControlBlockSize);
      if (!EncryptBuffer(FPassword.CryptoAlgorithm, FCryptoHeader.ControlBlock.data(),
                         TZDXCryptoHeader::ControlBlockSize, FPassword.Password))
        throw EZDXException(ZDXErrPMEncryptControlBlock);
    }
    FLockedBytes = TZDXLockedBytes::NewLockedBytes();
    WriteDBHeader(true);
    WriteCryptoHeader();
    WriteLockedBytes();
    InitObjectID(5, 100);
    FDatabaseFreeSpaceManager = std::make_unique<TZDXDatabaseFreeSpaceManager>(*this);
  } catch (...) {
    // The half-made file is ours: remove it.
    try {
      FDatabaseFile->CloseFile();
      FDatabaseFile->DeleteFile(DatabaseFileName);
    } catch (...) {
    }
    WipeSecrets();
    throw;
  }
}

void TZDXDiskPageManager::OpenDatabase(const std::string& DatabaseFileName,
                                       const TZDXPassword& Password, bool& ReadOnly,
                                       bool& RepairNeeded, bool Exclusive, bool& aMultiUser) {
  if (IsOpened()) throw EZDXException(ZDXErrPMOpenInUse, {FDatabaseFile->FileName()});
  Close();
  RepairNeeded = false;

  // Writability is tested by opening the file for writing, never by writing into a
  // file other processes may be using.
  if (!ReadOnly && os::FileSystem().Exists(DatabaseFileName)) {
    try {
      os::FileSystem()
          .Open(DatabaseFileName, os::TFileAccess::ReadWrite, os::TFileCreation::OpenExisting)
          ->Close();
    } catch (const os::EOSError& e) {
      ReadOnly = true;
      // The file's permissions (or its file system) deny writing: as a read-only file.
      if (e.ErrorCode == EACCES || e.ErrorCode == EPERM || e.ErrorCode == EROFS) aMultiUser = false;
    }
  }

  FMultiUser = aMultiUser;
  FExclusive = Exclusive;
  TZDXAccessMode access = amReadOnly;
  TZDXShareMode share = smShareDenyNone;
  if (!ReadOnly) {
    access = amReadWrite;
    if (Exclusive) {
      share = smExclusive;
      FMultiUser = false;
    }
  }
  FLockDBHeaderCount = 0;
  FReadOnlyObjectIDCount = 0;
  FPageSize = 0;
  FJournal.reset();
  FJournalWatch.reset();
  FPendingHeadStored = 0;
  FFileView.Drop();
  FDatabaseFile->OpenFile(DatabaseFileName, access, share);
  try {
    FPassword = Password;
    // The header is found first, so that the lock taken is the header's own byte
    // (H + 360), the one every process that has the database open uses.
    std::int64_t h = 0;
    if (!FDatabaseFile->FindSignature(h)) h = 0;
    FLayout = TZDXFileLayout::ForHeaderAt(h);
    if (!RetryUntilTrue(ZDXHeaderLockTries, ZDXHeaderLockDelayMS, [this] { return LockDBHeader(); }))
      throw EZDXException(ZDXErrPMOpenLocked);
    {
      TZDXHeaderLockGuard unlock(*this);
      // A commit cut short by a crash is undone before anything is read.
      RecoverHotJournal();
      FDBHeader = LoadDBHeader();
      RepairNeeded = FDBHeader.NeedsRepair();
    }
    if (!FDBHeader.HasSignature())
      throw EZDXException(ZDXErrPMSignature,
                          {std::string(FDBHeader.Signature.data(), FDBHeader.Signature.size()),
                           std::string(ZDXDatabaseSignature)});
    CheckDBHeader(FDBHeader);
    FOpenedEncrypted = FDBHeader.IsEncrypted();
    SetPageSizes(FDBHeader.PageSize);
    FLayout = TZDXFileLayout::FromStoredSizes(h, FDBHeader.HeaderSize, ZDXLockedByteSize);
    ReadCryptoHeader();
    if (FDBHeader.IsEncrypted()) {
      if (FCryptoHeader.CryptoAlgorithm > kMaxCryptoAlgorithm)
        throw EZDXException(ZDXErrPMInvalidFormat);
      // The stored algorithm wins over the caller's.
      FPassword.CryptoAlgorithm = static_cast<TZDXCryptoAlgorithm>(FCryptoHeader.CryptoAlgorithm);
      std::array<std::uint8_t, TZDXCryptoHeader::ControlBlockSize> block =
          FCryptoHeader.ControlBlock;
      const bool decrypted =
          DecryptBuffer(FPassword.CryptoAlgorithm, block.data(), TZDXCryptoHeader::ControlBlockSize,
                        FPassword.Password);
      const bool match = decrypted && CalcCRC32(0, block.data(), TZDXCryptoHeader::ControlBlockSize) ==
                                          FCryptoHeader.ControlBlockCRC;
      explicit_bzero(block.data(), block.size());
      if (!match) throw EZDXException(ZDXErrPMIncorrectPassword);
    }
    if (FLayout.OffsetToCryptoHeader + FCryptoHeader.CryptoHeaderSize != FLayout.OffsetToLockedBytes)
      throw EZDXException(ZDXErrPMInvalidFormat);
    ReadLockedBytes();
    // The record must hold its three lock bytes before the counter.
    if (FLockedBytes.LockedByteSize < ZDXDBHeaderByteOffset + 1)
      throw EZDXException(ZDXErrPMInvalidFormat);
    FLayout = TZDXFileLayout::FromStoredSizes(h, FDBHeader.HeaderSize, FLockedBytes.LockedByteSize);
    FDatabaseFreeSpaceManager = std::make_unique<TZDXDatabaseFreeSpaceManager>(*this);
    // At design time no lock outlives an operation, so no slot can be held.
    if (FDatabaseFile->AccessMode() == amReadWrite && !ZDXDesignModeSeen.load())
      OpenPendingAllocations();
    if (ZDXDesignModeSeen.load()) {
      FDatabaseFile->CloseFile();
      FDesignTime = true;
    }
  } catch (...) {
    try {
      FDatabaseFile->CloseFile();
    } catch (...) {
    }
    // Nothing of a failed open stays to be checked against by the next one.
    FPending.reset();
    FDatabaseFreeSpaceManager.reset();
    FLockDBHeaderCount = 0;
    WipeSecrets();
    throw;
  }
}

void TZDXDiskPageManager::CloseDatabase() {
  if (FPending) {
    ReleaseReservedPages();
    // Pages of a change set neither applied nor released stay marked: the slot's flag
    // stays set for whoever opens next. So it does after a commit that may or may not
    // be in the file: if the next open undoes it, its pages come back marked.
    FPending->Release(!HasAddedPages() && FReservedPages.empty() &&
                      !(FDatabaseFile->IsOpened() && FDatabaseFile->StateUnknown()));
    FPending.reset();
  }
  FReservedPages.clear();
  FReserveRun = 1;
  // Cached pages belong to the file being closed; a change set not applied stays (and
  // keeps the next open from starting, 20097).
  try {
    Close();
  } catch (...) {
  }
  if (FDatabaseFile->IsOpened()) {
    try {
      FDatabaseFile->CloseFile();
    } catch (...) {
      // The file counts as closed: nothing more can be done with it.
    }
  }
  FFileView.Drop();
  DropAhead();
  std::vector<std::uint8_t>().swap(FAheadImages);
  FExpected.clear();
  FDatabaseFreeSpaceManager.reset();
  FJournal.reset();
  FJournalWatch.reset();
  FPendingHeadStored = 0;
  FRecoveryPending = false;
  FDeferredSteps = false;
  FOthersPagesCarried = false;
  FStepDepth = 0;
  FLockDBHeaderCount = 0;
  FDesignTime = false;
  WipeSecrets();
}

void TZDXDiskPageManager::TruncateDatabase() {
  const TFileUse use(*this);
  // The counters are those of the file, read under the header lock: counters kept from
  // an earlier read would cut off pages another process has taken since.
  RunAtomicStep(ZDXErrFSMFreePageLocked, false, [this] {
    ReadDBHeader();
    const std::int32_t spare = FDBHeader.TotalPageCount - 1 - FDBHeader.LastUsedPageNo;
    if (spare > 0) TruncateFile(spare);
  });
}

void TZDXDiskPageManager::ExtendFile(std::int32_t PageCount) {
  const TFileUse use(*this);
  if (PageCount <= 0) return;
  const std::int32_t total = FDBHeader.TotalPageCount + PageCount;
  // The size follows from the page count, so a file that is longer or shorter than its
  // header says is set right here.
  FDatabaseFile->SetSize(FLayout.PagePosition(total, FPageSize));
  FDBHeader.TotalPageCount = total;
}

void TZDXDiskPageManager::TruncateFile(std::int32_t PageCount) {
  const TFileUse use(*this);
  if (PageCount <= 0 || PageCount > FDBHeader.TotalPageCount) return;
  const std::int32_t total = FDBHeader.TotalPageCount;
  FDBHeader.TotalPageCount = total - PageCount;
  // A view kept over the pages cut off would lose them.
  FFileView.Drop();
  // The header lets go of the pages before the file does: a header that names pages
  // beyond the end of the file (a failure or a stop in between) would send every later
  // allocation to map pages that are gone, while a file longer than its header is only
  // set right by the next growth.
  try {
    WriteDBHeader(true);
  } catch (...) {
    FDBHeader.TotalPageCount = total;
    throw;
  }
  FDatabaseFile->SetSize(FLayout.PagePosition(FDBHeader.TotalPageCount, FPageSize));
}

// --- pages taken and not yet committed -----------------------------------------------

void TZDXDiskPageManager::OpenPendingAllocations() {
  auto pending = std::make_unique<TZDXDiskPendingAllocations>(FDatabaseFile->FileName());
  // Most single-user opens meet no such file: they take no lock for it.
  if (!FMultiUser &&
      !os::FileSystem().Exists(TZDXDiskPendingAllocations::PathFor(FDatabaseFile->FileName())))
    return;
  if (!RetryUntilTrue(ZDXHeaderLockTries, ZDXHeaderLockDelayMS, [this] { return LockDBHeader(); }))
    throw EZDXException(ZDXErrPMOpenLocked);
  TZDXHeaderLockGuard unlock(*this);
  try {
    if (!pending->Open(FMultiUser, FDatabaseFile->OSFile().Ownership())) return;
  } catch (const os::EOSError&) {
    // No file can be kept (a folder that cannot be written): the commits will tell.
    return;
  }
  std::vector<std::int32_t> gone;
  try {
    gone = pending->TakeDeadSlots();
  } catch (const os::EOSError&) {
    return;
  }
  if (!gone.empty()) {
    try {
      FreePendingPagesOf(gone);
      pending->Forget(gone);
    } catch (...) {
      // The pages stay taken and the flags set, for a later open to give back: an
      // open never fails for pages another connection left behind.
      pending->LetGo(gone);
    }
  }
  if (FMultiUser && pending->Claim()) FPending = std::move(pending);
}

void TZDXDiskPageManager::FreePendingPagesOf(const std::vector<std::int32_t>& Slots) {
  ReadDBHeader();
  const std::int32_t last = FDBHeader.LastUsedPageNo;
  // Headers are read in runs of pages: one read per run, whatever the page size.
  const std::int32_t run = std::max(1, (1 << 18) / FPageSize);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(run) * FPageSize);
  std::vector<std::int32_t> found;
  for (std::int32_t first = 0; first <= last; first += run) {
    const std::int32_t count = std::min(run, last - first + 1);
    if (!FDatabaseFile->ReadBuffer(bytes.data(), std::int64_t{count} * FPageSize,
                                   PagePosition(first)))
      break;
    const std::int64_t whole = FDatabaseFile->LastReadCount() / FPageSize;
    for (std::int32_t i = 0; i < whole; ++i) {
      const std::int32_t pageNo = first + i;
      if (IsMapPage(pageNo)) continue;
      TZDXDiskPageHeader header;
      header.Load(bytes.data() + static_cast<std::size_t>(i) * FPageSize);
      if (header.State != ZDXRemovedPageState) continue;
      const std::int32_t slot = TZDXDiskPendingAllocations::SlotOfMark(header.Reserved.data());
      if (std::find(Slots.begin(), Slots.end(), slot) != Slots.end()) found.push_back(pageNo);
    }
    if (whole < count) break;
  }
  if (found.empty()) return;
  RunAtomicStep(ZDXErrFSMFreePageLocked, false, [&] {
    for (const std::int32_t pageNo : found)
      if (FDatabaseFreeSpaceManager->GetPageUsageFromPFS(pageNo))
        FDatabaseFreeSpaceManager->FreePage(pageNo);
  });
}

void TZDXDiskPageManager::MarkPendingAllocation(std::int32_t PageNo) {
  std::uint8_t bytes[kPageHeaderSize];
  StorePendingHeader(bytes);
  FDatabaseFile->WriteBuffer(bytes, kPageHeaderSize, PagePosition(PageNo),
                             ZDXErrPMWritePage.Code);
}

void TZDXDiskPageManager::StorePendingHeader(std::uint8_t* Bytes) {
  TZDXDiskPageHeader header = TZDXDiskPageHeader::NewHeader(ptEmpty);
  header.State = ZDXRemovedPageState;
  // A page given back keeps the header it had, an earlier taker's mark included;
  // without a slot of its own this connection still wipes that mark, or the page
  // would pass for the earlier taker's leftover once that one is gone.
  if (FPending) {
    try {
      FPending->NoteAllocation();
    } catch (const os::EOSError& e) {
      throw EZDXException(ZDXErrJournalStepFailed,
                          {FDatabaseFile->FileName(),
                           TZDXDiskPendingAllocations::PathFor(FDatabaseFile->FileName()) +
                               ": " + e.what()});
    }
    header.Reserved = FPending->Mark();
  }
  header.Store(Bytes);
  // The header is the same for every page this connection takes (its slot's mark is
  // fixed while it is open): a commit journals the heads of its added pages from here.
  if (FPendingHeadStored == 0) {
    std::memcpy(FPendingHead.data(), Bytes, kPageHeaderSize);
    FPendingHeadStored = 1;
  } else if (std::memcmp(FPendingHead.data(), Bytes, kPageHeaderSize) != 0) {
    FPendingHeadStored = -1;
  }
}

void TZDXDiskPageManager::ReservePages() {
  // A long run may not fit where a short one still does (a disk nearly full, a file
  // that cannot grow): each failure halves the run, and only a single page that cannot
  // be had fails the caller, as it did before pages came in runs. A lock not had is no
  // matter of size and fails at once.
  std::vector<std::int32_t> taken;
  std::uint8_t head[kPageHeaderSize];
  // Each page of the run is written whole, its pending header before zeros, pages that
  // lie side by side in one write. A rollback of the step needs back nothing of them:
  // the maps it restores say free, and a free page's bytes carry nothing anyone reads
  // (recovery reads no page; the pending scan gives back only pages the maps say are
  // in use; a page taken next gets its header in the step that takes it, or is written
  // whole in the step that marks it used). A free page holding this connection's mark
  // is what giving back the rest of a run leaves anyway.
  TZDXDatabaseFile::TDirectWrites direct;
  direct.HeadBytes = 0;
  // Nothing relies on the run before a commit uses its pages, and that commit's journal
  // is flushed before it writes a byte of the file: the run's end needs no flush. A
  // power loss before then may undo the run whole (the maps as before it, the file cut
  // back), which leaves its pages free, as a dead connection's run given back does.
  direct.EndWithoutFlush = true;
  direct.Write = [&](os::IFile& File) {
    const auto& positions = direct.HeadOnly;
    const std::int32_t most = static_cast<std::int32_t>(std::min<std::size_t>(
        positions.size(), static_cast<std::size_t>(std::max<std::int32_t>(1, kCommitRunBytes / FPageSize))));
    std::vector<std::uint8_t> pages(static_cast<std::size_t>(most) * FPageSize, 0);
    for (std::int32_t i = 0; i < most; ++i)
      std::memcpy(pages.data() + static_cast<std::size_t>(i) * FPageSize, head, kPageHeaderSize);
    for (std::size_t i = 0; i < positions.size();) {
      std::size_t n = 1;
      while (i + n < positions.size() && n < static_cast<std::size_t>(most) &&
             positions[i + n] == positions[i] + static_cast<std::int64_t>(n) * FPageSize)
        ++n;
      File.WriteAt(pages.data(), static_cast<std::int64_t>(n) * FPageSize, positions[i]);
      i += n;
    }
  };
  for (std::int32_t run = FReserveRun;; run /= 2) {
    taken.clear();
    taken.reserve(static_cast<std::size_t>(run));
    direct.Ranges.clear();
    direct.HeadOnly.clear();
    try {
      RunAtomicStep(
          ZDXErrFSMGetPageLocked, false,
          [&] {
            FDatabaseFreeSpaceManager->GetPages(run, taken);
            if (!taken.empty()) StorePendingHeader(head);
            for (const std::int32_t pageNo : taken) {
              direct.Ranges.emplace_back(PagePosition(pageNo), FPageSize);
              direct.HeadOnly.push_back(PagePosition(pageNo));
            }
            std::sort(direct.Ranges.begin(), direct.Ranges.end());
            std::sort(direct.HeadOnly.begin(), direct.HeadOnly.end());
          },
          &direct);
    } catch (const EZDXException& e) {
      if (run <= 1 || e.NativeError == ZDXErrFSMGetPageLocked.Code) throw;
      continue;
    }
    // Handed out in the order taken, mostly ascending: the commit writes them so.
    FReservedPages.assign(taken.rbegin(), taken.rend());
    FReserveRun = std::min(run * 2, MaxReservedRun);
    return;
  }
}

void TZDXDiskPageManager::FreeReservedPages() {
  for (const std::int32_t pageNo : FReservedPages)
    if (FDatabaseFreeSpaceManager->GetPageUsageFromPFS(pageNo))
      FDatabaseFreeSpaceManager->FreePage(pageNo);
}

void TZDXDiskPageManager::ReleaseReservedPages() noexcept {
  if (FReservedPages.empty() || !FDatabaseFile->IsOpened()) return;
  try {
    RunAtomicStep(ZDXErrFSMFreePageLocked, false, [&] { FreeReservedPages(); });
    FReservedPages.clear();
  } catch (...) {
    // They stay marked pending for this connection's slot, whose flag then stays set.
  }
}

void TZDXDiskPageManager::MarkCarriedPages(std::int32_t SessionID) {
  if (!FPending) {
    auto pending = std::make_unique<TZDXDiskPendingAllocations>(FDatabaseFile->FileName());
    try {
      if (!pending->Open(true, FDatabaseFile->OSFile().Ownership()) || !pending->Claim()) return;
    } catch (const std::exception&) {
      // No file of this system's can be kept here, or none of its slots is free.
      return;
    }
    FPending = std::move(pending);
  }
  // A page carried by an earlier commit is marked again: its mark may have been
  // given back with it meanwhile, and the page taken anew.
  for (const std::int32_t pageNo : OthersAddedPages(SessionID)) MarkPendingAllocation(pageNo);
}

// --- header area ---------------------------------------------------------------------

TZDXDBHeader TZDXDiskPageManager::LoadDBHeader() {
  const TFileUse use(*this);
  CheckOpened(ZDXErrPMReadDBHeaderNotOpened);
  std::uint8_t bytes[TZDXDBHeader::Size] = {};
  FDatabaseFile->ReadBuffer(bytes, TZDXDBHeader::Size, FLayout.OffsetToDBHeader,
                            ZDXErrPMReadDBHeader.Code);
  TZDXDBHeader header;
  header.Load(bytes);
  return header;
}

void TZDXDiskPageManager::CheckDBHeader(const TZDXDBHeader& h) const {
  bool sound = h.HeaderSize >= ZDXDBHeaderSize && h.PageSize > kPageHeaderSize &&
               h.PageCountInExtent >= 1 && h.TotalPageCount >= 0 && h.LastUsedPageNo >= -1 &&
               h.LastUsedPageNo < h.TotalPageCount && (FPageSize == 0 || h.PageSize == FPageSize);
  // Once the database is open, a header read again may not change what the open rests
  // on: one that switched encryption off would have pages written plain into an
  // encrypted file, another extent size would move every map entry.
  if (FDatabaseFreeSpaceManager) {
    sound = sound && h.IsEncrypted() == FOpenedEncrypted &&
            h.PageCountInExtent == FDatabaseFreeSpaceManager->Layout().PageCountInExtent();
  }
  if (!sound) throw EZDXException(ZDXErrPMInvalidFormat);
}

void TZDXDiskPageManager::ReadDBHeader() {
  const TFileUse use(*this);
  CheckOpened(ZDXErrPMReadDBHeaderNotOpened);
  // Another process may have died in the middle of a step since the last read.
  RecoverHotJournal();
  // The header in memory is replaced only by one read whole and checked: callers write
  // it back after failures (the header counters of the free-space manager).
  const TZDXDBHeader header = LoadDBHeader();
  CheckDBHeader(header);
  FDBHeader = header;
}

void TZDXDiskPageManager::WriteDBHeader(bool CheckExternalChanges) {
  const TFileUse use(*this);
  CheckOpened(ZDXErrPMWriteDBHeaderNotOpened);
  std::uint8_t bytes[TZDXDBHeader::Size];
  if (ZDXDesignModeSeen.load()) {
    FDatabaseFile->ReadBuffer(bytes, TZDXDBHeader::Size, FLayout.OffsetToDBHeader,
                              ZDXErrPMReadDiskHeader.Code);
    TZDXDBHeader onDisk;
    onDisk.Load(bytes);
    if (CheckExternalChanges && onDisk.State != FDBHeader.State &&
        onDisk.WriteChangesState == ZDXWriteChangesInProgress)
      throw EZDXException(ZDXErrPMExternalChanges);
  }
  FDBHeader.Store(bytes);
  FDatabaseFile->WriteBuffer(bytes, TZDXDBHeader::Size, FLayout.OffsetToDBHeader,
                             ZDXErrPMWriteDBHeader.Code);
}

void TZDXDiskPageManager::ReadCryptoHeader() {
  const TFileUse use(*this);
  CheckOpened(ZDXErrPMReadCryptoHeaderNotOpened);
  std::uint8_t bytes[TZDXCryptoHeader::Size];
  FDatabaseFile->ReadBuffer(bytes, TZDXCryptoHeader::Size, FLayout.OffsetToCryptoHeader,
                            ZDXErrPMReadCryptoHeader.Code);
  FCryptoHeader.Load(bytes);
}

void TZDXDiskPageManager::WriteCryptoHeader() {
  const TFileUse use(*this);
  CheckOpened(ZDXErrPMWriteCryptoHeaderNotOpened);
  std::uint8_t bytes[TZDXCryptoHeader::Size];
  FCryptoHeader.Store(bytes);
  FDatabaseFile->WriteBuffer(bytes, TZDXCryptoHeader::Size, FLayout.OffsetToCryptoHeader,
                             ZDXErrPMWriteCryptoHeader.Code);
}

void TZDXDiskPageManager::ReadLockedBytes() {
  const TFileUse use(*this);
  CheckOpened(ZDXErrPMReadLockedBytesNotOpened);
  std::uint8_t bytes[2];
  FDatabaseFile->ReadBuffer(bytes, 2, FLayout.OffsetToLockedBytes, ZDXErrPMReadLockedBytes.Code);
  FLockedBytes = TZDXLockedBytes::NewLockedBytes();
  FLockedBytes.LockedByteSize = rtl::ReadLE<std::int16_t>(bytes);
}

void TZDXDiskPageManager::WriteLockedBytes() {
  const TFileUse use(*this);
  CheckOpened(ZDXErrPMWriteLockedBytesNotOpened);
  std::uint8_t bytes[TZDXLockedBytes::Size];
  FLockedBytes.Store(bytes);
  FDatabaseFile->WriteBuffer(bytes, TZDXLockedBytes::Size, FLayout.OffsetToLockedBytes,
                             ZDXErrPMWriteLockedBytes.Code);
}

// --- page storage ----------------------------------------------------------------------

std::int32_t TZDXDiskPageManager::GetPageCount() {
  const TFileUse use(*this);
  if (!RetryUntilTrue(ZDXHeaderLockTries, ZDXHeaderLockDelayMS, [this] { return LockDBHeader(); }))
    throw EZDXException(ZDXErrPMPageCountLocked);
  TZDXHeaderLockGuard unlock(*this);
  ReadDBHeader();
  return FDBHeader.TotalPageCount;
}

void TZDXDiskPageManager::ForgetStoredImages() {
  DropIdleSharedPages();
  FFileView.Drop();
  DropAhead();
}

bool TZDXDiskPageManager::IsPageTableStateCurrent(std::int32_t SessionID, TZDXPage& Page) {
  if (!FMultiUser) return true;
  std::int32_t workTable = -1, workState = -1;
  if (!FTablePagesCacheManager->GetWorkTableState(SessionID, workTable, workState)) return false;
  std::int32_t pageTable = -1, pageState = -1;
  return Page.GetTableState(SessionID, pageTable, pageState) && pageTable == workTable &&
         pageState == workState;
}

std::uint64_t TZDXDiskPageManager::OtherWritersKeptOut(std::int32_t SessionID) {
  return FMultiUser ? FTablePagesCacheManager->OtherWritersKeptOut(SessionID) : 1;
}

void TZDXDiskPageManager::UpdatePageTableState(std::int32_t SessionID, TZDXPage& Page) {
  if (!FMultiUser) return;
  std::int32_t workTable = -1, workState = -1;
  if (FTablePagesCacheManager->GetWorkTableState(SessionID, workTable, workState))
    Page.SetTableState(SessionID, workTable, workState);
}

void TZDXDiskPageManager::RemovePage(std::int32_t SessionID, std::int32_t PageNo) {
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(PageNo);
  TZDXPageManager::RemovePage(SessionID, PageNo);
}

TZDXPage* TZDXDiskPageManager::GetPage(std::int32_t SessionID, std::int32_t PageNo,
                                       std::uint16_t PageType, bool SynchronizeAllowed) {
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(PageNo);
  return TZDXPageManager::GetPage(SessionID, PageNo, PageType, SynchronizeAllowed);
}

void TZDXDiskPageManager::ApplyChanges(std::int32_t SessionID) {
  if (!HasChanges(SessionID)) return;
  if (FDatabaseFile->IsOpened()) FDatabaseFile->RefuseWhileStateUnknown();
  const TFileUse use(*this);
  if (!RetryUntilTrue(ZDXHeaderLockTries, ZDXHeaderLockDelayMS, [this] { return LockDBHeader(); }))
    throw EZDXException(ZDXErrPMCommitLocked);
  TZDXHeaderLockGuard unlock(*this);
  RecoverHotJournal();
  // The steps deferred for the next commit are every session's: those of other
  // sessions' allocations reach the file with this commit.
  const bool carriesOthers = LazyStepsAllowed() && OthersHaveAddedPages(SessionID);
  TAtomicStep step(*this);
  // Other processes' commits and allocations are picked up first.
  ReadDBHeader();
  FCommitRepairState = FDBHeader.WriteChangesState;
  FDBHeader.WriteChangesState = ZDXWriteChangesInProgress;
  WriteDBHeader(true);
  if (carriesOthers) MarkCarriedPages(SessionID);
  FCommitStep = &step;
  struct TForget {
    TZDXDiskPageManager& Manager;
    ~TForget() {
      Manager.FCommitStep = nullptr;
      Manager.FCommitPages.clear();
      Manager.FCommitHeaders.clear();
    }
  } forget{*this};
  // Writes the pages, releases the removed ones and calls CompleteApply; the change set
  // empties only when all of it is durable.
  try {
    TZDXPageManager::ApplyChanges(SessionID);
  } catch (...) {
    FFailedCommitSessions.insert(SessionID);
    throw;
  }
  FFailedCommitSessions.erase(SessionID);
  FOthersPagesCarried = carriesOthers;
  HalveReserveRun();
}

void TZDXDiskPageManager::HalveReserveRun() {
  // The next transaction starts at half the run this one reached: one that adds
  // many pages again reaches the longest run in a step or two, one that adds a few
  // comes back down to a page or two, and the rest of a run goes back at the end.
  FReserveRun = std::max<std::int32_t>(1, FReserveRun / 2);
}

void TZDXDiskPageManager::CompleteApply(std::int32_t SessionID) {
  // What is left of the runs taken ahead goes back with the commit, in its own step
  // (no flush of its own): a connection holds pages ahead only while a transaction is
  // adding them, never for a file other connections could grow less with.
  const bool givesBack = FCommitStep != nullptr && !FReservedPages.empty();
  if (givesBack) FreeReservedPages();
  FDBHeader.State = FDBHeader.State >= INT32_MAX ? 0 : FDBHeader.State + 1;
  // At rest again, unless the file already needed a repair: only a repair clears that.
  FDBHeader.WriteChangesState = FCommitRepairState;
  WriteDBHeader(false);
  if (FCommitStep != nullptr) {
    TZDXDatabaseFile::TDirectWrites direct;
    direct.Ranges.reserve(FCommitPages.size());
    for (TZDXPage* page : FCommitPages) direct.Ranges.emplace_back(PagePosition(page->PageNo()), FPageSize);
    const TZDXSessionPageInfo* session = FindSession(SessionID);
    if (session != nullptr)
      for (const auto& [no, spilled] : session->SpilledPages)
        direct.Ranges.emplace_back(PagePosition(no), FPageSize);
    // Where other processes use the file, a page this change set added reached the
    // file in a step of its own, durable before this one: in use in the maps, its
    // header on disk marked removed (and pending), and no structure of the state
    // before this commit refers to it. A rollback of this step needs back only that
    // header: the state it restores reads no removed page's data, and the pending mark
    // is what gives the page back should this connection die. (Where steps are
    // deferred, an added page may be one released by a change not yet durable, whose
    // old image the state before still uses: those keep their whole before-image.)
    // An earlier attempt of this change set that failed may have reached the file all
    // the same (a journal that could be neither invalidated nor read back): from then
    // on its pages keep their whole before-images.
    if (FMultiUser && session != nullptr && session->AddedPageNumbers.ItemCount > 0 &&
        FFailedCommitSessions.count(SessionID) == 0) {
      std::vector<std::int32_t> added(
          session->AddedPageNumbers.Items.begin(),
          session->AddedPageNumbers.Items.begin() + session->AddedPageNumbers.ItemCount);
      std::sort(added.begin(), added.end());
      const auto wasAdded = [&](std::int32_t No) {
        return std::binary_search(added.begin(), added.end(), No);
      };
      for (TZDXPage* page : FCommitPages)
        if (wasAdded(page->PageNo())) direct.HeadOnly.push_back(PagePosition(page->PageNo()));
      for (const auto& [no, spilled] : session->SpilledPages)
        if (wasAdded(no)) direct.HeadOnly.push_back(PagePosition(no));
      std::sort(direct.HeadOnly.begin(), direct.HeadOnly.end());
      direct.HeadBytes = kPageHeaderSize;
      // Those heads hold what this connection wrote when it took the pages: no other
      // process writes a page in use and marked for this connection, and a failed
      // attempt of this set that may have written them is excluded above.
      if (FPendingHeadStored == 1) direct.KnownHead = FPendingHead.data();
    }
    direct.Write = [this, SessionID](os::IFile& File) {
      FCommitHeaders.reserve(FCommitPages.size());
      // Neighbouring pages go to the file in one write, their stored images side by
      // side in a run (never plain data of an encrypted page once it is written).
      const std::int32_t most = std::max<std::int32_t>(1, kCommitRunBytes / FPageSize);
      std::vector<std::uint8_t> run(static_cast<std::size_t>(most) * FPageSize);
      std::int64_t start = 0;
      std::int32_t count = 0;
      const auto flush = [&] {
        if (count > 0) File.WriteAt(run.data(), std::int64_t{count} * FPageSize, start);
        count = 0;
      };
      const auto slot = [&](std::int64_t Position) {
        if (count > 0 && (count == most || Position != start + std::int64_t{count} * FPageSize))
          flush();
        if (count == 0) start = Position;
        return run.data() + static_cast<std::size_t>(count++) * FPageSize;
      };
      for (TZDXPage* page : FCommitPages) {
        const std::uint8_t* image = StoredImage(*page, slot(PagePosition(page->PageNo())));
        FCommitHeaders.push_back({page, {}});
        std::memcpy(FCommitHeaders.back().second.data(), image, kPageHeaderSize);
      }
      // Pages of the set that wait in the spill file come back one at a time; they
      // are not cached afterwards.
      ForEachSpilledPage(SessionID, [&](TZDXPage& Page) {
        StoredImage(Page, slot(PagePosition(Page.PageNo())));
      });
      flush();
    };
    FCommitStep->Commit(&direct);
    if (givesBack) FReservedPages.clear();
  }
  FCommitPages.clear();
  for (const auto& [page, header] : FCommitHeaders)
    std::memcpy(page->PageBuffer(), header.data(), kPageHeaderSize);
  FCommitHeaders.clear();
}

void TZDXDiskPageManager::CancelChanges(std::int32_t SessionID) {
  FFailedCommitSessions.erase(SessionID);
  if (FDatabaseFile->IsOpened() && FDatabaseFile->StateUnknown()) {
    // A commit of this change set may be in the file (see StateUnknown): its added
    // pages may be in use there, so none is given back, in memory or in the file,
    // and the reservations stay pending for this connection's slot. The next open
    // settles both: it frees what is still marked pending once the step is undone.
    KeepAddedNumbers(SessionID);
    TZDXPageManager::CancelChanges(SessionID);
    return;
  }
  const TZDXSessionPageInfo* session = FindSession(SessionID);
  if (session == nullptr || session->AddedPageNumbers.ItemCount == 0 ||
      !FDatabaseFile->IsOpened()) {
    TZDXPageManager::CancelChanges(SessionID);
    return;
  }
  const TFileUse use(*this);
  // Pages another session's commit carried to the file are given back there too, once
  // no session holds added pages any more: a release waiting for a commit that never
  // comes (the file closes) would leave them taken for good.
  const bool durable = FOthersPagesCarried && !OthersHaveAddedPages(SessionID);
  // A rollback gives back what is left of the runs taken ahead, as a commit does.
  const bool givesBack = !FReservedPages.empty();
  RunAtomicStep(ZDXErrFSMFreePageLocked, !durable, [&] {
    TZDXPageManager::CancelChanges(SessionID);
    if (givesBack) FreeReservedPages();
  });
  if (givesBack) FReservedPages.clear();
  if (durable) FOthersPagesCarried = false;
  HalveReserveRun();
}

void TZDXDiskPageManager::SynchronizePage(TZDXPage& Page) {
  if (!FMultiUser || Page.PageBuffer() == nullptr) return;
  const TFileUse use(*this);
  const std::int32_t onDisk = InternalReadPageState(Page.PageNo());
  if (onDisk == ZDXRemovedPageState || onDisk == Page.HeaderState()) {
    Page.SetHeaderState(onDisk);
    return;
  }
  // Read into a page of its own first: a read that fails leaves the cached image whole.
  TZDXPage fresh(this);
  fresh.SetPageNo(Page.PageNo());
  if (!InternalReadPage(fresh))
    throw EZDXException(ZDXErrPMSynchronizeRead,
                        {Page.PageNo(), Page.HeaderPageType()});
  std::memcpy(Page.PageBuffer(), fresh.PageBuffer(), FPageSize);
  Page.SetReloaded(true);
}

void TZDXDiskPageManager::InternalAddPage(TZDXPage& aPage) {
  const TFileUse use(*this);
  CheckOpened(ZDXErrPMWriteDBHeaderNotOpened);
  // A page of a run taken ahead reaches the file only with a commit, which an unknown
  // state refuses: refused here already, no change is built on a page it cannot keep.
  FDatabaseFile->RefuseWhileStateUnknown();
  std::int32_t pageNo = ZDXNoPageNo;
  if (FMultiUser && FPending && !LazyStepsAllowed()) {
    if (FReservedPages.empty()) ReservePages();
    pageNo = FReservedPages.back();
    FReservedPages.pop_back();
  } else {
    RunAtomicStep(ZDXErrFSMGetPageLocked, true, [&] {
      pageNo = FDatabaseFreeSpaceManager->GetPage(-1);
      if (FMultiUser) MarkPendingAllocation(pageNo);
    });
  }
  aPage.SetPageNo(pageNo);
  // A buffer the cache lent (a spare, fresh as AllocPageBuffer makes one) is kept.
  if (aPage.PageBuffer() == nullptr) aPage.AllocPageBuffer();
}

void TZDXDiskPageManager::InternalRemovePage(std::int32_t PageNo) {
  const TFileUse use(*this);
  CheckOpened(ZDXErrPMWriteDBHeaderNotOpened);
  RunAtomicStep(ZDXErrFSMFreePageLocked, true, [&] {
    // A number from a damaged structure must not stretch the file with its removed
    // mark (the maps refuse it only after the mark is written).
    if (PagePosition(PageNo) + FPageSize > FDatabaseFile->Size())
      throw EZDXException(ZDXErrFSMPageNotAddressed, {PageNo, FDBHeader.TotalPageCount});
    InternalWritePageState(PageNo, ZDXRemovedPageState);
    FDatabaseFreeSpaceManager->FreePage(PageNo);
  });
}

bool TZDXDiskPageManager::InternalReadPage(TZDXPage& aPage) {
  const TFileUse use(*this);
  RecoverAfterFailedStep(aPage.SessionID());
  if (aPage.PageBuffer() == nullptr) {
    // Every byte of the buffer is overwritten below, by the read or by zeros.
    aPage.SetPageBuffer(TakeReadBuffer());
    aPage.SetOwnBuffer(true);
  }
  const std::int64_t position = PagePosition(aPage.PageNo());
  std::uint8_t* image = aPage.PageBuffer();
  const bool read = FDatabaseFile->IsOpened() &&
                    FDatabaseFile->ReadBuffer(image, FPageSize, position) &&
                    FDatabaseFile->LastReadCount() == FPageSize;
  if (!read) {
    // Never a stale or partial image: the page reads as empty and marked unreadable.
    std::memset(image, 0, FPageSize);
    aPage.SetHeaderState(ZDXRemovedPageState);
    aPage.SetReloaded(true);
    return false;
  }
  DecryptReadImage(aPage.PageNo(), image);
  aPage.SetReloaded(true);
  return true;
}

bool TZDXDiskPageManager::ReadMissedPage(TZDXPage& aPage) {
  if (TakeAheadImage(aPage)) {
    ++FPagesReadAhead;
    return true;
  }
  const std::int32_t session = aPage.SessionID();
  const std::int32_t count = AheadPagesFor(session, aPage.PageNo());
  std::int32_t table = 0, work = 0;
  if (count > 1 && WorkTableState(session, table, work)) {
    DropAhead();
    const std::size_t bytes = static_cast<std::size_t>(MaxAheadPages) * FPageSize;
    if (FAheadImages.size() != bytes) FAheadImages.assign(bytes, 0);
    const std::int32_t got = ReadPageRun(session, aPage.PageNo(), count, FAheadImages.data());
    if (got > 0) {
      // Noted after the read: a look at the journal before it may have mended the file.
      FAheadFirst = aPage.PageNo();
      FAheadCount = got;
      FAheadSession = session;
      FAheadEpoch = ChangeSetEpoch();
      FAheadFileChanges = FDatabaseFile->ContentChanges();
      FAheadWorkTable = table;
      FAheadWorkState = work;
      if (TakeAheadImage(aPage)) return true;
    }
  }
  return InternalReadPage(aPage);
}

std::int32_t TZDXDiskPageManager::AheadPagesFor(std::int32_t SessionID, std::int32_t PageNo) const {
  if (SessionID != FExpectedSession || PageNo <= 0) return 1;
  std::int32_t last = PageNo;
  for (const std::int32_t next : FExpected) {
    if (next <= last) continue;
    if (next - last - 1 > MaxAheadGap || next - PageNo >= MaxAheadPages) break;
    last = next;
  }
  return last - PageNo + 1;
}

bool TZDXDiskPageManager::TakeAheadImage(TZDXPage& aPage) {
  const std::int32_t no = aPage.PageNo();
  if (FAheadCount == 0 || no < FAheadFirst || no >= FAheadFirst + FAheadCount ||
      aPage.SessionID() != FAheadSession)
    return false;
  std::int32_t table = 0, work = 0;
  if (ChangeSetEpoch() != FAheadEpoch || !FDatabaseFile->IsOpened() ||
      FDatabaseFile->ContentChanges() != FAheadFileChanges ||
      !WorkTableState(FAheadSession, table, work) || table != FAheadWorkTable ||
      work != FAheadWorkState) {
    DropAhead();
    return false;
  }
  if (aPage.PageBuffer() == nullptr) {
    aPage.SetPageBuffer(TakeReadBuffer());
    aPage.SetOwnBuffer(true);
  }
  std::memcpy(aPage.PageBuffer(),
              FAheadImages.data() + static_cast<std::size_t>(no - FAheadFirst) * FPageSize,
              FPageSize);
  DecryptReadImage(no, aPage.PageBuffer());
  aPage.SetReloaded(true);
  return true;
}

void TZDXDiskPageManager::DropAhead() noexcept {
  FAheadFirst = -1;
  FAheadCount = 0;
  FAheadSession = ZDXInvalidSessionID;
}

void TZDXDiskPageManager::ExpectPages(std::int32_t SessionID, const std::int32_t* PageNos,
                                      std::int32_t Count) {
  FExpected.clear();
  FExpectedSession = SessionID;
  for (std::int32_t i = 0; i < Count && FExpected.size() < MaxExpectedPages; ++i) {
    const std::int32_t no = PageNos[i];
    if (no > 0 && (FExpected.empty() || no > FExpected.back())) FExpected.push_back(no);
  }
}

bool TZDXDiskPageManager::WantsExpectedPagesAfter(std::int32_t SessionID, std::int32_t PageNo) {
  if (PageNo <= 0 || !FDatabaseFile->IsOpened() || HoldsCopyOf(SessionID, PageNo)) return false;
  if (SessionID == FAheadSession && PageNo >= FAheadFirst && PageNo < FAheadFirst + FAheadCount)
    return false;
  // Advice the walk has passed, or from before it started again lower down, is spent.
  return SessionID != FExpectedSession || FExpected.empty() || PageNo < FExpected.front() ||
         PageNo >= FExpected.back();
}

void TZDXDiskPageManager::DecryptReadImage(std::int32_t PageNo, std::uint8_t* Image) {
  if (!FOpenedEncrypted || IsMapPage(PageNo)) return;
  std::uint8_t* data = Image + kPageHeaderSize;
  TZDXDiskPageHeader header;
  header.Load(Image);
  const bool decrypted = DecryptBuffer(static_cast<TZDXCryptoAlgorithm>(header.Cipherype), data,
                                       FPageDataSize, FPassword.Password);
  if (!IgnoreCRCErrors() && (!decrypted || CalcCRC32(0, data, FPageDataSize) != header.CRC32))
    throw EZDXException(ZDXErrPMPageCRC, {PageNo});
}

std::int32_t TZDXDiskPageManager::ReadPageRun(std::int32_t SessionID, std::int32_t FirstPageNo,
                                              std::int32_t Count, std::uint8_t* Buffer) {
  if (FirstPageNo <= 0 || Count <= 0) return 0;
  const TFileUse use(*this);
  RecoverAfterFailedStep(SessionID);
  const std::int64_t bytes = std::int64_t{Count} * FPageSize;
  if (!FDatabaseFile->IsOpened() || !FDatabaseFile->ReadBuffer(Buffer, bytes, PagePosition(FirstPageNo)))
    return 0;
  return static_cast<std::int32_t>(FDatabaseFile->LastReadCount() / FPageSize);
}

void TZDXDiskPageManager::CheckReadPage(std::int32_t PageNo, std::uint16_t PageType,
                                        std::uint8_t* Image) {
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(PageNo);
  DecryptReadImage(PageNo, Image);
  TZDXDiskPageHeader header;
  header.Load(Image);
  CheckStoredPageType(header.PageType, PageType);
}

std::shared_ptr<const os::TFileMapping> TZDXDiskPageManager::MapPageRun(
    std::int32_t FirstPageNo, std::int32_t& Count, const std::uint8_t*& Images) {
  const std::int32_t want = Count;
  Count = 0;
  Images = nullptr;
  if (FirstPageNo <= 0 || want <= 0 || FOpenedEncrypted || FMultiUser || FDesignTime ||
      !FDatabaseFile || !FDatabaseFile->IsOpened() || FDatabaseFile->DeferringWrites()) {
    FFileView.Drop();
    return nullptr;
  }
  RecoverAfterFailedStep();
  const std::int64_t first = PagePosition(FirstPageNo);
  std::int64_t size = 0;
  try {
    size = FDatabaseFile->Size();
  } catch (const EZDXException&) {
    return nullptr;
  }
  // Only pages the file holds whole now: a view is never read past the end it had.
  const std::int64_t whole = size > first ? (size - first) / FPageSize : 0;
  const auto pages = static_cast<std::int32_t>(std::min<std::int64_t>(want, whole));
  if (pages <= 0) return nullptr;
  std::shared_ptr<const os::TFileMapping> view =
      FFileView.Hold(*FDatabaseFile, size, first, first + std::int64_t{pages} * FPageSize);
  if (!view) return nullptr;
  Count = pages;
  Images = view->Data() + first;
  return view;
}

void TZDXDiskPageManager::CheckMappedPage(std::int32_t PageNo, std::uint16_t PageType,
                                          const std::uint8_t* Image) {
  if (FOpenedEncrypted) throw EZDXException(ZDXErrPMPageCRC, {PageNo});
  if (PageType == ZDXAnyPageType && FFileView.Checked(PageNo)) return;
  TZDXDiskPageHeader header;
  header.Load(Image);
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(PageNo);
  CheckStoredPageType(header.PageType, PageType);
  if (PageType == ZDXAnyPageType) FFileView.MarkChecked(PageNo);
}

bool TZDXDiskPageManager::WorkTableState(std::int32_t SessionID, std::int32_t& State) {
  std::int32_t table = 0;
  return WorkTableState(SessionID, table, State);
}

bool TZDXDiskPageManager::WorkTableState(std::int32_t SessionID, std::int32_t& Table,
                                         std::int32_t& State) {
  Table = 0;
  State = 0;
  return !FMultiUser || FTablePagesCacheManager->GetWorkTableState(SessionID, Table, State);
}

const std::uint8_t* TZDXDiskPageManager::StoredImage(TZDXPage& Page, std::uint8_t* Into) {
  std::uint8_t* scratch = Into != nullptr ? Into : FScratch.data();
  std::memcpy(scratch, Page.PageBuffer(), FPageSize);
  std::uint8_t* data = scratch + kPageHeaderSize;
  TZDXDiskPageHeader header;
  header.Load(scratch);
  header.State = NextPageState(header.State);
  const bool encrypt = FOpenedEncrypted && !IsMapPage(Page.PageNo()) && Page.EncryptionEnabled();
  header.Cipherype = encrypt ? FPassword.CryptoAlgorithm : 0;
  header.CRC32 = encrypt ? CalcCRC32(0, data, FPageDataSize) : 0;
  header.Store(scratch);
  if (encrypt && !EncryptBuffer(FPassword.CryptoAlgorithm, data, FPageDataSize, FPassword.Password)) {
    explicit_bzero(scratch, FPageSize);
    throw EZDXException(ZDXErrPMEncryptPage, {Page.PageNo()});
  }
  return scratch;
}

void TZDXDiskPageManager::InternalWritePage(TZDXPage& aPage) {
  const TFileUse use(*this);
  const std::int64_t position = PagePosition(aPage.PageNo());
  CheckOpened(ZDXErrPMWriteDBHeaderNotOpened);
  // In a commit the page is written at its end, with the step (CompleteApply).
  if (FCommitStep != nullptr) {
    FCommitPages.push_back(&aPage);
    return;
  }
  const std::uint8_t* image = StoredImage(aPage);
  FDatabaseFile->WriteBuffer(image, FPageSize, position, ZDXErrPMWritePage.Code);
  // Written: the cached page takes the header as stored and keeps its plain data.
  std::memcpy(aPage.PageBuffer(), image, kPageHeaderSize);
}

bool TZDXDiskPageManager::ReadPageImage(std::int32_t PageNo, std::uint8_t* Page) {
  const TFileUse use(*this);
  RecoverAfterFailedStep();
  const std::int64_t position = PagePosition(PageNo);
  if (FDatabaseFile->ReadBuffer(Page, FPageSize, position) &&
      FDatabaseFile->LastReadCount() == FPageSize)
    return true;
  std::memset(Page, 0, FPageSize);
  return false;
}

void TZDXDiskPageManager::WritePageImage(std::int32_t PageNo, const std::uint8_t* Page) {
  const TFileUse use(*this);
  FDatabaseFile->WriteBuffer(Page, FPageSize, PagePosition(PageNo), ZDXErrPMWritePage.Code);
}

std::int32_t TZDXDiskPageManager::InternalReadPageState(std::int32_t PageNo) {
  if (!FMultiUser) return 0;
  const TFileUse use(*this);
  try {
    std::uint8_t bytes[4];
    FDatabaseFile->ReadBuffer(bytes, 4, PagePosition(PageNo) + kStateOffset, ZDXErrPMReadPageState.Code);
    return rtl::ReadLE<std::int32_t>(bytes);
  } catch (...) {
    return ZDXRemovedPageState;
  }
}

void TZDXDiskPageManager::InternalWritePageState(std::int32_t PageNo, std::int32_t PageState) {
  const TFileUse use(*this);
  std::uint8_t bytes[4];
  rtl::WriteLE<std::int32_t>(bytes, PageState);
  FDatabaseFile->WriteBuffer(bytes, 4, PagePosition(PageNo) + kStateOffset, ZDXErrPMWritePageState.Code);
}

void TZDXDiskPageManager::ReadPageRegion(void* Buffer, std::int32_t PageNo, std::uint16_t Offset,
                                         std::uint16_t Count) {
  const TFileUse use(*this);
  const std::int32_t end = std::int32_t{Offset} + Count;
  if (end > FPageSize)
    throw EZDXException(ZDXErrPMReadPageRegionOffset, {end, FPageSize});
  FDatabaseFile->ReadBuffer(Buffer, Count, PagePosition(PageNo) + Offset, ZDXErrPMReadPageRegion.Code);
}

void TZDXDiskPageManager::WritePageRegion(const void* Buffer, std::int32_t PageNo,
                                          std::uint16_t Offset, std::uint16_t Count) {
  const TFileUse use(*this);
  const std::int32_t end = std::int32_t{Offset} + Count;
  if (end > FPageSize)
    throw EZDXException(ZDXErrPMWritePageRegionOffset, {end, FPageSize});
  FDatabaseFile->WriteBuffer(Buffer, Count, PagePosition(PageNo) + Offset, ZDXErrPMWritePageRegion.Code);
}

// --- locks ---------------------------------------------------------------------------------

bool TZDXDiskPageManager::LockFreeSpaceManager() {
  const TFileUse use(*this);
  return FDatabaseFile->LockByte(FLayout.FSMByte(), 1);
}
bool TZDXDiskPageManager::UnlockFreeSpaceManager() {
  const TFileUse use(*this);
  return FDatabaseFile->UnlockByte(FLayout.FSMByte(), 1);
}
bool TZDXDiskPageManager::LockTables() {
  const TFileUse use(*this);
  return FDatabaseFile->LockByte(FLayout.TablesByte(), 1);
}
bool TZDXDiskPageManager::IsTablesByteLocked() {
  const TFileUse use(*this);
  return FDatabaseFile->IsByteLocked(FLayout.TablesByte());
}

bool TZDXDiskPageManager::ReadRestingCommitState(std::int32_t& State) {
  const TFileUse use(*this);
  std::uint8_t bytes[5] = {};
  if (!FDatabaseFile->IsOpened() ||
      !FDatabaseFile->ReadThroughKeptView(bytes, sizeof bytes,
                                          FLayout.OffsetToDBHeader + TZDXDBHeader::StateOffset) ||
      FDatabaseFile->LastReadCount() != static_cast<std::int64_t>(sizeof bytes))
    return false;
  State = rtl::ReadLE<std::int32_t>(bytes);
  // A header cut off under the kept view reads as zeros: never a state at rest.
  static_assert(ZDXWriteChangesClean != 0);
  return bytes[4] == ZDXWriteChangesClean;
}

bool TZDXDiskPageManager::ReadFinalCommitState(std::int32_t& State) {
  const TFileUse use(*this);
  // Commits, a committing process's own rollback and every recovery hold the header
  // lock for their whole step: under it, a journal that holds nothing and the
  // counter belong to one finished state. Without it a recovery could put the header
  // back between the two looks, and a later commit reach the same count again with
  // other content. One try: a busy byte certifies nothing.
  if (!LockDBHeader()) return false;
  TZDXHeaderLockGuard unlock(*this);
  if (!ReadRestingCommitState(State)) return false;
  bool looked = false;
  return !OtherCommitMayBeCutShort(looked) && looked;
}

bool TZDXDiskPageManager::UnlockTables() {
  const TFileUse use(*this);
  return FDatabaseFile->UnlockByte(FLayout.TablesByte(), 1);
}

bool TZDXDiskPageManager::LockDBHeader() {
  const TFileUse use(*this);
  if (FLockDBHeaderCount > 0) {
    ++FLockDBHeaderCount;
    return true;
  }
  if (!FDatabaseFile->LockByte(FLayout.DBHeaderByte(), 1)) return false;
  FLockDBHeaderCount = 1;
  return true;
}

bool TZDXDiskPageManager::UnlockDBHeader() {
  const TFileUse use(*this);
  if (FLockDBHeaderCount <= 0) return false;
  if (--FLockDBHeaderCount > 0) return true;
  return FDatabaseFile->UnlockByte(FLayout.DBHeaderByte(), 1);
}

bool TZDXDiskPageManager::LockLastObjectID() {
  const TFileUse use(*this);
  return FDatabaseFile->LockByte(FLayout.LastObjectIDByte(), 1);
}
bool TZDXDiskPageManager::UnlockLastObjectID() {
  const TFileUse use(*this);
  return FDatabaseFile->UnlockByte(FLayout.LastObjectIDByte(), 1);
}
bool TZDXDiskPageManager::LockPageByte(std::int32_t PageNo, std::uint16_t Offset) {
  const TFileUse use(*this);
  return FDatabaseFile->LockByte(PagePosition(PageNo) + Offset, 1);
}
bool TZDXDiskPageManager::UnlockPageByte(std::int32_t PageNo, std::uint16_t Offset) {
  const TFileUse use(*this);
  return FDatabaseFile->UnlockByte(PagePosition(PageNo) + Offset, 1);
}
bool TZDXDiskPageManager::IsPageByteLocked(std::int32_t PageNo, std::uint16_t Offset) {
  const TFileUse use(*this);
  return FDatabaseFile->IsByteLocked(PagePosition(PageNo) + Offset);
}
bool TZDXDiskPageManager::IsPageRegionLocked(std::int32_t PageNo, std::uint16_t Offset,
                                             std::uint16_t Count) {
  const TFileUse use(*this);
  return FDatabaseFile->IsRegionLocked(PagePosition(PageNo) + Offset, Count);
}

bool TZDXDiskPageManager::PageRegionsFreeInOneLook(std::int32_t PageNo, const os::TLockRange* Regions,
                                                   std::size_t Count, bool WithTablesByte) {
  const TFileUse use(*this);
  constexpr std::size_t kMost = 16;
  if (Count == 0 || Count > kMost) return false;
  const std::int64_t page = PagePosition(PageNo);
  std::array<os::TLockRange, kMost + 1> absolute{};
  std::int64_t end = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    absolute[i] = {page + Regions[i].Offset, Regions[i].Count};
    end = std::max(end, Regions[i].Offset + Regions[i].Count);
  }
  std::int64_t from = page;
  std::size_t n = Count;
  if (WithTablesByte) {
    from = FLayout.TablesByte();
    if (from >= page) return false;
    absolute[n++] = {from, 1};
  }
  return FDatabaseFile->RegionsFreeInOneLook({from, page + end - from}, absolute.data(), n);
}

// --- object ids ------------------------------------------------------------------------------

std::int32_t TZDXDiskPageManager::GetNextObjectID(std::int32_t TryCount, std::int32_t DelayMS) {
  const TFileUse use(*this);
  CheckOpened(ZDXErrPMObjectIDNotOpened);
  if (!RetryUntilTrue(TryCount, DelayMS, [this] { return LockLastObjectID(); }))
    throw EZDXException(ZDXErrPMObjectIDLocked);
  struct TUnlock {
    TZDXDiskPageManager& m;
    ~TUnlock() { m.UnlockLastObjectID(); }
  } unlock{*this};
  std::uint8_t bytes[4];
  FDatabaseFile->ReadBuffer(bytes, 4, FLayout.OffsetToLastObjectID, ZDXErrPMReadObjectID.Code);
  const std::int32_t counter = rtl::ReadLE<std::int32_t>(bytes);
  if (FDatabaseFile->AccessMode() != amReadWrite) {
    // Never stored and never seen by a writer: ids from the range writers cannot reach.
    // Each read-only manager starts at a random place in it, so that two readers rarely
    // hand out the same ids.
    if (FReadOnlyObjectIDCount == 0)
      FReadOnlyObjectIDCount = static_cast<std::int32_t>(rtl::RandomBelow(kReadOnlyObjectIDSpread));
    if (FReadOnlyObjectIDCount >= INT32_MAX - ReadOnlyObjectIDBase)
      throw EZDXException(ZDXErrPMObjectIDsUsedUp);
    return ReadOnlyObjectIDBase + ++FReadOnlyObjectIDCount;
  }
  if (counter < 0 || counter >= ReadOnlyObjectIDBase - 1)
    throw EZDXException(ZDXErrPMObjectIDsUsedUp);
  const std::int32_t next = counter + 1;
  rtl::WriteLE<std::int32_t>(bytes, next);
  FDatabaseFile->WriteBuffer(bytes, 4, FLayout.OffsetToLastObjectID, ZDXErrPMWriteObjectID.Code);
  return next;
}

void TZDXDiskPageManager::InitObjectID(std::int32_t TryCount, std::int32_t DelayMS) {
  const TFileUse use(*this);
  if (!RetryUntilTrue(TryCount, DelayMS, [this] { return LockLastObjectID(); })) return;
  struct TUnlock {
    TZDXDiskPageManager& m;
    ~TUnlock() { m.UnlockLastObjectID(); }
  } unlock{*this};
  if (FDatabaseFile->AccessMode() != amReadWrite) return;
  const std::uint8_t zero[4] = {};
  FDatabaseFile->WriteBuffer(zero, 4, FLayout.OffsetToLastObjectID, ZDXErrPMInitObjectID.Code);
}
