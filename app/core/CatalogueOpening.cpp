/*
 * Opens a catalogue in a fixed order: clear the bookmark tree, store the file name as the last
 * catalogue, register the path, connect through the view, refill the list, complete and upgrade
 * the schema, then reset the orders and show the lists. Any exception from these steps lands in
 * one handler that reports the catalogue unreachable. The view's Finished runs in both cases.
 */
#include "app/core/CatalogueOpening.h"

#include <filesystem>

#include "app/core/AppClock.h"
#include "app/core/CatalogueList.h"
#include "app/core/CatalogueUpgrade.h"
#include "app/core/DocumentListQuery.h"
#include "app/core/Prompter.h"
#include "app/core/Settings.h"
#include "app/core/datamodul.h"

TCatalogueOpened DatenbankOeffnen(const std::string& Path, const TCatalogueOpeningContext& Context,
                                  ICatalogueView& View) {
  TDataModule1& module = Context.Module;
  IPrompter& prompter = Context.Prompter;
  TCatalogueOpened opened;
  View.ClearBookmarkTree();
  try {
    Context.Settings.letzteDatenbank = std::filesystem::path(Path).filename().string();
    // Registration comes before the connect, so a path that then fails to open stays in the list.
    if (Context.List.DBRegistrieren(Path)) {
      prompter.Information("Neue Datenbank,  \"" + Path + "\"  registriert");
    }
    View.CaptionChanged();
    // Closing first drops the previous catalogue before the new file name is set and the file is
    // opened multi-user.
    View.Connect([&] {
      module.ZDXDatabase1.Close();
      module.ZDXDatabase1.SetMultiUser(true);
      module.ZDXDatabase1.SetDatabaseFileName(Path);
      module.ZDXDatabase1.Open();
    });
    View.CatalogueListChanged(Context.Settings.letzteDatenbank);
    const TInformEvent inform = [&](const std::string& Text) { prompter.Information(Text); };
    VersionTableAnlegen(module, inform);
    // A failing upgrade statement raises into the handler below, while VersionTableAnlegen shows
    // its own failure message and returns.
    opened.Version = DatenbankErweitern(module, VersionDBLesen(module), inform);

    std::string& order = Context.Settings.SortColumn;
    if (order != "Dokumentname") order = "Datum";
    View.OrderReset(order);
    std::int32_t year = 0, month = 0, day = 0;
    rtl::DecodeDate(Context.Clock.Today(), year, month, day);
    opened.EarliestYear = app::KleinstesJahr(module.Tempquery, year);
    View.EarliestYearChanged(opened.EarliestYear);
    opened.FavouritesColour = FavoritenFarbe(module, opened.FavouritesColour);
    View.ShowCategories(Context.Settings.MitFavoritenStarten);
    View.ShowDocuments();
    if (Context.Settings.MitFavoritenStartenInternet) View.LoadBookmarks();
    View.StatusChanged("          DB: " + opened.Version + " / DB-Pfad: >> " + Path + " <<");
    opened.Connected = true;
  } catch (...) {
    opened.Connected = false;
    View.StatusChanged("Die Datenbank nicht verbunden!!");
    prompter.Information("Die Datenbank ist nicht erreichbar!");
  }
  View.Finished();
  return opened;
}
