// A fixture for operator tests that make their own tables: one database per engine
// (the test's parameter), the SQL engine's expression services in force, every
// table a test made dropped again when it ends, and the operators' rows as text;
// with the small builders of select and field lists the tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/expr/ZDXExprServices.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/ops/ZDXRelationalAlgebraTable.h"
#include "platform/data/Field.h"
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

// Items are moved, never copied: an item owns its expression.
template <typename... Item>
TZDXFields Fields(Item... Items) {
  TZDXFields f;
  (f.Append(std::move(Items)), ...);
  return f;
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

inline std::string Text(const TZDXVariant& v) { return v.IsNull() ? "NULL" : v.AsAnsiString(); }

class OperatorTableFixture : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // The engine's own expression services; its start registers them once per
    // process, so a test never takes them away again.
    ZDXStartExpressionServices();
    FDatabase = std::make_unique<dst::Database>(GetParam());
  }
  void TearDown() override {
    Drop();
    FDatabase.reset();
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

  // Name: ID autoincrement primary key, A integer, B string(10) [, extra columns],
  // with an index on A.
  void Make(const std::string& Name, const std::vector<Row>& Rows, const std::vector<std::string>& Extra = {}) {
    auto t = Table(Name);
    t->AdvFieldDefs().Add("ID", aftAutoInc, 0, true);
    t->AdvFieldDefs().Add("A", aftInteger, 0, false);
    t->AdvFieldDefs().Add("B", aftString, 10, false);
    for (const std::string& e : Extra) t->AdvFieldDefs().Add(e, aftInteger, 0, false);
    t->AdvIndexDefs().Add("PK_" + Name, "ID", data::ixPrimary | data::ixUnique);
    t->AdvIndexDefs().Add("IX_" + Name + "_A", "A", 0);
    t->CreateTable();
    FMade.push_back(Name);
    t->Open();
    for (const Row& r : Rows) {
      t->Append();
      if (r.A) t->FieldByName("A").SetAsInteger(*r.A);
      if (r.B) t->FieldByName("B").SetAsString(*r.B);
      t->Post();
    }
  }
  std::unique_ptr<TZDXAOTable> Leaf(const std::string& Name, const std::string& Alias = "") {
    return std::make_unique<TZDXAOTable>(Name, Alias, nullptr, Table(Name));
  }
  // The current rows of Op, columns joined with ",": the output columns when set,
  // else every visible column.
  static std::vector<std::string> Rows(TZDXAO& Op) {
    std::vector<std::int32_t> cols = Op.ResultFieldsOrder();
    if (cols.empty())
      for (std::int32_t i = 0; i < Op.FieldCount(); ++i)
        if (!Op.FieldLink(i).IsHidden) cols.push_back(i);
    std::vector<std::string> out;
    TZDXVariant v;
    for (Op.First(); !Op.Eof(); Op.Next()) {
      std::string line;
      for (std::size_t k = 0; k < cols.size(); ++k) {
        Op.GetFieldValue(v, cols[k], true, false);
        line += (k == 0 ? "" : ",") + Text(v);
      }
      out.push_back(line);
    }
    return out;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  // Op executed as the root of its tree; its rows sorted.
  static std::vector<std::string> Run(TZDXAO& Op) {
    Op.Execute(true, nullptr, nullptr);
    return Sorted(Rows(Op));
  }
  // Executes a join of the tables T1 and T2 and answers its rows as "T1's ID,T2's
  // ID" (NULL for a side without a row), sorted.
  static std::vector<std::string> JoinedPairs(TZDXAO& Op) {
    TZDXFields f = Fields(Item("ID", "L", "T1"), Item("ID", "R", "T2"));
    Op.SetResultFields(f, false);
    return Run(Op);
  }

  std::unique_ptr<dst::Database> FDatabase;
  // Tables the test made, dropped by TearDown.
  std::vector<std::string> FMade;
};

