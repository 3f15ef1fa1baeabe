/*
 * Builds each named style from five hex colours: PaletteOf derives a full palette from them and
 * StyleSheetOf a tooltip and group-box rule. SetStyle resolves a name through FindStyle, installs
 * one Fusion style on the first successful call, then sets the palette and sheet. The plain name
 * takes Fusion's standard palette and an empty sheet. The list of names is the table's plus the
 * plain name, sorted without regard to case.
 */
#include "platform/ui/StyleManager.h"

#include <QApplication>
#include <QColor>
#include <QMessageBox>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <iterator>

namespace {

// A style's colours; the palette and the style sheet are made from them.
struct TStyleColours {
  const char* Name;
  // Colours as "#rrggbb" strings, parsed by QColor in PaletteOf and put into the sheet as they
  // stand.
  const char* Window;
  const char* Base;
  const char* Text;
  const char* Button;
  const char* Highlight;
};

// Not in Styles; StyleNames adds it and SetStyle treats it on its own.
constexpr const char* PlainStyleName = "Windows";

constexpr TStyleColours Styles[] = {
    {"Amakrits", "#3b3230", "#2b2422", "#e8dcd0", "#4a3e3a", "#c8661e"},
    {"Amethyst Kamri", "#e6e0ee", "#f7f4fa", "#2a1f3a", "#d8cfe6", "#7b4fa8"},
    {"Aqua Graphite", "#3a3d40", "#2c2f31", "#e0e4e8", "#46494c", "#3aa7c8"},
    {"Aqua Light Slate", "#dfe5ea", "#f5f8fa", "#1f2a33", "#cfd8df", "#2fa4c4"},
    {"Auric", "#2d2a26", "#1f1d1a", "#e9e2d0", "#3b3730", "#c9a227"},
    {"Carbon", "#2b2b2b", "#1e1e1e", "#dcdcdc", "#3a3a3a", "#5a8dc8"},
    {"Charcoal Dark Slate", "#33393d", "#262b2e", "#d6dde2", "#40474c", "#6b8fa3"},
    {"Cobalt XEMedia", "#1f3150", "#172640", "#dbe6f5", "#2a4068", "#3d7fd6"},
    {"Cyan Dusk", "#2a3a44", "#1f2c34", "#d9eef2", "#354a56", "#1fb3c9"},
    {"Cyan Night", "#1b2630", "#121a21", "#cfe9ef", "#24333f", "#16a6bf"},
    {"Emerald Light Slate", "#dde6e2", "#f4f8f6", "#1d2d26", "#cddad4", "#2e9e6a"},
    {"Golden Graphite", "#38362f", "#2a2823", "#e6dfc8", "#45423a", "#d4a52a"},
    {"Iceberg Classico", "#e4ecf2", "#ffffff", "#1c2833", "#d4e0ea", "#4f8fc0"},
    {"Lavender Classico", "#e9e4f0", "#ffffff", "#2b2438", "#dcd4e8", "#8a6cc0"},
    {"Luna", "#ece9d8", "#ffffff", "#000000", "#ece9d8", "#316ac5"},
    {"Obsidian", "#202326", "#16181a", "#d0d4d8", "#2c3034", "#4a7bb0"},
    {"Ruby Graphite", "#3a3536", "#2a2627", "#e6dcdc", "#474142", "#b8323f"},
    {"Sapphire Kamri", "#dfe4f0", "#f6f8fc", "#1a2238", "#cfd6e8", "#2f5fb8"},
    {"Silver", "#e3e3e3", "#ffffff", "#1e1e1e", "#d5d5d5", "#7a8fa8"},
    {"Slate Classico", "#d9dde1", "#f4f6f8", "#1f252b", "#c9ced4", "#5d7488"},
    {"Smokey Quartz Kamri", "#4a4542", "#3a3634", "#e8e2dc", "#57514e", "#b09a7a"},
    {"Turquoise Gray", "#d8dcdc", "#f2f4f4", "#1f2626", "#c8cece", "#1f9e9a"},
};

QPalette PaletteOf(const TStyleColours& Style) {
  const QColor window(Style.Window), base(Style.Base), text(Style.Text), button(Style.Button),
      highlight(Style.Highlight);
  // HSL lightness runs 0 to 255, so a window colour below the middle counts as dark: Auric's
  // "#2d2a26" gives about 41 (dark), Luna's "#ece9d8" about 226 (light).
  const bool dark = window.lightness() < 128;
  QPalette palette;
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  // Derived shades move away from the window colour: lighter on dark styles, darker on light ones.
  palette.setColor(QPalette::AlternateBase, dark ? base.lighter(125) : base.darker(106));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, Qt::red);
  palette.setColor(QPalette::ToolTipBase, button);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, dark ? text.darker(160) : text.lighter(250));
  palette.setColor(QPalette::Highlight, highlight);
  // Selected text is white on a highlight with lightness below 150 and black on a lighter one.
  palette.setColor(QPalette::HighlightedText,
                   highlight.lightness() < 150 ? QColor(Qt::white) : QColor(Qt::black));
  palette.setColor(QPalette::Link, dark ? highlight.lighter(130) : highlight.darker(120));
  palette.setColor(QPalette::Light, button.lighter(150));
  palette.setColor(QPalette::Midlight, button.lighter(120));
  palette.setColor(QPalette::Mid, button.darker(130));
  palette.setColor(QPalette::Dark, button.darker(170));
  palette.setColor(QPalette::Shadow, Qt::black);
  // Disabled text in all three text roles is dimmed toward the background in the same way.
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, dark ? text.darker(170) : text.lighter(300));
  }
  return palette;
}

