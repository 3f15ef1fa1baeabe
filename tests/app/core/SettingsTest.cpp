/*
 * Tests the settings readers and writers on an "Einstellungen.ini" in a fresh temporary folder.
 * Reading a missing file gives every default and leaves no file behind. The main window's top is
 * pulled back on screen when read and when written, with different limits. Closing writes its keys
 * in a fixed order and layout and forgets the import dialog's memory. The mini and credentials
 * windows keep their own keys, which the reset commands touch only in part.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/core/Settings.h"
#include "app/support/TempFolder.h"

namespace {

TEST(SettingsTest, NoFileGivesEveryDefault) {
  apptest::TTempFolder dir;
  const rtl::TIniFile ini(dir / "Einstellungen.ini");
  const TSettings read = ReadMainSettings(ini);
  EXPECT_EQ(read, TSettings{});
  EXPECT_EQ(read.fdefaultStyleName, "Auric");
  EXPECT_EQ(read.mainleft, 100);
  EXPECT_EQ(read.maintop, 100);
  EXPECT_TRUE(read.ontop);
  EXPECT_TRUE(read.Fav1Start);
  EXPECT_EQ(read.Fav1Datenbank, "");
  EXPECT_EQ(read.letzteDatenbank, "");
  EXPECT_EQ(read.aktivfarbe, 65535);
  EXPECT_EQ(read.browser[4], "AVG");
  EXPECT_EQ(read.SortColumn, "Datum");
  // Defaults for the small windows: mini {50, 600, false, true}, credentials {100, 100, true, 1},
  // import dialog {"", false}.
  EXPECT_EQ(ReadMiniWindowSettings(ini), (TMiniWindowSettings{50, 600, false, true}));
  EXPECT_EQ(ReadCredentialsWindowSettings(ini), (TCredentialsWindowSettings{100, 100, true, 1}));
  EXPECT_EQ(ReadImportDialogSettings(ini), (TImportDialogSettings{"", false}));
  // Reading alone never creates the file.
  EXPECT_FALSE(std::filesystem::exists(ini.FileName()));
}

TEST(SettingsTest, WindowTopIsBroughtBackOnScreen) {
  struct Case {
    std::int32_t Top, Want;
  };
  // When read, a top of 2160 or more becomes 200 and lower values, negatives included, stay as
  // they are: 2159 stays and 2160 becomes 200.
  const Case fromFile[] = {{2500, 200}, {2160, 200}, {2159, 2159}, {100, 100}, {-50, -50}};
  for (const Case& c : fromFile) EXPECT_EQ(MainTopFromFile(c.Top), c.Want) << c.Top;
  // When written, the limit is lower: 1081 becomes 200, while 1080 and 0 stay as they are.
  const Case toFile[] = {{1100, 200}, {1081, 200}, {1080, 1080}, {0, 0}};
  for (const Case& c : toFile) EXPECT_EQ(MainTopToFile(c.Top), c.Want) << c.Top;

  apptest::TTempFolder dir;
  // CRLF text as the program writes it, with a top off screen and verstecken switched off.
  dir.Write("Einstellungen.ini", "[Optionen]\r\nmaintop=2500\r\n[Inet-Explorer]\r\nverstecken=0\r\n");
  rtl::TIniFile ini(dir / "Einstellungen.ini");
  TSettings read = ReadMainSettings(ini);
  EXPECT_EQ(read.maintop, 200);
  EXPECT_TRUE(read.verstecken);  // switched on whatever the file says
  read.maintop = 1100;
  // WriteMainSettings applies the write limit, so 1100 is stored as 200.
  WriteMainSettings(ini, read);
  EXPECT_EQ(ini.ReadInteger("Optionen", "maintop", 0), 200);
  read.maintop = 1080;
  WriteMainSettings(ini, read);
  EXPECT_EQ(ini.ReadInteger("Optionen", "maintop", 0), 1080);
}

TEST(SettingsTest, MainCloseWritesItsKeysInOrderAndReadsBack) {
  apptest::TTempFolder dir;
  rtl::TIniFile ini(dir / "Einstellungen.ini");
  // Written before the main settings, so the test can show that WriteMainSettings clears this
  // memory again.
  WriteImportDialogSettings(ini, {"Rechnung", true});
  TSettings s;
  s.fdefaultStyleName = "Carbon";
  s.mainleft = 12;
  s.maintop = 34;
  s.autoselect = false;
  s.MitFavoritenStarten = true;
  s.MitFavoritenStartenInternet = true;
  s.automatischloeschen = false;
  s.linien = false;
  s.katerinnern = false;
  s.automatischdatum = false;
  s.monatzeigen = false;
  s.Fav1Start = false;
  s.ministart = true;
  s.ontop = false;
  s.nurinetfav = true;
  s.minirubrikzeigen = true;
  s.nurinetfavmini = true;
  s.letzteDatenbank = "Dokumente.zdx";
  s.Fav1name = "Büro";
  // Surrounding spaces must survive; the file keeps them by quoting the value.
  s.Fav2name = " Privat ";
  s.Fav1Datenbank = "Buero.zdx";
  s.Fav2Datenbank = "Privat.zdx";
  s.aktivfarbe = 255;
  s.welcherbrowser = 3;
  s.SortColumn = "Dokumentname";
  WriteMainSettings(ini, s);
  // Every field written must read back equal, including the quoted name and the changed defaults.
  EXPECT_EQ(ReadMainSettings(ini), s);
  // The import dialog's memory is forgotten at close.
  EXPECT_EQ(ReadImportDialogSettings(ini), (TImportDialogSettings{"", false}));
  // The browsers are never written; sections stand in the order of first writing.
  EXPECT_FALSE(ini.ValueExists("Inet-Explorer", "browser1"));
  const std::string text = dir.Read("Einstellungen.ini");
  // Sections are separated by an empty line. The first section must be exactly [Optionen] with its
  // keys in this order and booleans written as 0 and 1.
  EXPECT_EQ(text.substr(0, text.find("\r\n\r\n")), "[Optionen]\r\nletstesDok=\r\nletzteidzeigen=0\r\n"
                                                   "fdefaultStyleName=Carbon\r\nmainleft=12\r\n"
                                                   "maintop=34\r\nautoselect=0\r\n"
                                                   "Mit Favoriten Starten=1\r\n"
                                                   "Mit Favoriten Starten + Internet=1\r\n"
                                                   "automatischloeschen=0\r\nlinien=0\r\n"
                                                   "katerinnern=0\r\nautomatischdatum=0\r\n"
                                                   "monatzeigen=0\r\nFav1Start=0\r\nministart=1\r\n"
                                                   "ontop=0\r\nnurinetfav=1\r\nminirubrikzeigen=1\r\n"
                                                   "nurinetfavmini=1");
  // The other sections follow in this order. verstecken is written as 1, and no browser keys
  // appear between its section's two keys.
  EXPECT_NE(text.find("[Datenbank]\r\nletzte Datenbank=Dokumente.zdx\r\n\r\n[Favoriten]\r\n"
                      "Fav1name=Büro\r\nFav2name=\" Privat \"\r\nFav1Datenbank=Buero.zdx\r\n"
                      "Fav2Datenbank=Privat.zdx\r\naktivfarbe=255\r\n\r\n[Inet-Explorer]\r\n"
                      "verstecken=1\r\nwelcherbrowser=3\r\n\r\n[Sortierung]\r\n"
                      "SortColumn=Dokumentname\r\n"),
            std::string::npos)
      << text;
}

TEST(SettingsTest, OtherWindowsKeepTheirOwnKeys) {
  apptest::TTempFolder dir;
  rtl::TIniFile ini(dir / "Einstellungen.ini");
  // The reset items never create the file.
  ResetMainWindowPlace(ini);
  ResetCredentialsWindowPlace(ini);
  EXPECT_FALSE(std::filesystem::exists(ini.FileName()));

  WriteMiniWindowSettings(ini, {7, 8, true, false});
  WriteCredentialsWindowSettings(ini, {9, 10, false, 3});
  EXPECT_EQ(ReadMiniWindowSettings(ini), (TMiniWindowSettings{7, 8, true, false}));
  EXPECT_EQ(ReadCredentialsWindowSettings(ini), (TCredentialsWindowSettings{9, 10, false, 3}));
  // Resetting the main window sets mainleft and maintop to 300. Resetting the credentials window
  // moves it to 100, 100 but keeps its other two fields (false, 3). The mini window's keys stay
  // untouched.
  ResetMainWindowPlace(ini);
  ResetCredentialsWindowPlace(ini);
  EXPECT_EQ(ini.ReadInteger("Optionen", "mainleft", 0), 300);
  EXPECT_EQ(ini.ReadInteger("Optionen", "maintop", 0), 300);
  EXPECT_EQ(ReadCredentialsWindowSettings(ini), (TCredentialsWindowSettings{100, 100, false, 3}));
  EXPECT_EQ(ReadMiniWindowSettings(ini), (TMiniWindowSettings{7, 8, true, false}));
}

}  // namespace
