// A scan that tests its conditions on the fields they read before it reads the
// rest of a record, or on the stored record itself, gives the records a plain walk
// of the table, filtered by a simple model, gives: over several field types and
// NULLs, with deletes and changes inside a transaction that is then kept or rolled
// back, on encrypted and multi-user files (changes of another database object and
// of another process among them), with the dataset's record filter reading fields
// the conditions do not. A condition compiled for stored records answers as the
// expression tree does on the same record, or leaves the record to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/ZDXMemory.h"
#include "engine/sql/expr/ZDXExprServices.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/expr/ZDXStoredCondition.h"
#include "engine/storage/table/ZDXBaseEngineScanConditions.h"
#include "engine/storage/values/ZDXStoredRecordTest.h"
#include "engine/storage/values/ZDXTypes.h"
#include "platform/rtl/DateTime.h"
#include "support/TempPattern.h"
#include "tests/platform/ForkedChild.h"
#include "tests/storage/local/LocalCursorSupport.h"

namespace {

enum Field { fID = 0, fA = 1, fB = 2, fC = 3, fF = 4, fP = 5, fM = 6, fS = 7, fL = 8, fW = 9, fD = 10 };

struct ScanRow {
  std::optional<std::int64_t> A;
  std::optional<std::string> B;
  std::optional<std::int64_t> C;
  std::optional<double> F;
  std::optional<std::string> P;
  std::optional<std::string> M;
  // Integers of other widths: 16-bit, 64-bit, unsigned 16-bit.
  std::optional<std::int64_t> S;
  std::optional<std::int64_t> L;
  std::optional<std::int64_t> W;
  std::optional<std::array<int, 3>> D;  // year, month, day
};

// The integer column of the name "A", "C", "S", "L" or "W" in a row.
const std::optional<std::int64_t>& IntColumn(const ScanRow& r, char Name) {
  return Name == 'A' ? r.A : Name == 'C' ? r.C : Name == 'S' ? r.S : Name == 'L' ? r.L : r.W;
}

void Definitions(TZDXFieldDefs& Fields, TZDXIndexDefs& Indexes, TZDXConstraintDefs& Constraints) {
  auto field = [&](const char* name, TZDXAdvancedFieldType t, std::int32_t size) {
    TZDXFieldDef* f = Fields.AddCreated();
    f->SetName(name);
    f->SetFieldDefDataType(t, size);
    return f;
  };
  field("ID", aftAutoInc, 0);
  field("A", aftInteger, 0);
  field("B", aftString, 12);
  field("C", aftInteger, 0);
  field("F", aftDouble, 0);
  // A wide text that spreads the records over many pages.
  field("P", aftString, 300);
  field("M", aftMemo, 0)->SetBLOBBlockSize(512);
  field("S", aftSmallint, 0);
  field("L", aftLargeint, 0);
  field("W", aftWord, 0);
  field("D", aftDate, 0);
  TZDXIndexDef* pk = Indexes.AddCreated();
  pk->SetName("PK_SC");
  pk->SetPrimary(true);
  pk->SetUnique(true);
  pk->AssignByNames({"ID"}, {""}, {""});
  TZDXIndexDef* a = Indexes.AddCreated();
  a->SetName("IX_A");
  a->AssignByNames({"A"}, {""}, {""});
  AddConstraintForIndexDef(*pk, Constraints);
}

// A condition and its three-valued answer for a row (1, 0, -1 for NULL).
struct ScanCondition {
  std::string Sql;
  std::function<int(const ScanRow&)> Truth;
};

int ScanTri(bool b) {
  return b ? 1 : 0;
}
int Not(int t) { return t == -1 ? -1 : 1 - t; }

// LIKE as the dialect matches it: '%' any run, '_' one character, Escape (0: none)
// takes the next character literally.
bool LikeModel(std::string_view Text, std::string_view Pattern, char Escape) {
  if (Pattern.empty()) return Text.empty();
  const char p = Pattern[0];
  if (p == '%') {
    for (std::size_t i = 0; i <= Text.size(); ++i)
      if (LikeModel(Text.substr(i), Pattern.substr(1), Escape)) return true;
    return false;
  }
  if (Escape != 0 && p == Escape && Pattern.size() > 1)
    return !Text.empty() && Text[0] == Pattern[1] && LikeModel(Text.substr(1), Pattern.substr(2), Escape);
  return !Text.empty() && (p == '_' || Text[0] == p) && LikeModel(Text.substr(1), Pattern.substr(1), Escape);
}

// Integer constants beyond the columns' 32 bits, and values at their ends.
const std::int64_t kFar[] = {-2147483647, 2147483647, -1000000, 1000000, 3000000000LL, -3000000000LL};

// The truth of comparison Op ("=", "<>", "<", ">", "<=", ">=") of a and b.
int Compared(double a, const std::string& Op, double b) {
  return ScanTri(Op == "="    ? a == b
                 : Op == "<>" ? a != b
                 : Op == "<"  ? a < b
                 : Op == ">"  ? a > b
                 : Op == "<=" ? a <= b
                              : a >= b);
}

class ConditionGenerator {
 public:
  explicit ConditionGenerator(std::uint32_t Seed) : rng_(Seed) {}
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  // Never empty: an empty text is stored as NULL.
  std::string Text(int MaxLength) {
    std::string s;
    for (int i = 0, n = 1 + Pick(MaxLength); i < n; ++i) s += "abxyS%_"[Pick(Pick(8) ? 5 : 7)];
    return s;
  }
  ScanRow MakeRow() {
    ScanRow r;
    if (Pick(6)) r.A = Pick(12) ? Pick(20) - 5 : kFar[Pick(4)];
    if (Pick(6)) r.B = Text(12);
    if (Pick(5)) r.C = Pick(7);
    if (Pick(4)) r.F = Pick(40) / 8.0;
    if (Pick(3)) r.P = Text(300);
    if (Pick(8) == 0) r.M = Text(30);
    if (Pick(6)) r.S = Pick(4) ? Pick(20) - 5 : (Pick(2) ? -32768 : 32767);
    if (Pick(6)) r.L = Pick(4) ? Pick(20) - 5 : kFar[Pick(6)] * 1000003;
    if (Pick(6)) r.W = Pick(4) ? Pick(20) : 65535;
    if (Pick(5)) r.D = std::array<int, 3>{2019 + Pick(3), 1 + Pick(12), 1 + Pick(28)};
    return r;
  }

