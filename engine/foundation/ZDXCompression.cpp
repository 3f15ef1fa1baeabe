/*
 * Wraps the zlib, bzip2 and PPM codecs behind boolean compress and decompress calls, chosen by a
 * TZDXCompressionAlgorithm value. Every exception a codec raises is caught, and once a codec has
 * run, a failure frees any partial output with std::free and leaves OutBuf null and OutSize zero.
 * Failure texts go into one process-wide string guarded by a mutex, which GetCompressionErrorText
 * copies out. The next recorded failure overwrites that string, and a success does not clear it.
 */
#include "engine/foundation/ZDXCompression.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "engine/foundation/ZDXBZip2.h"
#include "engine/foundation/ZDXPPM.h"
#include "engine/foundation/ZDXZlib.h"

// Indexed by the enum value, so the order must follow TZDXCompressionAlgorithm; error texts and
// CompressionAlgorithmFromName both look names up by position.
const char* const CompressionAlgorithmNames[4] = {"NONE", "ZLIB", "BZIP", "PPM"};

namespace {

// The lock and the text are function-local statics, so they are created on first use.
std::mutex& ErrorTextLock() {
  static std::mutex lock;
  return lock;
}

std::string& ErrorText() {
  static std::string text;
  return text;
}

// All writers and GetCompressionErrorText take the same lock, so a reader never sees a
// half-assigned string.
void SetCompressionErrorText(std::string Text) {
  std::lock_guard<std::mutex> guard(ErrorTextLock());
  ErrorText() = std::move(Text);
}

void SetCompressionErrorText(const std::string& Codec, const std::exception& E) {
  SetCompressionErrorText(Codec + ": " + E.what());
}

// Sets the out-parameters to the failure state; std::free does nothing when OutBuf is null.
void Discard(std::uint8_t*& OutBuf, std::int32_t& OutSize) {
  std::free(OutBuf);
  OutBuf = nullptr;
  OutSize = 0;
}

// The PPM codec raises on every failure; the dispatch below turns that into False.
bool PPMCompress(const void* InBuf, std::int32_t InSize, std::uint8_t*& OutBuf,
                 std::int32_t& OutSize, std::uint8_t Mode) {
  PPMCompressBuf(static_cast<const std::uint8_t*>(InBuf), InSize, OutBuf, OutSize, Mode);
  return true;
}

bool PPMDecompress(const void* InBuf, std::int32_t InSize, std::uint8_t*& OutBuf,
                   std::int32_t& OutSize) {
  PPMDecompressBuf(static_cast<const std::uint8_t*>(InBuf), InSize, OutBuf, OutSize);
  return true;
}

}  // namespace

bool CompressBuffer(TZDXCompressionAlgorithm Alg, std::uint8_t Mode, const void* InBuf,
                    std::int32_t InSize, std::uint8_t*& OutBuf, std::int32_t& OutSize) {
  // Reset first, so that even the early return leaves no stale pointer for the caller to free.
  OutBuf = nullptr;
  OutSize = 0;
  if (Alg == acaNone || InSize <= 0 || InBuf == nullptr) return false;
  bool ok = false;
  try {
    switch (Alg) {
      case acaZLIB:
        ZlibCompressBuf(InBuf, InSize, OutBuf, OutSize, Mode);
        ok = true;
        break;
      case acaBZIP:
        BZip2CompressBuf(InBuf, InSize, OutBuf, OutSize, Mode);
        ok = true;
        break;
      case acaPPM:
        ok = PPMCompress(InBuf, InSize, OutBuf, OutSize, Mode);
        break;
      default:
        break;
    }
  } catch (const EZlibError&) {
    SetCompressionErrorText(ZlibLastErrorText());
    ok = false;
  } catch (const std::exception& e) {
    SetCompressionErrorText(CompressionAlgorithmNames[Alg], e);
    ok = false;
  } catch (...) {
    ok = false;
  }
  // A codec that reports success but writes no bytes is treated as a failure.
  if (ok && OutSize > 0) return true;
  Discard(OutBuf, OutSize);
  return false;
}

