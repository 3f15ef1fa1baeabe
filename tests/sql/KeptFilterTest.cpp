// A kept look-up keeps its WHERE with its operator tree and writes each run's
// parameter values into it. Whatever the values (NULL, a value that converts to
// the column's type, one that does not, the bounds of a range) and whatever
// changed the table between two runs (this connection or another process), a
// run answers exactly as a fresh query of the same text: one given the same
// parameter values, and one with the values written into the text.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/statements/ZDXSQLProcessor.h"
#include "engine/sql/statements/ZDXSQLSelect.h"
#include "engine/sql/statements/ZDXSQLUnion.h"
#include "tests/sql/FileDatabaseTest.h"

namespace {

// A parameter value: how it is set and, where a literal in the text gives the
// same value, that literal (a NULL text has none: a literal NULL is a number).
struct TValue {
  std::function<void(data::TParam&)> Set;
  std::string Literal;
};

TValue Int(int V) {
  return {[V](data::TParam& P) { P.SetAsInteger(V); }, std::to_string(V)};
}
TValue Real(double V, const char* Literal) {
  return {[V](data::TParam& P) { P.SetAsFloat(V); }, Literal};
}
TValue Text(const std::string& V) {
  return {[V](data::TParam& P) { P.SetAsString(V); }, "'" + V + "'"};
}
// A parameter's empty text is read as NULL, the literal '' as a text.
TValue EmptyText() {
  return {[](data::TParam& P) { P.SetAsString(""); }, ""};
}
TValue Null(TFieldType Type) {
  return {[Type](data::TParam& P) {
            P.Clear();
            P.SetDataType(Type);
          },
          Type == ftInteger ? "NULL" : ""};
}

class KeptFilterTest : public sqltest::FileDatabaseTest {
 public:
  void SetUp() override {
    FileDatabaseTest::SetUp();
    CreateFile("f");
    FMain = Connect("main", File("f"));
    Exec("main", "CREATE TABLE D (ID INTEGER, NAME VARCHAR(8), N INTEGER, PRIMARY KEY (ID))");
    Exec("main", "CREATE INDEX IX_N ON D (N)");
    std::string rows = "INSERT INTO D VALUES (1, 'n1', NULL)";
    for (int id = 2; id <= 30; ++id)
      rows += ", (" + std::to_string(id) + ", " + (id % 9 == 0 ? "NULL" : "'n" + std::to_string(id) + "'") + ", " +
              std::to_string(id % 7) + ")";
    Exec("main", rows);
  }
  void TearDown() override {
    FMain.reset();
    FileDatabaseTest::TearDown();
  }

  // The field names and rows of Q opened for Text with Values for its parameters
  // :A, :B ..., or its error; Rebound := whether the run wrote them into the WHERE
  // its tree kept.
  static std::string Run(TZDXQuery& Q, const std::string& Text, const std::vector<TValue>& Values, bool& Rebound) {
    Rebound = false;
    return OutcomeOf([&] {
      Q.Close();
      Q.SQL().SetText(Text);
      for (std::size_t i = 0; i < Values.size(); ++i) Values[i].Set(Q.ParamByName(std::string(1, char('A' + i))));
      Q.Open();
      std::string out;
      for (int f = 0; f < Q.Fields().Count(); ++f) out += Q.Fields()[f].FieldName() + " ";
      out += RowsOf(Q);
      const auto* driver = static_cast<const TZDXSQLProcessor*>(Q.StmtHandle());
      const auto* statement = dynamic_cast<const TZDXSQLUnion*>(driver->Statement());
      Rebound = statement != nullptr && statement->RootNode() != nullptr &&
                statement->RootNode()->SelectCommand != nullptr &&
                statement->RootNode()->SelectCommand->WhereRebound();
      Q.Close();
      return out;
    });
  }
  // Text with its parameters :A, :B ... replaced by the values' literals; empty
  // when a value has none.
  static std::string WithLiterals(std::string Text, const std::vector<TValue>& Values) {
    for (std::size_t i = 0; i < Values.size(); ++i) {
      if (Values[i].Literal.empty()) return {};
      const std::string name = std::string(":") + char('A' + i);
      for (std::size_t at = Text.find(name); at != std::string::npos; at = Text.find(name))
        Text.replace(at, name.size(), Values[i].Literal);
    }
    return Text;
  }
  // The rows, or the error's code alone (its message names a place in the text).
  static std::string Essence(const std::string& Outcome) {
    if (Outcome.rfind("error ", 0) != 0) return Outcome;
    return Outcome.substr(0, Outcome.find(' ', 6));
  }
  // Kept, run with Values, answers as fresh queries of the same text do.
  static void ExpectFreshAnswer(TZDXQuery& Kept, const std::string& Text, const std::vector<TValue>& Values,
                                bool& Rebound) {
    const std::string kept = Run(Kept, Text, Values, Rebound);
    bool unused = false;
    TZDXQuery fresh;
    fresh.SetDatabaseName("main");
    EXPECT_EQ(kept, Run(fresh, Text, Values, unused));
    const std::string literal = WithLiterals(Text, Values);
    if (!literal.empty()) {
      TZDXQuery written;
      written.SetDatabaseName("main");
      EXPECT_EQ(Essence(kept), Essence(Run(written, literal, {}, unused))) << literal;
    }
  }

