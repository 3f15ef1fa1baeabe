// The data module's design settings on a real catalogue: the persistent fields of
// the category and document queries match the columns their statements read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/DocumentListQuery.h"
#include "app/core/Statement.h"
#include "app/core/datamodul.h"
#include "app/support/TempCatalogue.h"
#include "platform/data/Field.h"
#include "platform/rtl/DateTime.h"

namespace {

// Every persistent field of Query as "name:type:value" of the current row.
std::vector<std::string> Row(TZDXQuery& Query) {
  // The strings keep the field order, so a persistent field added, dropped or moved changes the
  // comparison.
  std::vector<std::string> row;
  for (int i = 0; i < Query.FieldCount(); ++i) {
    const data::TField& f = Query.Fields()[i];
    row.push_back(f.FieldName() + ":" + FieldTypeName(f.DataType()) + ":" + f.AsString());
  }
  return row;
}

// One document with every column set is inserted. The category query must be read-only, and its
// first row is built-in category 0. Pfadquery must read the same columns and row. The document
// list for category 1 must show the document together with the category columns its statement
// reads.
TEST(DataModuleTest, PersistentFieldsReadTheirStatements) {
  apptest::TempCatalogue catalogue;
  TDataModule1 module;
  catalogue.OpenIn(module);
  ExecStatement(module.Tempquery,
                "insert into Dokumententabelle (Datum, Dokumentname, Kat_tab_ID, Favorit, Fremdpfad, hataltenpfad) "
                "values (:Datum, :Dokumentname, :Kat_tab_ID, :Favorit, :Fremdpfad, :hataltenpfad)",
                {{"Datum", TSqlDate{rtl::EncodeDate(2024, 3, 15)}},
                 {"Dokumentname", "Brief.pdf"},
                 {"Kat_tab_ID", 1},
                 {"Favorit", true},
                 {"Fremdpfad", "/home/anna/Brief.pdf"},
                 {"hataltenpfad", true}});

  EXPECT_TRUE(module.Katquery.ReadOnly());
  module.Katquery.Open();
  EXPECT_EQ(Row(module.Katquery), (std::vector<std::string>{"ID_kat:Integer:1", "Kategorie:String:Alle Dokumente",
                                                            "Kategorie_id:Integer:0", "Farbe:Integer:16777215"}));
  module.Pfadquery.Open();
  EXPECT_EQ(Row(module.Pfadquery), Row(module.Katquery));

  app::TDocumentListState state;
  state.Category = 1;
  app::OpenDocumentList(module.Dokuquery, app::BuildDocumentList(state));
  ASSERT_FALSE(module.Dokuquery.IsEmpty());
  EXPECT_EQ(Row(module.Dokuquery),
            (std::vector<std::string>{"ID:Integer:1", "Datum:Date:" + module.Dokuquery.FieldByName("Datum").AsString(),
                                      "Dokumentname:String:Brief.pdf", "Kat_tab_ID:Integer:1", "ID_kat:Integer:2",
                                      "Kategorie:String:Meine Favoriten", "Kategorie_id:Integer:1",
                                      "Farbe:Integer:3513087", "Favorit:Boolean:True",
                                      "Fremdpfad:String:/home/anna/Brief.pdf", "hataltenpfad:Boolean:True"}));
  rtl::TDateTime date = module.Dokuquery.FieldByName("Datum").AsDateTime();
  EXPECT_EQ(date, rtl::EncodeDate(2024, 3, 15));
  // Each data source must be wired to its query, so anything bound to the source reads that query.
  EXPECT_EQ(module.Katsource.DataSet(), &module.Katquery);
  EXPECT_EQ(module.Dokusource.DataSet(), &module.Dokuquery);
}

}  // namespace
