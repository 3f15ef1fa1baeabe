/*
 * Builds the stay-on-top credentials window and runs its countdown. Zeigen reads the settings,
 * restores the auto-close check and the countdown length, starts the countdown and shows the
 * window modally. The buttons copy the user name or password through ZugangsdatenKopieren, which
 * remembers the copied text in FCopied. Each tick lowers FCounter; at zero KopieEntfernen clears
 * the clipboard only if it still holds FCopied, and the window closes. done writes the position
 * and choices back to the settings, and the destructor removes a remaining copy as well.
 */
#include "app/ui/satelitenunit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>

#include "app/core/AppServices.h"
#include "app/core/BookmarkStore.h"
#include "app/core/Settings.h"
#include "app/ui/QtCountdownTakt.h"
#include "platform/rtl/IniFile.h"

void TCountdownComboBox::showPopup() {
  // FOffen marks a list opened through this method, so that hidePopup can tell the end of a real
  // drop-down from a hide of a list that was never open; DropDown goes out before the list shows,
  // so the countdown stops first.
  FOffen = true;
  emit DropDown();
  QComboBox::showPopup();
}

void TCountdownComboBox::hidePopup() {
  QComboBox::hidePopup();
  // Qt also hides a popup that is not open (when the window closes, say): only
  // the end of an opened list is a close-up.
  if (!FOffen) return;
  FOffen = false;
  emit CloseUp();
}

