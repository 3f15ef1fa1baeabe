#include "engine/storage/disk/ZDXDiskEngineDeferredWrites.h"

#include <algorithm>
#include <cstring>
#include <iterator>

void TZDXDeferredWrites::Write(const void* Buffer, std::int64_t Count, std::int64_t Offset) {
  if (Count <= 0) return;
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
    } else {
      std::memcpy(first->second.data() + (Offset - start), Buffer, static_cast<std::size_t>(Count));
    }
  } else {
    std::vector<std::uint8_t> merged(static_cast<std::size_t>(stop - start));
    for (auto it = first; it != last; ++it)
      std::memcpy(merged.data() + (it->first - start), it->second.data(), it->second.size());
    std::memcpy(merged.data() + (Offset - start), Buffer, static_cast<std::size_t>(Count));
    FRanges.erase(first, last);
    FRanges.emplace(start, std::move(merged));
  }
  FSize = std::max(FSize, end);
}

void TZDXDeferredWrites::SetSize(std::int64_t NewSize) {
  FSize = NewSize;
  FKeptSize = std::min(FKeptSize, NewSize);
  auto it = FRanges.lower_bound(NewSize);
  FRanges.erase(it, FRanges.end());
  if (!FRanges.empty()) {
    auto& [offset, bytes] = *std::prev(FRanges.end());
    if (offset + static_cast<std::int64_t>(bytes.size()) > NewSize)
      bytes.resize(static_cast<std::size_t>(NewSize - offset));
  }
}

std::int64_t TZDXDeferredWrites::Read(void* Buffer, std::int64_t Count, std::int64_t Offset,
                                      const TReadFile& ReadFile) const {
  const std::int64_t n = std::clamp<std::int64_t>(FSize - Offset, 0, std::max<std::int64_t>(Count, 0));
  if (n == 0) return 0;
  auto* out = static_cast<std::uint8_t*>(Buffer);
  const std::int64_t end = Offset + n;
  // The file's own bytes up to KeptSize; zeros beyond them and beyond what it holds.
  std::int64_t fromFile = 0;
  if (Offset < FKeptSize) fromFile = ReadFile(out, std::min(end, FKeptSize) - Offset, Offset);
  fromFile = std::max<std::int64_t>(fromFile, 0);
  if (fromFile < n) std::memset(out + fromFile, 0, static_cast<std::size_t>(n - fromFile));
  auto it = FRanges.upper_bound(Offset);
  if (it != FRanges.begin()) --it;
  for (; it != FRanges.end() && it->first < end; ++it) {
    const std::int64_t from = std::max(Offset, it->first);
    const std::int64_t to = std::min(end, it->first + static_cast<std::int64_t>(it->second.size()));
    if (from < to)
      std::memcpy(out + (from - Offset), it->second.data() + (from - it->first),
                  static_cast<std::size_t>(to - from));
  }
  return n;
}
