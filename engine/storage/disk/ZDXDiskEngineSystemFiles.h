// The disk engine's bookkeeping files inside a database file, each on an internal
// file (ZDXDiskEngineInternalFile.h):
//
// - TZDXSystemDirectory: the directory of the system files, a transacted file of page
//   type 4 always starting at page 2; an array of 5-byte entries (FileID Byte,
//   FirstPageNo Int32).
// - TZDXActiveSessionsFile: the active-session list, a direct file of page type 5 of
//   MaxSessionCount zero bytes. The byte at content position s stands for session s:
//   a connected process holds its session's byte locked (a multi-user process one, a
//   single-user process all of them); the system drops the locks of a process that
//   dies. Byte 0 of the first page is the list's whole-file lock, which serialises
//   connecting and disconnecting.
// - TZDXTableListFile: the table list, a transacted file of page type 6; 272-byte
//   items: TableName (length byte and up to 255 bytes of 8-bit text, zero padded),
//   TableID, MetaDataFilePageNo, MostUpdatedFilePageNo, LocksFilePageNo (Int32 each).
//   Items stay in the order they were added; names compare case-insensitively.
// - TZDXTableLocksFile: the locks file of one table, a direct file of page type 7 of
//   12 x M bytes (M = MaxSessionCount): the byte of session s for lock type L
//   (ltIS .. ltU) at L x M + s (the ltU byte is also the record lock byte), and the
//   6-byte record id session s locks at 6 x M + 6 x s. ltX has no byte: an exclusive
//   lock is the file's whole-file lock (byte 0 of its first page) held for its
//   duration.
//
// Transacted reads and writes here run under the system session -2; the disk
// database object applies its changes.
//
// Thread safety: none of their own; the disk database object's lock serialises their
// callers. Between processes the byte locks are the coordination itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/disk/ZDXDiskEngineFormat.h"
#include "engine/storage/disk/ZDXDiskEngineInternalFile.h"
#include "engine/storage/table/ZDXLockType.h"

class TZDXDiskPageManager;

// Lock compatibility, index held x 7 + requested (held: the type another session
// holds; 1 = both may be held at once).
inline constexpr std::array<std::uint8_t, 49> ZDXLockCompatibility = {
    // IS S  SIRW XIRW RW U  X       held
    1, 1, 1, 1, 1, 1, 0,  // IS
    1, 1, 1, 1, 0, 1, 0,  // S
    1, 1, 1, 0, 1, 1, 0,  // SIRW
    1, 1, 0, 0, 0, 1, 0,  // XIRW
    1, 0, 1, 0, 0, 1, 0,  // RW
    1, 1, 1, 1, 1, 1, 0,  // U
    0, 0, 0, 0, 0, 0, 0,  // X
};
inline constexpr int ZDXLockTypeCount = 7;
inline bool IsLockCompatible(TZDXLockType Held, TZDXLockType Requested) {
  return ZDXLockCompatibility[static_cast<std::size_t>(Held) * ZDXLockTypeCount + Requested] != 0;
}

enum TZDXDBFileType : std::uint8_t {
  dbftUnknown = 0,
  dbftTablesList = 1,
  dbftActiveSessionsList = 2
};

struct TZDXSystemDirectoryListItem {
  static constexpr int Size = 5;
  std::uint8_t FileID = dbftUnknown;
  std::int32_t FirstPageNo = -1;
};

// The page every database's system directory starts at.
inline constexpr std::int32_t ZDXSystemDirectoryPageNo = 2;

class TZDXSystemDirectory {
 public:
  explicit TZDXSystemDirectory(TZDXDiskPageManager* PageManager);

  // Creates the directory file under the system session; it must be the first page a
  // new database allocates (page 2), else 30392.
  void CreateDirectory();
  // Opens the file at page 2 and reads its entries.
  void LoadDirectory();
  // Writes the entries (uncompressed) under the system session.
  void SaveDirectory();
  // Appends an entry in memory (stored by SaveDirectory).
  void CreateFile(TZDXDBFileType FileType, std::int32_t FirstPageNo);
  // FirstPageNo of the first entry of that type; -1 when there is none.
  std::int32_t GetFileFirstPageNo(TZDXDBFileType FileType) const;

