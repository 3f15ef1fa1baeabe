/*
 * Keeps four kinds of internal database files: the system directory, which maps file types to
 * first pages and lives at a fixed page; the active-session list; the table list, with a name, id
 * and three file page numbers per table; and each table's locks file. The directory and the table
 * list are read whole into vectors, changed in memory, and written back whole by SaveDirectory and
 * Save; a change reaches the file only through those calls. The session list and the locks files
 * are used mostly through byte locks taken between processes, where a locked byte stands for a
 * connected session or a held table lock. Each handle must be created or opened before use, and
 * the accessors raise a closed-file error otherwise.
 */
#include "engine/storage/disk/ZDXDiskEngineSystemFiles.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/storage/disk/ZDXDiskEngineDatabaseFile.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEngineRetry.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/text/CaseMap.h"
#include "platform/text/Utf.h"

namespace {

constexpr std::int32_t kSystem = ZDXSystemSessionID;
constexpr std::int32_t kLockTypeBytes = 6;   // ltIS .. ltU
constexpr std::int32_t kRecordIDSize = 6;    // PageNo Int32, PageItemNo Word
// A locks file holds one lock byte per type per session, then one record id per session, so its
// size is 12 x the session count.
constexpr std::int32_t kBytesPerSession = kLockTypeBytes + kRecordIDSize;

}  // namespace

// --- system directory ---------------------------------------------------------------

TZDXSystemDirectory::TZDXSystemDirectory(TZDXDiskPageManager* PageManager)
    : LPageManager(PageManager), FHandle(PageManager, ptFileSystemDirectory) {}

void TZDXSystemDirectory::CreateDirectory() {
  FHandle.CreateFile(kSystem);
  // LoadDirectory opens the directory at ZDXSystemDirectoryPageNo with no other pointer to it, so
  // a directory created on any other page raises with both page numbers.
  if (FHandle.StartPageNo() != ZDXSystemDirectoryPageNo)
    throw EZDXException(ZDXErrSystemDirectoryPage,
                        {FHandle.StartPageNo(), ZDXSystemDirectoryPageNo});
}

void TZDXSystemDirectory::LoadDirectory() {
  FHandle.OpenFile(ZDXSystemDirectoryPageNo);
  const std::vector<std::uint8_t> bytes = FHandle.ReadAll(kSystem, true);
  const auto size = static_cast<std::int32_t>(bytes.size());
  // The list is replaced, not merged with what was loaded before.
  FFileList.clear();
  for (std::int32_t i = 0; i + TZDXSystemDirectoryListItem::Size <= size;
       i += TZDXSystemDirectoryListItem::Size) {
    TZDXSystemDirectoryListItem item;
    item.FileID = bytes[static_cast<std::size_t>(i)];
    item.FirstPageNo = rtl::ReadLE<std::int32_t>(bytes.data() + i + 1);
    FFileList.push_back(item);
  }
}

void TZDXSystemDirectory::SaveDirectory() {
  std::vector<std::uint8_t> bytes(FFileList.size() * TZDXSystemDirectoryListItem::Size);
  for (std::size_t i = 0; i < FFileList.size(); ++i) {
    std::uint8_t* p = bytes.data() + i * TZDXSystemDirectoryListItem::Size;
    p[0] = FFileList[i].FileID;
    rtl::WriteLE<std::int32_t>(p + 1, FFileList[i].FirstPageNo);
  }
  // A directory that was built in memory but never created or loaded is opened at its fixed page
  // before the write.
  if (FHandle.StartPageNo() == -1) FHandle.OpenFile(ZDXSystemDirectoryPageNo);
  FHandle.WriteFile(kSystem, bytes.data(), static_cast<std::int32_t>(bytes.size()), acaNone, 0);
}

void TZDXSystemDirectory::CreateFile(TZDXDBFileType FileType, std::int32_t FirstPageNo) {
  // Only the in-memory list grows, and it reaches the file at SaveDirectory; a repeated file type
  // is not refused, and GetFileFirstPageNo answers the first one listed.
  FFileList.push_back({FileType, FirstPageNo});
}

