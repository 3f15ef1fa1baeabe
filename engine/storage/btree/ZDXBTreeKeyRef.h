// Key references of the B-tree: how a fixed-size key is laid out, built and
// compared. A B-tree entry is a key followed by a reference; the tree compares
// keys only through its key reference.
//
// A record key (table indexes) is made of one part per index column: a null-flag
// byte (1 = NULL) and the value in the record buffer's memory form. Pages hold the
// short key, in which a text or byte string longer than the column's
// MaxIndexedSize keeps only its first MaxIndexedSize bytes followed by two zero
// bytes; the full key holds every value whole and never reaches a page.
//
// Order: the tree orders entries by the whole values. A comparison of short keys
// decides on its own only where the cut values are sure to order as the whole
// values do; otherwise it answers 0 ("cannot tell") when full keys are not
// allowed, and compares the full keys built from the records when they are. So a
// cut never reorders keys, also under the collation's accent and case levels.
//
// A page key (page indexes of the disk engine) is a signed 32-bit page number.
//
// Not thread-safe: a key reference belongs to one index object, which serves one
// operation at a time under its database's lock; the compare settings
// (CompareFieldCount, partial compare) are working state of that operation.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/btree/ZDXBaseNavigation.h"
#include "engine/storage/values/ZDXTypes.h"
#include "platform/rtl/ByteOrder.h"

class TZDXIndexDef;
class TZDXFieldDefs;

// CompareShortKeysOnly's answer when cut keys cannot tell the order.
constexpr std::int32_t ZDXKeyOrderUndecided = 2;

// One key column, in memory only.
struct TZDXKeyPart {
  std::int32_t OffsetInShortKeyBuffer = 0;
  std::int32_t OffsetInFullKeyBuffer = 0;
  std::int32_t OffsetInRecordBuffer = 0;
  std::int32_t FieldNo = 0;
  std::int32_t ShortSize = 0;  // flag byte + value bytes (+ 2 zero bytes when cut)
  std::int32_t FullSize = 0;   // flag byte + memory data size
  std::int32_t AddedSize = 0;  // 2 when the short form is cut, else 0
  TZDXBaseFieldType DataType = bftUnknown;
  bool Descending = false;
  bool CaseInsensitive = false;
  // The short form is cut and a value may be longer than what it keeps.
  bool CutMayHide = false;
};

// Reads the records a table index points to, for comparisons that need whole values.
class TZDXKeyRecordReader {
 public:
  virtual ~TZDXKeyRecordReader() = default;
  // Bytes of a memory record buffer of the table.
  virtual std::int32_t RecordBufferSize() const = 0;
  // Fills RecordBuffer (zeroed, RecordBufferSize bytes) with the record named by
  // the 6-byte record reference; false when the record cannot be read.
  virtual bool ReadRecord(std::int32_t SessionID, const std::uint8_t* RecordReference,
                          std::uint8_t* RecordBuffer) = 0;
};

// A key buffer from the memory manager, returned when the handle goes.
struct TZDXKeyBufferDeleter {
  void operator()(std::uint8_t* p) const noexcept;
};
using TZDXKeyBuffer = std::unique_ptr<std::uint8_t[], TZDXKeyBufferDeleter>;

class TZDXBTreeKeyRef {
 public:
  TZDXBTreeKeyRef() = default;
  virtual ~TZDXBTreeKeyRef() = default;
  TZDXBTreeKeyRef(const TZDXBTreeKeyRef&) = delete;
  TZDXBTreeKeyRef& operator=(const TZDXBTreeKeyRef&) = delete;

  virtual void SetPartCount(std::int32_t Value);
  // -1, 0 or 1: KeyBuffer1 (the key looked for or inserted) against KeyBuffer2 (a
  // stored key). Reference2 is the stored entry's reference, Reference1 that of
  // key 1 when it has one; full keys are used only with MayUseFullKeys.
  virtual std::int32_t CompareShortKeys(const std::uint8_t* KeyBuffer1,
                                        const std::uint8_t* KeyBuffer2, bool MayUseFullKeys,
                                        std::int32_t SessionID, const std::uint8_t* Reference1,
                                        const std::uint8_t* Reference2) = 0;
  virtual std::int32_t CompareFullKeys(const std::uint8_t* KeyBuffer1,
                                       const std::uint8_t* KeyBuffer2) = 0;
  // The short keys alone: -1, 0 or 1 where they decide the order of the whole
  // values, ZDXKeyOrderUndecided where cut parts cannot tell.
  virtual std::int32_t CompareShortKeysOnly(const std::uint8_t* KeyBuffer1,
                                            const std::uint8_t* KeyBuffer2);
  // Whether the parts compared now are all whole integers of a record key (signed
  // 32- or 64-bit numbers, dates, times: never cut, no collation), so that
  // CompareIntegers orders two short keys exactly as CompareShortKeys does.
  virtual bool ComparesIntegersOnly() const { return false; }
  // CompareShortKeys for keys that ComparesIntegersOnly, inline for searches.
  std::int32_t CompareIntegers(const std::uint8_t* KeyBuffer1,
                               const std::uint8_t* KeyBuffer2) const {
    for (std::int32_t i = 0; i < FCompareFieldCount; ++i) {
      const TZDXKeyPart& p = Parts[static_cast<std::size_t>(i)];
      const std::uint8_t* a = KeyBuffer1 + p.OffsetInShortKeyBuffer;
      const std::uint8_t* b = KeyBuffer2 + p.OffsetInShortKeyBuffer;
      const bool null1 = a[0] != 0, null2 = b[0] != 0;
      std::int32_t m;
      if (null1 || null2) {
        m = null1 == null2 ? 0 : (null1 ? -1 : 1);
      } else if (p.DataType == bftSignedInt64) {
        const std::int64_t x = rtl::ReadLE<std::int64_t>(a + 1);
        const std::int64_t y = rtl::ReadLE<std::int64_t>(b + 1);
        m = (x > y) - (x < y);
      } else {
        const std::int32_t x = rtl::ReadLE<std::int32_t>(a + 1);
        const std::int32_t y = rtl::ReadLE<std::int32_t>(b + 1);
        m = (x > y) - (x < y);
      }
      if (p.Descending) m = -m;
      if (m != 0) return m;
    }
    return 0;
  }

