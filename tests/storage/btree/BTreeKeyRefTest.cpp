#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>

#include "tests/storage/btree/BTreeTestSupport.h"
#include "engine/storage/btree/ZDXBTreeKeyPath.h"
#include "engine/storage/btree/ZDXBTreeKeyRef.h"
#include "engine/storage/values/ZDXStorageErrors.h"

using namespace btree_test;

namespace {

// A table with a long text, a number and a wide text; keys over chosen columns.
struct KeyFixture : ::testing::Test {
  KeyFixture() {
    table.AddField("NAME", aftString, 255);  // memory size 256
    table.AddField("N", aftInteger, 0);
    table.AddField("W", aftWideString, 60);
  }
  void Index(const std::vector<TColumn>& cols) {
    MakeIndexDef(def, cols);
    key.Assign(def, &table.Fields, &table);
    key.SetReferenceSize(6);
  }
  // Stores a record and answers its short key and reference.
  struct Entry {
    TZDXKeyBuffer key;
    std::vector<std::uint8_t> ref;
  };
  Entry Store(const std::string& name, std::int32_t n = 0) {
    auto r = table.NewRecord();
    table.SetText(r, 0, name);
    table.SetNumber<std::int32_t>(r, 1, n);
    const std::int32_t no = table.Add(r);
    Entry e{key.NewShortKey(), Ref(no)};
    key.MakeShortKeyFromRecordBuffer(table.Records[static_cast<std::size_t>(no)].data(),
                                     e.key.get());
    return e;
  }
  std::int32_t Cmp(const Entry& a, const Entry& b, bool full) {
    return key.CompareShortKeys(a.key.get(), b.key.get(), full, 0, a.ref.data(), b.ref.data());
  }

  TTestTable table;
  TZDXIndexDef def;
  TZDXRecordKeyRef key;
};

}  // namespace

TEST_F(KeyFixture, LongTextPartIsCutToItsIndexedSize) {
  Index({{"NAME", false, false, 40}, {"N"}});
  ASSERT_EQ(key.PartCount(), 2);
  EXPECT_EQ(key.Parts[0].ShortSize, 43);
  EXPECT_EQ(key.Parts[0].FullSize, 257);
  EXPECT_EQ(key.Parts[0].AddedSize, 2);
  EXPECT_EQ(key.Parts[1].OffsetInShortKeyBuffer, 43);
  EXPECT_EQ(key.Parts[1].OffsetInFullKeyBuffer, 257);
  EXPECT_EQ(key.ShortKeySize(), 48);
  EXPECT_EQ(key.FullKeySize(), 262);

  // Golden bytes, written by hand from the short key's form: flag 0, the first 40
  // bytes, two zero bytes; then the number.
  auto e = Store(std::string(45, 'q'), 0x01020304);
  std::vector<std::uint8_t> expect(48, 0);
  for (int i = 1; i <= 40; ++i) expect[i] = 'q';
  expect[44] = 4, expect[45] = 3, expect[46] = 2, expect[47] = 1;
  EXPECT_EQ(std::vector<std::uint8_t>(e.key.get(), e.key.get() + 48), expect);

  // A NULL part is its flag alone.
  auto r = table.NewRecord();
  table.SetNull(r, 0);
  table.SetNumber<std::int32_t>(r, 1, 7);
  auto k = key.NewShortKey();
  key.MakeShortKeyFromRecordBuffer(r.data(), k.get());
  EXPECT_EQ(k[0], 1);
  EXPECT_EQ(k[1], 0);
}

// Short keys made for one operation hold the key of a record as a key buffer does,
// small ones and ones too long to be kept inside the object alike.
TEST_F(KeyFixture, ShortKeysOfEverySizeHoldTheRecordsKey) {
  for (const std::int32_t cut : {8, 240, 255}) {
    SCOPED_TRACE(cut);
    Index({{"NAME", false, false, cut}, {"N"}});
    const Entry e = Store(std::string(300, 'k'), cut);
    const TZDXShortKey made(key);
    const auto size = static_cast<std::size_t>(key.ShortKeySize());
    EXPECT_EQ(std::vector<std::uint8_t>(made.get(), made.get() + size),
              std::vector<std::uint8_t>(size, 0));
    key.MakeShortKeyFromRecordBuffer(table.Records.back().data(), made.get());
    EXPECT_EQ(std::vector<std::uint8_t>(made.get(), made.get() + size),
              std::vector<std::uint8_t>(e.key.get(), e.key.get() + size));
  }
}

