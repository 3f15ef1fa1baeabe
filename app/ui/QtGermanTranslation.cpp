/*
 * Installs Qt's German translation into the application for the object's lifetime, and removes it
 * on destruction only if it was installed.
 */
#include "app/ui/QtGermanTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

TQtGermanTranslation::TQtGermanTranslation()
    : TQtGermanTranslation(QLibraryInfo::path(QLibraryInfo::TranslationsPath)) {}

TQtGermanTranslation::TQtGermanTranslation(const QString& Folder) {
  // German whatever the machine's locale: every text of the program is German.
  FLoaded = FTranslator.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                             QStringLiteral("_"), Folder) &&
            QCoreApplication::installTranslator(&FTranslator);
}

TQtGermanTranslation::~TQtGermanTranslation() {
  if (FLoaded) QCoreApplication::removeTranslator(&FTranslator);
}