QString StyleSheetOf(const TStyleColours& Style) {
  // %3 appears twice; arg with three strings fills %1 with Text, %2 with Button and every %3 with
  // Highlight.
  return QString(
             "QToolTip { color: %1; background-color: %2; border: 1px solid %3; }\n"
             "QGroupBox::title { color: %3; }\n")
      .arg(Style.Text, Style.Button, Style.Highlight);
}

}  // namespace

TStyleManager& TStyleManager::Instance() {
  static TStyleManager manager;
  return manager;
}

QStringList TStyleManager::StyleNames() const {
  QStringList names;
  for (const TStyleColours& style : Styles) names << style.Name;
  names << PlainStyleName;
  names.sort(Qt::CaseInsensitive);
  return names;
}

QString TStyleManager::FindStyle(const QString& Name) const {
  // Returns the list's own spelling, so "auric" comes back as "Auric"; an empty result means not
  // found.
  for (const QString& name : StyleNames()) {
    if (name.compare(Name, Qt::CaseInsensitive) == 0) return name;
  }
  return {};
}

bool TStyleManager::SetStyle(const QString& Name) {
  const QString found = FindStyle(Name);
  // OnError takes the place of the box; either way the current style, palette and sheet stay as
  // they were.
  if (found.isEmpty()) {
    const QString message = QString("Stil '%1' nicht gefunden").arg(Name);
    if (OnError) {
      OnError(message);
    } else {
      QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), message,
                      QMessageBox::Ok, QApplication::activeWindow());
      box.setObjectName("StyleError");
      box.exec();
    }
    return false;
  }
  // The application owns the style; a new application object needs a new one.
  if (!FFusion) {
    // The QPointer turns null when the application deletes the style, so the next call creates and
    // installs a fresh one.
    FFusion = QStyleFactory::create("Fusion");
    QApplication::setStyle(FFusion);
  }
  if (found == PlainStyleName) {
    QApplication::setPalette(FFusion->standardPalette());
    qApp->setStyleSheet(QString());
  } else {
    // The loop does not stop at the match; the names in Styles are distinct, so only one entry
    // applies.
    for (const TStyleColours& style : Styles) {
      if (found != style.Name) continue;
      QApplication::setPalette(PaletteOf(style));
      qApp->setStyleSheet(StyleSheetOf(style));
    }
  }
  // Set only after a successful apply, so ActiveStyleName keeps the previous name when a lookup
  // fails.
  FActive = found;
  return true;
}