  // Whether the parts compared now are one whole 32-bit integer (a signed 32-bit
  // number, a date or a time), so that OrderNumber orders short keys as
  // CompareIntegers does.
  bool HasOrderNumber() const {
    return FCompareFieldCount == 1 && Parts[0].DataType != bftSignedInt64 && ComparesIntegersOnly();
  }
  // For keys that HasOrderNumber: a number below 2^33 that orders two short keys as
  // CompareIntegers does (NULL below every value, inverted where Descending), so that
  // a sort compares plain numbers.
  std::uint64_t OrderNumber(const std::uint8_t* KeyBuffer) const {
    const TZDXKeyPart& p = Parts[0];
    constexpr std::uint64_t kValue = std::uint64_t{1} << 32;
    const std::uint64_t n = AscendingOrderNumber(KeyBuffer + p.OffsetInShortKeyBuffer);
    return p.Descending ? (2 * kValue - 1) - n : n;
  }
  // OrderNumber of one whole 32-bit integer part (Part: its flag byte) as an
  // ascending part has it: NULL 0, values from 2^32 up.
  static std::uint64_t AscendingOrderNumber(const std::uint8_t* Part) {
    constexpr std::uint64_t kValue = std::uint64_t{1} << 32;
    // The sign bit flipped puts the signed values in unsigned order.
    return Part[0] != 0
               ? 0
               : kValue | (static_cast<std::uint32_t>(rtl::ReadLE<std::int32_t>(Part + 1)) ^ 0x80000000u);
  }
  // Whether the key's one part fills the short key alone (flag byte and four value
  // bytes), so that ShortKeyOfOrderNumber gives back every byte of a short key
  // from its order number.
  bool ShortKeyFollowsOrderNumber() const {
    if (!HasOrderNumber() || Parts.size() != 1) return false;
    const TZDXKeyPart& p = Parts[0];
    return p.OffsetInShortKeyBuffer == 0 && p.ShortSize == 5 && p.AddedSize == 0 && FShortKeySize == 5;
  }
  // For keys that ShortKeyFollowsOrderNumber: the short key (ShortKeySize bytes)
  // whose OrderNumber is Number, as MakeShortKeyFromRecordBuffer writes it.
  void ShortKeyOfOrderNumber(std::uint64_t Number, std::uint8_t* KeyBuffer) const {
    constexpr std::uint64_t kValue = std::uint64_t{1} << 32;
    const std::uint64_t n = Parts[0].Descending ? (2 * kValue - 1) - Number : Number;
    KeyBuffer[0] = n < kValue ? 1 : 0;
    rtl::WriteLE<std::uint32_t>(KeyBuffer + 1, n < kValue ? 0u : static_cast<std::uint32_t>(n) ^ 0x80000000u);
  }

  // Zero-filled key buffers of ShortKeySize / FullKeySize bytes from the memory manager.
  std::uint8_t* AllocShortKeyBuffer() const;
  std::uint8_t* AllocFullKeyBuffer() const;
  static void FreeAndNilKeyBuffer(std::uint8_t*& Buffer);
  TZDXKeyBuffer NewShortKey() const { return TZDXKeyBuffer(AllocShortKeyBuffer()); }
  TZDXKeyBuffer NewFullKey() const { return TZDXKeyBuffer(AllocFullKeyBuffer()); }

  // Size 6: record references, by page number (signed) then item number
  // (unsigned 16-bit); any other size: unsigned bytes, first difference decides.
  static std::int32_t CompareReferences(const std::uint8_t* Reference1,
                                        const std::uint8_t* Reference2, std::int32_t Size);