  // A LIKE pattern of '%', '_', letters and, with an escape, escaped wildcards.
  std::string Pattern(char Escape) {
    std::string p;
    for (int i = 0, n = 1 + Pick(4); i < n; ++i) {
      const int k = Pick(Escape != 0 ? 7 : 5);
      if (k >= 5)
        p += std::string(1, Escape) + (k == 5 ? "%" : "_");
      else
        p += "%_abS"[k];
    }
    return p;
  }

  // One comparison on one column. Comparisons with a number are False on a NULL;
  // IN and BETWEEN give NULL for one; LIKE matches a NULL as the empty text (so
  // its model gives NULL only where that makes no difference).
  ScanCondition Part() {
    switch (Pick(12)) {
      case 0: {
        const std::int64_t k = Pick(20) - 5;
        const char* ops[] = {"=", "<>", "<", ">="};
        const int op = Pick(4);
        const char col = Pick(2) ? 'A' : "CSLW"[Pick(4)];
        return {std::string(1, col) + " " + ops[op] + " " + std::to_string(k),
                [k, op, col](const ScanRow& r) {
                  const std::optional<std::int64_t>& a = IntColumn(r, col);
                  if (!a) return 0;
                  const std::int64_t v = *a;
                  return ScanTri(op == 0 ? v == k : op == 1 ? v != k : op == 2 ? v < k : v >= k);
                }};
      }
      case 1: {
        const std::int64_t k = Pick(7);
        return {"C = " + std::to_string(k),
                [k](const ScanRow& r) { return ScanTri(r.C && *r.C == k); }};
      }
      case 2: {
        const double k = Pick(40) / 8.0;
        return {"F > " + std::to_string(k),
                [k](const ScanRow& r) { return ScanTri(r.F && *r.F > k); }};
      }
      case 3: {
        const bool isNull = Pick(2) == 0;
        const char* col = "ABCFP"[Pick(5)] == 'A' ? "A" : "B";
        const std::string c = Pick(2) ? col : "P";
        return {c + (isNull ? " IS NULL" : " IS NOT NULL"), [c, isNull](const ScanRow& r) {
                  const bool null = c == "A" ? !r.A : c == "B" ? !r.B : !r.P;
                  return ScanTri(null == isNull);
                }};
      }
      case 4: {
        const std::string x(1, "abxS"[Pick(4)]);
        const std::string c = Pick(3) ? "B" : "P";
        return {c + " LIKE '%" + x + "%'", [c, x](const ScanRow& r) {
                  const std::optional<std::string>& v = c == "B" ? r.B : r.P;
                  if (!v) return -1;
                  return ScanTri(v->find(x) != std::string::npos);
                }};
      }
      case 5: {
        const std::int64_t k1 = Pick(7), k2 = Pick(7);
        return {"C IN (" + std::to_string(k1) + ", " + std::to_string(k2) + ")",
                [k1, k2](const ScanRow& r) {
                  if (!r.C) return -1;
                  return ScanTri(*r.C == k1 || *r.C == k2);
                }};
      }
      case 7: {
        // Constant first, an integer far out or a double.
        const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
        const std::string op = ops[Pick(6)];
        const bool real = Pick(3) == 0;
        const double k = real ? (Pick(20) - 5) + 0.5 : static_cast<double>(Pick(3) ? Pick(20) - 5 : kFar[Pick(6)]);
        const std::string text = real ? std::to_string(k) : std::to_string(static_cast<std::int64_t>(k));
        const char col = "ACSLW"[Pick(5)];
        return {text + " " + op + " " + col, [k, op, col](const ScanRow& r) {
                  const std::optional<std::int64_t>& v = IntColumn(r, col);
                  return v ? Compared(k, op, static_cast<double>(*v)) : 0;
                }};
      }
      case 8: {
        const std::int64_t lo = Pick(3) ? Pick(20) - 5 : kFar[Pick(6)], hi = lo + Pick(8);
        const bool negate = Pick(2) == 0;
        const char col = "ACSLW"[Pick(5)];
        return {std::string(1, col) + (negate ? " NOT" : "") + " BETWEEN " + std::to_string(lo) +
                    " AND " + std::to_string(hi),
                [lo, hi, negate, col](const ScanRow& r) {
                  const std::optional<std::int64_t>& v = IntColumn(r, col);
                  if (!v) return -1;
                  const int t = ScanTri(*v >= lo && *v <= hi);
                  return negate ? Not(t) : t;
                }};
      }
      case 9: {
        const char escape = Pick(2) ? '\\' : 0;
        const std::string pattern = Pattern(escape);
        const bool negate = Pick(2) == 0;
        const std::string c = Pick(3) ? "B" : "P";
        std::string sql = c + (negate ? " NOT LIKE '" : " LIKE '") + pattern + "'";
        if (escape != 0) sql += " ESCAPE '\\'";
        return {sql, [c, pattern, escape, negate](const ScanRow& r) {
                  const std::optional<std::string>& v = c == "B" ? r.B : r.P;
                  const int t = ScanTri(LikeModel(v ? *v : std::string(), pattern, escape));
                  return negate ? Not(t) : t;
                }};
      }
      case 10: {
        // Parts no stored test reads: the record is left to the tree.
        if (Pick(2) == 0) return {"ROWNUM > 0", [](const ScanRow&) { return 1; }};
        const std::int64_t k = Pick(20) - 5;
        return {"A + 0 = " + std::to_string(k),
                [k](const ScanRow& r) { return ScanTri(r.A && *r.A == k); }};
      }
      case 11: {
        if (Pick(2) == 0) return DatePart();
        // A part of a date: left to the tree.
        const int part = Pick(3);
        const int k = part == 0 ? 2019 + Pick(3) : 1 + Pick(12);
        const char* ops[] = {"=", "<>", "<", ">="};
        const std::string op = ops[Pick(4)];
        return {std::string("EXTRACT(") +
                    (part == 0   ? "YEAR"
                     : part == 1 ? "MONTH"
                                 : "DAY") +
                    " FROM D) " + op + " " + std::to_string(k),
                [part, k, op](const ScanRow& r) {
                  return r.D ? Compared((*r.D)[static_cast<std::size_t>(part)], op, k) : 0;
                }};
      }
      default: {
        // A text BLOB: read through the record's BLOB reference.
        const std::string x(1, "abxS"[Pick(4)]);
        return {"M LIKE '%" + x + "%'", [x](const ScanRow& r) {
                  if (!r.M) return -1;
                  return ScanTri(r.M->find(x) != std::string::npos);
                }};
      }
    }
  }
  // The date column compared with a date, either side, or [NOT] BETWEEN two: by
  // year, month and day. A filter compares a NULL date as lower than every date;
  // BETWEEN gives NULL for one.
  ScanCondition DatePart() {
    const auto date = [this] { return std::array<int, 3>{2019 + Pick(3), 1 + Pick(12), 1 + Pick(28)}; };
    const auto literal = [](const std::array<int, 3>& D) {
      char text[32];
      std::snprintf(text, sizeof text, "DATE '%04d-%02d-%02d'", D[0], D[1], D[2]);
      return std::string(text);
    };
    if (Pick(3) == 0) {
      std::array<int, 3> lo = date(), hi = date();
      if (hi < lo && Pick(4) != 0) std::swap(lo, hi);
      const bool negate = Pick(2) == 0;
      return {std::string("D") + (negate ? " NOT" : "") + " BETWEEN " + literal(lo) + " AND " + literal(hi),
              [lo, hi, negate](const ScanRow& r) {
                if (!r.D) return -1;
                const int t = ScanTri(*r.D >= lo && *r.D <= hi);
                return negate ? Not(t) : t;
              }};
    }
    const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
    const std::string op = ops[Pick(6)];
    const std::array<int, 3> k = date();
    const bool dateFirst = Pick(3) == 0;
    const auto number = [](const std::array<int, 3>& D) { return D[0] * 10000.0 + D[1] * 100.0 + D[2]; };
    return {dateFirst ? literal(k) + " " + op + " D" : "D " + op + " " + literal(k),
            [k, op, dateFirst, number](const ScanRow& r) {
              const double d = r.D ? number(*r.D) : -1;
              return dateFirst ? Compared(number(k), op, d) : Compared(d, op, number(k));
            }};
  }

