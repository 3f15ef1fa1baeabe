// Backing up and repairing the open catalogue ("Datanbank Sichern" and
// "Wartung   -   Datenbank Reparieren" without their window).
//
// A backup is a copy of the catalogue file in its document folder under the same
// file name. The catalogue is closed while it is copied and opened again after.
// The copy goes to a new file beside the target, is flushed and compared with the
// catalogue byte for byte, and only then takes the target's name; an earlier
// backup is replaced only then, and only when the user agreed. A target that is
// the catalogue file itself (document folder = catalogue folder) is refused: the
// copy would have to overwrite what it reads. "Datenbank gesichert!" is shown
// only for a verified copy; when the user keeps an earlier backup nothing is
// copied and nothing reported. A backup or repair that fails with an error
// opens the catalogue again and shows its lists before the error goes on.
//
// A repair rebuilds the file with the database component held exclusively, shows
// the log of what could not be copied when there is any, and gives the file free
// for other users again.
//
// Not thread-safe: used on the program's one thread.
#pragma once

#include <string>

class IFileOperations;
class IPrompter;
class ICatalogueView;
class TDataModule1;

enum class TBackupResult {
  NoFolder,   // no document folder chosen
  SameFile,   // the target is the catalogue file itself
  Declined,   // an earlier backup exists and the user kept it
  Failed,     // the copy failed or did not match
  Saved,      // a verified copy is in place
};

struct TBackupContext {
  TDataModule1& Module;
  IPrompter& Prompter;
  IFileOperations& Files;
};

// Backs up the catalogue file Path (the open one: a name listed under two folders
// would name either) into DocumentFolder; afterwards the category list shows
// "Alle Dokumente" and the documents are listed again.
TBackupResult DatenbankSichern(const std::string& Path, const std::string& DocumentFolder,
                               const TBackupContext& Context, ICatalogueView& View);

// Asks, then repairs the open catalogue and opens it again; answers false when
// the user cancelled.
bool DatenbankReparieren(TDataModule1& Module, IPrompter& Prompter, ICatalogueView& View);
