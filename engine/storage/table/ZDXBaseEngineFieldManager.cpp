/*
 * Keeps a table's field definitions and one last-autoincrement counter per field, and moves
 * records between their disk layout and their memory layout. Both layouts start with a null bitmap
 * holding one bit per field; each field then sits at its MemoryOffset or DiskOffset, and its disk
 * bytes are never more than its memory bytes. LoadMetadata puts a new definition list in place,
 * lays out the offsets, and resets the counters to their initial values; LoadMostUpdated can then
 * overwrite the counters from a stored buffer. Any edit of the definitions takes a new
 * process-wide version and drops the cached visible list and BLOB flag. Inserts go through
 * ApplyDefaultValuesToRecordBuffer and ApplyAutoincsToRecordBuffer, which write into the memory
 * record.
 */
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"

#include "engine/storage/values/ZDXStorageErrors.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/values/ZDXExpressionServices.h"
#include "engine/storage/values/ZDXStrUtils.h"
#include "engine/storage/values/ZDXTypes.h"
#include "engine/storage/values/ZDXVariant.h"
#include "platform/rtl/ByteOrder.h"

namespace {

// The full int64 range, used for types that have no narrower integer range.
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

[[noreturn]] void RaiseFieldNotFound(const TZDXError& Error, std::int32_t FieldNo) {
  throw EZDXException(Error, {FieldNo});
}

[[noreturn]] void RaiseDamagedCounters(std::int32_t Count, std::int32_t Offset,
                                       std::int32_t BufSize) {
  throw EZDXException(ZDXErrDamagedAutoincCounters, {Count, Offset, BufSize});
}

// Relies on the signed types sitting next to each other in the enum, from bftSignedInt8 to
// bftSignedInt64.
bool IsSignedIntegerType(TZDXBaseFieldType t) {
  return t >= bftSignedInt8 && t <= bftSignedInt64;
}
// Covers the unsigned types from 8 to 32 bits only; any other type falls to the full int64 range
// in IntegerFieldRange.
bool IsUnsignedIntegerType(TZDXBaseFieldType t) {
  return t >= bftUnsignedInt8 && t <= bftUnsignedInt32;
}

// Bytes of a text value up to and including its terminator (8-bit or UTF-16),
// at most Size; the rest of the field is not part of the value.
std::int32_t TextValueLength(const std::uint8_t* p, std::int32_t Size, bool Wide) {
  if (!Wide) {
    // For 8-bit text the first zero byte ends the value. For example, "ab\0xx" with Size 5 gives
    // 3.
    const void* z = std::memchr(p, 0, static_cast<std::size_t>(Size));
    return z == nullptr ? Size
                        : static_cast<std::int32_t>(static_cast<const std::uint8_t*>(z) - p) + 1;
  }
  // UTF-16 text is scanned in aligned byte pairs. For example, bytes 61 00 00 00 give 4. With no
  // terminator the whole Size counts, and the last byte of an odd Size is never tested.
  for (std::int32_t i = 0; i + 1 < Size; i += 2)
    if (p[i] == 0 && p[i + 1] == 0) return i + 2;
  return Size;
}

}  // namespace

TZDXBaseFieldManager::TZDXBaseFieldManager(TZDXTableData* TableData) : FTableData(TableData) {}

TZDXBaseFieldManager::~TZDXBaseFieldManager() = default;

// One counter for the whole process, starting at 1, so every call returns a value no other call
// gets. Relaxed ordering is enough because only uniqueness matters.
std::uint64_t TZDXBaseFieldManager::NextFieldDefsVersion() {
  static std::atomic<std::uint64_t> versions{0};
  return versions.fetch_add(1, std::memory_order_relaxed) + 1;
}

TZDXFieldDefs& TZDXBaseFieldManager::EditFieldDefs() {
  // Any edit makes the cached visible list and BLOB flag stale, so both are dropped and rebuilt on
  // the next ask.
  FFieldDefsVersion = NextFieldDefsVersion();
  FVisibleFieldDefs.Clear();
  FVisibleFieldDefsMade = false;
  FBlobFields.reset();
  return FFieldDefs.Edit();
}

