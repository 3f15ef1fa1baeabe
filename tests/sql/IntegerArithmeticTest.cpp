// Integer arithmetic computes in 64 bits, as SQLite's does: a sum, difference,
// product, quotient or negation of integers whose result leaves the operands'
// 32 or 16 bits answers the wider value, in WHERE (an indexed and an unindexed
// column), in the select list and in UPDATE SET. Each case runs with its values
// as parameters in a fresh query, with the values written into the text, in a
// kept query whose run before took small values of the same types (its WHERE
// takes the new ones), and in SQLite with the values written into the text; all
// answer alike. Where the engine cannot hold a result (beyond 64 bits, where
// SQLite answers a float; a column too narrow for it) the statement fails with
// an engine error, and an UPDATE leaves the table as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/components/ZDXQuery.h"
#include "platform/data/Field.h"
#include "tests/sql/FileDatabaseTest.h"

#ifdef PAPYRANT_TEST_SQLITE
#include "tests/sql/SqlitePeer.h"
#endif

namespace integerarithmetic {

#ifdef PAPYRANT_TEST_SQLITE

// A parameter value and the type it is bound with (Integer or LargeInt).
struct TParamValue {
  std::int64_t V;
  bool Large;
};
TParamValue I(std::int32_t V) { return {V, false}; }
TParamValue L(std::int64_t V) { return {V, true}; }

struct TCase {
  const char* Text;  // parameters :A, :B
  std::vector<TParamValue> Values;
  // 0: answers as SQLite; else the engine's error code (SQLite answers there).
  std::int32_t Code = 0;
  // For a statement: the query whose rows are compared afterwards.
  const char* Then = nullptr;
};

// ID and N hold the same values, ID under the primary key's index, N under none.
const char* const kOurs = "CREATE TABLE D (ID INTEGER, N INTEGER, S SMALLINT, L LARGEINT, PRIMARY KEY (ID))";
const char* const kTheirs = "CREATE TABLE D (ID INTEGER PRIMARY KEY, N INTEGER, S SMALLINT, L BIGINT)";
const char* const kRows[] = {
    "INSERT INTO D VALUES (1, 1, 1, 1)",
    "INSERT INTO D VALUES (-1, -1, -1, -1)",
    "INSERT INTO D VALUES (2147483646, 2147483646, 32766, 9223372036854775806)",
    "INSERT INTO D VALUES (2147483647, 2147483647, 32767, 9223372036854775807)",
    "INSERT INTO D VALUES (-2147483648, -2147483648, -32768, -9223372036854775807)",
};
const char* const kAll = "SELECT ID, N, S, L FROM D ORDER BY ID";

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      // WHERE: the key and the unindexed column beside it.
      {"SELECT ID FROM D WHERE ID = :A + 1", {I(2147483647)}},
      {"SELECT ID FROM D WHERE N = :A + 1", {I(2147483647)}},
      {"SELECT ID FROM D WHERE ID = :A + 1", {I(2147483646)}},
      {"SELECT ID FROM D WHERE ID = :A - 1", {I(-2147483647 - 1)}},
      {"SELECT ID FROM D WHERE N = :A - :B", {I(2147483647), I(-1)}},
      {"SELECT ID FROM D WHERE ID = -:A", {I(-2147483647 - 1)}},
      {"SELECT ID FROM D WHERE ID = :A * 2", {I(1073741824)}},
      {"SELECT ID FROM D WHERE N = :A * :B", {I(65536), I(32768)}},
      {"SELECT ID FROM D WHERE ID / :A = 2147483648", {I(-1)}},
      {"SELECT ID FROM D WHERE ID > :A + 1 ORDER BY ID", {I(2147483646)}},
      {"SELECT ID FROM D WHERE ID < :A + 1 ORDER BY ID", {I(2147483647)}},
      {"SELECT ID FROM D WHERE ID >= :A - 1 ORDER BY ID", {I(-2147483647 - 1)}},
      {"SELECT ID FROM D WHERE ID BETWEEN :A - 1 AND :B + 1 ORDER BY ID", {I(-2147483647 - 1), I(2147483647)}},
      {"SELECT ID FROM D WHERE ID IN (:A + 1, :B - 1) ORDER BY ID", {I(2147483647), I(-2147483647 - 1)}},
      {"SELECT ID FROM D WHERE N + 1 > :A ORDER BY ID", {I(2147483647)}},
      {"SELECT ID FROM D WHERE S + :A > 32767 ORDER BY ID", {I(1)}},
      {"SELECT ID FROM D WHERE S * S = :A ORDER BY ID", {L(1073741824)}},
      {"SELECT ID FROM D WHERE L = :A + 1", {L(9223372036854775806)}},
      {"SELECT ID FROM D WHERE L - :A < 0 ORDER BY ID", {I(1)}},
      // Beyond 64 bits: SQLite compares a float there.
      {"SELECT ID FROM D WHERE L + :A > 0", {I(1)}, 30514},
      {"SELECT ID FROM D WHERE L * :A > 0", {I(2)}, 30514},
      // The select list.
      {"SELECT ID + :A FROM D ORDER BY ID", {I(1)}},
      {"SELECT N - :A, S - :A FROM D ORDER BY ID", {I(2147483647)}},
      {"SELECT N * :A, S * :A FROM D ORDER BY ID", {I(2147483647)}},
      {"SELECT N / :A FROM D ORDER BY ID", {I(-1)}},
      {"SELECT -N, -S, -L, -(:A) FROM D ORDER BY ID", {I(-2147483647 - 1)}},
      {"SELECT ABS(N), ABS(S), :A + :B FROM D ORDER BY ID", {I(2147483647), I(2147483647)}},
      {"SELECT S * S * S, N * N FROM D ORDER BY ID", {}},
      {"SELECT L + :A FROM D WHERE ID = 1", {L(9223372036854775806)}},
      {"SELECT L + :A FROM D ORDER BY ID", {I(1)}, 30514},
      {"SELECT L - :A FROM D ORDER BY ID", {I(2)}, 30514},
      {"SELECT L * :A FROM D ORDER BY ID", {I(-2)}, 30514},
      {"SELECT -(L - :A) FROM D ORDER BY ID", {I(1)}, 30514},
      // The smallest integer: subtracted where the difference fits, though its
      // negation does not; divided by -1, the one quotient beyond 64 bits.
      {"SELECT L - :A, N - :A, :A FROM D WHERE ID = -1", {L(INT64_MIN)}},
      {"SELECT L - :A FROM D WHERE ID = 1", {L(INT64_MIN)}, 30514},
      {"SELECT :A / L FROM D WHERE ID = -1", {L(INT64_MIN)}, 30514},
      {"SELECT (L - 1) / :A FROM D WHERE ID = -2147483648", {I(-1)}, 30514},
      // A - B * C subtracts the product, which fits where -B does not.
      {"SELECT -1 - :A * 1, -1 - :A / 1 FROM D WHERE ID = 1", {L(INT64_MIN)}},
      // UPDATE SET: into a column wide enough, and into one too narrow for it.
      {"UPDATE D SET L = N + :A", {I(1)}, 0, kAll},
      {"UPDATE D SET L = S * :A - N", {I(65536)}, 0, kAll},
      {"UPDATE D SET N = N + :A", {I(1)}, 30051, kAll},
      {"UPDATE D SET S = S - :A", {I(1)}, 30051, kAll},
      {"UPDATE D SET L = L + :A", {I(1)}, 30514, kAll},
  };
  return cases;
}

