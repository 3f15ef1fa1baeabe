#include "engine/storage/btree/ZDXBTreeRecordIndex.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <typeinfo>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/btree/ZDXBTreePage.h"
#include "engine/storage/btree/ZDXBTreeRecordIndexKeyNumbers.h"
#include "engine/storage/btree/ZDXPage.h"
#include "engine/storage/values/ZDXStorageErrors.h"

namespace {

// The most bytes an index build holds to gather and sort its entries in memory.
std::atomic<std::size_t> SortedBuildBytes{std::size_t{64} << 20};

constexpr TZDXBTreePositionErrors kRecordIndexErrors{
    ZDXErrBTreeRecordNextEmptyPath, ZDXErrBTreeRecordNextNoPage, ZDXErrBTreeRecordNextEmptyPath,
    ZDXErrBTreeRecordPriorNoPage, ZDXErrBTreeRecordReadEmptyPath};

struct RecordRef {
  explicit RecordRef(const TZDXPageItemID& ID) { WritePageItemID(bytes, ID); }
  std::uint8_t bytes[ZDXPageItemIDSize];
};

// Narrows the key reference's comparisons for one operation and puts them back
// on every way out.
class CompareScope {
 public:
  explicit CompareScope(TZDXRecordKeyRef& Key) : key_(Key) {}
  ~CompareScope() {
    key_.SetCompareFieldCount(key_.PartCount());
    if (partial_) key_.SetPartialCompare(partial_, false);
  }
  CompareScope(const CompareScope&) = delete;
  CompareScope& operator=(const CompareScope&) = delete;
  void Narrow(std::int32_t FieldCount) { key_.SetCompareFieldCount(FieldCount); }
  void Partial(const std::uint8_t* RecordBuffer, bool PartialCompare) {
    partial_ = RecordBuffer;
    key_.SetPartialCompare(RecordBuffer, PartialCompare);
  }

 private:
  TZDXRecordKeyRef& key_;
  const std::uint8_t* partial_ = nullptr;
};

// The entries (short key, record reference) a sorted build gathers, held with the
// order it sorts them into (four bytes an entry) within one budget of bytes. The
// entries sit in blocks that are never moved, so gathering does not copy them: a
// growing vector held its old and its new buffer at once and up to twice what it
// used, which with the order array let a build reach about 2.5 times its limit. A
// block is granted only when the budget takes it together with the order of every
// entry it holds, so the entries gathered can always be sorted within it. Beside
// the budget: a pointer for each block.
class TSortedBuildEntries {
 public:
  TSortedBuildEntries(std::size_t EntrySize, std::size_t Budget) : entrySize_(EntrySize) {
    // Blocks of at most 1 MiB, or less when the budget is small, and a power of two
    // entries each, so that finding an entry's block takes a shift.
    constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    const std::size_t perEntry = EntrySize + sizeof(std::uint32_t);
    while ((std::size_t{2} << shift_) * EntrySize <= kBlockBytes &&
           (std::size_t{2} << shift_) * perEntry <= Budget)
      ++shift_;
    // The references of the order array count entries in 32 bits.
    maxBlocks_ = std::min(Budget / ((std::size_t{1} << shift_) * perEntry),
                          std::size_t{UINT32_MAX} >> shift_);
  }
  TSortedBuildEntries(const TSortedBuildEntries&) = delete;
  TSortedBuildEntries& operator=(const TSortedBuildEntries&) = delete;

  // Room for one more entry of EntrySize bytes, or nullptr when the budget cannot
  // take it.
  std::uint8_t* Add() {
    if (count_ == blocks_.size() << shift_) {
      if (blocks_.size() == maxBlocks_) return nullptr;
      blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(entrySize_ << shift_));
    }
    return Entry(count_++);
  }
  std::uint32_t Count() const { return static_cast<std::uint32_t>(count_); }
  std::uint8_t* Entry(std::size_t I) const {
    return blocks_[I >> shift_].get() + (I & ((std::size_t{1} << shift_) - 1)) * entrySize_;
  }

 private:
  std::size_t entrySize_;
  unsigned shift_ = 0;
  std::size_t maxBlocks_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::size_t count_ = 0;
};

}  // namespace

TZDXBTreeRecordIndex::TZDXBTreeRecordIndex(TZDXIndexHost* Host) : TZDXIndex(Host) {}

std::size_t TZDXBTreeRecordIndex::SetSortedBuildLimit(std::size_t Bytes) {
  return SortedBuildBytes.exchange(Bytes);
}

TZDXBTreeRecordIndex::~TZDXBTreeRecordIndex() = default;

void TZDXBTreeRecordIndex::Prepare() {
  const TZDXFieldDefs* fields = FHost->IndexFieldDefs();
  if (fields == nullptr) throw EZDXException(ZDXErrBTreeNoFieldManager);
  auto key = std::make_unique<TZDXRecordKeyRef>();
  key->Assign(FIndexDef, fields, this);
  key->SetReferenceSize(ZDXPageItemIDSize);
  TZDXPageManager* pages = FHost->GetPageManager(*this);
  if (pages == nullptr) throw EZDXException(ZDXErrBTreeNoFieldManager);
  CheckBTreeKeyFits(pages->PageDataSize(), key->ShortKeySize(), ZDXPageItemIDSize);
  auto tree = std::make_unique<TZDXBTree>(*pages, *key, kRecordIndexErrors);
  tree->SetRootPageNo(FIndexDef.RootPageNo());
  FTree = std::move(tree);
  FCompareKey1.reset();
  FCompareKey2.reset();
  FKeyRef = std::move(key);
}

