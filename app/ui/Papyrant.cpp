#include "app/ui/Papyrant.h"

#include <QApplication>

#include "platform/ui/StyleManager.h"

TPapyrantWindows::TPapyrantWindows(TAppServices& Services)
    : Form1(Services), Einstellform(Form1, Services.Prompter), dbpruefform(Form1, DataModule1, Services),
      Katform(DataModule1, Services.Prompter, &Form1),
      Fehlerform(DataModule1, Services, [this] { return Form1.Dokumentenordner(); }, &Form1) {
  Form1.Attach(DataModule1, {&pwform, &Einstellform, &AboutBox, &dbpruefform, &Katform, &Fehlerform});
}

int RunPapyrant(TAppServices& Services) {
  TStyleManager::Instance().SetStyle(TStyleManager::DefaultStyleName);
  TPapyrantWindows windows(Services);
  windows.Form1.show();
  return QApplication::exec();
}
