/*
 * Lays out, builds and compares the B-tree's key buffers. TZDXRecordKeyRef::Assign turns index
 * columns into parts with running offsets in the short and full key buffers, and the two Make*Key
 * methods fill those buffers from a record buffer. Short keys compare part by part. A cut text or
 * byte-string part goes through CompareCutValues, which may answer undecided. CompareShortKeys
 * then falls back to full keys, built from records read through the reader or from the record
 * buffer remembered by MakeShortKeyFromRecordBuffer. SetPartialCompare fills the per-part lengths
 * that both comparisons read, and SetCompareFieldCount limits how many leading parts they look at.
 * The page key compares one little-endian int32.
 */
#include "engine/storage/btree/ZDXBTreeKeyRef.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXVariantConvert.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/text/Collation.h"
#include "platform/text/Utf.h"

namespace {

// Same value as the public answer, so CompareShortKeysOnly can pass a part's undecided result
// straight out.
constexpr std::int32_t kUndecidedPart = ZDXKeyOrderUndecided;

// Assign cuts only these types; every other value keeps its whole memory size in the short key.
bool IsCuttableType(TZDXBaseFieldType t) {
  return IsStringBaseFieldType(t) || t == bftBytes || t == bftVarBytes;
}

// A cut may end inside a character; the bytes of that character are left out.
std::string_view CompleteUtf8(std::string_view v) {
  // Walks back over at most three UTF-8 continuation bytes to the lead byte. It drops the lead and
  // its continuations when fewer bytes remain than the lead announces. Example: "ab" E2 82 stops
  // at E2, which needs 3 bytes while only 2 remain, so the result is "ab". An ASCII last byte
  // keeps the view whole.
  std::size_t i = v.size(), back = 0;
  while (i > 0 && back < 3 && (static_cast<unsigned char>(v[i - 1]) & 0xC0) == 0x80) {
    --i;
    ++back;
  }
  if (i == 0) return v.substr(0, 0);
  const unsigned char lead = static_cast<unsigned char>(v[i - 1]);
  const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return need > 1 && v.size() - (i - 1) < need ? v.substr(0, i - 1) : v;
}

// Reads little-endian UTF-16 units until a zero unit or maxUnits; full is true when no zero unit
// was met, so the text may go on past the cut.
std::u16string ReadWide(const std::uint8_t* p, std::size_t maxUnits, bool& full) {
  std::u16string s;
  std::size_t i = 0;
  for (; i < maxUnits; ++i) {
    const char16_t u = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    if (u == 0) break;
    s += u;
  }
  full = i == maxUnits;
  return s;
}

// Keeps the first Count characters of a text that has at least that many, which
// then takes part whole; a shorter text stays as it is.
template <typename View>
void TakeLeading(View& v, bool& cut, std::int32_t Count, std::size_t (*prefix)(View, std::size_t)) {
  // A negative Count means whole values, and the text stays as read. When the text has at least
  // Count characters, all compared characters are present, so the cut no longer matters. Example:
  // Count 3 and cut "abcd" give "abc" with cut cleared.
  if (Count < 0) return;
  if (text::CodePointCount(v) >= static_cast<std::size_t>(Count)) {
    v = v.substr(0, prefix(v, static_cast<std::size_t>(Count)));
    cut = false;
  }
}

// Steps one code point at a time, so a surrogate pair counts as one character; gives the units of
// the first count characters, or all units when there are fewer.
std::size_t Utf16PrefixUnits(std::u16string_view v, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < v.size(); ++n) text::NextCodePoint(v, pos);
  return pos;
}

std::size_t Utf8Prefix(std::string_view v, std::size_t count) {
  return text::Utf8PrefixBytes(v, count);
}

