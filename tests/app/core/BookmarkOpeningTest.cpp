// Opening an entry: which browser or program starts with which arguments, what
// is refused, what is reported, and when the credentials window follows.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "BookmarkCatalogue.h"
#include "app/core/BookmarkOpening.h"
#include "app/support/FakeLauncher.h"
#include "app/support/FakePrompter.h"

namespace {

using apptest::TBox;
using apptest::TFakeLauncher;
using apptest::TFakePrompter;
using apptest::TLaunch;
using apptest::TLaunchCall;

// File system answers: the executable programs, the other existing files and
// the commands on PATH.
TProgramLookup Lookup(std::set<std::string> Executables, std::set<std::string> Files,
                      std::set<std::string> OnPath) {
  // The sets are captured by value, so the lambdas stay valid after Lookup returns. Existiert
  // counts both executables and other files, while Ausfuehrbar counts only the executables.
  TProgramLookup l;
  l.ImPfad = [OnPath](const std::string& N) { return OnPath.count(N) > 0; };
  l.Existiert = [Executables, Files](const std::string& P) { return Executables.count(P) + Files.count(P) > 0; };
  l.Ausfuehrbar = [Executables](const std::string& P) { return Executables.count(P) > 0; };
  return l;
}

// Covers the descriptor and the browser button of one entry.
TEST(BookmarkOpeningTest, TheDescriptorAndTheBrowserOfAnEntry) {
  TBookmarkEntry e;
  e.Inetadresse = "https://a.example";
  EXPECT_EQ(Iname_zu_Iadresse(e), "p0s0https://a.example");
  // Setting both istprogramm and mitpwstarten turns the p0s0 prefix into p1s1, in front of the
  // unchanged address.
  e.istprogramm = true;
  e.mitpwstarten = true;
  EXPECT_EQ(Iname_zu_Iadresse(e), "p1s1https://a.example");
  // Brow values 0 and 4 give that same button, while 5 and -1 give -1.
  for (const auto& [brow, button] : std::vector<std::pair<int, int>>{{0, 0}, {4, 4}, {5, -1}, {-1, -1}}) {
    e.Brow = brow;
    EXPECT_EQ(BrowserDerAdresse(e), button) << brow;
  }
}

// Browser settings in the .exe style stand for Linux commands. The two Chrome cases differ in
// letter case and still map, choosing google-chrome over chromium when both are on PATH. Edge,
// Firefox and Brave map with an empty PATH, AVG maps to kAVGBrowserPfad, and any other setting is
// used as it stands.
TEST(BookmarkOpeningTest, BrowserSettingsStandForTheirCommands) {
  const struct {
    const char* Setting;
    std::set<std::string> OnPath;
    std::string Program;
  } cases[] = {
      {"Chrome.exe", {"google-chrome", "chromium"}, "google-chrome"},
      {"chrome.EXE", {"chromium"}, "chromium"},
      {"msedge.exe", {}, "microsoft-edge"},
      {"firefox.exe", {}, "firefox"},
      {"brave.exe", {}, "brave-browser"},
      {"AVG", {}, kAVGBrowserPfad},
      {"/opt/eigener/browser", {}, "/opt/eigener/browser"},
      {"opera", {}, "opera"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(BrowserProgramm(t.Setting, Lookup({}, {}, t.OnPath)), t.Program) << t.Setting;
  }
}

TEST(BookmarkOpeningTest, OpeningStartsTheRightThingOrSaysWhy) {
  const std::string program = "/opt/werkzeug/start";
  const std::string document = "/home/u/liste.txt";
  // An address containing spaces reaches firefox as one argument. An existing file that is not
  // executable is launched as a document, and a missing program brings a warning box instead of an
  // information box.
  const struct {
    const char* Case;
    std::string Browser;
    bool Program, Credentials;
    std::string Address;
    bool Starts;
    std::vector<TLaunchCall> Calls;
    TBox Box;
    std::string Message;  // empty: no box
    bool ShowsCredentials;
  } cases[] = {
      {"no browser", "", false, true, "https://a.example", true, {}, TBox::Information,
       "Noch kein Browser festgelegt", false},
      {"AVG", "AVG", false, false, "https://a.example", true,
       {{TLaunch::Browser, kAVGBrowserPfad, {"https://a.example"}}}, TBox::Information, "", false},
      {"firefox, several words", "firefox.exe", false, true, "https://a.example/x y --z", true,
       {{TLaunch::Browser, "firefox", {"https://a.example/x y --z"}}}, TBox::Information, "", true},
      {"plain command", "/usr/local/bin/surf", false, false, "a.example", true,
       {{TLaunch::Browser, "/usr/local/bin/surf", {"a.example"}}}, TBox::Information, "", false},
      {"option", "firefox.exe", false, true, "-x", true, {}, TBox::Information, "beginnt mit  \"-\"", true},
      {"control character", "firefox.exe", false, false, "https://a.example\n--headless", true, {},
       TBox::Information, "Steuerzeichen", false},
      {"browser fails", "firefox.exe", false, false, "https://a.example", false,
       {{TLaunch::Browser, "firefox", {"https://a.example"}}}, TBox::Information,
       "Der Browser  \"firefox\"  konnte nicht gestartet werden!", false},
      {"program", "firefox.exe", true, false, program, true, {{TLaunch::Program, program, {}}},
       TBox::Information, "", false},
      {"program fails", "firefox.exe", true, false, program, false, {{TLaunch::Program, program, {}}},
       TBox::Information, "Das Programm  \"" + program + "\"  konnte nicht gestartet werden!", false},
      {"not executable", "firefox.exe", true, true, document, true, {{TLaunch::Document, document, {}}},
       TBox::Information, "", true},
      {"program missing", "firefox.exe", true, true, "/fehlt/prog", true, {}, TBox::Warning,
       "Die Datei  \"/fehlt/prog\"  konnte nicht gefunden werden!", true},
  };
  // One catalogue serves every case, and each case adds its own entry and opens it by its new id.
  apptest::TBookmarkCatalogue cat;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.Case);
    TBookmarkEdit edit;
    edit.Adresse = t.Address;
    edit.istprogramm = t.Program;
    edit.mitpwstarten = t.Credentials;
    const int id = cat.AddEntry("e", 0, false, false, edit);
    // Starts decides whether the fake launcher reports success; failed starts still record the
    // call.
    TFakeLauncher launcher;
    launcher.Starts = t.Starts;
    TFakePrompter prompter;
    // A box is expected only when the case names a message.
    if (!t.Message.empty()) prompter.Expect(t.Box, true, t.Message);
    // The result is true for every case with credentials except the one without a browser, even
    // when the address was refused or the file was missing.
    EXPECT_EQ(AdresseOeffnen(cat.Store, id, t.Browser, launcher, prompter, Lookup({program}, {document}, {})),
              t.ShowsCredentials);
    // Refused addresses, a missing browser setting and a missing program start nothing, so Calls
    // stays empty.
    EXPECT_EQ(launcher.Calls, t.Calls);
  }
}

