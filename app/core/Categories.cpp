/*
 * Checks, creates, renames and reads rows of Kategorietabelle, keeping a folder named after each
 * category under the document folder in step with its row. A new or changed name passes
 * KategorieNameFehler first: the naming rules, then a case-blind duplicate scan. Then the folder
 * is made or renamed, and only after that is the row written; if the statement raises, the folder
 * step is undone. Refusals come back as text, and engine errors are thrown.
 */
#include "app/core/Categories.h"

#include <filesystem>

#include "app/core/FileOperations.h"
#include "app/core/NamingRules.h"
#include "app/core/Statement.h"
#include "app/core/datamodul.h"

namespace app {

namespace {

// The letters a to z in capitals, every other byte as it is: umlauts and other
// characters of more than one byte never change, so "ä" and "Ä" stay apart.
std::string AsciiUpper(const std::string& Text) {
  std::string upper = Text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

}  // namespace

// Exact, case-sensitive comparison with the two built-in names.
bool IsBuiltInCategory(const std::string& Name) { return Name == AllDocumentsName || Name == FavouritesName; }

std::int32_t max_ID_ermitteln(TDataModule1& Module) {
  TZDXQuery& query = Module.Tempquery;
  OpenStatement(query, "select max (Kategorie_id) as Nummer from Kategorietabelle");
  const data::TField& number = query.FieldByName("Nummer");
  // An empty table gives a null maximum and so 1; a maximum of 7 gives 8.
  const std::int32_t next = number.IsNull() ? 1 : number.AsInteger() + 1;
  query.Close();
  return next;
}

bool kat_schonvorhanden(TDataModule1& Module, const std::string& txt, std::optional<std::int32_t> Ignore) {
  TZDXQuery& query = Module.Tempquery2;
  OpenStatement(query, "select * from Kategorietabelle");
  const std::string wanted = AsciiUpper(txt);
  // The scan stops at the first match. With Ignore set, the row with that ID_kat is skipped, so a
  // renamed row does not clash with itself.
  bool found = false;
  try {
    const data::TField& name = query.FieldByName("Kategorie");
    const data::TField& id = query.FieldByName("ID_kat");
    for (query.First(); !found && !query.Eof(); query.Next())
      found = AsciiUpper(name.AsString()) == wanted && (!Ignore || id.AsInteger() != *Ignore);
  } catch (...) {
    // Closed before the rethrow so Tempquery2 is not left open.
    query.Close();
    throw;
  }
  query.Close();
  return found;
}

std::string CategoryFolder(const std::string& DocumentFolder, const std::string& Name) {
  return (std::filesystem::path(DocumentFolder) / Name).string();
}

std::string KategorieNameFehler(TDataModule1& Module, const std::string& Name, std::optional<std::int32_t> Ignore) {
  // An empty name answers no fault here; callers that need a name test for emptiness first.
  if (Name.empty()) return {};
  const TNameFault fault = CheckName(Name);
  if (fault != TNameFault::None) return NameFaultText(fault);
  if (kat_schonvorhanden(Module, Name, Ignore)) return CategoryExistsText;
  return {};
}

std::string RenameFailedText(const std::string& OldFolder) {
  return "Beim Umbenennen der Ordners  \"" + OldFolder + "\"  ist ein Fehler aufgetreten";
}

std::string FolderNotMadeText(const std::string& Folder) {
  return "Der Ordner  \"" + Folder + "\"  konnte nicht erstellt werden, die Kategorie wurde nicht angelegt!";
}

void KategorieEinfuegen(TDataModule1& Module, const std::string& Name, std::int32_t Number, std::int32_t Colour) {
  ExecStatement(Module.ZDXQuery1,
                "insert into Kategorietabelle (Kategorie,Kategorie_id,Farbe)\nValues (:Kategorie,:Kategorie_id,:Farbe)",
                {{"Kategorie", Name}, {"Kategorie_id", Number}, {"Farbe", Colour}});
}

TCategoryRefusal NeueKategorie(TDataModule1& Module, IFileOperations& Files, const std::string& DocumentFolder,
                               const std::string& Name, std::int32_t Colour) {
  if (Name.empty()) return NoCategoryText;
  if (std::string fault = KategorieNameFehler(Module, Name); !fault.empty()) return fault;
  const std::int32_t number = max_ID_ermitteln(Module);
  const std::string folder = CategoryFolder(DocumentFolder, Name);
  // A folder that already exists is reused and never removed; only a folder made here is removed
  // if the insert raises.
  const bool existed = Files.FolderExists(folder);
  if (!existed && Files.CreateFolder(folder)) return FolderNotMadeText(folder);
  try {
    KategorieEinfuegen(Module, Name, number, Colour);
  } catch (...) {
    if (!existed) Files.RemoveEmptyFolder(folder);
    throw;
  }
  Module.ZDXTable1.Close();
  return std::nullopt;
}

TCategoryRefusal KategorieAendern(TDataModule1& Module, IFileOperations& Files, const std::string& DocumentFolder,
                                  const TCategoryRow& Row, const std::string& Name, std::int32_t Colour) {
  // Rows numbered 0 and 1 are built in: only their colour is stored, Name is ignored and no folder
  // is touched.
  if (Row.Kategorie_id == 0 || Row.Kategorie_id == 1) {
    ExecStatement(Module.ZDXQuery1, "update Kategorietabelle set Farbe = :Farbe where ID_kat = :ID_kat",
                  {{"Farbe", Colour}, {"ID_kat", Row.ID_kat}});
    Module.ZDXTable1.Close();
    return std::nullopt;
  }
  if (Name.empty()) return NoCategoryText;
  if (std::string fault = KategorieNameFehler(Module, Name, Row.ID_kat); !fault.empty()) return fault;
  const std::string from = CategoryFolder(DocumentFolder, Row.Kategorie);
  const std::string to = CategoryFolder(DocumentFolder, Name);
  // The same name keeps its folder; only the colour changes.
  const bool rename = Name != Row.Kategorie;
  // A missing old folder counts as a failed rename, and the row is left unchanged.
  if (rename && (!Files.FolderExists(from) || Files.Rename(from, to))) return RenameFailedText(from);
  try {
    ExecStatement(Module.ZDXQuery1, "update Kategorietabelle set Kategorie = :Kategorie ,Farbe = :Farbe where ID_kat = :ID_kat",
                  {{"Kategorie", Name}, {"Farbe", Colour}, {"ID_kat", Row.ID_kat}});
  } catch (...) {
    // Moves the folder back when the update raises, so the folder and the row keep matching.
    if (rename) Files.Rename(to, from);
    throw;
  }
  Module.ZDXTable1.Close();
  return std::nullopt;
}

std::optional<TCategoryRow> KategorieLesen(TDataModule1& Module, std::int32_t Number) {
  TZDXQuery& query = Module.Tempquery;
  OpenStatement(query, "select * from Kategorietabelle where Kategorie_id = :Kategorie_id",
                {{"Kategorie_id", Number}});
  std::optional<TCategoryRow> row;
  // With no matching row the query is at Eof at once and nothing is answered; when several rows
  // match, the first is taken.
  if (!query.Eof()) {
    row = TCategoryRow{query.FieldByName("ID_kat").AsInteger(), query.FieldByName("Kategorie").AsString(),
                       query.FieldByName("Kategorie_id").AsInteger(), query.FieldByName("Farbe").AsInteger()};
  }
  query.Close();
  return row;
}

}  // namespace app
