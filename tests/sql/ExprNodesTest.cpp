// Expression nodes, core: three-valued logic, comparisons, IN, BETWEEN, LIKE,
// arithmetic and concatenation with NULL, column nodes over a record buffer.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

#include "ExprTestSupport.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/sql/expr/ZDXLikePattern.h"
#include "engine/sql/expr/ZDXExprValues.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/values/ZDXTypesDateTime.h"
#include "engine/storage/values/ZDXStrUtils.h"
#include "support/ZDXTestSupport.h"
#include "tests/storage/values/HeapCount.h"

namespace {

using namespace exprtest;
using testsupport::RaisedCode;

// Builds NOT over each of the three truth codes and AND and OR over every ordered pair of them,
// nine pairs in all, and compares each node's answer with the tables below. The NOT expectation
// keeps N as N and turns any other code v into 1 - v.
TEST(ExprBooleanTest, TruthTablesOfNotAndOr) {
  const int values[] = {F, T, N};
  // Expected AND and OR for (a, b) with a and b in the order F, T, N.
  const int expectedAnd[3][3] = {{F, F, F}, {F, T, N}, {F, N, N}};
  const int expectedOr[3][3] = {{F, T, N}, {T, T, T}, {N, T, N}};
  for (int i = 0; i < 3; ++i) {
    TZDXExprNodeBoolean notNode(doNOT, Bool(values[i]), false, false);
    EXPECT_EQ(Tri(notNode), values[i] == N ? N : 1 - values[i]) << TriName(values[i]);
    for (int j = 0; j < 3; ++j) {
      // Names the pair being tested, so that a failing EXPECT shows which row and column of the
      // tables went wrong.
      SCOPED_TRACE(std::string(TriName(values[i])) + ", " + TriName(values[j]));
      TZDXExprNodeBoolean andNode(doAND, Bool(values[i]), Bool(values[j]), false, false);
      TZDXExprNodeBoolean orNode(doOR, Bool(values[i]), Bool(values[j]), false, false);
      EXPECT_EQ(Tri(andNode), expectedAnd[i][j]);
      EXPECT_EQ(Tri(orNode), expectedOr[i][j]);
    }
  }
}

// A node that fails when evaluated: AND and OR must stop before it.
class Exploding : public TZDXExprNodeConst {
 public:
  Exploding() : TZDXExprNodeConst(false, false) {}
  // Throws a std::logic_error rather than an engine exception, so the test ends with an uncaught
  // error as soon as this child is evaluated, instead of getting a result through RaisedCode.
  TZDXVariant* GetDataValue() override { throw std::logic_error("evaluated"); }
};

// Each node's first child alone decides its answer, and the second child is an Exploding node. The
// test passes only if GetDataValue is never called on that second child. The third node has three
// children, N, T and N, and must answer N.
TEST(ExprBooleanTest, AndOrStopAtTheDecidingChild) {
  TZDXExprNodeBoolean a(doAND, Bool(F), std::make_unique<Exploding>(), false, false);
  EXPECT_EQ(Tri(a), F);
  TZDXExprNodeBoolean o(doOR, Bool(T), std::make_unique<Exploding>(), false, false);
  EXPECT_EQ(Tri(o), T);
  TZDXExprNodeBoolean n(doAND, Bool(N), Bool(T), Bool(N), false, false);
  EXPECT_EQ(Tri(n), N);
}

// The fifth constructor argument chooses the mode. In three-valued mode every row with a NULL
// operand expects F. In two-valued mode the rows show NULL = NULL as T, NULL < 1 as T, NULL >= 1
// as F and 1 > NULL as T.
TEST(ExprComparisonTest, NullInThreeAndTwoValuedMode) {
  struct Case {
    TZDXDataOperator Op;
    bool LeftNull, RightNull;
    int ThreeValued, TwoValued;
  };
  // Left 1 or NULL against right 1 or NULL.
  const Case cases[] = {
      {doEQ, false, true, F, F}, {doNE, false, true, F, T}, {doLT, false, true, F, F},
      {doGT, false, true, F, T}, {doEQ, true, true, F, T},  {doNE, true, true, F, F},
      {doLE, true, true, F, T},  {doLT, true, false, F, T}, {doGE, true, false, F, F},
      {doEQ, false, false, T, T},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetOperatorText(c.Op) + (c.LeftNull ? " left NULL" : "") +
                 (c.RightNull ? " right NULL" : ""));
    // Runs the same operands once in each mode, so each row checks two expectations.
    for (const bool three : {true, false}) {
      TZDXExprNodeComparison node(c.Op, c.LeftNull ? Null() : Int(1),
                                  c.RightNull ? Null() : Int(1), three, false, false);
      // Picks the expected column that matches the mode, and the stream text names that mode when
      // the check fails.
      EXPECT_EQ(Tri(node), three ? c.ThreeValued : c.TwoValued) << (three ? "3VL" : "2VL");
    }
  }
  // NOT (a = NULL) is True: the comparison itself is never NULL.
  TZDXExprNodeBoolean notNode(
      doNOT, std::make_unique<TZDXExprNodeComparison>(doEQ, Int(1), Null(), true, false, false),
      false, false);
  EXPECT_EQ(Tri(notNode), T);
}

TEST(ExprComparisonTest, ValuesOfDifferentKinds) {
  struct Case {
    // The cases hold factory functions rather than nodes. Each node takes ownership of its
    // children through unique_ptr, and the array is const, so fresh children must be built for
    // every node.
    TZDXExprNodePtr (*Left)();
    TZDXExprNodePtr (*Right)();
    TZDXDataOperator Op;
    int Expected;
  };
  const Case cases[] = {
      {[] { return Int(5); }, [] { return Int64(5); }, doEQ, T},
      {[] { return Int(-1); }, [] { return Int64(4294967296LL); }, doLT, T},
      {[] { return Int(3); }, [] { return Dbl(2.5); }, doGT, T},
      {[] { return Text("abc"); }, [] { return Text("abd"); }, doLT, T},
      {[] { return Text("b"); }, [] { return Text("B"); }, doEQ, F},
  };
  for (const Case& c : cases) {
    // Every row is case-sensitive and uses no partial match. The 5-against-5 row checks that a
    // 32-bit and a 64-bit integer are equal, and the -1 row checks a negative 32-bit value against
    // 2^32, which needs more than 32 bits.
    TZDXExprNodeComparison node(c.Op, c.Left(), c.Right(), true, false, false);
    EXPECT_EQ(Tri(node), c.Expected);
  }
  // With the fourth argument set, the same "b" = "B" that the last case expects as F answers T.
  TZDXExprNodeComparison ci(doEQ, Text("b"), Text("B"), true, true, false);
  EXPECT_EQ(Tri(ci), T);
  // With the sixth argument set, "abcdef" = "abc" is T, so the comparison goes only as far as the
  // shorter right operand.
  TZDXExprNodeComparison partial(doEQ, Text("abcdef"), Text("abc"), true, false, true);
  EXPECT_EQ(Tri(partial), T);
  // A comparison node accepts an arithmetic operator when it is built, and raises 30117 only when
  // GetDataValue evaluates it.
  TZDXExprNodeComparison bad(doADD, Int(1), Int(1), true, false, false);
  EXPECT_EQ(RaisedCode([&] { bad.GetDataValue(); }), 30117);
}