// Orders two cut values of a part as their whole values order, or kUndecidedPart
// when the cut parts cannot tell. A value fills the whole cut length when it may
// go on beyond it.
std::int32_t CompareCutValues(const TZDXKeyPart& p, const std::uint8_t* a, const std::uint8_t* b,
                              std::int32_t len) {
  // ShortSize is the flag byte, the kept bytes and two added zero bytes, so minus 3 leaves the
  // kept bytes; MaxIndexedSize 10 gives ShortSize 13 and cutBytes 10.
  const std::size_t cutBytes = static_cast<std::size_t>(p.ShortSize - 3);
  int r;
  if (IsWideStringBaseFieldType(p.DataType)) {
    bool ca, cb;
    const std::u16string sa = ReadWide(a, cutBytes / 2, ca), sb = ReadWide(b, cutBytes / 2, cb);
    std::u16string_view va(sa), vb(sb);
    auto complete = [](std::u16string_view v) {
      // A value that fills the cut may end in a high surrogate whose pair was cut off; it is
      // dropped so only whole characters are compared.
      return !v.empty() && v.back() >= 0xD800 && v.back() <= 0xDBFF ? v.substr(0, v.size() - 1) : v;
    };
    if (ca) va = complete(va);
    if (cb) vb = complete(vb);
    TakeLeading<std::u16string_view>(va, ca, len, &Utf16PrefixUnits);
    TakeLeading<std::u16string_view>(vb, cb, len, &Utf16PrefixUnits);
    r = text::CompareLeading(va, ca, vb, cb, p.CaseInsensitive);
  } else if (IsStringBaseFieldType(p.DataType)) {
    std::string_view va(reinterpret_cast<const char*>(a),
                        strnlen(reinterpret_cast<const char*>(a), cutBytes));
    std::string_view vb(reinterpret_cast<const char*>(b),
                        strnlen(reinterpret_cast<const char*>(b), cutBytes));
    // Only a value that fills every kept byte lacks a zero byte inside them and may be longer than
    // what is kept.
    bool ca = va.size() == cutBytes, cb = vb.size() == cutBytes;
    if (ca) va = CompleteUtf8(va);
    if (cb) vb = CompleteUtf8(vb);
    TakeLeading<std::string_view>(va, ca, len, &Utf8Prefix);
    TakeLeading<std::string_view>(vb, cb, len, &Utf8Prefix);
    r = text::CompareLeading(va, ca, vb, cb, p.CaseInsensitive);
  } else {
    // Byte strings: bytes, then length.
    std::size_t na = strnlen(reinterpret_cast<const char*>(a), cutBytes);
    std::size_t nb = strnlen(reinterpret_cast<const char*>(b), cutBytes);
    bool ca = na == cutBytes, cb = nb == cutBytes;
    // With a partial length, a value of at least len bytes compares only its first len bytes and
    // counts as complete.
    if (len >= 0) {
      const std::size_t l = static_cast<std::size_t>(len);
      if (na >= l) na = l, ca = false;
      if (nb >= l) nb = l, cb = false;
    }
    const int d = std::memcmp(a, b, std::min(na, nb));
    if (d != 0) return d < 0 ? -1 : 1;
    if (na < nb) return ca ? kUndecidedPart : -1;
    if (na > nb) return cb ? kUndecidedPart : 1;
    // Equal kept bytes of equal length decide nothing when either value may go on. Example: "abc"
    // filling a 3-byte cut against a complete "ab" gives 1 at the line above.
    return ca || cb ? kUndecidedPart : 0;
  }
  return r == text::kLeadingUndecided ? kUndecidedPart : r;
}

// Two values of one type that are not NULL; the usual key types inline.
std::int32_t CompareWholeValues(TZDXBaseFieldType t, const std::uint8_t* a, const std::uint8_t* b,
                                std::int32_t len, bool ci) {
  // Signed 32-bit numbers, dates and times are read as little-endian int32, and 64-bit numbers as
  // int64. Every other type goes to the general comparison with both NULL flags false, the partial
  // length and the case setting.
  switch (t) {
    case bftSignedInt32:
    case bftDate:
    case bftTime: {
      const std::int32_t x = rtl::ReadLE<std::int32_t>(a), y = rtl::ReadLE<std::int32_t>(b);
      return (x > y) - (x < y);
    }
    case bftSignedInt64: {
      const std::int64_t x = rtl::ReadLE<std::int64_t>(a), y = rtl::ReadLE<std::int64_t>(b);
      return (x > y) - (x < y);
    }
    default:
      return CompareValuesSigned(a, b, t, t, false, false, len, ci);
  }
}

}  // namespace

void TZDXKeyBufferDeleter::operator()(std::uint8_t* p) const noexcept {
  // A null handle frees nothing; the no-throw free matches the operator's noexcept.
  if (p) MemoryManager.FreeAndNillMemNoThrow(p);
}

// ---------------------------------------------------------------------------
// TZDXBTreeKeyRef