TEST_F(KeyFixture, CutKeysFallBackToWholeValuesOnlyWhenAllowed) {
  Index({{"NAME", false, false, 40}});
  const std::string stem(40, 'm');
  auto a = Store(stem + "a"), b = Store(stem + "b");
  table.Reads = 0;
  EXPECT_EQ(Cmp(a, b, false), 0);
  EXPECT_EQ(table.Reads, 0);
  EXPECT_EQ(Cmp(a, b, true), -1);
  EXPECT_EQ(Cmp(b, a, true), 1);
  EXPECT_EQ(table.Reads, 4);
  // Key 1 without a reference takes its whole value from the last record buffer.
  auto probe = table.NewRecord();
  table.SetText(probe, 0, stem + "c");
  auto pk = key.NewShortKey();
  key.MakeShortKeyFromRecordBuffer(probe.data(), pk.get());
  EXPECT_EQ(key.CompareShortKeys(pk.get(), b.key.get(), true, 0, nullptr, b.ref.data()), 1);

  // Equal short texts compare without reading a record.
  auto c = Store(std::string(30, 'x')), d = Store(std::string(30, 'x'));
  table.Reads = 0;
  EXPECT_EQ(Cmp(c, d, true), 0);
  EXPECT_EQ(Cmp(c, d, false), 0);
  EXPECT_EQ(table.Reads, 0);
  // A letter difference inside the cut decides without records.
  auto e = Store("b" + stem), f = Store("c" + stem);
  EXPECT_EQ(Cmp(e, f, false), -1);
  EXPECT_EQ(table.Reads, 0);
}

TEST_F(KeyFixture, CutKeysOrderByTheWholeValuesUnderTheCollation) {
  // Differences that the collation ranks below a letter difference past the cut:
  // an accent ("é…a" against "e…b") and case ("Ab…a" against "ab…b").
  struct Case {
    std::string a, b;
    bool ci;
  };
  const std::string mid(38, 'k');
  for (const Case& c : {Case{"\xC3\xA9" + mid + "xa", "e" + mid + "xb", false},
                        Case{"\xC3\xA9" + mid + "xa", "e" + mid + "xb", true},
                        Case{"Ab" + mid + "a", "ab" + mid + "b", false}}) {
    SCOPED_TRACE(c.a);
    table.Records.clear();
    Index({{"NAME", false, c.ci, 40}});
    auto a = Store(c.a), b = Store(c.b);
    EXPECT_EQ(Cmp(a, b, false), 0);  // cannot tell from the cut keys
    EXPECT_EQ(Cmp(a, b, true), -1);
    EXPECT_EQ(Cmp(b, a, true), 1);
  }
}

TEST_F(KeyFixture, WideTextCutKeepsWholeCharacters) {
  // 41 bytes of UTF-16: the odd byte is not read as half a character.
  Index({{"W", false, false, 41}});
  auto r1 = table.NewRecord(), r2 = table.NewRecord();
  table.SetText(r1, 2, std::string(20, 'a') + "z");
  table.SetText(r2, 2, std::string(20, 'a') + "b");
  const auto n1 = table.Add(r1), n2 = table.Add(r2);
  auto k1 = key.NewShortKey(), k2 = key.NewShortKey();
  key.MakeShortKeyFromRecordBuffer(table.Records[n1].data(), k1.get());
  key.MakeShortKeyFromRecordBuffer(table.Records[n2].data(), k2.get());
  EXPECT_EQ(key.CompareShortKeys(k1.get(), k2.get(), false, 0, nullptr, Ref(n2).data()), 0);
  EXPECT_EQ(key.CompareShortKeys(k1.get(), k2.get(), true, 0, Ref(n1).data(), Ref(n2).data()), 1);
}