TEST(ExprBooleanTest, InBetweenIsNull) {
  // The four-argument constructor makes a node with no children. The tested value is added first
  // and the list elements after it, so the first child is always the probe.
  auto in = [](TZDXExprNodePtr x, TZDXDataOperator op, std::vector<TZDXExprNodePtr> list) {
    auto node = std::make_unique<TZDXExprNodeBoolean>(op, false, false, "");
    node->AddChild(std::move(x));
    for (auto& n : list) node->AddChild(std::move(n));
    return Tri(*node);
  };
  // A fold expression over the comma operator moves each argument into the vector. An initializer
  // list cannot hold move-only unique_ptr values, so it cannot be used here.
  auto list = [](auto... n) {
    std::vector<TZDXExprNodePtr> v;
    (v.push_back(std::move(n)), ...);
    return v;
  };
  // 2 IN (1, NULL) gives F and 2 NOT IN (1, NULL) gives T, so a NULL list element with no match
  // does not make the answer N. Only a NULL probe does, on the next two lines.
  EXPECT_EQ(in(Int(2), doIN, list(Int(1), Null())), F);
  EXPECT_EQ(in(Int(2), doNOTIN, list(Int(1), Null())), T);
  EXPECT_EQ(in(Null(), doIN, list(Int(1), Int(2))), N);
  EXPECT_EQ(in(Null(), doNOTIN, list(Int(1), Int(2))), N);
  EXPECT_EQ(in(Int(2), doIN, list(Int(1), Int(2))), T);
  // List elements match case-insensitively whatever the node's flag.
  EXPECT_EQ(in(Text("abc"), doIN, list(Text("ABC"))), T);

  struct Between {
    TZDXExprNodePtr (*Low)();
    TZDXExprNodePtr (*High)();
    int Expected;
  };
  // Both bounds are inclusive: 2 BETWEEN 2 AND 2 is T. A NULL on either bound gives N, whichever
  // bound it is.
  const Between cases[] = {
      {[] { return Int(1); }, [] { return Int(3); }, T},
      {[] { return Int(2); }, [] { return Int(2); }, T},
      {[] { return Int(3); }, [] { return Int(4); }, F},
      {[] { return Int(1); }, [] { return Null(); }, N},
      {[] { return Null(); }, [] { return Int(1); }, N},
  };
  for (const Between& c : cases) {
    TZDXExprNodeBoolean b(doBETWEEN, Int(2), c.Low(), c.High(), false, false);
    EXPECT_EQ(Tri(b), c.Expected);
    TZDXExprNodeBoolean nb(doNOTBETWEEN, Int(2), c.Low(), c.High(), false, false);
    // NOT BETWEEN takes the opposite of each expectation except N, which stays N.
    EXPECT_EQ(Tri(nb), c.Expected == N ? N : 1 - c.Expected);
  }
  // With the case-insensitive flag off, "b" still lies between "A" and "C". In byte order 'b'
  // comes after 'C', so text here is not compared byte by byte.
  TZDXExprNodeBoolean textBetween(doBETWEEN, Text("b"), Text("A"), Text("C"), false, false);
  EXPECT_EQ(Tri(textBetween), T);

  TZDXExprNodeBoolean isNull(doISNULL, Null(), false, false);
  EXPECT_EQ(Tri(isNull), T);
  TZDXExprNodeBoolean isNotNull(doISNOTNULL, Null(), false, false);
  EXPECT_EQ(Tri(isNotNull), F);
  // A boolean node built with an arithmetic operator raises 30116, and only on evaluation.
  TZDXExprNodeBoolean unknown(doADD, Int(1), false, false);
  EXPECT_EQ(RaisedCode([&] { unknown.GetDataValue(); }), 30116);
}

TEST(ExprBooleanTest, Like) {
  struct Case {
    TZDXExprNodePtr (*Value)();
    TZDXExprNodePtr (*Pattern)();
    bool CaseInsensitive;
    int Expected;
  };
  // From these rows, a NULL value matches "%" but not "a%", as if it were the empty text, while a
  // NULL pattern gives N. The fourth field sets case-insensitivity.
  const Case cases[] = {
      {[] { return Null(); }, [] { return Text("%"); }, false, T},
      {[] { return Null(); }, [] { return Text("a%"); }, false, F},
      {[] { return Text("abc"); }, [] { return Null(); }, false, N},
      {[] { return Text("Brief an Anna"); }, [] { return Text("%an%"); }, false, T},
      {[] { return Text("Brief"); }, [] { return Text("%IE%"); }, false, F},
      {[] { return Text("Brief"); }, [] { return Text("%IE%"); }, true, T},
      {[] { return Text("Brief"); }, [] { return Text("br%"); }, true, T},
      {[] { return Text("Brief"); }, [] { return Text("%EF"); }, true, T},
      {[] { return Text("\xC3\x84rger"); }, [] { return Text("%rg%"); }, false, T},
      {[] { return Text("\xC3\x84rger"); }, [] { return Text("_rger"); }, false, T},
      {[] { return Wide(u"Wide"); }, [] { return Text("W%"); }, false, T},
      {[] { return Int(12); }, [] { return Text("1%"); }, false, T},
  };
  for (const Case& c : cases) {
    TZDXExprNodeBoolean like(doLIKE, c.Value(), c.Pattern(), c.CaseInsensitive, false);
    EXPECT_EQ(Tri(like), c.Expected);
    // NOT LIKE must give the opposite answer for every row except the N one.
    TZDXExprNodeBoolean notLike(doNOTLIKE, c.Value(), c.Pattern(), c.CaseInsensitive, false);
    EXPECT_EQ(Tri(notLike), c.Expected == N ? N : 1 - c.Expected);
  }
  // The last constructor argument makes "!" the escape character. "%0!%" then means any text, a
  // "0", and a literal percent sign, which "100%" ends with.
  TZDXExprNodeBoolean escaped(doLIKE, false, false, "!");
  escaped.AddChild(Text("100%"));
  escaped.AddChild(Text("%0!%"));
  EXPECT_EQ(Tri(escaped), T);
  // With integers on both sides, LIKE raises 30120. An integer value with a text pattern works, as
  // the earlier row shows.
  TZDXExprNodeBoolean nonString(doLIKE, Int(1), Int(1), false, false);
  EXPECT_EQ(RaisedCode([&] { nonString.GetDataValue(); }), 30120);
}

// The prepared pattern answers as the general matcher does, on random texts with
// ASCII, non-ASCII and ignorable characters, given as they are or as stored.
TEST(ExprLikePatternTest, AgreesWithTheGeneralMatcher) {
  // Non-ASCII characters equal to none of ASCII ('ä'), to one at either strength
  // (KELVIN SIGN, SOFT HYPHEN as ignorable as "\x01"), to one case-insensitively
  // only (LONG S, FULLWIDTH A); bytes that are no UTF-8 (a lone lead, an overlong
  // 'A'). The wildcards last.
  const std::vector<std::string> pieces = {
      "a", "B",        "x",        "ab",           " ", "\x01", "\xC3\xA4", "\xE2\x84\xAA", "K",
      "k", "\xC2\xAD", "\xC5\xBF", "\xEF\xBC\xA1", "s", "A",    "\xC3",     "\xC1\x81",     "%",
      "_"};
  // A fixed seed makes every round repeat exactly, so a failure reported by the ASSERT can be
  // reproduced.
  std::mt19937 random(4711);
  auto make = [&](int maxPieces, bool wildcards) {
    std::string s;
    const int n = static_cast<int>(random() % static_cast<unsigned>(maxPieces + 1));
    for (int i = 0; i < n; ++i) {
      // Without wildcards the range is cut by two, which leaves out "%" and "_". This works only
      // as long as those two stay the last entries in pieces.
      const std::string& p = pieces[random() % (wildcards ? pieces.size() : pieces.size() - 2)];
      s += p;
    }
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string inner = make(3, false);
    // Forms 0 to 2 wrap the literal inner part in leading and/or trailing "%", which are the
    // shapes a prepared pattern can treat specially. Form 3 draws a free pattern with wildcards
    // anywhere.
    const int form = static_cast<int>(random() % 4);
    const std::string pattern = form == 0   ? "%" + inner + "%"
                                : form == 1 ? inner + "%"
                                : form == 2 ? "%" + inner
                                            : make(4, true);
    const std::string text = make(6, false);
    // The text as stored: filling its slot, or ended by a zero with more text after it.
    const std::string slots[] = {text, text + '\0', text + '\0' + make(6, false) + inner};
    for (const bool ci : {false, true}) {
      TZDXLikePattern prepared;
      // Uses the same mode arguments as the AnsiLikeMatch call below, so the prepared matcher and
      // the general matcher are judged on equal terms.
      prepared.Prepare(pattern, false, 0, ci);
      const bool expected = AnsiLikeMatch(text, pattern, false, 0, ci);
      ASSERT_EQ(prepared.Match(text), expected)
          << "text '" << text << "' pattern '" << pattern << "' ci " << ci;
      for (const std::string& slot : slots) {
        // Exactly the slot's bytes on the heap, so that a read past them is seen.
        const std::vector<char> bytes(slot.begin(), slot.end());
        // The second and third slots must give the same answer as the bare text. The stored form
        // therefore ends at the first zero byte, and the bytes after it, even ones that could
        // match, are ignored.
        ASSERT_EQ(prepared.MatchStored(bytes.data(), bytes.size()), expected)
            << "slot of " << slot.size() << " text '" << text << "' pattern '" << pattern << "' ci " << ci;
      }
    }
  }
}

