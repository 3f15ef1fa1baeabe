/*
 * Reads and writes the settings keys through TIniFile. Each ReadSetting overload falls back to the
 * key's Default. Each writer builds its key and value triples with Value and hands the whole list
 * to a single WriteValues call. The main window's top passes through MainTopFromFile and
 * MainTopToFile. The reset functions write only when the file already exists.
 */
#include "app/core/Settings.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace {

using rtl::TIniFile;
using rtl::TIniValue;

// Bool and integer values are stored as the text that TIniFile::BoolText and IntegerText give;
// text values are stored as given.
TIniValue Value(const TBoolSetting& Key, bool V) {
  return {Key.Section, Key.Ident, TIniFile::BoolText(V)};
}
TIniValue Value(const TIntegerSetting& Key, std::int32_t V) {
  return {Key.Section, Key.Ident, TIniFile::IntegerText(V)};
}
TIniValue Value(const TTextSetting& Key, const std::string& V) { return {Key.Section, Key.Ident, V}; }

// The error_code overload reports a failed check instead of throwing, and a failure counts as no
// file. A folder of that name also counts as no file.
bool FileExists(const TIniFile& Ini) {
  std::error_code error;
  return std::filesystem::is_regular_file(Ini.FileName(), error);
}

}  // namespace

bool ReadSetting(const TIniFile& Ini, const TBoolSetting& Key) {
  return Ini.ReadBool(Key.Section, Key.Ident, Key.Default);
}

std::int32_t ReadSetting(const TIniFile& Ini, const TIntegerSetting& Key) {
  return Ini.ReadInteger(Key.Section, Key.Ident, Key.Default);
}

std::string ReadSetting(const TIniFile& Ini, const TTextSetting& Key) {
  return Ini.ReadString(Key.Section, Key.Ident, Key.Default);
}

// Example: a stored 2300 reads as 200, while 2159 stays as it is; negative tops pass unchanged.
std::int32_t MainTopFromFile(std::int32_t Top) { return Top >= 2160 ? 200 : Top; }

// The limit here is lower than when reading: a top of 1500 is written as 200, while 1080 and
// negative values are written as they are.
std::int32_t MainTopToFile(std::int32_t Top) { return Top < 1081 ? Top : 200; }

TSettings ReadMainSettings(const TIniFile& Ini) {
  namespace k = SettingKeys;
  TSettings s;
  s.fdefaultStyleName = ReadSetting(Ini, k::fdefaultStyleName);
  s.mainleft = ReadSetting(Ini, k::mainleft);
  s.maintop = MainTopFromFile(ReadSetting(Ini, k::maintop));
  s.autoselect = ReadSetting(Ini, k::autoselect);
  s.MitFavoritenStarten = ReadSetting(Ini, k::MitFavoritenStarten);
  s.MitFavoritenStartenInternet = ReadSetting(Ini, k::MitFavoritenStartenInternet);
  s.automatischloeschen = ReadSetting(Ini, k::automatischloeschen);
  s.linien = ReadSetting(Ini, k::linien);
  s.katerinnern = ReadSetting(Ini, k::katerinnern);
  s.automatischdatum = ReadSetting(Ini, k::automatischdatum);
  s.monatzeigen = ReadSetting(Ini, k::monatzeigen);
  s.Fav1Start = ReadSetting(Ini, k::Fav1Start);
  s.ministart = ReadSetting(Ini, k::ministart);
  s.ontop = ReadSetting(Ini, k::ontop);
  s.nurinetfav = ReadSetting(Ini, k::nurinetfav);
  s.minirubrikzeigen = ReadSetting(Ini, k::minirubrikzeigen);
  s.nurinetfavmini = ReadSetting(Ini, k::nurinetfavmini);
  s.letzteDatenbank = ReadSetting(Ini, k::letzteDatenbank);
  s.Fav1name = ReadSetting(Ini, k::Fav1name);
  s.Fav2name = ReadSetting(Ini, k::Fav2name);
  s.Fav1Datenbank = ReadSetting(Ini, k::Fav1Datenbank);
  s.Fav2Datenbank = ReadSetting(Ini, k::Fav2Datenbank);
  s.aktivfarbe = ReadSetting(Ini, k::aktivfarbe);
  // The five browser keys fill the array in order, browser1 at index 0.
  s.browser = {ReadSetting(Ini, k::browser1), ReadSetting(Ini, k::browser2),
               ReadSetting(Ini, k::browser3), ReadSetting(Ini, k::browser4),
               ReadSetting(Ini, k::browser5)};
  // Since the value read is discarded, WriteMainSettings writes true back unless the caller
  // changes s.verstecken.
  ReadSetting(Ini, k::verstecken);
  s.verstecken = true;
  s.welcherbrowser = ReadSetting(Ini, k::welcherbrowser);
  s.SortColumn = ReadSetting(Ini, k::SortColumn);
  return s;
}