TEST_F(KeyFixture, NullsDescendingPartsAndPartialCompare) {
  Index({{"N", true}, {"NAME", false, false, 40}});
  auto make = [&](bool nullN, std::int32_t n, const std::string& s) {
    auto r = table.NewRecord();
    if (nullN)
      table.SetNull(r, 1);
    else
      table.SetNumber<std::int32_t>(r, 1, n);
    table.SetText(r, 0, s);
    auto k = key.NewShortKey();
    key.MakeShortKeyFromRecordBuffer(r.data(), k.get());
    return k;
  };
  auto n1 = make(true, 5, "a"), n2 = make(true, 9, "a"), v5 = make(false, 5, "a"),
       v9 = make(false, 9, "a"), v9b = make(false, 9, "b");
  auto cmp = [&](const TZDXKeyBuffer& x, const TZDXKeyBuffer& y) {
    return key.CompareShortKeys(x.get(), y.get(), false, 0, nullptr, nullptr);
  };
  EXPECT_EQ(cmp(n1, n2), 0);    // the flag decides, the bytes behind it do not count
  EXPECT_EQ(cmp(n1, v5), 1);    // NULL is below every value, and the part descends
  EXPECT_EQ(cmp(v9, v5), -1);   // descending
  EXPECT_EQ(cmp(v9, v9b), -1);  // the second part ascends

  // A search by leading characters.
  Index({{"NAME", false, false, 40}, {"N"}});
  auto probe = table.NewRecord();
  table.SetText(probe, 0, "Ab");
  table.SetNumber<std::int32_t>(probe, 1, 1);
  key.SetPartialCompare(probe.data(), true);
  EXPECT_EQ(key.CompareLengths(), (std::vector<std::int32_t>{2, -1}));
  key.SetCompareFieldCount(1);
  auto pk = key.NewShortKey();
  key.MakeShortKeyFromRecordBuffer(probe.data(), pk.get());
  for (const char* s : {"Abc", "Abz", "Ab"}) {
    auto e = Store(s);
    EXPECT_EQ(key.CompareShortKeys(pk.get(), e.key.get(), true, 0, nullptr, e.ref.data()), 0) << s;
  }
  auto other = Store("Ac");
  EXPECT_EQ(key.CompareShortKeys(pk.get(), other.key.get(), true, 0, nullptr, other.ref.data()),
            -1);
  key.SetPartialCompare(probe.data(), false);
  EXPECT_EQ(key.CompareLengths(), (std::vector<std::int32_t>{-1, -1}));
  table.SetNull(probe, 0);
  key.SetPartialCompare(probe.data(), true);
  EXPECT_EQ(key.CompareLengths(), (std::vector<std::int32_t>{-1, -1}));
}

// Keys whose compared parts are all whole integers (32- and 64-bit numbers, dates,
// times) are compared inline by searches: over random layouts, directions, NULLs,
// extreme values and narrowed compares, the inline order is CompareShortKeys'.
// Any other compared part (a small integer, a text) keeps the general compare.
TEST(IntegerKeys, CompareInlineAsTheGeneralCompareDoes) {
  TTestTable table;
  table.AddField("I", aftInteger, 0);
  table.AddField("L", aftLargeint, 0);
  table.AddField("D", aftDate, 0);
  table.AddField("T", aftTime, 0);
  table.AddField("S", aftSmallint, 0);
  table.AddField("NAME", aftString, 20);
  const char* integers[] = {"I", "L", "D", "T"};
  std::mt19937 rng(5200);
  const std::int64_t edges[] = {0, 1, -1, INT32_MIN, INT32_MAX, INT64_MIN, INT64_MAX};
  auto value = [&]() -> std::int64_t {
    return rng() % 3 == 0 ? edges[rng() % 7] : static_cast<std::int64_t>(rng() % 7) - 3;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<TColumn> cols;
    for (std::size_t n = 1 + rng() % 3; cols.size() < n;)
      cols.push_back({integers[rng() % 4], rng() % 2 == 0});
    TZDXIndexDef def;
    MakeIndexDef(def, cols);
    TZDXRecordKeyRef key;
    key.Assign(def, &table.Fields, &table);
    key.SetCompareFieldCount(1 + static_cast<std::int32_t>(rng() % cols.size()));
    ASSERT_TRUE(key.ComparesIntegersOnly());
    std::vector<TZDXKeyBuffer> keys;
    for (int k = 0; k < 12; ++k) {
      auto r = table.NewRecord();
      for (std::int32_t f = 0; f < 4; ++f) {
        const std::int64_t v = value();
        if (rng() % 5 == 0)
          table.SetNull(r, f);
        else if (f == 1)
          table.SetNumber<std::int64_t>(r, f, v);
        else
          table.SetNumber<std::int32_t>(r, f, static_cast<std::int32_t>(v));
      }
      keys.push_back(key.NewShortKey());
      key.MakeShortKeyFromRecordBuffer(r.data(), keys.back().get());
    }
    for (const auto& a : keys)
      for (const auto& b : keys)
        ASSERT_EQ(key.CompareIntegers(a.get(), b.get()),
                  key.CompareShortKeys(a.get(), b.get(), false, 0, nullptr, nullptr))
            << "round " << round;
  }
  struct Case {
    std::vector<TColumn> cols;
    std::int32_t compared;
    bool integersOnly;
  };
  const Case cases[] = {{{{"S"}}, 1, false},
                        {{{"NAME"}}, 1, false},
                        {{{"I"}, {"NAME"}}, 2, false},
                        {{{"I"}, {"NAME"}}, 1, true},
                        {{{"D", true}, {"T"}, {"L"}}, 3, true}};
  for (const Case& c : cases) {
    TZDXIndexDef def;
    MakeIndexDef(def, c.cols);
    TZDXRecordKeyRef key;
    key.Assign(def, &table.Fields, &table);
    key.SetCompareFieldCount(c.compared);
    EXPECT_EQ(key.ComparesIntegersOnly(), c.integersOnly) << c.cols[0].Field << " " << c.compared;
  }
  EXPECT_FALSE(TZDXPageKeyRef().ComparesIntegersOnly());
}