TEST(ExprArithmeticTest, NullAndConcatenation) {
  // A NULL on either side of an addition gives NULL. The next line checks a typed NULL on the
  // left, so the result does not depend on the NULL's type.
  TZDXExprNodeArithmetic add(doADD, Int(1), Null(), false, false);
  EXPECT_TRUE(add.GetDataValue()->IsNull());
  TZDXExprNodeArithmetic addLeftNull(doADD, Null(bftSignedInt32), Int(1), false, false);
  EXPECT_TRUE(addLeftNull.GetDataValue()->IsNull());
  TZDXExprNodeArithmetic mul(doMUL, Null(), Int(2), false, false);
  EXPECT_TRUE(mul.GetDataValue()->IsNull());
  // An arithmetic node can take more than two children: 2 + 3 + 4 = 9.
  TZDXExprNodeArithmetic sum(doADD, Int(2), Int(3), Int(4), false, false);
  EXPECT_EQ(sum.GetDataValue()->AsInteger(), 9);
  // The second call must give 9 again. If the running result carried over from the first call, it
  // would give 18.
  EXPECT_EQ(sum.GetDataValue()->AsInteger(), 9);  // evaluating again starts afresh
  // A doSUB node with one child negates it, so this is 10 + (-4) = 6.
  TZDXExprNodeArithmetic sub(doADD, Int(10),
                             std::make_unique<TZDXExprNodeArithmetic>(doSUB, Int(4), false, false),
                             false, false);
  EXPECT_EQ(sub.GetDataValue()->AsInteger(), 6);
  TZDXExprNodeArithmetic div(doDIV, Int(7), Int(2), false, false);
  // Integer division truncates: 7 / 2 gives 3.
  EXPECT_EQ(div.GetDataValue()->AsInteger(), 3);
  TZDXExprNodeArithmetic divZero(doDIV, Int(7), Int(0), false, false);
  EXPECT_EQ(RaisedCode([&] { divZero.GetDataValue(); }), 30128);
  // An arithmetic node built with a non-arithmetic operator raises 30121 when evaluated.
  TZDXExprNodeArithmetic unknown(doNOT, Int(1), false, false);
  EXPECT_EQ(RaisedCode([&] { unknown.GetDataValue(); }), 30121);

  // CONCAT skips NULL operands: "a", NULL, "b" gives "ab". Only when every operand is NULL is the
  // result NULL, as the next node shows.
  TZDXExprNodeStringFunction concat(doCONCAT, Text("a"), Null(bftVarchar), Text("b"), false,
                                    false);
  EXPECT_EQ(concat.GetDataValue()->AsAnsiString(), "ab");
  TZDXExprNodeStringFunction nulls(doCONCAT, Null(bftVarchar), Null(bftVarchar), false, false);
  EXPECT_TRUE(nulls.GetDataValue()->IsNull());
  // A non-text operand is turned into its text, so 12 and "x" give "12x".
  TZDXExprNodeStringFunction number(doCONCAT, Int(12), Text("x"), false, false);
  EXPECT_EQ(number.GetDataValue()->AsAnsiString(), "12x");
}

// Negating an unsigned value (a BYTE, WORD or CARDINAL column, EXTRACT's WORD)
// gives a signed value of the next width, so a subtraction, which adds the
// negated subtrahend, answers 2024 - 2005 = 19 and not 2024 + (65536 - 2005).
TEST(ExprArithmeticTest, SubtractingAnUnsignedValueGivesTheSignedDifference) {
  // Stores v in the unsigned width named by Type, truncating it to that width.
  auto unsignedValue = [](TZDXBaseFieldType Type, std::uint32_t v) {
    auto n = Const();
    if (Type == bftUnsignedInt8) n->Value.SetAsByte(static_cast<std::uint8_t>(v));
    if (Type == bftUnsignedInt16) n->Value.SetAsWord(static_cast<std::uint16_t>(v));
    if (Type == bftUnsignedInt32) n->Value.SetAsCardinal(v);
    return n;
  };
  // A doSUB node with a single child is a negation, as used by the subtraction cases below.
  auto negated = [](TZDXExprNodePtr Node) {
    return std::make_unique<TZDXExprNodeArithmetic>(doSUB, std::move(Node), false, false);
  };
  struct Case {
    TZDXBaseFieldType Type;
    std::uint32_t Subtrahend;
    std::int64_t Minuend;
    TZDXAdvancedFieldType NegatedType;
  };
  // Every negation is expected as aftLargeint. For example, 2024 + (-2005) = 19 only if -2005 is
  // held as a signed 64-bit value and not as a WORD.
  const Case cases[] = {
      {bftUnsignedInt8, 200, 10, aftLargeint},
      {bftUnsignedInt16, 2005, 2024, aftLargeint},
      {bftUnsignedInt16, 65535, 0, aftLargeint},
      {bftUnsignedInt32, 4000000000u, 0, aftLargeint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Subtrahend);
    TZDXExprNodeArithmetic negation(doSUB, unsignedValue(c.Type, c.Subtrahend), false, false);
    // The negated value must be exactly minus the subtrahend; for example 4000000000 becomes
    // -4000000000, which needs more than 32 bits.
    EXPECT_EQ(negation.GetDataValue()->AsInt64(), -static_cast<std::int64_t>(c.Subtrahend));
    EXPECT_EQ(negation.GetDataType(), c.NegatedType);
    TZDXExprNodeArithmetic difference(doADD, Int64(c.Minuend),
                                      negated(unsignedValue(c.Type, c.Subtrahend)), false, false);
    EXPECT_EQ(difference.GetDataValue()->AsInt64(),
              c.Minuend - static_cast<std::int64_t>(c.Subtrahend));
  }
  // Both sides unsigned: 3 - 2005 is -2002, not 65536 - 2002.
  TZDXExprNodeArithmetic words(doADD, unsignedValue(bftUnsignedInt16, 3),
                               negated(unsignedValue(bftUnsignedInt16, 2005)), false, false);
  EXPECT_EQ(words.GetDataValue()->AsInt64(), -2002);
  // Negating a NULL WORD gives NULL, not zero.
  TZDXExprNodeArithmetic nullWord(doSUB, Null(bftUnsignedInt16), false, false);
  EXPECT_TRUE(nullWord.GetDataValue()->IsNull());
}

