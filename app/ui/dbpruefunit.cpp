/*
 * Lists every catalogue group as three lines (its path, whether its file exists, a row of
 * asterisks) and lets the user step through the groups and take one out of the list.
 * Listboxfuellen rebuilds the list on each show and after each removal. Select records the chosen
 * row in FItemIndex and relabels the remove button, and the delegate paints rows from that index,
 * so every selection change has to go through Select to repaint. Removal refuses the catalogue
 * that is open at the time.
 */
#include "app/ui/dbpruefunit.h"

#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <filesystem>
#include <string>

#include "app/core/AppServices.h"
#include "app/core/CatalogueList.h"
#include "app/core/FileOperations.h"
#include "app/core/Prompter.h"
#include "app/core/datamodul.h"
#include "app/ui/main.h"
#include "platform/ui/GuardedApplication.h"

namespace {

constexpr const char* kFound = "Datenbank ok";
constexpr const char* kMissing = "Datenbank nicht gefunden";
// Lines per group. Filling starts at row 0, so stepping by this keeps the selection on a path
// line.
constexpr int kGroupLines = 3;

// Colour holds red in its low byte, then green, then blue: 0x00FF0000 gives pure blue.
QColor FromBgr(std::int32_t Colour) {
  const auto bgr = static_cast<std::uint32_t>(Colour);
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

// Draws the dialog's lines: the selection is the dialog's own, not the view's.
class TLineDelegate final : public QStyledItemDelegate {
 public:
  // Colour is the settings' `aktivfarbe`, read at each drawing.
  TLineDelegate(const Tdbpruefform& Dialog, const std::int32_t& Colour, QObject* Parent)
      : QStyledItemDelegate(Parent), FDialog(Dialog), FColour(Colour) {}

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    const QString text = Index.data().toString();
    QColor back = Option.palette.color(QPalette::Button);
    // The selected row takes precedence over the red of a missing file. The delegate keeps no
    // selection of its own and asks the dialog at every paint.
    if (Index.row() == FDialog.ItemIndex()) {
      back = FromBgr(FColour);
    } else if (text == kMissing) {
      back = Qt::red;
    }
    Painter->save();
    Painter->fillRect(Option.rect, back);
    Painter->setPen(Qt::black);
    Painter->drawText(Option.rect, Qt::AlignLeft | Qt::AlignTop, text);
    Painter->restore();
  }

 private:
  // Both are references, so the dialog and the settings field must outlive the delegate. A changed
  // colour shows at the next repaint.
  const Tdbpruefform& FDialog;
  const std::int32_t& FColour;
};

}  // namespace

Tdbpruefform::Tdbpruefform(TForm1& Form, TDataModule1& Module, TAppServices& Services, QWidget* Parent)
    : QDialog(Parent), FForm(Form), FModule(Module), FServices(Services) {
  setObjectName("dbpruefform");
  setWindowTitle(
      "Datenbankpfade bereinigen (die Datenbank wird nicht gelöscht, nur aus der Liste der vorhandenen "
      "Datenbanken entfernt)");
  setFixedSize(760, 420);
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setGeometry(8, 8, 744, 360);
  ListBox1->setSelectionMode(QAbstractItemView::NoSelection);
  // The view's own selection is off, and highlighting comes only from FItemIndex through the
  // delegate.
  ListBox1->setItemDelegate(new TLineDelegate(*this, Form.Settings().aktivfarbe, ListBox1));
  Button1 = new QPushButton("hoch", this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(8, 380, 75, 27);
  Button2 = new QPushButton("runter", this);
  Button2->setObjectName("Button2");
  Button2->setGeometry(90, 380, 75, 27);
  Button3 = new QPushButton("Datenbank entfernen", this);
  Button3->setObjectName("Button3");
  Button3->setGeometry(200, 380, 160, 27);

  connect(ListBox1, &QListWidget::clicked, this, [this] { Select(ListBox1->count() > 0 ? 0 : -1); });
  connect(Button1, &QPushButton::clicked, this, Guarded([this] { HochClick(); }));
  connect(Button2, &QPushButton::clicked, this, Guarded([this] { RunterClick(); }));
  connect(Button3, &QPushButton::clicked, this, Guarded([this] { EntfernenClick(); }));
}

void Tdbpruefform::showEvent(QShowEvent* Event) {
  Listboxfuellen();
  QDialog::showEvent(Event);
}

void Tdbpruefform::Listboxfuellen() {
  ListBox1->clear();
  // The current name follows the open file; with none open the name stays, so
  // that the program still remembers the catalogue it was given.
  const std::string open = FModule.ZDXDatabase1.DatabaseFileName();
  if (!open.empty()) FForm.Settings().letzteDatenbank = std::filesystem::path(open).filename().string();
  for (const TCatalogueGroup& group : FForm.CatalogueList().Groups()) {
    ListBox1->addItem(QString::fromStdString(group.Path));
    ListBox1->addItem(FServices.Files.FileExists(group.Path) ? kFound : kMissing);
    ListBox1->addItem(QString(47, '*'));
  }
  Select(ListBox1->count() > 0 ? 0 : -1);
}

void Tdbpruefform::Select(int Line) {
  FItemIndex = Line;
  // Select(-1) gives an empty path, so the caption is just "  - entfernen!".
  const std::string path = Line >= 0 ? ListBox1->item(Line)->text().toStdString() : std::string();
  const QString caption = QString::fromStdString(std::filesystem::path(path).filename().string()) + "  - entfernen!";
  Button3->setText(caption);
  // The width is 8 pixels per character: "a.zdx  - entfernen!" has 19 characters, so 152 pixels.
  Button3->resize(8 * static_cast<int>(caption.size()), Button3->height());
  // The delegate reads FItemIndex when painting, so the viewport is repainted here.
  ListBox1->viewport()->update();
}

void Tdbpruefform::HochClick() {
  if (FItemIndex < 0) return;
  // Wraps around to the last group. With four groups (12 lines) and row 0 selected, 0 - 3 is
  // negative, so row 9 is chosen.
  Select(FItemIndex - kGroupLines < 0 ? ListBox1->count() - kGroupLines : FItemIndex - kGroupLines);
}

void Tdbpruefform::RunterClick() {
  if (FItemIndex < 0) return;
  // Wraps around to the first group. From row 9 of 12, 9 + 3 reaches the count, so row 0 is
  // chosen.
  Select(FItemIndex + kGroupLines >= ListBox1->count() ? 0 : FItemIndex + kGroupLines);
}

void Tdbpruefform::EntfernenClick() {
  if (FItemIndex < 0) return;
  const std::string line = ListBox1->item(FItemIndex)->text().toStdString();
  const std::string open = FModule.ZDXDatabase1.DatabaseFileName();
  IPrompter& prompter = FServices.Prompter;
  // The path is compared as text first, then through SameFile, which is only asked when a database
  // is open.
  if (line == open || (!open.empty() && FServices.Files.SameFile(line, open))) {
    prompter.Information("Die aktive Datenbank kann nicht gelöscht werden!");
  } else if (prompter.ConfirmationOkCancel("Soll die Datenbank  \" " + line + " \"  wirklich entfernt werden?")) {
    // After removal the list is refilled, then CatalogueListChanged is called with the main
    // window's current name.
    FForm.CatalogueList().RemoveGroup(line);
    Listboxfuellen();
    FForm.CatalogueListChanged(FForm.CurrentName());
  }
  ListBox1->setFocus();
}
