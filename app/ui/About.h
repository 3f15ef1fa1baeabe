// The about box "Info": the program icon, the product name, the version text and
// an "OK" button that has the focus when the box shows.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutBox final : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* Parent = nullptr);

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  QLabel* ProgramIcon;  // owned by the dialog, as every control below
  QLabel* ProductName;
  QLabel* Version;
  QPushButton* OKButton;
};