  std::unique_ptr<TZDXDatabase> FMain;
};

TEST_F(KeptFilterTest, AKeptWhereTakesEachRunsValuesAsAFreshQueryWould) {
  enum TWhere { kAnew, kRebound, kEither };
  const auto elsewhere = [](const std::vector<std::string>& Statements) {
    return [Statements](KeptFilterTest& T) { FileDatabaseTest::ExecElsewhere(T.File("f"), Statements); };
  };
  const auto here = [](const std::string& Statement) {
    return [Statement](KeptFilterTest&) { Exec("main", Statement); };
  };
  const std::function<void(KeptFilterTest&)> nothing = [](KeptFilterTest&) {};
  const char* const range = "SELECT * FROM D WHERE ID >= :A AND ID < :B";
  const char* const equal = "SELECT * FROM D WHERE NAME = :A OR N = :B";
  const char* const like = "SELECT * FROM D WHERE NAME LIKE :A";
  const struct {
    const char* Step;
    const char* Text;
    std::function<void(KeptFilterTest&)> Before;
    std::vector<TValue> Values;
    TWhere Where;
  } steps[] = {
      {"first run", range, nothing, {Int(3), Int(6)}, kAnew},
      {"other bounds", range, nothing, {Int(5), Int(9)}, kRebound},
      {"an empty range", range, nothing, {Int(9), Int(5)}, kRebound},
      {"a range past the rows", range, nothing, {Int(29), Int(90)}, kRebound},
      {"a NULL bound", range, nothing, {Null(ftInteger), Int(4)}, kAnew},
      {"a NULL bound again", range, nothing, {Null(ftInteger), Int(7)}, kRebound},
      {"texts that convert", range, nothing, {Text("2"), Text("4")}, kAnew},
      {"other texts that convert", range, nothing, {Text("4"), Text("8")}, kRebound},
      {"a text that does not convert", range, nothing, {Text("x"), Text("8")}, kRebound},
      {"converting again", range, nothing, {Text("6"), Text("8")}, kRebound},
      {"numbers with a fraction", range, nothing, {Real(2.5, "2.5"), Real(5.0, "5.0")}, kAnew},
      {"other fractions", range, nothing, {Real(3.0, "3.0"), Real(7.5, "7.5")}, kRebound},
      {"rows changed here", range, here("UPDATE D SET ID = ID + 100 WHERE ID = 5"), {Real(3.0, "3.0"), Real(7.5, "7.5")},
       kEither},
      {"rows changed by another process", range, elsewhere({"DELETE FROM D WHERE ID = 4", "INSERT INTO D VALUES (150, 'q', 1)"}),
       {Real(3.5, "3.5"), Real(151.0, "151.0")}, kRebound},
      {"an index made by another process", range, elsewhere({"CREATE INDEX IX_NAME ON D (NAME)"}),
       {Real(1.0, "1.0"), Real(4.0, "4.0")}, kEither},
      {"run again", range, nothing, {Real(2.0, "2.0"), Real(6.0, "6.0")}, kRebound},
      {"the key's index dropped here", range, here("DROP INDEX D.IX_N"), {Real(2.0, "2.0"), Real(6.0, "6.0")}, kEither},
      {"a column added by another process", range, elsewhere({"ALTER TABLE D ADD (X INTEGER)", "UPDATE D SET X = ID"}),
       {Real(2.0, "2.0"), Real(6.0, "6.0")}, kAnew},
      {"run again", range, nothing, {Real(12.0, "12.0"), Real(16.0, "16.0")}, kRebound},
      {"a column dropped here", range, here("ALTER TABLE D DROP X"), {Real(2.0, "2.0"), Real(3.0, "3.0")}, kAnew},
      {"another text", equal, nothing, {Text("n3"), Int(2)}, kAnew},
      {"run again", equal, nothing, {Text("n8"), Int(6)}, kRebound},
      // An empty text is NULL: compared by = it asks for NULL, which the kept
      // WHERE, built for a text, cannot.
      {"an empty text", equal, nothing, {EmptyText(), Int(6)}, kEither},
      {"a NULL text", equal, nothing, {Null(ftString), Int(6)}, kAnew},
      {"a NULL text again", equal, nothing, {Null(ftString), Int(5)}, kEither},
      {"a text again", equal, nothing, {Text("n10"), Int(3)}, kAnew},
      {"a text longer than the column", equal, nothing, {Text("n10 and more"), Int(3)}, kRebound},
      // The pattern decides the prefix range searched beside the LIKE.
      // Integer arithmetic leaves the parameter's Integer range in 64 bits.
      {"a small sum", "SELECT * FROM D WHERE ID = :A + 1", nothing, {Int(4)}, kAnew},
      {"a sum beyond the Integer range", "SELECT * FROM D WHERE ID = :A + 1", nothing, {Int(2147483647)}, kRebound},
      {"a sum below it", "SELECT * FROM D WHERE ID = :A + 1", nothing, {Int(-2147483647 - 1)}, kRebound},
      {"a small sum again", "SELECT * FROM D WHERE ID = :A + 1", nothing, {Int(6)}, kRebound},
      // UPPER(NAME) against a value in upper case is compared ignoring case, so
      // that an index ignoring case serves it; a value in lower case is not.
      {"an upper-case value", "SELECT * FROM D WHERE UPPER(NAME) = :A", here("CREATE INDEX IX_CI ON D (NAME NOCASE)"),
       {Text("N12")}, kAnew},
      {"a lower-case value", "SELECT * FROM D WHERE UPPER(NAME) = :A", nothing, {Text("n12")}, kAnew},
      {"a prefix pattern", like, nothing, {Text("n1%")}, kAnew},
      {"another prefix", like, nothing, {Text("n2%")}, kAnew},
      {"no prefix", like, nothing, {Text("%3")}, kAnew},
  };
  TZDXQuery kept;
  kept.SetDatabaseName("main");
  kept.SetReadOnly(true);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Step);
    s.Before(*this);
    bool rebound = false;
    ExpectFreshAnswer(kept, s.Text, s.Values, rebound);
    if (s.Where != kEither) {
      EXPECT_EQ(rebound, s.Where == kRebound);
    }
  }
}