  TZDXDiskPageManager* PageManager() const { return LPageManager; }
  const std::vector<TZDXSystemDirectoryListItem>& FileList() const { return FFileList; }

 private:
  TZDXDiskPageManager* LPageManager;
  TZDXInternalDBTransactedAccessFile FHandle;
  std::vector<TZDXSystemDirectoryListItem> FFileList;
};

class TZDXActiveSessionsFile {
 public:
  explicit TZDXActiveSessionsFile(TZDXDiskPageManager* PageManager);

  // Creates the list (aMaxSessionCount bytes) under the system session and answers its
  // start page; the object stays closed.
  std::int32_t CreateFile(std::int32_t aMaxSessionCount);
  // Opens the list; MaxSessionCount becomes its stored size.
  void OpenFile(std::int32_t aStartPageNo);
  // Forgets the file; byte locks held stay with the database file's handle until they
  // are released.
  void CloseFile();

  // Every operation below runs under the whole-file lock, waited for up to 4500 tries
  // 20 ms apart (through rtl::Clock); when it is not had the operation does nothing
  // and raises "Cannot lock sessions file" with its own code (20093, 20096, 20240,
  // 20241, 30484); a failing release raises "Cannot unlock sessions file" with it.

  // Multi-user database: locks the first free session byte and answers its number
  // (20094 when none is free). Single-user database: 0, nothing locked.
  std::int32_t MultiUserConnect();
  // Releases the session's byte (20095 when that fails); nothing in a single-user
  // database.
  void MultiUserDisconnect(std::int32_t SessionID);
  // When no byte is locked, locks every byte and answers True; otherwise False.
  bool SingleUserConnect();
  // Releases every byte; 20095 when a byte could not be released.
  void SingleUserDisconnect();
  // The number of locked bytes (this process's own included).
  std::int32_t GetDBFileConnectionsCount();

  std::int32_t StartPageNo() const;
  std::int32_t MaxSessionCount() const { return FMaxSessionCount; }

 private:
  template <typename Work>
  auto UnderFileLock(std::int32_t Code, Work&& work);
  TZDXInternalDBDirectAccessFile& Handle(const char* Operation);

  TZDXDiskPageManager* LPageManager;
  std::unique_ptr<TZDXInternalDBDirectAccessFile> FHandle;
  std::int32_t FMaxSessionCount = 0;
};

struct TZDXTableListItem {
  static constexpr int Size = 272;
  static constexpr int MaxNameLength = 255;
  std::string TableName;
  std::int32_t TableID = -1;
  std::int32_t MetaDataFilePageNo = -1;
  std::int32_t MostUpdatedFilePageNo = -1;
  std::int32_t LocksFilePageNo = -1;
  void Load(const std::uint8_t* Source);
  void Store(std::uint8_t* Dest) const;
};

class TZDXTableListFile {
 public:
  explicit TZDXTableListFile(TZDXDiskPageManager* PageManager);

  // Creates the list file under the system session and answers its start page; the
  // object stays closed.
  std::int32_t CreateFile();
  // 30393 when a list is open.
  void OpenFile(std::int32_t aStartPageNo);
  void CloseFile();
  // Reads / writes the whole list (system session; the write uncompressed). Callers
  // that change the list hold the database's tables byte from Load to Save, so that
  // the checks below see the list every process sees.
  void Load();
  void Save();

  // 30395 when a table of that name (any letter case) is listed; the name is cut to
  // 255 bytes (never inside a character).
  void AddTable(std::int32_t TableID, const std::string& TableName,
                std::int32_t MetadataFilePageNo, std::int32_t MostUpdatedFilePageNo,
                std::int32_t LocksFilePageNo);
  // 30396 for an unknown name.
  void OpenTable(const std::string& TableName, std::int32_t& TableID,
                 std::int32_t& MetadataFilePageNo, std::int32_t& MostUpdatedFilePageNo,
                 std::int32_t& LocksFilePageNo) const;
  // 30405 for an unknown name.
  void RemoveTable(const std::string& TableName);
  // 30397 for an unknown name; 30391 when NewTableName is another listed table's name
  // (a change of letter case of the same table is allowed).
  void RenameTable(const std::string& TableName, const std::string& NewTableName);
  bool TableExists(const std::string& TableName) const;
  // Loads the list and answers every name in list order.
  void GetTablesList(std::vector<std::string>& List);

