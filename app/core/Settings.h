// The program's settings: every key of "Einstellungen.ini" with its section and
// its default, the shared settings state of the main window, and the readers and
// writers of each window's keys. The file is read and written one window at a
// time with no cache (TIniFile): the main window reads its keys once at start
// and writes them once at close; the mini window, the credentials window and
// the import dialog read theirs when shown and write them when closed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/rtl/IniFile.h"

template <typename T>
struct TSettingKey {
  const char* Section;
  const char* Ident;
  T Default;
};
using TBoolSetting = TSettingKey<bool>;
using TIntegerSetting = TSettingKey<std::int32_t>;
using TTextSetting = TSettingKey<const char*>;

bool ReadSetting(const rtl::TIniFile& Ini, const TBoolSetting& Key);
std::int32_t ReadSetting(const rtl::TIniFile& Ini, const TIntegerSetting& Key);
std::string ReadSetting(const rtl::TIniFile& Ini, const TTextSetting& Key);

// Every key of the file, by its name in the file.
namespace SettingKeys {
inline constexpr TTextSetting fdefaultStyleName{"Optionen", "fdefaultStyleName", "Auric"};
inline constexpr TIntegerSetting mainleft{"Optionen", "mainleft", 100};
inline constexpr TIntegerSetting maintop{"Optionen", "maintop", 100};
inline constexpr TBoolSetting autoselect{"Optionen", "autoselect", true};
inline constexpr TBoolSetting MitFavoritenStarten{"Optionen", "Mit Favoriten Starten", false};
inline constexpr TBoolSetting MitFavoritenStartenInternet{"Optionen", "Mit Favoriten Starten + Internet", false};
inline constexpr TBoolSetting automatischloeschen{"Optionen", "automatischloeschen", true};
inline constexpr TBoolSetting linien{"Optionen", "linien", true};
inline constexpr TBoolSetting katerinnern{"Optionen", "katerinnern", true};
inline constexpr TBoolSetting automatischdatum{"Optionen", "automatischdatum", true};
inline constexpr TBoolSetting monatzeigen{"Optionen", "monatzeigen", true};
inline constexpr TBoolSetting Fav1Start{"Optionen", "Fav1Start", true};
inline constexpr TBoolSetting ministart{"Optionen", "ministart", false};
inline constexpr TBoolSetting ontop{"Optionen", "ontop", true};
inline constexpr TBoolSetting nurinetfav{"Optionen", "nurinetfav", false};
inline constexpr TBoolSetting minirubrikzeigen{"Optionen", "minirubrikzeigen", false};
inline constexpr TBoolSetting nurinetfavmini{"Optionen", "nurinetfavmini", false};
inline constexpr TTextSetting letstesDok{"Optionen", "letstesDok", ""};
inline constexpr TBoolSetting letzteidzeigen{"Optionen", "letzteidzeigen", false};
inline constexpr TIntegerSetting links{"Optionen", "links", 100};
inline constexpr TIntegerSetting oben{"Optionen", "oben", 100};
inline constexpr TBoolSetting autoclose{"Optionen", "autoclose", true};
inline constexpr TIntegerSetting zeit{"Optionen", "zeit", 1};
inline constexpr TIntegerSetting minileft{"Optionen", "minileft", 50};
inline constexpr TIntegerSetting minitop{"Optionen", "minitop", 600};
inline constexpr TBoolSetting isttop{"Optionen", "isttop", false};
inline constexpr TBoolSetting mitinternetstarten{"Optionen", "mitinternetstarten", true};
inline constexpr TTextSetting letzteDatenbank{"Datenbank", "letzte Datenbank", ""};
inline constexpr TTextSetting Fav1name{"Favoriten", "Fav1name", "Fav.1"};
inline constexpr TTextSetting Fav2name{"Favoriten", "Fav2name", "Fav.2"};
inline constexpr TTextSetting Fav1Datenbank{"Favoriten", "Fav1Datenbank", ""};
inline constexpr TTextSetting Fav2Datenbank{"Favoriten", "Fav2Datenbank", ""};
inline constexpr TIntegerSetting aktivfarbe{"Favoriten", "aktivfarbe", 65535};
inline constexpr TTextSetting browser1{"Inet-Explorer", "browser1", "Chrome.exe"};
inline constexpr TTextSetting browser2{"Inet-Explorer", "browser2", "msedge.exe"};
inline constexpr TTextSetting browser3{"Inet-Explorer", "browser3", "firefox.exe"};
inline constexpr TTextSetting browser4{"Inet-Explorer", "browser4", "brave.exe"};
inline constexpr TTextSetting browser5{"Inet-Explorer", "browser5", "AVG"};
inline constexpr TBoolSetting verstecken{"Inet-Explorer", "verstecken", false};
inline constexpr TIntegerSetting welcherbrowser{"Inet-Explorer", "welcherbrowser", 1};
inline constexpr TTextSetting SortColumn{"Sortierung", "SortColumn", "Datum"};
}  // namespace SettingKeys

