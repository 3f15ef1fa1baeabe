// Opening a catalogue as the current one (TForm1.DatenbankOeffnen without its
// window): register the path in the list of catalogues, connect the data
// module's database component multi-user, complete a new catalogue (version table and
// built-in rows), upgrade an older one to "1.4", and reset the order of the lists.
// The window takes part through ICatalogueView: it refreshes its caption,
// its catalogue list, its grids and its status bar at the opening's steps. Every
// message goes through the prompter, in this order: "registriert" (a path opened
// for the first time), then the messages of completion and upgrade.
//
// The path is registered before the connect, and the registration stays when the
// connect fails (a missing file, a file that is no catalogue, a cancelled
// password question); the dialog of registered catalogues removes such an entry.
//
// Not thread-safe: used on the program's one thread.
#pragma once

#include <string>

#include "app/core/CatalogueView.h"

class IAppClock;
class IPrompter;
class TCatalogueList;
class TDataModule1;
struct TSettings;

// What an opening leaves for the window's state.
struct TCatalogueOpened {
  bool Connected = false;        // the catalogue opened and was completed
  std::string Version;           // its schema version
  int EarliestYear = 0;          // TForm1.KleinstesJahr
  int FavouritesColour = 3513087;  // Farbe of "Meine Favoriten"
};

// The services an opening uses; all are the caller's.
struct TCatalogueOpeningContext {
  TDataModule1& Module;
  IPrompter& Prompter;
  TCatalogueList& List;
  IAppClock& Clock;
  // letzteDatenbank becomes the file name of the path; SortColumn keeps
  // "Dokumentname" and becomes "Datum" otherwise; MitFavoritenStarten and
  // MitFavoritenStartenInternet are read.
  TSettings& Settings;
};

// Opens Path (a full path). Any failure ends the opening with status
// "Die Datenbank nicht verbunden!!" and the information "Die Datenbank ist nicht
// erreichbar!".
TCatalogueOpened DatenbankOeffnen(const std::string& Path, const TCatalogueOpeningContext& Context,
                                  ICatalogueView& View);
