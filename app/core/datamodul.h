// TDataModule1: the components through which the program reaches the open
// catalogue. One database component (ZDXDatabase1) holds the catalogue; every
// dataset here names it by its DatabaseName "ZDXDatabase1" in the session
// "Default". ZDXTable1 serves the schema work (the version table); ZDXQuery1 the
// version reads, the built-in rows, the schema changes and one-off statements;
// the other queries serve the category list, the document list, look-ups and the
// two bookmark trees.
//
// The database name is unique in its session: a second module living at the same
// time (a test preparing a catalogue while another is open) is given a name of
// its own.
//
// Ownership: the module owns every component and the persistent fields of
// Katquery, Dokuquery and Pfadquery. The members are declared so that they are
// destroyed in the right order: fields, data sources and datasets before the
// database component they use.
//
// Not thread-safe: used on the program's one thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/components/ZDXQuery.h"
#include "engine/access/components/ZDXTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

class TDataModule1 {
 public:
  // The DatabaseName every dataset of the module names.
  static constexpr const char* CatalogueDatabaseName = "ZDXDatabase1";

  explicit TDataModule1(const std::string& DatabaseName = CatalogueDatabaseName);
  ~TDataModule1();
  TDataModule1(const TDataModule1&) = delete;
  TDataModule1& operator=(const TDataModule1&) = delete;

  TZDXDatabase ZDXDatabase1;
  TZDXQuery ZDXQuery1;
  TZDXTable ZDXTable1;
  TZDXQuery Katquery;
  TZDXQuery Dokuquery;
  TZDXQuery Tempquery;
  TZDXQuery Tempquery2;
  TZDXQuery Pfadquery;
  TZDXQuery inetkatquery;
  TZDXQuery inetadressquery;
  TZDXQuery miniinetkatquery;
  TZDXQuery miniinetadressquery;
  TZDXQuery Nodequery;
  data::TDataSource Katsource;
  data::TDataSource Dokusource;

 private:
  // Gives Query the persistent fields of the category list.
  void AddCategoryFields(TZDXQuery& Query);
  // Adds one persistent field to Query; the module keeps it.
  void AddField(TZDXQuery& Query, std::unique_ptr<data::TField> Field, const std::string& Name, int Size = 0);

  // Declared last: destroyed first, before the datasets they belong to.
  std::vector<std::unique_ptr<data::TField>> fields_;
};