std::int32_t TZDXBTreeRecordIndex::RootOrRaise(const TZDXError& Error) const {
  if (!FTree || FTree->RootPageNo() == -1) throw EZDXException(Error);
  return FTree->RootPageNo();
}

void TZDXBTreeRecordIndex::MakeKey(const std::uint8_t* RecordBuffer, std::uint8_t* Key) {
  if (RecordBuffer == nullptr) throw EZDXException(ZDXErrBTreeRecordForIndex);
  FKeyRef->MakeShortKeyFromRecordBuffer(RecordBuffer, Key);
}

std::int32_t TZDXBTreeRecordIndex::RecordBufferSize() const {
  return FHost->RecordBufferSize();
}

bool TZDXBTreeRecordIndex::ReadRecord(std::int32_t SessionID, const std::uint8_t* RecordReference,
                                      std::uint8_t* RecordBuffer) {
  TZDXNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordID = ReadPageItemID(RecordReference);
  info.RecordBuffer = RecordBuffer;
  FHost->ReadRecord(SessionID, info);
  return info.GetRecordResult == grrOK;
}

// ---------------------------------------------------------------------------
// Creating, opening and dropping

void TZDXBTreeRecordIndex::CreateIndex(std::int32_t SessionID, TZDXIndexDef& aIndexDef,
                                       bool AddTableRecords) {
  TZDXIndex::CreateIndex(SessionID, aIndexDef, AddTableRecords);
  FIndexDef.SetRootPageNo(-1);
  Prepare();
  FTree->CreateRoot(SessionID);
  aIndexDef.SetRootPageNo(FTree->RootPageNo());
  FIndexDef.SetRootPageNo(FTree->RootPageNo());
  if (AddTableRecords) FillFromTable(SessionID);
}

void TZDXBTreeRecordIndex::FillFromTable(std::int32_t SessionID) {
  // Every record the table holds, in physical order. A unique or primary index
  // refuses a key it holds twice (NULL parts compare equal) as an insert does;
  // the caller cancels the session's page changes, so a partly built tree goes.
  TZDXKeyBuffer record(
      MemoryManager.AllocMemAs<std::uint8_t>(std::max(FHost->RecordBufferSize(), 1)));
  // The scan needs only the key's fields of each record: whole values of cut keys
  // are read from the records when a comparison needs them.
  std::vector<std::int32_t> fields;
  for (const TZDXKeyPart& part : FKeyRef->Parts) fields.push_back(part.FieldNo);
  // The entries are gathered and sorted, and the tree is filled from the bottom
  // up; past the limit the scan starts again and every record goes into the tree
  // on its own.
  const std::size_t budget = SortedBuildBytes.load(std::memory_order_relaxed);
  TSortedFill sorted = TSortedFill::NotPacked;
  if (FKeyRef->ShortKeyFollowsOrderNumber()) sorted = FillFromKeyNumbers(SessionID, fields, record.get(), budget);
  if (sorted == TSortedFill::NotPacked) sorted = FillFromSortedEntries(SessionID, fields, record.get(), budget);
  if (sorted == TSortedFill::Filled) return;
  const bool unique = FIndexDef.Unique() || FIndexDef.Primary();
  FHost->ScanRecords(SessionID, fields, record.get(), [&](const TZDXPageItemID& ID) {
    if (unique && !CanInsertRecord(SessionID, record.get())) RaiseDuplicate();
    InsertEntry(SessionID, record.get(), ID);
    return true;
  });
}

void TZDXBTreeRecordIndex::RaiseDuplicate() const {
  throw EZDXException(FIndexDef.Primary() ? ZDXErrConstraintPrimaryDuplicate : ZDXErrConstraintUniqueDuplicate,
                      {FIndexDef.Name()});
}

