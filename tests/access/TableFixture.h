// What the table component tests share: a database of the kind the test names,
// table components on it, and the removal of the tables the test made, so that
// none is left for the next test of the same database.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DataSetSupport.h"
#include "engine/access/components/ZDXTable.h"

namespace accesstest {

template <typename Base>
class TableFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    FDatabase = std::make_unique<dst::Database>(DatabaseKind());
  }
  void TearDown() override {
    for (const std::string& name : FMade) {
      auto t = Table(name);
      if (t->Exists()) t->DeleteTable();
    }
    FDatabase.reset();
    Base::TearDown();
  }
  // A closed component on table Name of DatabaseName, by default the test's own.
  std::unique_ptr<TZDXTable> Table(const std::string& Name, const std::string& DatabaseName = {}) {
    auto t = std::make_unique<TZDXTable>();
    t->SetDatabaseName(DatabaseName.empty() ? FDatabase->Name() : DatabaseName);
    t->SetTableName(Name);
    return t;
  }

  // "MEMORY", "TEMP" or "DISK" (a file of its own).
  virtual std::string DatabaseKind() const { return "MEMORY"; }

  std::unique_ptr<dst::Database> FDatabase;
  // Tables to remove when the test ends.
  std::vector<std::string> FMade;
};

}  // namespace accesstest
