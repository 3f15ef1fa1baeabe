/*
 * Wraps libbz2 for in-memory buffers. Compression makes one worst-case buffer and calls
 * BZ2_bzBuffToBuffCompress once. Decompression runs a single bz_stream and grows its malloc'd
 * buffer by BZip2DecompressStep until the stream ends or the limit is reached. On a failure the
 * buffer is freed, OutBuf is left nullptr and the matching error class is raised with libbz2's
 * code.
 */
#include "engine/foundation/ZDXBZip2.h"

#include <bzlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/rtl/Format.h"

namespace {

// OutSize is an int32, so no output buffer may be larger than INT32_MAX bytes.
constexpr std::int64_t kMaxOutput = std::numeric_limits<std::int32_t>::max();

template <typename E>
[[noreturn]] void Raise(int Code) {
  throw E(rtl::Format("error %d", {Code}));
}

}  // namespace

std::int64_t BZip2CompressBufferSize(std::int32_t InSize) {
  // Example: InSize 1000 gives 1010 + 600 = 1610 bytes.
  return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(InSize) * 1.01)) + 600;
}

std::int64_t BZip2DecompressStep(std::int32_t InSize) {
  // Example: InSize 7000 gives (70000 + 65535) / 65536 = 2 steps, so 131072; InSize 100 gives
  // 65536.
  return (std::int64_t{InSize} * 10 + 65535) / 65536 * 65536;
}

void BZip2CompressBuf(const void* InBuf, std::int32_t InSize, std::uint8_t*& OutBuf,
                      std::int32_t& OutSize, int BlockSize100k) {
  OutBuf = nullptr;
  OutSize = 0;
  if (InSize < 0) Raise<EBZCompressionError>(BZ_PARAM_ERROR);
  const std::int64_t size = BZip2CompressBufferSize(InSize);
  // Inputs near INT32_MAX would need a buffer past kMaxOutput, so they fail before anything is
  // allocated.
  if (size > kMaxOutput) Raise<EBZCompressionError>(BZ_OUTBUFF_FULL);
  OutBuf = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
  if (OutBuf == nullptr) Raise<EBZCompressionError>(BZ_MEM_ERROR);
  auto length = static_cast<unsigned int>(size);
  // The last two arguments are verbosity 0 and workFactor 0, which selects libbz2's default work
  // factor.
  const int rc = ::BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(OutBuf), &length,
                                            static_cast<char*>(const_cast<void*>(InBuf)),
                                            static_cast<unsigned int>(InSize), BlockSize100k, 0, 0);
  // Only negative codes are errors; BZ_OK is 0.
  if (rc < 0) {
    std::free(OutBuf);
    OutBuf = nullptr;
    Raise<EBZCompressionError>(rc);
  }
  OutSize = static_cast<std::int32_t>(length);
}

void BZip2DecompressBuf(const void* InBuf, std::int32_t InSize, std::int32_t Expected,
                        std::uint8_t*& OutBuf, std::int32_t& OutSize, std::int32_t Limit) {
  OutBuf = nullptr;
  OutSize = 0;
  if (InSize < 0) Raise<EBZDecompressionError>(BZ_PARAM_ERROR);
  const std::int64_t step = BZip2DecompressStep(InSize);
  // A Limit of 0 or less becomes 1 byte, so the buffer can never be empty because of the limit.
  const std::int64_t limit = std::clamp<std::int64_t>(Limit, 1, kMaxOutput);
  // Example: Expected 0, InSize 100 and Limit 1000 start with 65536 bytes, cut to 1000.
  std::int64_t size = Expected > 0 ? Expected : step;
  if (size > limit) size = limit;
  OutBuf = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
  if (OutBuf == nullptr) Raise<EBZDecompressionError>(BZ_MEM_ERROR);

  // One stream decoded once: when the buffer is full it grows by the step and the
  // decoder goes on where it stopped, instead of starting again from the beginning.
  bz_stream strm{};
  int rc = ::BZ2_bzDecompressInit(&strm, 0, 0);
  // Frees the buffer, ends the stream only if it was initialised, and raises with the given code.
  auto fail = [&](int code, bool started) {
    if (started) ::BZ2_bzDecompressEnd(&strm);
    std::free(OutBuf);
    OutBuf = nullptr;
    Raise<EBZDecompressionError>(code);
  };
  if (rc != BZ_OK) fail(rc, false);
  strm.next_in = static_cast<char*>(const_cast<void*>(InBuf));
  strm.avail_in = static_cast<unsigned int>(InSize);
  strm.next_out = reinterpret_cast<char*>(OutBuf);
  strm.avail_out = static_cast<unsigned int>(size);
  auto total_out = [&] {
    return static_cast<std::int64_t>((std::uint64_t{strm.total_out_hi32} << 32) |
                                     strm.total_out_lo32);
  };
  for (;;) {
    rc = ::BZ2_bzDecompress(&strm);
    if (rc == BZ_STREAM_END) break;
    if (rc != BZ_OK) fail(rc, true);
    // The decoder stops with room left only when the input ran out.
    if (strm.avail_out > 0) fail(BZ_UNEXPECTED_EOF, true);
    // The buffer is full, already at the limit, and the stream has not ended, so the output cannot
    // fit.
    if (size >= limit) fail(BZ_OUTBUFF_FULL, true);
    const std::int64_t grownSize = std::min(size + step, limit);
    auto* grown =
        static_cast<std::uint8_t*>(std::realloc(OutBuf, static_cast<std::size_t>(grownSize)));
    if (grown == nullptr) fail(BZ_MEM_ERROR, true);
    OutBuf = grown;
    size = grownSize;
    // realloc may move the block, so the output pointer is rebuilt from the bytes written so far,
    // and the decoder resumes right after them.
    strm.next_out = reinterpret_cast<char*>(OutBuf + total_out());
    strm.avail_out = static_cast<unsigned int>(size - total_out());
  }
  const std::int64_t total = total_out();
  ::BZ2_bzDecompressEnd(&strm);
  // total never exceeds size, which stays at or below kMaxOutput, so the cast keeps the value.
  OutSize = static_cast<std::int32_t>(total);
}