TEST(ExprArithmeticTest, IntegerAndDoubleRulesOfTheValueArithmetic) {
  struct Case {
    TZDXDataOperator Op;
    TZDXExprNodePtr (*A)();
    TZDXExprNodePtr (*B)();
    TZDXBaseFieldType Type;
    double Expected;
  };
  // Each row gives the expected base type and value. -7 / 2 gives -3, so division truncates toward
  // zero. INT32_MIN / -1 gives 2147483648, which needs 64 bits. 250 + 10 BYTEs give 260 and do not
  // wrap. Any double operand makes the result bftDouble.
  const Case cases[] = {
      {doADD, [] { return Int(2147483647); }, [] { return Int64(1); }, bftSignedInt64, 2147483648.0},
      // Integers compute in 64 bits, whatever their types' widths.
      {doADD, [] { return Int(2147483647); }, [] { return Int(1); }, bftSignedInt64, 2147483648.0},
      {doMUL, [] { return Int(-3); }, [] { return Int(4); }, bftSignedInt64, -12},
      {doMUL, [] { return Int(65536); }, [] { return Int(65536); }, bftSignedInt64, 4294967296.0},
      {doDIV, [] { return Int(7); }, [] { return Int(2); }, bftSignedInt64, 3},
      {doDIV, [] { return Int(-7); }, [] { return Int(2); }, bftSignedInt64, -3},
      {doDIV, [] { return Int(INT32_MIN); }, [] { return Int(-1); }, bftSignedInt64, 2147483648.0},
      {doADD, [] { return Byte(250); }, [] { return Byte(10); }, bftSignedInt64, 260},
      {doADD, [] { return Int(1); }, [] { return Dbl(0.5); }, bftDouble, 1.5},
      {doDIV, [] { return Dbl(1); }, [] { return Int(4); }, bftDouble, 0.25},
      {doMUL, [] { return Dbl(1.5); }, [] { return Dbl(3); }, bftDouble, 4.5},
  };
  for (const Case& c : cases) {
    TZDXExprNodeArithmetic node(c.Op, c.A(), c.B(), false, false);
    const TZDXVariant* v = node.GetDataValue();
    EXPECT_EQ(v->DataType(), c.Type);
    EXPECT_EQ(v->AsDouble(), c.Expected);
  }
  // Beyond 64 bits: an engine error, never a wrapped value.
  TZDXExprNodeArithmetic over(doADD, Int64(INT64_MAX), Int(1), false, false);
  EXPECT_EQ(RaisedCode([&] { over.GetDataValue(); }), 30514);
  TZDXExprNodeArithmetic overMul(doMUL, Int64(INT64_MIN), Int(2), false, false);
  EXPECT_EQ(RaisedCode([&] { overMul.GetDataValue(); }), 30514);
  TZDXExprNodeArithmetic overNeg(doSUB, Int64(INT64_MIN), false, false);
  EXPECT_EQ(RaisedCode([&] { overNeg.GetDataValue(); }), 30514);
  TZDXExprNodeArithmetic overDiv(doDIV, Int64(INT64_MIN), Int(-1), false, false);
  EXPECT_EQ(RaisedCode([&] { overDiv.GetDataValue(); }), 30514);
  // A subtraction fits where the negation of its operand does not.
  TZDXExprNodeArithmetic difference(
      doADD, Int(-1), std::make_unique<TZDXExprNodeArithmetic>(doSUB, Int64(INT64_MIN), false, false), false, false);
  EXPECT_EQ(difference.GetDataValue()->AsInt64(), INT64_MAX);
  TZDXExprNodeArithmetic overSub(
      doADD, Int(0), std::make_unique<TZDXExprNodeArithmetic>(doSUB, Int64(INT64_MIN), false, false), false, false);
  EXPECT_EQ(RaisedCode([&] { overSub.GetDataValue(); }), 30514);
  TZDXExprNodeArithmetic divZero(doDIV, Int(1), Int(0), false, false);
  EXPECT_EQ(RaisedCode([&] { divZero.GetDataValue(); }), 30128);
  // A double divided by zero raises 30128 just as an integer does, instead of giving an infinity.
  TZDXExprNodeArithmetic dblZero(doDIV, Dbl(1), Dbl(0), false, false);
  EXPECT_EQ(RaisedCode([&] { dblZero.GetDataValue(); }), 30128);
  // From an operand of another kind on, the value arithmetic goes on.
  TZDXExprNodeArithmetic text(doADD, Int(1), Int(2), Text("3"), false, false);
  EXPECT_EQ(text.GetDataValue()->AsAnsiString(), "33");  // texts concatenate
  // 1 + 2 is summed first, and the NULL that follows still makes the whole result NULL.
  TZDXExprNodeArithmetic nullLast(doADD, Int(1), Int(2), Null(), false, false);
  EXPECT_TRUE(nullLast.GetDataValue()->IsNull());
}

// The node's arithmetic in registers answers as the value arithmetic does on the
// first operand widened to 64 bits when it is an integer: the same type and value,
// or the same failure (an overflow there, 30514 in the node), for random integer
// and double operands of every width, extremes included.
TEST(ExprArithmeticTest, AgreesWithTheValueArithmetic) {
  // A fixed seed makes the 4000 rounds repeat exactly.
  std::mt19937_64 random(2026);
  const TZDXBaseFieldType types[] = {bftSignedInt8,   bftSignedInt16,  bftSignedInt32,
                                     bftSignedInt64,  bftUnsignedInt8, bftUnsignedInt16,
                                     bftUnsignedInt32, bftDouble};
  auto make = [&](TZDXBaseFieldType t) {
    auto n = Const();
    const std::int64_t pick = static_cast<std::int64_t>(random());
    const int kind = static_cast<int>(random() % 4);
    switch (t) {
      // In most widths, kind 0 puts in an extreme value: INT8_MIN, INT16_MAX, INT32_MIN,
      // INT64_MIN, a zero WORD or 0.0. Zeros and extremes make division by zero and 64-bit
      // overflow occur often enough. Kind 1 gives -1 in 64 bits, for INT64_MIN / -1.
      case bftSignedInt8: n->Value.SetAsShortint(static_cast<std::int8_t>(kind == 0 ? INT8_MIN : pick)); break;
      case bftSignedInt16: n->Value.SetAsSmallint(static_cast<std::int16_t>(kind == 0 ? INT16_MAX : pick)); break;
      // pick % 100 keeps most 32-bit values small, so that sums and products of them mostly stay
      // in range.
      case bftSignedInt32: n->Value.SetAsInteger(static_cast<std::int32_t>(kind == 0 ? INT32_MIN : pick % 100)); break;
      case bftSignedInt64: n->Value.SetAsInt64(kind == 0 ? INT64_MIN : (kind == 1 ? -1 : pick)); break;
      case bftUnsignedInt8: n->Value.SetAsByte(static_cast<std::uint8_t>(pick)); break;
      case bftUnsignedInt16: n->Value.SetAsWord(static_cast<std::uint16_t>(kind == 0 ? 0 : pick)); break;
      case bftUnsignedInt32: n->Value.SetAsCardinal(static_cast<std::uint32_t>(pick)); break;
      default: n->Value.SetAsDouble(kind == 0 ? 0.0 : static_cast<double>(pick % 1000) / 7); break;
    }
    return n;
  };
  // "type:value" or the failure.
  auto outcome = [](auto&& Action) -> std::string {
    try {
      const TZDXVariant* v = Action();
      if (v->IsNull()) return "NULL";
      return std::to_string(v->DataType()) + ":" + v->AsAnsiString();
    } catch (const EZDXException& e) {
      if (e.NativeError == 30514) return "overflow";
      return "error " + std::to_string(e.NativeError);
    } catch (const EIntOverflow&) {
      return "overflow";
    }
  };
  const std::pair<TZDXDataOperator, char> ops[] = {{doADD, '+'}, {doMUL, '*'}, {doDIV, '/'}};
  for (int round = 0; round < 4000; ++round) {
    auto a = make(types[random() % std::size(types)]);
    auto b = make(types[random() % std::size(types)]);
    const auto [op, symbol] = ops[random() % std::size(ops)];
    TZDXVariant model;
    const std::string expected = outcome([&]() -> const TZDXVariant* {
      // The model copies a's value and widens it to a signed 64-bit integer unless it is a double,
      // which is the rule the test's heading states for the node.
      model.Assign(a->Value, true);
      if (model.DataType() != bftDouble) model.Cast(bftSignedInt64);
      if (symbol == '+') model.Add(b->Value);
      else if (symbol == '*') model.Mul(b->Value);
      // The one quotient beyond 64 bits is an overflow in the node too; the value
      // arithmetic names it a division error.
      else if (model.DataType() != bftDouble && b->Value.DataType() != bftDouble &&
               model.AsInt64() == INT64_MIN && b->Value.AsInt64() == -1)
        throw EIntOverflow();
      else model.Division(b->Value);
      return &model;
    });
    // Built before the move below, since a and b are empty once the node owns them.
    const std::string as = a->Value.AsAnsiString() + " " + symbol + " " + b->Value.AsAnsiString();
    TZDXExprNodeArithmetic node(op, std::move(a), std::move(b), false, false);
    ASSERT_EQ(outcome([&] { return node.GetDataValue(); }), expected) << as;
  }
}