std::int32_t TZDXSystemDirectory::GetFileFirstPageNo(TZDXDBFileType FileType) const {
  for (const TZDXSystemDirectoryListItem& item : FFileList)
    if (item.FileID == FileType) return item.FirstPageNo;
  // -1 when no item has this file type.
  return -1;
}

// --- active-session list ------------------------------------------------------------

TZDXActiveSessionsFile::TZDXActiveSessionsFile(TZDXDiskPageManager* PageManager)
    : LPageManager(PageManager) {}

std::int32_t TZDXActiveSessionsFile::CreateFile(std::int32_t aMaxSessionCount) {
  // A local handle: the caller keeps only the start page and later passes it to OpenFile.
  TZDXInternalDBDirectAccessFile file(LPageManager, ptActiveSessionList);
  file.CreateFile(aMaxSessionCount);
  return file.StartPageNo();
}

void TZDXActiveSessionsFile::OpenFile(std::int32_t aStartPageNo) {
  auto file = std::make_unique<TZDXInternalDBDirectAccessFile>(LPageManager, ptActiveSessionList);
  file->OpenFile(aStartPageNo);
  // The file holds one byte per session, so its size is the session count.
  FMaxSessionCount = file->FileSize();
  FHandle = std::move(file);
}

void TZDXActiveSessionsFile::CloseFile() {
  FHandle.reset();
  FMaxSessionCount = 0;
}

std::int32_t TZDXActiveSessionsFile::StartPageNo() const {
  return FHandle ? FHandle->StartPageNo() : -1;
}

TZDXInternalDBDirectAccessFile& TZDXActiveSessionsFile::Handle(const char* Operation) {
  // The error names the operation that found the list closed.
  if (!FHandle) throw EZDXException(ZDXErrDirectFileClosed, {Operation});
  return *FHandle;
}

// Runs work under the list's whole-file lock and releases the lock on every path; a
// lock not had within its wait refuses the work.
template <typename Work>
auto TZDXActiveSessionsFile::UnderFileLock(std::int32_t Code, Work&& work) {
  TZDXInternalDBDirectAccessFile& file = Handle("LockFile");
  // About 90 s of tries before the lock is refused with Code.
  if (!RetryUntilTrue(ZDXSystemFileLockTries, ZDXSystemFileLockDelayMS, [&file] { return file.LockFile(); }))
    throw EZDXException(Code, ZDXTextSessionsFileNotLocked);
  try {
    auto result = work(file);
    // Work that succeeded still raises Code when the unlock fails, and its result is lost.
    if (!file.UnlockFile()) throw EZDXException(Code, ZDXTextSessionsFileNotUnlocked);
    return result;
  } catch (...) {
    // Work that raises leaves the file unlocked before the exception goes on.
    file.UnlockFile();
    throw;
  }
}

std::int32_t TZDXActiveSessionsFile::MultiUserConnect() {
  // Single-user databases use session 0 without touching the file.
  if (!LPageManager->MultiUser()) return 0;
  return UnderFileLock(ZDXErrSessionsMultiConnectLock, [this](TZDXInternalDBDirectAccessFile& f) {
    // The lowest byte this process can lock becomes the session id: with bytes 0 and 1 held
    // elsewhere and byte 2 free, the session is 2. The byte stays locked after the file lock is
    // released, marking the session as connected until MultiUserDisconnect.
    for (std::int32_t s = 0; s < FMaxSessionCount; ++s)
      if (f.LockByte(s)) return s;
    throw EZDXException(ZDXErrSessionsNoFreeSession);
  });
}

void TZDXActiveSessionsFile::MultiUserDisconnect(std::int32_t SessionID) {
  if (!LPageManager->MultiUser()) return;
  UnderFileLock(ZDXErrSessionsMultiDisconnectLock,
                [SessionID, this](TZDXInternalDBDirectAccessFile& f) {
                  // An id outside 0 .. FMaxSessionCount - 1, or a byte that cannot be unlocked,
                  // raises.
                  if (SessionID < 0 || SessionID >= FMaxSessionCount || !f.UnlockByte(SessionID))
                    throw EZDXException(ZDXErrSessionsDisconnect);
                  return 0;
                });
}