TZDXBTreeRecordIndex::TSortedFill TZDXBTreeRecordIndex::FillFromKeyNumbers(
    std::int32_t SessionID, const std::vector<std::int32_t>& Fields, std::uint8_t* Record, std::size_t Budget) {
  const TZDXRecordKeyRef& k = *FKeyRef;
  constexpr std::size_t kKeySize = 5;  // as ShortKeyFollowsOrderNumber asks
  std::uint8_t entry[kKeySize + ZDXPageItemIDSize];
  TZDXSortedKeyNumbers numbers(Budget);
  TZDXSortedKeyNumbers::TAdded added = TZDXSortedKeyNumbers::TAdded::Yes;
  FHost->ScanRecords(SessionID, Fields, Record, [&](const TZDXPageItemID& ID) {
    MakeKey(Record, entry);
    added = numbers.Add(k.OrderNumber(entry), ID);
    return added == TZDXSortedKeyNumbers::TAdded::Yes;
  });
  if (added != TZDXSortedKeyNumbers::TAdded::Yes)
    return added == TZDXSortedKeyNumbers::TAdded::OverBudget ? TSortedFill::OverBudget : TSortedFill::NotPacked;
  numbers.Sort();
  std::uint64_t key;
  TZDXPageItemID id;
  if (FIndexDef.Unique() || FIndexDef.Primary()) {
    numbers.StartReading();
    for (std::uint64_t last = 0, n = 0; numbers.Next(key, id); last = key, ++n)
      if (n > 0 && key == last) RaiseDuplicate();
  }
  numbers.StartReading();
  // The tree asks for each entry once, in order.
  FTree->FillFromSorted(SessionID, numbers.Count(), [&](std::size_t) {
    numbers.Next(key, id);
    k.ShortKeyOfOrderNumber(key, entry);
    WritePageItemID(entry + kKeySize, id);
    return entry;
  });
  return TSortedFill::Filled;
}

TZDXBTreeRecordIndex::TSortedFill TZDXBTreeRecordIndex::FillFromSortedEntries(
    std::int32_t SessionID, const std::vector<std::int32_t>& Fields, std::uint8_t* Record, std::size_t Budget) {
  const std::size_t keySize = static_cast<std::size_t>(FKeyRef->ShortKeySize());
  TSortedBuildEntries entries(keySize + ZDXPageItemIDSize, Budget);
  bool sorting = true;
  FHost->ScanRecords(SessionID, Fields, Record, [&](const TZDXPageItemID& ID) {
    std::uint8_t* to = entries.Add();
    if (to == nullptr) {
      sorting = false;
      return false;
    }
    MakeKey(Record, to);
    WritePageItemID(to + keySize, ID);
    return true;
  });
  if (!sorting) return TSortedFill::OverBudget;
  const std::uint32_t count = entries.Count();
  const auto entry = [&](std::uint32_t I) { return entries.Entry(I); };
  TZDXRecordKeyRef& k = *FKeyRef;
  // Whole values decide where cut keys cannot tell, read from the records.
  const bool integers = k.ComparesIntegersOnly();
  const auto compareKeys = [&](const std::uint8_t* A, const std::uint8_t* B) {
    return integers ? k.CompareIntegers(A, B) : k.CompareShortKeys(A, B, true, SessionID, A + keySize, B + keySize);
  };
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t A, std::uint32_t B) {
    const std::uint8_t *a = entry(A), *b = entry(B);
    const std::int32_t c = compareKeys(a, b);
    return (c != 0 ? c : TZDXBTreeKeyRef::CompareReferences(a + keySize, b + keySize, ZDXPageItemIDSize)) < 0;
  });
  if (FIndexDef.Unique() || FIndexDef.Primary())
    for (std::uint32_t i = 1; i < count; ++i)
      if (compareKeys(entry(order[i - 1]), entry(order[i])) == 0) RaiseDuplicate();
  FTree->FillFromSorted(SessionID, count, [&](std::size_t I) { return entry(order[I]); });
  return TSortedFill::Filled;
}

void TZDXBTreeRecordIndex::OpenIndex(const TZDXIndexDef& aIndexDef) {
  TZDXIndex::OpenIndex(aIndexDef);
  Prepare();
}

void TZDXBTreeRecordIndex::DropIndex(std::int32_t SessionID) {
  RootOrRaise(ZDXErrBTreeNoTreeDrop);
  FTree->FreeAllPages(SessionID, false);
  FTree->SetRootPageNo(-1);
  FIndexDef.SetRootPageNo(-1);
}

void TZDXBTreeRecordIndex::EmptyIndex(std::int32_t SessionID) {
  RootOrRaise(ZDXErrBTreeNoTreeEmpty);
  FTree->FreeAllPages(SessionID, true);
}

void TZDXBTreeRecordIndex::RebuildTemporaryIndex(std::int32_t SessionID, bool AddTableRecords) {
  DropIndex(SessionID);
  CreateIndex(SessionID, FIndexDef, AddTableRecords);
}

// ---------------------------------------------------------------------------
// Entries

void TZDXBTreeRecordIndex::InsertEntry(std::int32_t SessionID, const std::uint8_t* RecordBuffer,
                                       const TZDXPageItemID& RecordID) {
  RootOrRaise(ZDXErrBTreeNoTreeInsert);
  const TZDXShortKey key(*FKeyRef);
  MakeKey(RecordBuffer, key.get());
  const RecordRef ref(RecordID);
  FTree->InsertEntry(SessionID, key.get(), ref.bytes);
}

void TZDXBTreeRecordIndex::DeleteEntry(std::int32_t SessionID, const std::uint8_t* RecordBuffer,
                                       const TZDXPageItemID& RecordID) {
  RootOrRaise(ZDXErrBTreeNoTreeInsert);
  const TZDXShortKey key(*FKeyRef);
  MakeKey(RecordBuffer, key.get());
  const RecordRef ref(RecordID);
  if (!FTree->DeleteEntry(SessionID, key.get(), ref.bytes)) throw EZDXException(ZDXErrBTreeDeleteEntryNotFound);
}

