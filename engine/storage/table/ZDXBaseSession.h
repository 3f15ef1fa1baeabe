// The engine side of one connection to a database, and the named objects a
// session keeps (the last autoincrement value it inserted into a field).
//
// TZDXBaseSession is abstract: the local session implements connecting,
// transactions and the database operations; the base keeps the connection
// options and the session's named objects.
//
// Not thread-safe: a session belongs to one thread at a time; the named-object
// operations take no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TZDXDatabaseData;
class TZDXSessionComponentManager;

class TZDXSessionNamedObject {
 public:
  // Known by name only: ObjectID -1; the name is cut to 255 bytes.
  explicit TZDXSessionNamedObject(const std::string& Name);
  // Known by object id; empty name.
  explicit TZDXSessionNamedObject(std::int32_t ObjectID);
  virtual ~TZDXSessionNamedObject() = default;
  TZDXSessionNamedObject(const TZDXSessionNamedObject&) = delete;
  TZDXSessionNamedObject& operator=(const TZDXSessionNamedObject&) = delete;

  std::int32_t ObjectID() const { return FObjectID; }
  const std::string& Name() const { return FName; }

 private:
  std::int32_t FObjectID = -1;
  std::string FName;
};

// The last autoincrement value this session inserted into the field whose object
// id is ObjectID.
class TZDXSessionNamedObjectSequenceValue : public TZDXSessionNamedObject {
 public:
  TZDXSessionNamedObjectSequenceValue(std::int32_t ObjectID, std::int64_t Value)
      : TZDXSessionNamedObject(ObjectID), FValue(Value) {}
  std::int64_t Value() const { return FValue; }
  void SetValue(std::int64_t Value) { FValue = Value; }

 private:
  std::int64_t FValue;
};

class TZDXBaseSession {
 public:
  TZDXBaseSession() = default;
  virtual ~TZDXBaseSession();
  TZDXBaseSession(const TZDXBaseSession&) = delete;
  TZDXBaseSession& operator=(const TZDXBaseSession&) = delete;

  virtual bool GetConnected() = 0;
  // The database object a cursor of this session opens its tables in: a local
  // session's while it is connected; nullptr otherwise.
  virtual TZDXDatabaseData* CursorDatabaseData() const { return nullptr; }
  // Connects to / disconnects from the database the session's fields name.
  virtual void SetConnected(bool Value) = 0;
  virtual bool GetSuppressDBHeaderErrors() = 0;
  virtual void SetSuppressDBHeaderErrors(bool Value) = 0;
  virtual void CreateDatabase() = 0;
  virtual void DeleteDatabase() = 0;
  virtual void RenameDatabase(const std::string& NewDatabaseFileName) = 0;
  virtual void GetTablesList(std::vector<std::string>& List) = 0;
  virtual bool TableExists(const std::string& TableName) = 0;
  // Keeps Value, replacing the object of the same name (ObjectID -1) or of the same
  // object id. Value must not be in the list already.
  virtual void SetObject(std::unique_ptr<TZDXSessionNamedObject> Value);
  // The first object whose name equals ObjectName without regard to case; nullptr.
  virtual TZDXSessionNamedObject* GetObjectByName(const std::string& ObjectName);
  // The first object with that object id; nullptr.
  virtual TZDXSessionNamedObject* GetObjectByID(std::int32_t id);
  // Removes and frees the first object with that id; nothing when there is none.
  virtual void DeleteObject(std::int32_t id);
  virtual void StartTransaction() = 0;
  virtual void Commit(bool DoFlushBuffers) = 0;
  virtual void Rollback() = 0;
  // Whether a change of the running transaction failed halfway: its commit is
  // refused and only a rollback ends it. False outside a transaction.
  virtual bool TransactionBroken() { return false; }
  // A statement of the running transaction failed and could not take back all it
  // had changed in TableName: as after a change the engine could not finish, the
  // commit is refused (20905) and only a rollback ends the transaction.
  void MarkTransactionBroken(const std::string& TableName) noexcept {
    FMarkedBroken = true;
    try {
      FBrokenTableName = TableName;
    } catch (...) {
      // The mark stands without the name.
    }
  }
  virtual void FlushBuffers() = 0;

  bool Connected() { return GetConnected(); }
  bool SuppressDBHeaderErrors() { return GetSuppressDBHeaderErrors(); }

  // "MEMORY" and "TEMP" select the in-memory and the temporary database.
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& Value) { FDatabaseName = Value; }
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(const std::string& Value) { FDatabaseFileName = Value; }
  // -1 until connected; -2 is the engine's system session.
  std::int32_t SessionID() const { return FSessionID; }
  void SetSessionID(std::int32_t Value) { FSessionID = Value; }
  bool InTransaction() const { return FInTransaction; }
  void SetInTransaction(bool Value) { FInTransaction = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value) { FInMemory = Value; }
  const std::string& Login() const { return FLogin; }
  void SetLogin(const std::string& Value) { FLogin = Value; }
  // Back reference to the session component; not owned.
  TZDXSessionComponentManager* SessionComponentManager() const { return FSessionHandle; }
  void SetSessionComponentManager(TZDXSessionComponentManager* Value) { FSessionHandle = Value; }
  std::int32_t MaxSessionCount() const { return FMaxSessionCount; }
  void SetMaxSessionCount(std::int32_t Value) { FMaxSessionCount = Value; }
  bool RepairNeeded() const { return FRepairNeeded; }
  void SetRepairNeeded(bool Value) { FRepairNeeded = Value; }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool Value) { FMultiUser = Value; }
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& Value) { FSessionName = Value; }
  std::int32_t NamedObjectCount() const {
    return static_cast<std::int32_t>(FSessionNamedObjectList.size());
  }

 protected:
  std::string FDatabaseName;
  std::string FDatabaseFileName;
  std::int32_t FSessionID = -1;
  bool FInTransaction = false;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FInMemory = false;
  std::string FLogin;
  TZDXSessionComponentManager* FSessionHandle = nullptr;
  // In insertion order.
  std::vector<std::unique_ptr<TZDXSessionNamedObject>> FSessionNamedObjectList;
  std::int32_t FMaxSessionCount = 0;
  bool FRepairNeeded = false;
  bool FMultiUser = false;
  std::string FSessionName;
  // Set by MarkTransactionBroken; a transaction's end or start clears it.
  bool FMarkedBroken = false;
  std::string FBrokenTableName;
};
