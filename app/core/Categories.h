// Document categories: the number and the name test of a new category, and
// making or changing a category together with its folder in the document folder.
//
// A user category's folder is the document folder joined with its name, so a
// name is a folder name: it is checked whole (the key filter of the dialog never
// sees pasted text), and no two categories may share a name that differs only in
// the case of a to z, since their folders would then be one on a file system
// that ignores case. Folder and row change in an order that never leaves a row
// without its folder nor a folder claimed by two rows: a new folder is made
// before the row, a rename never replaces an existing folder and the row follows
// the rename. Engine errors leave as exceptions after the folder work is undone.
//
// Not thread-safe: used on the program's one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class IFileOperations;
class TDataModule1;

namespace app {

// The built-in categories, which have no folder of their own.
inline constexpr const char* AllDocumentsName = "Alle Dokumente";  // Kategorie_id 0
inline constexpr const char* FavouritesName = "Meine Favoriten";   // Kategorie_id 1

// Whether Name is one of the two built-in names.
bool IsBuiltInCategory(const std::string& Name);

// The number a new category gets: the highest Kategorie_id plus one (1 for an
// empty table), through Tempquery.
std::int32_t max_ID_ermitteln(TDataModule1& Module);

// Whether a category named txt exists, comparing the letters a to z without case
// and every other character (umlauts too) as it is, through Tempquery2. The row
// whose ID_kat is Ignore (a category being changed) does not count.
bool kat_schonvorhanden(TDataModule1& Module, const std::string& txt,
                        std::optional<std::int32_t> Ignore = std::nullopt);

// The folder of the category Name in DocumentFolder.
std::string CategoryFolder(const std::string& DocumentFolder, const std::string& Name);

// Why Name cannot be a category name (the name rule, then an existing category
// other than the row Ignore); empty when it can. An empty name is left to the
// caller ("Abbruch").
std::string KategorieNameFehler(TDataModule1& Module, const std::string& Name,
                                std::optional<std::int32_t> Ignore = std::nullopt);

// The texts of the category commands.
inline constexpr const char* CategoryExistsText =
    "Dieser Name ist nicht möglich  (Kategorie ist schon vohanden) !";
inline constexpr const char* NoCategoryText = "Abbruch, es wurde keine  \"Dokumenten - Kategorie\"  angegeben";
inline constexpr const char* OnlyColourText = "Bei diese Kategorie kann nur die Farbe geändert werden!";
inline constexpr const char* NoDocumentFolderText =
    "      Es wurde noch kein Ordner zum Speichern der Dokumente festgelegt.\n\r\n\r"
    "Bitte einen Ordner angeben wo zukünftig alle Dokumente gespeichert werden!";
inline constexpr const char* DocumentFolderMissingText =
    "Der Dokumenten-Ordner ist nicht verfügbar, bitte den Pfad prüfen!";
std::string RenameFailedText(const std::string& OldFolder);
std::string FolderNotMadeText(const std::string& Folder);

// What a category command did: nothing when it was done, else the message that
// tells the user why nothing changed.
using TCategoryRefusal = std::optional<std::string>;

// Inserts the row of a category; its folder is the caller's business.
void KategorieEinfuegen(TDataModule1& Module, const std::string& Name, std::int32_t Number, std::int32_t Colour);

// Makes the category Name with the next number and Colour: its folder first
// (with the missing folders above it), then the row; when the row cannot be
// inserted, a folder this call made is removed again while empty.
TCategoryRefusal NeueKategorie(TDataModule1& Module, IFileOperations& Files, const std::string& DocumentFolder,
                               const std::string& Name, std::int32_t Colour);

// The row of a category as the change reads it.
struct TCategoryRow {
  std::int32_t ID_kat = 0;
  std::string Kategorie;
  std::int32_t Kategorie_id = 0;
  std::int32_t Farbe = 0;
};

// Changes a category to Name and Colour. A built-in category takes the colour
// only. A user category's folder is renamed first, never onto an existing
// folder; the row follows; when the row cannot be changed, the folder is renamed
// back before the error leaves.
TCategoryRefusal KategorieAendern(TDataModule1& Module, IFileOperations& Files, const std::string& DocumentFolder,
                                  const TCategoryRow& Row, const std::string& Name, std::int32_t Colour);

// The category whose Kategorie_id is Number; nothing when there is none.
std::optional<TCategoryRow> KategorieLesen(TDataModule1& Module, std::int32_t Number);

}  // namespace app