bool TZDXActiveSessionsFile::SingleUserConnect() {
  return UnderFileLock(ZDXErrSessionsSingleConnectLock, [this](TZDXInternalDBDirectAccessFile& f) {
    // A session byte already held means the database is in use: False, with nothing taken.
    if (f.IsRegionLocked(0, FMaxSessionCount)) return false;
    for (std::int32_t s = 0; s < FMaxSessionCount; ++s) {
      if (!f.LockByte(s)) {
        // Another process took a byte meanwhile: give back what was taken.
        for (std::int32_t t = 0; t < s; ++t) f.UnlockByte(t);
        return false;
      }
    }
    return true;
  });
}

void TZDXActiveSessionsFile::SingleUserDisconnect() {
  UnderFileLock(ZDXErrSessionsSingleDisconnectLock, [this](TZDXInternalDBDirectAccessFile& f) {
    bool ok = true;
    // UnlockByte is called before ok is tested, so every byte is tried even after a failure; any
    // failure raises once all have been tried.
    for (std::int32_t s = 0; s < FMaxSessionCount; ++s) ok = f.UnlockByte(s) && ok;
    if (!ok) throw EZDXException(ZDXErrSessionsDisconnect);
    return 0;
  });
}

std::int32_t TZDXActiveSessionsFile::GetDBFileConnectionsCount() {
  return UnderFileLock(ZDXErrSessionsCountLock, [this](TZDXInternalDBDirectAccessFile& f) {
    std::int32_t count = 0;
    // Each session byte found locked counts once.
    for (std::int32_t s = 0; s < FMaxSessionCount; ++s)
      if (f.IsByteLocked(s)) ++count;
    return count;
  });
}

// --- table list -------------------------------------------------------------------------

void TZDXTableListItem::Load(const std::uint8_t* Source) {
  // Item layout: byte 0 holds the name's length and the name starts at byte 1; four little-endian
  // Int32 values follow at 256, 260, 264 and 268.
  const std::size_t length = Source[0];
  TableName.assign(reinterpret_cast<const char*>(Source + 1), length);
  TableID = rtl::ReadLE<std::int32_t>(Source + 256);
  MetaDataFilePageNo = rtl::ReadLE<std::int32_t>(Source + 260);
  MostUpdatedFilePageNo = rtl::ReadLE<std::int32_t>(Source + 264);
  LocksFilePageNo = rtl::ReadLE<std::int32_t>(Source + 268);
}

void TZDXTableListItem::Store(std::uint8_t* Dest) const {
  // Zero-filling makes the same item store the same bytes every time, padding included.
  std::memset(Dest, 0, Size);
  // Utf8FitBytes cuts the name to at most MaxNameLength bytes, and that length is what the single
  // length byte records.
  const std::size_t length = text::Utf8FitBytes(TableName, MaxNameLength);
  Dest[0] = static_cast<std::uint8_t>(length);
  std::memcpy(Dest + 1, TableName.data(), length);
  rtl::WriteLE<std::int32_t>(Dest + 256, TableID);
  rtl::WriteLE<std::int32_t>(Dest + 260, MetaDataFilePageNo);
  rtl::WriteLE<std::int32_t>(Dest + 264, MostUpdatedFilePageNo);
  rtl::WriteLE<std::int32_t>(Dest + 268, LocksFilePageNo);
}

TZDXTableListFile::TZDXTableListFile(TZDXDiskPageManager* PageManager)
    : LPageManager(PageManager) {}

std::int32_t TZDXTableListFile::CreateFile() {
  // A local handle: the caller keeps the start page and later passes it to OpenFile.
  TZDXInternalDBTransactedAccessFile file(LPageManager, ptTableList);
  file.CreateFile(kSystem);
  return file.StartPageNo();
}

void TZDXTableListFile::OpenFile(std::int32_t aStartPageNo) {
  // A second open without CloseFile raises.
  if (FHandle) throw EZDXException(ZDXErrTableListOpened);
  auto file = std::make_unique<TZDXInternalDBTransactedAccessFile>(LPageManager, ptTableList);
  file->OpenFile(aStartPageNo);
  FHandle = std::move(file);
}

