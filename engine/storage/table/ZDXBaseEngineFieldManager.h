// The field manager of a table: its field definitions and what follows from
// them for one record. It converts records between the memory and the disk
// record buffer (see ZDXBaseEngineRecordManager.h for both layouts), tells
// whether two records are equal, fills column defaults into a new record and
// runs the table's autoincrement sequences. No engine specialises it.
//
// Autoincrement: each autoincrement field has a last value; a new value is the
// last plus the field's increment (1 when 0). A sequence passes its end at the
// field's AutoincMaxValue (when not 0) or at the largest value its storage type
// holds, whichever is smaller; then it restarts at AutoincMinValue when cycled
// and raises 20160 otherwise, so a value never wraps into one handed out before.
// Values read from a record are sign-extended for the signed integer types.
// The disk engine shares the last values between sessions and processes through
// LoadMostUpdated / SaveMostUpdated; each session keeps the last value it drew
// or inserted per field as a named sequence value object.
//
// Thread safety: none of its own; callers hold the lock of the table's database
// object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/storage/table/ZDXRecordFieldRuns.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/values/ZDXSharedDefs.h"

class TZDXBaseSession;
class TZDXTableData;
namespace rtl {
class TStream;
}

class TZDXBaseFieldManager {
 public:
  // Empty field definitions and no last values. TableData is the owner (may be
  // nullptr where no table object exists).
  explicit TZDXBaseFieldManager(TZDXTableData* TableData);
  virtual ~TZDXBaseFieldManager();
  TZDXBaseFieldManager(const TZDXBaseFieldManager&) = delete;
  TZDXBaseFieldManager& operator=(const TZDXBaseFieldManager&) = delete;

  // Reads the field list, then the offsets and the initial last values.
  void LoadMetadata(rtl::TStream& Stream);
  void SaveMetadata(rtl::TStream& Stream) const;

  // The stored form of the last values at Buf + Offset (Int32 count k, then k
  // Int64, little-endian); Offset moves past it. BufSize bounds the bytes that
  // may be read or written; a count that does not fit, or is negative, raises
  // 20310 and changes nothing.
  void LoadMostUpdated(const std::uint8_t* Buf, std::int32_t BufSize, std::int32_t& Offset);
  void SaveMostUpdated(std::uint8_t* Buf, std::int32_t BufSize, std::int32_t& Offset) const;
  // Bytes SaveMostUpdated writes.
  std::int32_t MostUpdatedSize() const;

  void RecalcFieldOffsets();
  // One last value per field: an autoincrement field's initial value, else 0.
  void InitLastAutoIncValues();

  // Zeroes the target buffer, copies the null bitmap, then each field's
  // DiskDataSize bytes (a BLOB reference keeps its first 6 bytes; in memory its
  // last 4 come back 0).
  void DiskRecordBufferToMemRecordBuffer(const std::uint8_t* DiskRecordBuffer,
                                         std::uint8_t* MemRecordBuffer) const;
  // The runs that convert the null bitmap and fields FieldNos[0..Count) alone;
  // False (Runs undefined) when a number names no field.
  bool PlanFieldRuns(const std::int32_t* FieldNos, std::int32_t Count,
                     TZDXRecordFieldRuns& Runs) const;
  // Converts the runs' bytes of a disk record buffer; the rest of the memory
  // record buffer is left as it was.
  static void ConvertFieldRuns(const TZDXRecordFieldRuns& Runs,
                               const std::uint8_t* DiskRecordBuffer,
                               std::uint8_t* MemRecordBuffer);
  void MemRecordBufferToDiskRecordBuffer(const std::uint8_t* MemRecordBuffer,
                                         std::uint8_t* DiskRecordBuffer) const;
  // Whether two memory record buffers hold the same record: equal null bitmaps,
  // and for every field that is not NULL equal values: every byte of its disk
  // part, except that a text counts up to its terminator (bytes behind it are
  // not part of the value).
  bool CompareRecordBuffers(const std::uint8_t* RecordBuffer1,
                            const std::uint8_t* RecordBuffer2) const;
  // True when some field is a BLOB; 10421 with its name when the first BLOB
  // field has block size 0.
  bool BlobFieldsPresent() const;
  // True when some field is an autoincrement field.
  bool AutoincFieldsPresent() const;

