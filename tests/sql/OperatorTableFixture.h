// A fixture for operator tests that make their own tables: one database per engine
// (the test's parameter), the SQL engine's expression services in force, and every
// table a test made dropped again when it ends.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/access/ZDXTable.h"
#include "engine/sql/ZDXExprServices.h"
#include "engine/sql/ZDXExpression.h"
#include "engine/sql/ZDXLexer.h"
#include "engine/sql/ZDXRelationalAlgebra.h"
#include "tests/access/DataSetSupport.h"

// Two nullable columns, as most operator tests fill their tables.
struct Row {
  std::optional<int> A;
  std::optional<std::string> B;
};

// A select-list or field-list item: "*" stands for all columns.
inline TZDXSelectListItem Item(const std::string& Name, const std::string& Alias = "",
                               const std::string& Table = "") {
  TZDXSelectListItem i;
  i.FieldName = Name;
  i.Pseudonym = Alias;
  i.TableName = Table;
  i.AllFields = Name == "*";
  return i;
}

inline TZDXFields Fields(std::vector<TZDXSelectListItem> Items) {
  TZDXFields f;
  f.Items = std::move(Items);
  return f;
}

// The boolean expression Text, parsed without a dataset.
inline std::unique_ptr<TZDXSQLExpression> ParsedCondition(const std::string& Text) {
  auto e = std::make_unique<TZDXSQLExpression>();
  TZDXLexer lexer(Text, nullptr, false);
  lexer.GetNextCommand();
  e->ParseForBooleanExpression(lexer, nullptr);
  return e;
}

// Executes a join of the tables T1 and T2 and answers its rows as "T1's ID,T2's
// ID" (NULL for a side without a row), sorted.
inline std::vector<std::string> JoinedPairs(TZDXAO& Op) {
  TZDXFields f = Fields({Item("ID", "L", "T1"), Item("ID", "R", "T2")});
  Op.SetResultFields(f, false);
  Op.Execute(true, nullptr, nullptr);
  std::vector<std::string> out;
  TZDXVariant v;
  for (Op.First(); !Op.Eof(); Op.Next()) {
    std::string line;
    for (std::size_t k = 0; k < 2; ++k) {
      Op.GetFieldValue(v, Op.ResultFieldsOrder()[k], true, false);
      line += (k == 0 ? "" : ",") + (v.IsNull() ? std::string("NULL") : v.AsAnsiString());
    }
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The text F raised, without the " - Native error: n" the exception adds; empty
// when F raised nothing.
template <typename F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    const std::string m = e.what();
    return m.substr(0, m.find(" - Native error: "));
  }
  return {};
}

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
