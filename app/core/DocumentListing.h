// The main window's listings through the data module: the document list
// (`TForm1.dokumentezeigen`), the category list positioned on a category
// (`TForm1.katanzeigen`), and the last-write date of a document's file
// (`TForm1.LetzterSchreibZugriff`).
//
// Not thread-safe: used on the program's one thread.
#pragma once

#include <optional>
#include <string>

#include "app/core/DocumentListQuery.h"

class IFileOperations;
class TDataModule1;

namespace app {

// Reopens Dokuquery with the listing of State and answers its record count;
// nothing (and Dokuquery untouched) while the catalogue is not connected.
std::optional<int> dokumentezeigen(TDataModule1& Module, const TDocumentListState& State);

// Reopens Katquery in the category order and positions it on "Alle Dokumente"
// (alle) or on the first row whose Kategorie is katnam; without a match the list
// stands after its last row. Data events stay away from the grid while it walks;
// enabling them at the end tells the grid of the row it stands on.
void katanzeigen(TDataModule1& Module, const std::string& OrderColumn, bool Ascending, bool alle,
                 const std::string& katnam);

// The file's last-write time in local time as "dd.mm.yyyy    hh:nn:ss" (lang) or
// "dd.mm.yyyy", or "Datei nicht gefunden, Datum konnte nicht ermittelt werden!"
// when the file does not exist.
std::string LetzterSchreibZugriff(IFileOperations& Files, const std::string& Path, bool lang);

}  // namespace app
