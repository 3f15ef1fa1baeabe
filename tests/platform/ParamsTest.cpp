/*
 * Tests data::ParseSQL and data::TParams. ParseSQL turns each named parameter into '?' and lists
 * each name once. TParams builds one parameter per distinct name from SQL and finds parameters by
 * name regardless of case. It copies values between lists by name and converts values through
 * typed accessors. ParamValues and SetParamValues read and write several parameters at once
 * through names separated by semicolons.
 */
#include <gtest/gtest.h>

#include "platform/data/DatabaseError.h"
#include "platform/data/ParseSQL.h"
#include "platform/data/Params.h"
#include "platform/rtl/VariantConvert.h"

namespace {

using data::TParams;

TEST(ParseSQLTest, FindsNamedParametersOutsideQuotesAndComments) {
  struct Case {
    const char* sql;
    const char* text;
    std::vector<std::string> names;
  };
  // Names match without regard to case, so a and A are listed once. Colons inside quotes,
  // brackets, backticks and comments are left alone. '::' becomes a single ':'. A name may be
  // quoted with "" or []. A colon followed by a blank or by the end stays as it is. A name ends at
  // an operator.
  const Case cases[] = {
      {"select * from t where a = :a and b = :b", "select * from t where a = ? and b = ?", {"a", "b"}},
      {"where x=:Kategorie_id)", "where x=?)", {"Kategorie_id"}},
      {"where a=:a or b=:A or c=:b", "where a=? or b=? or c=?", {"a", "b"}},
      {"select ':no', \":nor\", [:x], `:y` from t", "select ':no', \":nor\", [:x], `:y` from t", {}},
      {"select 'it''s :no' from t where a=:yes", "select 'it''s :no' from t where a=?", {"yes"}},
      {"select a -- :no\n, :yes /* :no\n:no */ from t", "select a -- :no\n, ? /* :no\n:no */ from t", {"yes"}},
      {"select a::int, b from t where c = :c", "select a:int, b from t where c = ?", {"c"}},
      {"ToDate('12:30','HH:NN')", "ToDate('12:30','HH:NN')", {}},
      {"where a = :\"Order Date\" and b = :[x y]", "where a = ? and b = ?", {"Order Date", "x y"}},
      {"a = : b, c = :", "a = : b, c = :", {}},
      {"a=:a+1", "a=?+1", {"a"}},
      {"x = ':open", "x = ':open", {}},
      {"x = :Straße", "x = ?", {"Straße"}},
      {"x=1-:a/2-b/-:c", "x=1-?/2-b/-?", {"a", "c"}},
      {"a - b / c", "a - b / c", {}},
      // In backticks a backslash takes the next character as it is, the quote too.
      {"select a as `x\\`y` from t where b = :b", "select a as `x\\`y` from t where b = ?", {"b"}},
      {"select `\\\\` from t where b = :b", "select `\\\\` from t where b = ?", {"b"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    EXPECT_EQ(data::ParseSQL(c.sql, &names), c.text) << c.sql;
    EXPECT_EQ(names, c.names) << c.sql;
  }
}

TEST(ParamsTest, ParseSQLCreatesOnePerNameAndKeepsValuesByName) {
  TParams params;
  // c=:A reuses the parameter of a, so there are two parameters.
  params.ParseSQL("select * from t where a=:a and b=:b and c=:A", true);
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params[0].Name(), "a");
  EXPECT_EQ(params[1].ParamType(), data::ptInput);
  params.ParamByName("B").SetAsInteger(7);

  TParams changed;
  changed.ParseSQL("update t set b=:b, d=:d", true);
  // Values and types are copied for matching names only. d gets no value and is left null and
  // unbound.
  changed.AssignValues(params);
  EXPECT_EQ(changed.ParamByName("b").AsInteger(), 7);
  EXPECT_EQ(changed.ParamByName("b").DataType(), ftInteger);
  EXPECT_TRUE(changed.ParamByName("d").IsNull());
  EXPECT_FALSE(changed.ParamByName("d").Bound());
  try {
    changed.ParamByName("zz");
    FAIL();
  } catch (const data::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'zz' not found");
  }
  rtl::TComponent owner;
  owner.SetName("Query1");
  TParams owned(&owner);
  EXPECT_THROW(
      {
        try {
          owned.ParamByName("x");
        } catch (const data::EDatabaseError& e) {
          // With an owner, the message is prefixed with the owner's name.
          EXPECT_STREQ(e.what(), "Query1: Parameter 'x' not found");
          throw;
        }
      },
      data::EDatabaseError);
}

TEST(ParamsTest, AccessorsSetTypesAndConvertValues) {
  TParams params;
  data::TParam& p = params.CreateParam(ftUnknown, "p", data::ptInput);
  EXPECT_EQ(p.AsInteger(), 0);
  EXPECT_EQ(p.AsString(), "");
  // A string value makes the type ftString and marks the parameter bound.
  p.SetValue(rtl::Variant::FromString("42"));
  EXPECT_EQ(p.DataType(), ftString);
  EXPECT_TRUE(p.Bound());
  EXPECT_EQ(p.AsInteger(), 42);
  // Changing the type converts the value 42 to an integer variant. Changing to ftFloat with abc
  // drops the value instead.
  p.SetDataType(ftInteger);
  EXPECT_EQ(p.Value().VarType(), rtl::varInteger);
  p.SetAsString("abc");
  p.SetDataType(ftFloat);  // does not convert: the value goes
  EXPECT_TRUE(p.IsNull());
  EXPECT_THROW(
      {
        p.SetAsString("x");
        (void)p.AsFloat();
      },
      rtl::EVariantTypeCastError);
  p.SetAsDate(rtl::EncodeDate(2024, 3, 5));
  EXPECT_EQ(p.DataType(), ftDate);
  EXPECT_EQ(p.AsString(), "2024-03-05");
  p.SetAsBlob(std::string("\x00\x01", 2));
  EXPECT_EQ(p.DataType(), ftBlob);
  EXPECT_EQ(p.AsBlob().size(), 2u);
  p.SetAsWideMemo(u"äö");
  EXPECT_EQ(p.AsString(), "äö");
  // Clear drops the value and keeps the type.
  p.Clear();
  EXPECT_TRUE(p.IsNull());
  EXPECT_EQ(p.DataType(), ftWideMemo);

  params.CreateParam(ftInteger, "q", data::ptInput);
  params.SetParamValues("p;q", rtl::VarArrayOf({rtl::Variant::FromString("s"), rtl::Variant::FromInteger(3)}));
  // Blanks around the names are ignored. The values come back as an array, in the order of the
  // names.
  const rtl::Variant both = params.ParamValues(" p ; q ");
  ASSERT_TRUE(both.IsVariantArray());
  EXPECT_EQ(rtl::VarToStr(both.Items()[0]), "s");
  EXPECT_EQ(rtl::VarToInteger(both.Items()[1]), 3);
  // Two names need an array; a single value throws.
  EXPECT_THROW(params.SetParamValues("p;q", rtl::Variant::FromInteger(1)), data::EDatabaseError);

  TParams copy;
  copy.Assign(params);
  EXPECT_TRUE(copy.IsEqual(params));
  // IsEqual compares values, so one changed value makes the lists differ.
  copy[1].SetAsInteger(4);
  EXPECT_FALSE(copy.IsEqual(params));
}

}  // namespace
