// A scan that tests its conditions on the fields they read before it reads the
// rest of a record gives the records a plain walk of the table, filtered by a
// simple model, gives: over several field types and NULLs, with deletes and
// changes inside a transaction that is then kept or rolled back, on encrypted and
// multi-user files (changes of another database object among them), with the
// dataset's record filter reading fields the conditions do not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/ZDXMemory.h"
#include "engine/sql/ZDXExprServices.h"
#include "engine/sql/ZDXExpression.h"
#include "engine/storage/values/ZDXTypes.h"
#include "tests/storage/local/LocalCursorSupport.h"

namespace {

enum Field { fID = 0, fA = 1, fB = 2, fC = 3, fF = 4, fP = 5, fM = 6 };

struct Row {
  std::optional<std::int64_t> A;
  std::optional<std::string> B;
  std::optional<std::int64_t> C;
  std::optional<double> F;
  std::optional<std::string> P;
  std::optional<std::string> M;
};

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
struct Condition {
  std::string Sql;
  std::function<int(const Row&)> Truth;
};

int Tri(bool b) { return b ? 1 : 0; }

class Generator {
 public:
  explicit Generator(std::uint32_t Seed) : rng_(Seed) {}
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  // Never empty: an empty text is stored as NULL.
  std::string Text(int MaxLength) {
    std::string s;
    for (int i = 0, n = 1 + Pick(MaxLength); i < n; ++i) s += "abxyS"[Pick(5)];
    return s;
  }
  Row MakeRow() {
    Row r;
    if (Pick(6)) r.A = Pick(20) - 5;
    if (Pick(6)) r.B = Text(12);
    if (Pick(5)) r.C = Pick(7);
    if (Pick(4)) r.F = Pick(40) / 8.0;
    if (Pick(3)) r.P = Text(300);
    if (Pick(8) == 0) r.M = Text(30);
    return r;
  }