// The main window's settings state, filled at start and written at close; the
// comments name each item's key where the item's name differs from it.
struct TSettings {
  std::string fdefaultStyleName = "Auric";
  std::int32_t mainleft = 100;
  std::int32_t maintop = 100;
  bool autoselect = true;
  bool MitFavoritenStarten = false;          // "Mit Favoriten Starten"
  bool MitFavoritenStartenInternet = false;  // "Mit Favoriten Starten + Internet"
  bool automatischloeschen = true;
  bool linien = true;
  bool katerinnern = true;
  bool automatischdatum = true;
  bool monatzeigen = true;
  bool Fav1Start = true;
  bool ministart = false;
  bool ontop = true;
  bool nurinetfav = false;
  bool minirubrikzeigen = false;
  bool nurinetfavmini = false;
  std::string letzteDatenbank;  // "letzte Datenbank": a file name without folder
  std::string Fav1name = "Fav.1";
  std::string Fav2name = "Fav.2";
  std::string Fav1Datenbank;
  std::string Fav2Datenbank;
  std::int32_t aktivfarbe = 65535;
  std::array<std::string, 5> browser{"Chrome.exe", "msedge.exe", "firefox.exe", "brave.exe",
                                     "AVG"};  // "browser1" .. "browser5"
  bool verstecken = true;  // read, then switched on whatever the file says
  std::int32_t welcherbrowser = 1;
  std::string SortColumn = "Datum";
  bool operator==(const TSettings&) const = default;
};

// A window top read from the file: 2160 or more (a window left far below any
// screen) is taken as 200.
std::int32_t MainTopFromFile(std::int32_t Top);
// A window top written to the file: below 1081 as it is, else 200.
std::int32_t MainTopToFile(std::int32_t Top);

// The main window's keys at start (not those of the mini window, the credentials
// window and the import dialog), with the rules of the start applied.
TSettings ReadMainSettings(const rtl::TIniFile& Ini);
// The main window's keys at close, in one replacement of the file; also empties
// `letstesDok` and clears `letzteidzeigen`.
void WriteMainSettings(rtl::TIniFile& Ini, const TSettings& Settings);

struct TMiniWindowSettings {
  std::int32_t minileft = 50;
  std::int32_t minitop = 600;
  bool isttop = false;
  bool mitinternetstarten = true;
  bool operator==(const TMiniWindowSettings&) const = default;
};
TMiniWindowSettings ReadMiniWindowSettings(const rtl::TIniFile& Ini);
void WriteMiniWindowSettings(rtl::TIniFile& Ini, const TMiniWindowSettings& Settings);

struct TCredentialsWindowSettings {
  std::int32_t links = 100;
  std::int32_t oben = 100;
  bool autoclose = true;
  std::int32_t zeit = 1;  // item of the countdown list, 0..3
  bool operator==(const TCredentialsWindowSettings&) const = default;
};
TCredentialsWindowSettings ReadCredentialsWindowSettings(const rtl::TIniFile& Ini);
void WriteCredentialsWindowSettings(rtl::TIniFile& Ini, const TCredentialsWindowSettings& Settings);

struct TImportDialogSettings {
  std::string letstesDok;  // the category last chosen
  bool letzteidzeigen = false;
  bool operator==(const TImportDialogSettings&) const = default;
};
TImportDialogSettings ReadImportDialogSettings(const rtl::TIniFile& Ini);
void WriteImportDialogSettings(rtl::TIniFile& Ini, const TImportDialogSettings& Settings);

// The mini window's reset items: the main window's place (300, 300), or the
// credentials window's (100, 100); only when the file exists, so a reset never
// creates it.
void ResetMainWindowPlace(rtl::TIniFile& Ini);
void ResetCredentialsWindowPlace(rtl::TIniFile& Ini);
