// The program's visual styles: each named style is a palette and a small style
// sheet on Qt's Fusion style; "Windows" is Fusion's own look. A style is applied
// by name, compared without regard to case; a name that is not available leaves
// the current style in place and reports "Stil '<name>' nicht gefunden" through
// OnError (by default an error box).
//
// One manager serves the whole program (Instance); it works on the QApplication
// and so only in the GUI thread.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QStyle;

class TStyleManager {
 public:
  static constexpr const char* DefaultStyleName = "Auric";

  static TStyleManager& Instance();

  // Every available name, sorted, "Windows" among them.
  QStringList StyleNames() const;
  // The name as the manager spells it, or empty when Name is not available.
  QString FindStyle(const QString& Name) const;
  // The name of the style applied last (empty before the first).
  QString ActiveStyleName() const { return FActive; }

  // Applies Name; false (and the error reported) when it is not available.
  bool SetStyle(const QString& Name);

  // Told of a name that is not available, with the message; replaces the box.
  std::function<void(const QString& Message)> OnError;

 private:
  TStyleManager() = default;
  QString FActive;
  QPointer<QStyle> FFusion;  // the application's style, once set
};
