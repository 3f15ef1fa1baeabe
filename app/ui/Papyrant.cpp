/*
 * Builds the program's windows and runs the Qt message loop. The style, icon and German
 * translation are set up before any window is made, and the translation stays installed until the
 * loop returns.
 */
#include "app/ui/Papyrant.h"

#include <QApplication>

#include "app/ui/ProgramIcon.h"
#include "app/ui/QtGermanTranslation.h"
#include "platform/ui/StyleManager.h"

// Members are built in their declaration order, not in this list's order, so each form may take
// only members declared above it, such as Form1 and DataModule1.
TPapyrantWindows::TPapyrantWindows(TAppServices& Services)
    : Form1(Services),
      BookmarkStore({DataModule1.Tempquery, DataModule1.ZDXQuery1, DataModule1.inetkatquery,
                     DataModule1.inetadressquery, DataModule1.Nodequery, DataModule1.ZDXDatabase1}),
      Einstellform(Form1, Services.Prompter),
      Katform(DataModule1, Services.Prompter, &Form1),
      Dokuform(Services, Form1.Settings(), ClosePermission, &Form1),
      Verschiebeform(Services, ClosePermission, &Form1),
      Umbennungsform(Services, &Form1),
      Fehlerform(DataModule1, Services, [this] { return Form1.Dokumentenordner(); }, &Form1),
      dbpruefform(Form1, DataModule1, Services),
      MiniHost(MakeMiniHost(Form1)),
      Miniform(*MiniHost, DataModule1, Services),
      favform(Services.Prompter, &Form1),
      Satelitenform(BookmarkStore, Services, &Form1) {
  // Attach runs after every member exists and hands the main window the data module, the bookmark
  // store and its dialogs.
  Form1.Attach(DataModule1, BookmarkStore,
               {&pwform, &Einstellform, &AboutBox, &dbpruefform, &Katform, &Fehlerform, &Dokuform, &Verschiebeform,
                &Umbennungsform, &Miniform, &favform, &Satelitenform});
}

TPapyrantWindows::~TPapyrantWindows() {
  // The bookmark panel goes first: the store and the two windows it uses go
  // before the main window that holds it.
  Form1.RemoveBookmarkPanel();
}

int RunPapyrant(TAppServices& Services) {
  TStyleManager::Instance().SetStyle(TStyleManager::DefaultStyleName);
  UseProgramIcon();
  const TQtGermanTranslation german;
  TPapyrantWindows windows(Services);
  windows.Form1.show();
  return QApplication::exec();
}
