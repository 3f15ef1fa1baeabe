// TZDXResultSorter: compact rows, their comparison and the sort.
//
// Compact row: [null bitmap][fixed fields in field order, each as in the record,
// and for each text field one 4-byte end offset][the text fields' characters, each
// with its terminating zero]. A text field starts where the text before it ended
// (the first one right after the fixed part), so every value is found without a
// scan.
#include "engine/sql/ops/ZDXResultSorter.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <numeric>
#include <string_view>

#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/values/ZDXTypes.h"
#include "engine/storage/values/ZDXVariantConvert.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/text/Collation.h"

namespace {

// Blocks of rows start small, so that a result of a few rows costs little, and
// double up to 1 MiB.
constexpr std::size_t kFirstBlockSize = std::size_t{16} << 10;
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

bool IsText(TZDXBaseFieldType Type) {
  return Type == bftChar || Type == bftVarchar || Type == bftWideChar || Type == bftWideVarchar;
}

// Bytes of a text of Unit-byte characters before its zero character (or Size).
std::size_t TextBytes(const std::uint8_t* P, std::size_t Size, std::int32_t Unit) {
  if (Unit == 1) {
    const void* zero = std::memchr(P, 0, Size);
    return zero == nullptr ? Size : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - P);
  }
  std::size_t n = 0;
  while (n + 1 < Size && (P[n] != 0 || P[n + 1] != 0)) n += 2;
  return std::min(n, Size);
}

// A stored whole number of type T as CompareValues orders it.
template <typename T>
std::int64_t ReadNumber(const std::uint8_t* P) {
  return rtl::ReadLE<T>(P);
}

}  // namespace

TZDXResultSorter::TZDXResultSorter(const TZDXFieldDefs& Defs, std::vector<TKey> Keys, std::size_t OrderKeys,
                                   bool Distinct)
    : FKeys(std::move(Keys)), FOrderKeys(OrderKeys), FDistinct(Distinct) {
  // Every list below holds at most one entry per key or per field: each grows once.
  FDistinctKeys.reserve(FKeys.size());
  for (std::size_t k = 0; k < FKeys.size(); ++k) {
    if (k >= FOrderKeys || FKeys[k].IsDistinct)
      FDistinctKeys.push_back(k);
    else
      FOrderInDistinct = false;
  }
  const std::int32_t n = Defs.Count();
  FBitmapSize = (n + 7) / 8;
  std::int32_t at = FBitmapSize;
  std::int32_t lastSlot = -1;
  FFields.resize(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    const TZDXFieldDef& d = *Defs.GetDef(i);
    TField& f = FFields[static_cast<std::size_t>(i)];
    f.Offset = d.MemoryOffset();
    f.Size = d.MemoryDataSize();
    f.BaseType = d.BaseFieldType();
    const auto type = static_cast<TZDXBaseFieldType>(f.BaseType);
    f.Unit = IsText(type) ? (type == bftWideChar || type == bftWideVarchar ? 2 : 1) : 0;
    f.Compact = at;
    if (f.Unit != 0) {
      f.StartSlot = lastSlot;
      lastSlot = at;
    }
    at += f.Unit != 0 ? 4 : f.Size;
  }
  FFixedSize = at;
  FRuns.reserve(FFields.size() + 1);
  FTextFields.reserve(FFields.size());
  FRuns.push_back({0, 0, FBitmapSize});
  for (std::size_t i = 0; i < FFields.size(); ++i) {
    const TField& f = FFields[i];
    if (f.Unit != 0) {
      FTextFields.push_back(i);
      continue;
    }
    TRun& last = FRuns.back();
    if (last.Offset + last.Size == f.Offset && last.Compact + last.Size == f.Compact)
      last.Size += f.Size;
    else
      FRuns.push_back({f.Offset, f.Compact, f.Size});
  }
  FTextBytes.resize(FTextFields.size());
  FCarriedNo.assign(FKeys.size(), -1);
  for (std::size_t k = 0; k < FKeys.size(); ++k)
    if (FKeys[k].FieldNo < 0) FCarriedNo[k] = static_cast<std::int32_t>(FCarriedCount++);
}

TZDXResultSorter::~TZDXResultSorter() = default;

std::uint8_t* TZDXResultSorter::Allocate(std::size_t Bytes) {
  if (FBlocks.empty() || FBlockUsed + Bytes > FBlockSize) {
    FBlockSize = std::max(FBlocks.empty() ? kFirstBlockSize : std::min(FBlockSize * 2, kBlockSize), Bytes);
    // Not zeroed: every byte of a row is written before it is read.
    FBlocks.push_back(std::unique_ptr<std::uint8_t[]>(new std::uint8_t[FBlockSize]));
    FBlockUsed = 0;
    FMemoryUsed += FBlockSize;
  }
  std::uint8_t* p = FBlocks.back().get() + FBlockUsed;
  // Rows start at 8-byte boundaries, so that their fixed part reads aligned alike.
  FBlockUsed += (Bytes + 7) & ~std::size_t{7};
  return p;
}