  // An AND of one to three parts, or an OR of two.
  ScanCondition Filter() {
    if (Pick(4) == 0) {
      ScanCondition l = Part(), r = Part();
      return {"(" + l.Sql + ") OR (" + r.Sql + ")", [l, r](const ScanRow& row) {
                const int a = l.Truth(row), b = r.Truth(row);
                if (a == 1 || b == 1) return 1;
                return a == -1 || b == -1 ? -1 : 0;
              }};
    }
    std::vector<ScanCondition> parts;
    for (int i = 0, n = 1 + Pick(3); i < n; ++i) parts.push_back(Part());
    std::string sql;
    for (const ScanCondition& c : parts) sql += (sql.empty() ? "" : " AND ") + c.Sql;
    return {sql, [parts](const ScanRow& row) {
              int t = 1;
              for (const ScanCondition& c : parts) {
                const int v = c.Truth(row);
                if (v == 0) return 0;
                if (v == -1) t = -1;
              }
              return t;
            }};
  }

 private:
  std::mt19937 rng_;
};

// ScanRow's values into the cursor's record buffer (the BLOB into its stream).
void WriteRow(lc::Cursor& c, const ScanRow& r) {
  c.Set(fS, r.S);
  c.Set(fL, r.L);
  c.Set(fW, r.W);
  if (r.D) {
    TZDXVariant v;
    v.SetAsTDate(rtl::EncodeDate((*r.D)[0], (*r.D)[1], (*r.D)[2]));
    c->SetFieldValue(v, fD, false, nullptr);
  }
  c.Set(fA, r.A);
  if (r.B) c.SetText(fB, *r.B);
  c.Set(fC, r.C);
  if (r.F) {
    TZDXVariant v;
    v.SetAsDouble(*r.F);
    c->SetFieldValue(v, fF, false, nullptr);
  }
  if (r.P) c.SetText(fP, *r.P);
  if (r.M) c.WriteBlob(*r.M, true, fM);
}

class ScanConditionTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // The engine's own expression services; its start registers them once per
    // process, so a test never takes them away again.
    ZDXStartExpressionServices();
    FBefore = MemoryManager.TotalMemAllocated();
    if (Disk()) {
      std::string dir = testsupport::TempPattern("ZDXsc");
      ASSERT_NE(mkdtemp(dir.data()), nullptr);
      FDir = dir;
      NewSession(FSession, "");
      FSession.CreateDatabase();
    } else {
      FSession.SetDatabaseName(GetParam());
    }
    FSession.SetConnected(true);
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    Definitions(f, i, k);
    lc::Cursor c(FSession, "SC");
    c->CreateTable(f, i, k);
  }
  void TearDown() override {
    if (FSession.TableExists("SC")) {
      lc::Cursor c(FSession, "SC");
      c->DeleteTable();
    }
    FSession.SetConnected(false);
    if (!FDir.empty()) std::filesystem::remove_all(FDir);
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), FBefore);
  }
  bool Disk() const { return GetParam().rfind("DISK", 0) == 0; }
  bool MultiUser() const { return GetParam() == "DISK_MULTIUSER"; }
  // A session on the test's file; another SessionName stands for another process.
  void NewSession(TZDXLocalSession& s, const std::string& SessionName) {
    s.SetDatabaseName("db");
    s.SetDatabaseFileName(FDir + "/db.zdx");
    s.SetMaxSessionCount(4);
    s.SetMultiUser(MultiUser());
    if (GetParam() == "DISK_ENCRYPTED") s.Password().Password = "geheim";
    if (!SessionName.empty()) s.SetSessionName(SessionName);
  }

  static std::int64_t Insert(lc::Cursor& c, const ScanRow& r) {
    c->InternalInitRecord(c.Buffer(), true);
    WriteRow(c, r);
    c->InternalInsert();
    c->InternalPost(true);
    EXPECT_EQ(c->ErrorCode(), 0);
    return c.Int(fID).value_or(-1);
  }
  // Changes A, B, C and F of the record (the rest stays).
  static void Change(lc::Cursor& c, std::int64_t ID, ScanRow& r, ConditionGenerator& g) {
    ASSERT_TRUE(c.Go(ID));
    c.BeginEdit();
    const ScanRow n = g.MakeRow();
    r.A = n.A;
    r.B = n.B;
    r.C = n.C;
    r.F = n.F;
    TZDXVariant null;
    for (std::int32_t f : {fA, fB, fC, fF}) c->SetFieldValue(null, f, false, nullptr);
    c.Set(fA, r.A);
    if (r.B) c.SetText(fB, *r.B);
    c.Set(fC, r.C);
    if (r.F) {
      TZDXVariant v;
      v.SetAsDouble(*r.F);
      c->SetFieldValue(v, fF, false, nullptr);
    }
    ASSERT_EQ(c.Post(), 0);
  }
  static void Delete(lc::Cursor& c, std::int64_t ID) {
    ASSERT_TRUE(c.Go(ID));
    c->InternalDelete();
    ASSERT_EQ(c->ErrorCode(), 0);
  }

  // The filtered walk gives the model's records, also under a record filter that
  // reads C (which most conditions do not), forwards and backwards.
  void Check(lc::Cursor& c, const std::map<std::int64_t, ScanRow>& Model, const ScanCondition& k) {
    SCOPED_TRACE(k.Sql);
    const std::int32_t cOffset = c->FieldDefs().GetDef(fC)->MemoryOffset();
    for (bool recordFilter : {false, true}) {
      SCOPED_TRACE(recordFilter ? "with a record filter" : "without a record filter");
      std::vector<std::int64_t> expected;
      for (const auto& [id, row] : Model)
        if (k.Truth(row) == 1 && (!recordFilter || (row.C && *row.C % 2 == 0)))
          expected.push_back(id);
      if (recordFilter) {
        c->FilterRecord = [cOffset](const std::uint8_t* Buffer, void*) {
          if (GetNullBit(fC, Buffer)) return false;
          std::int32_t v;
          std::memcpy(&v, Buffer + cOffset, sizeof v);
          return v % 2 == 0;
        };
      }
      c->ActivateFilters(k.Sql, false, false);
      std::vector<std::int64_t> got = c.IDs();
      std::vector<std::int64_t> back = c.IDs(true);
      c->DeactivateFilters();
      c->FilterRecord = nullptr;
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, got);
      std::sort(got.begin(), got.end());
      ASSERT_EQ(got, expected);
    }
  }

  lc::Session FSession;
  std::string FDir;
  std::int64_t FBefore = 0;
};

