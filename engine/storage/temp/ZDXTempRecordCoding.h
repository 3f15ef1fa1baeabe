// How the temporary engine holds a record in memory: without its runs of zero
// bytes. A record of a work or result table is laid out at the declared width of
// each field, and a text shorter than its width leaves zeros behind it (a record
// starts blank and a value is written over it), so most of a wide record is zeros.
//
// Packed form: tokens of [zero bytes: varint][data bytes: varint][the data bytes],
// the last token ending at the record's size; a token whose zeros reach that end
// has no data part. Zeros are found in 8-byte steps from the record's start, so
// a run shorter than that stays among the data bytes. Any bytes round-trip: the
// form only shrinks what is zero. It lives in memory only (a spill file holds
// records at their full size) and is never read by another program.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes a packed record of Size bytes may take at most.
std::size_t ZDXPackedRecordBound(std::size_t Size);
// Packs the Size bytes of Record into Out (room for ZDXPackedRecordBound(Size));
// answers the bytes written.
std::size_t ZDXPackRecord(const std::uint8_t* Record, std::size_t Size, std::uint8_t* Out);
// Writes the Size bytes of the record packed at Packed into Record.
void ZDXUnpackRecord(const std::uint8_t* Packed, std::size_t Size, std::uint8_t* Record);
