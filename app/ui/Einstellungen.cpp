/*
 * Lays out the settings dialog at fixed positions and wires each control to a handler that writes
 * the new value into the main window's settings and then asks the window to apply it. showEvent
 * reloads the controls from those settings each time the dialog opens, and done re-applies the
 * favourite highlight however the dialog closes.
 */
#include "app/ui/Einstellungen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "app/core/Prompter.h"
#include "app/ui/main.h"
#include "platform/ui/GuardedApplication.h"
#include "platform/ui/StyleManager.h"

TEinstellform::TEinstellform(TForm1& Form, IPrompter& Prompter, QWidget* Parent)
    : QDialog(Parent), FForm(Form), FPrompter(Prompter) {
  setObjectName("Einstellform");
  setWindowTitle("Einstellungen");
  setFixedSize(320, 200);
  Label1 = new QLabel("Design Auswahl", this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(16, 12, 200, 18);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setGeometry(16, 32, 288, 24);
  CheckBox1 = new QCheckBox("Stripe Color (im DBGrid - Linien)", this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(16, 68, 288, 20);
  Button1 = new QPushButton("Aktive Datenbank Farbe", this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(16, 100, 288, 27);
  OKBtn = new QPushButton("OK", this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setGeometry(72, 160, 80, 27);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton("Cancel", this);
  CancelBtn->setObjectName("CancelBtn");
  CancelBtn->setGeometry(168, 160, 80, 27);

  connect(ComboBox1, &QComboBox::currentIndexChanged, this, Guarded([this](int I) { ComboBox1Change(I); }));
  // The check box is wired to clicked rather than toggled, so the setChecked in showEvent loads
  // the setting without calling SetStripes.
  connect(CheckBox1, &QCheckBox::clicked, this, Guarded([this](bool On) { CheckBox1Click(On); }));
  connect(Button1, &QPushButton::clicked, this, Guarded([this] { FarbeClick(); }));
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TEinstellform::showEvent(QShowEvent* Event) {
  CheckBox1->setChecked(FForm.Settings().linien);
  ShowColour();
  // FFilling silences ComboBox1Change while clear, addItems and setCurrentIndex emit
  // currentIndexChanged; without it the refill would write a style name into the settings and
  // restyle the window.
  FFilling = true;
  ComboBox1->clear();
  ComboBox1->addItems(TStyleManager::Instance().StyleNames());
  ComboBox1->setCurrentIndex(ComboBox1->findText(TStyleManager::Instance().ActiveStyleName()));
  FFilling = false;
  move(FForm.geometry().center() - rect().center());
  QDialog::showEvent(Event);
}

void TEinstellform::ShowColour() {
  // The stored colour keeps red in the low byte, then green, then blue: 0x0000FF gives rgb(255, 0,
  // 0). It colours the button's text, not its background.
  const auto bgr = static_cast<std::uint32_t>(FForm.Settings().aktivfarbe);
  Button1->setStyleSheet(
      QString("color: rgb(%1, %2, %3);").arg(bgr & 0xFF).arg((bgr >> 8) & 0xFF).arg((bgr >> 16) & 0xFF));
}

void TEinstellform::ComboBox1Change(int Index) {
  // An index of -1 means no item is current.
  if (FFilling || Index < 0) return;
  FForm.Settings().fdefaultStyleName = ComboBox1->itemText(Index).toStdString();
  FForm.StyleChanged();
}

void TEinstellform::CheckBox1Click(bool Checked) {
  FForm.Settings().linien = Checked;
  FForm.SetStripes(Checked);
}

void TEinstellform::FarbeClick() {
  const std::optional<std::uint32_t> colour =
      FPrompter.ChooseColour(static_cast<std::uint32_t>(FForm.Settings().aktivfarbe));
  if (!colour) return;
  FForm.Settings().aktivfarbe = static_cast<std::int32_t>(*colour);
  ShowColour();
  OKBtn->setFocus();
}

void TEinstellform::done(int Result) {
  // accept and reject both end here, so OK, Cancel and Escape all refresh the highlight.
  FForm.FavouriteHighlight();
  QDialog::done(Result);
}
