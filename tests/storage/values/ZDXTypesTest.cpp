/*
 * Tests the field-type tables: the base storage types, the advanced types and TFieldType, which
 * are linked by the SQLFieldTypes rows with their SQL names. It also covers storage sizes per
 * type, the type predicates, the null-bit map, unique names, and copying a value into a block from
 * MemoryManager. Each look-up is checked against a linear scan of the rows, so the first row that
 * holds a value decides its mapping and name.
 */
#include "engine/storage/values/ZDXTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXStrUtils.h"

TEST(ZDXTypes, EnumerationOrdinals) {
  EXPECT_EQ(bftBFile, 25);
  EXPECT_EQ(bftCurrency, 22);
  EXPECT_EQ(bftLogical, 21);
  EXPECT_EQ(aftGuid, 36);
  EXPECT_EQ(aftTimeStamp, 28);
  EXPECT_EQ(aftMemo, 33);
  EXPECT_EQ(ftFixedChar, 23);
  EXPECT_EQ(ftWideMemo, 39);
  EXPECT_EQ(ftSingle, 51);
  // Both enumerations take one byte, so each has at most 256 values, and the scan test below tries
  // all of them.
  EXPECT_EQ(sizeof(TZDXBaseFieldType), 1u);
  EXPECT_EQ(sizeof(TZDXAdvancedFieldType), 1u);
}

