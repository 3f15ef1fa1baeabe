// A modal question with up to nine buttons captioned by the caller; it answers
// the 1-based number of the pressed button, or 0 when it was closed another way
// (its close box). Escape presses the cancel button (Options.Esc) and nothing
// when there is none; the default button (Options.DefBtn) has the focus and the
// tab order runs from it onward, round to the buttons before it; Enter presses
// the button with the focus.
//
// The buttons stand in one row from the left, each as wide as its caption plus
// 10 pixels, 7 pixels apart; the dialog is as wide as the row plus 7.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <climits>

class QLabel;
class QPushButton;

struct TMessageDialogOptions {
  // Both below INT_MAX: the dialog's top-left corner on the screen; else the
  // window system places it.
  int X = INT_MAX;
  int Y = INT_MAX;
  QString Caption;
  QString Text;
  QColor TextColor = Qt::black;
  bool Bold = true;
  bool Italic = false;
  bool Underline = false;
  // Captions after the ninth are dropped; none at all gives one "&OK".
  QStringList Buttons;
  QIcon Icon;  // none: no image, the text starts at the left
  // 1-based; 0 or beyond the last button is taken as 1.
  int DefBtn = 1;
  // 1-based cancel button; 0 or beyond the last: Escape presses nothing.
  int Esc = 0;
  bool Signal = false;  // beep when shown
};

class TMessageDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int MaxButtons = 9;

  explicit TMessageDialog(const TMessageDialogOptions& Options, QWidget* Parent = nullptr);

  // The buttons in their order (object names "Button1" ...).
  const QList<QPushButton*>& Buttons() const { return FButtons; }
  int DefaultButton() const { return FDefBtn; }
  int CancelButton() const { return FEsc; }

  // Shows the dialog modally; the number of the pressed button, 0 for none.
  int Execute();

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  QLabel* FImage = nullptr;  // owned by the dialog, as every control below
  QLabel* FMessage = nullptr;
  QList<QPushButton*> FButtons;
  int FDefBtn = 1;
  int FEsc = 0;
  bool FSignal = false;
};

// TMessageDialog(Options, Parent).Execute().
int ShowMessageDialog(const TMessageDialogOptions& Options, QWidget* Parent = nullptr);
