// TZDXDiskFileView: a read-only view of a whole database file (platform/os/
// FileMapping.h) that its page manager keeps for the scans of every cursor, from
// one query to the next, so that a scan sets up no view and faults in no page the
// scans before it have set up already.
//
// The view shows the file as it is while it lives: writes of this or another process
// show through at once, so no write makes it stale. What it cannot show is a longer
// file, and a shorter one loses pages under it (read as zeros, the view Damaged):
// Hold makes it afresh when the file has grown past it, has become shorter than it,
// or it lost pages; the page manager drops it before it cuts the file and when the
// database closes. A view handed out stays valid while its holder keeps it (shared
// ownership), whatever the keeper does meanwhile; one held past a change of the file
// is for the holder to drop (the scan does at every apply or cancel of a change set).
//
// Each stretch of ChunkBytes of the view is populated (set up in one call) at its
// first use, not at every use. At most MaxPopulatedChunks stay populated: the one
// populated longest ago is taken out of the process's memory when another comes in, so
// that a scan of a large file does not leave the whole file counted as this process's
// resident memory (its pages stay in the system's file cache, and a view still reads
// them: they are mapped again when touched). The keeper also remembers the pages whose image
// passed the checks that depend on nothing but the page number (CheckMappedPage),
// as long as it keeps the view.
//
// Thread safety: none; its page manager uses it under its database's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/os/FileMapping.h"

class TZDXDatabaseFile;

class TZDXDiskFileView {
 public:
  static constexpr std::int64_t ChunkBytes = std::int64_t{1} << 20;
  static constexpr std::size_t MaxPopulatedChunks = 16;

  // The view of the first Size bytes of File (its size now), holding bytes Begin ..
  // End - 1 whole and populated; nullptr when End passes Size or the file gives no
  // view (the caller reads the plain way).
  std::shared_ptr<const os::TFileMapping> Hold(TZDXDatabaseFile& File, std::int64_t Size,
                                               std::int64_t Begin, std::int64_t End);
  // Forgets the view and what was checked of it (its holders keep theirs).
  void Drop();
  bool Kept() const { return FView != nullptr; }
  // How many stretches are populated now.
  std::size_t PopulatedChunks() const { return FPopulatedOrder.size(); }

  // The pages whose number checks passed for the view kept now.
  bool Checked(std::int32_t PageNo) const {
    return PageNo >= 0 && static_cast<std::size_t>(PageNo) < FChecked.size() &&
           FChecked[static_cast<std::size_t>(PageNo)];
  }
  void MarkChecked(std::int32_t PageNo);

 private:
  std::shared_ptr<const os::TFileMapping> FView;
  std::vector<bool> FPopulated;
  std::deque<std::int64_t> FPopulatedOrder;  // the populated stretches, oldest first
  std::vector<bool> FChecked;
};
