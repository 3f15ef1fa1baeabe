// Reading and writing one field of a memory record buffer in the form the
// data-access framework's field buffers use, and a checked byte comparison.
//
// The framework's forms differ from the stored ones for four declared types: a
// Shortint travels as a signed 16-bit value, a Cardinal as a 64-bit value, a
// Single and an Extended as an 8-byte double. Every other type travels in its
// stored bytes (the field's memory size). BLOB fields are read through BLOB
// streams, never here.
//
// Pure functions over the caller's buffers; safe on any thread for buffers no
// other thread changes.
#pragma once

#include <cstdint>

class TZDXFieldDef;
class TZDXFieldDefs;

// Copies field FieldNo of RecordBuffer into Buffer; False (nothing copied) when the
// field is NULL. A nil Buffer only tests for NULL. 10003 for a nil RecordBuffer,
// 10000 for a field number outside the definitions.
bool GetFieldDataFromBuffer(std::int32_t FieldNo, const TZDXFieldDefs& FieldDefs, void* Buffer,
                            const std::uint8_t* RecordBuffer);
// The same for Field, the definition of field FieldNo, which the caller looked up
// and checked already (a dataset reading every record keeps them at hand).
bool GetFieldDataFromBuffer(std::int32_t FieldNo, const TZDXFieldDef& Field, void* Buffer,
                            const std::uint8_t* RecordBuffer);
// Whether GetFieldDataFromBuffer gives a field of this definition as its stored
// bytes (MemoryDataSize of them at its MemoryOffset), which a reader may then
// copy itself.
bool FieldDataIsStoredBytes(const TZDXFieldDef& Field);

// Writes Buffer into field FieldNo of RecordBuffer. A nil Buffer, or a text whose
// first character is 0, makes the field NULL (an empty text is stored as NULL).
// 10004 for a field number outside the definitions.
void SetFieldDataToBuffer(std::int32_t FieldNo, const TZDXFieldDefs& FieldDefs, const void* Buffer,
                          std::uint8_t* RecordBuffer);

// True when the first Count bytes are equal (always for Count <= 0); 10122 / 10123
// for a nil first / second buffer.
bool CompareMemory(const std::uint8_t* Buffer1, const std::uint8_t* Buffer2, std::int32_t Count);