const TZDXSharedDefs<TZDXFieldDefs>& TZDXBaseFieldManager::SharedVisibleFieldDefs() const {
  if (!FVisibleFieldDefsMade) {
    const TZDXFieldDefs& fields = *FFieldDefs;
    bool numbered = true;
    // The list can be shared only when every field's FieldNoReference equals its own position (0,
    // 1, 2 and so on).
    for (std::int32_t i = 0; i < fields.Count() && numbered; ++i) numbered = fields.FieldAt(i).FieldNoReference() == i;
    if (numbered) {
      // Each field refers to itself already: the list is what a copy would be.
      FVisibleFieldDefs.Share(FFieldDefs);
      FVisibleFieldDefsMade = true;
      return FVisibleFieldDefs;
    }
    // A new list, so cursors that hold the previous visible list keep it. Each copy is renumbered
    // to refer to its own position.
    TZDXFieldDefs& visible = FVisibleFieldDefs.Renew();
    for (std::int32_t i = 0; i < fields.Count(); ++i) {
      auto copy = std::make_unique<TZDXFieldDef>();
      copy->Assign(fields.FieldAt(i));
      copy->SetFieldNoReference(i);
      visible.InternalAdd(std::move(copy));
    }
    FVisibleFieldDefsMade = true;
  }
  return FVisibleFieldDefs;
}

void TZDXBaseFieldManager::LoadMetadata(rtl::TStream& Stream) {
  // A new list: cursors that opened with the old one keep it.
  FVisibleFieldDefs.Clear();
  FVisibleFieldDefsMade = false;
  FBlobFields.reset();
  // RecalcFieldOffsets goes through EditFieldDefs, so the version moves once more there.
  // InitLastAutoIncValues runs last because it sizes the counters from the new list.
  FFieldDefsVersion = NextFieldDefsVersion();
  FFieldDefs.Renew().LoadFromStream(Stream);
  RecalcFieldOffsets();
  InitLastAutoIncValues();
}

void TZDXBaseFieldManager::SaveMetadata(rtl::TStream& Stream) const {
  FFieldDefs->SaveToStream(Stream);
}

std::int32_t TZDXBaseFieldManager::MostUpdatedSize() const {
  // A 4-byte count followed by 8 bytes per counter; three counters take 28 bytes.
  return static_cast<std::int32_t>(4 + 8 * FLastAutoIncValues.size());
}

void TZDXBaseFieldManager::LoadMostUpdated(const std::uint8_t* Buf, std::int32_t BufSize,
                                           std::int32_t& Offset) {
  // There must be room for the count; the compare is written as Offset > BufSize - 4 so it cannot
  // overflow.
  if (Offset < 0 || BufSize < 4 || Offset > BufSize - 4) RaiseDamagedCounters(0, Offset, BufSize);
  const std::int32_t count = rtl::ReadLE<std::int32_t>(Buf + Offset);
  // The count is limited by the bytes left: with BufSize 28 and Offset 0 at most 3 counters. It
  // can differ from the field count; AutoincFieldDef checks for that separately.
  if (count < 0 || count > (BufSize - Offset - 4) / 8) RaiseDamagedCounters(count, Offset, BufSize);
  // Read at every open of a shared table: the values go into the list as it is
  // (no reading below can fail once the count is checked).
  FLastAutoIncValues.resize(static_cast<std::size_t>(count));
  const std::uint8_t* p = Buf + Offset + 4;
  for (std::int32_t i = 0; i < count; ++i)
    FLastAutoIncValues[static_cast<std::size_t>(i)] = rtl::ReadLE<std::int64_t>(p + 8 * i);
  // Offset moves past what was read, so the next reader of the same buffer starts right after.
  Offset += 4 + 8 * count;
}

