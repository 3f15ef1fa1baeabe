// Qt's own German translation: while it is installed, the texts Qt puts into the
// program's windows read German; without the translation on the machine, and
// after it is gone, they stay Qt's English ones.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>

#include "app/support/TempFolder.h"
#include "app/ui/QtGermanTranslation.h"

namespace {

// The caption of the Cancel button of a file chooser made now.
QString FileChooserCancel() {
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const auto* buttons = dialog.findChild<QDialogButtonBox*>();
  if (buttons == nullptr || buttons->button(QDialogButtonBox::Cancel) == nullptr) return "?";
  return buttons->button(QDialogButtonBox::Cancel)->text();
}

TEST(QtGermanTranslation, GermanWhileInstalledEnglishWithout) {
  {
    apptest::TTempFolder empty;
    const TQtGermanTranslation missing(QString::fromStdString(empty.Path()));
    EXPECT_FALSE(missing.Loaded());
    EXPECT_EQ(FileChooserCancel(), "Cancel");
  }
  {
    const TQtGermanTranslation german;
    if (!german.Loaded()) GTEST_SKIP() << "qtbase_de is not installed (Debian package qt6-translations-l10n)";
    EXPECT_EQ(FileChooserCancel(), "Abbrechen");
  }
  EXPECT_EQ(FileChooserCancel(), "Cancel");
}

}  // namespace
