/*
 * Builds the module's components in the constructor. The database component is named, placed in
 * the session "Default" under the given DatabaseName and opened for several users. Through
 * OnCatalogue, every dataset gets the same session and database name. The category and document
 * queries get persistent fields: each one is created through AddField, attached to its query and
 * kept in fields_. The two data sources are then bound to those queries. The destructor closes the
 * database component before the members are destroyed.
 */
#include "app/core/datamodul.h"

#include "platform/data/BooleanField.h"
#include "platform/data/DateTimeFields.h"
#include "platform/data/NumericFields.h"
#include "platform/data/StringFields.h"

namespace {

void Name(rtl::TComponent& Component, const char* ComponentName) { Component.SetName(ComponentName); }

// A dataset reaches the catalogue by name alone, so the session "Default" and DatabaseName must
// match those set on ZDXDatabase1.
void OnCatalogue(TZDXDataSet& DataSet, const char* ComponentName, const std::string& DatabaseName) {
  Name(DataSet, ComponentName);
  DataSet.SetSessionName("Default");
  DataSet.SetDatabaseName(DatabaseName);
}

}  // namespace

TDataModule1::TDataModule1(const std::string& DatabaseName) {
  Name(ZDXDatabase1, "ZDXDatabase1");
  ZDXDatabase1.SetSessionName("Default");
  ZDXDatabase1.SetDatabaseName(DatabaseName);
  // Multi-user and not exclusive, so other copies of the program can open the same catalogue at
  // the same time.
  ZDXDatabase1.SetMultiUser(true);
  ZDXDatabase1.SetExclusive(false);
  ZDXDatabase1.SetMaxConnections(500);

  OnCatalogue(ZDXQuery1, "ZDXQuery1", DatabaseName);
  OnCatalogue(ZDXTable1, "ZDXTable1", DatabaseName);
  ZDXTable1.SetExclusive(false);

  OnCatalogue(Katquery, "Katquery", DatabaseName);
  Katquery.SetReadOnly(true);
  // Katquery and Pfadquery get the same SQL text and the same four persistent fields from
  // AddCategoryFields.
  Katquery.SQL().SetText("select * from Kategorietabelle");
  AddCategoryFields(Katquery);

  OnCatalogue(Dokuquery, "Dokuquery", DatabaseName);
  Dokuquery.SetReadOnly(true);
  // Dokuquery gets its fields here but no SQL text, so it needs one before it is opened. The sizes
  // 100 and 200 are the lengths of its string fields.
  AddField(Dokuquery, std::make_unique<data::TIntegerField>(), "ID");
  AddField(Dokuquery, std::make_unique<data::TDateField>(), "Datum");
  AddField(Dokuquery, std::make_unique<data::TStringField>(), "Dokumentname", 100);
  AddField(Dokuquery, std::make_unique<data::TIntegerField>(), "Kat_tab_ID");
  AddField(Dokuquery, std::make_unique<data::TIntegerField>(), "ID_kat");
  AddField(Dokuquery, std::make_unique<data::TStringField>(), "Kategorie", 100);
  AddField(Dokuquery, std::make_unique<data::TIntegerField>(), "Kategorie_id");
  AddField(Dokuquery, std::make_unique<data::TIntegerField>(), "Farbe");
  AddField(Dokuquery, std::make_unique<data::TBooleanField>(), "Favorit");
  AddField(Dokuquery, std::make_unique<data::TStringField>(), "Fremdpfad", 200);
  AddField(Dokuquery, std::make_unique<data::TBooleanField>(), "hataltenpfad");

  OnCatalogue(Tempquery, "Tempquery", DatabaseName);
  OnCatalogue(Tempquery2, "Tempquery2", DatabaseName);

  OnCatalogue(Pfadquery, "Pfadquery", DatabaseName);
  Pfadquery.SetReadOnly(true);
  Pfadquery.SQL().SetText("select * from Kategorietabelle");
  AddCategoryFields(Pfadquery);

  OnCatalogue(inetkatquery, "inetkatquery", DatabaseName);
  OnCatalogue(inetadressquery, "inetadressquery", DatabaseName);
  OnCatalogue(miniinetkatquery, "miniinetkatquery", DatabaseName);
  OnCatalogue(miniinetadressquery, "miniinetadressquery", DatabaseName);
  OnCatalogue(Nodequery, "Nodequery", DatabaseName);

  Name(Katsource, "Katsource");
  Katsource.SetDataSet(&Katquery);
  Name(Dokusource, "Dokusource");
  Dokusource.SetDataSet(&Dokuquery);
}

TDataModule1::~TDataModule1() {
  // The datasets go before the fields would be freed under them; closing the
  // database component disconnects them all.
  ZDXDatabase1.Close();
}

void TDataModule1::AddCategoryFields(TZDXQuery& Query) {
  AddField(Query, std::make_unique<data::TIntegerField>(), "ID_kat");
  AddField(Query, std::make_unique<data::TStringField>(), "Kategorie", 100);
  AddField(Query, std::make_unique<data::TIntegerField>(), "Kategorie_id");
  AddField(Query, std::make_unique<data::TIntegerField>(), "Farbe");
}

void TDataModule1::AddField(TZDXQuery& Query, std::unique_ptr<data::TField> Field, const std::string& FieldName,
                            int Size) {
  // Size 0, the default, leaves the field's own size alone. Only the string fields pass a length,
  // for example 100 for "Kategorie".
  if (Size > 0) Field->SetSize(Size);
  Field->SetFieldName(FieldName);
  // The field is attached to Query, and the unique_ptr moved into fields_ keeps it alive for the
  // module's lifetime.
  Field->SetDataSet(&Query);
  fields_.push_back(std::move(Field));
}