TEST_P(ScanConditionTest, FilteredScansGiveTheModelsRecordsThroughChangesAndTransactions) {
  const std::uint32_t seed = 20261213;
  SCOPED_TRACE("seed " + std::to_string(seed));
  ConditionGenerator g(seed);
  std::map<std::int64_t, ScanRow> model;
  lc::Cursor c(FSession, "SC");
  c.Open();
  for (int i = 0; i < 300; ++i) {
    const ScanRow r = g.MakeRow();
    model[Insert(c, r)] = r;
  }
  const auto anyID = [&] {
    auto it = model.begin();
    std::advance(it, g.Pick(static_cast<int>(model.size())));
    return it->first;
  };
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int n = 0; n < 6; ++n) Check(c, model, g.Filter());
    std::map<std::int64_t, ScanRow> kept = model;
    FSession.StartTransaction();
    for (int n = 0; n < 25; ++n) {
      const int what = g.Pick(3);
      if (what == 0) {
        const ScanRow r = g.MakeRow();
        model[Insert(c, r)] = r;
      } else if (what == 1 && !model.empty()) {
        const std::int64_t id = anyID();
        Delete(c, id);
        model.erase(id);
      } else if (!model.empty()) {
        const std::int64_t id = anyID();
        Change(c, id, model[id], g);
      }
    }
    // The transaction's own changes, not yet kept.
    for (int n = 0; n < 4; ++n) Check(c, model, g.Filter());
    if (g.Pick(2) == 0) {
      FSession.Rollback();
      model = kept;
    } else {
      FSession.Commit(true);
    }
    if (MultiUser() && round % 2 == 1) {
      // The same from a process of its own, which changes and deletes records the
      // model knows; the model follows with the same draws once it is done.
      TForkedChild child([&](const TForkedChild::Channel&) {
        lc::Session other;
        NewSession(other, "kind");
        other.SetConnected(true);
        {
          lc::Cursor o(other, "SC");
          o.Open();
          for (int n = 0; n < 4; ++n) {
            const std::int64_t id = anyID();
            Change(o, id, model[id], g);
          }
          Delete(o, anyID());
        }
        other.SetConnected(false);
        return testing::Test::HasFailure() ? 1 : 0;
      });
      ASSERT_EQ(child.Wait(), 0);
      for (int n = 0; n < 4; ++n) {
        ScanRow& r = model[anyID()];
        const ScanRow drawn = g.MakeRow();
        r.A = drawn.A;
        r.B = drawn.B;
        r.C = drawn.C;
        r.F = drawn.F;
      }
      model.erase(anyID());
    } else if (MultiUser()) {
      // Another process's committed changes reach this session's scans.
      lc::Session other;
      NewSession(other, "other");
      other.SetConnected(true);
      {
        lc::Cursor o(other, "SC");
        o.Open();
        for (int n = 0; n < 5; ++n) {
          const ScanRow r = g.MakeRow();
          model[Insert(o, r)] = r;
        }
        const std::int64_t id = anyID();
        Delete(o, id);
        model.erase(id);
      }
      other.SetConnected(false);
    }
  }
  for (int n = 0; n < 6; ++n) Check(c, model, g.Filter());
}