void TZDXBTreeRecordIndex::InsertRecord(std::int32_t SessionID, const std::uint8_t* RecordBuffer,
                                        const TZDXPageItemID& RecordID) {
  InsertEntry(SessionID, RecordBuffer, RecordID);
}

void TZDXBTreeRecordIndex::DeleteRecord(std::int32_t SessionID, const std::uint8_t* RecordBuffer,
                                        const TZDXPageItemID& RecordID) {
  DeleteEntry(SessionID, RecordBuffer, RecordID);
}

void TZDXBTreeRecordIndex::UpdateRecord(std::int32_t SessionID,
                                        const std::uint8_t* OldRecordBuffer,
                                        const std::uint8_t* NewRecordBuffer,
                                        const TZDXPageItemID& RecordID,
                                        bool BeforeNewRecordIsStored) {
  RootOrRaise(ZDXErrBTreeNoTreeInsert);
  if (CompareRecordBuffersByIndex(OldRecordBuffer, NewRecordBuffer, FKeyRef->PartCount()) == 0)
    return;
  if (!BeforeNewRecordIsStored) {
    InsertEntry(SessionID, NewRecordBuffer, RecordID);
    return;
  }
  const TZDXShortKey key(*FKeyRef);
  MakeKey(OldRecordBuffer, key.get());
  const RecordRef ref(RecordID);
  if (!FTree->DeleteEntry(SessionID, key.get(), ref.bytes)) throw EZDXException(ZDXErrBTreeUpdateEntryNotFound);
}

void TZDXBTreeRecordIndex::CheckIntegrity(std::int32_t SessionID) {
  RootOrRaise(ZDXErrBTreeNoTreeNavigate);
  FTree->CheckIntegrity(SessionID);
}

// ---------------------------------------------------------------------------
// Navigation

void TZDXBTreeRecordIndex::ReadAt(std::int32_t SessionID, const TZDXKeyPath& Path,
                                  TZDXNavigationInfo& NavigationInfo) {
  std::uint8_t ref[ZDXPageItemIDSize];
  FTree->GetPositionEntry(SessionID, Path, nullptr, ref);
  NavigationInfo.GetRecordResult = grrOK;
  NavigationInfo.FirstPosition = false;
  NavigationInfo.LastPosition = false;
  NavigationInfo.RecordID = ReadPageItemID(ref);
  const TZDXGetRecordMode mode = NavigationInfo.GetRecordMode;
  NavigationInfo.GetRecordMode = grmCurrent;
  try {
    FHost->ReadRecord(SessionID, NavigationInfo);
  } catch (...) {
    NavigationInfo.GetRecordMode = mode;
    throw;
  }
  NavigationInfo.GetRecordMode = mode;
}

void TZDXBTreeRecordIndex::GetRecordBuffer(std::int32_t SessionID,
                                           TZDXNavigationInfo& NavigationInfo,
                                           TZDXIndexPositionCache* IndexPositionCache,
                                           std::int32_t TableState) {
  if (NavigationInfo.GetRecordMode == grmCurrent) throw EZDXException(ZDXErrBTreeNavigateCurrent);
  RootOrRaise(ZDXErrBTreeNoTreeNavigate);
  TZDXKeyPath path;
  bool found, stepped = true;
  if (NavigationInfo.FirstPosition) {
    found = FTree->GoToFirstPosition(SessionID, path);
  } else if (NavigationInfo.LastPosition) {
    found = FTree->GoToLastPosition(SessionID, path);
  } else {
    const std::int32_t id = FIndexDef.ObjectID();
    if (IndexPositionCache != nullptr &&
        IndexPositionCache->Holds(id, NavigationInfo.RecordID, TableState)) {
      path.Assign(IndexPositionCache->Position);
      found = true;
    } else {
      found = GetIndexPosition(SessionID, NavigationInfo.RecordID, NavigationInfo.RecordBuffer,
                               &path);
    }
    if (found)
      stepped = NavigationInfo.GetRecordMode == grmNext ? FTree->GoToNextPosition(SessionID, path)
                                                        : FTree->GoToPriorPosition(SessionID, path);
  }
  if (!found) {
    NavigationInfo.GetRecordResult = grrError;
    return;
  }
  if (!stepped) {
    const bool next = NavigationInfo.GetRecordMode == grmNext;
    NavigationInfo.GetRecordResult = next ? grrEOF : grrBOF;
    NavigationInfo.FirstPosition = !next;
    NavigationInfo.LastPosition = next;
    return;
  }
  ReadAt(SessionID, path, NavigationInfo);
  if (IndexPositionCache != nullptr && NavigationInfo.GetRecordResult == grrOK)
    IndexPositionCache->Store(FIndexDef.ObjectID(), NavigationInfo.RecordID, TableState, path);
}

