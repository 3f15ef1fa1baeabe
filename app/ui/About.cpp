/*
 * Builds the fixed-size "Info" dialog from child controls at absolute positions, all owned by the
 * dialog. The version text is filled in, and the box is centred on its screen, each time it is
 * shown rather than once at construction.
 */
#include "app/ui/About.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "app/core/Version.h"
#include "app/ui/ProgramIcon.h"

TAboutBox::TAboutBox(QWidget* Parent) : QDialog(Parent) {
  setObjectName("AboutBox");
  setWindowTitle("Info");
  setFixedSize(300, 160);
  ProgramIcon = new QLabel(this);
  ProgramIcon->setObjectName("ProgramIcon");
  ProgramIcon->setGeometry(16, 16, 48, 48);
  // The leading :: calls the free function ProgramIcon, which the member of the same name hides
  // inside the class.
  ProgramIcon->setPixmap(::ProgramIcon().pixmap(48, 48));
  ProductName = new QLabel("Papyrant", this);
  ProductName->setObjectName("ProductName");
  ProductName->setGeometry(80, 20, 200, 20);
  Version = new QLabel(this);
  Version->setObjectName("Version");
  Version->setGeometry(80, 48, 200, 20);
  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setGeometry(112, 120, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* Event) {
  Version->setText(QString::fromStdString(GetCurrentVersion_str()));
  // Centres on the available geometry of the dialog's own screen; when there is no screen the
  // position is left unchanged.
  if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  OKButton->setFocus();
  QDialog::showEvent(Event);
}