void TZDXBaseFieldManager::SaveMostUpdated(std::uint8_t* Buf, std::int32_t BufSize,
                                           std::int32_t& Offset) const {
  const auto count = static_cast<std::int32_t>(FLastAutoIncValues.size());
  // Offset is checked against BufSize first, so BufSize - Offset cannot go negative in the size
  // test.
  if (Offset < 0 || Offset > BufSize || BufSize - Offset < MostUpdatedSize())
    RaiseDamagedCounters(count, Offset, BufSize);
  rtl::WriteLE<std::int32_t>(Buf + Offset, count);
  std::uint8_t* p = Buf + Offset + 4;
  for (std::int32_t i = 0; i < count; ++i)
    rtl::WriteLE<std::int64_t>(p + 8 * i, FLastAutoIncValues[static_cast<std::size_t>(i)]);
  Offset += 4 + 8 * count;
}

void TZDXBaseFieldManager::RecalcFieldOffsets() {
  TZDXFieldDefs& defs = EditFieldDefs();
  defs.RecalcFieldOffsets();
  // Every field refers to itself, so that the visible list of all fields can be
  // this list instead of a copy of it.
  for (std::int32_t i = 0; i < defs.Count(); ++i) defs.GetDef(i)->SetFieldNoReference(i);
}

// One counter for every field, indexed by field number. Counters of fields that are not autoinc
// stay 0; autoinc fields start at their initial value.
void TZDXBaseFieldManager::InitLastAutoIncValues() {
  const std::int32_t n = FFieldDefs->Count();
  FLastAutoIncValues.assign(static_cast<std::size_t>(n), 0);
  for (std::int32_t i = 0; i < n; ++i) {
    const TZDXFieldDef& def = *FFieldDefs->GetDef(i);
    if (IsAutoincAdvancedFieldType(def.AdvancedFieldType()))
      FLastAutoIncValues[static_cast<std::size_t>(i)] = def.AutoincInitialValue();
  }
}

std::int32_t TZDXBaseFieldManager::NullBitmapSize() const {
  // One bit per field rounded up to bytes: 9 fields take 2 bytes, and no fields take 0.
  return (FFieldDefs->Count() + 7) / 8;
}