// A walk on the cursor's kept plan makes the scan's record test (the fields the
// filter reads and the filter compiled for stored records) at its first move and
// keeps it for the moves after; a change of anything it was made from between two
// walks has it made again, and every walk gives the model's records.
TEST_P(ScanConditionTest, AKeptRecordTestIsMadeAgainAfterAChangeOfWhatItWasMadeFrom) {
  // A multi-user file may change under any move: no plan is kept there.
  if (MultiUser()) GTEST_SKIP() << "no kept plans on a multi-user file";
  ConditionGenerator g(7301);
  std::map<std::int64_t, ScanRow> model;
  lc::Cursor c(FSession, "SC");
  c.Open();
  FSession.StartTransaction();
  for (int i = 0; i < 200; ++i) {
    const ScanRow r = g.MakeRow();
    model[Insert(c, r)] = r;
  }
  FSession.Commit(true);
  const std::string filter = "C > 1 AND B LIKE '%a%' AND W IS NOT NULL";
  bool recordFilter = false;
  const auto expected = [&] {
    std::vector<std::int64_t> ids;
    for (const auto& [id, r] : model)
      if (r.C && *r.C > 1 && r.B && LikeModel(*r.B, "%a%", 0) && r.W && (!recordFilter || *r.C % 2 == 0))
        ids.push_back(id);
    return ids;
  };
  const auto walk = [&] {
    std::vector<std::int64_t> ids = c.IDs();
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  const auto filterTree = [&] { return static_cast<TZDXSQLExpression*>(c->FilterExpression()); };
  const std::uint32_t& makes = c->ScanPlanCache()->RecordTest.Makes;
  std::uint8_t* otherBuffer = c->AllocateRecordBuffer();
  const std::int32_t cOffset = c->FieldDefs().GetDef(fC)->MemoryOffset();
  struct Case {
    const char* What;
    std::function<void()> Change;
    bool MadeAgain;
  };
  const Case cases[] = {
      {"nothing", [] {}, false},
      {"the columns given another record buffer",
       [&] { c->FilterExpression()->AssignCursorBuffer(otherBuffer, false); }, false},
      {"a Locate that compiles the filter for its own scan",
       [&] { c->Locate("C", rtl::Variant::FromInteger(3), false, false); }, false},
      // As an index search takes a part out while the index guarantees it: given
      // back, it is the last part.
      {"an AND part taken out and given back",
       [&] {
         TZDXSQLExpression& e = *filterTree();
         TZDXExprNode* first = e.Root()->Child(0);
         TZDXScanSearchConditionArray drawn;
         auto condition = std::make_unique<TZDXScanSearchCondition>();
         condition->KeyParts.push_back({&e, first});
         drawn.AddOwned(std::move(condition));
         e.RemoveExtractedNodes(drawn, 0, -1);
         e.AddNode(first);
         ASSERT_EQ(e.Root()->Child(e.Root()->ChildCount() - 1), first);
       },
       true},
      {"the columns bound anew", [&] { c->FilterExpression()->AssignCursor(&*c, nullptr, nullptr); }, true},
      {"a field of the table renamed",
       [&] {
         c->RenameField("P", "P2");
         c->RenameField("P2", "P");
       },
       true},
      {"the filter set again", [&] { c->ActivateFilters(filter, false, false); }, true},
      {"a record filter",
       [&] {
         recordFilter = true;
         c->FilterRecord = [cOffset](const std::uint8_t* Buffer, void*) {
           if (GetNullBit(fC, Buffer)) return false;
           std::int32_t v;
           std::memcpy(&v, Buffer + cOffset, sizeof v);
           return v % 2 == 0;
         };
       },
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.What);
    recordFilter = false;
    c->FilterRecord = nullptr;
    c->ActivateFilters(filter, false, false);
    ASSERT_EQ(walk(), expected());
    const std::uint32_t made = makes;
    ASSERT_EQ(walk(), expected());
    EXPECT_EQ(makes, made);
    k.Change();
    ASSERT_EQ(walk(), expected());
    EXPECT_EQ(makes - made, k.MadeAgain ? 1u : 0u);
  }
  c->FilterRecord = nullptr;
  c->DeactivateFilters();
  c->FreeRecordBuffer(otherBuffer);
}

INSTANTIATE_TEST_SUITE_P(Databases, ScanConditionTest,
                         ::testing::Values("MEMORY", "DISK", "DISK_ENCRYPTED", "DISK_MULTIUSER"));

// The memory record buffer read as a stored record: the null bitmap at its start
// and every field at its memory offset, as a stored record has them at theirs.
class MemoryPlaces final : public TZDXStoredLayout {
 public:
  explicit MemoryPlaces(const TZDXFieldDefs& Defs) : defs_(Defs) {}
  bool FieldPlace(std::int32_t FieldNo, TZDXStoredField& Place) const override {
    if (FieldNo < 0 || FieldNo >= defs_.Count()) return false;
    Place = {defs_.FieldAt(FieldNo).MemoryOffset(), defs_.FieldAt(FieldNo).MemoryDataSize()};
    return true;
  }

 private:
  const TZDXFieldDefs& defs_;
};

// Runs Body with an open cursor on a new memory table of the test's columns; the
// table is dropped afterwards.
void WithMemoryTable(const char* Name, const std::function<void(lc::Session&, lc::Cursor&)>& Body) {
  ZDXStartExpressionServices();
  {
    lc::Session s;
    s.SetDatabaseName("MEMORY");
    s.SetConnected(true);
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    Definitions(f, i, k);
    {
      lc::Cursor c(s, Name);
      c->CreateTable(f, i, k);
      c.Open();
      Body(s, c);
    }
    lc::Cursor drop(s, Name);
    drop->DeleteTable();
    s.SetConnected(false);
  }
}

// Compiled and plain evaluation side by side over generated conditions and
// records: where the compiled test answers, the tree gives that answer without
// an error, and the tree agrees with the model.
TEST(StoredCondition, AnswersAsTheTreeDoesOrLeavesTheRecordToIt) {
  WithMemoryTable("SCS", [](lc::Session&, lc::Cursor& c) {
    const MemoryPlaces places(c->FieldDefs());
    const std::uint32_t seed = 4611;
    SCOPED_TRACE("seed " + std::to_string(seed));
    ConditionGenerator g(seed);
    std::vector<ScanRow> rows;
    // A BLOB needs a stored record: the rows here have none.
    for (int n = 0; n < 40; ++n) {
      rows.push_back(g.MakeRow());
      rows.back().M.reset();
    }
    int decided = 0;
    for (int n = 0; n < 600; ++n) {
      const ScanCondition cond = g.Filter();
      SCOPED_TRACE(cond.Sql);
      TZDXSQLExpression e;
      e.ParseForFilter(&*c, cond.Sql, false, false);
      for (const ScanRow& row : rows) {
        c->InternalInitRecord(c.Buffer(), true);
        WriteRow(c, row);
        e.AssignCursorBuffer(c.Buffer(), false);
        const TZDXStoredRecordTest* t = e.StoredTest(&*c, places);
        const TZDXStoredVerdict v = t != nullptr ? t->Test(c.Buffer()) : TZDXStoredVerdict::Undecided;
        const bool plain = e.GetResult();
        ASSERT_EQ(plain, cond.Truth(row) == 1);
        if (v == TZDXStoredVerdict::Undecided) continue;
        ++decided;
        ASSERT_EQ(v == TZDXStoredVerdict::Passes, plain);
      }
    }
    // The generated conditions are mostly of compiled parts.
    EXPECT_GT(decided, 600 * 40 / 4);
  });
}

// Which parts compile: a prefix of the AND in evaluation order, of comparisons
// with constants, BETWEEN, IS NULL and LIKE on the scanned cursor's columns.
TEST(StoredCondition, CompilesTheAndPartsUpToTheFirstItCannotTest) {
  WithMemoryTable("SCP", [](lc::Session& s, lc::Cursor& c) {
    const MemoryPlaces places(c->FieldDefs());
    struct Case {
      const char* Sql;
      std::int32_t Parts;  // 0: nothing compiles
      bool Complete;
    };
    const Case cases[] = {
        {"A = 1 AND B LIKE '%x%'", 2, true},
        {"5 > A AND C NOT BETWEEN 1 AND 3 AND P IS NULL AND B NOT LIKE 'a\\%%' ESCAPE '\\'", 4, true},
        {"A > 2.5 AND A < 3000000000", 2, true},
        {"A = 1 AND (C = 2 AND B IS NOT NULL)", 3, true},
        {"D >= DATE '2020-03-01' AND D < DATE '2020-04-01'", 2, true},
        {"DATE '2020-03-01' <> D AND D NOT BETWEEN DATE '2019-01-01' AND DATE '2019-12-31'", 2, true},
        // A date against a number or a text compares by the general rules.
        {"D > 5", 0, false},
        {"D = DATE '2020-03-01' AND D > '2020-01-01'", 1, false},
        // Counted, or an error of its own: never compiled, nothing after it either.
        {"ROWNUM <= 3 AND A = 1", 0, false},
        {"A = 1 AND ROWNUM <= 3 AND C = 1", 1, false},
        {"A + 0 = 1 AND A = 2", 0, false},
        {"A = 1 AND (C = 1 OR C = 2)", 1, false},
        {"A = 1 OR C = 2", 0, false},
        // A double column, a BLOB, a text compared by collation, a list.
        {"F > 1", 0, false},
        {"M LIKE '%x%'", 0, false},
        {"B = 'ab'", 0, false},
        {"A IN (1, 2)", 0, false},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.Sql);
      TZDXSQLExpression e;
      e.ParseForFilter(&*c, k.Sql, false, false);
      const auto* t = static_cast<const TZDXStoredCondition*>(e.StoredTest(&*c, places));
      ASSERT_EQ(t != nullptr, k.Parts > 0);
      if (t == nullptr) continue;
      EXPECT_EQ(t->PartCount(), k.Parts);
      EXPECT_EQ(t->Complete(), k.Complete);
      // Bound to another cursor, the expression reads no record of this one.
      lc::Cursor other(s, "SCP");
      other.Open();
      EXPECT_EQ(e.StoredTest(&*other, places), nullptr);
    }
  });
}

