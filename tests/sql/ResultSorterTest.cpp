// TZDXResultSorter keeps rows in a compact form: a row rebuilt from it must be
// the record that was added, whatever the mix of fixed fields and texts.
#include "engine/sql/ops/ZDXResultSorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <numeric>
#include <random>
#include <vector>

#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/values/ZDXVariantConvert.h"
#include "platform/rtl/ByteOrder.h"

namespace {

// A record of Defs with random NULLs and values; texts of random length (at
// times filling their field without a zero), the bytes past them zero as in a
// blank record.
std::vector<std::uint8_t> RandomRecord(const TZDXFieldDefs& Defs, std::mt19937& Random) {
  std::vector<std::uint8_t> r(static_cast<std::size_t>(Defs.GetMemoryRecordBufferSize()), 0);
  for (std::int32_t i = 0; i < Defs.Count(); ++i) {
    const TZDXFieldDef& d = *Defs.GetDef(i);
    if (Random() % 4 == 0) {
      r[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1u << (i % 8));
      continue;
    }
    std::uint8_t* p = r.data() + d.MemoryOffset();
    const auto size = static_cast<std::size_t>(d.MemoryDataSize());
    const bool wide = d.BaseFieldType() == bftWideChar || d.BaseFieldType() == bftWideVarchar;
    if (d.BaseFieldType() == bftChar || d.BaseFieldType() == bftVarchar || wide) {
      const std::size_t unit = wide ? 2 : 1;
      const std::size_t chars = Random() % (size / unit + 1);
      for (std::size_t b = 0; b < chars * unit; ++b) p[b] = static_cast<std::uint8_t>('a' + Random() % 26);
    } else {
      for (std::size_t b = 0; b < size; ++b) p[b] = static_cast<std::uint8_t>(Random());
    }
  }
  return r;
}

// A whole number of Size bytes from a few patterns, so that rows share values and
// reach both ends of the type: 0, 1, 2, all ones, the sign bit alone, all but it.
void PutNumber(std::uint8_t* P, std::size_t Size, std::mt19937& Random) {
  const int pattern = static_cast<int>(Random() % 6);
  for (std::size_t b = 0; b < Size; ++b) {
    const bool top = b + 1 == Size;
    std::uint8_t v = 0;
    switch (pattern) {
      case 1:
        v = b == 0 ? 1 : 0;
        break;
      case 2:
        v = b == 0 ? 2 : 0;
        break;
      case 3:
        v = 0xFF;
        break;
      case 4:
        v = top ? 0x80 : 0;
        break;
      case 5:
        v = top ? 0x7F : 0xFF;
        break;
      default:
        break;
    }
    P[b] = v;
  }
}

}  // namespace

