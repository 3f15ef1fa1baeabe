// The packed entries of an index build over one whole number: read back in the
// order of a model (key, then page, then item), whatever the widths of the page
// and item numbers, over one block or many, kept in few bytes; references that
// cannot be packed and entries past the budget are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "engine/storage/btree/ZDXBTreeRecordIndexKeyNumbers.h"

namespace {

using TEntry = std::tuple<std::uint64_t, std::int32_t, std::uint16_t>;

std::vector<TEntry> ReadAll(TZDXSortedKeyNumbers& Numbers) {
  std::vector<TEntry> out;
  Numbers.StartReading();
  std::uint64_t key;
  TZDXPageItemID id;
  while (Numbers.Next(key, id)) out.emplace_back(key, id.PageNo, id.PageItemNo);
  return out;
}

}  // namespace

TEST(SortedKeyNumbers, ReadBackInKeyThenReferenceOrder) {
  struct TCase {
    const char* Name;
    std::size_t Count;
    std::uint64_t Keys;  // keys drawn below this, so that many repeat
    std::int32_t Pages;  // page numbers drawn below this
    std::uint16_t Items;  // item numbers drawn below this ...
    std::size_t WideFrom;  // ... and from this entry on up to 65535
  };
  constexpr std::uint64_t kAllKeys = std::uint64_t{1} << 33;
  const TCase cases[] = {
      {"empty", 0, 1, 1, 1, 0},
      {"one", 1, kAllKeys, 1, 1, 0},
      {"one key, page numbers only", 5000, 1, 100000, 1, 5000},
      {"items widen on the first page", 3000, 50, 1, 40, 3000},
      {"items widen late, several blocks", 270000, 3650, 1 << 14, 16, 200000},
      {"every key value, the widest pages", 140000, kAllKeys, 1 << 15, 1, 135000},
  };
  std::mt19937_64 rng(66);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TEntry> model;
    std::set<std::pair<std::int32_t, std::uint16_t>> references;
    TZDXSortedKeyNumbers numbers(std::size_t{64} << 20);
    for (std::size_t i = 0; i < c.Count; ++i) {
      // Keys at both ends of their range as well as drawn ones.
      const std::uint64_t key = i == 0 ? c.Keys - 1 : i == 1 ? 0 : rng() % c.Keys;
      const auto page = static_cast<std::int32_t>(rng() % static_cast<std::uint64_t>(c.Pages));
      const auto item = static_cast<std::uint16_t>(i >= c.WideFrom ? 65535 - (i - c.WideFrom) % 60000
                                                                     : rng() % c.Items);
      // A build meets each reference once.
      if (!references.emplace(page, item).second) continue;
      model.emplace_back(key, page, item);
      ASSERT_EQ(numbers.Add(key, {page, item}), TZDXSortedKeyNumbers::TAdded::Yes);
    }
    std::sort(model.begin(), model.end());
    numbers.Sort();
    EXPECT_LE(numbers.HeldBytes(), 8 * numbers.Count());
    const std::vector<TEntry> read = ReadAll(numbers);
    ASSERT_EQ(read.size(), numbers.Count());
    EXPECT_TRUE(read == model);
    EXPECT_TRUE(ReadAll(numbers) == read);  // read again
  }
}

// A table's entries in physical order (references ascending, a few keys) are
// kept in a few bytes each once sorted, as every index build over them would:
// 50 categories, dates over ten years (NULLs among both), ten to sixteen records a
// page.
TEST(SortedKeyNumbers, EntriesOfATableInPhysicalOrderTakeFewBytes) {
  struct TCase {
    const char* Name;
    std::uint64_t Keys;
    std::size_t MostBytes;  // an entry, on average
  };
  const TCase cases[] = {{"categories", 50, 2}, {"dates", 3650, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    constexpr std::size_t kCount = 200000;
    std::mt19937_64 rng(66);
    std::vector<TEntry> model;
    TZDXSortedKeyNumbers numbers(std::size_t{64} << 20);
    std::int32_t page = 3;
    std::uint16_t item = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
      const std::uint64_t key = rng() % 20 == 0 ? 0 : (std::uint64_t{1} << 32) + 730000 + rng() % c.Keys;
      ASSERT_EQ(numbers.Add(key, {page, item}), TZDXSortedKeyNumbers::TAdded::Yes);
      model.emplace_back(key, page, item);
      if (++item == 10 + page % 7) item = 0, page += 1 + static_cast<std::int32_t>(rng() % 3 == 0);
    }
    numbers.Sort();
    EXPECT_LE(numbers.HeldBytes(), c.MostBytes * kCount);
    std::sort(model.begin(), model.end());
    EXPECT_TRUE(ReadAll(numbers) == model);
  }
}

// A reference that cannot be packed beside the items' width is refused, and so is
// an entry past the budget; what was gathered before stays as it was.
TEST(SortedKeyNumbers, RefusesWhatItCannotHold) {
  using TAdded = TZDXSortedKeyNumbers::TAdded;
  struct TStep {
    std::int32_t Page;
    std::uint16_t Item;
    TAdded Added;
  };
  struct TCase {
    const char* Name;
    std::size_t Budget;
    std::int32_t Fill;  // entries (i, 0) added first
    std::vector<TStep> Steps;
  };
  const TCase cases[] = {
      {"a negative page", 1 << 20, 0, {{1, 0, TAdded::Yes}, {-1, 0, TAdded::DoesNotFit}, {2, 0, TAdded::Yes}}},
      {"the largest page while every item is 0", 1 << 20, 0,
       {{INT32_MAX, 0, TAdded::Yes}, {1, 1, TAdded::DoesNotFit}, {5, 0, TAdded::Yes}}},
      {"an item too wide for the pages held", 1 << 20, 0,
       {{(1 << 23) - 1, 255, TAdded::Yes},
        {5, 256, TAdded::DoesNotFit},
        {1 << 23, 0, TAdded::DoesNotFit},
        {3, 1, TAdded::Yes}}},
      {"a page too large for the items held", 1 << 20, 0,
       {{1, 65535, TAdded::Yes}, {1 << 15, 0, TAdded::DoesNotFit}, {(1 << 15) - 1, 0, TAdded::Yes}}},
      {"past the budget", 8 * 1024, 1024, {{5000, 0, TAdded::OverBudget}}},
      {"no budget", 0, 0, {{0, 0, TAdded::OverBudget}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZDXSortedKeyNumbers numbers(c.Budget);
    std::vector<TEntry> model;
    std::uint64_t key = 7;
    for (std::int32_t i = 0; i < c.Fill; ++i, key = (key * 7919) % 1000) {
      ASSERT_EQ(numbers.Add(key, {i, 0}), TAdded::Yes);
      model.emplace_back(key, i, 0);
    }
    for (const TStep& s : c.Steps) {
      ASSERT_EQ(numbers.Add(key, {s.Page, s.Item}), s.Added) << s.Page << " " << s.Item;
      if (s.Added == TAdded::Yes) model.emplace_back(key, s.Page, s.Item);
      key = (key * 7919) % 1000;
    }
    numbers.Sort();
    std::sort(model.begin(), model.end());
    EXPECT_TRUE(ReadAll(numbers) == model);
  }
}