void WriteMainSettings(TIniFile& Ini, const TSettings& s) {
  namespace k = SettingKeys;
  // The import dialog's last category and switch are reset at every main close, so they survive
  // only until the main window closes.
  Ini.WriteValues({
      Value(k::letzteDatenbank, s.letzteDatenbank),
      Value(k::fdefaultStyleName, s.fdefaultStyleName),
      Value(k::mainleft, s.mainleft),
      Value(k::maintop, MainTopToFile(s.maintop)),
      Value(k::autoselect, s.autoselect),
      Value(k::MitFavoritenStarten, s.MitFavoritenStarten),
      Value(k::MitFavoritenStartenInternet, s.MitFavoritenStartenInternet),
      Value(k::automatischloeschen, s.automatischloeschen),
      Value(k::linien, s.linien),
      Value(k::katerinnern, s.katerinnern),
      Value(k::automatischdatum, s.automatischdatum),
      Value(k::Fav1name, s.Fav1name),
      Value(k::Fav2name, s.Fav2name),
      Value(k::Fav1Datenbank, s.Fav1Datenbank),
      Value(k::Fav2Datenbank, s.Fav2Datenbank),
      Value(k::aktivfarbe, s.aktivfarbe),
      Value(k::letstesDok, std::string()),
      Value(k::letzteidzeigen, false),
      Value(k::monatzeigen, s.monatzeigen),
      Value(k::Fav1Start, s.Fav1Start),
      Value(k::ministart, s.ministart),
      Value(k::ontop, s.ontop),
      Value(k::verstecken, s.verstecken),
      Value(k::welcherbrowser, s.welcherbrowser),
      Value(k::nurinetfav, s.nurinetfav),
      Value(k::minirubrikzeigen, s.minirubrikzeigen),
      Value(k::nurinetfavmini, s.nurinetfavmini),
      Value(k::SortColumn, s.SortColumn),
  });
}

// The brace order must follow the member order of TMiniWindowSettings. Reordering the struct would
// swap values of the same type without any compiler error.
TMiniWindowSettings ReadMiniWindowSettings(const TIniFile& Ini) {
  namespace k = SettingKeys;
  return {ReadSetting(Ini, k::minileft), ReadSetting(Ini, k::minitop), ReadSetting(Ini, k::isttop),
          ReadSetting(Ini, k::mitinternetstarten)};
}

void WriteMiniWindowSettings(TIniFile& Ini, const TMiniWindowSettings& s) {
  namespace k = SettingKeys;
  Ini.WriteValues({Value(k::minileft, s.minileft), Value(k::minitop, s.minitop),
                   Value(k::isttop, s.isttop), Value(k::mitinternetstarten, s.mitinternetstarten)});
}

TCredentialsWindowSettings ReadCredentialsWindowSettings(const TIniFile& Ini) {
  namespace k = SettingKeys;
  // The order must match TCredentialsWindowSettings: links, oben, autoclose, zeit.
  return {ReadSetting(Ini, k::links), ReadSetting(Ini, k::oben), ReadSetting(Ini, k::autoclose),
          ReadSetting(Ini, k::zeit)};
}

void WriteCredentialsWindowSettings(TIniFile& Ini, const TCredentialsWindowSettings& s) {
  namespace k = SettingKeys;
  Ini.WriteValues({Value(k::links, s.links), Value(k::oben, s.oben),
                   Value(k::autoclose, s.autoclose), Value(k::zeit, s.zeit)});
}

TImportDialogSettings ReadImportDialogSettings(const TIniFile& Ini) {
  namespace k = SettingKeys;
  // The order matches TImportDialogSettings: letstesDok, then letzteidzeigen.
  return {ReadSetting(Ini, k::letstesDok), ReadSetting(Ini, k::letzteidzeigen)};
}

void WriteImportDialogSettings(TIniFile& Ini, const TImportDialogSettings& s) {
  namespace k = SettingKeys;
  Ini.WriteValues({Value(k::letstesDok, s.letstesDok), Value(k::letzteidzeigen, s.letzteidzeigen)});
}

void ResetMainWindowPlace(TIniFile& Ini) {
  // Only the two place keys are written; an absent file stays absent instead of appearing with
  // just these keys.
  if (!FileExists(Ini)) return;
  Ini.WriteValues({Value(SettingKeys::mainleft, 300), Value(SettingKeys::maintop, 300)});
}

void ResetCredentialsWindowPlace(TIniFile& Ini) {
  // Same rule as the main window reset: only links and oben are written, and only into a file that
  // already exists.
  if (!FileExists(Ini)) return;
  Ini.WriteValues({Value(SettingKeys::links, 100), Value(SettingKeys::oben, 100)});
}