void TZDXBaseFieldManager::DiskRecordBufferToMemRecordBuffer(const std::uint8_t* DiskRecordBuffer,
                                                             std::uint8_t* MemRecordBuffer) const {
  // Every scanned record comes this way. Fields laid out one after the other behind
  // the null bitmap, as RecalcFieldOffsets lays them, cover the whole memory record:
  // each is copied and the rest of its memory (a BLOB reference's tail) zeroed, with
  // no pass to zero the record first. Any other layout is zeroed first.
  const TZDXFieldDefs& defs = *FFieldDefs;
  const std::int32_t count = defs.Count();
  const std::int32_t nulls = NullBitmapSize();
  bool packed = true;
  std::int32_t end = nulls;
  for (std::int32_t i = 0; i < count && packed; ++i) {
    const TZDXFieldDef& def = defs.FieldAt(i);
    // For example, with a 1-byte bitmap, field A at memory offset 1 with 4 bytes and field B at 5
    // with 8 bytes are packed, as long as each field's disk size fits in its memory size.
    packed = def.MemoryOffset() == end && def.DiskDataSize() >= 0 &&
             def.DiskDataSize() <= def.MemoryDataSize();
    end += def.MemoryDataSize();
  }
  if (packed) {
    // Fields whose bytes follow each other on both sides go in one copy.
    std::int32_t runMemory = 0;
    std::int32_t runDisk = 0;
    std::int32_t runSize = nulls;
    const auto flush = [&] {
      std::memcpy(MemRecordBuffer + runMemory, DiskRecordBuffer + runDisk,
                  static_cast<std::size_t>(runSize));
    };
    for (std::int32_t i = 0; i < count; ++i) {
      const TZDXFieldDef& def = defs.FieldAt(i);
      const std::int32_t size = def.DiskDataSize();
      // A field that does not start where the run ends, on either side, closes the run and starts
      // a new one.
      if (def.MemoryOffset() != runMemory + runSize || def.DiskOffset() != runDisk + runSize) {
        flush();
        runMemory = def.MemoryOffset();
        runDisk = def.DiskOffset();
        runSize = 0;
      }
      runSize += size;
      // A field smaller on disk closes the run at its end, and the memory bytes past it are
      // zeroed. For example, with bitmap 1, A 4/4 and B 8 on disk and 12 in memory: 13 bytes are
      // copied, 4 are zeroed at 13, and the next run starts at memory 17 and disk 13.
      if (const std::int32_t tail = def.MemoryDataSize() - size; tail > 0) {
        flush();
        std::memset(MemRecordBuffer + def.MemoryOffset() + size, 0, static_cast<std::size_t>(tail));
        runMemory = def.MemoryOffset() + def.MemoryDataSize();
        runDisk = def.DiskOffset() + size;
        runSize = 0;
      }
    }
    // The last run may be empty, which copies nothing.
    flush();
    return;
  }
  // For other layouts the whole memory record is zeroed first, then the bitmap and each field's
  // disk bytes are copied in.
  std::memset(MemRecordBuffer, 0,
              static_cast<std::size_t>(FFieldDefs->GetMemoryRecordBufferSize()));
  std::memcpy(MemRecordBuffer, DiskRecordBuffer, static_cast<std::size_t>(NullBitmapSize()));
  for (std::int32_t i = 0; i < FFieldDefs->Count(); ++i) {
    const TZDXFieldDef& def = *FFieldDefs->GetDef(i);
    std::memcpy(MemRecordBuffer + def.MemoryOffset(), DiskRecordBuffer + def.DiskOffset(),
                static_cast<std::size_t>(def.DiskDataSize()));
  }
}

bool TZDXBaseFieldManager::PlanFieldRuns(const std::int32_t* FieldNos, std::int32_t Count,
                                         TZDXRecordFieldRuns& Runs) const {
  const TZDXFieldDefs& defs = *FFieldDefs;
  // The limit is strictly below Capacity because the null bitmap takes one slot.
  if (Count < 0 || Count >= TZDXRecordFieldRuns::Capacity) return false;
  Runs.Count = 0;
  // The bitmap run always comes first and always lies at offset 0 on both sides.
  Runs.Runs[0] = {0, 0, NullBitmapSize(), 0};
  Runs.Count = 1;
  for (std::int32_t i = 0; i < Count; ++i) {
    const std::int32_t no = FieldNos[i];
    if (no < 0 || no >= defs.Count()) return false;
    const TZDXFieldDef& def = defs.FieldAt(no);
    const std::int32_t size = def.DiskDataSize();
    // A field whose disk bytes exceed its memory bytes cannot be planned, and the caller then
    // needs another way to read it.
    if (size < 0 || size > def.MemoryDataSize()) return false;
    Runs.Runs[static_cast<std::size_t>(Runs.Count++)] = {def.MemoryOffset(), def.DiskOffset(), size,
                                                         def.MemoryDataSize() - size};
  }
  // Fields that follow each other on both sides (and a field named twice) go in
  // one run.
  const auto begin = Runs.Runs.begin();
  std::sort(begin, begin + Runs.Count, [](const TZDXRecordFieldRuns::TRun& a,
                                          const TZDXRecordFieldRuns::TRun& b) {
    return a.Memory < b.Memory;
  });
  // After sorting by memory offset, exact duplicates are dropped. A run joins the one before only
  // when that one has no zeroed tail and both sides follow on. For example, a 2-byte bitmap, a
  // field at 2 with 4 bytes and one at 6 with 4 bytes become the single run {0,0,10,0}.
  std::int32_t kept = 1;
  for (std::int32_t i = 1; i < Runs.Count; ++i) {
    TZDXRecordFieldRuns::TRun& last = Runs.Runs[static_cast<std::size_t>(kept - 1)];
    const TZDXRecordFieldRuns::TRun& r = Runs.Runs[static_cast<std::size_t>(i)];
    if (r.Memory == last.Memory && r.Disk == last.Disk && r.Size == last.Size && r.Tail == last.Tail)
      continue;
    if (last.Tail == 0 && r.Memory == last.Memory + last.Size && r.Disk == last.Disk + last.Size) {
      last.Size += r.Size;
      last.Tail = r.Tail;
      continue;
    }
    Runs.Runs[static_cast<std::size_t>(kept++)] = r;
  }
  Runs.Count = kept;
  // DiskBegin and DiskEnd span every disk byte the plan reads (0 to 10 in the example above).
  Runs.DiskBegin = Runs.Runs[0].Disk;
  Runs.DiskEnd = Runs.Runs[0].Disk + Runs.Runs[0].Size;
  for (std::int32_t i = 1; i < Runs.Count; ++i) {
    const TZDXRecordFieldRuns::TRun& r = Runs.Runs[static_cast<std::size_t>(i)];
    Runs.DiskBegin = std::min(Runs.DiskBegin, r.Disk);
    Runs.DiskEnd = std::max(Runs.DiskEnd, r.Disk + r.Size);
  }
  return true;
}