  // One comparison on one column. Comparisons with a number are False on a NULL;
  // LIKE and IN give NULL for one.
  Condition Part() {
    switch (Pick(7)) {
      case 0: {
        const std::int64_t k = Pick(20) - 5;
        const char* ops[] = {"=", "<>", "<", ">="};
        const int op = Pick(4);
        return {std::string("A ") + ops[op] + " " + std::to_string(k), [k, op](const Row& r) {
                  if (!r.A) return 0;
                  const std::int64_t v = *r.A;
                  return Tri(op == 0 ? v == k : op == 1 ? v != k : op == 2 ? v < k : v >= k);
                }};
      }
      case 1: {
        const std::int64_t k = Pick(7);
        return {"C = " + std::to_string(k), [k](const Row& r) { return Tri(r.C && *r.C == k); }};
      }
      case 2: {
        const double k = Pick(40) / 8.0;
        return {"F > " + std::to_string(k), [k](const Row& r) { return Tri(r.F && *r.F > k); }};
      }
      case 3: {
        const bool isNull = Pick(2) == 0;
        const char* col = "ABCFP"[Pick(5)] == 'A' ? "A" : "B";
        const std::string c = Pick(2) ? col : "P";
        return {c + (isNull ? " IS NULL" : " IS NOT NULL"), [c, isNull](const Row& r) {
                  const bool null = c == "A" ? !r.A : c == "B" ? !r.B : !r.P;
                  return Tri(null == isNull);
                }};
      }
      case 4: {
        const std::string x(1, "abxS"[Pick(4)]);
        const std::string c = Pick(3) ? "B" : "P";
        return {c + " LIKE '%" + x + "%'", [c, x](const Row& r) {
                  const std::optional<std::string>& v = c == "B" ? r.B : r.P;
                  if (!v) return -1;
                  return Tri(v->find(x) != std::string::npos);
                }};
      }
      case 5: {
        const std::int64_t k1 = Pick(7), k2 = Pick(7);
        return {"C IN (" + std::to_string(k1) + ", " + std::to_string(k2) + ")",
                [k1, k2](const Row& r) {
                  if (!r.C) return -1;
                  return Tri(*r.C == k1 || *r.C == k2);
                }};
      }
      default: {
        // A text BLOB: read through the record's BLOB reference.
        const std::string x(1, "abxS"[Pick(4)]);
        return {"M LIKE '%" + x + "%'", [x](const Row& r) {
                  if (!r.M) return -1;
                  return Tri(r.M->find(x) != std::string::npos);
                }};
      }
    }
  }
  // An AND of one to three parts, or an OR of two.
  Condition Filter() {
    if (Pick(4) == 0) {
      Condition l = Part(), r = Part();
      return {"(" + l.Sql + ") OR (" + r.Sql + ")", [l, r](const Row& row) {
                const int a = l.Truth(row), b = r.Truth(row);
                if (a == 1 || b == 1) return 1;
                return a == -1 || b == -1 ? -1 : 0;
              }};
    }
    std::vector<Condition> parts;
    for (int i = 0, n = 1 + Pick(3); i < n; ++i) parts.push_back(Part());
    std::string sql;
    for (const Condition& c : parts) sql += (sql.empty() ? "" : " AND ") + c.Sql;
    return {sql, [parts](const Row& row) {
              int t = 1;
              for (const Condition& c : parts) {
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

class ScanConditionTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    FPrevious = GetExpressionServices();
    ZDXStartExpressionServices();
    FBefore = MemoryManager.TotalMemAllocated();
    if (Disk()) {
      char dir[] = "/tmp/ZDXscXXXXXX";
      ASSERT_NE(mkdtemp(dir), nullptr);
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
    SetExpressionServices(FPrevious);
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

  static void Write(lc::Cursor& c, const Row& r) {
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
  static std::int64_t Insert(lc::Cursor& c, const Row& r) {
    c->InternalInitRecord(c.Buffer(), true);
    Write(c, r);
    c->InternalInsert();
    c->InternalPost(true);
    EXPECT_EQ(c->ErrorCode(), 0);
    return c.Int(fID).value_or(-1);
  }
  // Changes A, B, C and F of the record (the rest stays).
  static void Change(lc::Cursor& c, std::int64_t ID, Row& r, Generator& g) {
    ASSERT_TRUE(c.Go(ID));
    c.BeginEdit();
    const Row n = g.MakeRow();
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
  void Check(lc::Cursor& c, const std::map<std::int64_t, Row>& Model, const Condition& k) {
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
  TZDXExpressionServices* FPrevious = nullptr;
};

TEST_P(ScanConditionTest, FilteredScansGiveTheModelsRecordsThroughChangesAndTransactions) {
  const std::uint32_t seed = 20261213;
  SCOPED_TRACE("seed " + std::to_string(seed));
  Generator g(seed);
  std::map<std::int64_t, Row> model;
  lc::Cursor c(FSession, "SC");
  c.Open();
  for (int i = 0; i < 300; ++i) {
    const Row r = g.MakeRow();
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
    std::map<std::int64_t, Row> kept = model;
    FSession.StartTransaction();
    for (int n = 0; n < 25; ++n) {
      const int what = g.Pick(3);
      if (what == 0) {
        const Row r = g.MakeRow();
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
    if (MultiUser()) {
      // Another process's committed changes reach this session's scans.
      lc::Session other;
      NewSession(other, "other");
      other.SetConnected(true);
      {
        lc::Cursor o(other, "SC");
        o.Open();
        for (int n = 0; n < 5; ++n) {
          const Row r = g.MakeRow();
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

INSTANTIATE_TEST_SUITE_P(Databases, ScanConditionTest,
                         ::testing::Values("MEMORY", "DISK", "DISK_ENCRYPTED", "DISK_MULTIUSER"));

// What an expression reads of a record: the fields scans convert before they test.
TEST(ExpressionFieldsRead, NamesTheFieldsOrSaysItCannot) {
  TZDXExpressionServices* previous = GetExpressionServices();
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
      lc::Cursor c(s, "SCF");
      c->CreateTable(f, i, k);
      c.Open();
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
    }
    lc::Cursor drop(s, "SCF");
    drop->DeleteTable();
    s.SetConnected(false);
  }
  SetExpressionServices(previous);
}

}  // namespace