// Rows put in order as a plain model orders them: ordering keys compared as stored
// values compare (NULL first, the direction applied), equal rows in input order;
// made distinct, the first of equal rows kept. The first key is a whole number of
// every width and sign, a date or a time (read once per row by the sorter), or a
// text or a double (compared in place), with NULLs and repeated values.
TEST(ResultSorter, OrdersAsStoredValuesCompare) {
  const TZDXAdvancedFieldType firsts[] = {aftShortint, aftSmallint, aftInteger,  aftLargeint,
                                          aftByte,     aftWord,     aftCardinal, aftDate,
                                          aftTime,     aftString,   aftDouble};
  std::mt19937 random(71);
  for (int round = 0; round < 400; ++round) {
    TZDXFieldDefs defs;
    const TZDXAdvancedFieldType first = firsts[random() % std::size(firsts)];
    const TZDXAdvancedFieldType types[] = {first, aftSmallint, aftString};
    for (int i = 0; i < 3; ++i) {
      TZDXFieldDef* d = defs.AddCreated();
      d->SetName("F" + std::to_string(i));
      d->SetFieldDefDataType(types[i], types[i] == aftString ? 2 : 0);
    }
    defs.RecalcFieldOffsets();
    const auto size = static_cast<std::size_t>(defs.GetMemoryRecordBufferSize());
    std::vector<std::vector<std::uint8_t>> rows;
    const int count = static_cast<int>(random() % 60);
    for (int r = 0; r < count; ++r) {
      std::vector<std::uint8_t> row(size, 0);
      for (std::int32_t f = 0; f < 3; ++f) {
        const TZDXFieldDef& d = *defs.GetDef(f);
        if (random() % 5 == 0) {
          row[static_cast<std::size_t>(f / 8)] |= static_cast<std::uint8_t>(1u << (f % 8));
          continue;
        }
        std::uint8_t* p = row.data() + d.MemoryOffset();
        if (d.BaseFieldType() == bftVarchar)
          for (std::uint32_t c = 0, n = random() % 3; c < n; ++c)
            p[c] = static_cast<std::uint8_t>('a' + random() % 2);
        else if (d.BaseFieldType() == bftDouble)
          rtl::WriteLE<double>(p, static_cast<double>(static_cast<int>(random() % 5) - 2) / 2);
        else
          PutNumber(p, static_cast<std::size_t>(d.MemoryDataSize()), random);
      }
      rows.push_back(std::move(row));
    }
    // Ordered by F0 (and F1 at times); distinct over every field, or over F1 and F2
    // only (F0 then orders what is kept), or not at all.
    const bool down = random() % 2 == 0;
    const bool second = random() % 2 == 0;
    const int distinct = static_cast<int>(random() % 3);
    std::vector<TZDXResultSorter::TKey> keys = {{0, down, false, distinct == 1}};
    if (second) keys.push_back({1, !down, false, distinct == 1});
    const std::size_t orderKeys = keys.size();
    if (distinct == 1) {
      for (std::int32_t f = second ? 2 : 1; f < 3; ++f) keys.push_back({f, false, false, true});
    } else if (distinct == 2) {
      keys.push_back({1, false, false, true});
      keys.push_back({2, false, false, true});
    }
    TZDXResultSorter sorter(defs, keys, orderKeys, distinct != 0);
    const std::deque<TZDXVariant> none;
    for (const auto& row : rows) sorter.Add(row.data(), none);
    sorter.Sort();

    auto compare = [&](std::size_t A, std::size_t B, std::size_t From, std::size_t To) {
      for (std::size_t k = From; k < To; ++k) {
        const TZDXFieldDef& d = *defs.GetDef(keys[k].FieldNo);
        const int r = CompareValuesSigned(
            rows[A].data() + d.MemoryOffset(), rows[B].data() + d.MemoryOffset(), d.BaseFieldType(),
            d.BaseFieldType(), GetNullBit(keys[k].FieldNo, rows[A].data()),
            GetNullBit(keys[k].FieldNo, rows[B].data()), -1, false, LOCALE_USER_DEFAULT,
            d.MemoryDataSize(), d.MemoryDataSize());
        if (r != 0) return keys[k].Descending ? -r : r;
      }
      return 0;
    };
    std::vector<std::size_t> expected(rows.size());
    std::iota(expected.begin(), expected.end(), std::size_t{0});
    if (distinct == 2) {
      // The first of rows equal in F1 and F2, in input order.
      std::vector<std::size_t> kept;
      for (const std::size_t i : expected) {
        bool seen = false;
        for (const std::size_t j : kept) seen = seen || compare(i, j, orderKeys, keys.size()) == 0;
        if (!seen) kept.push_back(i);
      }
      expected = kept;
    }
    const std::size_t to = distinct == 1 ? keys.size() : orderKeys;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::size_t A, std::size_t B) { return compare(A, B, 0, to) < 0; });
    if (distinct == 1)
      expected.erase(
          std::unique(expected.begin(), expected.end(),
                      [&](std::size_t A, std::size_t B) { return compare(A, B, 0, to) == 0; }),
          expected.end());
    ASSERT_EQ(sorter.Count(), expected.size()) << "round " << round;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      std::vector<std::uint8_t> rebuilt(size, 0);
      sorter.Row(i, rebuilt.data());
      ASSERT_EQ(rebuilt, rows[expected[i]])
          << "round " << round << " type " << int(first) << " row " << i << " distinct " << distinct
          << " down " << down;
    }
  }
}

TEST(ResultSorter, ARowRebuiltIsTheRecordAdded) {
  const TZDXAdvancedFieldType types[] = {aftInteger, aftString, aftWideString, aftBoolean, aftDate,
                                         aftLargeint, aftDouble, aftSmallint, aftChar, aftBytes};
  std::mt19937 random(53);
  for (int layout = 0; layout < 40; ++layout) {
    TZDXFieldDefs defs;
    const int fields = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < fields; ++i) {
      TZDXFieldDef* d = defs.AddCreated();
      d->SetName("F" + std::to_string(i));
      const TZDXAdvancedFieldType type = types[random() % std::size(types)];
      const bool sized = type == aftString || type == aftWideString || type == aftChar || type == aftBytes;
      d->SetFieldDefDataType(type, sized ? 1 + static_cast<std::int32_t>(random() % 20) : 0);
    }
    defs.RecalcFieldOffsets();
    TZDXResultSorter sorter(defs, {}, 0, false);
    std::vector<std::vector<std::uint8_t>> added;
    const std::deque<TZDXVariant> none;
    for (int row = 0; row < 30; ++row) {
      added.push_back(RandomRecord(defs, random));
      sorter.Add(added.back().data(), none);
    }
    ASSERT_EQ(sorter.Count(), added.size());
    for (std::size_t i = 0; i < added.size(); ++i) {
      std::vector<std::uint8_t> rebuilt(added[i].size(), 0);
      sorter.Row(i, rebuilt.data());
      ASSERT_EQ(rebuilt, added[i]) << "layout " << layout << " row " << i;
    }
  }
}