void TZDXBaseFieldManager::ConvertFieldRuns(const TZDXRecordFieldRuns& Runs,
                                            const std::uint8_t* DiskRecordBuffer,
                                            std::uint8_t* MemRecordBuffer) {
  // Only bytes covered by runs are written; memory of fields outside the plan keeps whatever the
  // buffer held.
  for (std::int32_t i = 0; i < Runs.Count; ++i) {
    const TZDXRecordFieldRuns::TRun& r = Runs.Runs[static_cast<std::size_t>(i)];
    std::uint8_t* to = MemRecordBuffer + r.Memory;
    const std::uint8_t* from = DiskRecordBuffer + r.Disk;
    // Most runs are a null bitmap or a number: copied without a call.
    switch (r.Size) {
      case 1: *to = *from; break;
      case 2: std::memcpy(to, from, 2); break;
      case 4: std::memcpy(to, from, 4); break;
      case 8: std::memcpy(to, from, 8); break;
      default: std::memcpy(to, from, static_cast<std::size_t>(r.Size));
    }
    if (r.Tail > 0)
      std::memset(MemRecordBuffer + r.Memory + r.Size, 0, static_cast<std::size_t>(r.Tail));
  }
}

void TZDXBaseFieldManager::MemRecordBufferToDiskRecordBuffer(const std::uint8_t* MemRecordBuffer,
                                                             std::uint8_t* DiskRecordBuffer) const {
  // The whole disk record is zeroed first. Each field then gets only its first DiskDataSize memory
  // bytes, so any memory tail is dropped.
  std::memset(DiskRecordBuffer, 0, static_cast<std::size_t>(FFieldDefs->GetDiskRecordBufferSize()));
  std::memcpy(DiskRecordBuffer, MemRecordBuffer, static_cast<std::size_t>(NullBitmapSize()));
  for (std::int32_t i = 0; i < FFieldDefs->Count(); ++i) {
    const TZDXFieldDef& def = *FFieldDefs->GetDef(i);
    std::memcpy(DiskRecordBuffer + def.DiskOffset(), MemRecordBuffer + def.MemoryOffset(),
                static_cast<std::size_t>(def.DiskDataSize()));
  }
}