class IntegerArithmeticTest : public sqltest::FileDatabaseTest {
 public:
  void SetUp() override {
    FileDatabaseTest::SetUp();
    CreateFile("f");
    FMain = Connect("main", File("f"));
    Exec("main", kOurs);
  }
  void TearDown() override {
    FMain.reset();
    FileDatabaseTest::TearDown();
  }

  // The table D as the rows above fill it, in both engines.
  void Fill(sqlitepeer::Lite& Lite) {
    Exec("main", "DELETE FROM D");
    Lite.Exec("DELETE FROM D");
    for (const char* row : kRows) {
      Exec("main", row);
      Lite.Exec(row);
    }
  }

  // The rows of Q run for Text with Values as :A, :B (opened, or executed when
  // Then is set, whose rows are answered then), one line each, values joined by
  // '|'; or "error <code>".
  static std::string Run(TZDXQuery& Q, const std::string& Text, const std::vector<TParamValue>& Values,
                         const char* Then) {
    std::string out;
    const auto error = testsupport::RaisedCodeAndText([&] {
      Q.Close();
      Q.SQL().SetText(Text);
      for (std::size_t i = 0; i < Values.size(); ++i) {
        data::TParam& p = Q.ParamByName(std::string(1, char('A' + i)));
        if (Values[i].Large)
          p.SetAsLargeInt(Values[i].V);
        else
          p.SetAsInteger(static_cast<std::int32_t>(Values[i].V));
      }
      if (Then != nullptr) {
        Q.ExecSQL();
        return;
      }
      Q.Open();
      out = Lines(Q);
      Q.Close();
    });
    if (error.first != 0) return "error " + std::to_string(error.first);
    return out;
  }
  static std::string Lines(data::TDataSet& D) {
    std::string out;
    for (D.First(); !D.Eof(); D.Next()) {
      for (int f = 0; f < D.Fields().Count(); ++f)
        out += (f == 0 ? "" : "|") + (D.Fields()[f].IsNull() ? std::string("NULL") : D.Fields()[f].AsString());
      out += "\n";
    }
    return out;
  }
  static std::string Query(const std::string& Text) {
    TZDXQuery q;
    q.SetDatabaseName("main");
    return Run(q, Text, {}, nullptr);
  }
  // Text with :A, :B written as the values' literals.
  static std::string WithLiterals(std::string Text, const std::vector<TParamValue>& Values) {
    for (std::size_t i = 0; i < Values.size(); ++i) {
      const std::string name = std::string(":") + char('A' + i);
      for (std::size_t at = Text.find(name); at != std::string::npos; at = Text.find(name))
        Text.replace(at, name.size(), "(" + std::to_string(Values[i].V) + ")");
    }
    return Text;
  }
  static std::string Theirs(sqlitepeer::Lite& Lite, const std::string& Text) {
    std::string out;
    for (const std::string& row : Lite.Rows(Text)) out += row + "\n";
    return out;
  }

