/*
 * Answers whether the open catalogue is encrypted by reaching from the component's handle to the
 * engine's local session and reading the encryption flag of its file-based database data.
 */
#include "app/core/CatalogueEncryption.h"

#include "engine/access/session/ZDXDatabase.h"
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/local/ZDXLocalSession.h"

bool KatalogVerschluesselt(const TZDXDatabase& Database) {
  const auto* session = dynamic_cast<const TZDXLocalSession*>(Database.Handle());
  if (session == nullptr || session->DatabaseData() == nullptr || !session->DatabaseData()->StoredInFile())
    return false;
  return static_cast<const TZDXDiskDatabaseData*>(session->DatabaseData())->Encrypted();
}