// An integer and a double compare as the general comparison compares them (as
// doubles, NaN above every number), without converted copies: PRICE > 1 and
// ID > 1.5 allocate nothing per row.
TEST(ExprComparisonTest, IntegersAndDoublesAgreeWithTheValueComparisonAndAllocateNothing) {
  std::mt19937_64 random(37);
  const double doubles[] = {0.0, -0.0, 1.5, -2.5, 9007199254740993.0, -9.3e18, 9.3e18,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  const std::int64_t integers[] = {0, 1, -2, INT32_MIN, INT32_MAX, 9007199254740993LL,
                                   INT64_MIN, INT64_MAX};
  for (int round = 0; round < 2000; ++round) {
    auto i = Const();
    const std::int64_t n = integers[random() % std::size(integers)];
    // Stores the integer in one of four widths; the casts may truncate it, but both sides of the
    // comparison read the same variant, so the truncation does not matter.
    switch (random() % 4) {
      case 0: i->Value.SetAsInt64(n); break;
      case 1: i->Value.SetAsInteger(static_cast<std::int32_t>(n)); break;
      case 2: i->Value.SetAsCardinal(static_cast<std::uint32_t>(n)); break;
      default: i->Value.SetAsSmallint(static_cast<std::int16_t>(n)); break;
    }
    auto d = Dbl(doubles[random() % std::size(doubles)]);
    // Tests both orders, so the integer sometimes stands on the left and sometimes on the right.
    const bool swap = random() % 2 == 0;
    const TZDXVariant& left = swap ? d->Value : i->Value;
    const TZDXVariant& right = swap ? i->Value : d->Value;
    // Both functions get the same flags, so the only difference left is how each one gets its
    // result.
    ASSERT_EQ(CompareExprValues(left, right, true, false, false),
              left.Compare(right, true, false, false))
        << left.AsAnsiString() << " against " << right.AsAnsiString();
  }

  RecordFixture r;
  auto setPrice = [&](double v) {
    // PRICE is field 2. The helper clears its NULL bit and writes the double, little-endian, at
    // the field's offset in the record.
    SetNullBit(false, 2, r.record.data());
    rtl::WriteLE<double>(r.record.data() + r.Def(2).MemoryOffset(), v);
  };
  TZDXExprNodeComparison price(doGT, r.Column("PRICE"), Int(1), true, false, false);
  TZDXExprNodeComparison id(doGT, r.Column("ID"), Dbl(1.5), true, false, false);
  r.SetId(2);
  setPrice(2);
  // These first evaluations happen before the counters are read, so any one-time allocation they
  // make is not counted.
  EXPECT_EQ(Tri(price), T);
  EXPECT_EQ(Tri(id), T);
  // Two counters are read, the process heap and the engine's memory manager, and the loop must
  // leave both unchanged.
  const std::int64_t heap = HeapAllocations();
  const std::int64_t engine = MemoryManager.GetMemCount();
  int matches = 0;
  for (int i = 0; i < 100; ++i) {
    r.SetId(i);
    setPrice(i * 0.5);
    matches += Tri(price) == T;
    matches += Tri(id) == T;
  }
  EXPECT_EQ(HeapAllocations() - heap, 0);
  EXPECT_EQ(MemoryManager.GetMemCount() - engine, 0);
  // ID > 1.5 holds for i = 2 to 99, which is 98 rows. PRICE = i * 0.5 > 1 holds for i = 3 to 99,
  // which is 97 rows.
  EXPECT_EQ(matches, 97 + 98);
}

// Random trees of NOT, AND and OR over TRUE, FALSE and NULL answer as Kleene's
// three-valued logic.
// An integer column against an integer constant is compared where it lies: the
// same truth as the general comparison of the same two values as constants, for
// every width, NULL on either side and both logics; a replaced child is seen.
TEST(ExprComparisonTest, IntegerColumnAgainstAConstantAgreesWithTheGeneralComparison) {
  std::mt19937 rng(5151);
  RecordFixture r;
  // The ID column is 32 bits wide, so the larger values are truncated when stored. The general
  // side is built from the same truncated id, so the two sides always see the same number.
  const std::int64_t values[] = {0, 1, -1, 7, INT32_MIN, INT32_MAX, 4294967295LL, 4294967296LL, INT64_MIN, INT64_MAX};
  const TZDXDataOperator ops[] = {doEQ, doNE, doLT, doGT, doLE, doGE};
  // Kind 4 makes a typed NULL constant, so a NULL is tested on the constant's side as well.
  auto constant = [&](std::int64_t v, unsigned kind) -> TZDXExprNodePtr {
    auto c = Const();
    switch (kind) {
      case 0: c->Value.SetAsInt64(v); break;
      case 1: c->Value.SetAsInteger(static_cast<std::int32_t>(v)); break;
      case 2: c->Value.SetAsCardinal(static_cast<std::uint32_t>(v)); break;
      case 3: c->Value.SetAsSmallint(static_cast<std::int16_t>(v)); break;
      default: c->Value.Clear(bftSignedInt32); break;
    }
    return c;
  };
  for (int round = 0; round < 3000; ++round) {
    // About one row in six has a NULL column, which tests NULL on the column's side.
    const bool columnNull = rng() % 6 == 0;
    const auto id = static_cast<std::int32_t>(values[rng() % std::size(values)]);
    if (columnNull)
      r.SetNull(0);
    else
      r.SetId(id);
    const std::int64_t v = values[rng() % std::size(values)];
    const unsigned kind = rng() % 5;
    const TZDXDataOperator op = ops[rng() % std::size(ops)];
    const bool threeValued = rng() % 2 == 0;
    // The in-place node reads the record, while the general node gets the same value as a
    // constant. Both use the same operator, mode and right-hand constant.
    TZDXExprNodeComparison inPlace(op, r.Column("ID"), constant(v, kind), threeValued, false, false);
    TZDXExprNodeComparison general(op, columnNull ? Null(bftSignedInt32) : Int(id), constant(v, kind), threeValued,
                                   false, false);
    ASSERT_EQ(Tri(inPlace), Tri(general)) << (columnNull ? std::string("NULL") : std::to_string(id)) << " "
                                          << GetOperatorText(op) << " " << v << " kind " << kind;
  }
  // EXTRACT of a stored date against a constant, beside EXTRACT of the same date
  // as a constant: also the empty date, NULL and days outside the calendar (raise).
  auto outcome = [](TZDXExprNode& Node) {
    try {
      return Tri(Node);
    } catch (const rtl::EConvertError&) {
      return 99;
    }
  };
  const std::int32_t days[] = {1, 59, 60, 693594, 737850, 737880, 3652059, ZDXEmptyDate, 0, 3652060};
  const TZDXDateTimeExtractField parts[] = {dtefYear, dtefMonth, dtefDay};
  for (int round = 0; round < 3000; ++round) {
    const bool columnNull = rng() % 8 == 0;
    // One draw in three comes from the list of edge days; the others are spread over 1 to 3652059.
    const std::int32_t day = rng() % 3 == 0 ? days[rng() % std::size(days)] : static_cast<std::int32_t>(1 + rng() % 3652059);
    if (columnNull)
      r.SetNull(3);
    else
      r.SetDay(day);
    auto stored = Const();
    if (columnNull)
      stored->Value.Clear(bftDate);
    else
      stored->Value.SetAsZDXDate(day);
    const TZDXDateTimeExtractField part = parts[rng() % std::size(parts)];
    // v is drawn either from 0 to 12 or from 1990 to 2029, so both month or day comparisons and
    // year comparisons get values that can match.
    const std::int64_t v = rng() % 2 == 0 ? static_cast<std::int64_t>(rng() % 13) : static_cast<std::int64_t>(1990 + rng() % 40);
    const TZDXDataOperator op = ops[rng() % std::size(ops)];
    const bool threeValued = rng() % 2 == 0;
    TZDXExprNodeComparison inPlace(op, std::make_unique<TZDXExprNodeDateFunction>(doEXTRACT, part, r.Column("DAY")),
                                   Int64(v), threeValued, false, false);
    TZDXExprNodeComparison general(op, std::make_unique<TZDXExprNodeDateFunction>(doEXTRACT, part, std::move(stored)),
                                   Int64(v), threeValued, false, false);
    ASSERT_EQ(outcome(inPlace), outcome(general)) << (columnNull ? std::string("NULL") : std::to_string(day)) << " "
                                                  << GetOperatorText(op) << " " << v << " part " << part;
  }

  // Each replacement must change the answer: 1 > 1 is F, 1 > 0.5 is T, 1 > 0 is T, and -3 > 0 is F
  // once the column itself is replaced by a constant.
  TZDXExprNodeComparison replaced(doGT, r.Column("ID"), Int(1), true, false, false);
  r.SetId(1);
  EXPECT_EQ(Tri(replaced), F);
  replaced.ReplaceChild(1, Dbl(0.5));
  EXPECT_EQ(Tri(replaced), T);
  replaced.ReplaceChild(1, Int(0));
  EXPECT_EQ(Tri(replaced), T);
  replaced.ReplaceChild(0, Int(-3));
  EXPECT_EQ(Tri(replaced), F);
  r.SetDay(737850);  // 2021-03-01
  r.SetId(2021);
  TZDXExprNodeComparison year(doEQ, std::make_unique<TZDXExprNodeDateFunction>(doEXTRACT, dtefYear, r.Column("DAY")),
                              Int(2021), true, false, false);
  EXPECT_EQ(Tri(year), T);
  // An integer column is no stored date: the general way decides, as for the constant.
  year.Children[0]->ReplaceChild(0, r.Column("ID"));
  TZDXExprNodeComparison yearOfInteger(
      doEQ, std::make_unique<TZDXExprNodeDateFunction>(doEXTRACT, dtefYear, Int(2021)), Int(2021), true, false, false);
  EXPECT_EQ(outcome(year), outcome(yearOfInteger));
}

TEST(ExprBooleanTest, RandomTreesAgreeWithKleeneLogic) {
  std::mt19937 random(37);
  struct Built {
    TZDXExprNodePtr Node;
    int Model;
  };
  // Returns the tree together with its expected code. Depth 0 makes only leaves; otherwise pick 3
  // gives NOT, 4 gives AND and 5 gives OR.
  std::function<Built(int)> build = [&](int depth) -> Built {
    const int pick = static_cast<int>(random() % (depth == 0 ? 3 : 6));
    if (pick < 3) {
      const int v = pick == 0 ? F : (pick == 1 ? T : N);
      return {Bool(v), v};
    }
    if (pick == 3) {
      Built c = build(depth - 1);
      return {std::make_unique<TZDXExprNodeBoolean>(doNOT, std::move(c.Node), false, false),
              c.Model == N ? N : 1 - c.Model};
    }
    const bool isAnd = pick == 4;
    auto node = std::make_unique<TZDXExprNodeBoolean>(isAnd ? doAND : doOR, false, false, "");
    // The folds start from T for AND and F for OR, which leave the first child's code unchanged.
    int model = isAnd ? T : F;
    // AND and OR nodes get one to three children, so nodes with a single child are tested too.
    const int n = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < n; ++i) {
      Built c = build(depth - 1);
      if (isAnd)
        model = (model == F || c.Model == F) ? F : ((model == N || c.Model == N) ? N : T);
      else
        model = (model == T || c.Model == T) ? T : ((model == N || c.Model == N) ? N : F);
      node->AddChild(std::move(c.Node));
    }
    return {std::move(node), model};
  };
  for (int round = 0; round < 2000; ++round) {
    Built b = build(4);
    ASSERT_EQ(Tri(*b.Node), b.Model);
    // Checks both Tri and GetTruthValue, so a node whose two ways of answering differ is caught.
    ASSERT_EQ(b.Node->GetTruthValue(), b.Model);
  }
}

