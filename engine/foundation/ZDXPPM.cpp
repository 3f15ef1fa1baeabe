/*
 * Compresses and decompresses whole buffers with the PPM model and range coder. PPMEncode writes a
 * 4-byte header packing model order, model memory and a variant tag, then codes every byte and a
 * closing end-of-data symbol. PPMDecode reads the header back, builds a model of the same order
 * and memory, and decodes until end of data, a damaged stream or a full buffer. The Buf functions
 * adapt both to int32 sizes and heap blocks, turning failures into rtl::Exception. Model memory is
 * taken per call and handed back when its optional goes out of scope.
 */
#include "engine/foundation/ZDXPPM.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "engine/foundation/ZDXPPMMemory.h"
#include "engine/foundation/ZDXPPMModel.h"
#include "engine/foundation/ZDXPPMRangeCoder.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Exception.h"

namespace {

constexpr int kLevelOrder[9] = {2, 3, 4, 5, 7, 8, 10, 13, 16};
constexpr int kLevelMemoryMB[9] = {2, 3, 7, 16, 22, 25, 40, 100, 100};
// Occupies header bits 12-15; the decoder rejects any header whose bits from 12 up differ from it.
constexpr std::uint32_t kVariant = 'G' - 'A';
constexpr std::uint32_t kMB = 1048576;

}  // namespace

void PPMEncode(const std::uint8_t* InBuf, std::size_t InSize, TPPMOutput& Output,
               std::int32_t Level) {
  // Out-of-range levels are clamped, e.g. Level 0 gives order 2 with 2 MB, Level 12 gives order 16
  // with 100 MB.
  const int index = std::clamp(Level, 1, 9) - 1;
  const int order = kLevelOrder[index];
  const int memoryMB = kLevelMemoryMB[index];
  // Level 5: order 7, 22 MB, so header = 6 | 21 << 4 | 6 << 12 = 24918; order - 1 (at most 15)
  // fits 4 bits and memory - 1 (at most 99) fits 8.
  const std::uint32_t header = static_cast<std::uint32_t>(order - 1) |
                               (static_cast<std::uint32_t>(memoryMB - 1) << 4) | (kVariant << 12);
  std::uint8_t headerBytes[4];
  rtl::WriteLE<std::uint32_t>(headerBytes, header);
  for (std::uint8_t b : headerBytes) Output.Put(b);

  // Without its model memory the coder produces no output at all: that is the compressor's
  // own failure, not an exhausted heap of the caller's.
  std::optional<TPPMModelMemory> memory;
  try {
    memory.emplace(static_cast<std::uint32_t>(memoryMB) * kMB);
  } catch (const std::bad_alloc&) {
    throw rtl::Exception("PPM Compression error");
  }
  TPPMModel model(memory->Allocator(), order);
  TPPMRangeEncoder coder(Output);
  for (std::size_t i = 0; i < InSize; i++) model.EncodeSymbol(coder, InBuf[i]);
  // The end-of-data symbol lets the decoder stop without a stored length.
  model.EncodeSymbol(coder, TPPMModel::kEndOfData);
  coder.Flush();
}

bool PPMDecode(const std::uint8_t* InBuf, std::size_t InSize, std::uint8_t* OutBuf,
               std::size_t Capacity, std::size_t& Decoded) {
  Decoded = 0;
  if (InSize < 4) return false;
  const std::uint32_t header = rtl::ReadLE<std::uint32_t>(InBuf);
  if ((header >> 12) != kVariant) return false;
  const int order = static_cast<int>(header & 15) + 1;
  // Up to 256 MB can be asked for here; a block the heap cannot give makes the decode answer
  // false.
  const std::uint32_t memoryMB = ((header >> 4) & 255) + 1;

  std::optional<TPPMModelMemory> memory;
  try {
    memory.emplace(memoryMB * kMB);
  } catch (const std::bad_alloc&) {
    return false;
  }
  TPPMRangeDecoder coder(InBuf + 4, InSize - 4);
  TPPMModel model(memory->Allocator(), order);
  // Counted in a local: Decoded could be any byte written to OutBuf, so it was read and
  // stored again around every symbol.
  std::size_t decoded = 0;
  for (;;) {
    const int symbol = model.DecodeSymbol(coder);
    // When the buffer is full one more symbol is still decoded: end of data succeeds, any further
    // byte means the data exceeds Capacity and fails.
    if (symbol < 0 || decoded == Capacity) {
      Decoded = decoded;
      return symbol == TPPMModel::kEndOfData;
    }
    OutBuf[decoded++] = static_cast<std::uint8_t>(symbol);
  }
}

void PPMCompressBuf(const std::uint8_t* InBuf, std::int32_t InSize, std::uint8_t*& OutBuf,
                    std::int32_t& OutSize, std::int32_t Level) {
  OutBuf = nullptr;
  OutSize = 0;
  if (InSize < 0 || (InSize > 0 && InBuf == nullptr)) throw rtl::Exception("PPM Compression error");
  // The first guess of the output size; incompressible data makes the block grow past it.
  TPPMOutput output(static_cast<std::size_t>(InSize) + InSize / 20 + 50);
  try {
    PPMEncode(InBuf, static_cast<std::size_t>(InSize), output, Level);
  } catch (const std::bad_alloc&) {
    // Heap exhaustion passes through unchanged; only other standard exceptions become the
    // compression error.
    throw;
  } catch (const std::exception&) {
    throw rtl::Exception("PPM Compression error");
  }
  // OutSize is int32, so larger output cannot be reported.
  if (output.Size() == 0 || output.Size() > static_cast<std::size_t>(INT32_MAX))
    throw rtl::Exception("PPM Compression error");
  OutSize = static_cast<std::int32_t>(output.Size());
  OutBuf = output.Release();
}

void PPMReleaseModelMemory() { TPPMModelMemory::ReleaseKept(); }

void PPMDecompressBuf(const std::uint8_t* InBuf, std::int32_t InSize, std::uint8_t*& OutBuf,
                      std::int32_t& OutSize) {
  if (OutSize <= 0) throw rtl::Exception("PPM DecpmpressBuf: OutSize must be set");
  OutBuf = nullptr;
  auto* out = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(OutSize), 1));
  if (out == nullptr) throw std::bad_alloc();
  std::size_t decoded = 0;
  bool ok = false;
  try {
    ok = InBuf != nullptr && InSize > 0 &&
         PPMDecode(InBuf, static_cast<std::size_t>(InSize), out, static_cast<std::size_t>(OutSize),
                   decoded);
  } catch (...) {
    // The block is freed before rethrowing so it is not lost.
    std::free(out);
    throw;
  }
  // An empty result counts as failure even when the stream decoded cleanly.
  if (!ok || decoded == 0) {
    std::free(out);
    OutSize = 0;
    throw rtl::Exception("PPM Decompression error");
  }
  OutBuf = out;
  OutSize = static_cast<std::int32_t>(decoded);
}
