// TZDXDatabase: the connection component of one database file.
//
// A database component belongs to one session component (TZDXSession) and is
// found there by its DatabaseName; while connected it holds an engine session
// (Handle, a TZDXLocalSession) through which every table and query of that name
// reaches the file. It creates, deletes and renames database files, opens them
// with a password question as fallback, offers the repair of a file that was not
// closed cleanly and the conversion of an old file format, and carries the
// transaction calls. Datasets register with it while they use it, and Close
// disconnects them first.
//
// Connecting: a component that is not Temporary needs its file to exist. The
// connect is repeated while the engine refuses the password (30445) and the
// password question (OnPassword, else the access UI's dialog unless SilentMode)
// gives a new one; a handler that asks to go on with the password unchanged ends
// the loop with the refusal. A file that needs repair is offered a repair (version 2.99 or
// later: a Yes/No question, or OnNeedRepair) or a conversion (older: a notice,
// then the repair) unless SilentMode is set; a failed repair raises 20238.
//
// Windows (the password dialog, the questions, the repair log) go through the
// access UI seam (ZDXAccessUI.h).
//
// Ownership: the engine session is owned unless it was borrowed from a shared
// component or handed in (SetHandle); datasets are not owned. A component that
// frees its own engine session closes the components of its session that borrow
// it first.
//
// Thread safety: Open, CreateDatabase and ValidateName run under the session's
// LockSession (the process-wide ZDXSessionLock), so two components never make or
// connect engine sessions at the same time; the password dialog and the repair
// question are shown while the lock is held. A component is otherwise used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/base/ZDXDatabaseDataSet.h"
#include "engine/access/base/ZDXEvents.h"
#include "engine/foundation/ZDXSecurity.h"
#include "platform/data/StringList.h"
#include "platform/rtl/Component.h"

class TZDXBaseSession;
class TZDXLocalSession;
class TZDXSession;
class IZDXWaitForm;
class TZDXRebuildFiles;

class TZDXDatabase;
// The handler sets Continue to True after it has set a new Password.
using TZDXPasswordEvent = std::function<void(TZDXDatabase& Sender, bool& Continue)>;
using TZDXOnNeedRepairEvent = std::function<void(TZDXDatabase& Sender, bool& DoRepair)>;

// The engine version the components report.
std::string ZDXCurrentVersion();

class TZDXDatabase : public rtl::TComponent {
 public:
  // Joins AOwner when that is a session, else the default session.
  explicit TZDXDatabase(rtl::TComponent* AOwner = nullptr);
  // Closes (an error of closing goes to the application's exception handler) and
  // leaves the session.
  ~TZDXDatabase() override;

