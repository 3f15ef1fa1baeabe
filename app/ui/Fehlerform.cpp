/*
 * Builds the consistency dialog at fixed coordinates and drives the two checks and two repairs of
 * the app layer. Each button handler clears or extends the report, then hands its work to Run,
 * which disables the other controls and passes Progress as the callback the work calls between
 * items; Progress moves the bar, lets Qt handle pending events and reports a cancel. A check's
 * findings are kept in FMissing or FUnlinked only when the check finished with results, and the
 * matching repair uses them up and clears them.
 */
#include "app/ui/Fehlerform.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include "app/core/AppServices.h"
#include "app/core/Categories.h"
#include "app/core/ConsistencyRepair.h"
#include "app/ui/QtDate.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/GuardedApplication.h"

namespace {

constexpr int kWidth = 1000;
// Pending events go to Qt at most this often while work runs: often enough for
// the bar to move and "Abbrechen" to answer within a fifth of a second.
constexpr qint64 kEventsEveryMs = 40;

QPushButton* Button(QWidget* Parent, const char* Name, const char* Caption, QRect Place) {
  auto* button = new QPushButton(QString::fromUtf8(Caption), Parent);
  button->setObjectName(Name);
  button->setGeometry(Place);
  return button;
}

}  // namespace

TFehlerform::TFehlerform(TDataModule1& Module, TAppServices& Services, std::function<std::string()> DocumentFolder,
                         QWidget* Parent)
    : QDialog(Parent), FModule(Module), FServices(Services), FDocumentFolder(std::move(DocumentFolder)) {
  setObjectName("Fehlerform");
  setWindowTitle("Kontrolle Dateien + Zuordnung");
  setFixedSize(kWidth, ShortHeight);
  Panel3 = new QLabel("Warten auf Start", this);
  Panel3->setObjectName("Panel3");
  Panel3->setGeometry(8, 8, kWidth - 16, 32);
  Panel3->setAlignment(Qt::AlignCenter);
  Panel3->setFrameShape(QFrame::Panel);
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setGeometry(8, 48, kWidth - 16, 500);
  ListBox1->setUniformItemSizes(true);
  ListBox1->setStyleSheet("QListWidget::item { height: 20px; }");
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setGeometry(8, 556, kWidth - 16, 18);
  // A 0..1 range with value 0 shows an empty bar until a run sets the real maximum.
  ProgressBar1->setRange(0, 1);
  ProgressBar1->setValue(0);
  Button1 = Button(this, "Button1", "Start Check  \"Verknüpfungen mit fehlende Dateien\"", {8, 582, 488, 30});
  Button2 = Button(this, "Button2", "Start Check  \"vorhandene Datei ohne Verknüpfung\"", {504, 582, 488, 30});
  Button3 = Button(this, "Button3", "Fehlerhafte Verknüpungen Löschen", {8, 618, 488, 30});
  Button4 = Button(this, "Button4", "Fehlende Verknüpungen Erstellen", {504, 618, 488, 30});
  CheckBox1 = new QCheckBox("Importdatum = Datum der Dokumenten-Erstellung", this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(504, 654, 400, 22);
  DateTimePicker1 = new QDateEdit(this);
  DateTimePicker1->setObjectName("DateTimePicker1");
  DateTimePicker1->setDisplayFormat("dd.MM.yyyy");
  DateTimePicker1->setCalendarPopup(true);
  DateTimePicker1->setGeometry(504, 684, 160, 26);
  CancelButton = Button(this, "CancelButton", "Abbrechen", {8, 654, 160, 30});
  CancelButton->setEnabled(false);
  CloseButton = Button(this, "CloseButton", "Schließen", {kWidth - 168, 654, 160, 30});

  // toggled also fires on the setChecked in showEvent when the box was unchecked, which restores
  // the short height and hides the picker.
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
  connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
  connect(Button2, &QPushButton::clicked, this, Guarded([this] { Button2Click(); }));
  connect(Button3, &QPushButton::clicked, this, Guarded([this] { Button3Click(); }));
  connect(Button4, &QPushButton::clicked, this, Guarded([this] { Button4Click(); }));
  // Only sets the flag; the running work sees it at its next Progress call.
  connect(CancelButton, &QPushButton::clicked, this, [this] { FCancelled = true; });
  connect(CloseButton, &QPushButton::clicked, this, &TFehlerform::reject);
}

void TFehlerform::showEvent(QShowEvent* Event) {
  DateTimePicker1->setDate(QDateOf(FServices.Clock.Today()));
  ListBox1->clear();
  FMissing.clear();
  FUnlinked.clear();
  Panel3->setText("Warten auf Start");
  Button3->hide();
  Button4->hide();
  CheckBox1->setChecked(true);
  CheckBox1->hide();
  setFixedHeight(ShortHeight);
  DateTimePicker1->hide();
  QDialog::showEvent(Event);
}

void TFehlerform::reject() {
  // While work runs, Escape and reject become a cancel, and the dialog stays open until the work
  // has returned.
  if (FRunning) {
    FCancelled = true;
    return;
  }
  QDialog::reject();
}

void TFehlerform::closeEvent(QCloseEvent* Event) {
  // The title bar's close is handled the same way: the event is ignored and the work is asked to
  // stop.
  if (FRunning) {
    FCancelled = true;
    Event->ignore();
    return;
  }
  QDialog::closeEvent(Event);
}

void TFehlerform::CheckBox1Click() {
  const bool fileDates = CheckBox1->isChecked();
  setFixedHeight(fileDates ? ShortHeight : TallHeight);
  DateTimePicker1->setVisible(!fileDates);
}

void TFehlerform::Run(const std::function<void(const app::TCheckProgress&)>& Work) {
  const std::vector<QWidget*> controls = {Button1, Button2, Button3, Button4, CheckBox1, DateTimePicker1, CloseButton};
  // Only the controls enabled now are disabled and later re-enabled, so any control that was
  // already disabled stays disabled afterwards.
  std::vector<QWidget*> enabled;
  for (QWidget* control : controls)
    if (control->isEnabled()) enabled.push_back(control);
  for (QWidget* control : enabled) control->setEnabled(false);
  CancelButton->setEnabled(true);
  FRunning = true;
  FCancelled = false;
  // -1 makes the first Progress call hand events to Qt at once.
  FLastEvents = -1;
  // The destructor resets the running state, the buttons and the bar even when Work throws.
  struct TRestore {
    TFehlerform& Form;
    std::vector<QWidget*>& Enabled;
    ~TRestore() {
      Form.FRunning = false;
      Form.CancelButton->setEnabled(false);
      for (QWidget* control : Enabled) control->setEnabled(true);
      Form.ProgressBar1->setValue(0);
    }
  } restore{*this, enabled};
  Work([this](int Position, int Maximum) { return Progress(Position, Maximum); });
}

bool TFehlerform::Progress(int Position, int Maximum) {
  // The maximum is raised to at least 1 because a 0..0 range would turn the bar into a busy
  // indicator; Maximum 0 gives 0..1.
  if (ProgressBar1->maximum() != std::max(Maximum, 1)) ProgressBar1->setRange(0, std::max(Maximum, 1));
  // Position is clipped to the maximum: position 7 of 5 shows 5.
  ProgressBar1->setValue(std::min(Position, ProgressBar1->maximum()));
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Events go to Qt at most every 40 ms: 1000 calls of 1 ms each hand them over about 25 times.
  if (FLastEvents < 0 || now - FLastEvents >= kEventsEveryMs) {
    FLastEvents = now;
    QCoreApplication::processEvents();
  }
  return !FCancelled;
}

void TFehlerform::Begin(const char* Title) {
  Panel3->setText(QString::fromUtf8(Title));
  ListBox1->clear();
  Button3->hide();
  Button4->hide();
  // Dropping the old findings keeps a repair from acting on the results of an earlier check.
  FMissing.clear();
  FUnlinked.clear();
}

void TFehlerform::Append(const app::TReportLines& Lines) {
  for (const std::string& line : Lines) ListBox1->addItem(QString::fromStdString(line));
}

void TFehlerform::ScrollToEnd(bool LastAtTop) {
  if (ListBox1->count() == 0) return;
  ListBox1->scrollToItem(ListBox1->item(ListBox1->count() - 1),
                         LastAtTop ? QAbstractItemView::PositionAtTop : QAbstractItemView::PositionAtBottom);
}

void TFehlerform::Button1Click() {
  Begin("Verknüpfungen ohne vorhandene Datei");
  app::TMissingFilesCheck check;
  Run([&](const app::TCheckProgress& Progress) {
    check = app::FehlendeDateienPruefen(FModule, FServices.Files, FDocumentFolder(), Progress);
  });
  // With no document folder the report stays empty under its title.
  if (check.Status == app::TCheckStatus::FolderMissing) {
    FServices.Prompter.Warning(app::DocumentFolderMissingText);
    return;
  }
  Append(app::MissingFilesReport(check));
  // Findings are kept only from a finished check, so a cancelled check shows its partial report
  // but offers no repair.
  if (check.Status == app::TCheckStatus::Done && !check.Findings.empty()) {
    FMissing = std::move(check.Findings);
    Button3->show();
  }
  ScrollToEnd(true);
}

void TFehlerform::Button2Click() {
  Begin("Dateien im Dokumenten Ordner ohne Verknüpfung");
  app::TUnlinkedFilesCheck check;
  Run([&](const app::TCheckProgress& Progress) {
    check = app::DateienOhneEintragPruefen(FModule, FServices.Files, FDocumentFolder(), Progress);
  });
  if (check.Status == app::TCheckStatus::FolderMissing) {
    FServices.Prompter.Warning(app::DocumentFolderMissingText);
    return;
  }
  Append(app::UnlinkedFilesReport(check));
  // Button4 and the date choice show only when there is something to link.
  const bool found = check.Status == app::TCheckStatus::Done && !check.Findings.empty();
  if (found) FUnlinked = std::move(check.Findings);
  Button4->setVisible(found);
  CheckBox1->setVisible(found);
  ScrollToEnd(false);
}

void TFehlerform::Button3Click() {
  // Declining the question keeps the findings and the button.
  if (!FServices.Prompter.ConfirmationOkCancel(app::DeleteQuestion)) return;
  app::TRepair repair;
  Run([&](const app::TCheckProgress& Progress) {
    repair = app::FehlerhafteVerknuepfungenLoeschen(FModule, FServices.Files, FDocumentFolder(), FMissing, Progress);
  });
  // When the folder is gone, the findings and Button3 stay, so the repair can be tried again.
  if (repair.Status == app::TCheckStatus::FolderMissing) {
    FServices.Prompter.Warning(app::DocumentFolderMissingText);
    return;
  }
  // After a run, finished or cancelled, the findings are spent; a new check is needed for whatever
  // is left.
  Button3->hide();
  FMissing.clear();
  Append(app::DeletedReport(repair.Changed, repair.Status == app::TCheckStatus::Cancelled));
  FServices.Prompter.Information(app::DeletedText(repair.Changed));
  ScrollToEnd(false);
}

void TFehlerform::Button4Click() {
  if (!FServices.Prompter.ConfirmationOkCancel(app::CreateQuestion)) return;
  // The date choice is fixed before the run, from CheckBox1, the picker and today's date.
  const app::TEntryDate date{CheckBox1->isChecked(), DateOfQDate(DateTimePicker1->date()),
                             FServices.Clock.Today()};
  app::TRepair repair;
  Run([&](const app::TCheckProgress& Progress) {
    repair = app::FehlendeVerknuepfungenErstellen(FModule, FServices.Files, FUnlinked, date, Progress);
  });
  Button4->hide();
  FUnlinked.clear();
  Append(app::CreatedReport(repair.Changed, repair.TooLong, repair.Status == app::TCheckStatus::Cancelled));
  FServices.Prompter.Information(app::CreatedText(repair.Changed));
  ScrollToEnd(false);
}
