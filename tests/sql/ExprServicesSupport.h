// What the expression services tests share: a local session on the MEMORY, TEMP or
// disk database with the real expression services registered, and the table EX
// (ID autoincrement primary key, A integer, B string(8), C integer, D date,
// E string(30)) with the indexes IX_A (A), IX_B (B), IX_BCI (B, ignoring case),
// IX_AC (A, C), IX_E (E) and IX_CD (C descending).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/ZDXMemory.h"
#include "engine/sql/expr/ZDXExprServices.h"
#include "platform/rtl/Variant.h"
#include "support/TempPattern.h"
#include "tests/storage/local/LocalCursorSupport.h"

namespace ex {

enum Field { fID = 0, fA = 1, fB = 2, fC = 3, fD = 4, fE = 5, fW = 6 };

struct Row {
  std::optional<std::int64_t> A;
  std::optional<std::string> B;
  std::optional<std::int64_t> C;
  std::optional<double> D;  // a date-time serial
  std::optional<std::string> E;
};

inline void Definitions(TZDXFieldDefs& Fields, TZDXIndexDefs& Indexes,
                        TZDXConstraintDefs& Constraints) {
  auto field = [&](const char* name, TZDXAdvancedFieldType t, std::int32_t size) {
    TZDXFieldDef* f = Fields.AddCreated();
    f->SetName(name);
    f->SetFieldDefDataType(t, size);
  };
  field("ID", aftAutoInc, 0);
  field("A", aftInteger, 0);
  field("B", aftString, 8);
  field("C", aftInteger, 0);
  field("D", aftDate, 0);
  field("E", aftString, 30);
  field("W", aftWideString, 10);
  auto index = [&](const char* name, std::vector<std::string> fields,
                   std::vector<std::string> desc, std::vector<std::string> ci) {
    TZDXIndexDef* i = Indexes.AddCreated();
    i->SetName(name);
    i->AssignByNames(fields, desc, ci);
    return i;
  };
  TZDXIndexDef* pk = index("PK_EX", {"ID"}, {""}, {""});
  pk->SetPrimary(true);
  pk->SetUnique(true);
  index("IX_A", {"A"}, {""}, {""});
  index("IX_B", {"B"}, {""}, {""});
  index("IX_BCI", {"B"}, {""}, {"NO_CASE"});
  index("IX_AC", {"A", "C"}, {"", ""}, {"", ""});
  index("IX_E", {"E"}, {""}, {""});
  index("IX_CD", {"C"}, {"DESC"}, {""});
  index("IX_W", {"W"}, {""}, {""});
  AddConstraintForIndexDef(*pk, Constraints);
}

class Fixture : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // The engine's own expression services; its start registers them once per
    // process, so a test never takes them away again.
    ZDXStartExpressionServices();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    FName = std::string("EX_") + info->name();
    std::replace(FName.begin(), FName.end(), '/', '_');
    FBefore = MemoryManager.TotalMemAllocated();
    if (GetParam() == "DISK") {
      std::string dir = testsupport::TempPattern("ZDXex");
      ASSERT_NE(mkdtemp(dir.data()), nullptr);
      FDir = dir;
      TZDXLocalSession creator;
      creator.SetDatabaseName("db");
      creator.SetDatabaseFileName(FDir + "/db.zdx");
      creator.CreateDatabase();
      FSession.SetDatabaseName("db");
      FSession.SetDatabaseFileName(FDir + "/db.zdx");
    } else {
      FSession.SetDatabaseName(GetParam());
    }
    FSession.SetConnected(true);
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    Definitions(f, i, k);
    lc::Cursor c(FSession, FName);
    c->CreateTable(f, i, k);
  }
  void TearDown() override {
    if (FSession.TableExists(FName)) {
      lc::Cursor c(FSession, FName);
      c->DeleteTable();
    }
    FSession.SetConnected(false);
    if (!FDir.empty()) std::filesystem::remove_all(FDir);
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), FBefore);
  }

  static void Put(lc::Cursor& c, std::int32_t FieldNo, const std::optional<std::int64_t>& v) {
    c.Set(FieldNo, v);
  }
  static void PutText(lc::Cursor& c, std::int32_t FieldNo, const std::optional<std::string>& v) {
    if (v) c.SetText(FieldNo, *v);
  }
  static void Insert(lc::Cursor& c, const Row& r) {
    c->InternalInitRecord(c.Buffer(), true);
    Put(c, fA, r.A);
    PutText(c, fB, r.B);
    Put(c, fC, r.C);
    if (r.D) {
      TZDXVariant d;
      d.SetAsVariant(rtl::Variant::FromDate(*r.D));
      c->SetFieldValue(d, fD, false, nullptr);
    }
    PutText(c, fE, r.E);
    c->InternalInsert();
    c->InternalPost(true);
    ASSERT_EQ(c->ErrorCode(), 0);
  }

  lc::Session FSession;
  std::string FDir;
  std::string FName;
  std::int64_t FBefore = 0;
};

}  // namespace ex