bool TZDXBaseFieldManager::CompareRecordBuffers(const std::uint8_t* RecordBuffer1,
                                                const std::uint8_t* RecordBuffer2) const {
  // The bitmaps must match byte for byte, so a field that is NULL in one record is NULL in the
  // other and can be skipped.
  if (std::memcmp(RecordBuffer1, RecordBuffer2, static_cast<std::size_t>(NullBitmapSize())) != 0)
    return false;
  for (std::int32_t i = 0; i < FFieldDefs->Count(); ++i) {
    if (GetNullBit(i, RecordBuffer1)) continue;
    const TZDXFieldDef& def = *FFieldDefs->GetDef(i);
    const std::uint8_t* a = RecordBuffer1 + def.MemoryOffset();
    const std::uint8_t* b = RecordBuffer2 + def.MemoryOffset();
    std::int32_t size = def.DiskDataSize();
    const TZDXBaseFieldType t = def.BaseFieldType();
    // Text is compared only up to its terminator, so "ab\0x" and "ab\0y" are equal; a different
    // length is a difference.
    if (IsStringBaseFieldType(t) || IsWideStringBaseFieldType(t)) {
      const bool wide = IsWideStringBaseFieldType(t);
      size = TextValueLength(a, size, wide);
      if (TextValueLength(b, def.DiskDataSize(), wide) != size) return false;
    }
    // Only the disk-size bytes are compared, never a memory tail.
    if (std::memcmp(a, b, static_cast<std::size_t>(size)) != 0) return false;
  }
  return true;
}

bool TZDXBaseFieldManager::BlobFieldsPresent() const {
  // Cached until the next edit of the definitions. The throw below comes before the cache is set,
  // so it happens again at every call.
  if (FBlobFields) return *FBlobFields;
  bool present = false;
  for (std::int32_t i = 0; i < FFieldDefs->Count() && !present; ++i) {
    const TZDXFieldDef& def = *FFieldDefs->GetDef(i);
    if (!IsBlobBaseFieldType(def.BaseFieldType())) continue;
    // Refused at every ask, never remembered.
    if (def.BLOBBlockSize() == 0) throw EZDXException(ZDXErrBLOBBlockSize, {def.Name()});
    present = true;
  }
  FBlobFields = present;
  return present;
}

bool TZDXBaseFieldManager::AutoincFieldsPresent() const {
  // Not cached: the definitions are walked at each call.
  const TZDXFieldDefs& defs = *FFieldDefs;
  for (std::int32_t i = 0; i < defs.Count(); ++i)
    if (IsAutoincAdvancedFieldType(defs.FieldAt(i).AdvancedFieldType())) return true;
  return false;
}

void TZDXBaseFieldManager::IntegerFieldRange(const TZDXFieldDef& Def, std::int64_t& Min,
                                             std::int64_t& Max) {
  const TZDXBaseFieldType t = Def.BaseFieldType();
  // Bit width from the type's data size. A signed 16-bit field gives -32768 to 32767, and an
  // unsigned 8-bit one 0 to 255.
  const int bits = 8 * GetDataSize(t, 0);
  if (IsSignedIntegerType(t) && bits < 64) {
    Max = (std::int64_t{1} << (bits - 1)) - 1;
    Min = -Max - 1;
  } else if (IsUnsignedIntegerType(t)) {
    Min = 0;
    Max = static_cast<std::int64_t>((std::uint64_t{1} << bits) - 1);
  } else {
    Min = kInt64Min;
    Max = kInt64Max;
  }
}

