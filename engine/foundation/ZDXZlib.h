// Thin buffer-to-buffer wrappers over the installed zlib, with the engine's rules
// for output buffer sizes. Output buffers are blocks of the general heap
// (std::malloc); whoever receives one frees it with std::free. The data is a
// standard zlib stream (deflate, 32 KiB window), readable by any zlib.
//
// Thread safety: every call keeps its state in the call; any number may run at
// once. The last error text is kept per thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Exception.h"

class EZlibError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// A failed compression: "error " followed by zlib's code.
class ECompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};

// First output buffer of a compression: (InSize + InSize div 10 + 12) rounded up to
// a multiple of 256. The buffer grows by 256 bytes while deflate asks for room.
std::int64_t ZlibCompressBufferSize(std::int32_t InSize);
// Growth step of a decompression: InSize rounded up to a multiple of 256; also the
// first buffer size when no expected size is given.
std::int64_t ZlibDecompressStep(std::int32_t InSize);

// Compresses InSize bytes at InBuf with the level (0 to 9) into a new buffer of
// exactly OutSize bytes. Raises ECompressionError for any zlib failure (an invalid
// level, an exhausted heap); OutBuf is then nullptr.
void ZlibCompressBuf(const void* InBuf, std::int32_t InSize, std::uint8_t*& OutBuf,
                     std::int32_t& OutSize, int Level);

// Decompresses a zlib stream into a new buffer of exactly OutSize bytes. Expected is
// the first buffer size (0 or less: ZlibDecompressStep). Raises nothing: on any
// failure (corrupt or truncated data, a preset dictionary, an exhausted heap, more
// than Limit bytes of output) OutBuf is nullptr and OutSize 0, and
// ZlibLastErrorText tells why. The buffer never grows past Limit bytes.
void ZlibDecompressBuf(const void* InBuf, std::int32_t InSize, std::int32_t Expected,
                       std::uint8_t*& OutBuf, std::int32_t& OutSize,
                       std::int32_t Limit = 2147483647);

// Description of the last failure of a wrapper call on this thread, with zlib's
// code and message ("zlib error -3: incorrect header check"); empty before any.
const std::string& ZlibLastErrorText();
