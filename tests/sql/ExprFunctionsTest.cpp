// Expression functions: decimal rounding and the numeric functions, aggregates,
// CAST, CASE and COALESCE, the string, date and system functions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "ExprTestSupport.h"
#include "engine/sql/expr/ZDXDecimalRounding.h"
#include "engine/sql/lexer/ZDXLexerReservedWords.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/values/ZDXTypesDateTime.h"
#include "support/ZDXTestSupport.h"

namespace {

using namespace exprtest;
using testsupport::RaisedCode;

// ROUND(x [, places [, mode word]]) as the parser builds it.
std::unique_ptr<TZDXExprNodeArithmetic> Round(double x, std::int32_t places = INT32_MIN,
                                              std::int32_t word = -1) {
  // A Round call without places adds no second child, and one without a mode word adds no third,
  // so the node has one to three children as the parser would give it.
  auto node = std::make_unique<TZDXExprNodeArithmetic>(doROUND, false, false);
  node->AddChild(Dbl(x));
  if (places != INT32_MIN) node->AddChild(Int(places));
  if (word != -1) node->AddChild(Int(word));
  return node;
}

// The default mode rounds a half to even: 2.5 gives 2, 3.5 gives 4, and 1250 at -2 places gives
// 1200 while 1350 gives 1400. Since 2.675 as a double lies just below the half, rounding it to
// 2.68 shows a relative tolerance that treats it as the half.
TEST(ExprRoundTest, HalfEvenAndPlaces) {
  struct Case {
    double X;
    std::int32_t Places;
    double Expected;
  };
  const Case cases[] = {
      {2.5, 0, 2},       {3.5, 0, 4},        {-2.5, 0, -2},   {-3.5, 0, -4},
      {2.675, 2, 2.68},  {1234.5, -2, 1200}, {1250, -2, 1200}, {1350, -2, 1400},
      {0.125, 2, 0.12},  {0.375, 2, 0.38},   {-2.675, 2, -2.68}, {1.0000000000000002, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ROUND(" << c.X << ", " << c.Places << ")");
    auto node = Round(c.X, c.Places);
    EXPECT_EQ(node->GetDataValue()->AsDouble(), c.Expected);
    EXPECT_EQ(node->GetDataType(), aftDouble);
  }
  // Without places the result is a 64-bit integer: 2.5 rounds to even 2, and the declared type is
  // aftLargeint instead of aftDouble.
  auto whole = Round(2.5);
  EXPECT_EQ(whole->GetDataValue()->AsInt64(), 2);
  EXPECT_EQ(whole->GetDataValue()->DataType(), bftSignedInt64);
  EXPECT_EQ(whole->GetDataType(), aftLargeint);
}

// From the expected values: HALFPOS takes halves toward plus and HALFNEG toward minus, HALFDOWN
// toward zero and HALFUP away from zero. RNDNEG rounds down, RNDPOS up, RNDDOWN toward zero and
// RNDUP away from zero. Non-halves such as 1.9 go to the nearest value in all half modes.
TEST(ExprRoundTest, EveryModeWithSigns) {
  const double xs[] = {2.5, -2.5, 1.1, -1.1, 1.9, -1.9, 3.5, 0};
  struct Mode {
    TReservedWord Word;
    double Expected[8];
  };
  const Mode modes[] = {
      {rwHALFEVEN, {2, -2, 1, -1, 2, -2, 4, 0}},  {rwHALFPOS, {3, -2, 1, -1, 2, -2, 4, 0}},
      {rwHALFNEG, {2, -3, 1, -1, 2, -2, 3, 0}},   {rwHALFDOWN, {2, -2, 1, -1, 2, -2, 3, 0}},
      {rwHALFUP, {3, -3, 1, -1, 2, -2, 4, 0}},    {rwRNDNEG, {2, -3, 1, -2, 1, -2, 3, 0}},
      {rwRNDPOS, {3, -2, 2, -1, 2, -1, 4, 0}},    {rwRNDDOWN, {2, -2, 1, -1, 1, -1, 3, 0}},
      {rwRNDUP, {3, -3, 2, -2, 2, -2, 4, 0}},
  };
  for (const Mode& m : modes) {
    for (std::size_t i = 0; i < std::size(xs); ++i) {
      SCOPED_TRACE(testing::Message() << ReservedWords[m.Word] << " " << xs[i]);
      EXPECT_EQ(Round(xs[i], 0, m.Word)->GetDataValue()->AsDouble(), m.Expected[i]);
    }
  }
  // Whole numbers stay whole in the directed modes (the tolerance at work).
  EXPECT_EQ(Round(2.0, 0, rwRNDUP)->GetDataValue()->AsDouble(), 2);
  EXPECT_EQ(Round(-2.0, 0, rwRNDNEG)->GetDataValue()->AsDouble(), -2);
  // 0.15 as a double lies below the half, yet HALFUP gives 0.2 through the tolerance; 1234.5
  // rounded up at -2 places gives 1300.
  EXPECT_EQ(Round(0.15, 1, rwHALFUP)->GetDataValue()->AsDouble(), 0.2);
  EXPECT_EQ(Round(1234.5, -2, rwRNDUP)->GetDataValue()->AsDouble(), 1300);
  // Another reserved word keeps the default mode.
  EXPECT_EQ(Round(2.5, 0, rwSELECT)->GetDataValue()->AsDouble(), 2);
}

// NaN and the infinities pass through unchanged whatever the mode. The last argument is the mode,
// and mode 0 leaves the value as it is.
TEST(ExprRoundTest, DecimalRoundRoutine) {
  const long double inf = std::numeric_limits<long double>::infinity();
  EXPECT_TRUE(std::isnan(DecimalRound(std::nanl(""), 2, ZDXDoubleMaxRelErr, 1)));
  EXPECT_EQ(DecimalRound(inf, 2, ZDXDoubleMaxRelErr, 1), inf);
  EXPECT_EQ(DecimalRound(-inf, 0, ZDXDoubleMaxRelErr, 9), -inf);
  EXPECT_TRUE(IsNaNOrInfinity(inf));
  EXPECT_FALSE(IsNaNOrInfinity(1.0L));
  EXPECT_EQ(DecimalRoundDouble(2.5, 0, 0), 2.5L);  // mode 0: no rounding
  // A scaled value beyond 64 bits has nothing left to round at that place.
  EXPECT_EQ(DecimalRoundDouble(1.5e300, 2, 1), static_cast<long double>(1.5e300));
  // Places far beyond a double's precision return the value unchanged, far below it return 0, and
  // a huge place count returns at once.
  EXPECT_EQ(DecimalRoundDouble(1.5, 6000, 1), 1.5L);
  EXPECT_EQ(DecimalRoundDouble(1.5, -6000, 1), 0.0L);
  EXPECT_EQ(DecimalRoundDouble(1.5, 2000000000, 1), 1.5L);  // no 2e9-step loop
}

// Integer results use 64 bits: 5e12 stays exact, and -5e12 - 0.5 rounds to even, giving
// -5000000000000. 1e19 is above the largest 64-bit value, so it raises 30511.
TEST(ExprNumericTest, IntegerResultsAre64Bit) {
  EXPECT_EQ(Round(5e12)->GetDataValue()->AsInt64(), 5000000000000LL);
  EXPECT_EQ(Round(-5e12 - 0.5)->GetDataValue()->AsInt64(), -5000000000000LL);
  EXPECT_EQ(RaisedCode([] { Round(1e19)->GetDataValue(); }), 30511);
  // Builds a one-operand arithmetic node of the given operator on a double constant.
  auto fn = [](TZDXDataOperator op, double x) {
    return std::make_unique<TZDXExprNodeArithmetic>(op, Dbl(x), false, false);
  };
  EXPECT_EQ(fn(doCEIL, 3e9 + 0.5)->GetDataValue()->AsInt64(), 3000000001LL);
  EXPECT_EQ(fn(doFLOOR, -3e9 - 0.5)->GetDataValue()->AsInt64(), -3000000001LL);
  EXPECT_EQ(fn(doCEIL, 1.5)->GetDataType(), aftLargeint);
  EXPECT_EQ(RaisedCode([&] { fn(doCEIL, 1e30)->GetDataValue(); }), 30511);
  EXPECT_EQ(RaisedCode([&] { fn(doFLOOR, -1e19)->GetDataValue(); }), 30511);
}

// Arguments outside a function's domain raise 30510, and results too large for a double raise
// 30511, as with EXP(1000) or POWER(10, 400). A Code of 0 means the value must equal Expected and
// be typed as a double.
TEST(ExprNumericTest, DomainErrorsRaiseAndStoreNothing) {
  struct Case {
    TZDXDataOperator Op;
    double X, Y;
    std::int32_t Code;  // 0: the value below
    double Expected;
  };
  const Case cases[] = {
      {doLOG, 0, 0, 30510, 0},   {doLOG, -1, 0, 30510, 0},    {doLOG, 1, 0, 0, 0},
      {doSQRT, -1, 0, 30510, 0}, {doSQRT, 4, 0, 0, 2},        {doACOS, 2, 0, 30510, 0},
      {doACOS, 1, 0, 0, 0},      {doASIN, -1.5, 0, 30510, 0}, {doPOWER, -8, 0.5, 30510, 0},
      {doPOWER, 0, -1, 30510, 0}, {doPOWER, 2, 10, 0, 1024},   {doPOWER, -2, 3, 0, -8},
      {doEXP, 1000, 0, 30511, 0}, {doEXP, 0, 0, 0, 1},         {doPOWER, 10, 400, 30511, 0},
      {doATAN, 0, 0, 0, 0},      {doCOS, 0, 0, 0, 1},         {doSIN, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.Op) << " " << c.X << " " << c.Y);
    TZDXExprNodeArithmetic node(c.Op, Dbl(c.X), false, false);
    // Only POWER takes the second operand, Y.
    if (c.Op == doPOWER) node.AddChild(Dbl(c.Y));
    if (c.Code != 0) {
      EXPECT_EQ(RaisedCode([&] { node.GetDataValue(); }), c.Code);
    } else {
      EXPECT_DOUBLE_EQ(node.GetDataValue()->AsDouble(), c.Expected);
      EXPECT_EQ(node.GetDataType(), aftDouble);
    }
  }
  EXPECT_EQ(testsupport::RaisedText([] {
              TZDXExprNodeArithmetic(doLOG, Dbl(-1), false, false).GetDataValue();
            }),
            "Argument -1 outside the domain of function 'LOG' - Native error: 30510");
  // A RAND bound of 0 or less is refused, RAND(1) can give only 0, and RAND(10) must stay in 0 to
  // 9 over 50 draws.
  for (const std::int32_t bound : {0, -3}) {
    TZDXExprNodeArithmetic rand(doRAND, Int(bound), false, false);
    EXPECT_EQ(RaisedCode([&] { rand.GetDataValue(); }), 30510) << bound;
  }
  TZDXExprNodeArithmetic one(doRAND, Int(1), false, false);
  EXPECT_EQ(one.GetDataValue()->AsInteger(), 0);
  TZDXExprNodeArithmetic ten(doRAND, Int(10), false, false);
  for (int i = 0; i < 50; ++i) {
    const std::int32_t r = ten.GetDataValue()->AsInteger();
    EXPECT_TRUE(r >= 0 && r < 10) << r;
  }
}

TEST(ExprNumericTest, AbsSignSqrAndNull) {
  TZDXExprNodeArithmetic absInt(doABS, Int(-5), false, false);
  EXPECT_EQ(absInt.GetDataValue()->AsInteger(), 5);
  EXPECT_EQ(absInt.GetDataType(), aftLargeint);  // integer arithmetic is 64-bit
  // The smallest value of a narrower type has its absolute value in 64 bits; in
  // 64 bits it has none.
  TZDXExprNodeArithmetic absMin(doABS, Int(INT32_MIN), false, false);
  EXPECT_EQ(absMin.GetDataValue()->AsInt64(), 2147483648LL);
  EXPECT_EQ(absMin.GetDataValue()->DataType(), bftSignedInt64);
  TZDXExprNodeArithmetic absMin64(doABS, Int64(INT64_MIN), false, false);
  EXPECT_EQ(RaisedCode([&] { absMin64.GetDataValue(); }), 30511);
  TZDXExprNodeArithmetic sqrBig(doSQR, Int(65536), false, false);
  EXPECT_EQ(sqrBig.GetDataValue()->AsInt64(), 4294967296LL);
  TZDXExprNodeArithmetic sqrOver(doSQR, Int64(4294967296LL), false, false);
  EXPECT_EQ(RaisedCode([&] { sqrOver.GetDataValue(); }), 30511);
  TZDXExprNodeArithmetic absDbl(doABS, Dbl(-2.5), false, false);
  EXPECT_EQ(absDbl.GetDataValue()->AsDouble(), 2.5);
  TZDXExprNodeArithmetic absNull(doABS, Null(), false, false);
  EXPECT_TRUE(absNull.GetDataValue()->IsNull());
  TZDXExprNodeArithmetic sign(doSIGN, Dbl(-3), false, false);
  EXPECT_EQ(sign.GetDataValue()->AsInteger(), -1);
  TZDXExprNodeArithmetic sqr(doSQR, Int(3), false, false);
  EXPECT_EQ(sqr.GetDataValue()->AsInteger(), 9);
  TZDXExprNodeArithmetic sqrNull(doSQR, Null(), false, false);
  EXPECT_TRUE(sqrNull.GetDataValue()->IsNull());
  // The operand is evaluated once: SQR(ROWNUM) squares each row number.
  TZDXExprNodeArithmetic sqrRowNum(
      doSQR, std::make_unique<TZDXExprNodeSystem>(doROWNUM, "", "", "", "", false, nullptr), false,
      false);
  EXPECT_EQ(sqrRowNum.GetDataValue()->AsInteger(), 1);
  EXPECT_EQ(sqrRowNum.GetDataValue()->AsInteger(), 4);
  TZDXExprNodeArithmetic cosNull(doCOS, Null(), false, false);
  // COS of NULL raises 30016, whereas ABS and SQR of NULL give NULL.
  EXPECT_EQ(RaisedCode([&] { cosNull.GetDataValue(); }), 30016);
}

// An aggregate over a column of values fed one row at a time.
class Feeder {
 public:
  // The aggregate owns the constant child, and value_ keeps a raw pointer to it so each row can be
  // written in place. For COUNT(*), which takes no child, unread_ owns the constant so the pointer
  // stays valid. Init must run before the first row.
  explicit Feeder(TZDXDataOperator Op, bool Distinct = false) {
    auto child = Const();
    value_ = child.get();
    // COUNT(*) has no argument; its rows are fed to a value nobody reads.
    if (Op == doCOUNTALL) {
      unread_ = std::move(child);
      node_ = std::make_unique<TZDXExprNodeAggregated>(Op);
    } else {
      node_ = std::make_unique<TZDXExprNodeAggregated>(Op, Distinct, std::move(child));
    }
    node_->Init();
  }
  // Clears the value to the unknown, NULL state before Set runs, so a Set that writes nothing
  // feeds a NULL row; then it accumulates that row.
  Feeder& Row(const std::function<void(TZDXVariant&)>& Set) {
    value_->Value.Clear(bftUnknown);
    Set(value_->Value);
    node_->Accumulate();
    return *this;
  }
  Feeder& Ints(std::initializer_list<std::int64_t> Values) {
    // Each value is cast to 32 bits, so values passed to Ints must fit that range.
    for (const std::int64_t v : Values) Row([v](TZDXVariant& x) { x.SetAsInteger(static_cast<std::int32_t>(v)); });
    return *this;
  }
  Feeder& Nulls(int Count) {
    for (int i = 0; i < Count; ++i) Row([](TZDXVariant&) {});
    return *this;
  }
  TZDXExprNodeAggregated& Node() { return *node_; }
  TZDXVariant* Result() { return node_->GetDataValue(); }

