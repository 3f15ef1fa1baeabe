// Sizes and copies of values of every storage type, and the engine's text
// services: comparison of 8-bit (UTF-8) and wide (UTF-16) texts through one
// collation, case mapping of wide text, and SQL LIKE matching.
//
// All functions are reentrant and may run on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/ZDXTypes.h"

// The stored size of a value: declared size + 1 for 8-bit texts and bytes,
// (declared size + 1) x 2 for wide texts, 10 for BLOBs, the fixed width for every
// other type. bftUnknown, bftBFile and values outside the enumeration raise 30050
// "Unknown DataType: '%s'". Size is the column's declared length, 0 or more.
std::int32_t GetDataSize(TZDXBaseFieldType DataType, std::int32_t Size);

// Copies one value into a new block of the engine memory manager and answers it in
// Buffer (owned by the caller) with its byte count in Size. For a string type Value
// points at the characters, copied up to and including the first zero character;
// for any other type it points at the stored form, of GetDataSize(DataType, 0)
// bytes. When no block can be had, Buffer is nullptr and Size 0 (the value is then
// NULL). GetDataSize's error passes through.
void CopyValueToNewMemory(TZDXBaseFieldType DataType, const void* Value, void*& Buffer,
                          std::int32_t& Size);