TEST(ExprArithmeticTest, ConcatenationSizeFixesOperandCastsOnce) {
  TZDXExprNodeStringFunction concat(doCONCAT, Text("ab"), Int(12), false, false);
  EXPECT_EQ(concat.GetDataType(), aftString);
  // Asking for the size puts a cast node above the integer child, once. The text child is not
  // wrapped. The second call returns the same size and leaves the same child pointer.
  EXPECT_EQ(concat.GetDataSize(), 2 + 11);
  ASSERT_NE(dynamic_cast<TZDXExprNodeCast*>(concat.Child(1)), nullptr);
  EXPECT_EQ(dynamic_cast<TZDXExprNodeCast*>(concat.Child(0)), nullptr);
  TZDXExprNode* cast = concat.Child(1);
  EXPECT_EQ(concat.GetDataSize(), 13);
  EXPECT_EQ(concat.Child(1), cast);
  EXPECT_EQ(concat.GetDataValue()->AsAnsiString(), "ab12");
}

TEST(ExprTypesTest, DeclaredTypesAndSizes) {
  EXPECT_EQ(Int(1)->GetDataType(), aftInteger);
  // Wide sizes count two bytes per code unit, so "ab" gives 4.
  EXPECT_EQ(Text("\xC3\xA4x")->GetDataSize(), 3);  // 8-bit sizes count bytes
  EXPECT_EQ(Wide(u"ab")->GetDataSize(), 4);
  EXPECT_EQ(Null()->GetDataSize(), 0);
  // A comparison reports the promoted type of its operands.
  TZDXExprNodeComparison cmp(doGT, Int(1), Dbl(1), true, false, false);
  EXPECT_EQ(cmp.GetDataType(), aftDouble);
  TZDXExprNodeArithmetic add(doADD, Int(1), Int64(1), false, false);
  EXPECT_EQ(add.GetDataType(), aftLargeint);
  TZDXExprNodeArithmetic empty(doADD, false, false);
  EXPECT_EQ(empty.GetDataType(), aftUnknown);
  TZDXExprNodeArithmetic bad(doADD, Int(1), Text("x"), false, false);
  // With a BLOB NULL put in directly, GetDataType raises 30283, so the type is worked out from the
  // children when it is asked for and not when the node is built.
  bad.Children[1] = Null(bftBlob);
  EXPECT_EQ(RaisedCode([&] { bad.GetDataType(); }), 30283);
}

TEST(ExprConstTest, CaseAndPartialPatterns) {
  auto k = [](const std::string& s) {
    auto n = Const();
    n->Value.SetAsAnsiString(s);
    return n;
  };
  EXPECT_TRUE(k("ABC")->IsUpperCase());
  EXPECT_FALSE(k("AbC")->IsUpperCase());
  EXPECT_TRUE(k("\xC3\xA4x")->IsLowerCase());
  // A constant with no value is not upper case.
  EXPECT_FALSE(Const()->IsUpperCase());
  // Only literal text followed by one final "%" counts; a lone "%" or a "%" in the middle does
  // not.
  EXPECT_TRUE(k("ab%")->IsLikePatternEqualToPartialComparePattern());
  EXPECT_FALSE(k("%")->IsLikePatternEqualToPartialComparePattern());
  EXPECT_FALSE(k("a%b%")->IsLikePatternEqualToPartialComparePattern());
  auto t = k("\xC3\xA4\xC3\xB6%");
  // Truncating removes the trailing "%" and keeps the multi-byte text before it whole.
  t->TruncateForPartialCompare();
  EXPECT_EQ(t->Value.AsAnsiString(), "\xC3\xA4\xC3\xB6");
}

