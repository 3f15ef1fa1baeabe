// Thin buffer-to-buffer wrappers over the installed libbz2, with the engine's rules
// for output buffer sizes. Output buffers are blocks of the general heap
// (std::malloc); whoever receives one frees it with std::free. The data is a
// standard bzip2 stream, readable by any bzip2.
//
// Thread safety: every call keeps its state in the call; any number may run at once.
#pragma once

#include <cstdint>

#include "platform/rtl/Exception.h"

// Base of the bzip2 errors. libbz2 reports its own internal failures by ending the
// process, so this class itself is raised only through its two descendants.
class EBZip2Error : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};
// A failed compression: "error %d" with libbz2's code.
class EBZCompressionError : public EBZip2Error {
 public:
  using EBZip2Error::EBZip2Error;
};
// A failed decompression: "error %d" with libbz2's code.
class EBZDecompressionError : public EBZip2Error {
 public:
  using EBZip2Error::EBZip2Error;
};

// Output buffer of a compression: InSize x 1.01 rounded half to even, plus 600 (the
// worst case libbz2 documents). The buffer is not shrunk to the compressed size.
std::int64_t BZip2CompressBufferSize(std::int32_t InSize);
// Growth step of a decompression: InSize x 10 rounded up to a multiple of 65536;
// also the first buffer size when no expected size is given.
std::int64_t BZip2DecompressStep(std::int32_t InSize);

// Compresses InSize bytes at InBuf with the block size BlockSize100k (1 to 9, in
// units of 100 000 bytes) into a new buffer of BZip2CompressBufferSize bytes, of
// which the first OutSize hold the data. Raises EBZCompressionError; OutBuf is then
// nullptr.
void BZip2CompressBuf(const void* InBuf, std::int32_t InSize, std::uint8_t*& OutBuf,
                      std::int32_t& OutSize, int BlockSize100k);

// Decompresses one bzip2 stream into a new buffer of at least OutSize bytes, of which
// the first OutSize hold the data. Expected is the first buffer size (0 or less:
// BZip2DecompressStep); the buffer grows by that step while the output does not fit.
// Raises EBZDecompressionError for corrupt or truncated data, an exhausted heap and
// more than Limit bytes of output; OutBuf is then nullptr and OutSize 0. The buffer
// never grows past Limit bytes.
void BZip2DecompressBuf(const void* InBuf, std::int32_t InSize, std::int32_t Expected,
                        std::uint8_t*& OutBuf, std::int32_t& OutSize,
                        std::int32_t Limit = 2147483647);
