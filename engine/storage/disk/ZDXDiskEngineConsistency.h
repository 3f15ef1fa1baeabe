// Page accounting of a database file: every page is either free in the
// free-space maps or reached from the file's own structures, and no page is
// both, or reached twice.
//
// Reached are the system directory (page 2), the active-session list and the
// table list, and for every listed table its three internal files, the trees of
// its record page index, BLOB page index and indexes, its record pages, and its
// shared BLOB pages and BLOB page chains, and the pages this connection took ahead
// for its next allocations. Map pages (PFS, EAM) are neither.
//
// For integrity checks and tests: it reads the committed state through the system
// session -2, so no session should hold changes not yet applied. Errors of a
// damaged structure propagate.
//
// Thread safety: takes the database object's lock for the whole walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TZDXDiskDatabaseData;

struct TZDXPageAccounting {
  std::int32_t TotalPageCount = 0;
  // In use in the maps, reached by nothing.
  std::vector<std::int32_t> Leaked;
  // Reached, but free in the maps (or past the end of the file).
  std::vector<std::int32_t> ReachedButFree;
  // Reached more than once.
  std::vector<std::int32_t> ReachedTwice;

  bool Sound() const { return Leaked.empty() && ReachedButFree.empty() && ReachedTwice.empty(); }
  // The three lists in words, for a failed check.
  std::string Describe() const;
};

// 20907 and the structures' own errors; the database must be open.
TZDXPageAccounting CheckPageAccounting(TZDXDiskDatabaseData& Database);

class TZDXDiskPageManager;
// The pages of a transacted internal file's chain from StartPageNo, read through
// SessionID; a page met twice ends the walk (and is listed twice).
std::vector<std::int32_t> InternalFileChainPages(TZDXDiskPageManager& PageManager,
                                                 std::int32_t SessionID, std::int32_t StartPageNo,
                                                 std::uint16_t PageType);