void TZDXBTreeRecordIndex::GetClosestRecordBuffer(std::int32_t SessionID,
                                                  TZDXNavigationInfo& NavigationInfo,
                                                  TZDXIndexPositionCache*, std::int32_t) {
  RootOrRaise(ZDXErrBTreeNoTreeClosest);
  const bool next = NavigationInfo.GetRecordMode != grmPrior;
  TZDXKeyBuffer key = FKeyRef->NewShortKey();
  MakeKey(NavigationInfo.RecordBuffer, key.get());
  const RecordRef ref(NavigationInfo.RecordID);
  // The place of (key, record id): records of an equal key keep their places
  // before and after it.
  TZDXKeyPath path;
  bool found;
  FTree->FindPlace(SessionID, key.get(), ref.bytes, path, found);
  TZDXKeyPathItem& leaf = path.Last();
  bool ok;
  if (leaf.EntryCount == 0) {
    ok = false;
  } else if (next) {
    if (found || leaf.EntryNo >= leaf.EntryCount) {
      leaf.EntryNo = std::min(leaf.EntryNo, leaf.EntryCount - 1);
      ok = FTree->GoToNextPosition(SessionID, path);
    } else {
      ok = true;
    }
  } else {
    if (leaf.EntryNo > 0) {
      leaf.EntryNo = std::min(leaf.EntryNo, leaf.EntryCount) - 1;
      ok = true;
    } else {
      ok = FTree->GoToPriorPosition(SessionID, path);
    }
  }
  if (!ok) {
    NavigationInfo.GetRecordResult = next ? grrEOF : grrBOF;
    NavigationInfo.FirstPosition = !next;
    NavigationInfo.LastPosition = next;
    return;
  }
  ReadAt(SessionID, path, NavigationInfo);
}

std::unique_ptr<TZDXKeyPath> TZDXBTreeRecordIndex::CreateIndexPosition() {
  return std::make_unique<TZDXKeyPath>();
}

void TZDXBTreeRecordIndex::FreeIndexPosition(std::unique_ptr<TZDXKeyPath>& IndexPosition) {
  IndexPosition.reset();
}

bool TZDXBTreeRecordIndex::GetIndexPosition(std::int32_t SessionID, const TZDXPageItemID& RecordID,
                                            const std::uint8_t* RecordBuffer,
                                            TZDXKeyPath* IndexPosition) {
  RootOrRaise(ZDXErrBTreeNoTreePosition);
  IndexPosition->Clear();
  const TZDXShortKey key(*FKeyRef);
  MakeKey(RecordBuffer, key.get());
  const RecordRef ref(RecordID);
  return FTree->FindEntry(SessionID, key.get(), ref.bytes, *IndexPosition);
}

std::int32_t TZDXBTreeRecordIndex::CompareRecordPositionsInIndex(
    const TZDXKeyPath* RecordPosition1, const TZDXKeyPath* RecordPosition2) {
  if (RecordPosition1 == nullptr) throw EZDXException(ZDXErrBTreeNilPosition1);
  if (RecordPosition2 == nullptr) throw EZDXException(ZDXErrBTreeNilPosition2);
  return RecordPosition1->Compare(*RecordPosition2);
}

std::int64_t TZDXBTreeRecordIndex::GetRecNoByRecordID(std::int32_t SessionID,
                                                      const TZDXPageItemID& RecordID,
                                                      const std::uint8_t* RecordBuffer) {
  TZDXKeyPath path;
  if (!GetIndexPosition(SessionID, RecordID, RecordBuffer, &path)) return -1;
  return FTree->RecNoOfPosition(SessionID, path);
}

TZDXPageItemID TZDXBTreeRecordIndex::GetRecordIDByRecNo(std::int32_t SessionID,
                                                        std::int64_t RecNo) {
  RootOrRaise(ZDXErrBTreeNoTreeFirst);
  TZDXKeyPath path;
  if (!FTree->GoToFirstPosition(SessionID, path)) throw EZDXException(ZDXErrBTreeEmptyIndexRecNo);
  std::int32_t pageNo, entryNo;
  if (!FTree->PositionOfRecNo(SessionID, RecNo, pageNo, entryNo)) throw EZDXException(ZDXErrBTreeRecNoBeyondEnd);
  TZDXBTreePage page(FTree->PageManager(), *FKeyRef);
  page.Get(SessionID, pageNo);
  return ReadPageItemID(page.GetPReference(entryNo));
}

void TZDXBTreeRecordIndex::GetRecordIDByIndexPosition(std::int32_t SessionID,
                                                      const TZDXKeyPath* IndexPos,
                                                      TZDXPageItemID& RecordID) {
  RootOrRaise(ZDXErrBTreeNoTreePosition);
  if (IndexPos == nullptr || IndexPos->Count == 0)
    throw EZDXException(ZDXErrBTreeRecordReadEmptyPath);
  // Entry numbers from the root down; the path's page numbers are not used.
  TZDXBTreePage page(FTree->PageManager(), *FKeyRef);
  page.Get(SessionID, FTree->RootPageNo());
  for (std::int32_t level = 0; level < IndexPos->Count; ++level) {
    const std::int32_t e = IndexPos->Item(level).EntryNo;
    const bool last = level == IndexPos->Count - 1;
    if (e < 0 || e >= page.EntryCount() || page.IsLeaf() != last)
      throw EZDXException(ZDXErrBTreeRecordReadEmptyPath);
    if (last) {
      RecordID = ReadPageItemID(page.GetPReference(e));
      return;
    }
    page.Get(SessionID, rtl::ReadLE<std::int32_t>(page.GetPReference(e)));
  }
}

