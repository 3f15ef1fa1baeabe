// ZDXPPM: the engine's own PPM compressor, the third codec behind CompressBuffer and
// DecompressBuffer. A buffer is coded as a 4-byte little-endian header (model order - 1 in
// bits 0-3, model memory in MB - 1 in bits 4-11, 6 in bits 12-15, 0 above) followed by the
// range coder's bytes. The level 1 to 9 picks model order and model memory; every buffer is
// coded by a model of its own started from the initial state, so each decodes on its own.
//
// Thread safety: the functions may be called from any number of threads at once; each call
// builds its own model, and the output never depends on other calls. The model's memory is
// kept by the thread from one call to the next (ZDXPPMMemory.h), the long stretches a call
// wrote given back to the system after it.
#pragma once

#include <cstddef>
#include <cstdint>

// Compresses InSize bytes. OutBuf receives a general-heap block (free it with std::free) of
// exactly OutSize bytes. Levels below 1 count as 1, above 9 as 9. Raises rtl::Exception
// "PPM Compression error" when no output could be produced (the model memory included),
// std::bad_alloc when the heap cannot hold the output.
void PPMCompressBuf(const std::uint8_t* InBuf, std::int32_t InSize, std::uint8_t*& OutBuf,
                    std::int32_t& OutSize, std::int32_t Level);

// Decompresses InSize bytes. OutSize must hold the expected size on entry (else rtl::Exception
// "PPM DecpmpressBuf: OutSize must be set"); OutBuf then receives a general-heap block of that
// size and OutSize the count of bytes decoded. A header not of this coder, a model memory that
// cannot be had, a damaged stream, nothing decoded or more decoded than expected raise
// rtl::Exception "PPM Decompression error" and leave OutBuf nullptr.
void PPMDecompressBuf(const std::uint8_t* InBuf, std::int32_t InSize, std::uint8_t*& OutBuf,
                      std::int32_t& OutSize);

// Gives the model memory the calling thread keeps between calls back to the system.
void PPMReleaseModelMemory();

// The coding runs behind the two functions. PPMEncode appends the header and the code
// bytes of InSize bytes to Output, or raises "PPM Compression error" when the model memory
// cannot be had. PPMDecode decodes a whole stream into at most Capacity
// bytes, giving their count in Decoded (0 for an empty buffer); it answers false for a header
// not of this coder, a model memory that cannot be had, a damaged stream or data that would
// decode to more than Capacity bytes. Other failures of the heap raise std::bad_alloc.
class TPPMOutput;
void PPMEncode(const std::uint8_t* InBuf, std::size_t InSize, TPPMOutput& Output,
               std::int32_t Level);
bool PPMDecode(const std::uint8_t* InBuf, std::size_t InSize, std::uint8_t* OutBuf,
               std::size_t Capacity, std::size_t& Decoded);