// What an expression reads of a record: the fields scans convert before they test.
TEST(ExpressionFieldsRead, NamesTheFieldsOrSaysItCannot) {
  WithMemoryTable("SCF", [](lc::Session& s, lc::Cursor& c) {
    struct Case {
      const char* Sql;
      bool Told;
      std::vector<std::int32_t> Fields;
    };
    const Case cases[] = {
        {"A = 1 AND B LIKE '%x%'", true, {fA, fB}},
        {"A + C > 3 OR A < 0", true, {fA, fC}},
        {"F BETWEEN 1 AND 2 AND P IS NULL", true, {fF, fP}},
        {"1 = 1", true, {}},
        {"M LIKE '%x%'", false, {}},
        {"A = 1 AND M IS NULL", false, {}},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.Sql);
      TZDXSQLExpression e;
      e.ParseForFilter(&*c, k.Sql, false, false);
      TZDXFieldsRead read;
      ASSERT_EQ(e.FieldsRead(&*c, read), k.Told);
      if (!k.Told) continue;
      std::vector<std::int32_t> got(read.FieldNos.begin(), read.FieldNos.begin() + read.Count);
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, k.Fields);
      // Bound to another cursor's layout, the expression cannot tell.
      if (!k.Fields.empty()) {
        lc::Cursor other(s, "SCF");
        other.Open();
        TZDXFieldsRead none;
        EXPECT_FALSE(e.FieldsRead(&*other, none));
      }
    }
  });
}

}  // namespace
