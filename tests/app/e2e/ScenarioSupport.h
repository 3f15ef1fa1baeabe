// What the scenario of a user's day needs beside the program: the screenshots
// it leaves, the answers to the modal windows it expects, and finding the
// program's windows and controls by their names.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/ui/QtTestSupport.h"

namespace apptest {

// Numbered PNGs of windows in the folder PAPYRANT_SCREENSHOTS names (else
// "screenshots" in the working folder), with an index file "index.txt" that
// says what each shows. Earlier pictures there are removed first.
class TScreenshots {
 public:
  TScreenshots() {
    const char* dir = std::getenv("PAPYRANT_SCREENSHOTS");
    FFolder = dir != nullptr && *dir != '\0' ? dir : "screenshots";
    std::filesystem::create_directories(FFolder);
    for (const auto& entry : std::filesystem::directory_iterator(FFolder)) {
      if (entry.path().extension() == ".png") std::filesystem::remove(entry.path());
    }
    FIndex.open(FFolder / "index.txt", std::ios::trunc);
  }
  const std::filesystem::path& Folder() const { return FFolder; }

  // Saves Window as the next picture, described by What.
  void Take(QWidget& Window, const std::string& Name, const std::string& What) {
    QApplication::processEvents();
    char number[8];
    std::snprintf(number, sizeof number, "%02d", ++FCount);
    const std::string file = std::string(number) + "-" + Name + ".png";
    EXPECT_TRUE(Window.grab().save(QString::fromStdString((FFolder / file).string()))) << file;
    FIndex << file << "  " << What << "\n";
    FIndex.flush();
  }

 private:
  std::filesystem::path FFolder;
  std::ofstream FIndex;
  int FCount = 0;
};

// Answers the modal windows that open, in order, each by the next answer given;
// the answer must close its window. A window nobody expected fails the test and
// is closed, so the scenario never waits on one.
class TModalScript {
 public:
  using TAnswer = std::function<void(QDialog&)>;

  TModalScript() {
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start(10);
  }
  ~TModalScript() {
    for (const TExpected& left : FExpected) ADD_FAILURE() << "expected window not shown: " << left.Title;
  }

  // The next modal window's title must contain Title.
  void Expect(std::string Title, TAnswer Answer) { FExpected.push_back({std::move(Title), std::move(Answer)}); }
  bool Done() const { return FExpected.empty(); }

 private:
  struct TExpected {
    std::string Title;
    TAnswer Answer;
  };

  // Forgets the window answered last once it hides, so that its next showing
  // (the same dialog object, shown again) is answered too.
  class THideWatch final : public QObject {
   public:
    explicit THideWatch(QPointer<QDialog>& Last) : FLast(Last) {}
    bool eventFilter(QObject* Watched, QEvent* Event) override {
      if (Event->type() == QEvent::Hide && Watched == FLast.data()) FLast = nullptr;
      return false;
    }

   private:
    QPointer<QDialog>& FLast;
  };

  void Poll() {
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (modal == nullptr || modal == FLast || !modal->isVisible()) return;
    FLast = modal;
    modal->installEventFilter(&FWatch);
    const std::string title = modal->windowTitle().toStdString();
    if (FExpected.empty() || title.find(FExpected.front().Title) == std::string::npos) {
      ADD_FAILURE() << "unexpected window: " << title
                    << (FExpected.empty() ? std::string() : " (expected " + FExpected.front().Title + ")");
      modal->done(QDialog::Rejected);
      return;
    }
    TAnswer answer = std::move(FExpected.front().Answer);
    FExpected.pop_front();
    answer(*modal);
  }

  std::deque<TExpected> FExpected;
  QTimer FTimer;
  QPointer<QDialog> FLast;
  THideWatch FWatch{FLast};
};

// The top-level window named Name, or nullptr.
inline QWidget* TopLevel(const char* Name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String(Name)) return w;
  }
  return nullptr;
}

template <typename T = QWidget>
T* Control(QObject& Window, const char* Name) {
  T* c = Window.findChild<T*>(QLatin1String(Name));
  EXPECT_NE(c, nullptr) << Name;
  return c;
}

inline void Type(QObject& Window, const char* Field, const QString& Text) {
  auto* edit = Control<QLineEdit>(Window, Field);
  edit->clear();
  QTest::keyClicks(edit, Text);
}

inline void Press(QObject& Window, const char* Button) {
  QTest::mouseClick(Control<QAbstractButton>(Window, Button), Qt::LeftButton);
}

// Runs the menu item Name of Window (as a click on it would).
inline void Menu(QObject& Window, const char* Name) {
  QAction* item = Control<QAction>(Window, Name);
  ASSERT_TRUE(item->isEnabled()) << Name;
  item->trigger();
}

}  // namespace apptest
