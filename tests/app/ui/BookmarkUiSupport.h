// What the bookmark window tests share: a catalogue with the bookmark tables,
// the program's seams as fakes with a settings file in a private program folder.
#pragma once

#include <string>

#include "app/core/AppServices.h"
#include "app/core/BookmarkCatalogue.h"
#include "app/core/FileOperations.h"
#include "app/core/Settings.h"
#include "app/support/FakeAppPaths.h"
#include "app/support/FakeClipboard.h"
#include "app/support/FakeClock.h"
#include "app/support/FakeLauncher.h"
#include "app/support/FakePrompter.h"
#include "app/support/TempFolder.h"
#include "platform/rtl/IniFile.h"

namespace apptest {

struct TBookmarkWorld {
  TBookmarkCatalogue Catalogue;
  TTempFolder Program;
  TFakeAppPaths Paths{Program.Path()};
  TFakePrompter Prompter;
  TFakeLauncher Launcher;
  TFakeAppClock Clock;
  TFakeClipboard Clipboard;
  TFileOperations Files;
  TAppServices Services{Paths, Prompter, Launcher, Clock, Clipboard, Files};
  TSettings Settings;

  rtl::TIniFile Ini() const { return rtl::TIniFile(Paths.SettingsFile()); }
};

}  // namespace apptest
