// Qt's own German translation (qtbase_de) for the texts Qt itself puts into the
// program's windows: the file and folder choosers, the colour dialog, the
// standard buttons and the edit fields' context menus. Installed while the object
// lives. Where the translation is not installed on the machine, nothing changes
// and the program runs with Qt's English texts.
//
// GUI thread only; needs the application object.
#pragma once

#include <QString>
#include <QTranslator>

class TQtGermanTranslation {
 public:
  // Looks for qtbase_de in Qt's translations folder.
  TQtGermanTranslation();
  // Looks for qtbase_de in Folder.
  explicit TQtGermanTranslation(const QString& Folder);
  ~TQtGermanTranslation();
  TQtGermanTranslation(const TQtGermanTranslation&) = delete;
  TQtGermanTranslation& operator=(const TQtGermanTranslation&) = delete;

  bool Loaded() const { return FLoaded; }

 private:
  QTranslator FTranslator;
  bool FLoaded = false;
};