bool DecompressBuffer(TZDXCompressionAlgorithm Alg, const void* InBuf, std::int32_t InSize,
                      std::uint8_t*& OutBuf, std::int32_t& OutSize) {
  // Returns before OutBuf and OutSize are touched, so on this path they keep the caller's values.
  if (Alg == acaNone || InSize <= 0 || InBuf == nullptr) return false;
  // OutSize is an in-out argument: its incoming value is the expected decompressed size, which is
  // read here before it is reset.
  const std::int32_t expected = OutSize;
  OutBuf = nullptr;
  OutSize = 0;
  bool ok = false;
  try {
    switch (Alg) {
      case acaZLIB:
        ZlibDecompressBuf(InBuf, InSize, expected, OutBuf, OutSize);
        ok = OutSize > 0;
        if (!ok) SetCompressionErrorText(ZlibLastErrorText());
        break;
      case acaBZIP:
        BZip2DecompressBuf(InBuf, InSize, expected, OutBuf, OutSize);
        ok = true;
        break;
      case acaPPM:
        // PPM receives the expected size through OutSize itself.
        OutSize = expected;
        ok = PPMDecompress(InBuf, InSize, OutBuf, OutSize);
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    SetCompressionErrorText(CompressionAlgorithmNames[Alg], e);
    ok = false;
  } catch (...) {
    ok = false;
  }
  if (ok && OutSize > 0) return true;
  Discard(OutBuf, OutSize);
  return false;
}

bool DecompressBufferAtMost(TZDXCompressionAlgorithm Alg, const void* InBuf, std::int32_t InSize,
                            std::int32_t Limit, std::uint8_t*& OutBuf, std::int32_t& OutSize) {
  OutBuf = nullptr;
  OutSize = 0;
  // Limit caps the output size; zlib and bzip2 get 0 as the expected size and receive the cap
  // separately.
  if (Alg == acaNone || InSize <= 0 || InBuf == nullptr || Limit <= 0) return false;
  bool ok = false;
  try {
    switch (Alg) {
      case acaZLIB:
        ZlibDecompressBuf(InBuf, InSize, 0, OutBuf, OutSize, Limit);
        ok = OutSize > 0;
        if (!ok) SetCompressionErrorText(ZlibLastErrorText());
        break;
      case acaBZIP:
        BZip2DecompressBuf(InBuf, InSize, 0, OutBuf, OutSize, Limit);
        ok = true;
        break;
      case acaPPM: {
        // A stream that does not fit is decoded again from its start: at most about
        // twice the work of one decoding into a buffer of the final size.
        constexpr std::int32_t kFirstCapacity = 65536;
        // For Limit = 200000, the capacities tried are 65536, 131072 and 200000; if the
        // 200000-byte buffer also fills, the decode fails.
        std::int32_t capacity = std::min(Limit, kFirstCapacity);
        for (;;) {
          std::size_t decoded = 0;
          auto* out = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(capacity)));
          // An allocation failure throws bad_alloc, which the std::exception handler below
          // records.
          if (out == nullptr) throw std::bad_alloc();
          // Stored in OutBuf before decoding, so that an exception from PPMDecode still leaves the
          // buffer for the final Discard to free.
          OutBuf = out;
          if (PPMDecode(static_cast<const std::uint8_t*>(InBuf), static_cast<std::size_t>(InSize),
                        out, static_cast<std::size_t>(capacity), decoded)) {
            OutSize = static_cast<std::int32_t>(decoded);
            // A stream that decodes to zero bytes counts as a failure.
            ok = decoded > 0;
            break;
          }
          Discard(OutBuf, OutSize);
          // Only a full buffer may mean the stream goes on; else it is damaged.
          if (decoded < static_cast<std::size_t>(capacity) || capacity == Limit) break;
          // Doubling in 64 bits keeps a capacity above 2^30 from overflowing before it is capped
          // at Limit.
          capacity = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{capacity} * 2, Limit));
        }
        if (!ok) SetCompressionErrorText("PPM: PPM Decompression error");
        break;
      }
      default:
        break;
    }
  } catch (const std::exception& e) {
    SetCompressionErrorText(CompressionAlgorithmNames[Alg], e);
    ok = false;
  } catch (...) {
    ok = false;
  }
  if (ok && OutSize > 0) return true;
  Discard(OutBuf, OutSize);
  return false;
}

// Matching ignores case for ASCII letters only, and any name not in the table maps to acaNone.
TZDXCompressionAlgorithm CompressionAlgorithmFromName(const std::string& Name) {
  std::string upper = Name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (int i = 0; i < 4; ++i)
    if (upper == CompressionAlgorithmNames[i]) return static_cast<TZDXCompressionAlgorithm>(i);
  return acaNone;
}

// Copies the most recent failure text recorded by any thread.
void GetCompressionErrorText(std::string& Text) {
  std::lock_guard<std::mutex> guard(ErrorTextLock());
  Text = ErrorText();
}
