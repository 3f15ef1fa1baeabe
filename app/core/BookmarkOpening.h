// Opening a bookmark entry: an internet address in the browser of the pressed
// browser button, or a program. The browser settings keep the values of the
// original program ("Chrome.exe", "msedge.exe", "firefox.exe", "brave.exe",
// "AVG"); each of the four executable names stands for that browser's usual
// command on this platform, found on PATH, "AVG" for one fixed path, and any
// other value is started as given.
//
// The address always reaches the browser as one argument and never through a
// shell; an address that the browser could read as an option (a leading '-') or
// that holds a control character is refused with a message.
#pragma once

#include <functional>
#include <string>

#include "app/core/BookmarkRows.h"

class ILauncher;
class IPrompter;
class TBookmarkStore;

// The executable that the browser setting "AVG" stands for.
inline constexpr const char* kAVGBrowserPfad = "/opt/avg/browser/avgbrowser";

// The entry descriptor: "p1" (program) or "p0" (address), "s1" (shows the
// credentials window) or "s0", then the whole address.
std::string Iname_zu_Iadresse(const TBookmarkEntry& Entry);

// The browser button of the entry's `Brow`: 0 to 4, or -1 for any other value
// (which changes nothing).
int BrowserDerAdresse(const TBookmarkEntry& Entry);

// The questions the opening asks of the file system; the defaults ask the
// operating system.
struct TProgramLookup {
  // Whether Name (a bare command) is an executable file in a folder of PATH.
  std::function<bool(const std::string& Name)> ImPfad;
  // Whether Path names an existing file.
  std::function<bool(const std::string& Path)> Existiert;
  // Whether Path names an existing file that may be run.
  std::function<bool(const std::string& Path)> Ausfuehrbar;

  static TProgramLookup System();
};

// The executable to start for the browser setting Setting (not empty).
std::string BrowserProgramm(const std::string& Setting, const TProgramLookup& Lookup);

// Empty when Address may be handed to a browser, else the message that refuses it.
std::string AdressePruefen(const std::string& Address);

// Opens the entry ID with the browser setting BrowserSetting (the setting of the
// pressed browser button) and answers whether the credentials window is to be
// shown now. Every failure ends in a message; nothing is started for an empty
// browser setting or a refused address.
bool AdresseOeffnen(TBookmarkStore& Store, int ID, const std::string& BrowserSetting, ILauncher& Launcher,
                    IPrompter& Prompter, const TProgramLookup& Lookup);