  std::int32_t ShortKeySize() const { return FShortKeySize; }
  std::int32_t FullKeySize() const { return FFullKeySize; }
  std::uint16_t ReferenceSize() const { return FReferenceSize; }
  void SetReferenceSize(std::uint16_t Value) { FReferenceSize = Value; }
  bool KeyIsReference() const { return FKeyIsReference; }
  std::int32_t CompareFieldCount() const { return FCompareFieldCount; }
  // 0 .. PartCount; comparisons look at the leading CompareFieldCount parts.
  void SetCompareFieldCount(std::int32_t Value);
  std::int32_t PartCount() const { return static_cast<std::int32_t>(Parts.size()); }
  // Some part is cut short of its longest values, so two short keys may not
  // tell the order of their whole values.
  bool MayHideOrder() const {
    for (const TZDXKeyPart& p : Parts)
      if (p.CutMayHide) return true;
    return false;
  }

  std::vector<TZDXKeyPart> Parts;

 protected:
  std::int32_t FShortKeySize = 0;
  std::int32_t FFullKeySize = 0;
  std::uint16_t FReferenceSize = 0;
  bool FKeyIsReference = false;
  std::int32_t FCompareFieldCount = 0;
};

// A zero-filled short key of one key reference for the length of one operation:
// inside the object for the usual key sizes, so that the insert, delete and look-up
// paths take nothing from the memory manager; from the memory manager for longer keys.
class TZDXShortKey {
 public:
  explicit TZDXShortKey(const TZDXBTreeKeyRef& KeyRef);
  TZDXShortKey(const TZDXShortKey&) = delete;
  TZDXShortKey& operator=(const TZDXShortKey&) = delete;
  std::uint8_t* get() const { return LData; }

 private:
  static constexpr std::int32_t InlineSize = 256;
  alignas(16) std::uint8_t FInline[InlineSize];
  TZDXKeyBuffer FHeap;
  // FInline or FHeap's block.
  std::uint8_t* LData;
};

class TZDXRecordKeyRef final : public TZDXBTreeKeyRef {
 public:
  TZDXRecordKeyRef() = default;

  // Builds the parts from the index columns over the table's fields. Reader reads
  // the table's records when cut keys need their whole values (may be nil when
  // no part is cut). 20045 without field definitions, 20043 for a column whose
  // field does not exist, 20295 for a BLOB column. A text or byte-string column
  // is cut to its MaxIndexedSize; other types are always kept whole.
  void Assign(const TZDXIndexDef& IndexDef, const TZDXFieldDefs* FieldDefs,
              TZDXKeyRecordReader* Reader);

  // Writes the short key of a record and remembers RecordBuffer for comparisons
  // of this key that need its whole values (it must live as long as the key is used).
  void MakeShortKeyFromRecordBuffer(const std::uint8_t* RecordBuffer, std::uint8_t* KeyBuffer);
  void MakeFullKeyFromRecordBuffer(const std::uint8_t* RecordBuffer, std::uint8_t* KeyBuffer) const;
  // Reads the record through the reader and writes its full key; 20170 when it
  // cannot be read.
  void MakeFullKeyFromRecordID(const std::uint8_t* RecordReference, std::uint8_t* KeyBuffer,
                               std::int32_t SessionID) const;
  // With PartialCompare, a text part that is not NULL in RecordBuffer compares only
  // as many characters as that text has (a search by leading characters);
  // otherwise, and for every other part, whole values.
  void SetPartialCompare(const std::uint8_t* RecordBuffer, bool PartialCompare);

  void SetPartCount(std::int32_t Value) override;
  std::int32_t CompareShortKeys(const std::uint8_t* KeyBuffer1, const std::uint8_t* KeyBuffer2,
                                bool MayUseFullKeys, std::int32_t SessionID,
                                const std::uint8_t* Reference1,
                                const std::uint8_t* Reference2) override;
  std::int32_t CompareFullKeys(const std::uint8_t* KeyBuffer1,
                               const std::uint8_t* KeyBuffer2) override;
  std::int32_t CompareShortKeysOnly(const std::uint8_t* KeyBuffer1,
                                    const std::uint8_t* KeyBuffer2) override;
  bool ComparesIntegersOnly() const override;

  const std::vector<std::int32_t>& CompareLengths() const { return FCompareLengths; }
  const std::uint8_t* LastRecordBuffer() const { return LRecordBuffer; }

 private:
  std::int32_t CompareByFullKeys(const std::uint8_t* Reference1, const std::uint8_t* Reference2,
                                 std::int32_t SessionID);

  const std::uint8_t* LRecordBuffer = nullptr;
  TZDXKeyRecordReader* LReader = nullptr;
  std::vector<std::int32_t> FCompareLengths;
};

// Key of the page indexes: a signed 32-bit page number, ascending; the reference
// is a 2-byte fill.
class TZDXPageKeyRef final : public TZDXBTreeKeyRef {
 public:
  TZDXPageKeyRef();
  std::int32_t CompareShortKeys(const std::uint8_t* KeyBuffer1, const std::uint8_t* KeyBuffer2,
                                bool MayUseFullKeys, std::int32_t SessionID,
                                const std::uint8_t* Reference1,
                                const std::uint8_t* Reference2) override;
  std::int32_t CompareFullKeys(const std::uint8_t* KeyBuffer1,
                               const std::uint8_t* KeyBuffer2) override;
};