void TZDXResultSorter::Add(const std::uint8_t* Record, const std::deque<TZDXVariant>& Carried) {
  std::size_t bytes = static_cast<std::size_t>(FFixedSize);
  for (std::size_t t = 0; t < FTextFields.size(); ++t) {
    const TField& f = FFields[FTextFields[t]];
    FTextBytes[t] = TextBytes(Record + f.Offset, static_cast<std::size_t>(f.Size), f.Unit);
    bytes += FTextBytes[t] + static_cast<std::size_t>(f.Unit);
  }
  std::uint8_t* row = Allocate(bytes);
  for (const TRun& r : FRuns) std::memcpy(row + r.Compact, Record + r.Offset, static_cast<std::size_t>(r.Size));
  std::uint32_t end = static_cast<std::uint32_t>(FFixedSize);
  for (std::size_t t = 0; t < FTextFields.size(); ++t) {
    const TField& f = FFields[FTextFields[t]];
    // The zero is kept even where the record had none, so that a value read here
    // always ends.
    const std::size_t n = FTextBytes[t];
    std::memcpy(row + end, Record + f.Offset, n);
    std::memset(row + end + n, 0, static_cast<std::size_t>(f.Unit));
    end += static_cast<std::uint32_t>(n + static_cast<std::size_t>(f.Unit));
    rtl::WriteLE<std::uint32_t>(row + f.Compact, end);
  }
  FRows.push_back(row);
  for (std::size_t i = 0; i < FCarriedCount; ++i) {
    FCarried.emplace_back(bftUnknown);
    FCarried.back().Assign(Carried[i], true);
  }
  // The sort's index of the row counts already.
  FMemoryUsed += sizeof(const std::uint8_t*) + sizeof(std::size_t) + FCarriedCount * sizeof(TZDXVariant);
}

const std::uint8_t* TZDXResultSorter::Value(const std::uint8_t* Row, const TField& F, std::size_t& Bytes) const {
  if (F.Unit == 0) {
    Bytes = static_cast<std::size_t>(F.Size);
    return Row + F.Compact;
  }
  // The text before this one ends where this one starts; the first starts after
  // the fixed part.
  const std::uint32_t start = F.StartSlot < 0 ? static_cast<std::uint32_t>(FFixedSize)
                                              : rtl::ReadLE<std::uint32_t>(Row + F.StartSlot);
  Bytes = rtl::ReadLE<std::uint32_t>(Row + F.Compact) - start;
  return Row + start;
}

int TZDXResultSorter::CompareKey(std::size_t A, std::size_t B, std::size_t K, bool CaseInsensitive) const {
  const TKey& key = FKeys[K];
  if (key.FieldNo < 0) {
    const std::size_t c = static_cast<std::size_t>(FCarriedNo[K]);
    // Without the NULL logic the answer is lower, equal or greater.
    const TZDXCompareResult r =
        FCarried[A * FCarriedCount + c].Compare(FCarried[B * FCarriedCount + c], false, CaseInsensitive, false);
    return r == cmprLower ? -1 : (r == cmprGreater ? 1 : 0);
  }
  const std::uint8_t* ra = FRows[A];
  const std::uint8_t* rb = FRows[B];
  const bool nullA = GetNullBit(key.FieldNo, ra);
  const bool nullB = GetNullBit(key.FieldNo, rb);
  if (nullA || nullB) return nullA == nullB ? 0 : (nullA ? -1 : 1);
  const TField& f = FFields[static_cast<std::size_t>(key.FieldNo)];
  std::size_t na = 0, nb = 0;
  const std::uint8_t* pa = Value(ra, f, na);
  const std::uint8_t* pb = Value(rb, f, nb);
  const auto type = static_cast<TZDXBaseFieldType>(f.BaseType);
  if (f.Unit != 0) {
    // Equal characters are equal texts under any strength of the collation.
    if (na == nb && std::memcmp(pa, pb, na) == 0) return 0;
    if (f.Unit == 1) {
      try {
        // The stored zero is not part of the text.
        const int r = text::Compare(std::string_view(reinterpret_cast<const char*>(pa), na - 1),
                                    std::string_view(reinterpret_cast<const char*>(pb), nb - 1), CaseInsensitive);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
      } catch (const std::exception&) {
        // Answered below, as every comparison of stored values answers it.
      }
    }
  }
  return CompareValuesSigned(pa, pb, type, type, false, false, -1, CaseInsensitive, LOCALE_USER_DEFAULT, f.Size,
                             f.Size);
}

