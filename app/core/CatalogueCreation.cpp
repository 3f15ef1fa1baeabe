#include "app/core/CatalogueCreation.h"

#include <filesystem>
#include <memory>

#include "app/core/AppPaths.h"
#include "app/core/CatalogueList.h"
#include "app/core/CatalogueSchema.h"
#include "app/core/NamingRules.h"
#include "app/core/Prompter.h"
#include "app/core/datamodul.h"
#include "engine/access/components/ZDXTable.h"
#include "platform/os/File.h"
#include "platform/rtl/Guid.h"

namespace {

// The designed connection limit of the creating component; an encrypted
// creation lowers it for the rest of the run.
constexpr std::int32_t DesignMaxConnections = 500;

bool SameFile(const std::string& A, const std::string& B) {
  if (A.empty() || B.empty()) return false;
  if (A == B) return true;
  return os::FileSystem().SameFile(A, B);
}

}  // namespace

TCreationTarget CatalogueCreationTarget(const std::string& Path, const std::string& OpenPath,
                                        const std::vector<std::string>& RegisteredPaths) {
  if (SameFile(Path, OpenPath)) return TCreationTarget::Open;
  for (const std::string& registered : RegisteredPaths) {
    if (SameFile(Path, registered)) return TCreationTarget::Registered;
  }
  return os::FileSystem().Exists(Path) ? TCreationTarget::Existing : TCreationTarget::Free;
}

TCatalogueCreator::TCatalogueCreator() {
  ZDXDatabase_.SetName("ZDXDatabase");
  ZDXDatabase_.SetSessionName("Default");
  ZDXDatabase_.SetDatabaseName("ZDXDatabase");
  ZDXDatabase_.SetMultiUser(false);
  ZDXDatabase_.SetExclusive(false);
  ZDXDatabase_.SetMaxConnections(DesignMaxConnections);
}

void TCatalogueCreator::Create(const std::string& Path, const TCatalogueKey& Key, TZDXDatabase& Catalogue,
                               bool Replace) {
  const std::string guid = rtl::NewGuidString();
  const std::string made = Path + "." + guid + ".tmp";
  TZDXDatabase& db = ZDXDatabase_;
  const bool wasOpen = Catalogue.Connected();
  Catalogue.Close();
  db.Close();
  db.SetDatabaseFileName(made);
  db.SetMultiUser(true);
  if (Key.Unencrypted) {
    // The other settings stay as the component holds them: those of an encrypted
    // file made earlier in the run, or the designed ones.
    db.SetPassword("");
  } else {
    db.SetPageSize(4096);
    db.SetPageCountInExtent(8);
    db.SetMaxConnections(10);
    db.SetPassword(Key.Password);
    db.SetCryptoAlgorithm(craRijndael_256);
  }
  bool created = false;
  try {
    db.CreateDatabase();
    created = true;
    db.SetDatabaseName(std::filesystem::path(Path).filename().string());
    CreateBaseTables();
    db.Close();
    PutInPlace(Path, Replace);
  } catch (...) {
    db.Close();
    if (created) {
      try {
        db.DeleteDatabase();
      } catch (...) {  // a stray new file does no harm to any catalogue
      }
    }
    db.SetDatabaseFileName(Path);
    // The catalogue that was open is open again (it still holds its own
    // password); should it refuse now, it stays closed and the caller says so.
    if (wasOpen) {
      try {
        Catalogue.Open();
      } catch (...) {
      }
    }
    throw;
  }
  // The first opening of the new file must not ask, nor carry an earlier key.
  Catalogue.SetPassword(Key.Unencrypted ? std::string() : Key.Password);
}

void TCatalogueCreator::PutInPlace(const std::string& Path, bool Replace) {
  // The file to be replaced moves aside first and goes only once the new one has
  // its name (with the side files the engine keeps beside each).
  TZDXDatabase old;
  old.SetDatabaseName("ZDXDatabaseReplaced");
  old.SetDatabaseFileName(Path);
  const bool aside = Replace && os::FileSystem().Exists(Path);
  if (aside) old.RenameDatabase(ZDXDatabase_.DatabaseFileName() + ".alt");
  try {
    ZDXDatabase_.RenameDatabase(Path);
  } catch (...) {
    if (aside) old.RenameDatabase(Path);
    throw;
  }
  if (aside) {
    try {
      old.DeleteDatabase();
    } catch (...) {  // the new catalogue is in place; the old file only stays beside it
    }
  }
  const std::string folder = std::filesystem::path(Path).parent_path().string();
  os::FileSystem().SyncDirectory(folder.empty() ? "." : folder);
}

void TCatalogueCreator::CreateBaseTables() {
  for (const TCatalogueTable& table : CatalogueBaseTables()) {
    auto component = std::make_unique<TZDXTable>();
    component->SetDatabaseName(ZDXDatabase_.DatabaseName());
    component->SetTableName(table.Name);
    for (const TCatalogueColumn& column : table.Columns) {
      component->FieldDefs().Add(column.Name, column.Type, column.Size, false);
    }
    component->IndexDefs().Add(CataloguePrimaryIndex, table.Columns.front().Name, data::ixPrimary);
    if (!component->Exists()) component->CreateTable();
  }
}

std::optional<std::string> DatenbankErstellen(const TCatalogueCreationContext& Context,
                                              const TAskCatalogueKey& AskKey) {
  TFileDialogRequest request;
  request.InitialFolder = Context.Paths.CatalogueFolder();
  request.FileName = "Dokumente.zdx";
  const std::optional<std::string> chosen = Context.Prompter.SaveFile(request);
  if (!chosen) return std::nullopt;
  const std::string path = DBDateinameBereinigen(*chosen);

  TZDXDatabase& open = Context.Module.ZDXDatabase1;
  std::vector<std::string> registered;
  for (const TCatalogueGroup& group : Context.List.Groups()) registered.push_back(group.Path);
  const TCreationTarget target =
      CatalogueCreationTarget(path, open.Connected() ? open.DatabaseFileName() : std::string(), registered);
  switch (target) {
    case TCreationTarget::Open:
      Context.Prompter.Warning("Die Datenbank  \"" + path + "\"  ist geöffnet und kann nicht neu erstellt werden!");
      return std::nullopt;
    case TCreationTarget::Registered:
      Context.Prompter.Warning("Die Datenbank  \"" + path +
                               "\"  ist registriert und kann nicht neu erstellt werden!");
      return std::nullopt;
    case TCreationTarget::Existing:
      if (!Context.Prompter.Confirmation("Datei \" " + path + " \" ist bereits vorhanden, überschreiben ?")) {
        return std::nullopt;
      }
      break;
    case TCreationTarget::Free:
      break;
  }
  const std::optional<TCatalogueKey> key = AskKey();
  if (!key) return std::nullopt;
  Context.Creator.Create(path, *key, open, target == TCreationTarget::Existing);
  return path;
}
