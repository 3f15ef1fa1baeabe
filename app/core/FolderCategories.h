// Making categories in bulk from the folders that already lie in the document
// folder: the list of candidate folder names and the making itself.
//
// Only folders are listed (a plain file never becomes a category), and only
// names that a category may carry: no dot (which also leaves out "." and ".."),
// and nothing the name rule refuses, since the category's folder is found again
// by its name.
//
// Not thread-safe: used on the program's one thread.
#pragma once

#include <string>
#include <vector>

class IFileOperations;
class TDataModule1;

namespace app {

// The names of the folders in DocumentFolder that may become categories, sorted.
std::vector<std::string> KategorieOrdnerListe(IFileOperations& Files, const std::string& DocumentFolder);

struct TFolderImport {
  int Imported = 0;
  int Skipped = 0;  // a category of that name exists already
};

// Makes a category of every name in Names, in order, with the next number and its
// default colour; a name that a category has already (without case for a to z)
// is skipped. The folders exist, so none is made.
TFolderImport KategorienAusOrdnern(TDataModule1& Module, const std::vector<std::string>& Names);

// The question after making categories from folders, whose "OK" goes on to the
// consistency check.
std::string FolderImportText(const TFolderImport& Import);

}  // namespace app
