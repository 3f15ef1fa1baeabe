// The main window's close: the settings state goes back to the file, with the
// window's place (a top far below the screens is written as 200). The catalogue
// stays open; the data module closes it when the program ends.
#include <QCloseEvent>

#include "app/ui/BookmarkPanel.h"
#include "app/ui/DocumentListPanel.h"
#include "app/ui/main.h"
#include "platform/rtl/IniFile.h"

void TForm1::closeEvent(QCloseEvent* Event) {
  FormClose();
  Event->accept();
}

void TForm1::FormClose() {
  if (Panel11 != nullptr) FSettings.welcherbrowser = Panel11->WelcherBrowser();
  FSettings.mainleft = x();
  FSettings.maintop = y();
  FSettings.monatzeigen = DocumentList->Filter().MonthMode();
  FSettings.SortColumn = DocumentList->DocumentOrderColumn().toStdString();
  rtl::TIniFile ini(FServices.Paths.SettingsFile());
  WriteMainSettings(ini, FSettings);
}