std::int64_t TZDXBaseFieldManager::ReadIntegerField(const std::uint8_t* RecordBuffer,
                                                    std::int32_t FieldNo) const {
  const TZDXFieldDef& def = *FFieldDefs->GetDef(FieldNo);
  const std::uint8_t* p = RecordBuffer + def.MemoryOffset();
  const std::int32_t size = std::min(def.MemoryDataSize(), 8);
  std::uint64_t value = 0;
  // Builds the value from little-endian bytes, at most 8 of them.
  for (std::int32_t i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  if (IsSignedIntegerType(def.BaseFieldType()) && size > 0 && size < 8) {
    const std::uint64_t sign = std::uint64_t{1} << (8 * size - 1);
    // Sign-extends a short signed value: one byte 0xFF with sign bit 0x80 gives (0x7F - 0x80),
    // which is -1.
    value = (value ^ sign) - sign;
  }
  return static_cast<std::int64_t>(value);
}

const TZDXFieldDef& TZDXBaseFieldManager::AutoincFieldDef(std::int32_t FieldNo) const {
  // Two errors: the field number is outside the definitions, or it has no counter (the counter
  // list can be shorter after LoadMostUpdated).
  if (FieldNo < 0 || FieldNo >= FFieldDefs->Count())
    RaiseFieldNotFound(ZDXErrAutoincFieldNotFound, FieldNo);
  if (FieldNo >= static_cast<std::int32_t>(FLastAutoIncValues.size()))
    RaiseFieldNotFound(ZDXErrAutoincValueNotFound, FieldNo);
  return *FFieldDefs->GetDef(FieldNo);
}

std::int64_t TZDXBaseFieldManager::IncrementLastAutoinc(std::int32_t FieldNo) {
  const TZDXFieldDef& def = AutoincFieldDef(FieldNo);
  std::int64_t& last = FLastAutoIncValues[static_cast<std::size_t>(FieldNo)];
  // An increment of 0 counts as 1. The upper end is the type's maximum, or AutoincMaxValue when
  // that is set and smaller.
  const std::int64_t increment = def.AutoincIncrement() != 0 ? def.AutoincIncrement() : 1;
  std::int64_t typeMin = 0, typeMax = 0;
  IntegerFieldRange(def, typeMin, typeMax);
  std::int64_t end = typeMax;
  if (def.AutoincMaxValue() != 0) end = std::min(end, def.AutoincMaxValue());

  std::int64_t next = 0;
  const bool overflow = __builtin_add_overflow(last, increment, &next);
  // Passing the end upwards may cycle; running out of the type downwards may not.
  bool passedEnd = overflow ? increment > 0 : next > end;
  bool belowType = overflow ? increment < 0 : next < typeMin;
  // Cycling restarts at AutoincMinValue, which is checked only against the type's range. For
  // example, an 8-bit field with last 127 and increment 1 restarts at its minimum value.
  if (passedEnd && def.AutoincCycled()) {
    next = def.AutoincMinValue();
    passedEnd = next > typeMax;
    belowType = next < typeMin;
  }
  if (passedEnd || belowType) {
    // Without cycling the counter still takes the value past the end, so each later call fails as
    // well.
    if (!overflow) last = next;
    throw EZDXException(ZDXErrAutoincMaxExceeded, {def.Name()});
  }
  last = next;
  return next;
}

void TZDXBaseFieldManager::ApplyDefaultValuesToRecordBuffer(TZDXBaseSession*,
                                                            std::uint8_t* RecordBuffer) {
  for (std::int32_t i = 0; i < FFieldDefs->Count(); ++i) {
    const TZDXFieldDef& def = *FFieldDefs->GetDef(i);
    // BLOB fields and fields without a stored default are left as they are, even when they have a
    // default expression.
    if (IsBlobBaseFieldType(def.BaseFieldType()) || def.DefaultValue().IsNull()) continue;
    const TZDXVariant* value = &def.DefaultValue();
    TZDXVariant converted;
    if (TZDXExpression* expression = def.DefaultValueExpr()) {
      // The expression's result replaces the stored default; a NULL result leaves the field as it
      // is.
      value = expression->GetValue(true);
      if (value == nullptr || value->IsNull()) continue;
    }
    if (value->DataType() != def.BaseFieldType()) {
      converted.Assign(*value, true);
      converted.Cast(def.BaseFieldType());
      // A value that cannot be cast to the field's type is skipped and the field keeps its
      // contents.
      if (converted.DataType() != def.BaseFieldType()) continue;
      value = &converted;
    }
    std::uint8_t* field = RecordBuffer + def.MemoryOffset();
    // A value never reaches past its field: a longer one raises 20056.
    std::memset(field, 0, static_cast<std::size_t>(def.MemoryDataSize()));
    // The field is already zeroed here, but its null bit is cleared only when the copy succeeds.
    if (value->CopyDataToAddress(field, def.MemoryDataSize())) SetNullBit(false, i, RecordBuffer);
  }
}

void TZDXBaseFieldManager::ApplyAutoincsToRecordBuffer(TZDXBaseSession* Session,
                                                       std::uint8_t* RecordBuffer) {
  // Runs on every insert: the definitions are walked without range checks.
  const TZDXFieldDefs& defs = *FFieldDefs;
  const std::int32_t n = defs.Count();
  for (std::int32_t i = 0; i < n; ++i) {
    const TZDXFieldDef& def = defs.FieldAt(i);
    if (!IsAutoincAdvancedFieldType(def.AdvancedFieldType())) continue;
    // A NULL field gets the next counter value, written little-endian into at most 8 bytes of the
    // field.
    if (GetNullBit(i, RecordBuffer)) {
      const auto value = static_cast<std::uint64_t>(GetNextAutoinc(Session, i));
      std::uint8_t* p = RecordBuffer + def.MemoryOffset();
      for (std::int32_t b = 0; b < def.MemoryDataSize() && b < 8; ++b)
        p[b] = static_cast<std::uint8_t>(value >> (8 * b));
      SetNullBit(false, i, RecordBuffer);
    } else {
      // An explicit value moves the counter when it is larger: inserting 500 with last 10 makes
      // the next generated value 501.
      UpdateLastAutoinc(Session, i, ReadIntegerField(RecordBuffer, i));
    }
  }
}

void TZDXBaseFieldManager::KeepSessionValue(TZDXBaseSession* Session, const TZDXFieldDef& Def,
                                            std::int64_t Value) {
  // The session remembers the value under the field's object id; without a session nothing is
  // kept.
  if (Session != nullptr)
    Session->SetObject(
        std::make_unique<TZDXSessionNamedObjectSequenceValue>(Def.ObjectID(), Value));
}

std::int64_t TZDXBaseFieldManager::GetNextAutoinc(TZDXBaseSession* Session, std::int32_t FieldNo) {
  // The counter moves first, so a failed increment stores nothing in the session.
  const std::int64_t value = IncrementLastAutoinc(FieldNo);
  KeepSessionValue(Session, *FFieldDefs->GetDef(FieldNo), value);
  return value;
}

std::int64_t TZDXBaseFieldManager::GetLastAutoinc(TZDXBaseSession* Session, std::int32_t FieldNo) {
  if (FieldNo < 0 || FieldNo >= FFieldDefs->Count())
    RaiseFieldNotFound(ZDXErrAutoincFieldNotFound, FieldNo);
  const TZDXFieldDef& def = *FFieldDefs->GetDef(FieldNo);
  // The session's own last value wins. A multi-user session that has none raises an error rather
  // than report another session's value.
  if (Session != nullptr) {
    if (const auto* kept = dynamic_cast<const TZDXSessionNamedObjectSequenceValue*>(
            Session->GetObjectByID(def.ObjectID())))
      return kept->Value();
    if (Session->MultiUser()) throw EZDXException(ZDXErrNoSequenceLastValue, {def.Name()});
  }
  // Fields that are not autoinc, and fields without a counter, report 0.
  if (!IsAutoincAdvancedFieldType(def.AdvancedFieldType()) ||
      FieldNo >= static_cast<std::int32_t>(FLastAutoIncValues.size()))
    return 0;
  return FLastAutoIncValues[static_cast<std::size_t>(FieldNo)];
}

void TZDXBaseFieldManager::UpdateLastAutoinc(TZDXBaseSession* Session, std::int32_t FieldNo,
                                             std::int64_t InsertedValue) {
  const TZDXFieldDef& def = AutoincFieldDef(FieldNo);
  std::int64_t& last = FLastAutoIncValues[static_cast<std::size_t>(FieldNo)];
  // The counter only ever goes up, and the session learns the value only when the counter moves.
  if (InsertedValue <= last) return;
  last = InsertedValue;
  KeepSessionValue(Session, def, InsertedValue);
}
