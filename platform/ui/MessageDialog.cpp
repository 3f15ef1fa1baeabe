#include "platform/ui/MessageDialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <algorithm>
#include <cmath>

namespace {

constexpr int Margin = 7;
constexpr int IconSize = 32;

// Relative luminance as the WCAG contrast rule defines it, from 0 (black) to 1.
double Luminance(const QColor& Colour) {
  const auto channel = [](double Value) {
    return Value <= 0.03928 ? Value / 12.92 : std::pow((Value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(Colour.redF()) + 0.7152 * channel(Colour.greenF()) +
         0.0722 * channel(Colour.blueF());
}

// Text counts as readable from a contrast ratio of 3 (WCAG's bar for bold text).
bool IsReadableOn(const QColor& Text, const QColor& Background) {
  const double a = Luminance(Text) + 0.05;
  const double b = Luminance(Background) + 0.05;
  return std::max(a, b) / std::min(a, b) >= 3.0;
}

}  // namespace

TMessageDialog::TMessageDialog(const TMessageDialogOptions& Options, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("MessageDialog");
  setWindowTitle(Options.Caption);
  setModal(true);
  FSignal = Options.Signal;

  QStringList captions = Options.Buttons.mid(0, MaxButtons);
  if (captions.isEmpty()) captions << "&OK";
  const int n = static_cast<int>(captions.size());
  FDefBtn = Options.DefBtn < 1 || Options.DefBtn > n ? 1 : Options.DefBtn;
  FEsc = Options.Esc >= 1 && Options.Esc <= n ? Options.Esc : 0;

  const int iconWidth = Options.Icon.isNull() ? 0 : IconSize;
  if (iconWidth > 0) {
    FImage = new QLabel(this);
    FImage->setObjectName("Image");
    FImage->setPixmap(Options.Icon.pixmap(IconSize, IconSize));
    FImage->setGeometry(Margin, Margin + 4, IconSize, IconSize);
  }

  // The buttons first: their row decides the dialog's width.
  const QFontMetrics metrics(font());
  int left = Margin;
  int buttonHeight = 25;
  for (int i = 0; i < n; ++i) {
    auto* button = new QPushButton(captions[i], this);
    button->setObjectName(QString("Button%1").arg(i + 1));
    // Enter presses the button with the focus, as Tab moved it; the default
    // button has the focus when the dialog opens.
    button->setAutoDefault(true);
    const int width = metrics.horizontalAdvance(QString(captions[i]).remove('&')) + 10;
    buttonHeight = std::max(buttonHeight, button->sizeHint().height());
    button->resize(width, buttonHeight);
    button->move(left, 0);
    left += width + Margin;
    const int number = i + 1;
    connect(button, &QPushButton::clicked, this, [this, number] { done(number); });
    FButtons.append(button);
  }
  const int clientWidth = left;  // the last button's right edge plus 7

  FMessage = new QLabel(Options.Text, this);
  FMessage->setObjectName("Message");
  FMessage->setWordWrap(true);
  FMessage->setTextFormat(Qt::PlainText);
  QFont font = FMessage->font();
  font.setBold(Options.Bold);
  font.setItalic(Options.Italic);
  font.setUnderline(Options.Underline);
  FMessage->setFont(font);
  // A visual style paints the text in its own colour where the caller's would not
  // stand out from the style's background (black text on a dark style).
  QPalette palette = FMessage->palette();
  if (IsReadableOn(Options.TextColor, palette.color(QPalette::Window)))
    palette.setColor(QPalette::WindowText, Options.TextColor);
  FMessage->setPalette(palette);
  const int textLeft = iconWidth + 14;
  const int textWidth = std::max(clientWidth - iconWidth - 21, 1);
  const int textHeight = std::max(FMessage->heightForWidth(textWidth), IconSize);
  FMessage->setGeometry(textLeft, Margin + 4, textWidth, textHeight);

  const int buttonTop = Margin + 4 + std::max(textHeight, iconWidth) + 12;
  for (QPushButton* button : FButtons) button->move(button->x(), buttonTop);
  setFixedSize(clientWidth, buttonTop + buttonHeight + Margin + 4);

  FButtons[FDefBtn - 1]->setDefault(true);
  // Tab order from the default button onward, round to the ones before it.
  for (int k = 1; k < n; ++k) {
    setTabOrder(FButtons[(FDefBtn - 1 + k - 1) % n], FButtons[(FDefBtn - 1 + k) % n]);
  }
  if (Options.X < INT_MAX && Options.Y < INT_MAX) move(Options.X, Options.Y);
}

int TMessageDialog::Execute() {
  return exec();
}

void TMessageDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FButtons[FDefBtn - 1]->setFocus(Qt::OtherFocusReason);
  if (FSignal) QApplication::beep();
}

void TMessageDialog::keyPressEvent(QKeyEvent* Event) {
  // Escape is the cancel button's key only; the close box is how to answer 0.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    if (FEsc > 0) FButtons[FEsc - 1]->click();
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

int ShowMessageDialog(const TMessageDialogOptions& Options, QWidget* Parent) {
  TMessageDialog dialog(Options, Parent);
  return dialog.Execute();
}