  // --- published
  bool Connected() const { return FHandle != nullptr; }
  void SetConnected(bool Value);
  // "7.93 " whatever the locale.
  std::string CurrentVersion() const { return ZDXCurrentVersion(); }
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(const std::string& Value);
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& Value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  const std::string& Password() const { return FPassword; }
  // The password replaced is wiped first.
  void SetPassword(const std::string& Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool HandleShared() const { return FHandleShared; }
  void SetHandleShared(bool Value) { FHandleShared = Value; }
  bool KeepConnection() const { return FKeepConnection; }
  void SetKeepConnection(bool Value);
  std::int32_t MaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(std::int32_t Value) { FMaxConnections = Value; }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool Value) { FMultiUser = Value; }
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& Value);
  bool SilentMode() const { return FSilentMode; }
  void SetSilentMode(bool Value) { FSilentMode = Value; }
  bool DisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool Value) { FDisableTempFiles = Value; }

  TZDXPasswordEvent OnPassword;
  TZDXOnNeedRepairEvent OnNeedRepair;
  rtl::TNotifyEvent BeforeRepair, AfterRepair;
  TZDXProgressEvent OnRepairProgress;
  rtl::TNotifyEvent BeforeCompact, AfterCompact;
  TZDXProgressEvent OnCompactProgress;
  rtl::TNotifyEvent BeforeChangePassword, AfterChangePassword;
  TZDXProgressEvent OnChangePasswordProgress;
  rtl::TNotifyEvent BeforeChangeDatabaseSettings, AfterChangeDatabaseSettings;
  TZDXProgressEvent OnChangeDatabaseSettingsProgress;

  // --- public
  int DataSetCount() const { return static_cast<int>(FDataSets.size()); }
  IZDXDatabaseDataSet* DataSets(int Index) const { return FDataSets.at(static_cast<std::size_t>(Index)); }
  // The file DatabaseFileName exists.
  bool Exists() const;
  // The engine session while connected, else nullptr; not owned by the caller.
  TZDXBaseSession* Handle() const { return FHandle; }
  // Connects to an engine session someone else owns (Value's session component
  // manager must be this component's session's); nullptr only closes.
  void SetHandle(TZDXBaseSession* Value);
  TZDXSession* Session() const { return FSession; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool InTransaction() const;
  std::int32_t PageSize() const { return FPageSize; }
  void SetPageSize(std::int32_t Value) { FPageSize = Value; }
  std::int32_t PageCountInExtent() const { return FPageCountInExtent; }
  void SetPageCountInExtent(std::int32_t Value) { FPageCountInExtent = Value; }
  TZDXCryptoAlgorithm CryptoAlgorithm() const { return FCryptoAlgorithm; }
  void SetCryptoAlgorithm(TZDXCryptoAlgorithm Value) { FCryptoAlgorithm = Value; }
  // References taken through the session (TZDXSession::DoOpenDatabase).
  std::int32_t RefCount() const { return FRefCount; }

  // Connects; a writable file's restructures that a crash cut short are settled
  // first (ZDXRestructureRecovery.h), their log kept in RecoveryLog and shown as
  // a warning unless SilentMode.
  void Open();
  void Close();
  // The log of the last connect's settling; empty when there was nothing to do.
  const std::string& RecoveryLog() const { return FRecoveryLog; }
  // Writes a new database file from the component's settings; the component stays
  // disconnected. A failure leaves no engine session and no file behind.
  void CreateDatabase();
  // Deletes the file (and a journal beside it); a file that cannot be deleted, or
  // that another component or process has open, raises.
  void DeleteDatabase();
  // Moves the file (and a journal beside it) to NewDatabaseFileName, never over an
  // existing file nor while the file is open; DatabaseFileName follows only on
  // success.
  void RenameDatabase(const std::string& NewDatabaseFileName);
  // Sessions connected to the file (0 for the in-memory database).
  std::int32_t GetDBFileConnectionsCount();
  void FlushBuffers();
  // Disconnects the registered datasets: queries first, then the others from the
  // last registered to the first. The references they give back meanwhile
  // neither free nor close this component (see FDisconnectingDataSets).
  void CloseDataSets();
  // Refuses a name another component of the session has ("Duplicate database name
  // '%s'") unless both share handles; an unreferenced temporary component of the
  // name is freed instead.
  void ValidateName(const std::string& Name);
  // The table names, connecting for the call when needed; a database that cannot
  // be read raises (it is not a database without tables).
  void GetTablesList(data::TStringList& List);
  // Connects when needed and stays connected.
  bool TableExists(const std::string& TableName);
  void StartTransaction();
  void Commit(bool DoFlushBuffers);
  void Rollback();

  // --- maintenance (ZDXDatabaseMaintenance.cpp). A rebuild copies the file
  // table by table into a new one; the operations without a new file name write
  // "<database>.tmp" (or the first free "<database>.tmpN") and, on success, put it
  // in the database's place by an atomic rename, keeping the former file as
  // "<database>.bak" (or the first free "<database>.N.bak": no earlier backup is
  // replaced). The database file stays locked exclusively until then; whatever
  // fails leaves it untouched.
  //
  // The repair; answers the log of what could not be copied (empty on success,
  // "Unknown error" when it failed without a word).
  std::string RepairDatabase();
  bool RepairDatabase(const std::string& NewDatabaseFileName, std::string& Log);
  // Raise 30456 with the log when anything could not be copied.
  bool CompactDatabase();
  bool CompactDatabase(const std::string& NewDatabaseFileName);
  // Answer the log; empty when the database has the new password.
  std::string ChangePassword(const std::string& NewPassword);
  std::string ChangePassword(const std::string& NewPassword, TZDXCryptoAlgorithm NewCryptoAlgorithm);
  bool ChangeDatabaseSettings(std::string& Log, bool IgnoreErrors, const std::string& NewPassword,
                              TZDXCryptoAlgorithm NewCryptoAlgorithm, std::int32_t NewPageSize,
                              std::int32_t NewPageCountInExtent, std::int32_t NewMaxConnections);
  // What the last of those operations that put a new file in the database's place
  // has to warn of, though it took place (the rename's folder flush failed twice:
  // until the system writes the folder, a power loss may bring back the former
  // file under the name); empty when nothing. Shown as a warning unless
  // SilentMode.
  const std::string& RebuildWarning() const { return FRebuildWarning; }
  // Cuts the unused pages off the end of the file.
  void TruncateDatabase();
  // Writes ExeDbFileName: the stub, then the database file. Never over either of
  // them (30457); the file appears whole or not at all.
  void MakeExecutableDatabase(const std::string& ExeStubFileName, const std::string& ExeDbFileName);
  // The worker: copies every table into the new file NewDatabaseFileName made
  // with the settings given. With IgnoreErrors it answers True unless the table
  // list could not be read or the user stopped it; without, True only when the
  // log stayed empty.
  bool RebuildDatabase(const std::string& NewDatabaseFileName, std::string& Log, bool IgnoreErrors,
                       const std::string& Password, TZDXCryptoAlgorithm CryptoAlgorithm, std::int32_t PageSize,
                       std::int32_t PageCountInExtent, std::int32_t MaxConnections,
                       const rtl::TNotifyEvent& BeforeEvent, const TZDXProgressEvent& ProgressEvent,
                       const rtl::TNotifyEvent& AfterEvent);

  // Used by the dataset components.
  void RegisterDataSet(IZDXDatabaseDataSet* DataSet);
  void UnregisterDataSet(IZDXDatabaseDataSet* DataSet);
  // Binds the session that SessionName names; Required: an unknown name raises
  // 20002 and the session is made active.
  void BindSession(bool Required);

  void Loaded() override;

 private:
  friend class TZDXSession;

  // Joins Session, else the default session; AOwner (may be nullptr) owns it. A
  // temporary component is made with no owner: its session holds it.
  TZDXDatabase(rtl::TComponent* AOwner, TZDXSession* Session);

  enum class TRebuildKind : std::uint8_t { Repair, Compact, Password, Settings };
  struct TRebuildHandlers {
    rtl::TNotifyEvent Before;
    TZDXProgressEvent Progress;
    rtl::TNotifyEvent After;
  };
  // The handlers of one kind of rebuild: the host's events, else the wait form.
  TRebuildHandlers Handlers(TRebuildKind Kind);
  // The rebuild; a successful one runs Replace (when given) while the database
  // file is still held exclusively. Made tells whether the new file was made
  // (a file that had the name already is never the rebuild's to remove); Files,
  // when given, records it as made.
  bool Rebuild(const std::string& NewDatabaseFileName, std::string& Log, bool IgnoreErrors,
               const std::string& Password, TZDXCryptoAlgorithm CryptoAlgorithm, std::int32_t PageSize,
               std::int32_t PageCountInExtent, std::int32_t MaxConnections, const TRebuildHandlers& Events,
               bool& Made, const std::function<void()>& Replace, TZDXRebuildFiles* Files = nullptr);
  bool Repair(const std::string& NewDatabaseFileName, std::string& Log, bool& Made,
              const std::function<void()>& Replace, TZDXRebuildFiles* Files = nullptr);
  // The default handlers of the rebuild events: the host's, else the wait form.
  void RebuildBefore(TRebuildKind Kind);
  void RebuildProgress(TRebuildKind Kind, rtl::TComponent& Sender, int PercentDone, bool& Continue);
  void RebuildAfter(TRebuildKind Kind);

  void CheckDatabaseName() const;
  void CheckActive() const;
  void CheckNotConnected() const;
  void CheckInactive();
  void CreateSessionHandle();
  // Disconnects and frees an owned engine session; it is freed even when the
  // disconnect raises.
  void FreeSessionHandle();
  bool AcquireSharedHandle();
  // Closes the components that use this one's own engine session (shared with
  // them or handed to them) before it is freed: they read as closed then, and
  // their datasets are disconnected, instead of using a freed session.
  void CloseBorrowers();
  // One attempt: make the engine session, connect, offer a repair or conversion.
  void Connect();
  double FileVersion() const;
  bool RequestPassword();
  bool RequestRepair();
  bool RequestConversion();
  // The session is being destroyed: a non-default one closes this component and
  // binds it to the default session.
  void SessionDestroyed(bool WasDefault);

  std::vector<IZDXDatabaseDataSet*> FDataSets;  // not owned
  bool FKeepConnection = true;
  bool FTemporary = false;
  bool FStreamedConnected = false;
  bool FAcquiredHandle = false;
  bool FHandleShared = false;
  bool FReadOnly = false;
  bool FExclusive = false;
  std::int32_t FRefCount = 0;
  // CloseDataSets is running: a dataset that drops the last reference must not
  // have the session free this component under the call (or close it again from
  // within Close); it stays as it is, unreferenced.
  bool FDisconnectingDataSets = false;
  TZDXBaseSession* FHandle = nullptr;  // FOwnHandle's, or borrowed
  std::unique_ptr<TZDXLocalSession> FOwnHandle;
  TZDXSession* FSession = nullptr;  // not owned
  std::string FSessionName;
  std::string FDatabaseName;
  std::string FDatabaseFileName;
  std::string FPassword;  // wiped when the component goes
  TZDXCryptoAlgorithm FCryptoAlgorithm = craRijndael_128;
  std::int32_t FPageSize = 4096;
  std::int32_t FPageCountInExtent = 8;
  bool FNoRequestAutoRepair = false;
  bool FSilentMode = false;
  bool FMultiUser = false;
  std::int32_t FMaxConnections = 500;
  bool FDisableTempFiles = false;
  // The wait form of the running rebuild.
  std::unique_ptr<IZDXWaitForm> FfrmWait;
  std::string FRecoveryLog;
  std::string FRebuildWarning;
};