int TZDXResultSorter::Compare(std::size_t A, std::size_t B, std::size_t From, std::size_t To, bool Ordering) const {
  for (std::size_t k = From; k < To; ++k) {
    const int r = CompareKey(A, B, k, Ordering && FKeys[k].CaseInsensitive);
    if (r == 0) continue;
    return Ordering && FKeys[k].Descending ? -r : r;
  }
  return 0;
}

int TZDXResultSorter::CompareDistinct(std::size_t A, std::size_t B) const {
  for (const std::size_t k : FDistinctKeys)
    if (const int r = CompareKey(A, B, k, false)) return r;
  return 0;
}

bool TZDXResultSorter::SameDistinct(std::size_t A, std::size_t B) const {
  for (const std::size_t k : FEqualityKeys)
    if (CompareKey(A, B, k, false) != 0) return false;
  return true;
}

bool TZDXResultSorter::MakePrefixes() {
  FPrefixes.clear();
  if (FOrderKeys == 0 || FKeys[0].FieldNo < 0) return false;
  const TField& f = FFields[static_cast<std::size_t>(FKeys[0].FieldNo)];
  if (f.Unit != 1) return false;
  FPrefixes.resize(FRows.size());
  for (std::size_t i = 0; i < FRows.size(); ++i) {
    // A NULL sorts first, as the lowest prefix says; beside an empty text its
    // prefix decides nothing.
    if (GetNullBit(FKeys[0].FieldNo, FRows[i])) continue;
    std::size_t n = 0;
    const std::uint8_t* p = Value(FRows[i], f, n);
    if (!text::TryPrimaryPrefix(std::string_view(reinterpret_cast<const char*>(p), n - 1), FPrefixes[i])) {
      FPrefixes.clear();
      return false;
    }
  }
  return true;
}

int TZDXResultSorter::ComparePrefixes(std::size_t A, std::size_t B) const {
  const text::PrimaryPrefix& a = FPrefixes[A];
  const text::PrimaryPrefix& b = FPrefixes[B];
  if (a == b) return 0;
  return (a < b) != FKeys[0].Descending ? -1 : 1;
}

namespace {

// The reader of a stored whole number of Type, or nullptr for another type.
std::int64_t (*NumberReader(TZDXBaseFieldType Type))(const std::uint8_t*) {
  switch (Type) {
    case bftSignedInt8:
      return ReadNumber<std::int8_t>;
    case bftSignedInt16:
      return ReadNumber<std::int16_t>;
    case bftSignedInt32:
    case bftDate:
    case bftTime:
      return ReadNumber<std::int32_t>;
    case bftSignedInt64:
      return ReadNumber<std::int64_t>;
    case bftUnsignedInt8:
      return ReadNumber<std::uint8_t>;
    case bftUnsignedInt16:
      return ReadNumber<std::uint16_t>;
    case bftUnsignedInt32:
      return ReadNumber<std::uint32_t>;
    default:
      return nullptr;
  }
}

}  // namespace

std::size_t TZDXResultSorter::MakeNumbers() {
  FNumbers.clear();
  FNumberKeys = 0;
  if (FOrderKeys == 0) return 0;
  std::int64_t (*read[kMostNumbers])(const std::uint8_t*) = {};
  std::size_t n = 0;
  for (; n < kMostNumbers && n < FKeys.size() && FKeys[n].FieldNo >= 0; ++n) {
    read[n] = NumberReader(static_cast<TZDXBaseFieldType>(
        FFields[static_cast<std::size_t>(FKeys[n].FieldNo)].BaseType));
    if (read[n] == nullptr) break;
  }
  if (n == 0) return 0;
  FNumbers.assign(FRows.size() * n, kNullNumber);
  for (std::size_t i = 0; i < FRows.size(); ++i) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::int32_t field = FKeys[k].FieldNo;
      if (GetNullBit(field, FRows[i])) continue;
      const std::int64_t v = read[k](FRows[i] + FFields[static_cast<std::size_t>(field)].Compact);
      // Only a 64-bit key can hold the lowest value, which would read as NULL:
      // such rows are compared as stored instead.
      if (v == kNullNumber) {
        FNumbers.clear();
        return 0;
      }
      FNumbers[i * n + k] = v;
    }
  }
  FNumberKeys = n;
  return n;
}

int TZDXResultSorter::CompareNumbers(std::size_t A, std::size_t B, std::size_t To) const {
  const std::int64_t* a = FNumbers.data() + A * FNumberKeys;
  const std::int64_t* b = FNumbers.data() + B * FNumberKeys;
  const std::size_t keys = std::min(FNumberKeys, To);
  for (std::size_t k = 0; k < keys; ++k) {
    if (a[k] == b[k]) continue;
    const int r = a[k] < b[k] ? -1 : 1;
    return FKeys[k].Descending ? -r : r;
  }
  return 0;
}

