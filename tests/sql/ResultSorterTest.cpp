// TZDXResultSorter keeps rows in a compact form: a row rebuilt from it must be
// the record that was added, whatever the mix of fixed fields and texts.
#include "engine/sql/ops/ZDXResultSorter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "engine/storage/values/ZDXBaseDefs.h"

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

}  // namespace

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