void TZDXBTreeKeyRef::SetPartCount(std::int32_t Value) {
  // A negative count gives no parts.
  Parts.resize(static_cast<std::size_t>(std::max(Value, 0)));
}

std::int32_t TZDXBTreeKeyRef::CompareShortKeysOnly(const std::uint8_t* KeyBuffer1,
                                                   const std::uint8_t* KeyBuffer2) {
  // Base version: the virtual CompareShortKeys without full keys or references, so it never reads
  // records.
  return CompareShortKeys(KeyBuffer1, KeyBuffer2, false, -1, nullptr, nullptr);
}

void TZDXBTreeKeyRef::SetCompareFieldCount(std::int32_t Value) {
  // Clamped so that the compare loops never index past Parts.
  FCompareFieldCount = std::clamp(Value, 0, PartCount());
}

std::uint8_t* TZDXBTreeKeyRef::AllocShortKeyBuffer() const {
  // At least one byte, so that a key of size 0 still asks the memory manager for a block.
  return MemoryManager.AllocMemAs<std::uint8_t>(std::max(FShortKeySize, 1));
}

std::uint8_t* TZDXBTreeKeyRef::AllocFullKeyBuffer() const {
  return MemoryManager.AllocMemAs<std::uint8_t>(std::max(FFullKeySize, 1));
}

void TZDXBTreeKeyRef::FreeAndNilKeyBuffer(std::uint8_t*& Buffer) {
  if (Buffer) MemoryManager.FreeAndNillMem(Buffer);
}

std::int32_t TZDXBTreeKeyRef::CompareReferences(const std::uint8_t* Reference1,
                                                const std::uint8_t* Reference2, std::int32_t Size) {
  // Record references compare as numbers, page then item, because little-endian bytes do not order
  // by their first byte. Page 256 (00 01 00 00) against page 1 (01 00 00 00) would order first
  // bytewise.
  if (Size == ZDXPageItemIDSize) {
    const std::int32_t p1 = rtl::ReadLE<std::int32_t>(Reference1);
    const std::int32_t p2 = rtl::ReadLE<std::int32_t>(Reference2);
    if (p1 != p2) return p1 < p2 ? -1 : 1;
    const std::uint16_t i1 = rtl::ReadLE<std::uint16_t>(Reference1 + 4);
    const std::uint16_t i2 = rtl::ReadLE<std::uint16_t>(Reference2 + 4);
    return i1 < i2 ? -1 : (i1 > i2 ? 1 : 0);
  }
  // Any other size compares as unsigned bytes; the first difference decides.
  for (std::int32_t i = 0; i < Size; ++i)
    if (Reference1[i] != Reference2[i]) return Reference1[i] < Reference2[i] ? -1 : 1;
  return 0;
}

TZDXShortKey::TZDXShortKey(const TZDXBTreeKeyRef& KeyRef) {
  // Keys of up to InlineSize bytes use the object's own array, zeroed over the key's size (at
  // least one byte). Longer keys take a block that FHeap hands back when the object goes.
  if (KeyRef.ShortKeySize() <= InlineSize) {
    LData = FInline;
    std::memset(LData, 0, static_cast<std::size_t>(std::max(KeyRef.ShortKeySize(), 1)));
  } else {
    FHeap = KeyRef.NewShortKey();
    LData = FHeap.get();
  }
}

// ---------------------------------------------------------------------------
// TZDXRecordKeyRef

void TZDXRecordKeyRef::SetPartCount(std::int32_t Value) {
  TZDXBTreeKeyRef::SetPartCount(Value);
  // One length per part, -1 (whole values) until SetPartialCompare sets them; resized with the
  // parts so that indexing by part stays in range.
  FCompareLengths.assign(Parts.size(), -1);
}

