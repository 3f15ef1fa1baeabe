/*
 * Runs the main window's listings on the data module's queries and formats a file's last-write
 * time. The document and category lists are closed and opened again with fresh SQL on each call.
 */
#include "app/core/DocumentListing.h"

#include <cstdio>

#include "app/core/FileOperations.h"
#include "app/core/datamodul.h"
#include "platform/rtl/DateTime.h"

namespace app {

std::optional<int> dokumentezeigen(TDataModule1& Module, const TDocumentListState& State) {
  if (!Module.ZDXDatabase1.Connected()) return std::nullopt;
  OpenDocumentList(Module.Dokuquery, BuildDocumentList(State));
  return Module.Dokuquery.RecordCount();
}

void katanzeigen(TDataModule1& Module, const std::string& OrderColumn, bool Ascending, bool alle,
                 const std::string& katnam) {
  TZDXQuery& katquery = Module.Katquery;
  katquery.Close();
  katquery.SQL().SetText(BuildCategoryList(OrderColumn, Ascending));
  katquery.Open();
  const std::string wanted = alle ? "Alle Dokumente" : katnam;
  katquery.DisableControls();
  // The grid's controls must be enabled again whether the walk ends or throws, so a failing read
  // rethrows only after EnableControls.
  try {
    // The loop stops on the first match and leaves the cursor there; without a match it ends at
    // Eof.
    for (katquery.First(); !katquery.Eof(); katquery.Next())
      if (katquery.FieldByName("Kategorie").AsString() == wanted) break;
  } catch (...) {
    katquery.EnableControls();
    throw;
  }
  katquery.EnableControls();
}

std::string LetzterSchreibZugriff(IFileOperations& Files, const std::string& Path, bool lang) {
  const std::optional<rtl::TDateTime> written = Files.LastWriteTime(Path);
  if (!written) return "Datei nicht gefunden, Datum konnte nicht ermittelt werden!";
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  rtl::DecodeDateTime(*written, year, month, day, hour, minute, second, ms);
  char text[96];
  if (lang)
    std::snprintf(text, sizeof text, "%02d.%02d.%04d    %02d:%02d:%02d", day, month, year, hour, minute, second);
  else
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", day, month, year);
  return text;
}

}  // namespace app
