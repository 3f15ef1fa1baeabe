/*
 * Lists the folders of a document folder that may become categories, makes a category of each name
 * that no category carries yet, and words the outcome for the user. The sorted list from
 * KategorieOrdnerListe is meant as the Names of KategorienAusOrdnern, whose counts
 * FolderImportText then shows.
 */
#include "app/core/FolderCategories.h"

#include "app/core/Categories.h"
#include "app/core/CategoryColours.h"
#include "app/core/FileOperations.h"
#include "app/core/NamingRules.h"
#include "app/core/datamodul.h"

namespace app {

std::vector<std::string> KategorieOrdnerListe(IFileOperations& Files, const std::string& DocumentFolder) {
  std::vector<std::string> names;
  for (std::string& name : Files.ListFolder(DocumentFolder, TListKind::Folders))
    if (name.find('.') == std::string::npos && CheckName(name) == TNameFault::None) names.push_back(std::move(name));
  return names;
}

TFolderImport KategorienAusOrdnern(TDataModule1& Module, const std::vector<std::string>& Names) {
  TFolderImport import;
  for (const std::string& name : Names) {
    if (kat_schonvorhanden(Module, name)) {
      ++import.Skipped;
      continue;
    }
    const std::int32_t number = max_ID_ermitteln(Module);
    KategorieEinfuegen(Module, name, number, neuefarbeist(number));
    ++import.Imported;
  }
  // The table is closed once after the loop, also when every name was skipped or Names was empty.
  Module.ZDXTable1.Close();
  return import;
}

std::string FolderImportText(const TFolderImport& Import) {
  return std::to_string(Import.Imported) + " Ordner importiert,  " + std::to_string(Import.Skipped) +
         " Ordner nicht importiert (schon vorhanden)!\n\r\n\r" +
         "                Mit   \"OK\" weiter zum Import der Dokumente";
}

}  // namespace app