void TZDXRecordKeyRef::Assign(const TZDXIndexDef& IndexDef, const TZDXFieldDefs* FieldDefs,
                              TZDXKeyRecordReader* Reader) {
  // Sizes restart at 0 and grow per column, so a throw inside the loop leaves only the columns
  // before the failing one laid out.
  LReader = Reader;
  LRecordBuffer = nullptr;
  SetPartCount(IndexDef.ColumnCount());
  FCompareFieldCount = PartCount();
  FShortKeySize = 0;
  FFullKeySize = 0;
  if (FieldDefs == nullptr) throw EZDXException(ZDXErrBTreeNoFieldDefs);
  for (std::int32_t i = 0; i < PartCount(); ++i) {
    TZDXKeyPart& p = Parts[static_cast<std::size_t>(i)];
    const TZDXIndexColumn* col = IndexDef.GetIndexColumn(i);
    // Offsets are running sums of the parts before, so parts lie back to back in both buffers.
    p.OffsetInShortKeyBuffer = FShortKeySize;
    p.OffsetInFullKeyBuffer = FFullKeySize;
    const std::int32_t fieldNo = FieldDefs->GetDefNumberByName(col->FieldName);
    if (fieldNo < 0) throw EZDXException(ZDXErrBTreeIndexFieldNotFound, {col->FieldName});
    const TZDXFieldDef* f = FieldDefs->GetDef(fieldNo);
    if (IsBlobBaseFieldType(f->BaseFieldType()))
      throw EZDXException(ZDXErrBTreeIndexBlobField, {col->FieldName});
    p.OffsetInRecordBuffer = f->MemoryOffset();
    p.FieldNo = fieldNo;
    p.DataType = f->BaseFieldType();
    const std::int32_t mem = f->MemoryDataSize();
    const std::int32_t maxIndexed = std::max(col->MaxIndexedSize, 0);
    // Only texts and byte strings read correctly from their first bytes; any
    // other value is kept whole.
    if (IsCuttableType(p.DataType) && maxIndexed < mem) {
      // Example: memory size 40 and MaxIndexedSize 10 give ShortSize 13 and FullSize 41. A cut
      // that drops no more than the last 2 bytes of a wide text, or the last byte otherwise, is
      // treated as hiding nothing. A MaxIndexedSize of 0 or below keeps no value bytes.
      p.AddedSize = 2;
      p.ShortSize = maxIndexed + 3;
      const std::int32_t terminator = IsWideStringBaseFieldType(p.DataType) ? 2 : 1;
      p.CutMayHide = maxIndexed < mem - terminator;
    } else {
      p.AddedSize = 0;
      // A whole part is the flag byte and every memory byte.
      p.ShortSize = mem + 1;
      p.CutMayHide = false;
    }
    p.FullSize = mem + 1;
    FShortKeySize += p.ShortSize;
    FFullKeySize += p.FullSize;
    p.Descending = col->Descending;
    p.CaseInsensitive = col->CaseInsensitive;
  }
}

void TZDXRecordKeyRef::MakeShortKeyFromRecordBuffer(const std::uint8_t* RecordBuffer,
                                                    std::uint8_t* KeyBuffer) {
  // Kept so that CompareByFullKeys can build this key's full key when it has no reference.
  LRecordBuffer = RecordBuffer;
  // Every byte of the part written once: a key is made for every record an index build
  // scans, and the widths of integers and dates are copied inline.
  for (const TZDXKeyPart& p : Parts) {
    std::uint8_t* k = KeyBuffer + p.OffsetInShortKeyBuffer;
    // The kept value bytes: MaxIndexedSize for a cut part, the memory size otherwise.
    const auto value = static_cast<std::size_t>(p.ShortSize - p.AddedSize - 1);
    if (GetNullBit(p.FieldNo, RecordBuffer)) {
      // All bytes are zeroed before the flag is set, so NULL parts of one index are
      // byte-identical.
      std::memset(k, 0, static_cast<std::size_t>(p.ShortSize));
      k[0] = 1;
      continue;
    }
    k[0] = 0;
    const std::uint8_t* from = RecordBuffer + p.OffsetInRecordBuffer;
    if (value == 4)
      std::memcpy(k + 1, from, 4);
    else if (value == 8)
      std::memcpy(k + 1, from, 8);
    else
      std::memcpy(k + 1, from, value);
    // Kept bytes are copied as they stand, so a value longer than them leaves no zero byte inside
    // them; CompareCutValues reads this as "may go on".
    if (p.AddedSize > 0) std::memset(k + 1 + value, 0, static_cast<std::size_t>(p.AddedSize));
  }
}