void TZDXResultSorter::Sort() {
  if (FSorted) return;
  FSorted = true;
  FOrder.resize(FRows.size());
  std::iota(FOrder.begin(), FOrder.end(), std::size_t{0});
  Order();
  // The rows then stand in their order, and what only the sort needed goes: the
  // rows are appended to the result next, which grows as large as they are while
  // they are all still held here, so that moment is the query's peak of memory.
  std::vector<text::PrimaryPrefix>().swap(FPrefixes);
  std::vector<std::int64_t>().swap(FNumbers);
  std::vector<const std::uint8_t*> rows(FOrder.size());
  for (std::size_t i = 0; i < FOrder.size(); ++i) rows[i] = FRows[FOrder[i]];
  FRows.swap(rows);
  std::vector<std::size_t>().swap(FOrder);
  std::deque<TZDXVariant>().swap(FCarried);
}

void TZDXResultSorter::Order() {
  const std::size_t w = FKeys.size();
  // Rows whose first ordering key is a text of printable ASCII throughout are
  // ordered by the primary weights of its first characters where these differ.
  const bool prefixes = MakePrefixes();
  // Rows whose leading keys are whole numbers (dates, times) are ordered by their
  // values read once; the keys after them decide where they are equal.
  const std::size_t numbers = prefixes ? 0 : MakeNumbers();
  auto ordered = [&](std::size_t a, std::size_t b, std::size_t To) {
    if (prefixes)
      if (const int c = ComparePrefixes(a, b)) return c;
    if (numbers != 0) {
      if (const int c = CompareNumbers(a, b, To)) return c;
      return Compare(a, b, std::min(numbers, To), To, true);
    }
    return Compare(a, b, 0, To, true);
  };
  if (!FDistinct) {
    std::stable_sort(FOrder.begin(), FOrder.end(),
                     [&](std::size_t a, std::size_t b) { return ordered(a, b, FOrderKeys) < 0; });
    return;
  }
  // Equal rows stand together when sorted on every DISTINCT key as written (after
  // the ordering keys when all of them are DISTINCT keys); the stable sort keeps
  // the first of them in input order.
  std::stable_sort(FOrder.begin(), FOrder.end(), [&](std::size_t a, std::size_t b) {
    const int c = FOrderInDistinct ? ordered(a, b, w) : 0;
    return c != 0 ? c < 0 : CompareDistinct(a, b) < 0;
  });
  // Equal neighbours need every key equal, in whatever order the keys are asked:
  // a fixed field tells a difference at less cost than a text.
  FEqualityKeys = FDistinctKeys;
  const auto cost = [&](std::size_t K) {
    if (FKeys[K].FieldNo < 0) return 2;
    return FFields[static_cast<std::size_t>(FKeys[K].FieldNo)].Unit != 0 ? 1 : 0;
  };
  std::stable_sort(FEqualityKeys.begin(), FEqualityKeys.end(),
                   [&](std::size_t A, std::size_t B) { return cost(A) < cost(B); });
  std::size_t out = 0;
  for (std::size_t i = 0; i < FOrder.size(); ++i)
    if (out == 0 || !SameDistinct(FOrder[out - 1], FOrder[i])) FOrder[out++] = FOrder[i];
  FOrder.resize(out);
  if (!FOrderInDistinct && FOrderKeys > 0) {
    // The rows kept, back in input order, then ordered.
    std::sort(FOrder.begin(), FOrder.end());
    std::stable_sort(FOrder.begin(), FOrder.end(),
                     [&](std::size_t a, std::size_t b) { return ordered(a, b, FOrderKeys) < 0; });
  }
}

void TZDXResultSorter::Row(std::size_t I, std::uint8_t* Record) const {
  const std::uint8_t* row = FRows[I];
  for (const TRun& r : FRuns) std::memcpy(Record + r.Offset, row + r.Compact, static_cast<std::size_t>(r.Size));
  for (const std::size_t t : FTextFields) {
    const TField& f = FFields[t];
    std::size_t n = 0;
    const std::uint8_t* from = Value(row, f, n);
    std::memcpy(Record + f.Offset, from, std::min(n, static_cast<std::size_t>(f.Size)));
  }
}

void TZDXResultSorter::Clear() {
  FSorted = false;
  FBlocks.clear();
  FBlockUsed = 0;
  FBlockSize = 0;
  FRows.clear();
  FCarried.clear();
  FOrder.clear();
  FPrefixes.clear();
  FNumbers.clear();
  FMemoryUsed = 0;
}
