// The bookmark rows as the application reads them: a category of
// InetKategorietabelle, an entry of Inetadressentabelle, the tree's content and
// the current selection. Every command names its row by its id (`ID_Ikat` of a
// category, `ID` of an entry); names are not unique and are only shown.
#pragma once

#include <string>
#include <vector>

// The category every new entry goes into; it never takes part in reordering.
inline constexpr int kEingebauteRubrikKennung = 1;
inline constexpr const char* kEingebauteRubrik = "Neu Adressen, noch nicht zugeordnet";
// The colour of every new category (orange).
inline constexpr int kNeueRubrikFarbe = 3513087;

// The tree's two display settings: `verstecken` leaves hidden categories and
// entries out, `nurinetfav` shows favourite entries of favourite categories only.
struct TBookmarkFilter {
  bool Verstecken = true;
  bool NurInetFav = false;
};

struct TBookmarkCategory {
  int ID_Ikat = 0;
  std::string IKategorie;
  int IKategorie_id = 0;
  bool versteckt = false;
  int Ordnungkat = 0;
  bool KatInetFavorit = false;
  bool geoeffnet = false;
};

// Browser numbers of `Brow`: 0 Chrome, 1 Edge, 2 FireFox, 3 Brave, 4 AVG.
inline constexpr int kBrowserAnzahl = 5;

struct TBookmarkEntry {
  int ID = 0;
  std::string Inetadressename;
  std::string Inetadresse;
  int IKat_tab_ID = 0;
  int Ordnungadressen = 0;
  bool InetFavorit = false;
  bool Favversteckt = false;
  bool istprogramm = false;
  bool mitpwstarten = false;
  std::string Benutzer;
  std::string Password;
  int Brow = 0;
};

// What the entry mode of the edit area saves.
struct TBookmarkEdit {
  std::string Name;
  std::string Adresse;
  bool istprogramm = false;
  bool mitpwstarten = false;
  std::string Benutzer;
  std::string Password;
  int Brow = 0;
};

// The tree as built: categories in display order, each with its entries in
// display order.
struct TBookmarkTreeEntry {
  int ID = 0;
  std::string Name;
};

struct TBookmarkTreeCategory {
  int ID_Ikat = 0;
  int IKategorie_id = 0;
  std::string Name;
  bool geoeffnet = false;
  std::vector<TBookmarkTreeEntry> Entries;
};

// The current selection of a bookmark tree, shared by the main window, the mini
// window and the credentials window. Ids are 0 and names empty when nothing of
// that kind is selected.
struct TBookmarkSelection {
  int RubrikID = 0;  // `ID_Ikat`
  std::string Rubrik;
  int AdresseID = 0;  // `ID`
  std::string Adresse;

  bool IstAdresse() const { return AdresseID != 0; }
  bool IstRubrik() const { return RubrikID != 0 && AdresseID == 0; }
};