void TZDXBTreeRecordIndex::ApplyDistinctToRecordBitmap(std::int32_t SessionID,
                                                       TZDXIndexPositionFilter& Bitmap,
                                                       std::int32_t DistinctFieldCount) {
  RootOrRaise(ZDXErrBTreeNoTreeFirst);
  CompareScope scope(*FKeyRef);
  scope.Narrow(DistinctFieldCount);
  const std::int32_t id = FIndexDef.ObjectID();
  TZDXKeyPath path;
  TZDXKeyBuffer kept = FKeyRef->NewShortKey(), key = FKeyRef->NewShortKey();
  std::uint8_t keptRef[ZDXPageItemIDSize], ref[ZDXPageItemIDSize];
  bool haveKept = false;
  for (bool ok = FTree->GoToFirstPosition(SessionID, path); ok;
       ok = FTree->GoToNextPosition(SessionID, path)) {
    if (!Bitmap.IsRecordVisible(id, path)) continue;
    FTree->GetPositionEntry(SessionID, path, key.get(), ref);
    if (haveKept &&
        FKeyRef->CompareShortKeys(key.get(), kept.get(), true, SessionID, ref, keptRef) == 0) {
      Bitmap.HideRecord(id, path);
      continue;
    }
    std::swap(kept, key);
    std::memcpy(keptRef, ref, sizeof ref);
    haveKept = true;
  }
}

// ---------------------------------------------------------------------------
// Index scans

std::unique_ptr<TZDXIndexSearchInfo> TZDXBTreeRecordIndex::CreateSearchInfo() {
  if (!FSpareSearchInfo) return std::make_unique<TZDXBTreeSearchInfo>();
  // Reset here, as it goes out: a scan before it ran under another lock, and
  // nothing it found (its position, its end) may be taken for this one's.
  std::unique_ptr<TZDXBTreeSearchInfo> info = std::move(FSpareSearchInfo);
  info->Reset();
  return info;
}

void TZDXBTreeRecordIndex::FreeSearchInfo(std::unique_ptr<TZDXIndexSearchInfo>& SearchInfo) {
  // Only this index makes search infos of this kind for itself. The kind is final:
  // its exact type tells it, without a walk of the class tree.
  TZDXIndexSearchInfo* given = SearchInfo.get();
  auto* info = given != nullptr && typeid(*given) == typeid(TZDXBTreeSearchInfo)
                   ? static_cast<TZDXBTreeSearchInfo*>(given)
                   : nullptr;
  if (info == nullptr || FSpareSearchInfo) {
    SearchInfo.reset();
    return;
  }
  SearchInfo.release();
  FSpareSearchInfo.reset(info);
}

bool TZDXBTreeRecordIndex::FindByBound(std::int32_t SessionID, bool First,
                                       const TZDXBTreeScanBound& Bound, bool PartialCompare,
                                       TZDXKeyPath& Path, std::uint8_t* Reference) {
  TZDXShortKey key(*FKeyRef);
  MakeKey(Bound.KeyRecordBuffer, key.get());
  CompareScope scope(*FKeyRef);
  scope.Narrow(Bound.KeyFieldCount);
  scope.Partial(Bound.KeyRecordBuffer, PartialCompare);
  // Prefixes compare equal to many keys in an order the point search cannot follow.
  if (Bound.Condition == scEqual && !PartialCompare)
    return FTree->FindEqual(SessionID, First, key.get(), Path, Reference);
  return FTree->FindByCondition(SessionID, First, key.get(), Bound.Condition, Path);
}

bool TZDXBTreeRecordIndex::PositionAtStart(std::int32_t SessionID, bool Restart, bool GoForward,
                                           const TZDXBTreeScanBound* Start,
                                           const std::uint8_t* RecordBuffer,
                                           const TZDXPageItemID& RecordID,
                                           TZDXBTreeSearchInfo& Info, bool& Stepped,
                                           std::uint8_t* Reference, bool& ReferenceRead) {
  Stepped = false;
  ReferenceRead = false;
  if (Start == nullptr) {
    if (Restart) return FTree->MovePosition(SessionID, true, Info.Position, GoForward);
    return GetIndexPosition(SessionID, RecordID, RecordBuffer, &Info.Position);
  }
  // A point search reads the reference of the entry it finds on its way.
  const bool point = Start->Condition == scEqual && !Start->PartialCompare;
  if (!FindByBound(SessionID, GoForward, *Start, Start->PartialCompare, Info.Position,
                   point ? Reference : nullptr))
    return false;
  ReferenceRead = point;
  if (Restart) return true;
  // Going on from the current record: from its own position when it lies on the
  // scan's side of the start, else from the start itself.
  TZDXKeyPath own;
  if (!GetIndexPosition(SessionID, RecordID, RecordBuffer, &own)) return false;
  const std::int32_t c = own.Compare(Info.Position);
  if (GoForward ? c >= 0 : c <= 0) {
    Info.Position.Assign(own);
    ReferenceRead = false;
    return true;
  }
  // The start itself is the next record.
  Stepped = true;
  return true;
}