// Text types add a terminator byte (10 gives 11), wide chars double the count plus one (20 gives
// 42, 0 gives 2), and blob kinds take a fixed 10 bytes whatever the declared size.
TEST(ZDXTypes, DataSizes) {
  struct Case {
    TZDXBaseFieldType type;
    std::int32_t declared, size;
  } cases[] = {
      {bftChar, 10, 11},        {bftVarchar, 20, 21},    {bftWideChar, 20, 42},
      {bftWideVarchar, 0, 2},   {bftBytes, 16, 17},      {bftVarBytes, 16, 17},
      {bftSignedInt8, 0, 1},    {bftUnsignedInt8, 0, 1}, {bftSignedInt16, 0, 2},
      {bftUnsignedInt16, 0, 2}, {bftSignedInt32, 0, 4},  {bftUnsignedInt32, 0, 4},
      {bftSignedInt64, 0, 8},   {bftSingle, 0, 4},       {bftDouble, 0, 8},
      {bftExtended, 0, 10},     {bftDate, 0, 4},         {bftTime, 0, 4},
      {bftDateTime, 0, 8},      {bftBlob, 0, 10},        {bftBlob, 500, 10},
      {bftClob, 7, 10},         {bftWideClob, 7, 10},    {bftLogical, 0, 2},
      {bftCurrency, 0, 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetDataSize(c.type, c.declared), c.size) << BaseFieldTypeName(c.type);

  // Unknown, bftBFile and 26 (one past bftBFile) raise the same error, and its message names the
  // type as Unknown.
  for (auto bad : {bftUnknown, bftBFile, static_cast<TZDXBaseFieldType>(26)}) {
    try {
      GetDataSize(bad, 0);
      ADD_FAILURE() << "no error for " << int(bad);
    } catch (const EZDXException& e) {
      EXPECT_EQ(e.NativeError, ZDXErrStrUtilsUnknownDataType.Code);
      EXPECT_NE(e.Message().find("Unknown DataType: 'Unknown'"), std::string::npos);
    }
  }
  // Matches the 8 bytes that GetDataSize gives bftDateTime.
  EXPECT_EQ(sizeof(TZDXDateTime), 8u);
}

TEST(ZDXTypes, TableHasItsRowsInOrder) {
  // Spot checks at fixed indexes catch a row that was inserted or dropped.
  ASSERT_EQ(SQLFieldTypes.size(), 62u);
  EXPECT_STREQ(SQLFieldTypes[0].SqlName, "CHAR");
  EXPECT_EQ(SQLFieldTypes[33].FieldType, ftBCD);      // row 34
  EXPECT_EQ(SQLFieldTypes[54].FieldType, ftOraClob);  // row 55
  EXPECT_STREQ(SQLFieldTypes[61].SqlName, "GUID");
  // Every declared type but aftUnknown has a row, and it maps to one storage type.
  for (int a = aftChar; a <= aftGuid; ++a)
    EXPECT_NE(AdvancedToBaseFieldType(static_cast<TZDXAdvancedFieldType>(a)), bftUnknown) << a;
}

// Every value of each one-byte type column answers as a scan of the rows from the
// top would.
TEST(ZDXTypes, LookUpsAnswerAsAScanOfTheRows) {
  // A generic scan that returns the first matching row: the reference that every look-up must
  // equal.
  auto scan = [](auto matches) -> const TSQLFieldType* {
    for (const TSQLFieldType& row : SQLFieldTypes)
      if (matches(row)) return &row;
    return nullptr;
  };
  // All 256 values of each one-byte enumeration are tried, including those that no enumerator
  // names.
  for (int v = 0; v < 256; ++v) {
    const auto adv = static_cast<TZDXAdvancedFieldType>(v);
    const auto base = static_cast<TZDXBaseFieldType>(v);
    const auto ft = static_cast<TFieldType>(v);
    const TSQLFieldType* a = scan([&](const TSQLFieldType& r) { return r.AdvancedFieldType == adv; });
    const TSQLFieldType* b = scan([&](const TSQLFieldType& r) { return r.BaseFieldType == base; });
    const TSQLFieldType* f = scan([&](const TSQLFieldType& r) { return r.FieldType == ft; });
    EXPECT_EQ(AdvancedToBaseFieldType(adv), a ? a->BaseFieldType : bftUnknown) << v;
    EXPECT_EQ(AdvancedFieldTypeToFieldType(adv), a ? a->FieldType : ftUnknown) << v;
    EXPECT_EQ(AdvancedFieldTypeName(adv), a ? a->SqlName : "Unknown") << v;
    EXPECT_EQ(BaseToAdvancedFieldType(base), b ? b->AdvancedFieldType : aftUnknown) << v;
    EXPECT_EQ(BaseFieldTypeName(base), b ? b->SqlName : "Unknown") << v;
    // Unlike the other look-ups, the TFieldType mapping throws for a value with no row instead of
    // returning an Unknown value.
    if (f != nullptr)
      EXPECT_EQ(FieldTypeToAdvancedFieldType(ft), f->AdvancedFieldType) << v;
    else
      EXPECT_THROW(FieldTypeToAdvancedFieldType(ft), EZDXException) << v;
  }
}

TEST(ZDXTypes, FirstMatchingRowWins) {
  // Several rows share a base type, and the name comes from the first of them, so bftVarchar is
  // named STRING.
  EXPECT_EQ(BaseFieldTypeName(bftVarchar), "STRING");
  EXPECT_EQ(BaseFieldTypeName(bftDouble), "FLOAT");
  EXPECT_EQ(BaseFieldTypeName(bftLogical), "LOGICAL");
  EXPECT_EQ(BaseFieldTypeName(bftClob), "MEMO");
  EXPECT_EQ(BaseFieldTypeName(bftWideClob), "WIDEMEMO");
  EXPECT_EQ(BaseFieldTypeName(bftUnknown), "Unknown");
  EXPECT_EQ(BaseFieldTypeName(bftBFile), "Unknown");
  EXPECT_EQ(AdvancedFieldTypeName(aftGuid), "GUID");
  EXPECT_EQ(AdvancedFieldTypeName(aftDouble), "FLOAT");
  EXPECT_EQ(AdvancedFieldTypeName(aftBoolean), "LOGICAL");
  EXPECT_EQ(AdvancedFieldTypeName(aftUnknown), "Unknown");

  // aftGuid is stored as bftChar.
  EXPECT_EQ(AdvancedToBaseFieldType(aftGuid), bftChar);
  EXPECT_EQ(AdvancedToBaseFieldType(aftTimeStamp), bftDateTime);
  EXPECT_EQ(AdvancedToBaseFieldType(aftUnknown), bftUnknown);

  struct BaseCase {
    TZDXBaseFieldType base;
    TZDXAdvancedFieldType adv;
  } baseCases[] = {
      {bftChar, aftChar},         {bftVarchar, aftString},  {bftSignedInt32, aftInteger},
      {bftDouble, aftDouble},     {bftBlob, aftBlob},       {bftClob, aftMemo},
      {bftWideClob, aftWideMemo}, {bftUnknown, aftUnknown}, {bftBFile, aftUnknown},
  };
  for (const BaseCase& c : baseCases)
    EXPECT_EQ(BaseToAdvancedFieldType(c.base), c.adv) << int(c.base);

  struct FtCase {
    TZDXAdvancedFieldType adv;
    TFieldType ft;
  } ftCases[] = {
      {aftByte, ftWord},         {aftCardinal, ftLargeint}, {aftAutoIncLargeint, ftLargeint},
      {aftShortint, ftSmallint}, {aftChar, ftFixedChar},    {aftGuid, ftGuid},
      {aftUnknown, ftUnknown},
  };
  // Several advanced types share one field type; aftCardinal and aftAutoIncLargeint both map to
  // ftLargeint.
  for (const FtCase& c : ftCases)
    EXPECT_EQ(AdvancedFieldTypeToFieldType(c.adv), c.ft) << int(c.adv);

  // The reverse mapping is many-to-one: ftFloat and ftBCD both give aftDouble, and each OLE and
  // Oracle blob kind gives aftBlob.
  struct BackCase {
    TFieldType ft;
    TZDXAdvancedFieldType adv;
  } backCases[] = {
      {ftWideString, aftWideChar}, {ftFloat, aftDouble},     {ftBCD, aftDouble},
      {ftParadoxOle, aftBlob},     {ftTypedBinary, aftBlob}, {ftDBaseOle, aftBlob},
      {ftOraBlob, aftBlob},        {ftOraClob, aftBlob},     {ftWord, aftWord},
      {ftLargeint, aftLargeint},   {ftAutoInc, aftAutoInc},  {ftGuid, aftGuid},
  };
  for (const BackCase& c : backCases)
    EXPECT_EQ(FieldTypeToAdvancedFieldType(c.ft), c.adv) << int(c.ft);

  // These field types have no row, and the error carries their numeric ordinal in the message,
  // whereas the base-type error prints Unknown.
  for (TFieldType ft : {ftShortint, ftByte, ftLongWord, ftSingle, ftExtended, ftFixedWideChar,
                        ftFMTBcd, ftUnknown}) {
    try {
      FieldTypeToAdvancedFieldType(ft);
      ADD_FAILURE() << "no error for " << int(ft);
    } catch (const EZDXException& e) {
      EXPECT_EQ(e.NativeError, ZDXErrTypesUnknownDataType.Code);
      EXPECT_NE(e.Message().find("Unknown DataType: '" + std::to_string(int(ft)) + "'"),
                std::string::npos);
    }
  }
}

TEST(ZDXTypes, Predicates) {
  // aftGuid counts as a string type but not as string-or-bytes.
  EXPECT_TRUE(IsStringAdvancedFieldType(aftGuid));
  EXPECT_FALSE(IsStringOrBytesAdvancedFieldType(aftGuid));
  EXPECT_TRUE(IsStringOrBytesAdvancedFieldType(aftVarBytes));
  EXPECT_TRUE(IsDateTimeAdvancedFieldType(aftTimeStamp));
  EXPECT_TRUE(IsNumericAdvancedFieldType(aftCurrency));
  EXPECT_TRUE(IsNumericAdvancedFieldType(aftAutoIncCardinal));
  EXPECT_FALSE(IsNumericAdvancedFieldType(aftBoolean));
  EXPECT_TRUE(IsNumericBaseFieldType(bftCurrency));
  EXPECT_FALSE(IsNumericBaseFieldType(bftDate));

  std::set<int> comparable, autoinc;
  for (int a = 0; a <= aftGuid; ++a) {
    auto t = static_cast<TZDXAdvancedFieldType>(a);
    if (IsComparableAdvancedFieldType(t)) comparable.insert(a);
    if (IsAutoincAdvancedFieldType(t)) autoinc.insert(a);
  }
  // 31 of the 37 ordinals from 0 to aftGuid are comparable, and the six excluded ones are listed
  // next.
  EXPECT_EQ(comparable.size(), 31u);
  for (int a : {0, 29, 30, 31, 32, 36}) EXPECT_FALSE(comparable.count(a)) << a;
  // The autoinc types are the contiguous ordinals 12 to 19.
  EXPECT_EQ(autoinc, (std::set<int>{12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_TRUE(IsBlobAdvancedFieldType(aftFormattedMemo));
  EXPECT_FALSE(IsBlobAdvancedFieldType(aftVarBytes));
  EXPECT_TRUE(IsWideStringBaseFieldType(bftWideVarchar));
  EXPECT_FALSE(IsWideStringBaseFieldType(bftWideClob));
}

TEST(ZDXTypes, NullBits) {
  std::uint8_t bits[3] = {0, 0xFF, 0};
  // Bit n is in byte n/8 at bit n%8, counting from the least significant. Bit 9 is 0x02 of byte 1,
  // so clearing it leaves 0xFD; bit 16 is 0x01 of byte 2 and bit 7 is 0x80 of byte 0.
  SetNullBit(false, 9, bits);
  EXPECT_EQ(bits[1], 0xFD);
  EXPECT_FALSE(GetNullBit(9, bits));
  EXPECT_TRUE(GetNullBit(8, bits));
  EXPECT_TRUE(GetNullBit(10, bits));
  SetNullBit(true, 9, bits);
  EXPECT_EQ(bits[1], 0xFF);
  SetNullBit(true, 16, bits);
  EXPECT_EQ(bits[2], 0x01);
  EXPECT_EQ(bits[0], 0x00);
  SetNullBit(true, 7, bits);
  EXPECT_EQ(bits[0], 0x80);
}

TEST(ZDXTypes, UniqueNames) {
  // Names are the prefix followed by 38 characters in braces, and two calls give different names.
  std::string a = MakeUniqueName("T_"), b = MakeUniqueName("T_");
  EXPECT_EQ(a.size(), 2u + 38u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(0, 3), "T_{");
  EXPECT_EQ(a.back(), '}');
  EXPECT_EQ(MakeUniqueName("").size(), 38u);
}

TEST(ZDXTypes, CopyValueToNewMemory) {
  void* buf = nullptr;
  std::int32_t size = 0;
  // The copy stops at the first zero byte and keeps it, so "abc\0def" gives 4 bytes.
  CopyValueToNewMemory(bftVarchar, "abc\0def", buf, size);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(std::memcmp(buf, "abc", 4), 0);
  // The block comes from MemoryManager and is released through it before buf is reused.
  MemoryManager.FreeAndNillMem(buf);

  // Wide text at an odd address, as inside a record buffer.
  unsigned char raw[9] = {0xFF, 'h', 0, 'i', 0, 0, 0, 'x', 0};
  // Wide text is read from an odd address: two units plus a terminator make 6 bytes, and the x
  // after the terminator is left out.
  CopyValueToNewMemory(bftWideChar, raw + 1, buf, size);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(std::memcmp(buf, raw + 1, 6), 0);
  MemoryManager.FreeAndNillMem(buf);

  std::uint8_t ext[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Fixed-size types copy their GetDataSize bytes: 10 for extended and 2 for logical.
  CopyValueToNewMemory(bftExtended, ext, buf, size);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(std::memcmp(buf, ext, 10), 0);
  MemoryManager.FreeAndNillMem(buf);

  std::int16_t logical = -1;
  CopyValueToNewMemory(bftLogical, &logical, buf, size);
  EXPECT_EQ(size, 2);
  MemoryManager.FreeAndNillMem(buf);

  // bftBFile has no data size, so copying it throws.
  EXPECT_THROW(CopyValueToNewMemory(bftBFile, ext, buf, size), EZDXException);
}
