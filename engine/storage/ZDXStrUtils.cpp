#include "engine/storage/ZDXStrUtils.h"

#include <cstring>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"

std::int32_t GetDataSize(TZDXBaseFieldType DataType, std::int32_t Size) {
  // Sizes come from definitions that may have been read from a file: the arithmetic
  // is done in 64 bits so that no value of Size is undefined behaviour.
  const std::int64_t declared = Size;
  switch (DataType) {
    case bftChar:
    case bftVarchar:
    case bftBytes:
    case bftVarBytes:
      return static_cast<std::int32_t>(declared + 1);
    case bftWideChar:
    case bftWideVarchar:
      return static_cast<std::int32_t>((declared + 1) * 2);
    case bftSignedInt8:
    case bftUnsignedInt8:
      return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
    case bftLogical:
      return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDate:
    case bftTime:
      return 4;
    case bftSignedInt64:
    case bftDouble:
    case bftDateTime:
    case bftCurrency:
      return 8;
    case bftExtended:
    case bftBlob:
    case bftClob:
    case bftWideClob:
      return 10;
    case bftUnknown:
    case bftBFile:
      break;
  }
  throw EZDXException(30050, "Unknown DataType: '%s'", {BaseFieldTypeName(DataType)});
}

void CopyValueToNewMemory(TZDXBaseFieldType DataType, const void* Value, void*& Buffer,
                          std::int32_t& Size) {
  std::int64_t size;
  if (DataType == bftChar || DataType == bftVarchar) {
    size = static_cast<std::int64_t>(std::strlen(static_cast<const char*>(Value))) + 1;
  } else if (DataType == bftWideChar || DataType == bftWideVarchar) {
    // The characters may lie at any address inside a record buffer: read each unit
    // by bytes.
    const auto* p = static_cast<const unsigned char*>(Value);
    std::int64_t units = 0;
    while (p[units * 2] != 0 || p[units * 2 + 1] != 0) ++units;
    size = (units + 1) * 2;
  } else {
    size = GetDataSize(DataType, 0);
  }
  Buffer = nullptr;
  Size = 0;
  if (size > INT32_MAX) return;
  try {
    Buffer = MemoryManager.GetMem(size);
  } catch (const EZDXException&) {
    return;
  }
  std::memcpy(Buffer, Value, static_cast<std::size_t>(size));
  Size = static_cast<std::int32_t>(size);
}
