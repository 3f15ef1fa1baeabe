/*
 * Swallows a key press whose text is a single ASCII character found in FilteredNameCharacters; all
 * other events pass on.
 */
#include "app/ui/NameKeyFilter.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "app/core/NamingRules.h"

void TNameKeyFilter::Install(QLineEdit* Edit) { Edit->installEventFilter(new TNameKeyFilter(Edit)); }

bool TNameKeyFilter::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress) {
    const QString text = static_cast<QKeyEvent*>(Event)->text();
    // Empty or longer texts and non-ASCII characters always pass.
    if (text.size() == 1 && text[0].unicode() < 128 &&
        FilteredNameCharacters.find(static_cast<char>(text[0].unicode())) != std::string_view::npos)
      return true;
  }
  return QObject::eventFilter(Watched, Event);
}
