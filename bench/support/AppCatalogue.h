// What the application's benchmarks share to set up their data: a folder of
// their own, a catalogue made, connected and completed by the program's own code
// as the program does it, and the user's categories and documents appended
// through table components in transactions of 10,000 documents.
//
// Single-threaded, like the benchmarks that use it.
#pragma once

#include <functional>
#include <memory>
#include <string>

class TDataModule1;

namespace papyrant::bench {

// A fresh folder under $TMPDIR (else /tmp) named Prefix followed by six random
// characters; removed with everything in it when the object goes.
class TBenchFolder {
 public:
  explicit TBenchFolder(const std::string& Prefix);
  ~TBenchFolder();
  TBenchFolder(const TBenchFolder&) = delete;
  TBenchFolder& operator=(const TBenchFolder&) = delete;

  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// Makes the unencrypted catalogue file Path with the creator's base tables.
void CreateCatalogueFile(const std::string& Path);

// A new data module whose datasets name DatabaseName, connected to the catalogue
// Path as the program connects it (multi-user, no warning boxes).
std::unique_ptr<TDataModule1> ConnectCatalogue(const std::string& Path, const std::string& DatabaseName);

// What the first opening does: the version table with the built-in rows, then
// the upgrades to the last version, without messages.
void CompleteCatalogue(TDataModule1& Module);

// Frees the module and drops the default session's connections, so that the
// file is closed and the next module opens it afresh.
void DisconnectCatalogue(std::unique_ptr<TDataModule1>& Module);

struct TBenchCategory {
  std::string Name;
  int Colour;
};

// Appends the categories numbered From to To (both included) to Kategorietabelle.
void AppendCategories(TDataModule1& Module, int From, int To, const std::function<TBenchCategory(int)>& Category);

struct TBenchDocument {
  std::string Name;
  int Year, Month, Day;
  int Category;
  bool Favourite;
  std::string Link;  // the full path of a linked document; empty: it lies in its category's folder
};

// Appends the documents 1 to Count to Dokumententabelle, committing every
// 10,000: one journal flush each, not one per row.
void AppendDocuments(TDataModule1& Module, int Count, const std::function<TBenchDocument(int)>& Document);

}  // namespace papyrant::bench
