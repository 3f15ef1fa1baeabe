// The settings dialog "Einstellungen": the style list, the stripe check and the
// colour of the highlighted favourite button. Every change takes effect at once
// on the main window; OK and Cancel only close the dialog, and closing it
// re-applies the favourite highlight with the (possibly new) colour.
#pragma once

#include <QDialog>

class IPrompter;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TForm1;

class TEinstellform final : public QDialog {
  Q_OBJECT

 public:
  // Form and Prompter must outlive the dialog.
  TEinstellform(TForm1& Form, IPrompter& Prompter, QWidget* Parent = nullptr);

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  void ComboBox1Change(int Index);
  void CheckBox1Click(bool Checked);
  void FarbeClick();
  void ShowColour();

  TForm1& FForm;
  IPrompter& FPrompter;
  bool FFilling = false;
  QLabel* Label1;  // owned by the dialog, as every control below
  QComboBox* ComboBox1;
  QCheckBox* CheckBox1;
  QPushButton* Button1;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};
