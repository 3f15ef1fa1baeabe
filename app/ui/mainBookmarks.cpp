// The main window's bookmark panel: made over the data module's bookmark
// queries once the module exists, emptied when a catalogue is about to open and
// loaded after it opened while the panel is wanted.
#include <utility>

#include "app/core/BookmarkStore.h"
#include "app/core/CatalogueEncryption.h"
#include "app/core/datamodul.h"
#include "app/ui/BookmarkPanel.h"
#include "app/ui/DocumentListPanel.h"
#include "app/ui/main.h"

void TForm1::BuildBookmarkPanel(TBookmarkStore& Bookmarks) {
  // Asked when a password is saved, so the answer is that of the catalogue
  // open at that moment, whatever was opened or switched to before.
  TBookmarkPanelOptions options;
  options.KatalogVerschluesselt = [this] {
    return FModule != nullptr && FModule->ZDXDatabase1.Connected() &&
           ::KatalogVerschluesselt(FModule->ZDXDatabase1);
  };
  Panel11 = new TBookmarkPanel(Bookmarks, FServices, FSettings, *FDialogs.favform, *FDialogs.Satelitenform,
                               std::move(options));
  DocumentList->SetBelowDocuments(Panel11);
  Panel11->EinstellungenAnzeigen();
  InternetPanelZeigen(FSettings.MitFavoritenStartenInternet);
}

void TForm1::RemoveBookmarkPanel() {
  delete Panel11;
  Panel11 = nullptr;
}

void TForm1::ClearBookmarkTree() {
  if (Panel11 != nullptr) Panel11->BaumLeeren();
}

void TForm1::LoadBookmarks() {
  if (Panel11 != nullptr) Panel11->Inetfavoriten_laden(false, true);
}
