// TZDXResultSorter: the rows of a result held in memory while they are put in
// order and made distinct, before they are appended to the result table.
//
// A row arrives as a memory record of the result table (null bitmap, then every
// field at its memory offset) and is kept in a compact form: the bitmap, the
// fixed-width fields as they stand, and each text field only up to and including
// its terminating zero. A record rebuilt from that form equals the record that
// was added when the bytes of a text field past its zero were those of the blank
// record (the record of InternalInitRecord: a text field is written by copying
// its value and its zero over zeros). Ordering keys are compared in the compact
// form itself: no value is copied for the sort.
//
// Ordering: the ordering keys with their direction and case setting; among rows
// equal in them, input order, or, made distinct when every ordering key is a
// DISTINCT key, the order of all keys as written. Duplicates (equal in every
// DISTINCT key, compared case-sensitively, NULL equal to NULL) keep the first row
// in input order. Values
// compare as stored values of their field compare (TZDXVariant::Compare); a text
// compares under the collation, and equal bytes are equal texts.
//
// Ownership: the sorter owns the compact rows and copies of the values of carried
// keys; it keeps no reference to the field definitions. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "engine/storage/values/ZDXVariant.h"
#include "platform/text/Collation.h"

class TZDXFieldDefs;

class TZDXResultSorter {
 public:
  // One key. FieldNo >= 0 numbers a field of the record; -1 marks a carried key,
  // whose value is handed to Add beside the record (a column the result table
  // does not hold).
  struct TKey {
    std::int32_t FieldNo = -1;
    bool Descending = false;
    bool CaseInsensitive = false;
    bool IsDistinct = false;  // a DISTINCT key (every key after the ordering keys is one)
  };

  // Keys: the ordering keys first (OrderKeys of them), then the DISTINCT keys that
  // are not ordering keys. Distinct: drop rows equal in every DISTINCT key.
  TZDXResultSorter(const TZDXFieldDefs& Defs, std::vector<TKey> Keys, std::size_t OrderKeys, bool Distinct);
  ~TZDXResultSorter();
  TZDXResultSorter(const TZDXResultSorter&) = delete;
  TZDXResultSorter& operator=(const TZDXResultSorter&) = delete;

  // Keeps a copy of a row; Carried holds one value per carried key, in key order.
  // Not after Sort (until Clear).
  void Add(const std::uint8_t* Record, const std::deque<TZDXVariant>& Carried);
  // Bytes held for the rows so far.
  std::size_t MemoryUsed() const { return FMemoryUsed; }
  std::size_t Count() const { return FRows.size(); }
  // Puts the rows in order and drops duplicates; Row(i) then follows that order
  // (before, input order). Frees what only the sort needs, the carried values
  // too. Once: sorted rows stay as they are.
  void Sort();
  // Writes row I's bitmap and fields into Record, which holds a blank record.
  void Row(std::size_t I, std::uint8_t* Record) const;
  // Frees every row.
  void Clear();

 private:
  struct TField {
    std::int32_t Offset = 0;     // in the record
    std::int32_t Size = 0;       // bytes in the record
    std::int32_t Compact = 0;    // fixed field: offset in the compact row; text: its end slot
    std::int32_t Unit = 0;       // text: bytes per character (1 or 2); 0 for a fixed field
    std::int32_t StartSlot = -1;  // text: end slot of the text before it; -1 for the first
    std::int32_t BaseType = 0;   // TZDXBaseFieldType
  };
  // Where a field's value lies in compact row Row and how many bytes it has there.
  const std::uint8_t* Value(const std::uint8_t* Row, const TField& F, std::size_t& Bytes) const;
  // -1, 0 or 1 for keys [From, To) of rows A and B (indices of FRows); Ordering
  // applies direction and case setting.
  int Compare(std::size_t A, std::size_t B, std::size_t From, std::size_t To, bool Ordering) const;
  // -1, 0 or 1 for the DISTINCT keys, as written.
  int CompareDistinct(std::size_t A, std::size_t B) const;
  // Whether rows A and B are equal in every DISTINCT key, asked cheapest first.
  bool SameDistinct(std::size_t A, std::size_t B) const;
  int CompareKey(std::size_t A, std::size_t B, std::size_t K, bool CaseInsensitive) const;
  // FPrefixes for the first ordering key when it is a text whose every non-NULL
  // value has a primary prefix; false (and none) otherwise.
  bool MakePrefixes();
  // -1 or 1 as the first ordering key's prefixes of rows A and B decide in its
  // direction; 0 when they are equal and decide nothing.
  int ComparePrefixes(std::size_t A, std::size_t B) const;
  // FNumbers for the leading keys that are whole numbers, dates or times (the
  // types CompareValues orders as plain integers), at most kMostNumbers of them;
  // answers how many (none when the first key is no such type).
  std::size_t MakeNumbers();
  // -1, 0 or 1 for keys [0, min(FNumberKeys, To)) of rows A and B in their
  // directions, from FNumbers: exactly what Compare answers for those keys.
  int CompareNumbers(std::size_t A, std::size_t B, std::size_t To) const;
  std::uint8_t* Allocate(std::size_t Bytes);
  // FOrder, which holds 0..n-1, put in result order, duplicates dropped.
  void Order();

  // Stretches of bytes that lie alike in the record and in the compact row (the
  // bitmap and neighbouring fixed fields), each copied at once.
  struct TRun {
    std::int32_t Offset = 0;   // in the record
    std::int32_t Compact = 0;  // in the compact row
    std::int32_t Size = 0;
  };
  std::vector<TField> FFields;
  std::vector<TRun> FRuns;
  std::vector<std::size_t> FTextFields;  // indices of the text fields in FFields
  std::vector<std::size_t> FTextBytes;   // per text field, while a row is added
  std::vector<TKey> FKeys;
  std::vector<std::int32_t> FCarriedNo;  // per key: index among the carried keys, -1
  std::size_t FCarriedCount = 0;
  std::size_t FOrderKeys;
  bool FDistinct;
  bool FOrderInDistinct = true;              // every ordering key is a DISTINCT key
  std::vector<std::size_t> FDistinctKeys;  // indices of the DISTINCT keys in FKeys
  std::vector<std::size_t> FEqualityKeys;  // the same: fixed fields, then texts, then carried
  std::int32_t FBitmapSize = 0;
  std::int32_t FFixedSize = 0;  // bitmap, fixed fields and the text end slots
  std::vector<std::unique_ptr<std::uint8_t[]>> FBlocks;
  std::size_t FBlockUsed = 0;
  std::size_t FBlockSize = 0;
  std::vector<const std::uint8_t*> FRows;  // input order; once sorted, result order
  std::deque<TZDXVariant> FCarried;        // FCarriedCount per row of FRows
  std::vector<std::size_t> FOrder;         // indices of FRows in result order, while sorting
  std::vector<text::PrimaryPrefix> FPrefixes;  // per row of FRows, while sorting
  // The values of the leading whole-number keys, FNumberKeys per row of FRows in
  // key order, while sorting; a NULL is kNullNumber, below every value (no key
  // holds it as a value: MakeNumbers makes none then).
  static constexpr std::int64_t kNullNumber = INT64_MIN;
  static constexpr std::size_t kMostNumbers = 4;
  std::vector<std::int64_t> FNumbers;
  std::size_t FNumberKeys = 0;
  std::size_t FMemoryUsed = 0;
  bool FSorted = false;
};