// Many runs of each text with values of random kinds, the kind mostly that of
// the run before, and the table changed now and then: every run answers as the
// fresh queries do, and the WHERE is kept wherever its constants can take the
// values.
TEST_F(KeptFilterTest, RandomValuesAnswerAsFreshQueries) {
  const std::vector<std::vector<TValue>> kinds = {
      // The ends of the Integer range: :A + 1 and :A * 2 leave it.
      {Int(-1), Int(0), Int(1), Int(2), Int(3), Int(5), Int(8), Int(13), Int(29), Int(31), Int(2147483647),
       Int(-2147483647 - 1)},
      {Real(2.0, "2.0"), Real(2.5, "2.5"), Real(6.0, "6.0"), Real(-0.5, "-0.5")},
      {Text("3"), Text("12"), Text("x"), Text("n5"), Text("n12"), Text("N1"), Text("n1%"), Text("%2"), EmptyText()},
      {Null(ftInteger)},
      {Null(ftString)},
  };
  const struct {
    const char* Text;
    int Parameters;
    bool Kept;  // the WHERE can take other values of the same kinds
  } texts[] = {
      {"SELECT * FROM D WHERE ID = :A", 1, true},
      {"SELECT * FROM D WHERE ID >= :A AND ID < :B", 2, true},
      {"SELECT * FROM D WHERE N BETWEEN :A AND :B", 2, true},
      {"SELECT * FROM D WHERE ID IN (:A, :B, 7)", 2, true},
      {"SELECT * FROM D WHERE NAME = :A OR N = :B", 2, true},
      {"SELECT * FROM D WHERE ID = :A + 1", 1, true},
      {"SELECT * FROM D WHERE N < :A * 2 - ID AND ID > :B - 2147483647", 2, true},
      // Whether the comparison ignores case hangs on the value (see below).
      {"SELECT * FROM D WHERE UPPER(NAME) = :A", 1, false},
      {"SELECT * FROM D WHERE N > :A AND NAME <> :B", 2, true},
      {"SELECT * FROM D WHERE NAME LIKE :A", 1, false},
  };
  int added = 0;
  const std::vector<std::function<void(int)>> changes = {
      [](int K) { Exec("main", "UPDATE D SET N = N + 1 WHERE ID = " + std::to_string(K)); },
      [](int K) { Exec("main", "DELETE FROM D WHERE ID = " + std::to_string(K)); },
      [&added](int K) {
        Exec("main", "INSERT INTO D VALUES (" + std::to_string(200 + ++added) + ", 'n" + std::to_string(K) + "', 3)");
      },
      [this](int K) {
        FileDatabaseTest::ExecElsewhere(File("f"), {"UPDATE D SET NAME = 'n" + std::to_string(K + 1) + "' WHERE ID = " +
                                                        std::to_string(K)});
      },
  };
  std::mt19937 random(20261215);
  const auto below = [&](std::size_t N) { return static_cast<std::size_t>(random() % N); };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.Text);
    TZDXQuery kept;
    kept.SetDatabaseName("main");
    kept.SetReadOnly(true);
    std::vector<std::size_t> kind(static_cast<std::size_t>(t.Parameters), 0);
    int rebound = 0;
    for (int run = 0; run < 40; ++run) {
      std::vector<TValue> values;
      for (std::size_t& k : kind) {
        if (below(10) < 3) k = below(kinds.size());
        values.push_back(kinds[k][below(kinds[k].size())]);
      }
      if (below(8) == 0) changes[below(changes.size())](static_cast<int>(below(30)) + 1);
      SCOPED_TRACE(run);
      bool wasRebound = false;
      ExpectFreshAnswer(kept, t.Text, values, wasRebound);
      rebound += wasRebound ? 1 : 0;
    }
    EXPECT_EQ(rebound > 0, t.Kept);
  }
}

}  // namespace