TEST(BookmarkOpeningTest, AnEntryThatIsGoneOpensNothing) {
  apptest::TBookmarkCatalogue cat;
  TFakeLauncher launcher;
  TFakePrompter prompter;
  // Id 42 names no entry in the fresh catalogue, so the result is false and nothing is launched.
  EXPECT_FALSE(AdresseOeffnen(cat.Store, 42, "firefox.exe", launcher, prompter, TProgramLookup::System()));
  EXPECT_TRUE(launcher.Calls.empty());
}

TEST(BookmarkOpeningTest, AddressChecks) {
  const struct {
    std::string Address;
    bool Refused;
  } cases[] = {
      {"https://a.example/?q=a-b", false}, {"a.example", false}, {"https://ä.example/ü", false},
      {"-x", true}, {"--new-window", true}, {"a\tb", true}, {"a\x7f", true}, {"a\xc2\x85", true},
      {std::string("a\0b", 3), true},
  };
  // AdressePruefen returns empty text for an accepted address and a reason otherwise. Letters
  // outside ASCII pass, while a leading dash, a tab, DEL, the bytes C2 85 and an embedded NUL are
  // refused; the NUL case is built with length 3, because a plain literal would end at the NUL.
  for (const auto& t : cases) EXPECT_EQ(!AdressePruefen(t.Address).empty(), t.Refused) << t.Address;
}

}  // namespace