TEST_F(KeyFixture, AssignRefusesUnknownAndBlobColumns) {
  table.AddField("B", aftBlob, 0);
  MakeIndexDef(def, {{"MISSING"}});
  EXPECT_EQ(RaisedCode([&] { key.Assign(def, &table.Fields, &table); }),
            ZDXErrBTreeIndexFieldNotFound.Code);
  MakeIndexDef(def, {{"B"}});
  EXPECT_EQ(RaisedCode([&] { key.Assign(def, &table.Fields, &table); }),
            ZDXErrBTreeIndexBlobField.Code);
  EXPECT_EQ(RaisedCode([&] { key.Assign(def, nullptr, &table); }), ZDXErrBTreeNoFieldDefs.Code);
  // A record that cannot be read.
  Index({{"NAME", false, false, 10}});
  auto a = Store(std::string(20, 'a'));
  auto missing = Ref(999);
  EXPECT_EQ(RaisedCode([&] {
              key.CompareShortKeys(a.key.get(), a.key.get(), true, 0, a.ref.data(), missing.data());
            }),
            ZDXErrBTreeRecordForIndex.Code);
}

TEST(TZDXBTreeKeyRef, ReferencesOrderByPageThenItem) {
  struct Case {
    std::int32_t p1;
    std::uint16_t i1;
    std::int32_t p2;
    std::uint16_t i2;
    std::int32_t want;
  };
  for (const Case& c : {Case{5, 9, 6, 0, -1}, Case{6, 1, 6, 65535, -1}, Case{-1, 0, 0, 0, -1},
                        Case{7, 3, 7, 3, 0}, Case{8, 0, 7, 65535, 1}}) {
    EXPECT_EQ(TZDXBTreeKeyRef::CompareReferences(Ref(c.p1, c.i1).data(), Ref(c.p2, c.i2).data(), 6),
              c.want);
  }
  const std::uint8_t x[2] = {1, 0x80}, y[2] = {1, 0x7F};
  EXPECT_EQ(TZDXBTreeKeyRef::CompareReferences(x, y, 2), 1);
  TZDXPageKeyRef pk;
  std::uint8_t a[4], b[4];
  rtl::WriteLE<std::int32_t>(a, -3);
  rtl::WriteLE<std::int32_t>(b, 2);
  EXPECT_EQ(pk.CompareShortKeys(a, b, false, -1, nullptr, nullptr), -1);
  EXPECT_EQ(pk.CompareFullKeys(b, a), 1);
  EXPECT_EQ(pk.ShortKeySize(), 4);
  EXPECT_EQ(pk.ReferenceSize(), 2);
}

