// Buffer compression of the engine: the algorithm vocabulary and the two functions
// every compression goes through, CompressBuffer and DecompressBuffer, which hand
// a whole buffer to zlib, bzip2 or the engine's PPM codec and answer False instead
// of raising. Including this header gives the whole compression unit: the engine
// streams and CRC-32 as well.
//
// Output buffers are blocks of the general heap (std::malloc), freed by whoever
// receives them with std::free.
//
// Thread safety: calls of every codec may run at once on any threads (each PPM call
// builds a model of its own). The compression error text is one process-wide value
// under a lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/ZDXCompressionCRC32.h"
#include "engine/foundation/ZDXCompressionStreams.h"

// One byte wherever it is stored (BLOB descriptors, internal-file headers).
enum TZDXCompressionAlgorithm : std::uint8_t { acaNone = 0, acaZLIB = 1, acaBZIP = 2, acaPPM = 3 };

enum TZDXCompressionLevel : std::uint8_t {
  aclNone = 0,
  aclFastest = 1,
  aclNormal = 2,
  aclMaximum = 3
};

// The default BLOB compression of a table or cursor. The mode byte is what the codec
// gets: the zlib level, the bzip2 block size in units of 100 000 bytes, or the PPM
// level 1 to 9. The codecs never read the level.
struct TZDXCompression {
  TZDXCompressionAlgorithm CompressionAlgorithm;
  std::uint8_t CompressionMode;
  TZDXCompressionLevel CompressionLevel;
};
static_assert(sizeof(TZDXCompression) == 3);

// "NONE", "ZLIB", "BZIP", "PPM", indexed by TZDXCompressionAlgorithm.
extern const char* const CompressionAlgorithmNames[4];

// Compresses InSize bytes at InBuf into a new buffer of OutSize bytes with the codec
// of Alg and its mode byte. True only when the codec succeeded and OutSize > 0.
// False for acaNone, InSize 0 or less, an unknown algorithm and every codec failure
// (an exhausted heap included); OutBuf is then nullptr and OutSize 0, and a codec
// failure leaves its description in the compression error text.
bool CompressBuffer(TZDXCompressionAlgorithm Alg, std::uint8_t Mode, const void* InBuf,
                    std::int32_t InSize, std::uint8_t*& OutBuf, std::int32_t& OutSize);

// Decompresses InSize bytes at InBuf. On entry OutSize is the expected uncompressed
// size (required by PPM; for zlib and bzip2 the first buffer size, 0 letting them
// choose) and OutBuf is ignored. On success OutBuf is a new buffer whose first
// OutSize bytes hold the data (zlib's is exactly that long). False for acaNone or
// InSize 0 or less (OutBuf and OutSize untouched), an unknown algorithm, and every
// codec failure, corrupt or truncated input included (OutBuf nullptr, OutSize 0,
// the compression error text says why).
bool DecompressBuffer(TZDXCompressionAlgorithm Alg, const void* InBuf, std::int32_t InSize,
                      std::uint8_t*& OutBuf, std::int32_t& OutSize);

// DecompressBuffer for sizes nobody vouches for: decodes at most Limit bytes (more is
// a failure) and allocates as the output really grows, never up front for Limit. zlib
// and bzip2 start with their growth step; PPM, which decodes into a buffer it is given
// whole, decodes again into one twice as large while the output does not fit. False
// and the compression error text as DecompressBuffer; std::bad_alloc never escapes.
bool DecompressBufferAtMost(TZDXCompressionAlgorithm Alg, const void* InBuf, std::int32_t InSize,
                            std::int32_t Limit, std::uint8_t*& OutBuf, std::int32_t& OutSize);

// The algorithm whose name equals Name in upper case (ASCII); acaNone for any other.
TZDXCompressionAlgorithm CompressionAlgorithmFromName(const std::string& Name);

// The description of the last codec failure in the process; empty before any.
void GetCompressionErrorText(std::string& Text);