void TZDXRecordKeyRef::MakeFullKeyFromRecordBuffer(const std::uint8_t* RecordBuffer,
                                                   std::uint8_t* KeyBuffer) const {
  for (const TZDXKeyPart& p : Parts) {
    std::uint8_t* k = KeyBuffer + p.OffsetInFullKeyBuffer;
    // Zeroed first, so a NULL part's value bytes are zero.
    std::memset(k, 0, static_cast<std::size_t>(p.FullSize));
    if (GetNullBit(p.FieldNo, RecordBuffer))
      k[0] = 1;
    else
      std::memcpy(k + 1, RecordBuffer + p.OffsetInRecordBuffer,
                  static_cast<std::size_t>(p.FullSize - 1));
  }
}

void TZDXRecordKeyRef::MakeFullKeyFromRecordID(const std::uint8_t* RecordReference,
                                               std::uint8_t* KeyBuffer,
                                               std::int32_t SessionID) const {
  // Without a reader, no whole values can be had from a reference.
  if (LReader == nullptr) throw EZDXException(ZDXErrBTreeRecordForIndex);
  // Scratch record buffer, handed back by the handle also when a throw follows.
  TZDXKeyBuffer record(
      MemoryManager.AllocMemAs<std::uint8_t>(std::max(LReader->RecordBufferSize(), 1)));
  if (!LReader->ReadRecord(SessionID, RecordReference, record.get()))
    throw EZDXException(ZDXErrBTreeRecordForIndex);
  MakeFullKeyFromRecordBuffer(record.get(), KeyBuffer);
}

void TZDXRecordKeyRef::SetPartialCompare(const std::uint8_t* RecordBuffer, bool PartialCompare) {
  for (std::size_t i = 0; i < Parts.size(); ++i) {
    const TZDXKeyPart& p = Parts[i];
    std::int32_t len = -1;
    // Only narrow and wide texts get a length. Byte strings, NULL search values, and every part
    // without PartialCompare stay at -1.
    if (PartialCompare && IsStringBaseFieldType(p.DataType) &&
        !GetNullBit(p.FieldNo, RecordBuffer)) {
      const std::uint8_t* v = RecordBuffer + p.OffsetInRecordBuffer;
      const std::size_t bytes = static_cast<std::size_t>(p.FullSize - 1);
      if (IsWideStringBaseFieldType(p.DataType)) {
        bool full;
        // Counts the search value's code points up to its zero unit or its field's bytes.
        len = static_cast<std::int32_t>(text::CodePointCount(ReadWide(v, bytes / 2, full)));
      } else {
        const char* s = reinterpret_cast<const char*>(v);
        len =
            static_cast<std::int32_t>(text::CodePointCount(std::string_view(s, strnlen(s, bytes))));
      }
    }
    FCompareLengths[i] = len;
  }
}

std::int32_t TZDXRecordKeyRef::CompareByFullKeys(const std::uint8_t* Reference1,
                                                 const std::uint8_t* Reference2,
                                                 std::int32_t SessionID) {
  // Two fresh full keys per call; reached only when the short keys could not decide.
  TZDXKeyBuffer full1 = NewFullKey(), full2 = NewFullKey();
  // Key 1 without a reference is the record whose short key was last made.
  if (Reference1)
    MakeFullKeyFromRecordID(Reference1, full1.get(), SessionID);
  else if (LRecordBuffer)
    MakeFullKeyFromRecordBuffer(LRecordBuffer, full1.get());
  else
    throw EZDXException(ZDXErrBTreeRecordForIndex);
  MakeFullKeyFromRecordID(Reference2, full2.get(), SessionID);
  return CompareFullKeys(full1.get(), full2.get());
}

std::int32_t TZDXRecordKeyRef::CompareShortKeysOnly(const std::uint8_t* KeyBuffer1,
                                                    const std::uint8_t* KeyBuffer2) {
  for (std::int32_t i = 0; i < FCompareFieldCount; ++i) {
    const TZDXKeyPart& p = Parts[static_cast<std::size_t>(i)];
    const std::uint8_t* a = KeyBuffer1 + p.OffsetInShortKeyBuffer;
    const std::uint8_t* b = KeyBuffer2 + p.OffsetInShortKeyBuffer;
    const bool null1 = a[0] != 0, null2 = b[0] != 0;
    std::int32_t len = FCompareLengths[static_cast<std::size_t>(i)];
    // The length is capped at ShortSize - AddedSize, for example 11 for a part cut to 10 bytes.
    if (len >= 0) len = std::min(len, p.ShortSize - p.AddedSize);
    std::int32_t m;
    if (null1 || null2) {
      // NULL orders before every value; both NULL counts as equal.
      m = null1 == null2 ? 0 : (null1 ? -1 : 1);
    } else if (p.CutMayHide) {
      m = CompareCutValues(p, a + 1, b + 1, len);
      // Undecided returns at once, since later parts matter only when this one is equal.
      if (m == kUndecidedPart) return ZDXKeyOrderUndecided;
    } else {
      m = CompareWholeValues(p.DataType, a + 1, b + 1, len, p.CaseInsensitive);
    }
    // Negated after the NULL order, so NULL sorts last in a descending part.
    if (p.Descending) m = -m;
    if (m != 0) return m;
  }
  return 0;
}