namespace {

// Whether End (none: the start again) bounds the scan as Start does.
bool SameBound(const TZDXBTreeScanBound* End, const TZDXBTreeScanBound& Start) {
  return End == nullptr ||
         (End->Condition == Start.Condition && End->KeyRecordBuffer == Start.KeyRecordBuffer &&
          End->KeyFieldCount == Start.KeyFieldCount);
}

}  // namespace

bool TZDXBTreeRecordIndex::FindRecordByBounds(std::int32_t SessionID, bool Restart, bool GoForward,
                                              const TZDXBTreeScanBound* Start,
                                              const TZDXBTreeScanBound* End,
                                              const std::uint8_t* RecordBuffer,
                                              TZDXPageItemID& RecordID,
                                              TZDXIndexSearchInfo* SearchInfo) {
  if (SearchInfo == nullptr) throw EZDXException(ZDXErrBTreeNoSearchInfo);
  auto& info = static_cast<TZDXBTreeSearchInfo&>(*SearchInfo);
  if (Restart && info.Started) throw EZDXException(ZDXErrBTreeRestartStartedScan);
  RootOrRaise(ZDXErrBTreeNoTreeNavigate);
  bool stepped = Restart;
  // Whether the position is the start search's own answer.
  bool atStart = false;
  // The reference of the entry at the position, when the search read it there.
  std::uint8_t ref[ZDXPageItemIDSize];
  bool referenceRead = false;
  if (!info.Started || Restart) {
    if (!PositionAtStart(SessionID, Restart, GoForward, Start, RecordBuffer, RecordID, info,
                         stepped, ref, referenceRead))
      return false;
    if (Restart) stepped = true;
    atStart = stepped;
  }
  if (info.Ended) return false;
  if (!info.EndPosition && Start != nullptr &&
      !(atStart && Start->Condition == scEqual && SameBound(End, *Start))) {
    // (An equality's end, searched from the other side, lies at or beyond the
    // entry its start found: a look-up by key needs it only once it moves on.)
    const TZDXBTreeScanBound& end = End != nullptr ? *End : *Start;
    // The end is kept only once found whole: a search info may outlive this scan,
    // and a search that raised half way must not pass for a known end.
    auto position = std::make_unique<TZDXKeyPath>();
    if (!FindByBound(SessionID, !GoForward, end, Start->PartialCompare, *position)) {
      info.Ended = true;
      return false;
    }
    info.EndPosition = std::move(position);
  }
  if (!stepped && !FTree->MovePosition(SessionID, false, info.Position, GoForward)) return false;
  // A scan never passes its end, also on its first record.
  if (info.EndPosition) {
    const std::int32_t c = info.Position.Compare(*info.EndPosition);
    if (GoForward ? c > 0 : c < 0) return false;
  }
  if (!referenceRead) FTree->GetPositionEntry(SessionID, info.Position, nullptr, ref);
  RecordID = ReadPageItemID(ref);
  if (!info.Started) {
    info.GoForward = GoForward;
    info.Started = true;
  }
  return true;
}

std::int32_t TZDXBTreeRecordIndex::NextRecordIDs(std::int32_t SessionID,
                                                 const TZDXIndexSearchInfo& SearchInfo,
                                                 TZDXPageItemID* RecordIDs, std::int32_t Max) {
  const auto& info = static_cast<const TZDXBTreeSearchInfo&>(SearchInfo);
  if (FTree == nullptr || !info.Started || !info.GoForward || !info.EndPosition || Max <= 0)
    return 0;
  constexpr std::int32_t kMost = 64;
  std::array<std::uint8_t, kMost * ZDXPageItemIDSize> refs{};
  const std::int32_t n = FTree->LeafReferencesAfter(
      SessionID, info.Position, info.EndPosition.get(), refs.data(), std::min(Max, kMost));
  for (std::int32_t i = 0; i < n; ++i)
    RecordIDs[i] = ReadPageItemID(refs.data() + static_cast<std::size_t>(i) * ZDXPageItemIDSize);
  return n;
}

std::int32_t TZDXBTreeRecordIndex::CompareBounds(const TZDXBTreeScanBound& Bound1,
                                                 const TZDXBTreeScanBound&) {
  switch (Bound1.Condition) {
    case scGreater:
    case scGreaterEqual:
      return -1;
    case scLower:
    case scLowerEqual:
      return 1;
    default:
      return 0;
  }
}