void TZDXTableListFile::CloseFile() {
  FHandle.reset();
  FTableList.clear();
  FListBytes.clear();
  // With the kept image cleared, the next Load parses the list again.
  FListFromBytes = false;
}

std::int32_t TZDXTableListFile::StartPageNo() const {
  return FHandle ? FHandle->StartPageNo() : -1;
}

TZDXInternalDBTransactedAccessFile& TZDXTableListFile::Handle() {
  if (!FHandle) throw EZDXException(ZDXErrTransactedFileClosed, {"TableList"});
  return *FHandle;
}

void TZDXTableListFile::Load() {
  TZDXInternalDBTransactedAccessFile& file = Handle();
  // Every open of a table loads the list: its stored bytes are read into a buffer
  // kept for that, and a list still as the same bytes made it is not made again.
  file.ReadImage(kSystem, true, FReadBytes);
  // The list stands when it was made from these same bytes. AddTable, RemoveTable and RenameTable
  // clear FListFromBytes, so a Load after them always rebuilds the list from the file.
  if (FListFromBytes && FReadBytes == FListBytes) return;
  FListFromBytes = false;
  // The item count is the content length divided by Size; a shorter tail is ignored.
  const std::vector<std::uint8_t> content = TZDXInternalDBTransactedAccessFile::ContentOfImage(FReadBytes);
  std::vector<TZDXTableListItem> items(content.size() / TZDXTableListItem::Size);
  for (std::size_t i = 0; i < items.size(); ++i)
    items[i].Load(content.data() + i * TZDXTableListItem::Size);
  FTableList = std::move(items);
  // FListBytes keeps the image the list came from, and the previous buffer goes back to FReadBytes
  // for the next read instead of being freed.
  FListBytes.swap(FReadBytes);
  FListFromBytes = true;
}

void TZDXTableListFile::Save() {
  TZDXInternalDBTransactedAccessFile& file = Handle();
  std::vector<std::uint8_t> bytes(FTableList.size() * TZDXTableListItem::Size);
  for (std::size_t i = 0; i < FTableList.size(); ++i)
    FTableList[i].Store(bytes.data() + i * TZDXTableListItem::Size);
  // The whole list is written; FListFromBytes is left as it is, so the next Load parses what was
  // saved if the list had changed.
  file.WriteFile(kSystem, bytes.data(), static_cast<std::int32_t>(bytes.size()), acaNone, 0);
}

std::int32_t TZDXTableListFile::Find(const std::string& TableName) const {
  // A name is matched whole: one longer than an item holds names no table, never
  // the table named by its first bytes (which deleting it would remove).
  if (TableName.size() > static_cast<std::size_t>(TZDXTableListItem::MaxNameLength)) return -1;
  for (std::size_t i = 0; i < FTableList.size(); ++i)
    if (text::SameUpperCase(FTableList[i].TableName, TableName)) return static_cast<std::int32_t>(i);
  return -1;
}

void TZDXTableListFile::AddTable(std::int32_t TableID, const std::string& TableName,
                                 std::int32_t MetadataFilePageNo,
                                 std::int32_t MostUpdatedFilePageNo,
                                 std::int32_t LocksFilePageNo) {
  // The duplicate test runs on the full name, before it is cut to fit.
  if (Find(TableName) >= 0) throw EZDXException(ZDXErrTableListExists, {TableName});
  TZDXTableListItem item;
  // The name is cut the same way Store cuts it, so the list in memory matches what is saved.
  item.TableName = TableName.substr(0, text::Utf8FitBytes(TableName, TZDXTableListItem::MaxNameLength));
  item.TableID = TableID;
  item.MetaDataFilePageNo = MetadataFilePageNo;
  item.MostUpdatedFilePageNo = MostUpdatedFilePageNo;
  item.LocksFilePageNo = LocksFilePageNo;
  FListFromBytes = false;
  FTableList.push_back(std::move(item));
}