  std::unique_ptr<TZDXDatabase> FMain;
};

TEST_F(IntegerArithmeticTest, ResultsBeyondTheOperandsTypesAnswerAsInSQLite) {
  sqlitepeer::Lite lite;
  lite.Exec(kTheirs);
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Text);
    const std::string literal = WithLiterals(c.Text, c.Values);
    // SQLite: the table after the statement, or the query's rows.
    Fill(lite);
    std::string theirs;
    if (c.Then != nullptr) {
      lite.Exec(literal);
      theirs = Theirs(lite, c.Then);
    } else {
      theirs = Theirs(lite, literal);
    }
    ASSERT_EQ(theirs.find("sqlite error"), std::string::npos) << theirs;
    Fill(lite);
    const std::string before = c.Then != nullptr ? Query(c.Then) : std::string();
    // The fresh query with parameters, then with the literals.
    TZDXQuery fresh;
    fresh.SetDatabaseName("main");
    std::string ours = Run(fresh, c.Text, c.Values, c.Then);
    if (c.Then != nullptr && ours.empty()) ours = Query(c.Then);
    if (c.Code != 0) {
      EXPECT_EQ(ours, "error " + std::to_string(c.Code));
      // A refused UPDATE changed nothing.
      if (c.Then != nullptr) {
        EXPECT_EQ(Query(c.Then), before);
      }
    } else {
      EXPECT_EQ(ours, theirs);
    }
    Fill(lite);
    TZDXQuery written;
    written.SetDatabaseName("main");
    std::string asWritten = Run(written, literal, {}, c.Then);
    if (c.Then != nullptr && asWritten.empty()) asWritten = Query(c.Then);
    EXPECT_EQ(asWritten, ours) << literal;
    // A kept query: a run with small values of the same types, then the case's.
    if (c.Then != nullptr || c.Values.empty()) continue;
    TZDXQuery kept;
    kept.SetDatabaseName("main");
    kept.SetReadOnly(true);
    std::vector<TParamValue> small = c.Values;
    for (TParamValue& v : small) v.V = 3;
    Run(kept, c.Text, small, nullptr);
    EXPECT_EQ(Run(kept, c.Text, c.Values, nullptr), ours) << "kept";
  }
}

#endif  // PAPYRANT_TEST_SQLITE

}  // namespace integerarithmetic
