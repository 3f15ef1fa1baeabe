// A fixture for operator tests that make their own tables: one database per engine
// (the test's parameter), the SQL engine's expression services in force, and every
// table a test made dropped again when it ends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/access/ZDXTable.h"
#include "engine/sql/ZDXExprServices.h"
#include "tests/access/DataSetSupport.h"

class OperatorTableFixture : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    FPrevious = GetExpressionServices();
    ZDXStartExpressionServices();
    FDatabase = std::make_unique<dst::Database>(GetParam());
  }
  void TearDown() override {
    Drop();
    FDatabase.reset();
    SetExpressionServices(FPrevious);
  }
  void Drop() {
    for (const std::string& name : FMade) {
      auto t = Table(name);
      if (t->Exists()) t->DeleteTable();
    }
    FMade.clear();
  }
  std::unique_ptr<TZDXTable> Table(const std::string& Name) {
    auto t = std::make_unique<TZDXTable>();
    t->SetDatabaseName(FDatabase->Name());
    t->SetTableName(Name);
    return t;
  }

  TZDXExpressionServices* FPrevious = nullptr;
  std::unique_ptr<dst::Database> FDatabase;
  // Tables the test made, dropped by TearDown.
  std::vector<std::string> FMade;
};