TEST(TZDXKeyPath, PositionFractionAndNumbers) {
  TZDXKeyPath path;
  path.AddItem(10, 1, 3);
  path.AddItem(11, 0, 4);
  path.AddItem(12, 2, 5);
  EXPECT_NEAR(path.GetApproxRecNoInPercents(), 1.0 / 3 + 0.0 / 12 + 2.0 / 60, 1e-12);
  EXPECT_EQ(path.GetBitmapRecNoByIndexPosition(9), 213);
  TZDXKeyPath back;
  back.FillItemsByBitmapRecNo(213, 9);
  ASSERT_EQ(back.Count, 3);
  EXPECT_EQ(back.ItemNo, 0);
  EXPECT_EQ(back.Item(0).EntryNo, 1);
  EXPECT_EQ(back.Item(1).EntryNo, 0);
  EXPECT_EQ(back.Item(2).EntryNo, 2);
  EXPECT_EQ(back.Item(2).PageNo, -1);
  back.FillItemsByBitmapRecNo(0, 9);
  EXPECT_EQ(back.Count, 0);

  // Positions past 32 bits stay exact; past 64 bits they are refused.
  TZDXKeyPath deep;
  for (int i = 0; i < 5; ++i) deep.AddItem(i, 400, 409);
  const std::int64_t n = deep.GetBitmapRecNoByIndexPosition(409);
  EXPECT_GT(n, std::int64_t{1} << 32);
  back.FillItemsByBitmapRecNo(n, 409);
  EXPECT_EQ(back.Count, 5);
  EXPECT_EQ(back.Item(4).EntryNo, 400);
  for (int i = 5; i < 8; ++i) deep.AddItem(i, 400, 409);
  EXPECT_EQ(RaisedCode([&] { deep.GetBitmapRecNoByIndexPosition(409); }),
            ZDXErrBTreePositionNumberRange.Code);

  // Comparison by entry numbers from the root down.
  TZDXKeyPath other;
  other.Assign(path);
  EXPECT_EQ(path.Compare(other), 0);
  other.Item(2).EntryNo = 4;
  EXPECT_EQ(path.Compare(other), -1);
  other.Item(0).EntryNo = 0;
  EXPECT_EQ(path.Compare(other), 1);
  other.Item(0).EntryNo = 1;
  other.Item(1).PageNo = 99;
  EXPECT_EQ(RaisedCode([&] { path.Compare(other); }), ZDXErrBTreeKeyPathPages.Code);
  other.DeleteLastItem();
  EXPECT_EQ(RaisedCode([&] { path.Compare(other); }), ZDXErrBTreeKeyPathLength.Code);
  EXPECT_TRUE(path.PageExists(11));
  EXPECT_FALSE(path.PageExists(13));

  // A path cannot grow past its items.
  TZDXKeyPath full;
  for (int i = 0; i < ZDXMaxKeyPathItems; ++i) full.AddItem(i, 0, 1);
  EXPECT_EQ(RaisedCode([&] { full.AddItem(99, 0, 1); }), ZDXErrBTreeKeyPathDepth.Code);
}

// A key of one whole 32-bit number (integer, date, time) is sorted by its order
// number alone and written back from it: every byte of the short key comes back,
// NULL and both ends of the range included, ascending and descending, and the
// numbers order as the keys do. Keys with another part, or of another type, are
// not written back from a number.
TEST_F(KeyFixture, AShortKeyComesBackFromItsOrderNumber) {
  table.AddField("D", aftDate, 0);
  table.AddField("T", aftTime, 0);
  const std::int32_t values[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 730000, INT32_MAX};
  // A definition for each key (the fixture's holds one).
  std::vector<std::unique_ptr<TZDXIndexDef>> defs;
  const auto assign = [&](const std::vector<TColumn>& Columns) {
    defs.push_back(std::make_unique<TZDXIndexDef>());
    MakeIndexDef(*defs.back(), Columns);
    key.Assign(*defs.back(), &table.Fields, &table);
  };
  const std::pair<const char*, std::int32_t> fields[] = {{"N", 1}, {"D", 3}, {"T", 4}};
  for (const auto& [field, fieldNo] : fields) {
    for (const bool descending : {false, true}) {
      SCOPED_TRACE(std::string(field) + (descending ? " descending" : ""));
      assign({{field, descending}});
      ASSERT_TRUE(key.ShortKeyFollowsOrderNumber());
      std::vector<TZDXKeyBuffer> keys;
      for (std::size_t i = 0; i <= std::size(values); ++i) {
        auto r = table.NewRecord();
        if (i == std::size(values))
          table.SetNull(r, fieldNo);
        else
          table.SetNumber<std::int32_t>(r, fieldNo, values[i]);
        keys.push_back(key.NewShortKey());
        key.MakeShortKeyFromRecordBuffer(r.data(), keys.back().get());
        std::uint8_t back[5] = {9, 9, 9, 9, 9};
        key.ShortKeyOfOrderNumber(key.OrderNumber(keys.back().get()), back);
        EXPECT_EQ(std::vector<std::uint8_t>(back, back + 5),
                  std::vector<std::uint8_t>(keys.back().get(), keys.back().get() + 5));
      }
      for (const auto& a : keys)
        for (const auto& b : keys) {
          const std::uint64_t x = key.OrderNumber(a.get()), y = key.OrderNumber(b.get());
          EXPECT_EQ(key.CompareIntegers(a.get(), b.get()), (x > y) - (x < y));
        }
    }
  }
  for (const auto& columns : std::vector<std::vector<TColumn>>{{{"N"}, {"D"}}, {{"NAME"}}}) {
    assign(columns);
    EXPECT_FALSE(key.ShortKeyFollowsOrderNumber());
  }
}
