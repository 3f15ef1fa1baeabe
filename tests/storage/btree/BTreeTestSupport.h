// Test fixtures for the B-tree: a table of fields with records kept in memory,
// which a record key reference reads through its reader, and helpers for keys.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/btree/ZDXBTreeKeyRef.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/text/Utf.h"
#include "support/ZDXTestSupport.h"

namespace btree_test {

using testsupport::RaisedCode;

// 6-byte record reference (page number, item number).
inline std::vector<std::uint8_t> Ref(std::int32_t PageNo, std::uint16_t Item = 0) {
  // The six bytes hold the page number little-endian in bytes 0 to 3 and the item number in bytes
  // 4 and 5, so Ref(2, 1) gives 02 00 00 00 01 00.
  std::vector<std::uint8_t> r(6);
  rtl::WriteLE(r.data(), PageNo);
  rtl::WriteLE(r.data() + 4, Item);
  return r;
}

// A table whose record number n is named by the reference (n, 0).
class TTestTable : public TZDXKeyRecordReader {
 public:
  // Offsets are recalculated after each add, so NewRecord and the setters use the layout left by
  // the last AddField.
  TZDXFieldDef* AddField(const std::string& Name, TZDXAdvancedFieldType Type, std::int32_t Size) {
    TZDXFieldDef* f = Fields.AddCreated();
    f->SetName(Name);
    f->SetFieldDefDataType(Type, Size);
    Fields.RecalcFieldOffsets();
    return f;
  }
  std::int32_t RecordBufferSize() const override { return Fields.GetMemoryRecordBufferSize(); }
  // The first argument is ignored and only the first four bytes of the reference are read, so the
  // item number never matters. Every call counts in Reads, even one that fails. A negative or
  // out-of-range number answers false and leaves Buffer untouched.
  bool ReadRecord(std::int32_t, const std::uint8_t* Reference, std::uint8_t* Buffer) override {
    ++Reads;
    const std::int32_t n = rtl::ReadLE<std::int32_t>(Reference);
    if (n < 0 || static_cast<std::size_t>(n) >= Records.size()) return false;
    // Copies the stored record's own length, so a record shorter than the buffer leaves the rest
    // of Buffer as it was.
    std::memcpy(Buffer, Records[static_cast<std::size_t>(n)].data(), Records[n].size());
    return true;
  }

  std::vector<std::uint8_t> NewRecord() const {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(RecordBufferSize()), 0);
  }
  void SetNull(std::vector<std::uint8_t>& R, std::int32_t FieldNo) const {
    SetNullBit(true, FieldNo, R.data());
  }
  // The field's whole data area is zeroed first, so shorter text is followed by zeros.
  void SetText(std::vector<std::uint8_t>& R, std::int32_t FieldNo, const std::string& Utf8) const {
    const TZDXFieldDef* f = Fields.GetDef(FieldNo);
    std::uint8_t* p = R.data() + f->MemoryOffset();
    std::memset(p, 0, static_cast<std::size_t>(f->MemoryDataSize()));
    if (IsWideStringBaseFieldType(f->BaseFieldType())) {
      const std::u16string w = text::Utf8ToUtf16(Utf8);
      // Stops while 2*i+2 is below the size, so the last two bytes stay zero: a 10-byte field
      // takes at most 4 UTF-16 units.
      for (std::size_t i = 0;
           i < w.size() && 2 * i + 2 < static_cast<std::size_t>(f->MemoryDataSize()); ++i)
        rtl::WriteLE(p + 2 * i, static_cast<std::uint16_t>(w[i]));
    } else {
      // At most size-1 bytes are copied, so the last byte stays zero, and a multibyte character
      // may be cut.
      std::memcpy(p, Utf8.data(), std::min<std::size_t>(Utf8.size(), f->MemoryDataSize() - 1));
    }
    SetNullBit(false, FieldNo, R.data());
  }
  // Writes sizeof(T) bytes at the field's offset, so T must match the field's size; nothing checks
  // this.
  template <typename T>
  void SetNumber(std::vector<std::uint8_t>& R, std::int32_t FieldNo, T Value) const {
    rtl::WriteLE(R.data() + Fields.GetDef(FieldNo)->MemoryOffset(), Value);
    SetNullBit(false, FieldNo, R.data());
  }
  // Stores a record; answers its record number.
  std::int32_t Add(std::vector<std::uint8_t> R) {
    Records.push_back(std::move(R));
    return static_cast<std::int32_t>(Records.size() - 1);
  }

  TZDXFieldDefs Fields;
  std::vector<std::vector<std::uint8_t>> Records;
  int Reads = 0;
};

struct TColumn {
  std::string Field;
  bool Descending = false;
  bool CaseInsensitive = false;
  std::int32_t MaxIndexedSize = 20;
};

// The column count is set first, then column i is filled from Columns[i]; an empty vector gives
// zero columns.
inline void MakeIndexDef(TZDXIndexDef& Def, const std::vector<TColumn>& Columns) {
  Def.SetColumnCount(static_cast<std::int32_t>(Columns.size()));
  for (std::size_t i = 0; i < Columns.size(); ++i) {
    TZDXIndexColumn* c = Def.GetIndexColumn(static_cast<std::int32_t>(i));
    c->FieldName = Columns[i].Field;
    c->Descending = Columns[i].Descending;
    c->CaseInsensitive = Columns[i].CaseInsensitive;
    c->MaxIndexedSize = Columns[i].MaxIndexedSize;
  }
}

}  // namespace btree_test
