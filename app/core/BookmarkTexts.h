// The texts the bookmark commands show the user, and the checks of the edit
// area before a save. Each check answers the message that stops the save, or an
// empty text when the save may go on.
#pragma once

#include <string>

#include "app/core/BookmarkRows.h"

namespace bookmarktexts {

// The captions of `Label9`, which name the kind of the pending save.
inline constexpr const char* kNeueRubrik = "Neue Internet Favoriten Rubrik";
inline constexpr const char* kRubrikUmbenennen = "Internet Favoriten Rubrik umbenennen";
inline constexpr const char* kNeueAdresse = "Interner Anzeige-Name für die neue Internet - Adresse";
inline constexpr const char* kNeuesProgramm = "Interner Anzeige-Name für das auszuführende Programm";

inline constexpr const char* kKeineRubrik = "Abbruch, es wurde keine  \"Favoriten - Rubrik\"  angegeben";
inline constexpr const char* kKeinName = "Abbruch, der   \"Anzeige-Name für die neue Internet - Adresse\"   fehlt";
inline constexpr const char* kKeineAdresse = "Abbruch, es wurde keine   \"Internet - Adresse\"   angegeben!";
// Saving a password into a catalogue that is not encrypted asks first.
inline constexpr const char* kPasswordUnverschluesselt =
    "Die Datenbank ist nicht verschlüsselt, das Password wird lesbar in der Datei gespeichert!"
    "  Trotzdem speichern?";
// The move dialog had no category to offer.
inline constexpr const char* kKeinZiel = "Abbruch, es gibt keine andere  \"Rubrik\"  zum Verschieben";
inline constexpr const char* kUnbekannterFehler = "Unbekannter Fehler beim Verschieben";

inline std::string LoeschenFrage(const std::string& Name) {
  return "Soll der Eintrag   \"" + Name + "\"   wirklich gelöscht werden ?";
}

inline std::string RubrikPruefen(const std::string& Name) { return Name.empty() ? kKeineRubrik : ""; }

inline std::string AdresseEingabePruefen(const TBookmarkEdit& Edit) {
  if (Edit.Name.empty()) return kKeinName;
  if (Edit.Adresse.empty()) return kKeineAdresse;
  return {};
}

}  // namespace bookmarktexts
