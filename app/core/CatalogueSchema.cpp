/*
 * Holds the catalogue schema as static tables that are built on the first call and then returned
 * by reference: the base tables, the version table, the chained upgrade steps and the built-in
 * category rows. UpgradeAlterSQL is the only part that computes anything. It turns a step and the
 * columns its table has now into the ALTER TABLE text that is still needed.
 */
#include "app/core/CatalogueSchema.h"

#include "platform/rtl/Component.h"

const std::vector<TCatalogueTable>& CatalogueBaseTables() {
  // Each table lists its columns in creation order with the auto-increment key first; Size is set
  // only on text columns.
  static const std::vector<TCatalogueTable> tables = {
      {"Kategorietabelle",
       {{"ID_kat", ftAutoInc, 0}, {"Kategorie", ftString, 100}, {"Kategorie_id", ftInteger, 0}, {"Farbe", ftInteger, 0}}},
      {"Dokumententabelle",
       {{"ID", ftAutoInc, 0},
        {"Datum", ftDate, 0},
        {"Dokumentname", ftString, 100},
        {"Kat_tab_ID", ftInteger, 0},
        {"Favorit", ftBoolean, 0}}},
      {"InetKategorietabelle",
       {{"ID_Ikat", ftAutoInc, 0},
        {"IKategorie", ftString, 100},
        {"IKategorie_id", ftInteger, 0},
        {"IFarbe", ftInteger, 0},
        {"versteckt", ftBoolean, 0},
        {"Ordnungkat", ftInteger, 0},
        {"KatInetFavorit", ftBoolean, 0}}},
      {"Inetadressentabelle",
       {{"ID", ftAutoInc, 0},
        {"Inetadressename", ftString, 100},
        {"Inetadresse", ftString, 1000},
        {"IKat_tab_ID", ftInteger, 0},
        {"Ordnungadressen", ftInteger, 0},
        {"InetFavorit", ftBoolean, 0},
        {"Favversteckt", ftBoolean, 0}}},
  };
  return tables;
}

const TCatalogueTable& CatalogueVersionTable() {
  static const TCatalogueTable table = {"VersionDB", {{"ID", ftAutoInc, 0}, {"Version", ftString, 10}}};
  return table;
}

const std::vector<TUpgradeStep>& CatalogueUpgradeSteps() {
  // Each step's Source equals the previous step's Target, so one forward pass over the vector, as
  // DatenbankErweitern makes, climbs from any listed version to 1.4. Each step's UPDATE gives the
  // new columns a value in the rows already there.
  static const std::vector<TUpgradeStep> steps = {
      {"1.0",
       "1.1",
       "Inetadressentabelle",
       {{"Benutzer", "string(100)"},
        {"Password", "string(100)"},
        {"istprogramm", "boolean"},
        {"mitpwstarten", "boolean"}},
       "alter table Inetadressentabelle add(Benutzer string(100), Password string(100), istprogramm boolean, "
       "mitpwstarten boolean )",
       "update Inetadressentabelle set istprogramm = :istprogramm, mitpwstarten = :mitpwstarten",
       {{"istprogramm", false}, {"mitpwstarten", false}},
       "Datenbank erfolgreich erweitert, Version 1.1"},
      {"1.1",
       "1.2",
       "Dokumententabelle",
       {{"Fremdpfad", "string(200)"}, {"hataltenpfad", "boolean"}},
       "alter table Dokumententabelle add(Fremdpfad string(200),hataltenpfad boolean)",
       "update Dokumententabelle set hataltenpfad = :hataltenpfad",
       {{"hataltenpfad", false}},
       "Datenbank erfolgreich erweitert, Version 1.2"},
      {"1.2",
       "1.3",
       "InetKategorietabelle",
       {{"geoeffnet", "boolean"}},
       "alter table InetKategorietabelle add(geoeffnet boolean)",
       "update InetKategorietabelle set geoeffnet = :geoeffnet",
       {{"geoeffnet", false}},
       "Datenbank erfolgreich erweitert, Version 1.3"},
      {"1.3",
       "1.4",
       "Inetadressentabelle",
       {{"Brow", "integer"}},
       "alter table Inetadressentabelle add(Brow integer)",
       "update Inetadressentabelle set Brow = :Brow",
       {{"Brow", 1}},
       "Datenbank erfolgreich erweitert, Version 1.4"},
  };
  return steps;
}

std::string UpgradeAlterSQL(const TUpgradeStep& Step, const std::vector<std::string>& Present) {
  std::vector<const TUpgradeColumn*> missing;
  for (const TUpgradeColumn& column : Step.Columns) {
    bool found = false;
    // Case is ignored, so a present name "FREMDPFAD" counts as the step's Fremdpfad.
    for (const std::string& name : Present) found = found || rtl::SameText(name, column.Name);
    if (!found) missing.push_back(&column);
  }
  if (missing.empty()) return {};
  // When every column is missing, the stored text is kept verbatim. For step 1.1 to 1.2 with
  // Present holding only Fremdpfad, the result is "alter table Dokumententabelle add(hataltenpfad
  // boolean)".
  if (missing.size() == Step.Columns.size()) return Step.AlterSQL;
  std::string sql = std::string("alter table ") + Step.Table + " add(";
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += std::string(missing[i]->Name) + " " + missing[i]->SqlType;
  }
  return sql + ")";
}

const std::vector<TBuiltInCategory>& BuiltInCategories() {
  // Other code finds these rows by Kategorie_id 0 and 1; FavoritenFarbe, for instance, reads the
  // colour of Kategorie_id 1.
  static const std::vector<TBuiltInCategory> rows = {{"Alle Dokumente", 0, 16777215}, {"Meine Favoriten", 1, 3513087}};
  return rows;
}
