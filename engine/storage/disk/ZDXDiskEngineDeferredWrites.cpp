#include "engine/storage/disk/ZDXDiskEngineDeferredWrites.h"

#include <algorithm>
#include <cstring>
#include <iterator>

void TZDXDeferredWrites::Write(const void* Buffer, std::int64_t Count, std::int64_t Offset) {
  if (Count <= 0) return;
  ReserveUndo();
  const std::int64_t end = Offset + Count;
  // Ranges that overlap the new one merge with it; ranges that only touch it stay apart,
  // so that a run of adjacent page writes is never copied over and over.
  auto first = FRanges.upper_bound(Offset);
  if (first != FRanges.begin()) {
    auto before = std::prev(first);
    if (before->first + static_cast<std::int64_t>(before->second.size()) > Offset) first = before;
  }
  auto last = first;
  std::int64_t start = Offset;
  std::int64_t stop = end;
  while (last != FRanges.end() && last->first < end) {
    start = std::min(start, last->first);
    stop = std::max(stop, last->first + static_cast<std::int64_t>(last->second.size()));
    ++last;
  }
  if (first == last || (std::next(first) == last && first->first == start &&
                        static_cast<std::int64_t>(first->second.size()) == stop - start)) {
    // A new range, or one inside a single existing range: no merge needed.
    if (first == last) {
      const auto* in = static_cast<const std::uint8_t*>(Buffer);
      FRanges.emplace_hint(first, Offset, std::vector<std::uint8_t>(in, in + Count));
      if (FMarked) Log({Offset, {}, -1, {}});
    } else {
      std::uint8_t* at = first->second.data() + (Offset - start);
      if (FMarked) Log({-1, {}, Offset, std::vector<std::uint8_t>(at, at + Count)});
      std::memcpy(at, Buffer, static_cast<std::size_t>(Count));
    }
  } else {
    std::vector<std::uint8_t> merged(static_cast<std::size_t>(stop - start));
    for (auto it = first; it != last; ++it)
      std::memcpy(merged.data() + (it->first - start), it->second.data(), it->second.size());
    std::memcpy(merged.data() + (Offset - start), Buffer, static_cast<std::size_t>(Count));
    TUndo undo{start, {}, -1, {}};
    if (FMarked)
      while (first != last) undo.Removed.insert(FRanges.extract(first++));
    else
      FRanges.erase(first, last);
    FRanges.emplace(start, std::move(merged));
    if (FMarked) Log(std::move(undo));
  }
  FSize = std::max(FSize, end);
}

void TZDXDeferredWrites::SetSize(std::int64_t NewSize) {
  ReserveUndo();
  TUndo undo;
  auto kept = FRanges.lower_bound(NewSize);
  if (FMarked && kept != FRanges.begin()) {
    const auto& [offset, bytes] = *std::prev(kept);
    if (offset + static_cast<std::int64_t>(bytes.size()) > NewSize) {
      undo.Offset = NewSize;
      undo.Restored.assign(bytes.begin() + (NewSize - offset), bytes.end());
    }
  }
  FSize = NewSize;
  FKeptSize = std::min(FKeptSize, NewSize);
  if (FMarked)
    while (kept != FRanges.end()) undo.Removed.insert(FRanges.extract(kept++));
  else
    FRanges.erase(kept, FRanges.end());
  if (!FRanges.empty()) {
    auto& [offset, bytes] = *std::prev(FRanges.end());
    if (offset + static_cast<std::int64_t>(bytes.size()) > NewSize)
      bytes.resize(static_cast<std::size_t>(NewSize - offset));
  }
  if (FMarked && (!undo.Removed.empty() || undo.Offset >= 0)) Log(std::move(undo));
}

void TZDXDeferredWrites::Mark() {
  FUndo.clear();
  FMarked = true;
  FMarkKeptSize = FKeptSize;
  FMarkSize = FSize;
}

void TZDXDeferredWrites::Log(TUndo&& Undo) {
  // Room was made before the change (ReserveUndo): the log never fails behind it.
  FUndo.push_back(std::move(Undo));
}

void TZDXDeferredWrites::ReserveUndo() {
  if (FMarked && FUndo.size() == FUndo.capacity()) FUndo.reserve(FUndo.size() * 2 + 8);
}

void TZDXDeferredWrites::RollBackToMark() noexcept {
  if (!FMarked) return;
  for (auto undo = FUndo.rbegin(); undo != FUndo.rend(); ++undo) {
    if (undo->Added >= 0) FRanges.erase(undo->Added);
    if (undo->Offset >= 0) {
      // The bytes go back into the range that holds Offset (a cut range grows back
      // into the capacity it kept), before the ranges cut behind it return.
      auto range = std::prev(FRanges.upper_bound(undo->Offset));
      std::vector<std::uint8_t>& bytes = range->second;
      const auto at = static_cast<std::size_t>(undo->Offset - range->first);
      if (bytes.size() < at + undo->Restored.size()) bytes.resize(at + undo->Restored.size());
      std::memcpy(bytes.data() + at, undo->Restored.data(), undo->Restored.size());
    }
    FRanges.merge(undo->Removed);
  }
  FKeptSize = FMarkKeptSize;
  FSize = FMarkSize;
  DropMark();
}

void TZDXDeferredWrites::DropMark() noexcept {
  FUndo.clear();
  FMarked = false;
}

std::int64_t TZDXDeferredWrites::Read(void* Buffer, std::int64_t Count, std::int64_t Offset,
                                      const TReadFile& ReadFile) const {
  const std::int64_t n = std::clamp<std::int64_t>(FSize - Offset, 0, std::max<std::int64_t>(Count, 0));
  if (n == 0) return 0;
  auto* out = static_cast<std::uint8_t*>(Buffer);
  const std::int64_t end = Offset + n;
  auto first = FRanges.upper_bound(Offset);
  if (first != FRanges.begin()) --first;
  // The file's own bytes up to KeptSize; zeros beyond them and beyond what it holds.
  // Bytes the step wrote hide the file's: a range it wrote whole (a map page changed
  // again and again within one step) is not read from the file at all.
  std::int64_t covered = Offset;
  for (auto it = first; it != FRanges.end() && it->first <= covered && covered < end; ++it)
    covered = std::max(covered, it->first + static_cast<std::int64_t>(it->second.size()));
  std::int64_t fromFile = 0;
  if (Offset < FKeptSize && covered < end)
    fromFile = ReadFile(out, std::min(end, FKeptSize) - Offset, Offset);
  fromFile = std::max<std::int64_t>(fromFile, 0);
  if (fromFile < n) std::memset(out + fromFile, 0, static_cast<std::size_t>(n - fromFile));
  for (auto it = first; it != FRanges.end() && it->first < end; ++it) {
    const std::int64_t from = std::max(Offset, it->first);
    const std::int64_t to = std::min(end, it->first + static_cast<std::int64_t>(it->second.size()));
    if (from < to)
      std::memcpy(out + (from - Offset), it->second.data() + (from - it->first),
                  static_cast<std::size_t>(to - from));
  }
  return n;
}
