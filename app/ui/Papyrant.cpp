#include "app/ui/Papyrant.h"

#include <QApplication>

#include "platform/ui/StyleManager.h"

TPapyrantWindows::TPapyrantWindows(TAppServices& Services)
    : Form1(Services),
      Einstellform(Form1, Services.Prompter),
      Katform(DataModule1, Services.Prompter, &Form1),
      Dokuform(Services, Form1.Settings(), ClosePermission, &Form1),
      Verschiebeform(Services, ClosePermission, &Form1),
      Umbennungsform(Services, &Form1),
      Fehlerform(DataModule1, Services, [this] { return Form1.Dokumentenordner(); }, &Form1),
      dbpruefform(Form1, DataModule1, Services),
      MiniHost(MakeMiniHost(Form1)),
      Miniform(*MiniHost, DataModule1, Services) {
  Form1.Attach(DataModule1, {&pwform, &Einstellform, &AboutBox, &dbpruefform, &Katform, &Fehlerform, &Dokuform,
                             &Verschiebeform, &Umbennungsform, &Miniform});
}

int RunPapyrant(TAppServices& Services) {
  TStyleManager::Instance().SetStyle(TStyleManager::DefaultStyleName);
  TPapyrantWindows windows(Services);
  windows.Form1.show();
  return QApplication::exec();
}