void TZDXTableListFile::OpenTable(const std::string& TableName, std::int32_t& TableID,
                                  std::int32_t& MetadataFilePageNo,
                                  std::int32_t& MostUpdatedFilePageNo,
                                  std::int32_t& LocksFilePageNo) const {
  const std::int32_t i = Find(TableName);
  if (i < 0) throw EZDXException(ZDXErrTableListOpenUnknown, {TableName});
  const TZDXTableListItem& item = FTableList[static_cast<std::size_t>(i)];
  TableID = item.TableID;
  MetadataFilePageNo = item.MetaDataFilePageNo;
  MostUpdatedFilePageNo = item.MostUpdatedFilePageNo;
  LocksFilePageNo = item.LocksFilePageNo;
}

void TZDXTableListFile::RemoveTable(const std::string& TableName) {
  const std::int32_t i = Find(TableName);
  if (i < 0) throw EZDXException(ZDXErrTableListRemoveUnknown, {TableName});
  FListFromBytes = false;
  FTableList.erase(FTableList.begin() + i);
}

void TZDXTableListFile::RenameTable(const std::string& TableName, const std::string& NewTableName) {
  const std::int32_t i = Find(TableName);
  if (i < 0) throw EZDXException(ZDXErrTableListRenameUnknown, {TableName});
  const std::int32_t other = Find(NewTableName);
  // The name may match the table's own entry, which lets a rename change only the letter case.
  if (other >= 0 && other != i)
    throw EZDXException(ZDXErrTableListRenameExists, {TableName, NewTableName});
  FListFromBytes = false;
  FTableList[static_cast<std::size_t>(i)].TableName =
      NewTableName.substr(0, text::Utf8FitBytes(NewTableName, TZDXTableListItem::MaxNameLength));
}

bool TZDXTableListFile::TableExists(const std::string& TableName) const {
  return Find(TableName) >= 0;
}

void TZDXTableListFile::GetTablesList(std::vector<std::string>& List) {
  // The list is reloaded first, so the names come from the stored file.
  Load();
  List.clear();
  for (const TZDXTableListItem& item : FTableList) List.push_back(item.TableName);
}

// --- table locks file -------------------------------------------------------------------

TZDXTableLocksFile::TZDXTableLocksFile(TZDXDiskPageManager* PageManager)
    : LPageManager(PageManager) {}

std::int32_t TZDXTableLocksFile::CreateFile(std::int32_t aMaxSessionCount) {
  auto file = std::make_unique<TZDXInternalDBDirectAccessFile>(LPageManager, ptTableLocks);
  // Ten sessions give 120 bytes: lock bytes 0 .. 59, then record ids 60 .. 119.
  file->CreateFile(kBytesPerSession * aMaxSessionCount);
  FHandle = std::move(file);
  FMaxSessionCount = aMaxSessionCount;
  return FHandle->StartPageNo();
}

void TZDXTableLocksFile::OpenFile(std::int32_t aStartPageNo) {
  auto file = std::make_unique<TZDXInternalDBDirectAccessFile>(LPageManager, ptTableLocks);
  file->OpenFile(aStartPageNo);
  // The session count is derived back from the size: 120 bytes give 10.
  FMaxSessionCount = file->FileSize() / kBytesPerSession;
  FHandle = std::move(file);
}

void TZDXTableLocksFile::CloseFile() {
  FHandle.reset();
  FMaxSessionCount = 0;
}

void TZDXTableLocksFile::DeleteFile() {
  // The file is deleted and the handle then dropped, so StartPageNo raises afterwards.
  Handle(ZDXErrTableLocksNilStartPageNo).DeleteFile();
  CloseFile();
}

TZDXInternalDBDirectAccessFile& TZDXTableLocksFile::Handle(const TZDXError& Error) const {
  if (!FHandle) throw EZDXException(Error);
  return *FHandle;
}

std::int32_t TZDXTableLocksFile::StartPageNo() const {
  return Handle(ZDXErrTableLocksNilStartPageNo).StartPageNo();
}

