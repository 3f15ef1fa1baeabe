// The native errors of the engine foundation: every code with the text it is
// raised with, grouped by the unit that raises it. Codes and texts are fixed:
// callers and stored logs rely on them, so an entry is never renumbered or
// reworded. One code may appear under several names where the unit raises it with
// different texts; a Text* constant is a text that several codes share.
//
// Adding errors: append a block for the unit (a comment line naming it, then its
// entries), named ZDXErr<What>.
//
// Thread safety: constants only.
#pragma once

#include "engine/foundation/ZDXExcept.h"

// --- shared texts ---------------------------------------------------------------

inline constexpr char ZDXTextCannotReadFromStream[] =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
// Four %d conversions, in the same order as in the read text above it.
inline constexpr char ZDXTextCannotWriteToStream[] =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
// Three %d conversions: the target position, then the current position and the size.
inline constexpr char ZDXTextCannotSetStreamPosition[] =
    "Cannot set stream position to %d. Position = %d, Size = %d";
// No conversions, so it needs no arguments.
inline constexpr char ZDXTextStreamBlockSizeZero[] = "Stream block size = 0 is not allowed";
// Shared by the free, realloc and size checks; only the codes 30001, 30002 and 30005 tell them
// apart.
inline constexpr char ZDXTextInvalidPointer[] = "Invalid pointer";
// Two %d conversions: the actual size, then the least size required.
inline constexpr char ZDXTextStreamTooSmall[] =
    "Stream size = %d too small. Should be at least = %d";
// Two %d conversions: the size found, then the size expected.
inline constexpr char ZDXTextInvalidStreamSize[] = "Invalid stream size = %d. Should be = %d";
inline constexpr char ZDXTextErrorWritingToStream[] = "Error writing to stream";
// Two %d conversions: the size decompressed, then the size the block header records.
inline constexpr char ZDXTextDecompressSizeMismatch[] =
    "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d";

// --- ZDXMemory --------------------------------------------------------------------

inline constexpr TZDXError ZDXErrMemFreeInvalidPointer{30001, ZDXTextInvalidPointer};
inline constexpr TZDXError ZDXErrMemReallocInvalidPointer{30002, ZDXTextInvalidPointer};
// Raised with the limit as its one argument. For a limit of 1048576 the message reads "Memory
// limit exceeded (Limit = 1048576 bytes) - Native error: 30004".
inline constexpr TZDXError ZDXErrMemLimitExceeded{30004,
                                                  "Memory limit exceeded (Limit = %d bytes)"};
inline constexpr TZDXError ZDXErrMemSizeInvalidPointer{30005, ZDXTextInvalidPointer};
// The %s takes the message of whatever exception stopped ReallocMem.
inline constexpr TZDXError ZDXErrMemRealloc{30014, "ReallocMem error: %s"};
// Filled with "Out of memory" or with an already formatted "invalid size" text.
inline constexpr TZDXError ZDXErrMemGetMem{30015, "GetMem error: %s"};
// Raised without arguments, and only after the block has been freed.
inline constexpr TZDXError ZDXErrMemOverrun{30137, "Memory overrun detected"};
// Quotes the message of a non-engine exception met while a block was being freed.
inline constexpr TZDXError ZDXErrMemFree{30138, "FreeAndNillMem error: %s"};
// Raised before the byte count is touched.
inline constexpr TZDXError ZDXErrMemZeroSize{30286, "Cannot allocate 0 bytes"};

// --- ZDXCompressionStreams ----------------------------------------------------------

inline constexpr TZDXError ZDXErrSaveToStreamRead{10146, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrSaveToStreamWrite{10147, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrLoadFromStreamRead{10148, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrLoadFromStreamWrite{10149, ZDXTextCannotWriteToStream};
// The %s takes the file name.
inline constexpr TZDXError ZDXErrCannotCreateFile{10104, "Cannot create file. FileName = %s"};
// The file name, then the open mode as a number.
inline constexpr TZDXError ZDXErrCannotOpenFile{10105,
                                                "Cannot open file. FileName = %s, Mode = %d"};
inline constexpr TZDXError ZDXErrSaveToStreamBlockSize{10418, ZDXTextStreamBlockSizeZero};
inline constexpr TZDXError ZDXErrLoadFromStreamBlockSize{10419, ZDXTextStreamBlockSizeZero};

// --- ZDXCompressionBLOBStream -------------------------------------------------------

inline constexpr TZDXError ZDXErrBLOBHeadersPosition{10080, ZDXTextCannotSetStreamPosition};
inline constexpr TZDXError ZDXErrBLOBOuterTooSmall{10081, ZDXTextStreamTooSmall};
inline constexpr TZDXError ZDXErrBLOBNumBlocks{10082, "Invalid number of blocks = %d"};
// Shares 10082 with the block-count and header-read errors; only the text tells the three apart.
inline constexpr TZDXError ZDXErrBLOBHeaderTooSmall{10082, ZDXTextStreamTooSmall};
inline constexpr TZDXError ZDXErrBLOBHeaderRead{10082, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrBLOBNextHeader{10083, ZDXTextCannotSetStreamPosition};
// Four %d conversions, in the order algorithm, mode, input size, output size.
inline constexpr TZDXError ZDXErrBLOBCompress{
    10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d"};
inline constexpr TZDXError ZDXErrBLOBBlockRead{10086, ZDXTextCannotReadFromStream};
// Shares 10086 with the block read error above.
inline constexpr TZDXError ZDXErrBLOBBlockPosition{10086, ZDXTextCannotSetStreamPosition};
inline constexpr TZDXError ZDXErrBLOBDecompress{
    10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d"};
inline constexpr TZDXError ZDXErrBLOBUncompressedSize{10088, ZDXTextDecompressSizeMismatch};
// Two values: the checksum computed, then the one stored in the header.
inline constexpr TZDXError ZDXErrBLOBChecksum{
    10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d"};
// Same text as the truncate error below; only the code tells them apart.
inline constexpr TZDXError ZDXErrBLOBSetSize{10092, ZDXTextInvalidStreamSize};
inline constexpr TZDXError ZDXErrBLOBTruncate{10093, ZDXTextInvalidStreamSize};
inline constexpr TZDXError ZDXErrBLOBCutPosition{10094, ZDXTextCannotSetStreamPosition};
// This entry and the next share a text without conversions, so both are raised without arguments.
inline constexpr TZDXError ZDXErrBLOBCutHeaderWrite{10095, ZDXTextErrorWritingToStream};
inline constexpr TZDXError ZDXErrBLOBCutDataWrite{10096, ZDXTextErrorWritingToStream};
inline constexpr TZDXError ZDXErrBLOBWrite{10097, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrBLOBRewritePosition{10099, ZDXTextCannotSetStreamPosition};
inline constexpr TZDXError ZDXErrBLOBTailHeaderWrite{10100, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrBLOBTailDataWrite{10101, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrBLOBAppendPosition{10102, ZDXTextCannotSetStreamPosition};
inline constexpr TZDXError ZDXErrBLOBStartPosition{10103, ZDXTextCannotSetStreamPosition};