TEST(ExprColumnTest, ReadsTheBoundRecordBuffer) {
  RecordFixture r;
  // "id" finds the field ID, so column names are looked up without regard to case.
  auto id = r.Column("id");
  auto name = r.Column("NAME");
  EXPECT_EQ(id->FFieldNo, 0);
  EXPECT_EQ(id->GetDataType(), aftInteger);
  EXPECT_EQ(name->GetDataSize(), r.Def(1).MemoryDataSize());
  r.SetId(42);
  r.SetName("Brief");
  EXPECT_EQ(id->GetDataValue()->AsInteger(), 42);
  EXPECT_EQ(name->GetDataValue()->AsAnsiString(), "Brief");
  // The value refers to the record: nothing is copied.
  EXPECT_EQ(name->GetDataValue()->pData(), r.record.data() + r.Def(1).MemoryOffset());
  r.SetNull(0);
  EXPECT_TRUE(id->GetDataValue()->IsNull());

  std::vector<std::uint8_t> other(r.record.size(), 0);
  rtl::WriteLE<std::int32_t>(other.data() + r.Def(0).MemoryOffset(), 7);
  id->AssignCursorBuffer(other.data(), true);  // only correlated columns take it
  // A non-correlated column ignores the buffer given with true and still reads the fixture's
  // record, whose ID was set NULL just before.
  EXPECT_TRUE(id->GetDataValue()->IsNull());
  id->AssignCursorBuffer(other.data(), false);
  EXPECT_EQ(id->GetDataValue()->AsInteger(), 7);

  // An unknown column raises 30115 already in the constructor.
  EXPECT_EQ(RaisedCode([&] { TZDXExprNodeField f(&r.cursor, "NOPE", ""); }), 30115);
  TZDXExprNodeField unbound(nullptr, "ID", "");
  // A column with no cursor raises 30202 when a null cursor is assigned, and 30196 on evaluation
  // even after a buffer is given. GetDataType raises 30284.
  EXPECT_EQ(RaisedCode([&] { unbound.AssignCursor(nullptr, nullptr, nullptr); }), 30202);
  EXPECT_EQ(RaisedCode([&] { unbound.GetDataValue(); }), 30196);
  unbound.AssignCursorBuffer(r.record.data(), false);
  EXPECT_EQ(RaisedCode([&] { unbound.GetDataValue(); }), 30196);
  EXPECT_EQ(RaisedCode([&] { unbound.GetDataType(); }), 30284);
  // The list is split at ";", and spaces and case are ignored, so " name ; ID" contains ID.
  EXPECT_TRUE(id->CanBeUsedInGroupBy(" name ; ID"));
  EXPECT_FALSE(id->CanBeUsedInGroupBy("NAME;PRICE"));
  EXPECT_TRUE(TZDXExprNode::CanUseNodeAsField(id.get()));
  EXPECT_FALSE(TZDXExprNode::CanUseNodeAsConst(id.get()));
}

TEST(ExprColumnTest, WideConstantComparedWithAnsiColumnBecomesAnsi) {
  RecordFixture r;
  TZDXExprNodeComparison cmp(doEQ, r.Column("NAME"), Wide(u"Brief"), true, false, false);
  // The wide constant is turned into bftVarchar to match the ANSI NAME column.
  cmp.AdjustConstantTypes();
  EXPECT_EQ(cmp.Child(1)->Value.DataType(), bftVarchar);
}

// Col1 > :a AND Name LIKE '%x%' over changing records allocates nothing once the
// tree has been evaluated once.
TEST(ExprColumnTest, FilterEvaluationAllocatesNothing) {
  RecordFixture r;
  auto param = Int64(10);
  TZDXExprNodeBoolean filter(
      doAND,
      std::make_unique<TZDXExprNodeComparison>(doGT, r.Column("ID"), std::move(param), true,
                                               false, false),
      std::make_unique<TZDXExprNodeBoolean>(doLIKE, r.Column("NAME"), Text("%x%"), false, false),
      false, false);
  r.SetId(11);
  r.SetName("axb");
  // This first evaluation comes before the counters are read, so the tree's first-use allocations
  // are not counted.
  EXPECT_EQ(Tri(filter), T);
  const std::int64_t heap = HeapAllocations();
  const std::int64_t engine = MemoryManager.GetMemCount();
  int matches = 0;
  for (int i = 0; i < 1000; ++i) {
    r.SetId(i);
    r.SetName(i % 3 == 0 ? "text with x" : "nothing");
    // Every seventh row has a NULL name, and those rows must never count as matches.
    if (i % 7 == 0) r.SetNull(1);
    matches += Tri(filter) == T;
  }
  EXPECT_EQ(HeapAllocations() - heap, 0);
  EXPECT_EQ(MemoryManager.GetMemCount() - engine, 0);
  int expected = 0;
  // A row matches when ID > 10, the name contains x (i % 3 == 0) and the name is not NULL (i % 7
  // != 0).
  for (int i = 11; i < 1000; ++i) expected += (i % 3 == 0 && i % 7 != 0);
  EXPECT_EQ(matches, expected);
}

// LIKE and NOT LIKE of the NAME column against a constant pattern, row after row
// with the pattern changed now and then: the same answers as the general matcher
// on the column's text (a NULL value matched as the empty text).
TEST(ExprColumnTest, LikeOfAColumnAgreesWithTheGeneralMatcherRowAfterRow) {
  RecordFixture r;
  std::mt19937 random(5252);
  const std::vector<std::string> pieces = {"a", "x", "X", "S", "s", "_", "%", "\xC3\xA4", "ab", " "};
  const std::vector<std::string> patterns = {"%x%", "x%", "%X", "%S%", "%a_b%", "%", "%\xC3\xA4%", "%s%", "a%b"};
  for (const bool ci : {false, true})
    for (const TZDXDataOperator op : {doLIKE, doNOTLIKE}) {
      auto constant = Const();
      // Keeps a raw pointer before the constant is moved into the node, so the pattern can be
      // changed in place and the node must notice the change.
      TZDXExprNodeConst* k = constant.get();
      std::string pattern = patterns[0];
      k->Value.SetAsAnsiString(pattern);
      TZDXExprNodeBoolean like(op, r.Column("NAME"), std::move(constant), ci, false);
      for (int row = 0; row < 600; ++row) {
        if (random() % 40 == 0) {
          pattern = patterns[random() % patterns.size()];
          k->Value.SetAsAnsiString(pattern);
        }
        std::string name;
        for (int n = static_cast<int>(random() % 6); n > 0; --n) {
          const std::string& p = pieces[random() % pieces.size()];
          // Keeps each name at 20 bytes or less.
          if (name.size() + p.size() <= 20) name += p;
        }
        const bool null = random() % 9 == 0;
        if (null)
          r.SetNull(1);
        else
          r.SetName(name);
        const bool m = AnsiLikeMatch(null ? std::string() : name, pattern, false, 0, ci);
        // A NULL name is matched as the empty text, so the node must never answer N here.
        ASSERT_EQ(Tri(like), (op == doLIKE) == m ? T : F)
            << "'" << name << "'" << (null ? " NULL" : "") << " pattern '" << pattern << "' ci " << ci;
      }
    }
}

// A query operator's output columns: name, table, type, value.
class FakeAO : public TZDXAOColumns {
 public:
  struct Column {
    std::string Name, Table;
    std::int32_t Value;
  };
  explicit FakeAO(std::vector<Column> Columns, bool GroupBy = false)
      : columns_(std::move(Columns)), groupBy_(GroupBy) {}
  std::int32_t FieldExists(const std::string& FieldName, const std::string& TableName, bool,
                           std::vector<std::int32_t>* FieldNumbers, bool, bool) override {
    std::int32_t n = 0;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (columns_[i].Name != FieldName || (!TableName.empty() && columns_[i].Table != TableName))
        continue;
      ++n;
      if (FieldNumbers) FieldNumbers->push_back(static_cast<std::int32_t>(i));
    }
    return n;
  }
  std::string FieldLinkName(std::int32_t No) const override { return "L" + std::to_string(No); }
  TZDXAdvancedFieldType FieldLinkType(std::int32_t) const override { return aftInteger; }
  std::int32_t FieldLinkSize(std::int32_t) const override { return 4; }
  std::int32_t FieldLinkPrecision(std::int32_t) const override { return 0; }
  // Copied as an operator copies a dataset's field (with bCopy), into the
  // value's own buffer when it brings one.
  void GetFieldValue(TZDXVariant& Value, std::int32_t No, bool, bool) override {
    // Counts the calls where the value already has a buffer of its own, not one linked to other
    // data. The copy loop in BindsToQueryOperators relies on this count.
    if (Value.pData() != nullptr && !Value.IsDataLinked()) ++reused_;
    Value.SetData(&columns_.at(static_cast<std::size_t>(No)).Value, 4, bftSignedInt32, true);
  }
  bool IsGroupBy() const override { return groupBy_; }
  void Set(std::size_t No, std::int32_t Value) { columns_.at(No).Value = Value; }
  int Reused() const { return reused_; }

 private:
  std::vector<Column> columns_;
  bool groupBy_;
  int reused_ = 0;
};