TSatelitenform::TSatelitenform(TBookmarkStore& Store, TAppServices& Services, QWidget* Parent,
                               std::unique_ptr<ICountdownTakt> Takt)
    : QDialog(Parent),
      FStore(Store),
      FServices(Services),
      Timer1(Takt ? std::move(Takt) : std::make_unique<TQtCountdownTakt>()) {
  setObjectName("Satelitenform");
  setWindowTitle(QStringLiteral("Klick für Benutzer / PW"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  auto* grid = new QGridLayout(this);
  Button1 = new QPushButton(QStringLiteral("Benutzer"), this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton(QStringLiteral("PW"), this);
  Button2->setObjectName("Button2");
  grid->addWidget(Button1, 0, 0);
  grid->addWidget(Button2, 0, 1);
  CheckBox1 = new QCheckBox(QStringLiteral("autom. Schließen (nach PW)"), this);
  CheckBox1->setObjectName("CheckBox1");
  grid->addWidget(CheckBox1, 1, 0, 1, 2);
  Label1 = new QLabel(QStringLiteral("schließen nach :"), this);
  Label1->setObjectName("Label1");
  ComboBox1 = new TCountdownComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  // Item index i stands for (i + 1) * 10 seconds in CountdownStarten, so adding or reordering
  // items changes the countdown lengths.
  ComboBox1->addItems({QStringLiteral("10 sec."), QStringLiteral("20 sec."), QStringLiteral("30 sec."),
                       QStringLiteral("40 sec.")});
  ComboBox1->setCurrentIndex(0);
  grid->addWidget(Label1, 2, 0);
  grid->addWidget(ComboBox1, 2, 1);
  BitBtn1 = new QPushButton(QStringLiteral("&Schließen"), this);
  BitBtn1->setObjectName("BitBtn1");
  grid->addWidget(BitBtn1, 3, 0, 1, 2);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  StatusPanel0 = new QLabel(QStringLiteral("Zeit:  "), StatusBar1);
  StatusPanel0->setObjectName("StatusPanel0");
  StatusPanel0->setFixedWidth(100);
  StatusPanel0->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  StatusPanel1 = new QLabel(StatusBar1);
  StatusPanel1->setObjectName("StatusPanel1");
  StatusPanel1->setFixedWidth(50);
  StatusPanel1->setAlignment(Qt::AlignCenter);
  StatusBar1->addWidget(StatusPanel0);
  StatusBar1->addWidget(StatusPanel1);
  grid->addWidget(StatusBar1, 4, 0, 1, 2);
  // The tick handler is set here, before any Start, so no tick can arrive without it.
  Timer1->SetOnTick([this] { Timer1Timer(); });

  connect(Button1, &QPushButton::clicked, this, [this] { ZugangsdatenKopieren(true); });
  // After the password copy, auto-close closes the window through done; FCopied is then set, so
  // done leaves the timer running and the countdown goes on hidden until it clears the clipboard.
  connect(Button2, &QPushButton::clicked, this, [this] {
    ZugangsdatenKopieren(false);
    if (CheckBox1->isChecked()) close();
  });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(ComboBox1, &TCountdownComboBox::DropDown, this, [this] { Timer1->Stop(); });
  // Closing the list restarts the count from the full chosen length, not from where it stopped.
  connect(ComboBox1, &TCountdownComboBox::CloseUp, this, [this] { CountdownStarten(); });
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::close);
}

// Removes a copy still on the clipboard when the window goes away before its countdown ends.
TSatelitenform::~TSatelitenform() { KopieEntfernen(); }

void TSatelitenform::Zeigen(int ID, QWidget* Owner) {
  FID = ID;
  const TCredentialsWindowSettings s =
      ReadCredentialsWindowSettings(rtl::TIniFile(FServices.Paths.SettingsFile()));
  CheckBox1->setChecked(s.autoclose);
  // setChecked does not emit clicked, so the enabled state of Label1 and ComboBox1 is synced by
  // hand.
  CheckBox1Click();
  // A stored index outside the list keeps the current choice.
  if (s.zeit >= 0 && s.zeit < ComboBox1->count()) ComboBox1->setCurrentIndex(s.zeit);
  CountdownStarten();
  // A window owned by a hidden one (the main window while the mini window
  // stands in for it) may not show at all, or not in front of its opener.
  const QPointer<QWidget> home = parentWidget();
  // QPointer becomes null if the home parent is destroyed while the window shows; the window is
  // only re-parented when Owner differs from it.
  const bool lent = Owner != nullptr && Owner != home;
  if (lent) setParent(Owner, windowFlags());
  // The guard gives the window back to its home parent when Zeigen leaves, whether exec returns or
  // throws.
  const auto giveBack = qScopeGuard([&] {
    if (lent) setParent(home, windowFlags());
  });
  move(s.links, s.oben);
  exec();
}

void TSatelitenform::CheckBox1Click() {
  Label1->setEnabled(CheckBox1->isChecked());
  ComboBox1->setEnabled(CheckBox1->isChecked());
}

void TSatelitenform::CountdownStarten() {
  const int index = ComboBox1->currentIndex();
  // Index 0 to 3 gives 10, 20, 30 or 40 seconds (index 2 gives 30); index -1 of an empty list
  // keeps the previous FCounter.
  if (index >= 0 && index <= 3) FCounter = (index + 1) * 10;
  StatusPanel1->setText(QString::number(FCounter) + QStringLiteral(" sec"));
  Timer1->Start();
}

void TSatelitenform::Timer1Timer() {
  // Decrementing before the check: from 10, the ticks show 9 down to 0 and the tenth tick ends the
  // countdown.
  --FCounter;
  StatusPanel1->setText(QString::number(FCounter) + QStringLiteral(" sec"));
  if (FCounter > 0) return;
  Timer1->Stop();
  KopieEntfernen();
  // The window may already be hidden after auto-close; then only the timer stops and the copy is
  // removed.
  if (isVisible()) close();
}

void TSatelitenform::KopieEntfernen() {
  // The clipboard is cleared only when it still holds this window's copy; the characters are
  // overwritten with zeros before the string is emptied.
  if (!FCopied.empty() && FServices.Clipboard.Text() == FCopied) FServices.Clipboard.Clear();
  FCopied.assign(FCopied.size(), '\0');
  FCopied.clear();
}

void TSatelitenform::ZugangsdatenKopieren(bool benutzer) {
  const auto entry = FStore.Adresse(FID);
  // A missing entry counts as an empty value and is reported the same way.
  const std::string value = !entry ? std::string() : benutzer ? entry->Benutzer : entry->Password;
  if (value.empty()) {
    FServices.Prompter.Information(benutzer
                              ? "Es wurde noch kein Benutzer eingetragen!, Bitte den Eintrag komplett neu erstellen!"
                              : "Es wurde noch kein Password eingetragen!, Bitte den Eintrag komplett neu erstellen!");
    return;
  }
  // Only the password is passed with the second argument true.
  FServices.Clipboard.SetText(value, !benutzer);
  // A later copy replaces FCopied, so only the latest copied value is cleared at the countdown's
  // end.
  FCopied = value;
}

void TSatelitenform::done(int Result) {
  // Nothing copied: nothing to count down for.
  if (FCopied.empty()) Timer1->Stop();
  QDialog::done(Result);
  // The settings are written after QDialog::done; a failure to write is reported instead of
  // leaving done as an exception.
  try {
    rtl::TIniFile ini(FServices.Paths.SettingsFile());
    WriteCredentialsWindowSettings(ini, {x(), y(), CheckBox1->isChecked(), ComboBox1->currentIndex()});
  } catch (const rtl::Exception& e) {
    FServices.Prompter.Error(e.what());
  }
}
