/*
 * Moves one field's value between a caller's buffer and a packed record buffer. It finds the value
 * through the field definition's offset and size and the record's null bitmap. Reads widen
 * shortint, cardinal, single and extended values, and writes narrow them back. Other non-blob
 * types are copied byte for byte, and FieldDataIsStoredBytes names exactly those types.
 */
#include "engine/storage/table/ZDXBaseFieldData.h"

#include <cstring>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"

namespace {

// Engine errors raised here.

// The x87 extended format: 10 bytes, held first in a long double on this target.
constexpr std::size_t kExtendedSize = 10;
static_assert(sizeof(long double) >= kExtendedSize);

const TZDXFieldDef& CheckedField(std::int32_t FieldNo, const TZDXFieldDefs& FieldDefs,
                                 const TZDXError& Error) {
  // Both bounds: a negative number would read in front of the definitions.
  if (FieldNo < 0 || FieldNo >= FieldDefs.Count())
    throw EZDXException(Error, {FieldNo, FieldDefs.Count()});
  return *FieldDefs.GetDef(FieldNo);
}

}  // namespace

bool GetFieldDataFromBuffer(std::int32_t FieldNo, const TZDXFieldDefs& FieldDefs, void* Buffer,
                            const std::uint8_t* RecordBuffer) {
  if (RecordBuffer == nullptr) throw EZDXException(ZDXErrGetFieldNilRecord);
  // The number is checked before the null bit is read: the bit of a field that
  // does not exist lies outside the record's bitmap.
  const TZDXFieldDef& f = CheckedField(FieldNo, FieldDefs, ZDXErrGetFieldInvalidFieldNo);
  return GetFieldDataFromBuffer(FieldNo, f, Buffer, RecordBuffer);
}

bool GetFieldDataFromBuffer(std::int32_t FieldNo, const TZDXFieldDef& f, void* Buffer,
                            const std::uint8_t* RecordBuffer) {
  if (RecordBuffer == nullptr) throw EZDXException(ZDXErrGetFieldNilRecord);
  if (GetNullBit(FieldNo, RecordBuffer)) return false;
  // With no output buffer the call only reports whether the field is non-null.
  if (Buffer == nullptr) return true;
  const TZDXAdvancedFieldType type = f.AdvancedFieldType();
  // Blob fields report non-null but copy nothing.
  if (IsBlobAdvancedFieldType(type)) return true;
  const std::uint8_t* src = RecordBuffer + f.MemoryOffset();
  switch (type) {
    case aftShortint:
      // The stored signed byte becomes a 16-bit value, so 0xFF reaches the caller as -1.
      rtl::WriteLE<std::int16_t>(Buffer, rtl::ReadLE<std::int8_t>(src));
      break;
    case aftCardinal:
      rtl::WriteLE<std::uint64_t>(Buffer, rtl::ReadLE<std::uint32_t>(src));
      break;
    case aftSingle:
      rtl::WriteLE<double>(Buffer, rtl::ReadLE<float>(src));
      break;
    case aftExtended: {
      long double v = 0;
      // The 10 stored bytes fill the start of a zeroed long double, which is then narrowed so the
      // caller always gets an 8-byte double.
      std::memcpy(&v, src, kExtendedSize);
      rtl::WriteLE<double>(Buffer, static_cast<double>(v));
      break;
    }
    default:
      // The caller's buffer must hold MemoryDataSize bytes.
      std::memcpy(Buffer, src, static_cast<std::size_t>(f.MemoryDataSize()));
  }
  return true;
}

// True exactly for the types both copy functions handle with their memcpy default branch.
bool FieldDataIsStoredBytes(const TZDXFieldDef& Field) {
  switch (Field.AdvancedFieldType()) {
    case aftShortint:
    case aftCardinal:
    case aftSingle:
    case aftExtended:
      return false;
    default:
      return !IsBlobAdvancedFieldType(Field.AdvancedFieldType());
  }
}

void SetFieldDataToBuffer(std::int32_t FieldNo, const TZDXFieldDefs& FieldDefs, const void* Buffer,
                          std::uint8_t* RecordBuffer) {
  const TZDXFieldDef& f = CheckedField(FieldNo, FieldDefs, ZDXErrSetFieldInvalidFieldNo);
  const TZDXAdvancedFieldType type = f.AdvancedFieldType();
  const auto* in = static_cast<const std::uint8_t*>(Buffer);
  bool isNull = in == nullptr;
  // A zero first byte counts as null, so an empty string, or a GUID whose first byte is zero, is
  // stored as null.
  if (!isNull && (type == aftChar || type == aftString || type == aftGuid)) isNull = in[0] == 0;
  if (!isNull && (type == aftWideChar || type == aftWideString))
    isNull = rtl::ReadLE<std::uint16_t>(in) == 0;
  // A null write sets only the bit and leaves the old data bytes in place.
  if (isNull) {
    SetNullBit(true, FieldNo, RecordBuffer);
    return;
  }
  SetNullBit(false, FieldNo, RecordBuffer);
  std::uint8_t* dst = RecordBuffer + f.MemoryOffset();
  switch (type) {
    case aftShortint:
      // Only the low byte is kept, so 300 is stored as 44.
      rtl::WriteLE<std::int8_t>(dst, static_cast<std::int8_t>(rtl::ReadLE<std::int16_t>(in)));
      break;
    case aftCardinal:
      // Only the low 32 bits survive, so 5000000000 is stored as 705032704.
      rtl::WriteLE<std::uint32_t>(dst, static_cast<std::uint32_t>(rtl::ReadLE<std::uint64_t>(in)));
      break;
    case aftSingle:
      rtl::WriteLE<float>(dst, static_cast<float>(rtl::ReadLE<double>(in)));
      break;
    case aftExtended: {
      // The double is widened, and the first 10 bytes of the long double hold the extended value.
      const long double v = rtl::ReadLE<double>(in);
      std::memcpy(dst, &v, kExtendedSize);
      break;
    }
    default:
      std::memcpy(dst, in, static_cast<std::size_t>(f.MemoryDataSize()));
  }
}

bool CompareMemory(const std::uint8_t* Buffer1, const std::uint8_t* Buffer2, std::int32_t Count) {
  if (Buffer1 == nullptr) throw EZDXException(ZDXErrCompareFieldsNilFirst);
  if (Buffer2 == nullptr) throw EZDXException(ZDXErrCompareFieldsNilSecond);
  // A zero or negative count compares equal, but only after both null checks have passed.
  if (Count <= 0) return true;
  return std::memcmp(Buffer1, Buffer2, static_cast<std::size_t>(Count)) == 0;
}
