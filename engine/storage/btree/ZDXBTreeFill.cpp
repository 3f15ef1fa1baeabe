// TZDXBTree::FillFromSorted: a tree built bottom-up from entries already in its
// order. Each page is written once, in the shape inserts would give it (the same
// header, entries and links), so nothing reading the file can tell the two apart.
#include <cstring>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/btree/ZDXBTree.h"
#include "engine/storage/btree/ZDXPage.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"

namespace {

constexpr std::size_t kFillNodeReferenceSize = ZDXBTreeNodeReferenceSize;

// Entries of EntrySize bytes that a page of DataSize bytes holds.
std::size_t EntriesPerPage(std::size_t DataSize, std::size_t EntrySize) {
  return (DataSize - static_cast<std::size_t>(ZDXBTreePageHeaderSize)) / EntrySize;
}

}  // namespace

std::vector<std::uint8_t> TZDXBTree::FillLevel(
    std::int32_t SessionID, std::size_t Count, bool Leaf,
    const std::function<const std::uint8_t*(std::size_t)>& Entry) {
  const std::size_t keySize = static_cast<std::size_t>(LKeyRef.ShortKeySize());
  const std::size_t entrySize = keySize + (Leaf ? LKeyRef.ReferenceSize() : kFillNodeReferenceSize);
  const std::size_t capacity = EntriesPerPage(LPageManager->PageDataSize(), entrySize);
  const std::size_t pages = (Count + capacity - 1) / capacity;
  // The first Count % pages pages take one entry more than the rest.
  const std::size_t least = Count / pages, fuller = Count % pages;
  std::vector<std::uint8_t> above;
  above.reserve(pages * (keySize + kFillNodeReferenceSize));
  // The page before stays held until the new one is linked to it.
  TZDXBTreePage one(*LPageManager, LKeyRef), other(*LPageManager, LKeyRef);
  std::size_t at = 0;
  for (std::size_t p = 0; p < pages; ++p) {
    TZDXBTreePage& page = p % 2 == 0 ? one : other;
    TZDXBTreePage& before = p % 2 == 0 ? other : one;
    page.Add(SessionID);
    page.MarkDirty();
    page.SetIsLeaf(Leaf);
    page.SetHasKeys(1);
    page.SetKeyPrefixSize(static_cast<std::int32_t>(keySize));
    const std::size_t count = least + (p < fuller ? 1 : 0);
    std::uint8_t* to = page.GetPKey(0);
    for (std::size_t i = 0; i < count; ++i, to += entrySize) std::memcpy(to, Entry(at + i), entrySize);
    page.SetEntryCount(static_cast<std::int32_t>(count));
    at += count;
    if (p > 0) {
      before.SetRightPageNo(page.PageNo());
      page.SetLeftPageNo(before.PageNo());
      before.Put();
    }
    const std::size_t end = above.size();
    above.resize(end + keySize + kFillNodeReferenceSize);
    std::memcpy(above.data() + end, page.GetPKey(0), keySize);
    rtl::WriteLE(above.data() + end + keySize, page.PageNo());
  }
  return above;
}

void TZDXBTree::FillFromSorted(std::int32_t SessionID, std::size_t Count,
                               const std::function<const std::uint8_t*(std::size_t)>& Entry) {
  ++FStamp;
  FLastLeaf.Valid = false;
  const std::size_t keySize = static_cast<std::size_t>(LKeyRef.ShortKeySize());
  const std::size_t leafEntry = keySize + LKeyRef.ReferenceSize();
  const std::size_t nodeEntry = keySize + kFillNodeReferenceSize;
  const std::size_t dataSize = LPageManager->PageDataSize();
  TZDXBTreePage root(*LPageManager, LKeyRef);
  root.Get(SessionID, FRootPageNo);
  if (!root.IsLeaf() || root.EntryCount() != 0) throw EZDXException(ZDXErrBTreeDamagedPage, {FRootPageNo});
  if (Count <= EntriesPerPage(dataSize, leafEntry)) {
    root.MarkDirty();
    std::uint8_t* to = root.GetPKey(0);
    for (std::size_t i = 0; i < Count; ++i, to += leafEntry) std::memcpy(to, Entry(i), leafEntry);
    root.SetEntryCount(static_cast<std::int32_t>(Count));
    return;
  }
  root.Put();
  // Every node entry, the first included, carries its child's first key, as the
  // entries a split moves to a new node do.
  std::vector<std::uint8_t> above = FillLevel(SessionID, Count, true, Entry);
  while (above.size() / nodeEntry > EntriesPerPage(dataSize, nodeEntry)) {
    const std::vector<std::uint8_t> level = std::move(above);
    above = FillLevel(SessionID, level.size() / nodeEntry, false,
                      [&](std::size_t I) { return level.data() + I * nodeEntry; });
  }
  root.Get(SessionID, FRootPageNo);
  root.MarkDirty();
  root.SetIsLeaf(false);
  std::memcpy(root.GetPKey(0), above.data(), above.size());
  root.SetEntryCount(static_cast<std::int32_t>(above.size() / nodeEntry));
}
