#include "app/ui/pwunit.h"

#include <QByteArray>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cstddef>
#include <initializer_list>

#include "app/ui/PasswordField.h"

namespace {

constexpr const char* kLime = "background-color: #00ff00;";  // clLime
constexpr const char* kRed = "background-color: #ff0000;";   // clRed

QLineEdit* MakePasswordField(QWidget* Parent, const char* Name, int Top) {
  auto* edit = new QLineEdit(Parent);
  edit->setObjectName(Name);
  edit->setGeometry(150, Top, 180, 22);
  ShowAsStars(*edit);
  return edit;
}

}  // namespace

Tpwform::Tpwform(QWidget* Parent) : QDialog(Parent) {
  setObjectName("pwform");
  setWindowTitle("Password erstellen");
  setFixedSize(380, 210);

  // The file is encrypted with a 256-bit key (the creator's setting).
  Label1 = new QLabel("Info: Datenbankverschlüsselung nach Rijndael_256", this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(12, 8, 356, 16);
  Label1->setEnabled(false);

  Label2 = new QLabel("Der Schlüssel ist nicht Änderbar und nicht Wiederherstellbar!", this);
  Label2->setObjectName("Label2");
  Label2->setGeometry(12, 30, 356, 16);

  Label3 = new QLabel("Password:", this);
  Label3->setObjectName("Label3");
  Label3->setGeometry(12, 62, 130, 16);
  Edit1 = MakePasswordField(this, "Edit1", 58);

  Label4 = new QLabel("Password wiederholen:", this);
  Label4->setObjectName("Label4");
  Label4->setGeometry(12, 94, 136, 16);
  Edit2 = MakePasswordField(this, "Edit2", 90);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(338, 94, 14, 14);
  Panel1->setAutoFillBackground(true);
  Panel1->setStyleSheet(kRed);

  CheckBox1 = new QCheckBox("Datenbank unverschlüsselt erstellen (nicht empfohlen)", this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(12, 126, 356, 20);

  BitBtn1 = new QPushButton("Schließen", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(100, 168, 90, 27);
  BitBtn1->setDefault(true);

  Abbrechen = new QPushButton("Abbrechen", this);
  Abbrechen->setObjectName("Abbrechen");
  Abbrechen->setGeometry(200, 168, 90, 27);

  // Qt's fonts may be wider than the texts were laid out for: the labels before
  // the fields take what they need, the fields (with the indicator) move right
  // to keep a gap after the longer label, and the dialog grows until every full
  // line and the indicator show whole.
  constexpr int LabelGap = 8;
  int labelWidth = 0;
  for (QLabel* label : {Label3, Label4}) labelWidth = std::max(labelWidth, label->sizeHint().width());
  for (QLabel* label : {Label3, Label4}) label->resize(labelWidth, label->height());
  const int shift = std::max(0, Label3->x() + labelWidth + LabelGap - Edit1->x());
  for (QWidget* w : std::initializer_list<QWidget*>{Edit1, Edit2, Panel1}) w->move(w->x() + shift, w->y());
  int textWidth = std::max(356, Panel1->geometry().right() + 1 - Label1->x());
  for (QWidget* line : std::initializer_list<QWidget*>{Label1, Label2, CheckBox1})
    textWidth = std::max(textWidth, line->sizeHint().width());
  for (QWidget* line : std::initializer_list<QWidget*>{Label1, Label2, CheckBox1})
    line->resize(textWidth, line->height());
  setFixedSize(textWidth + 24, height());

  connect(Edit2, &QLineEdit::textChanged, this, [this] { Edit2Change(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { CloseClick(); });
  // Like the close box and Escape: the dialog is left without a key.
  connect(Abbrechen, &QPushButton::clicked, this, &QDialog::reject);
}

bool Tpwform::MayClose() const {
  if (CheckBox1->isChecked()) return true;
  return !Edit1->text().isEmpty() && Edit1->text() == Edit2->text();
}

void Tpwform::Edit2Change() {
  const bool same = !Edit2->text().isEmpty() && Edit1->text() == Edit2->text();
  Panel1->setStyleSheet(same ? kLime : kRed);
}

void Tpwform::ClearFields() {
  // setText (unlike clear) also drops the typed characters kept for undo.
  Edit1->setText(QString());
  Edit2->setText(QString());
}

void Tpwform::showEvent(QShowEvent* Event) {
  ClearFields();
  if (const QScreen* screen = this->screen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  Edit1->setFocus();
  QDialog::showEvent(Event);
}

void Tpwform::CloseClick() {
  if (MayClose()) accept();
}


std::optional<TCatalogueKey> Tpwform::AskKey() {
  const bool accepted = exec() == QDialog::Accepted;
  std::optional<TCatalogueKey> key;
  if (accepted) {
    key.emplace();
    key->Unencrypted = CheckBox1->isChecked();
    if (!key->Unencrypted) {
      const QByteArray utf8 = Edit1->text().toUtf8();
      key->Password.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
  }
  ClearFields();
  return key;
}