void TZDXTableLocksFile::CheckSession(std::int32_t SessionID) const {
  // Session ids outside 0 .. FMaxSessionCount - 1 raise before any byte offset is computed from
  // them.
  if (SessionID < 0 || SessionID >= FMaxSessionCount) throw EZDXException(ZDXErrTableLocksSessionID);
}

bool TZDXTableLocksFile::LockTable(std::int32_t SessionID, TZDXLockType LockType) {
  TZDXInternalDBDirectAccessFile& file = Handle(ZDXErrTableLocksNilLockTable);
  CheckSession(SessionID);
  // ltX has no byte, since it is the whole-file lock taken through LockFile, so False is answered.
  if (LockType == ltX) return false;
  // The byte of type t for session s is t x M + s: with M = 10, a type of value 2 and session 3
  // use byte 23.
  return file.LockByte(LockType * FMaxSessionCount + SessionID);
}

bool TZDXTableLocksFile::UnlockTable(std::int32_t SessionID, TZDXLockType LockType) {
  TZDXInternalDBDirectAccessFile& file = Handle(ZDXErrTableLocksNilUnlockTable);
  CheckSession(SessionID);
  if (LockType == ltX) return false;
  return file.UnlockByte(LockType * FMaxSessionCount + SessionID);
}

bool TZDXTableLocksFile::IsTableLockedByAnyOtherSession(std::int32_t SessionID,
                                                        TZDXLockType LockType) {
  TZDXInternalDBDirectAccessFile& file = Handle(ZDXErrTableLocksNilIsTableLocked);
  CheckSession(SessionID);
  if (LockType == ltX) return false;
  const std::int32_t base = LockType * FMaxSessionCount;
  // The two ranges around the session's own byte: with M = 10 and session 3, bytes base .. base +
  // 2 and base + 4 .. base + 9.
  return file.IsRegionLocked(base, SessionID) ||
         file.IsRegionLocked(base + SessionID + 1, FMaxSessionCount - SessionID - 1);
}

bool TZDXTableLocksFile::IsTableLockAllowed(std::int32_t SessionID, TZDXLockType LockType,
                                            bool AllowXIRWAfterSIRW) {
  // Each held type that conflicts with the request refuses it when any other session holds it.
  for (int h = ltIS; h <= ltX; ++h) {
    const auto held = static_cast<TZDXLockType>(h);
    if (IsLockCompatible(held, LockType)) continue;
    // With AllowXIRWAfterSIRW, other sessions' ltSIRW does not block ltXIRW.
    if (AllowXIRWAfterSIRW && LockType == ltXIRW && held == ltSIRW) continue;
    if (IsTableLockedByAnyOtherSession(SessionID, held)) return false;
  }
  return true;
}

bool TZDXTableLocksFile::IsFileFreeAndTableLockAllowed(std::int32_t SessionID, TZDXLockType LockType,
                                                       bool AllowXIRWAfterSIRW, bool* TablesByteFree) {
  TZDXInternalDBDirectAccessFile& file = Handle(ZDXErrTableLocksNilIsTableLocked);
  CheckSession(SessionID);
  // The other sessions' bytes of each type the request conflicts with (ltX has none:
  // it is the whole-file lock).
  std::array<os::TLockRange, 2 * ltU> regions{};
  std::size_t n = 0;
  for (int h = ltIS; h < ltX; ++h) {
    const auto held = static_cast<TZDXLockType>(h);
    if (IsLockCompatible(held, LockType)) continue;
    if (AllowXIRWAfterSIRW && LockType == ltXIRW && held == ltSIRW) continue;
    const std::int32_t base = h * FMaxSessionCount;
    // Empty ranges are left out: session 0 has no lower range and the last session no upper one.
    if (SessionID > 0) regions[n++] = {base, SessionID};
    if (SessionID + 1 < FMaxSessionCount) regions[n++] = {base + SessionID + 1, FMaxSessionCount - SessionID - 1};
  }
  if (TablesByteFree != nullptr) {
    *TablesByteFree = false;
    // The tables byte lies before every page: one look from it to the last
    // conflicting byte answers for it, the whole-file lock and the bytes at one
    // instant, where no other open holds anything in between (where one does, as
    // where another process is connected, the look cannot tell and each is looked
    // at as without it).
    if (file.FreeOfLocksInOneLook(regions.data(), n, true)) {
      *TablesByteFree = true;
      return true;
    }
  }
  // A free look over the conflicting ranges alone answers True; the look is skipped when nothing
  // conflicts.
  if (n > 0 && file.FreeOfLocksInOneLook(regions.data(), n)) return true;
  // Otherwise the file lock and each conflicting type are tested one by one.
  return !file.IsFileLocked() && IsTableLockAllowed(SessionID, LockType, AllowXIRWAfterSIRW);
}

