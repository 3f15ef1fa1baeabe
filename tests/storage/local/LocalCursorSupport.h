// What the local cursor tests share: a user stream standing in for the component
// layer's BLOB stream, a session whose named objects can be made to fail, and a
// cursor with its own record buffer on the table LC (ID autoincrement primary key,
// TITLE string(60), CAT integer with index IX_CAT, D date, DATA BLOB).
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/table/ZDXLocalBLOBStream.h"
#include "engine/storage/local/ZDXLocalCursor.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "engine/storage/values/ZDXVariant.h"

namespace lc {

template <typename F>
std::int32_t ErrorCode(F&& f) {
  try {
    f();
  } catch (const EZDXException& e) {
    return e.NativeError;
  }
  return 0;
}

// The stream a user of the component layer holds: it marks the local stream
// modified on writes and, when freed, unlinks itself and closes the field through
// the cursor, as the component's stream does.
class UserStream : public TZDXStream {
 public:
  UserStream(TZDXLocalCursor& Cursor, TZDXLocalBLOBStream& Local, std::int32_t VisibleFieldNo)
      : cursor_(Cursor), local_(Local), field_(VisibleFieldNo) {
    // Heap-made: the local stream owns it from here, as it owns the component's link.
    local_.SetUserBLOBStream(std::unique_ptr<TZDXStream>(this));
  }
  ~UserStream() override {
    // Freed by its user, it is still the local stream's: that ownership ends here.
    // Freed by the cursor, the local stream holds it no longer.
    static_cast<void>(local_.TakeUserBLOBStream().release());
    try {
      cursor_.InternalCloseBLOB(field_);
    } catch (...) {
      ++CloseFailures;
    }
  }
  std::int64_t Read(void* Buffer, std::int64_t Count) override { return local_.Read(Buffer, Count); }
  std::int64_t Write(const void* Buffer, std::int64_t Count) override {
    const std::int64_t n = local_.Write(Buffer, Count);
    if (n > 0) local_.SetModified(true);
    return n;
  }
  std::int64_t Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) override {
    return local_.Seek(Offset, Origin);
  }
  void SetSize(std::int64_t NewSize) override {
    local_.SetSize(NewSize);
    local_.SetModified(true);
  }
  std::int64_t GetSize() override { return local_.GetSize(); }

  static inline int CloseFailures = 0;

 private:
  TZDXLocalCursor& cursor_;
  TZDXLocalBLOBStream& local_;
  std::int32_t field_;
};

// A local session whose SetObject raises a plain std::exception while Fail is set.
class Session : public TZDXLocalSession {
 public:
  void SetObject(std::unique_ptr<TZDXSessionNamedObject> Value) override {
    if (Fail) throw std::runtime_error("session refuses the value");
    TZDXLocalSession::SetObject(std::move(Value));
  }
  bool Fail = false;
};

enum Field { fID = 0, fTITLE = 1, fCAT = 2, fD = 3, fDATA = 4 };

struct Row {
  std::int64_t ID = 0;
  std::string Title;
  std::optional<std::int32_t> Cat;
  std::optional<std::string> Data;
  bool operator==(const Row&) const = default;
};

inline void LCDefinitions(TZDXFieldDefs& Fields, TZDXIndexDefs& Indexes,
                          TZDXConstraintDefs& Constraints) {
  auto field = [&](const char* name, TZDXAdvancedFieldType t, std::int32_t size) {
    TZDXFieldDef* f = Fields.AddCreated();
    f->SetName(name);
    f->SetFieldDefDataType(t, size);
    return f;
  };
  field("ID", aftAutoInc, 0);
  field("TITLE", aftString, 60);
  field("CAT", aftInteger, 0);
  field("D", aftDate, 0);
  TZDXFieldDef* blob = field("DATA", aftBlob, 0);
  blob->SetBLOBCompressionAlgorithm(acaZLIB);
  blob->SetBLOBCompressionMode(1);
  blob->SetBLOBBlockSize(512);
  TZDXIndexDef* pk = Indexes.AddCreated();
  pk->SetName("PK_LC");
  pk->SetPrimary(true);
  pk->SetUnique(true);
  pk->AssignByNames({"ID"}, {""}, {""});
  TZDXIndexDef* cat = Indexes.AddCreated();
  cat->SetName("IX_CAT");
  cat->AssignByNames({"CAT"}, {""}, {""});
  AddConstraintForIndexDef(*pk, Constraints);
}

// An open cursor on a table with a record buffer of its own.
class Cursor {
 public:
  Cursor(TZDXBaseSession& Session, const std::string& TableName) {
    c.SetSession(&Session);
    c.SetTableName(TableName);
  }
  ~Cursor() {
    FreeEdit();
    try {
      Close();
    } catch (...) {
    }
  }
  void Open() {
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    c.OpenTableByFieldDefs(f, i, k);
    c.InternalInitFieldDefs();
    c.SetCurrentRecordBuffer(c.AllocateRecordBuffer());
  }
  void Close() {
    std::uint8_t* b = c.CurrentRecordBuffer();
    if (b != nullptr) {
      c.SetCurrentRecordBuffer(nullptr);
      c.FreeRecordBuffer(b);
    }
    c.CloseTable();
  }
  TZDXLocalCursor* operator->() { return &c; }
  TZDXLocalCursor& operator*() { return c; }
  std::uint8_t* Buffer() { return c.CurrentRecordBuffer(); }