bool TZDXRecordKeyRef::ComparesIntegersOnly() const {
  // Any part type besides these integers gives false; with no parts compared the answer is true.
  for (std::int32_t i = 0; i < FCompareFieldCount; ++i) {
    const TZDXKeyPart& p = Parts[static_cast<std::size_t>(i)];
    switch (p.DataType) {
      case bftSignedInt32:
      case bftDate:
      case bftTime:
      case bftSignedInt64:
        if (p.CutMayHide) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

std::int32_t TZDXRecordKeyRef::CompareShortKeys(const std::uint8_t* KeyBuffer1,
                                                const std::uint8_t* KeyBuffer2, bool MayUseFullKeys,
                                                std::int32_t SessionID,
                                                const std::uint8_t* Reference1,
                                                const std::uint8_t* Reference2) {
  const std::int32_t m = CompareShortKeysOnly(KeyBuffer1, KeyBuffer2);
  if (m != ZDXKeyOrderUndecided) return m;
  // Undecided with full keys not allowed, or without the stored entry's reference, counts as
  // equal.
  if (!MayUseFullKeys || Reference2 == nullptr) return 0;
  return CompareByFullKeys(Reference1, Reference2, SessionID);
}

std::int32_t TZDXRecordKeyRef::CompareFullKeys(const std::uint8_t* KeyBuffer1,
                                               const std::uint8_t* KeyBuffer2) {
  for (std::int32_t i = 0; i < FCompareFieldCount; ++i) {
    const TZDXKeyPart& p = Parts[static_cast<std::size_t>(i)];
    const std::uint8_t* a = KeyBuffer1 + p.OffsetInFullKeyBuffer;
    const std::uint8_t* b = KeyBuffer2 + p.OffsetInFullKeyBuffer;
    // Full keys hold whole values, so the NULL flags and the uncapped partial length go to the
    // general comparison.
    std::int32_t m =
        CompareValuesSigned(a + 1, b + 1, p.DataType, p.DataType, a[0] != 0, b[0] != 0,
                            FCompareLengths[static_cast<std::size_t>(i)], p.CaseInsensitive);
    if (p.Descending) m = -m;
    if (m != 0) return m;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// TZDXPageKeyRef

TZDXPageKeyRef::TZDXPageKeyRef() {
  // One int32 part with no flag byte, so ComparesIntegersOnly stays false and the flag-byte order
  // numbers never apply.
  SetPartCount(1);
  TZDXKeyPart& p = Parts[0];
  p.DataType = bftSignedInt32;
  p.ShortSize = 4;
  p.FullSize = 4;
  FShortKeySize = 4;
  FFullKeySize = 4;
  FReferenceSize = 2;
  FKeyIsReference = false;
  FCompareFieldCount = 1;
}

std::int32_t TZDXPageKeyRef::CompareShortKeys(const std::uint8_t* KeyBuffer1,
                                              const std::uint8_t* KeyBuffer2, bool, std::int32_t,
                                              const std::uint8_t*, const std::uint8_t*) {
  // Reads at offset 0 with no flag byte; the full-key arguments are ignored, since page numbers
  // are never cut.
  const std::int32_t a = rtl::ReadLE<std::int32_t>(KeyBuffer1);
  const std::int32_t b = rtl::ReadLE<std::int32_t>(KeyBuffer2);
  return a < b ? -1 : (a > b ? 1 : 0);
}

std::int32_t TZDXPageKeyRef::CompareFullKeys(const std::uint8_t* KeyBuffer1,
                                             const std::uint8_t* KeyBuffer2) {
  // Short and full keys are the same four bytes.
  return CompareShortKeys(KeyBuffer1, KeyBuffer2, false, -1, nullptr, nullptr);
}