  // Advances and answers field FieldNo's last value. 30402 / 30403 for a field
  // number outside the definitions / the last values; 20160 when the sequence
  // passes its end without cycling.
  virtual std::int64_t IncrementLastAutoinc(std::int32_t FieldNo);
  // For each field that is not a BLOB and has a default: the value of its default
  // expression (evaluated now) or its constant, in the field's type, and the
  // null bit cleared. An expression that gives NULL leaves the field NULL; a
  // value longer than the field raises 20056.
  virtual void ApplyDefaultValuesToRecordBuffer(TZDXBaseSession* Session,
                                                std::uint8_t* RecordBuffer);
  // For each autoincrement field: a NULL gets the next value of the sequence; a
  // value given moves the sequence past it (UpdateLastAutoinc).
  virtual void ApplyAutoincsToRecordBuffer(TZDXBaseSession* Session, std::uint8_t* RecordBuffer);
  // IncrementLastAutoinc, kept by Session as its last value of the field.
  virtual std::int64_t GetNextAutoinc(TZDXBaseSession* Session, std::int32_t FieldNo);
  // The session's last value of the field; without one: 30012 in a multi-user
  // session, else the manager's last value (0 for a field without a sequence).
  virtual std::int64_t GetLastAutoinc(TZDXBaseSession* Session, std::int32_t FieldNo);
  // A value inserted by hand above the last value becomes the last value (and the
  // session's); a smaller one changes nothing.
  void UpdateLastAutoinc(TZDXBaseSession* Session, std::int32_t FieldNo,
                         std::int64_t InsertedValue);

  // The table's fields, read-only.
  const TZDXFieldDefs& FieldDefs() const { return *FFieldDefs; }
  // The fields to change (create, rename, reload): from then on a list of the
  // table's own, not the one cursors opened with; the visible list made from the
  // old one goes.
  TZDXFieldDefs& EditFieldDefs();
  // Moves on whenever the table's field definitions may have changed (every
  // EditFieldDefs, every load); each value is drawn once in the process.
  std::uint64_t FieldDefsVersion() const { return FFieldDefsVersion; }
  // The fields as cursors share them.
  const TZDXSharedDefs<TZDXFieldDefs>& SharedFieldDefs() const { return FFieldDefs; }
  // Every field visible under its own number: what a cursor shows without a
  // projection. Made once per list of fields: the list itself when each of its
  // fields refers to itself.
  const TZDXSharedDefs<TZDXFieldDefs>& SharedVisibleFieldDefs() const;
  TZDXTableData* TableData() const { return FTableData; }
  const std::vector<std::int64_t>& LastAutoIncValues() const { return FLastAutoIncValues; }
  std::vector<std::int64_t>& LastAutoIncValues() { return FLastAutoIncValues; }

  // The integer stored for field FieldNo in a memory record buffer, sign-extended
  // for signed types; for autoincrement fields.
  std::int64_t ReadIntegerField(const std::uint8_t* RecordBuffer, std::int32_t FieldNo) const;
  // The smallest and largest value field Def's storage type holds.
  static void IntegerFieldRange(const TZDXFieldDef& Def, std::int64_t& Min, std::int64_t& Max);

 private:
  static std::uint64_t NextFieldDefsVersion();
  const TZDXFieldDef& AutoincFieldDef(std::int32_t FieldNo) const;
  void KeepSessionValue(TZDXBaseSession* Session, const TZDXFieldDef& Def, std::int64_t Value);
  std::int32_t NullBitmapSize() const;

  TZDXSharedDefs<TZDXFieldDefs> FFieldDefs;
  std::uint64_t FFieldDefsVersion = NextFieldDefsVersion();
  // Made from FFieldDefs when first asked for; cleared with every change of it.
  mutable TZDXSharedDefs<TZDXFieldDefs> FVisibleFieldDefs;
  mutable bool FVisibleFieldDefsMade = false;
  // BlobFieldsPresent's answer, made when first asked for; cleared with every
  // change of FFieldDefs. Asked for each record buffer a cursor lets go of, always
  // under the table's lock, as FVisibleFieldDefs is made. Another process's change
  // of the definitions never meets a kept answer: a field manager outlives a close
  // only among the kept managers, which an open takes back only over unchanged
  // definitions.
  mutable std::optional<bool> FBlobFields;
  TZDXTableData* FTableData;
  std::vector<std::int64_t> FLastAutoIncValues;
};
