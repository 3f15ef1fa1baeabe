/*
 * Opens a bookmark entry by packing its flags and address into a descriptor and reading them back.
 * An address entry is then checked and started in the browser named by the setting. A program
 * entry is run, or opened as a document when it cannot be run. Browser settings map to commands
 * through a fixed table and a PATH search. File questions go through TProgramLookup so tests can
 * answer them, and every start goes through ILauncher.
 */
#include "app/core/BookmarkOpening.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "app/core/BookmarkStore.h"
#include "app/core/Launcher.h"
#include "app/core/Prompter.h"

namespace {

// Only ASCII letters are folded, so "CHROME.EXE" matches "Chrome.exe" while all other bytes must
// be equal.
bool EqualsIgnoringAsciiCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(A[i]) != lower(B[i])) return false;
  }
  return true;
}

// The browsers of the original settings and the commands that stand for them
// here, the first one found on PATH winning (the last is taken when none is).
struct TBrowserCommand {
  const char* Setting;
  const char* Commands[2];
};
// A null second command means that browser has a single command.
constexpr TBrowserCommand kBrowserCommands[] = {
    {"Chrome.exe", {"google-chrome", "chromium"}},
    {"msedge.exe", {"microsoft-edge", nullptr}},
    {"firefox.exe", {"firefox", nullptr}},
    {"brave.exe", {"brave-browser", nullptr}},
};

bool IsExecutableRegularFile(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(Path.c_str(), X_OK) == 0;
}

std::string Quoted(const std::string& Text) { return "\"" + Text + "\""; }

}  // namespace

// Example: an address entry with mitpwstarten set and the address "abc" gives "p0s1abc". The flags
// always take exactly four characters, which AdresseOeffnen relies on when it cuts them off.
std::string Iname_zu_Iadresse(const TBookmarkEntry& Entry) {
  return std::string(Entry.istprogramm ? "p1" : "p0") + (Entry.mitpwstarten ? "s1" : "s0") + Entry.Inetadresse;
}

int BrowserDerAdresse(const TBookmarkEntry& Entry) {
  // Example: Brow 4 stays 4, while Brow 5 or -2 gives -1.
  return Entry.Brow >= 0 && Entry.Brow < kBrowserAnzahl ? Entry.Brow : -1;
}

TProgramLookup TProgramLookup::System() {
  TProgramLookup l;
  l.ImPfad = [](const std::string& Name) {
    const char* path = std::getenv("PATH");
    // A name holding a slash is never looked up on PATH. An empty folder in PATH is skipped rather
    // than read as the current folder.
    if (path == nullptr || Name.find('/') != std::string::npos) return false;
    std::string_view rest(path);
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      if (!folder.empty() && IsExecutableRegularFile(std::string(folder) + "/" + Name)) return true;
      if (colon == std::string_view::npos) return false;
      rest.remove_prefix(colon + 1);
    }
  };
  // Only a regular file counts, so a folder named by an entry is reported as not found.
  l.Existiert = [](const std::string& Path) {
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  l.Ausfuehrbar = IsExecutableRegularFile;
  return l;
}

std::string BrowserProgramm(const std::string& Setting, const TProgramLookup& Lookup) {
  // "AVG" is compared exactly, before the case-blind table.
  if (Setting == "AVG") return kAVGBrowserPfad;
  for (const TBrowserCommand& b : kBrowserCommands) {
    if (!EqualsIgnoringAsciiCase(Setting, b.Setting)) continue;
    const char* chosen = b.Commands[0];
    // Each command becomes the choice as it is tried, so the first one found on PATH wins. When
    // none is found, or ImPfad is empty, the last listed command remains, e.g. "chromium" for
    // "Chrome.exe".
    for (const char* command : b.Commands) {
      if (command == nullptr) break;
      chosen = command;
      if (Lookup.ImPfad && Lookup.ImPfad(command)) break;
    }
    return chosen;
  }
  // A setting that is not in the table is used as the command itself.
  return Setting;
}

std::string AdressePruefen(const std::string& Address) {
  bool control = false;
  // The scan works on bytes. A tab, a DEL, or the two bytes C2 85 refuse the address, as does a
  // leading '-' in "-new-window". An empty address passes.
  for (std::size_t i = 0; i < Address.size(); ++i) {
    const auto c = static_cast<unsigned char>(Address[i]);
    // C0 controls, DEL, and the C1 controls U+0080..U+009F as UTF-8 (C2 80..C2 9F).
    if (c < 0x20 || c == 0x7F ||
        (c == 0xC2 && i + 1 < Address.size() && static_cast<unsigned char>(Address[i + 1]) < 0xA0 &&
         static_cast<unsigned char>(Address[i + 1]) >= 0x80)) {
      control = true;
      break;
    }
  }
  if (control || (!Address.empty() && Address.front() == '-')) {
    return "Abbruch, die Adresse beginnt mit  \"-\"  oder enthält ein Steuerzeichen!";
  }
  return {};
}

bool AdresseOeffnen(TBookmarkStore& Store, int ID, const std::string& BrowserSetting, ILauncher& Launcher,
                    IPrompter& Prompter, const TProgramLookup& Lookup) {
  if (BrowserSetting.empty()) {
    Prompter.Information("Noch kein Browser festgelegt");
    return false;
  }
  // An unknown ID returns false without any message.
  const auto entry = Store.Adresse(ID);
  if (!entry) return false;
  const std::string descriptor = Iname_zu_Iadresse(*entry);
  const bool program = descriptor.compare(0, 2, "p1") == 0;
  const bool credentials = descriptor.compare(2, 2, "s1") == 0;
  // Everything after the four flag characters is the address.
  const std::string address = descriptor.substr(4);

  if (!program) {
    if (std::string refused = AdressePruefen(address); !refused.empty()) {
      Prompter.Information(refused);
    } else {
      const std::string browser = BrowserProgramm(BrowserSetting, Lookup);
      if (!Launcher.StartBrowser(browser, address)) {
        Prompter.Information("Der Browser  " + Quoted(browser) + "  konnte nicht gestartet werden!");
      }
    }
  } else if (!Lookup.Existiert(address)) {
    Prompter.Warning("Die Datei  " + Quoted(address) + "  konnte nicht gefunden werden!");
  } else if (Lookup.Ausfuehrbar(address)) {
    if (!Launcher.StartProgram(address, {})) {
      Prompter.Information("Das Programm  " + Quoted(address) + "  konnte nicht gestartet werden!");
    }
  } else if (!Launcher.OpenDocument(address)) {
    Prompter.Information("Die Datei  " + Quoted(address) + "  konnte nicht geöffnet werden!");
  }
  // The credentials flag is returned even when the start failed or the address was refused.
  return credentials;
}