  std::int32_t StartPageNo() const;
  const std::vector<TZDXTableListItem>& TableList() const { return FTableList; }

 private:
  // Index of the first item of that name (the whole name, any letter case), or -1.
  std::int32_t Find(const std::string& TableName) const;
  TZDXInternalDBTransactedAccessFile& Handle();

  TZDXDiskPageManager* LPageManager;
  std::unique_ptr<TZDXInternalDBTransactedAccessFile> FHandle;
  std::vector<TZDXTableListItem> FTableList;
  // FTableList was made by Load from FListBytes (the list file as stored, see
  // ReadImage) and not changed since (the changes above clear it); FReadBytes is
  // Load's buffer.
  std::vector<std::uint8_t> FListBytes;
  std::vector<std::uint8_t> FReadBytes;
  bool FListFromBytes = false;
};

class TZDXTableLocksFile {
 public:
  explicit TZDXTableLocksFile(TZDXDiskPageManager* PageManager);

  // Creates the file (12 x aMaxSessionCount zero bytes) under the system session and
  // answers its start page; the file stays open.
  std::int32_t CreateFile(std::int32_t aMaxSessionCount);
  // Opens the file; MaxSessionCount becomes its stored size div 12.
  void OpenFile(std::int32_t aStartPageNo);
  void CloseFile();
  // Releases the file's pages through the system session and closes it.
  void DeleteFile();

  // Every operation below on an object without an open file raises "Nil pointer
  // occured" with its own code. Lock operations try once and never wait.

  // The session's byte of LockType; 20200 for a SessionID outside the file; ltX
  // answers False (it has no byte).
  bool LockTable(std::int32_t SessionID, TZDXLockType LockType);
  bool UnlockTable(std::int32_t SessionID, TZDXLockType LockType);
  // Whether a session other than SessionID holds LockType's byte (ltX: False).
  bool IsTableLockedByAnyOtherSession(std::int32_t SessionID, TZDXLockType LockType);
  // Whether the compatibility table lets SessionID take LockType next to every type
  // other sessions hold; AllowXIRWAfterSIRW lets ltXIRW pass another session's ltSIRW.
  bool IsTableLockAllowed(std::int32_t SessionID, TZDXLockType LockType, bool AllowXIRWAfterSIRW);
  // Nobody holds the whole-file lock, and then IsTableLockAllowed: the whole-file lock
  // looked at first, then the other sessions' bytes of the conflicting types. Where
  // those lie in the file's first page, one look over that page up to the last of
  // them answers at once when it finds no lock of another open there (an answer of
  // all of them at one instant, so the order holds); otherwise each is probed.
  // TablesByteFree, where given: the look takes in the database's tables byte as
  // well, and True there says that nobody held it at the instant of the answer; False
  // says nothing (the caller looks at the byte itself).
  bool IsFileFreeAndTableLockAllowed(std::int32_t SessionID, TZDXLockType LockType,
                                     bool AllowXIRWAfterSIRW, bool* TablesByteFree = nullptr);
  // Locks the session's record byte (its ltU byte) and, when that succeeds, stores
  // RecordID as the record it locks.
  bool LockRecord(std::int32_t SessionID, const TZDXPageItemID& RecordID);
  bool UnlockRecord(std::int32_t SessionID, const TZDXPageItemID& RecordID);
  // Whether another session holds its record byte with RecordID stored.
  bool IsRecordLockedByAnyOtherSession(std::int32_t SessionID, const TZDXPageItemID& RecordID);
  bool LockFile();
  bool UnlockFile();
  // Whether anyone, this process included, holds the whole-file lock (True when that
  // cannot be told).
  bool IsFileLocked();

  std::int32_t StartPageNo() const;
  std::int32_t MaxSessionCount() const { return FMaxSessionCount; }
  bool IsOpened() const { return FHandle != nullptr; }

 private:
  TZDXInternalDBDirectAccessFile& Handle(const TZDXError& Error) const;
  void CheckSession(std::int32_t SessionID) const;

  TZDXDiskPageManager* LPageManager;
  std::unique_ptr<TZDXInternalDBDirectAccessFile> FHandle;
  std::int32_t FMaxSessionCount = 0;
};
