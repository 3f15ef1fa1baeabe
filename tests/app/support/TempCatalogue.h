// A real catalogue for tests: a private folder (TTempFolder) with a catalogue
// file made by the program's own creation code, removed with everything in it
// when the object goes. A catalogue is either just created (the four base tables, as the creation
// leaves it) or complete (also opened once: version table, built-in rows,
// upgrades to "1.4"). Each kind is made once per test program and password, and
// every TempCatalogue gets a copy of that file, so a test pays milliseconds for
// it. OpenIn opens it in a data module as the opening does, without any message.
//
// A catalogue may be made while a data module is open: the files copied from are
// made through a module of their own name.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/core/CatalogueCreation.h"
#include "app/core/CatalogueUpgrade.h"
#include "app/core/datamodul.h"
#include "app/support/TempFolder.h"

namespace apptest {

enum class TCatalogueState { Created, Complete };

class TempCatalogue {
 public:
  // A catalogue FileName in a new folder; encrypted when Password is not empty.
  explicit TempCatalogue(const std::string& FileName = "Dokumente.zdx", const std::string& Password = "",
                         TCatalogueState State = TCatalogueState::Complete)
      : path_(folder_ / FileName), password_(Password) {
    std::filesystem::copy_file(Template(Password, State), path_);
  }
  // A just-created catalogue (no version table yet).
  static TempCatalogue Created(const std::string& FileName = "Dokumente.zdx", const std::string& Password = "") {
    return TempCatalogue(FileName, Password, TCatalogueState::Created);
  }
  TempCatalogue(const TempCatalogue&) = delete;
  TempCatalogue& operator=(const TempCatalogue&) = delete;

  const std::string& Folder() const { return folder_.Path(); }
  const std::string& Path() const { return path_; }
  const std::string& Password() const { return password_; }

  // Opens the catalogue in Module's database component (silent, with the
  // password) and completes it as an opening does; the messages are dropped.
  void OpenIn(TDataModule1& Module) const { Complete(Module, path_, password_); }

 private:
  static void Complete(TDataModule1& Module, const std::string& Path, const std::string& Password) {
    Module.ZDXDatabase1.Close();
    Module.ZDXDatabase1.SetDatabaseFileName(Path);
    Module.ZDXDatabase1.SetPassword(Password);
    Module.ZDXDatabase1.SetSilentMode(true);
    Module.ZDXDatabase1.Open();
    const TInformEvent quiet = [](const std::string&) {};
    VersionTableAnlegen(Module, quiet);
    DatenbankErweitern(Module, VersionDBLesen(Module), quiet);
  }

  // The files copied from, made on first use and removed when the program ends.
  struct TTemplates {
    TTempFolder Folder;
    std::map<std::pair<std::string, TCatalogueState>, std::string> Files;
  };

  static const std::string& Template(const std::string& Password, TCatalogueState State) {
    static TTemplates templates;
    std::string& file = templates.Files[{Password, State}];
    if (!file.empty()) return file;
    const std::string path = templates.Folder / (std::to_string(templates.Files.size()) + ".zdx");
    {
      TZDXDatabase unused;  // the creation hands an encrypted catalogue's password to it
      unused.SetDatabaseName("TempCatalogueUnused");
      TCatalogueCreator creator;
      creator.Create(path, {Password.empty(), Password}, unused, false);
    }
    if (State == TCatalogueState::Complete) {
      TDataModule1 module("TempCatalogueTemplate");
      Complete(module, path, Password);
    }
    file = path;
    return file;
  }

  TTempFolder folder_;
  std::string path_;
  std::string password_;
};

}  // namespace apptest
