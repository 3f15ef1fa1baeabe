/*
 * Compresses and decompresses whole buffers with zlib into malloc blocks that grow as the stream
 * needs, up to at most 2147483647 bytes. Compression raises ECompressionError on failure after
 * freeing its block. Decompression raises nothing and reports failure as a null OutBuf. Both write
 * the text of a failure to a per-thread string that ZlibLastErrorText returns, and zlib's own
 * state comes from calloc and free.
 */
#include "engine/foundation/ZDXZlib.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/rtl/Format.h"

namespace {

// Kept per thread so failures on other threads do not overwrite it. Only failures set it, so a
// success leaves the old text.
thread_local std::string last_error_text;

constexpr std::int64_t kMaxOutput = std::numeric_limits<std::int32_t>::max();

// A null or empty Message falls back to zlib's own text for Code.
void SetLastError(int Code, const char* Message) {
  if (Message == nullptr || *Message == '\0') Message = ::zError(Code);
  last_error_text = rtl::Format("zlib error %d: %s", {Code, Message});
}

// zlib's own blocks: zero-filled general-heap blocks; calloc checks the product.
voidpf ZAlloc(voidpf, uInt Items, uInt Size) {
  return std::calloc(Items, Size);
}
void ZFree(voidpf, voidpf Address) {
  std::free(Address);
}

// zlib's next_in is not const but is only read from, hence the cast. Both callers reject a
// negative InSize before this conversion.
z_stream NewStream(const void* InBuf, std::int32_t InSize) {
  z_stream strm{};
  strm.zalloc = ZAlloc;
  strm.zfree = ZFree;
  strm.opaque = nullptr;
  strm.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
  strm.avail_in = static_cast<uInt>(InSize);
  return strm;
}

// For example, 1000 becomes 1024 and 1024 stays 1024.
std::int64_t RoundUp256(std::int64_t n) {
  return (n + 255) / 256 * 256;
}

}  // namespace

// Allows about ten percent plus 12 bytes over the input, rounded up. For example, InSize 1000
// gives 1112, which rounds to 1280.
std::int64_t ZlibCompressBufferSize(std::int32_t InSize) {
  return RoundUp256(std::int64_t{InSize} + InSize / 10 + 12);
}

// This is the growth step of the decompression block; for example, InSize 300 gives 512.
std::int64_t ZlibDecompressStep(std::int32_t InSize) {
  return RoundUp256(InSize);
}

void ZlibCompressBuf(const void* InBuf, std::int32_t InSize, std::uint8_t*& OutBuf,
                     std::int32_t& OutSize, int Level) {
  OutBuf = nullptr;
  OutSize = 0;
  // Frees the block, zeroes both outputs and raises. The exception carries only the code, and the
  // message goes to the last-error text.
  auto fail = [&](int code, const char* message) {
    SetLastError(code, message);
    std::free(OutBuf);
    OutBuf = nullptr;
    OutSize = 0;
    throw ECompressionError(rtl::Format("error %d", {code}));
  };
  if (InSize < 0) fail(Z_STREAM_ERROR, "negative input size");
  std::int64_t size = ZlibCompressBufferSize(InSize);
  // The estimate passes the cap for inputs above roughly 1.95 billion bytes, and those fail here.
  if (size > kMaxOutput) fail(Z_BUF_ERROR, "output larger than 2147483647 bytes");
  OutBuf = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
  if (OutBuf == nullptr) fail(Z_MEM_ERROR, nullptr);

  z_stream strm = NewStream(InBuf, InSize);
  strm.next_out = OutBuf;
  strm.avail_out = static_cast<uInt>(size);
  // Window 15 and memory level 8 give a zlib-wrapped stream, which is the format inflateInit in
  // ZlibDecompressBuf reads.
  int rc = ::deflateInit2(&strm, Level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) fail(rc, strm.msg);
  for (;;) {
    rc = ::deflate(&strm, Z_FINISH);
    if (rc == Z_STREAM_END) break;
    // deflate returns before Z_STREAM_END when the block is full. The block then grows by 256
    // bytes, unless that growth would pass the cap.
    if (rc < 0 || size + 256 > kMaxOutput) {
      // The message is copied before deflateEnd ends the stream, so fail still has readable text.
      const std::string message = strm.msg != nullptr ? strm.msg : "";
      ::deflateEnd(&strm);
      fail(rc < 0 ? rc : Z_BUF_ERROR, message.c_str());
    }
    auto* grown =
        static_cast<std::uint8_t*>(std::realloc(OutBuf, static_cast<std::size_t>(size + 256)));
    if (grown == nullptr) {
      ::deflateEnd(&strm);
      fail(Z_MEM_ERROR, nullptr);
    }
    OutBuf = grown;
    size += 256;
    // realloc may move the block, so next_out is rebuilt from total_out.
    strm.next_out = OutBuf + strm.total_out;
    strm.avail_out = 256;
  }
  const auto total = static_cast<std::int64_t>(strm.total_out);
  rc = ::deflateEnd(&strm);
  if (rc != Z_OK) fail(rc, nullptr);
  // Shrinks the block to the bytes actually written.
  if (total < size) {
    // A failed shrink leaves the larger block, which is still correct.
    if (auto* shrunk =
            static_cast<std::uint8_t*>(std::realloc(OutBuf, static_cast<std::size_t>(total))))
      OutBuf = shrunk;
  }
  OutSize = static_cast<std::int32_t>(total);
}