std::int64_t TZDXBTreeRecordIndex::CountEqualKeys(std::int32_t SessionID, const std::uint8_t* KeyRecordBuffer,
                                                  std::int32_t KeyFieldCount) {
  if (KeyRecordBuffer == nullptr || KeyFieldCount < 1 || KeyFieldCount > FKeyRef->PartCount()) return -1;
  // Cut keys that compare equal may stand for different values.
  for (std::int32_t i = 0; i < KeyFieldCount; ++i)
    if (FKeyRef->Parts[static_cast<std::size_t>(i)].CutMayHide) return -1;
  if (FTree == nullptr || FTree->RootPageNo() == -1) return 0;
  const TZDXBTreeScanBound bound{scEqual, KeyRecordBuffer, KeyFieldCount, false};
  TZDXKeyPath first, last;
  if (!FindByBound(SessionID, true, bound, false, first)) return 0;
  if (!FindByBound(SessionID, false, bound, false, last)) return 0;
  return FTree->EntriesBetween(SessionID, first, last);
}

std::int64_t TZDXBTreeRecordIndex::GetApproxRangeRecordCountByBounds(
    std::int32_t SessionID, std::int64_t TableRecordCount, const TZDXBTreeScanBound& Bound1,
    const TZDXBTreeScanBound& Bound2) {
  RootOrRaise(ZDXErrBTreeNoTreeRange);
  const bool firstIsLower = CompareBounds(Bound1, Bound2) < 0;
  const TZDXBTreeScanBound& lower = firstIsLower ? Bound1 : Bound2;
  const TZDXBTreeScanBound& upper = firstIsLower ? Bound2 : Bound1;
  TZDXKeyPath p1, p2;
  if (!FindByBound(SessionID, true, lower, false, p1)) return 0;
  if (!FindByBound(SessionID, false, upper, false, p2)) return 0;
  const double span = (p2.GetApproxRecNoInPercents() - p1.GetApproxRecNoInPercents()) *
                      static_cast<double>(TableRecordCount);
  const std::int64_t n = std::llround(span);
  return std::clamp<std::int64_t>(n, 0, std::max<std::int64_t>(TableRecordCount, 0));
}

// ---------------------------------------------------------------------------
// Comparisons and unique checks

std::int32_t TZDXBTreeRecordIndex::CompareRecordBuffersByIndex(const std::uint8_t* Buffer1,
                                                               const std::uint8_t* Buffer2,
                                                               std::int32_t IndexFieldCount) {
  return CompareRecordBufferWithKey(Buffer1, Buffer2, IndexFieldCount, false);
}

std::int32_t TZDXBTreeRecordIndex::CompareRecordBufferWithKey(const std::uint8_t* RecordBuffer,
                                                              const std::uint8_t* KeyRecordBuffer,
                                                              std::int32_t KeyFieldCount,
                                                              bool PartialCompare) {
  if (RecordBuffer == nullptr || KeyRecordBuffer == nullptr) throw EZDXException(ZDXErrBTreeRecordForIndex);
  // Scans compare every record they pass: the two keys are built in buffers kept
  // for the index's key layout instead of allocated per call.
  if (!FCompareKey1) {
    FCompareKey1 = FKeyRef->NewFullKey();
    FCompareKey2 = FKeyRef->NewFullKey();
  }
  const std::size_t size = static_cast<std::size_t>(FKeyRef->FullKeySize());
  std::memset(FCompareKey1.get(), 0, size);
  std::memset(FCompareKey2.get(), 0, size);
  FKeyRef->MakeFullKeyFromRecordBuffer(RecordBuffer, FCompareKey1.get());
  FKeyRef->MakeFullKeyFromRecordBuffer(KeyRecordBuffer, FCompareKey2.get());
  CompareScope scope(*FKeyRef);
  scope.Narrow(KeyFieldCount);
  if (PartialCompare) scope.Partial(KeyRecordBuffer, true);
  return FKeyRef->CompareFullKeys(FCompareKey1.get(), FCompareKey2.get());
}

bool TZDXBTreeRecordIndex::CanInsertRecord(std::int32_t SessionID,
                                           const std::uint8_t* RecordBuffer) {
  RootOrRaise(ZDXErrBTreeNoTreeCanInsert);
  if (!FIndexDef.Unique() && !FIndexDef.Primary()) return true;
  const TZDXShortKey key(*FKeyRef);
  MakeKey(RecordBuffer, key.get());
  // Keys arriving in ascending order (a counter, a time) lie above the last leaf's.
  if (FTree->KeyAboveAll(SessionID, key.get())) return true;
  TZDXKeyPath path;
  return !FTree->FindByCondition(SessionID, true, key.get(), scEqual, path);
}

bool TZDXBTreeRecordIndex::CanUpdateRecord(std::int32_t SessionID,
                                           const std::uint8_t* OldRecordBuffer,
                                           const std::uint8_t* NewRecordBuffer) {
  if (CompareRecordBuffersByIndex(OldRecordBuffer, NewRecordBuffer, FKeyRef->PartCount()) == 0)
    return true;
  return CanInsertRecord(SessionID, NewRecordBuffer);
}

std::int32_t TZDXBTreeRecordIndex::GetEntrySize() {
  return FKeyRef->ShortKeySize() + FKeyRef->ReferenceSize();
}

std::int32_t TZDXBTreeRecordIndex::GetMaxEntriesPerPage() {
  return FTree->PageManager().PageDataSize() / (FKeyRef->ShortKeySize() + 4);
}