TEST(ExprColumnTest, BindsToQueryOperators) {
  FakeAO ao({{"A", "T", 1}, {"B", "T", 2}, {"B", "U", 3}});
  FakeAO parent({{"P", "Q", 9}});
  TZDXExprNodeField b(nullptr, "B", "U");
  // Only the pair B and U is unique, so the column binds to index 2 and gets the link name "L2".
  b.AssignAO(&ao, nullptr, nullptr);
  EXPECT_EQ(b.FFieldNo, 2);
  EXPECT_EQ(b.FFieldNameInAO, "L2");
  EXPECT_EQ(b.GetDataValue()->AsInteger(), 3);
  EXPECT_EQ(b.GetDataType(), aftInteger);
  EXPECT_EQ(b.GetDataSize(), 4);

  // Row after row the value is copied into the node's own buffer, not a new one.
  const int reused = ao.Reused();
  for (std::int32_t row = 10; row < 13; ++row) {
    ao.Set(2, row);
    const TZDXVariant* v = b.GetDataValue();
    EXPECT_EQ(v->AsInteger(), row);
    EXPECT_FALSE(v->IsDataLinked());
  }
  // Each of the three rows must reuse the node's own buffer, so the count goes up by exactly 3.
  EXPECT_EQ(ao.Reused() - reused, 3);

  TZDXExprNodeField p(nullptr, "P", "");
  // P is not in ao, so it is looked up in the parent operator, and LAO then points there.
  p.AssignAO(&ao, &parent, nullptr);
  EXPECT_EQ(p.LAO, &parent);
  EXPECT_EQ(p.GetDataValue()->AsInteger(), 9);

  TZDXExprNodeField missing(nullptr, "X", "T");
  EXPECT_EQ(testsupport::RaisedCodeAndText([&] { missing.AssignAO(&ao, nullptr, nullptr); }),
            std::make_pair(30197, std::string("Field 'T.X' not found - Native error: 30197")));

  // Assignable only where exactly one column answers; a parent's column is correlated.
  TZDXExprNodeField ambiguous(nullptr, "B", "");
  // B without a table matches two columns, T.B and U.B, so it cannot be assigned.
  EXPECT_FALSE(ambiguous.CanBeAssigned(&ao, nullptr, nullptr, false));
  TZDXExprNodeField correlated(nullptr, "P", "");
  EXPECT_TRUE(correlated.CanBeAssigned(&ao, &parent, nullptr, false));
  // CanBeAssigned sets FGetFromParent when the column is found only in the parent, and such a
  // column then counts as a constant and not as a field.
  EXPECT_TRUE(correlated.FGetFromParent);
  EXPECT_TRUE(TZDXExprNode::CanUseNodeAsConst(&correlated));
  EXPECT_FALSE(TZDXExprNode::CanUseNodeAsField(&correlated));

  FakeAO grouped({{"A", "T", 1}}, true);
  auto column = [] { return std::make_unique<TZDXExprNodeField>(nullptr, "A", ""); };
  // SUM can be assigned only to an operator that reports IsGroupBy, with the last argument set.
  EXPECT_FALSE(TZDXExprNodeAggregated(doSUM, false, column()).CanBeAssigned(&ao, nullptr, nullptr, false));
  EXPECT_TRUE(
      TZDXExprNodeAggregated(doSUM, false, column()).CanBeAssigned(&grouped, nullptr, nullptr, true));
}

TEST(ExprColumnTest, AliasesOfTheSelectListAndItems) {
  auto item = [](const char* table, const char* field, const char* alias, bool expression) {
    TZDXSelectListItem i;
    i.TableName = table;
    i.FieldName = field;
    i.Pseudonym = alias;
    i.IsExpression = expression;
    return i;
  };
  std::vector<TZDXSelectListItem> list;
  list.push_back(item("T", "NAME", "n", false));
  list.push_back(item("", "X", "total", true));
  list.push_back(item("T", "ID", "NAME", false));
  struct Case {
    const char* Field;
    const char* Table;
    const char* ExpectedField;
    const char* ExpectedTable;
  };
  const Case cases[] = {
      // N is the column of its own item, T.NAME, though a later item's alias
      // is NAME.
      {"N", "", "NAME", "T"},
      {"n", "T", "NAME", "T"},
      {"N", "V", "N", "V"},            // another table's column keeps its name
      {"TOTAL", "", "TOTAL", ""},      // an expression's alias is no column
      {"ID", "", "ID", ""},
  };
  for (const Case& c : cases) {
    TZDXExprNodeBoolean parent(doNOT, std::make_unique<TZDXExprNodeField>(nullptr, c.Field, c.Table),
                               false, false);
    // Called on the parent, which rewrites its child column in place against the list.
    parent.ReplacePseudonyms(list);
    const auto* f = static_cast<const TZDXExprNodeField*>(parent.Child(0));
    EXPECT_EQ(f->FFieldName, c.ExpectedField) << c.Field << "." << c.Table;
    EXPECT_EQ(f->FTableName, c.ExpectedTable) << c.Field << "." << c.Table;
    TZDXSelectListItem filled;
    // FillItem must give back the same field and table as the rewritten column.
    f->FillItem(filled);
    EXPECT_EQ(filled.FieldName, c.ExpectedField);
    EXPECT_EQ(filled.TableName, c.ExpectedTable);
  }
}

// Arithmetic on column values allocates nothing once evaluated once.
TEST(ExprColumnTest, ArithmeticOnColumnsAllocatesNothing) {
  RecordFixture r;
  TZDXExprNodeArithmetic sum(doADD, r.Column("ID"), Int(1), false, false);
  TZDXExprNodeArithmetic product(doMUL, r.Column("ID"), r.Column("PRICE"), false, false);
  // The divisor is a 64-bit integer, so the quotient is an integer division: ID / 3 truncated.
  TZDXExprNodeArithmetic quotient(doDIV, r.Column("ID"), Int64(3), false, false);
  auto setPrice = [&](double v) {
    SetNullBit(false, 2, r.record.data());
    rtl::WriteLE<double>(r.record.data() + r.Def(2).MemoryOffset(), v);
  };
  r.SetId(1);
  setPrice(1);
  // Each node is evaluated once before the counters are read, so first-use allocations are not
  // counted.
  sum.GetDataValue();
  product.GetDataValue();
  quotient.GetDataValue();
  const std::int64_t heap = HeapAllocations();
  const std::int64_t engine = MemoryManager.GetMemCount();
  double total = 0;
  for (int i = 0; i < 1000; ++i) {
    r.SetId(i);
    setPrice(0.5);
    total += sum.GetDataValue()->AsInt64();
    total += product.GetDataValue()->AsDouble();
    total += quotient.GetDataValue()->AsInt64();
  }
  EXPECT_EQ(HeapAllocations() - heap, 0);
  EXPECT_EQ(MemoryManager.GetMemCount() - engine, 0);
  double expected = 0;
  // Every term is a whole number or a multiple of 0.5, so the double sums are exact and can be
  // compared with EXPECT_EQ.
  for (int i = 0; i < 1000; ++i) expected += (i + 1) + i * 0.5 + i / 3;
  EXPECT_EQ(total, expected);
}

}  // namespace
