// The decompressed content of compressed internal files, kept by their stored bytes.
//
// A table's metadata is a compressed transacted internal file, and every first open
// of the table reads and decompresses it again (zlib's state and window alone are
// 40 KiB of zeroed memory per open). Decompression is a function of the stored bytes
// and the algorithm: content found here for exactly those bytes is what decoding them
// gives, whichever file, session or transaction they came from, so nothing here can
// go stale. Only small contents are kept, the most recently used first.
//
// Thread safety: every call takes the cache's lock.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

class TZDXDecompressedContentCache {
 public:
  static constexpr std::size_t MaxEntries = 32;
  static constexpr std::size_t MaxStoredSize = 16 * 1024;
  static constexpr std::size_t MaxContentSize = 256 * 1024;

  // The content once decoded from Stored with Algorithm, if it is kept.
  std::optional<std::vector<std::uint8_t>> Find(std::uint8_t Algorithm,
                                                std::span<const std::uint8_t> Stored);
  // Keeps Content as what Stored decodes to with Algorithm (too large ones are not kept).
  void Remember(std::uint8_t Algorithm, std::span<const std::uint8_t> Stored,
                const std::vector<std::uint8_t>& Content);
  std::size_t Count();

 private:
  struct TEntry {
    std::uint8_t Algorithm = 0;
    std::vector<std::uint8_t> Stored;
    std::vector<std::uint8_t> Content;
  };
  std::mutex FLock;
  std::list<TEntry> FEntries;  // most recently used first
};

// The one cache of the process.
TZDXDecompressedContentCache& ZDXDecompressedContentCache();