 private:
  TZDXExprNodeConst* value_ = nullptr;
  TZDXExprNodePtr unread_;
  std::unique_ptr<TZDXExprNodeAggregated> node_;
};

// An empty or all-NULL group gives NULL for SUM, AVG and MIN, and 0 for COUNT. COUNT(*) counts the
// NULL rows too: 3.
TEST(ExprAggregateTest, EmptyNullAndPlainGroups) {
  EXPECT_TRUE(Feeder(doSUM).Result()->IsNull());
  EXPECT_TRUE(Feeder(doSUM).Nulls(3).Result()->IsNull());
  EXPECT_EQ(Feeder(doCOUNT).Nulls(3).Result()->AsInteger(), 0);
  EXPECT_EQ(Feeder(doCOUNTALL).Nulls(3).Result()->AsInteger(), 3);
  EXPECT_TRUE(Feeder(doAVG).Nulls(2).Result()->IsNull());
  EXPECT_TRUE(Feeder(doMIN).Nulls(2).Result()->IsNull());
  EXPECT_EQ(Feeder(doSUM).Ints({1, 2, 3}).Nulls(1).Result()->AsInt64(), 6);
  EXPECT_EQ(Feeder(doCOUNT).Ints({1, 2}).Nulls(1).Result()->AsInteger(), 2);
  EXPECT_EQ(Feeder(doMIN).Nulls(1).Ints({5, 2, 7}).Result()->AsInteger(), 2);
  EXPECT_EQ(Feeder(doMAX).Ints({5, 2, 7}).Nulls(1).Result()->AsInteger(), 7);

  Feeder texts(doMAX);
  // MAX picks "ABD" over "abc" although 'A' sorts below 'a' by byte, so text is compared without
  // regard to case.
  for (const char* s : {"abc", "ABD"}) texts.Row([s](TZDXVariant& v) { v.SetAsAnsiString(s); });
  EXPECT_EQ(texts.Result()->AsAnsiString(), "ABD");
  Feeder low(doMIN);
  for (const char* s : {"b", "A", "c"}) low.Row([s](TZDXVariant& v) { v.SetAsAnsiString(s); });
  EXPECT_EQ(low.Result()->AsAnsiString(), "A");

  Feeder countAll(doCOUNTALL);
  // SetCountAll sets COUNT(*) to 12 directly, though no row was fed.
  countAll.Node().SetCountAll(12);
  EXPECT_EQ(countAll.Result()->AsInteger(), 12);
  EXPECT_TRUE(countAll.Node().IsAggregatedCountAll());
}

// The average is read, then more rows are fed: 1 and 2 give 1.5, and adding 6 gives 3.0, so
// reading the result does not end or reset the group.
TEST(ExprAggregateTest, AverageIsADoubleAndReadingItTwiceChangesNothing) {
  Feeder avg(doAVG);
  avg.Ints({1, 2});
  EXPECT_EQ(avg.Result()->DataType(), bftDouble);
  EXPECT_EQ(avg.Result()->AsDouble(), 1.5);
  EXPECT_EQ(avg.Result()->AsDouble(), 1.5);
  avg.Ints({6});
  EXPECT_EQ(avg.Result()->AsDouble(), 3.0);
}

// Two 32-bit maxima sum to 4294967294 in a 64-bit result. Passing either end of the 64-bit range
// raises 30512.
TEST(ExprAggregateTest, SumOfIntegersIn64BitsRaisesOnOverflow) {
  Feeder near(doSUM);
  near.Ints({2147483647, 2147483647});
  EXPECT_EQ(near.Result()->AsInt64(), 4294967294LL);
  EXPECT_EQ(near.Result()->DataType(), bftSignedInt64);

  Feeder over(doSUM);
  over.Row([](TZDXVariant& v) { v.SetAsInt64(INT64_MAX); });
  EXPECT_EQ(RaisedCode([&] { over.Ints({1}); }), 30512);
  Feeder under(doSUM);
  under.Row([](TZDXVariant& v) { v.SetAsInt64(INT64_MIN); });
  EXPECT_EQ(RaisedCode([&] { under.Ints({-1}); }), 30512);

  Feeder mixed(doSUM);
  // A double row switches the sum to a double: 1 + 0.5 + 2 = 3.5.
  mixed.Ints({1}).Row([](TZDXVariant& v) { v.SetAsDouble(0.5); }).Ints({2});
  EXPECT_EQ(mixed.Result()->AsDouble(), 3.5);
}

// The 32-bit counters of COUNT, AVG and ROWNUM raise when they would pass their
// range instead of overflowing.
TEST(ExprAggregateTest, CountersRaiseAtTheEndOfTheirRange) {
  // After one row the counter is set to INT32_MAX, so the next row would pass the 32-bit range and
  // raises 30511.
  for (const TZDXDataOperator op : {doCOUNTALL, doCOUNT, doAVG}) {
    Feeder full(op);
    full.Ints({1});
    full.Node().count = INT32_MAX;
    EXPECT_EQ(RaisedCode([&] { full.Ints({1}); }), 30511) << GetOperatorText(op);
  }
  TZDXExprNodeSystem rownum(doROWNUM, "", "", "", "", false, nullptr);
  // ROWNUM increments before it returns, so INT32_MAX - 1 gives INT32_MAX once, and the next read
  // raises.
  rownum.FRowNumValue = INT32_MAX - 1;
  EXPECT_EQ(rownum.GetDataValue()->AsInteger(), INT32_MAX);
  EXPECT_EQ(RaisedCode([&] { rownum.GetDataValue(); }), 30511);
}

// DISTINCT takes {1, 2} for SUM (3) and {1, 4} for AVG (2.5); COUNT DISTINCT skips the NULLs and
// gives 2.
TEST(ExprAggregateTest, DistinctTakesEachValueOncePerGroup) {
  EXPECT_EQ(Feeder(doSUM, true).Ints({1, 1, 2}).Result()->AsInt64(), 3);
  EXPECT_EQ(Feeder(doCOUNT, true).Ints({1, 1, 2}).Nulls(2).Result()->AsInteger(), 2);
  EXPECT_EQ(Feeder(doAVG, true).Ints({1, 1, 4}).Result()->AsDouble(), 2.5);
  EXPECT_EQ(Feeder(doSUM, false).Ints({1, 1, 2}).Result()->AsInt64(), 4);
  Feeder groups(doCOUNT, true);
  groups.Ints({1, 2, 2});
  EXPECT_EQ(groups.Result()->AsInteger(), 2);
  // After Init, 2 counts again although the previous group saw it, giving 2 for {2, 3}.
  groups.Node().Init();  // the next group starts with no values seen
  groups.Ints({2, 3});
  EXPECT_EQ(groups.Result()->AsInteger(), 2);
  Feeder texts(doCOUNT, true);
  for (const char* s : {"a", "a", "b"}) texts.Row([s](TZDXVariant& v) { v.SetAsAnsiString(s); });
  EXPECT_EQ(texts.Result()->AsInteger(), 2);
}

// SUM of text raises 30132 and AVG of text raises 30133. The declared type follows the argument:
// SUM of the integer column is 64-bit, AVG is always a double, and MAX keeps its column's type and
// size. Being an aggregate carries up to a parent expression.
TEST(ExprAggregateTest, NonNumericArgumentsAndDeclaredTypes) {
  Feeder sum(doSUM);
  EXPECT_EQ(RaisedCode([&] { sum.Row([](TZDXVariant& v) { v.SetAsAnsiString("x"); }); }), 30132);
  Feeder avg(doAVG);
  EXPECT_EQ(RaisedCode([&] { avg.Row([](TZDXVariant& v) { v.SetAsAnsiString("x"); }); }), 30133);
  RecordFixture r;
  EXPECT_EQ(TZDXExprNodeAggregated(doSUM, false, r.Column("ID")).GetDataType(), aftLargeint);
  EXPECT_EQ(TZDXExprNodeAggregated(doSUM, false, r.Column("PRICE")).GetDataType(), aftDouble);
  auto currency = Const();
  currency->Value.Clear(bftCurrency);
  EXPECT_EQ(TZDXExprNodeAggregated(doSUM, false, std::move(currency)).GetDataType(), aftCurrency);
  EXPECT_EQ(TZDXExprNodeAggregated(doAVG, false, r.Column("ID")).GetDataType(), aftDouble);
  EXPECT_EQ(TZDXExprNodeAggregated(doCOUNTALL).GetDataType(), aftInteger);
  TZDXExprNodeAggregated max(doMAX, false, r.Column("NAME"));
  EXPECT_EQ(max.GetDataType(), aftString);
  EXPECT_EQ(max.GetDataSize(), r.Def(1).MemoryDataSize());
  EXPECT_TRUE(max.IsAggregated());
  TZDXExprNodeArithmetic outer(doADD, std::make_unique<TZDXExprNodeAggregated>(doCOUNTALL), Int(1),
                               false, false);
  EXPECT_TRUE(outer.IsAggregated());
}

TEST(ExprCastTest, TextSizes) {
  auto cast = [](TZDXExprNodePtr x, TZDXAdvancedFieldType t, std::int32_t size = -1) {
    return std::make_unique<TZDXExprNodeCast>(std::move(x), t, size >= 0 ? Int(size) : nullptr);
  };
  // Without a size, a text cast is cut to 4096 bytes.
  EXPECT_EQ(cast(Text(std::string(5000, 'x')), aftString)->GetDataValue()->AsAnsiString().size(),
            4096u);
  EXPECT_EQ(cast(Text("abcdef"), aftString, 3)->GetDataValue()->AsAnsiString(), "abc");
  // An 8-bit size counts bytes and never cuts a character.
  EXPECT_EQ(cast(Text("\xC3\xA4\xC3\xB6\xC3\xBC"), aftString, 3)->GetDataValue()->AsAnsiString(),
            "\xC3\xA4");
  EXPECT_EQ(cast(Wide(u"abcdef"), aftWideString, 2)->GetDataValue()->AsWideString(), u"ab");
  EXPECT_EQ(cast(Int(42), aftString)->GetDataValue()->AsAnsiString(), "42");
  EXPECT_TRUE(cast(Null(), aftString)->GetDataValue()->IsNull());
  EXPECT_EQ(cast(Text("7"), aftInteger)->GetDataValue()->AsInteger(), 7);

  RecordFixture r;
  // The integer column casts to a text size of 11, and a cast to a non-text type has size 0.
  EXPECT_EQ(cast(r.Column("ID"), aftString)->GetDataSize(), 11);
  EXPECT_EQ(cast(r.Column("PRICE"), aftString)->GetDataSize(), 26);
  EXPECT_EQ(cast(r.Column("ID"), aftInteger)->GetDataSize(), 0);
  EXPECT_EQ(cast(Text("abc"), aftString, 3)->GetDataSize(), 3);
  EXPECT_EQ(cast(Int(1), aftString)->GetDataType(), aftString);
  // Declared sizes from the SQL text are bounded before anything is sized.
  for (const std::int32_t size : {2000000000, ZDXMaxDeclaredTextSize + 1}) {
    EXPECT_EQ(RaisedCode([&] { cast(Text("a"), aftString, size)->GetDataSize(); }), 30513);
    EXPECT_EQ(RaisedCode([&] { cast(Text("a"), aftString, size)->GetDataValue(); }), 30513);
  }
  auto negative = std::make_unique<TZDXExprNodeCast>(Text("a"), aftString, Int(-1));
  EXPECT_EQ(RaisedCode([&] { negative->GetDataSize(); }), 30513);
  auto nullSize = std::make_unique<TZDXExprNodeCast>(Text("a"), aftString, Null());
  EXPECT_EQ(RaisedCode([&] { nullSize->GetDataValue(); }), 30016);
  auto unknown = Const();
  unknown->Value.Clear(bftBFile);
  EXPECT_EQ(RaisedCode([&] { cast(std::move(unknown), aftString)->GetDataSize(); }), 30466);
}

TEST(ExprCaseTest, SimpleSearchedAndCoalesce) {
  auto simple = [](TZDXExprNodePtr input, TZDXExprNodePtr when) {
    auto c = TZDXExprNodeCase::CreateSimpleCase(std::move(input));
    c->AddWhenExpression(std::move(when));
    c->AddResultExpression(Int(1));
    return c;
  };
  // In a simple CASE, NULL matches NULL and "A" matches "a"; a WHEN that does not match and no
  // ELSE give NULL.
  EXPECT_EQ(simple(Null(), Null())->GetDataValue()->AsInteger(), 1);
  EXPECT_EQ(simple(Text("A"), Text("a"))->GetDataValue()->AsInteger(), 1);
  EXPECT_TRUE(simple(Int(2), Int(3))->GetDataValue()->IsNull());

  // A NULL condition is not true: the next WHEN is tried.
  auto searched = TZDXExprNodeCase::CreateSearchedCase();
  searched->AddWhenExpression(Bool(N));
  searched->AddResultExpression(Int(1));
  searched->AddWhenExpression(Bool(T));
  searched->AddResultExpression(Int(2));
  EXPECT_EQ(searched->GetDataValue()->AsInteger(), 2);
  auto toElse = TZDXExprNodeCase::CreateSearchedCase();
  toElse->AddWhenExpression(Bool(N));
  toElse->AddResultExpression(Int(1));
  toElse->AddWhenExpression(Bool(F));
  toElse->AddResultExpression(Int(2));
  toElse->SetElseResultExpression(Int(3));
  EXPECT_EQ(toElse->GetDataValue()->AsInteger(), 3);

  // Gathers any number of nodes into the vector that CreateCoalesce takes, in argument order.
  auto coalesce = [](auto... n) {
    std::vector<TZDXExprNodePtr> v;
    (v.push_back(std::move(n)), ...);
    return TZDXExprNodeCase::CreateCoalesce(std::move(v));
  };
  EXPECT_TRUE(coalesce(Null(), Null())->GetDataValue()->IsNull());
  EXPECT_EQ(coalesce(Null(), Int(2), Int(3))->GetDataValue()->AsInteger(), 2);

  // The size request puts casts in front of operands of another type, once.
  auto mixed = TZDXExprNodeCase::CreateSearchedCase();
  mixed->AddWhenExpression(Bool(T));
  mixed->AddResultExpression(Text("abc"));
  mixed->SetElseResultExpression(Int(12));
  EXPECT_EQ(mixed->GetDataType(), aftString);
  EXPECT_EQ(mixed->GetDataSize(), 11);
  ASSERT_NE(dynamic_cast<TZDXExprNodeCast*>(mixed->FElseResultExpression), nullptr);
  EXPECT_EQ(mixed->Child(2), mixed->FElseResultExpression);
  EXPECT_EQ(mixed->GetDataSize(), 11);
  EXPECT_EQ(mixed->ChildCount(), 3u);
}

// Builds a string-function node with one to three children in the order given; a null B or C is
// left out.
std::unique_ptr<TZDXExprNodeStringFunction> Fn(TZDXDataOperator Op, TZDXExprNodePtr A,
                                               TZDXExprNodePtr B = nullptr,
                                               TZDXExprNodePtr C = nullptr) {
  auto n = std::make_unique<TZDXExprNodeStringFunction>(Op, false, false);
  n->AddChild(std::move(A));
  if (B) n->AddChild(std::move(B));
  if (C) n->AddChild(std::move(C));
  return n;
}

// Positions and lengths count characters, not UTF-8 bytes. SUBSTRING starts at 1 and treats 0 like
// 1, and a length past the end gives the rest. A non-text argument is read as its text. Where
// Expected is nullptr, NULL and empty text are both accepted.
TEST(ExprStringTest, FunctionsCountCharacters) {
  const std::string auml = "\xC3\xA4", ouml = "\xC3\xB6", uuml = "\xC3\xBC";
  struct Case {
    std::unique_ptr<TZDXExprNodeStringFunction> Node;
    const char* Expected;  // nullptr: NULL
  };
  std::vector<Case> cases;
  cases.push_back({Fn(doUPPER, Text(auml + "bc")), "\xC3\x84" "BC"});
  cases.push_back({Fn(doLOWER, Text("AB\xC3\x84")), "ab\xC3\xA4"});
  cases.push_back({Fn(doUPPER, Null(bftVarchar)), nullptr});
  cases.push_back({Fn(doTRIM, Text("  a b \t")), "a b"});
  cases.push_back({Fn(doLTRIM, Text("  a ")), "a "});
  cases.push_back({Fn(doRTRIM, Text("  a ")), "  a"});
  cases.push_back({Fn(doTRIM, Text("   ")), nullptr});
  cases.push_back({Fn(doSUBSTRING, Text("abcdef"), Int(0), Int(2)), "ab"});
  cases.push_back({Fn(doSUBSTRING, Text("abcdef"), Int(5)), "ef"});
  cases.push_back({Fn(doSUBSTRING, Text(auml + ouml + uuml + "x"), Int(2), Int(2)),
                   ("\xC3\xB6\xC3\xBC")});
  cases.push_back({Fn(doSUBSTRING, Text("abc"), Int(2), Int(2000000000)), "bc"});
  cases.push_back({Fn(doSUBSTRING, Null(bftVarchar), Int(1), Int(1)), nullptr});
  cases.push_back({Fn(doUPPER, Int(12)), "12"});
  for (Case& c : cases) {
    const TZDXVariant* v = c.Node->GetDataValue();
    if (c.Expected == nullptr)
      EXPECT_TRUE(v->IsNull() || v->AsAnsiString().empty()) << v->AsAnsiString();
    else
      EXPECT_EQ(v->AsAnsiString(), c.Expected);
  }
  EXPECT_EQ(Fn(doSUBSTRING, Wide(u"abcdef"), Int(2), Int(3))->GetDataValue()->AsWideString(),
            u"bcd");
  EXPECT_EQ(Fn(doUPPER, Wide(u"ab"))->GetDataValue()->AsWideString(), u"AB");

  struct Count {
    std::unique_ptr<TZDXExprNodeStringFunction> Node;
    std::int32_t Expected;
  };
  std::vector<Count> counts;
  counts.push_back({Fn(doLENGTH, Text(auml + ouml + uuml)), 3});
  counts.push_back({Fn(doLENGTH, Null(bftVarchar)), 0});
  counts.push_back({Fn(doLENGTH, Wide(u"abc")), 3});
  counts.push_back({Fn(doLENGTH, Int(1234)), 4});
  // POS takes the text to find and then the text to search, returns a 1-based character position,
  // and returns 0 when it is absent or NULL.
  counts.push_back({Fn(doPOS, Text("c"), Text("abc")), 3});
  counts.push_back({Fn(doPOS, Text(ouml), Text(auml + ouml + uuml)), 2});
  counts.push_back({Fn(doPOS, Text("x"), Text("abc")), 0});
  counts.push_back({Fn(doPOS, Null(bftVarchar), Text("abc")), 0});
  counts.push_back({Fn(doPOS, Text("b"), Wide(u"abc")), 2});
  for (Count& c : counts) EXPECT_EQ(c.Node->GetDataValue()->AsInteger(), c.Expected);
  // A NULL start raises 30016, and an operator that is not a string function raises 30131.
  EXPECT_EQ(RaisedCode([] { Fn(doSUBSTRING, Text("x"), Null())->GetDataValue(); }), 30016);
  EXPECT_EQ(RaisedCode([] { Fn(doSUM, Text("x"))->GetDataValue(); }), 30131);
}

TEST(ExprStringTest, DeclaredTypesAndSizes) {
  RecordFixture r;
  EXPECT_EQ(Fn(doUPPER, r.Column("NAME"))->GetDataType(), aftString);
  EXPECT_EQ(Fn(doUPPER, r.Column("NAME"))->GetDataSize(), r.Def(1).MemoryDataSize());
  EXPECT_EQ(Fn(doLENGTH, r.Column("NAME"))->GetDataType(), aftInteger);
  EXPECT_EQ(Fn(doLENGTH, r.Column("NAME"))->GetDataSize(), 0);
  EXPECT_EQ(Fn(doUPPER, r.Column("ID"))->GetDataType(), aftInteger);
  // SUBSTRING of a text of unknown size: the length argument, bounded, else 4096.
  EXPECT_EQ(Fn(doSUBSTRING, Null(bftVarchar), Int(1), Int(7))->GetDataSize(), 7);
  EXPECT_EQ(Fn(doSUBSTRING, Null(bftVarchar), Int(1))->GetDataSize(), 4096);
  EXPECT_EQ(Fn(doSUBSTRING, Null(bftVarchar), Int(1), Int(2000000000))->GetDataSize(),
            ZDXMaxDeclaredTextSize);
  EXPECT_EQ(Fn(doSUBSTRING, Null(bftVarchar), Int(1), Int(-5))->GetDataSize(), 0);
  EXPECT_EQ(Fn(doSUBSTRING, r.Column("NAME"), Int(1), Int(3))->GetDataSize(),
            r.Def(1).MemoryDataSize());
}

TEST(ExprDateTest, Functions) {
  auto date = Const();
  date->Value.SetAsTDateTime(rtl::ComposeDateTime(rtl::EncodeDate(2024, 3, 5),
                                                  rtl::EncodeTime(14, 30, 15, 0)));
  // EXTRACT returns its part as an unsigned 16-bit word, and NULL gives NULL.
  auto extract = [](TZDXDateTimeExtractField f, TZDXExprNodePtr x) {
    return std::make_unique<TZDXExprNodeDateFunction>(doEXTRACT, f, std::move(x));
  };
  // Each extract node takes ownership of its argument, so every call gets its own copy of the
  // date.
  auto copy = [&]() {
    auto c = Const();
    c->Value.Assign(date->Value, true);
    return c;
  };
  const std::pair<TZDXDateTimeExtractField, int> parts[] = {
      {dtefYear, 2024}, {dtefMonth, 3}, {dtefDay, 5}, {dtefHour, 14}, {dtefMinute, 30},
      {dtefSecond, 15}};
  for (const auto& [field, expected] : parts) {
    auto node = extract(field, copy());
    EXPECT_EQ(node->GetDataValue()->AsWord(), expected);
    EXPECT_EQ(node->GetDataType(), aftWord);
  }
  EXPECT_TRUE(extract(dtefYear, Null())->GetDataValue()->IsNull());

  // A stored date's parts, read from its day number, agree with decoding its
  // date-time value: at the calendar's ends, for the empty date, at random; a day
  // outside the calendar raises as it does there.
  std::mt19937 rng(1309);
  std::vector<std::int32_t> days = {1, 2, 59, 60, 693594, 693654, 730179, 3652059, ZDXEmptyDate, 0, -5, 3652060};
  // The fixed seed gives the same 2000 days on every run, each in 1 to 3652059.
  for (int i = 0; i < 2000; ++i) days.push_back(static_cast<std::int32_t>(1 + rng() % 3652059));
  for (std::int32_t day : days) {
    std::int32_t y = 0, m = 0, d = 0;
    bool valid = true;
    try {
      rtl::DecodeDate(ZDXDateToTDate(day), y, m, d);
    } catch (const rtl::EConvertError&) {
      valid = false;
    }
    // For each day the stored date is built three times, once for each part. When decoding the
    // date-time value threw, the extract must throw the same error type.
    for (const auto& [field, expected] : {std::pair{dtefYear, y}, std::pair{dtefMonth, m}, std::pair{dtefDay, d}}) {
      auto c = Const();
      c->Value.SetAsZDXDate(day);
      ASSERT_EQ(c->Value.DataType(), bftDate);
      auto node = extract(field, std::move(c));
      if (!valid) {
        EXPECT_THROW(node->GetDataValue(), rtl::EConvertError) << day;
        continue;
      }
      ASSERT_EQ(node->GetDataValue()->AsWord(), expected) << day << " field " << field;
    }
  }

  // TODATE's result type follows the format: date parts only give a date, and time parts only give
  // a time.
  TZDXExprNodeDateFunction toDate(doTODATE, Text("2024-03-05"), "YYYY-MM-DD");
  EXPECT_EQ(toDate.GetDataValue()->DataType(), bftDate);
  EXPECT_EQ(toDate.GetDataType(), aftDate);
  TZDXExprNodeDateFunction toTime(doTODATE, Text("12:30"), "HH24:NN");
  EXPECT_EQ(toTime.GetDataValue()->DataType(), bftTime);
  EXPECT_EQ(toTime.GetDataType(), aftTime);
  TZDXExprNodeDateFunction toNull(doTODATE, Null(), "YYYY");
  EXPECT_TRUE(toNull.GetDataValue()->IsNull());

  // The declared size, 10, equals the length of the formatted text.
  TZDXExprNodeDateFunction toString(doTOSTRING, copy(), "DD.MM.YYYY");
  EXPECT_EQ(toString.GetDataValue()->AsAnsiString(), "05.03.2024");
  EXPECT_EQ(toString.GetDataType(), aftString);
  EXPECT_EQ(toString.GetDataSize(), 10);
  TZDXExprNodeDateFunction stringNull(doTOSTRING, Null(), "DD.MM.YYYY");
  EXPECT_TRUE(stringNull.GetDataValue()->IsNull());

  TZDXExprNodeDateFunction now(doSYSDATE, false, false);
  EXPECT_EQ(now.GetDataValue()->DataType(), bftDateTime);
  EXPECT_GT(now.GetDataValue()->AsTDateTime(), rtl::EncodeDate(2020, 1, 1));
  TZDXExprNodeDateFunction today(doCURRENT_DATE, false, false);
  EXPECT_EQ(today.GetDataType(), aftDate);
  EXPECT_EQ(today.GetDataValue()->DataType(), bftDate);
  // ADD is not a date function: reading the value raises 30130, and reading the type raises 30287.
  TZDXExprNodeDateFunction bad(doADD, false, false);
  EXPECT_EQ(RaisedCode([&] { bad.GetDataValue(); }), 30130);
  EXPECT_EQ(RaisedCode([&] { bad.GetDataType(); }), 30287);
}

// Only ID is an autoinc column. Each call to LastAutoincValue returns 10 times the number of calls
// so far, so the first call gives 10.
class FakeAutoincTable : public TZDXAutoincTable {
 public:
  TZDXAdvancedFieldType ColumnType(const std::string& Name) override {
    return Name == "ID" ? aftAutoInc : aftUnknown;
  }
  std::int64_t LastAutoincValue(const std::string&) override { return ++calls * 10; }
  int calls = 0;
};

TEST(ExprSystemTest, RowNumLastAutoincAndMimeToBin) {
  TZDXExprNodeSystem rownum(doROWNUM, "", "", "", "", false, nullptr);
  EXPECT_EQ(rownum.GetDataValue()->AsInteger(), 1);
  EXPECT_EQ(rownum.GetDataValue()->AsInteger(), 2);
  EXPECT_EQ(rownum.GetDataValue()->AsInteger(), 3);
  EXPECT_EQ(rownum.GetDataType(), aftInteger);

  // The type is reported as autoinc, but the value comes as a signed 32-bit number. A column that
  // is not autoinc is refused with 30337 while the node is being built, before any value is read.
  TZDXExprNodeSystem last(doLASTAUTOINC, "S", "D", "T", "ID", false,
                          std::make_unique<FakeAutoincTable>());
  EXPECT_EQ(last.GetDataType(), aftAutoInc);
  EXPECT_EQ(last.GetDataValue()->AsInt64(), 10);
  EXPECT_EQ(last.GetDataValue()->DataType(), bftSignedInt32);
  EXPECT_EQ(RaisedCode([] {
              TZDXExprNodeSystem n(doLASTAUTOINC, "S", "D", "T", "NOPE", false,
                                   std::make_unique<FakeAutoincTable>());
            }),
            30337);
  // A system node with an operator that is not a system function raises 30338 when its value is
  // read.
  TZDXExprNodeSystem other(doADD, "", "", "", "", false, nullptr);
  EXPECT_EQ(RaisedCode([&] { other.GetDataValue(); }), 30338);

  // The encoded text holds a line break, which decoding skips. The result is a BLOB whose bytes,
  // read through pData and DataSize, must equal the expected text, and NULL gives NULL.
  TZDXExprNodeBlob blob(doMIMETOBIN, Text("SGVs\nbG8="), false, false);
  const TZDXVariant* v = blob.GetDataValue();
  ASSERT_FALSE(v->IsNull());
  EXPECT_EQ(v->DataType(), bftBlob);
  EXPECT_EQ(std::string(static_cast<const char*>(v->pData()), static_cast<std::size_t>(v->DataSize())),
            "Hello");
  TZDXExprNodeBlob empty(doMIMETOBIN, Null(), false, false);
  EXPECT_TRUE(empty.GetDataValue()->IsNull());
}

}  // namespace
