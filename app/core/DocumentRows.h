// The catalogue rows the document operations read and change: one document
// (`Dokumententabelle`) by its id, one category (`Kategorietabelle`) by its
// `Kategorie_id`, and the category folder (`TForm1.Pfad_ermitteln`). Look-ups
// use `Tempquery` (the category folder `Pfadquery`), changes `ZDXQuery1`; after
// a change `ZDXTable1` is closed, as after every change of the program.
//
// Rows are looked up by id: a category name is not unique and a look-up by name
// that falls back to some id (0 or 1) would file a document under a category
// the user never chose. Every method is virtual so a test can fail one
// statement and watch the caller undo its file work; engine errors propagate.
//
// Ownership: the data module is the caller's and must outlive this object. GUI
// thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"

class TDataModule1;

struct TDocumentRow {
  int ID = 0;
  rtl::TDateTime Datum = 0;
  std::string Dokumentname;
  int Kat_tab_ID = 0;
  bool Favorit = false;
  std::string Fremdpfad;
  bool hataltenpfad = false;
};

struct TCategoryRow {
  int Kategorie_id = 0;
  std::string Kategorie;
  int Farbe = 0;
};

// The built-in categories that hold no files of their own.
inline constexpr const char* AllDocumentsCategory = "Alle Dokumente";
inline constexpr const char* FavouritesCategory = "Meine Favoriten";

class TDocumentRows {
 public:
  explicit TDocumentRows(TDataModule1& Module) : FModule(Module) {}
  virtual ~TDocumentRows() = default;
  TDocumentRows(const TDocumentRows&) = delete;
  TDocumentRows& operator=(const TDocumentRows&) = delete;

  TDataModule1& Module() { return FModule; }

  virtual std::optional<TDocumentRow> Document(int ID);
  // The entry of that name in that category with the lowest id.
  virtual std::optional<TDocumentRow> DocumentNamed(int Kat_tab_ID, const std::string& Dokumentname);
  // The same among the stored (not linked) entries: the entry of the file of
  // that name in the category folder.
  virtual std::optional<TDocumentRow> StoredDocumentNamed(int Kat_tab_ID, const std::string& Dokumentname);
  virtual std::optional<TCategoryRow> Category(int Kategorie_id);
  // Every category ordered by name, the two built-in ones included.
  virtual std::vector<TCategoryRow> Categories();

  // Inserts Row (its ID is ignored) and answers the new entry's id.
  virtual int Insert(const TDocumentRow& Row);
  // Sets Datum, Fremdpfad and hataltenpfad of the entry Row.ID (an import over
  // an existing file of the same name and category).
  virtual void UpdateImported(const TDocumentRow& Row);
  virtual void SetCategory(int ID, int Kat_tab_ID);
  virtual void SetName(int ID, const std::string& Dokumentname);
  virtual void SetFavourite(int ID, bool Favorit);
  // `TForm1.dokumentverknuepfungloeschen`: the entry goes, its file stays.
  virtual void Delete(int ID);

 private:
  void Changed();

  TDataModule1& FModule;
};

// `TForm1.Pfad_ermitteln`: the document folder, the native separator and the
// category's name (an id without a row gives an empty name). Pfadquery is left
// open on the row.
std::string Pfad_ermitteln(TDataModule1& Module, const std::string& DocumentFolder, int Kategorie_id);

// The folder of a category named Kategorie.
std::string CategoryFolder(const std::string& DocumentFolder, const std::string& Kategorie);