bool TZDXTableLocksFile::LockRecord(std::int32_t SessionID, const TZDXPageItemID& RecordID) {
  TZDXInternalDBDirectAccessFile& file = Handle(ZDXErrTableLocksNilLockRecord);
  CheckSession(SessionID);
  // The session's ltU byte also marks its record lock. False when that byte is not obtained, and
  // then no id is written.
  if (!file.LockByte(ltU * FMaxSessionCount + SessionID)) return false;
  std::uint8_t id[kRecordIDSize];
  rtl::WriteLE<std::int32_t>(id, RecordID.PageNo);
  rtl::WriteLE<std::uint16_t>(id + 4, RecordID.PageItemNo);
  try {
    // The id slot lies at 6M + 6s: with M = 10, session 3 writes at offset 78.
    file.WriteBuffer(id, kRecordIDSize, kLockTypeBytes * FMaxSessionCount + kRecordIDSize * SessionID);
  } catch (...) {
    // A failed write releases the byte, so a held byte is not left without its record id.
    file.UnlockByte(ltU * FMaxSessionCount + SessionID);
    throw;
  }
  return true;
}

bool TZDXTableLocksFile::UnlockRecord(std::int32_t SessionID, const TZDXPageItemID& /*RecordID*/) {
  TZDXInternalDBDirectAccessFile& file = Handle(ZDXErrTableLocksNilUnlockRecord);
  CheckSession(SessionID);
  // Each session has a single id slot and therefore one record lock, so RecordID is not needed to
  // find the byte.
  return file.UnlockByte(ltU * FMaxSessionCount + SessionID);
}

bool TZDXTableLocksFile::IsRecordLockedByAnyOtherSession(std::int32_t SessionID,
                                                         const TZDXPageItemID& RecordID) {
  TZDXInternalDBDirectAccessFile& file = Handle(ZDXErrTableLocksNilIsRecordLocked);
  CheckSession(SessionID);
  const std::int32_t base = ltU * FMaxSessionCount;
  // When no other session holds its ltU byte, no stored ids are read.
  if (!file.IsRegionLocked(base, SessionID) &&
      !file.IsRegionLocked(base + SessionID + 1, FMaxSessionCount - SessionID - 1))
    return false;
  for (std::int32_t i = 0; i < FMaxSessionCount; ++i) {
    // Only sessions holding their byte are compared, on PageNo and PageItemNo.
    if (i == SessionID || !file.IsByteLocked(base + i)) continue;
    std::uint8_t id[kRecordIDSize];
    file.ReadBuffer(id, kRecordIDSize, kLockTypeBytes * FMaxSessionCount + kRecordIDSize * i);
    if (rtl::ReadLE<std::int32_t>(id) == RecordID.PageNo &&
        rtl::ReadLE<std::uint16_t>(id + 4) == RecordID.PageItemNo)
      return true;
  }
  return false;
}

// The whole-file lock that stands for ltX; each of these three raises its own error when the file
// is closed.
bool TZDXTableLocksFile::LockFile() { return Handle(ZDXErrTableLocksNilLockTable).LockFile(); }

bool TZDXTableLocksFile::UnlockFile() {
  return Handle(ZDXErrTableLocksNilUnlockTable).UnlockFile();
}

bool TZDXTableLocksFile::IsFileLocked() {
  return Handle(ZDXErrTableLocksNilIsTableLocked).IsFileLocked();
}
