// The program's main block: the windows, made once in their order and kept to
// the end, and the message loop. The application object, its exception box and
// the access UI are main's; the seams are the caller's (the real ones, or a
// test's fakes).
#pragma once

#include <memory>

#include "app/core/AppServices.h"
#include "app/core/BookmarkStore.h"
#include "app/core/datamodul.h"
#include "app/ui/About.h"
#include "app/ui/Einstellungen.h"
#include "app/ui/Fehlerform.h"
#include "app/ui/Katform.h"
#include "app/ui/dbpruefunit.h"
#include "app/ui/dokumentunit.h"
#include "app/ui/favrubrikunit.h"
#include "app/ui/main.h"
#include "app/ui/miniunit.h"
#include "app/ui/pwunit.h"
#include "app/ui/satelitenunit.h"
#include "app/ui/umbennenunit.h"
#include "app/ui/verschieben.h"

// Every window of the program, made once in this order and kept to the end: the
// main window first (its create step runs before the data module exists), the
// password dialog last; the main window's bookmark panel uses the bookmark move
// dialog and the credentials window made here. Destroyed in the reverse order,
// so the data module closes the catalogue after the windows that show it are
// gone.
struct TPapyrantWindows {
  explicit TPapyrantWindows(TAppServices& Services);
  ~TPapyrantWindows();
  TPapyrantWindows(const TPapyrantWindows&) = delete;
  TPapyrantWindows& operator=(const TPapyrantWindows&) = delete;

  TClosePermission ClosePermission;  // shared by the import and the move dialog
  TForm1 Form1;
  TDataModule1 DataModule1;
  TBookmarkStore BookmarkStore;  // over the data module's bookmark queries
  TEinstellform Einstellform;
  TKatform Katform;
  TDokuform Dokuform;
  TVerschiebeform Verschiebeform;
  TUmbennungsform Umbennungsform;
  TAboutBox AboutBox;
  TFehlerform Fehlerform;
  Tdbpruefform dbpruefform;
  std::unique_ptr<IMiniHost> MiniHost;  // the main window's side of the mini window
  TMiniform Miniform;
  Tfavform favform;
  TSatelitenform Satelitenform;
  Tpwform pwform;
};

// Applies the style "Auric", gives the application the program's icon and,
// where it is installed, Qt's German translation, makes the windows, shows the
// main window (which chooses the start catalogue) and runs the loop until it
// closes; answers the loop's exit code.
int RunPapyrant(TAppServices& Services);