// Expected, when positive, sets the first block size. The block then grows by the step until the
// stream ends or Limit is reached. For example, with InSize 300, Expected 0 and Limit 1000, the
// block is 512 bytes and then 1000, and a stream still running at 1000 fails.
void ZlibDecompressBuf(const void* InBuf, std::int32_t InSize, std::int32_t Expected,
                       std::uint8_t*& OutBuf, std::int32_t& OutSize, std::int32_t Limit) {
  OutBuf = nullptr;
  OutSize = 0;
  if (InSize < 0) {
    SetLastError(Z_STREAM_ERROR, "negative input size");
    return;
  }
  const std::int64_t step = ZlibDecompressStep(InSize);
  // A Limit below 1 counts as 1, so a zero Limit cannot produce a zero-size block.
  const std::int64_t limit = std::clamp<std::int64_t>(Limit, 1, kMaxOutput);
  std::int64_t size = Expected > 0 ? Expected : step;
  if (size > limit) size = limit;
  OutBuf = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
  if (OutBuf == nullptr) {
    SetLastError(Z_MEM_ERROR, nullptr);
    return;
  }
  z_stream strm = NewStream(InBuf, InSize);
  strm.next_out = OutBuf;
  strm.avail_out = static_cast<uInt>(size);
  int rc = ::inflateInit(&strm);
  bool ok = rc == Z_OK;
  if (!ok) SetLastError(rc, strm.msg);
  while (ok) {
    rc = ::inflate(&strm, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc < 0 || rc == Z_NEED_DICT) {
      // Z_BUF_ERROR here means the input ended before the stream did.
      SetLastError(rc == Z_NEED_DICT ? Z_DATA_ERROR : rc,
                   rc == Z_NEED_DICT   ? "preset dictionary needed"
                   : rc == Z_BUF_ERROR ? "unexpected end of data"
                                       : strm.msg);
      ok = false;
      break;
    }
    // The block has reached the limit while the stream has not ended.
    if (size >= limit) {
      SetLastError(Z_BUF_ERROR, ("output larger than " + std::to_string(limit) + " bytes").c_str());
      ok = false;
      break;
    }
    const std::int64_t grownSize = std::min(size + step, limit);
    auto* grown =
        static_cast<std::uint8_t*>(std::realloc(OutBuf, static_cast<std::size_t>(grownSize)));
    if (grown == nullptr) {
      SetLastError(Z_MEM_ERROR, nullptr);
      ok = false;
      break;
    }
    OutBuf = grown;
    strm.next_out = OutBuf + strm.total_out;
    // Only the newly added bytes are open for output.
    strm.avail_out = static_cast<uInt>(grownSize - size);
    size = grownSize;
  }
  if (ok) {
    // A clean end still fails if inflateEnd reports an error. On the failure path inflateEnd is
    // called only to free the stream.
    rc = ::inflateEnd(&strm);
    if (rc < 0) {
      SetLastError(rc, nullptr);
      ok = false;
    }
  } else {
    ::inflateEnd(&strm);
  }
  const auto total = static_cast<std::int64_t>(strm.total_out);
  // A stream that decodes to nothing counts as a failure with the text no data, so OutBuf is never
  // returned holding zero bytes.
  if (!ok || total == 0) {
    if (ok) SetLastError(Z_DATA_ERROR, "no data");
    std::free(OutBuf);
    OutBuf = nullptr;
    return;
  }
  if (total < size) {
    if (auto* shrunk =
            static_cast<std::uint8_t*>(std::realloc(OutBuf, static_cast<std::size_t>(total))))
      OutBuf = shrunk;
  }
  OutSize = static_cast<std::int32_t>(total);
}

// Returns the text of this thread's most recent failure, which is empty until a failure occurs.
const std::string& ZlibLastErrorText() {
  return last_error_text;
}
