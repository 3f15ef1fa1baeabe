#include "app/core/CatalogueUpgrade.h"

#include <exception>
#include <vector>

#include "app/core/CatalogueSchema.h"
#include "app/core/Statement.h"
#include "app/core/datamodul.h"
#include "platform/data/Field.h"
#include "platform/rtl/Component.h"

namespace {

// Whether Query's text, with its one integer parameter set to Value, finds a row.
bool HasRow(TZDXQuery& Query, const std::string& Text, const char* Param, int Value) {
  OpenStatement(Query, Text, {{Param, Value}});
  const bool found = !Query.IsEmpty();
  Query.Close();
  return found;
}

// The column names of Table as the catalogue has them now.
std::vector<std::string> ColumnsOf(TZDXTable& Table, const std::string& Name) {
  Table.Close();
  Table.SetTableName(Name);
  // Read anew: the definitions kept from an earlier read of the same name may
  // predate an ALTER TABLE.
  Table.FieldDefs().SetUpdated(false);
  Table.FieldDefs().Update();
  std::vector<std::string> names;
  for (int i = 0; i < Table.FieldDefs().Count(); ++i) names.push_back(Table.FieldDefs()[i].Name());
  Table.Close();
  return names;
}

}  // namespace

void FehlendeStandardzeilenAnlegen(TDataModule1& Module) {
  TZDXQuery& q = Module.ZDXQuery1;
  for (const TBuiltInCategory& row : BuiltInCategories()) {
    if (HasRow(q, "select * from Kategorietabelle where Kategorie_id = :Kategorie_id", "Kategorie_id",
               row.Kategorie_id)) {
      continue;
    }
    ExecStatement(q, InsertCategorySQL,
                  {{"Kategorie", row.Kategorie}, {"Kategorie_id", row.Kategorie_id}, {"Farbe", row.Farbe}});
  }
  if (!HasRow(q, "select * from InetKategorietabelle where IKategorie_id = :IKategorie_id", "IKategorie_id",
              BuiltInBookmarkCategoryId)) {
    ExecStatement(q, InsertBookmarkCategorySQL,
                  {{"IKategorie", BuiltInBookmarkCategory},
                   {"IKategorie_id", BuiltInBookmarkCategoryId},
                   {"IFarbe", BuiltInBookmarkCategoryColour},
                   {"versteckt", false},
                   {"Ordnungkat", 0},
                   {"KatInetFavorit", false}});
    // In a catalogue past "1.2" the row gets the value the upgrade gave the rows
    // that were there, as it would have had from the start.
    std::vector<std::string> columns = ColumnsOf(Module.ZDXTable1, "InetKategorietabelle");
    for (const std::string& name : columns) {
      if (!rtl::SameText(name, "geoeffnet")) continue;
      ExecStatement(q, "update InetKategorietabelle set geoeffnet = :geoeffnet where IKategorie_id = :IKategorie_id",
                    {{"geoeffnet", false}, {"IKategorie_id", BuiltInBookmarkCategoryId}});
    }
  }
  q.Close();
}

void VersionTableAnlegen(TDataModule1& Module, const TInformEvent& Inform) {
  try {
    TZDXTable& t = Module.ZDXTable1;
    t.Close();
    t.SetTableName(CatalogueVersionTable().Name);
    const bool created = !t.Exists();
    if (created) {
      // Made by a component of its own: the module's table keeps the detailed
      // definitions of the last table it read (in the catalogue open before),
      // and a creation takes those over the ones given here.
      TZDXTable version;
      version.SetDatabaseName(t.DatabaseName());
      version.SetTableName(CatalogueVersionTable().Name);
      for (const TCatalogueColumn& column : CatalogueVersionTable().Columns) {
        version.FieldDefs().Add(column.Name, column.Type, column.Size, false);
      }
      version.IndexDefs().Add(CataloguePrimaryIndex, CatalogueVersionTable().Columns.front().Name, data::ixPrimary);
      version.CreateTable();
      ExecStatement(Module.ZDXQuery1, InsertVersionSQL, {{"Version", CatalogueFirstVersion}});
    }
    FehlendeStandardzeilenAnlegen(Module);
    t.Close();
    if (created) Inform("Datenbank erfolgreich erstellt, Version 1.0");
  } catch (const std::exception&) {
    Module.ZDXQuery1.Close();
    Module.ZDXTable1.Close();
    Inform("Erweitert fehlgeschlagen, Version 1.0");
  }
}

std::string VersionDBLesen(TDataModule1& Module) {
  TZDXQuery& q = Module.ZDXQuery1;
  OpenStatement(q, "select * from VersionDB order by ID");
  if (!q.IsEmpty()) {
    q.Last();
    std::string version = q.FieldByName("Version").AsString();
    q.Close();
    return version;
  }
  ExecStatement(q, InsertFirstVersionSQL, {{"VersionDB", CatalogueFirstVersion}});
  q.Close();
  return CatalogueFirstVersion;
}

std::string DatenbankErweitern(TDataModule1& Module, std::string Version, const TInformEvent& Inform) {
  for (const TUpgradeStep& step : CatalogueUpgradeSteps()) {
    if (Version != step.Source) continue;
    const std::string alter = UpgradeAlterSQL(step, ColumnsOf(Module.ZDXTable1, step.Table));
    if (!alter.empty()) ExecStatement(Module.ZDXQuery1, alter);
    Module.ZDXQuery1.Close();
    Module.ZDXTable1.Close();
    ExecStatement(Module.Tempquery, step.UpdateSQL, step.UpdateValues);
    Module.Tempquery.Close();
    ExecStatement(Module.ZDXQuery1, InsertVersionSQL, {{"Version", step.Target}});
    Module.ZDXQuery1.Close();
    Version = step.Target;
    Inform(step.Message);
  }
  return Version;
}

int FavoritenFarbe(TDataModule1& Module, int Fallback) {
  TZDXQuery& q = Module.Katquery;
  q.DisableControls();
  int colour = Fallback;
  try {
    OpenStatement(q, "select * from Kategorietabelle where Kategorie_id = 1");
    if (!q.IsEmpty()) colour = q.FieldByName("Farbe").AsInteger();
  } catch (...) {
    q.EnableControls();
    throw;
  }
  q.EnableControls();
  q.Close();
  return colour;
}
