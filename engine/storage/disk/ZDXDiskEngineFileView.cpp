#include "engine/storage/disk/ZDXDiskEngineFileView.h"

#include <algorithm>

#include "engine/storage/disk/ZDXDiskEngineDatabaseFile.h"

std::shared_ptr<const os::TFileMapping> TZDXDiskFileView::Hold(TZDXDatabaseFile& File,
                                                               std::int64_t Size,
                                                               std::int64_t Begin,
                                                               std::int64_t End) {
  if (Begin < 0 || End <= Begin || End > Size) return nullptr;
  // A view longer than the file reaches pages it lost; one that lost pages once
  // would mark every reader Damaged; one shorter than the asked range is made
  // afresh over the whole file as it is now.
  if (FView && (FView->Damaged() || FView->Length() > Size || FView->Length() < End)) Drop();
  if (!FView) {
    std::unique_ptr<os::TFileMapping> view = File.MapForReading(0, Size);
    if (!view) return nullptr;
    FView = std::move(view);
    FPopulated.assign(static_cast<std::size_t>((Size + ChunkBytes - 1) / ChunkBytes), false);
  }
  const std::int64_t firstChunk = Begin / ChunkBytes;
  for (std::int64_t chunk = firstChunk; chunk * ChunkBytes < End; ++chunk) {
    const auto at = static_cast<std::size_t>(chunk);
    if (FPopulated[at]) continue;
    FView->Populate(chunk * ChunkBytes, ChunkBytes);
    FPopulated[at] = true;
    FPopulatedOrder.push_back(chunk);
  }
  // The stretches of this request stay populated: they go to the back instead.
  const std::int64_t lastChunk = (End - 1) / ChunkBytes;
  for (std::size_t passed = 0; FPopulatedOrder.size() > MaxPopulatedChunks && passed < FPopulatedOrder.size();) {
    const std::int64_t chunk = FPopulatedOrder.front();
    FPopulatedOrder.pop_front();
    if (chunk >= firstChunk && chunk <= lastChunk) {
      FPopulatedOrder.push_back(chunk);
      ++passed;
      continue;
    }
    FView->Unpopulate(chunk * ChunkBytes, ChunkBytes);
    FPopulated[static_cast<std::size_t>(chunk)] = false;
  }
  return FView;
}

void TZDXDiskFileView::Drop() {
  FView.reset();
  FPopulated.clear();
  FPopulatedOrder.clear();
  FChecked.clear();
}

void TZDXDiskFileView::MarkChecked(std::int32_t PageNo) {
  if (PageNo < 0 || !FView) return;
  const auto at = static_cast<std::size_t>(PageNo);
  if (at >= FChecked.size()) FChecked.resize(std::max(at + 1, 2 * FChecked.size()), false);
  FChecked[at] = true;
}