  void Set(std::int32_t FieldNo, const std::optional<std::int64_t>& v) {
    TZDXVariant x;
    if (v) x.SetAsInt64(*v);
    c.SetFieldValue(x, FieldNo, false, nullptr);
  }
  void SetText(std::int32_t FieldNo, const std::string& v) {
    TZDXVariant x;
    x.SetAsAnsiString(v);
    c.SetFieldValue(x, FieldNo, false, nullptr);
  }
  std::optional<std::int64_t> Int(std::int32_t FieldNo) {
    TZDXVariant x;
    c.GetFieldValue(x, FieldNo, false);
    if (x.IsNull()) return std::nullopt;
    return x.AsInt64();
  }
  std::string Text(std::int32_t FieldNo) {
    TZDXVariant x;
    c.GetFieldValue(x, FieldNo, false);
    return x.IsNull() ? std::string() : x.AsAnsiString();
  }
  // The BLOB of the current record through a read stream (nullopt for NULL).
  std::optional<std::string> Blob(std::int32_t FieldNo = fDATA) {
    TZDXVariant x;
    c.GetFieldValue(x, FieldNo, false);
    if (x.IsNull()) return std::nullopt;
    auto* local = static_cast<TZDXLocalBLOBStream*>(
        c.InternalCreateBlobStream(false, false, FieldNo, bomRead, false));
    if (local == nullptr) throw std::logic_error("no BLOB stream");
    auto* user = new UserStream(c, *local, FieldNo);
    std::string data(static_cast<std::size_t>(user->Size()), '\0');
    user->Seek(0, rtl::soBeginning);
    user->ReadBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    delete user;
    return data;
  }
  // Writes the BLOB of the record being inserted or edited through a user stream
  // (which the cursor frees when it posts).
  void WriteBlob(const std::string& Data, bool ToInsert, std::int32_t FieldNo = fDATA) {
    auto* local = static_cast<TZDXLocalBLOBStream*>(
        c.InternalCreateBlobStream(ToInsert, !ToInsert, FieldNo, bomWrite, false));
    if (local == nullptr) throw std::logic_error("no BLOB stream");
    auto* user = new UserStream(c, *local, FieldNo);
    user->SetSize(0);
    user->WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
  }
  // Inserts a record; an ID of nullopt draws the autoincrement value. Answers the
  // result code.
  std::int32_t Insert(std::optional<std::int64_t> ID, const std::string& Title,
                      std::optional<std::int32_t> Cat, std::optional<std::string> Data = {}) {
    c.InternalInitRecord(Buffer(), true);
    Set(fID, ID);
    if (!Title.empty()) SetText(fTITLE, Title);
    Set(fCAT, Cat ? std::optional<std::int64_t>(*Cat) : std::nullopt);
    Set(fD, 738000);
    if (Data) WriteBlob(*Data, true);
    c.InternalInsert();
    c.InternalPost(true);
    return c.ErrorCode();
  }
  Row Current() {
    Row r;
    r.ID = Int(fID).value_or(-1);
    r.Title = Text(fTITLE);
    if (auto v = Int(fCAT)) r.Cat = static_cast<std::int32_t>(*v);
    r.Data = Blob();
    return r;
  }
  // IDs of the view in its order, from the first record.
  std::vector<std::int64_t> IDs(bool Backwards = false) {
    std::vector<std::int64_t> ids;
    if (Backwards)
      c.InternalLast();
    else
      c.InternalFirst();
    while (c.GetRecordBuffer(Backwards ? grmPrior : grmNext) == grrOK)
      ids.push_back(Int(fID).value_or(-1));
    return ids;
  }
  // Moves to the record of that ID (physical order scan) and reads it.
  bool Go(std::int64_t ID) {
    c.InternalFirst();
    while (c.GetRecordBuffer(grmNext) == grrOK)
      if (Int(fID) == ID) return true;
    return false;
  }
  // The dataset's edit protocol: a copy of the record as the edit buffer.
  void BeginEdit() {
    FreeEdit();
    edit_ = c.AllocateRecordBuffer();
    std::memcpy(edit_, Buffer(), static_cast<std::size_t>(c.RecordSize()));
    c.InternalEdit();
  }
  std::int32_t Post() {
    c.SetEditRecordBuffer(edit_);
    c.InternalPost(false);
    if (c.ErrorCode() == 0) FreeEdit();
    return c.ErrorCode();
  }
  void Cancel(bool ToInsert = false) {
    c.InternalCancel(ToInsert);
    FreeEdit();
  }
  void FreeEdit() {
    c.SetEditRecordBuffer(nullptr);
    if (edit_ != nullptr) MemoryManager.FreeAndNillMem(edit_);
  }

 private:
  TZDXLocalCursor c;
  std::uint8_t* edit_ = nullptr;
};

}  // namespace lc
