/*
 * Builds the category dialog; the caller calls Vorbereiten before each showing and reads Mode,
 * Name and Colour after it closes. Vorbereiten sets the title, the name field and the colour, and
 * remembers the changed row's ID so that accept can exempt it from the duplicate check. The event
 * filter on Edit1 drops the forbidden characters as they are typed, SetColour keeps FColour and
 * Panel2's colours in step, and reject empties the name.
 */
#include "app/ui/Katform.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/core/CategoryColours.h"
#include "app/core/DocumentListDisplay.h"
#include "app/core/NamingRules.h"
#include "app/core/Prompter.h"
#include "app/ui/DocumentListGridModel.h"
#include "platform/ui/GuardedApplication.h"

TKatform::TKatform(TDataModule1& Module, IPrompter& Prompter, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FPrompter(Prompter) {
  setObjectName("Katform");
  setWindowTitle("Dokumenten - Kategorien");
  setFixedSize(420, 190);
  auto* nameLabel = new QLabel("Kategorie Name:", this);
  nameLabel->setGeometry(16, 16, 200, 20);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(16, 38, 388, 24);
  Edit1->setMaxLength(static_cast<int>(NameColumnBytes));
  Edit1->installEventFilter(this);
  auto* colourLabel = new QLabel("Kategorie Farbe:", this);
  colourLabel->setGeometry(16, 72, 200, 20);
  Panel2 = new QPushButton("Klick - Farbe der Kategorie auswählen", this);
  Panel2->setObjectName("Panel2");
  Panel2->setGeometry(16, 94, 388, 32);
  Panel2->setFlat(true);
  Panel2->setAutoFillBackground(true);
  auto* abort = new QPushButton("Abbrechen", this);
  abort->setObjectName("AbortButton");
  abort->setGeometry(16, 146, 120, 28);
  auto* save = new QPushButton("Speichern", this);
  save->setObjectName("SaveButton");
  save->setGeometry(284, 146, 120, 28);
  save->setDefault(true);
  connect(abort, &QPushButton::clicked, this, &TKatform::reject);
  connect(save, &QPushButton::clicked, this, Guarded([this] { accept(); }));
  connect(Panel2, &QPushButton::clicked, this, Guarded([this] { Panel2Click(); }));
}

void TKatform::Vorbereiten(TKatMode Mode, const std::optional<app::TCategoryRow>& Row) {
  FMode = Mode;
  // Cleared first so that a new category is never checked as if it were the previously changed
  // one.
  FOwnRow.reset();
  // Change without a row falls back to New.
  if (Mode == TKatMode::New || !Row) {
    FMode = TKatMode::New;
    setWindowTitle("Neue Dokumenten - Kategorie Anlegen");
    Edit1->setEnabled(true);
    Edit1->clear();
    SetColour(neuefarbeist(app::max_ID_ermitteln(FModule)));
  } else {
    setWindowTitle("Dokumenten - Kategorie Ändern");
    Edit1->setText(QString::fromStdString(Row->Kategorie));
    // A built-in name cannot be edited, which also makes accept skip the name check.
    Edit1->setEnabled(!app::IsBuiltInCategory(Row->Kategorie));
    FOwnRow = Row->ID_kat;
    SetColour(Row->Farbe);
  }
}

void TKatform::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Edit1->isEnabled())
    Edit1->setFocus();
  else
    Panel2->setFocus();
}

std::string TKatform::Name() const { return Edit1->text().toStdString(); }

void TKatform::SetColour(std::int32_t Colour) {
  FColour = Colour;
  QPalette palette = Panel2->palette();
  // Button and Window both take the colour so that the flat button fills with it; the caption gets
  // the contrast colour so that it stays readable.
  const QColor colour = ColourOfTColor(Colour);
  palette.setColor(QPalette::Button, colour);
  palette.setColor(QPalette::Window, colour);
  palette.setColor(QPalette::ButtonText, ColourOfTColor(app::KontrastFarbe(Colour)));
  Panel2->setPalette(palette);
}

void TKatform::Panel2Click() {
  // A cancelled colour choice keeps the current colour.
  if (const std::optional<std::uint32_t> chosen = FPrompter.ChooseColour(static_cast<std::uint32_t>(FColour)))
    SetColour(static_cast<std::int32_t>(*chosen));
}

void TKatform::accept() {
  // A built-in category keeps its name; any other name is checked whole.
  if (Edit1->isEnabled()) {
    const std::string fault = app::KategorieNameFehler(FModule, Name(), FOwnRow);
    if (!fault.empty()) {
      FPrompter.Information(fault);
      return;
    }
  }
  QDialog::accept();
}

void TKatform::reject() {
  // Name() therefore reads empty after a cancel.
  Edit1->clear();
  QDialog::reject();
}

bool TKatform::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Edit1 && Event->type() == QEvent::KeyPress) {
    const QString text = static_cast<QKeyEvent*>(Event)->text();
    // Only a single ASCII character is looked up; a key press found in FilteredNameCharacters is
    // swallowed, so the field never sees it.
    if (text.size() == 1 && text.at(0).unicode() < 0x80 &&
        FilteredNameCharacters.find(static_cast<char>(text.at(0).unicode())) != std::string_view::npos)
      return true;
  }
  return QDialog::eventFilter(Watched, Event);
}
