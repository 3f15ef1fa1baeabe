// The default exception box: an exception thrown in a guarded slot or an
// unguarded timer reaches the access UI's error box through the application
// object, and the event loop goes on delivering. And the pause of a window's stay-on-top flag while
// a modal window shows.
#include "app/ui/DefaultExceptionBox.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <stdexcept>
#include <string>

#include "QtTestSupport.h"
#include "app/ui/AppAccessUI.h"
#include "engine/access/base/ZDXAccessUI.h"
#include "engine/foundation/ZDXExcept.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/GuardedApplication.h"
#include "platform/ui/StayOnTopPause.h"

namespace {

using apptest::TModalAnswerer;
using apptest::WaitUntil;

// Answers every error box with OK and keeps its text.
struct TErrorBoxes {
  std::vector<std::string> Texts;
  TModalAnswerer Answerer{[this](QWidget& w) {
    auto* box = qobject_cast<QMessageBox*>(&w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Error");
    Texts.push_back(box->text().toStdString());
    box->button(QMessageBox::Ok)->click();
  }};
};

TEST(DefaultExceptionBox, ExceptionInSlotIsShownAndTheLoopGoesOn) {
  TAppAccessUI ui;
  TZDXScopedAccessUI installed(ui);
  struct Case {
    const char* Name;
    std::function<void()> Throw;
    const char* Shown;  // nullptr: no box
  };
  const Case cases[] = {
      {"engine error", [] { throw EZDXException(20199, "Problem occured"); },
       "Problem occured - Native error: 20199"},
      {"standard error", [] { throw std::runtime_error("kaputt"); }, "kaputt"},
      {"silent abort", [] { throw rtl::EAbort(); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TErrorBoxes boxes;
    QWidget window;
    auto* button = new QPushButton("Los", &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, Guarded([&] {
                       ++clicks;
                       c.Throw();
                     }));
    window.show();
    QTest::mouseClick(button, Qt::LeftButton);
    // A later event of the loop is still delivered, and so is a second click.
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    ASSERT_TRUE(WaitUntil([&] { return timerRan; }));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(clicks, 2);
    if (c.Shown != nullptr) {
      EXPECT_EQ(boxes.Texts, std::vector<std::string>(2, c.Shown));
    } else {
      EXPECT_TRUE(boxes.Texts.empty());
    }
  }
}

// A guarded slot gets the signal's arguments when it takes them.
TEST(DefaultExceptionBox, GuardedSlotGetsTheSignalsArguments) {
  TAppAccessUI ui;
  TZDXScopedAccessUI installed(ui);
  TErrorBoxes boxes;
  QPushButton button("Umschalten");
  button.setCheckable(true);
  std::vector<bool> seen;
  QObject::connect(&button, &QPushButton::toggled, Guarded([&](bool On) {
    seen.push_back(On);
    if (On) throw std::runtime_error("eingeschaltet");
  }));
  button.show();
  QTest::mouseClick(&button, Qt::LeftButton);
  QTest::mouseClick(&button, Qt::LeftButton);
  QTest::qWait(20);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_EQ(boxes.Texts, std::vector<std::string>{"eingeschaltet"});
}

// A handler left unguarded: the exception reaches the application's notify,
// from a timer delivered by the event loop itself (not by a test's call).
TEST(DefaultExceptionBox, ExceptionInTimerOfTheEventLoop) {
  TAppAccessUI ui;
  TZDXScopedAccessUI installed(ui);
  TErrorBoxes boxes;
  QTimer::singleShot(0, [] { throw std::runtime_error("im Zeitgeber"); });
  bool later = false;
  QTimer::singleShot(10, [&] { later = true; });
  ASSERT_TRUE(WaitUntil([&] { return later && !boxes.Texts.empty(); }));
  EXPECT_EQ(boxes.Texts, std::vector<std::string>{"im Zeitgeber"});
}

TEST(StayOnTopPause, TakesTheFlagForItsLifetime) {
  struct Case {
    bool Flag, OnTop, Inside;
  };
  for (const Case c :
       {Case{true, true, false}, Case{true, false, true}, Case{false, true, false}}) {
    SCOPED_TRACE(std::to_string(c.Flag) + std::to_string(c.OnTop));
    QWidget window;
    window.setWindowFlag(Qt::WindowStaysOnTopHint, c.Flag);
    window.move(40, 50);
    window.show();
    const QPoint place = window.pos();
    {
      TStayOnTopPause pause(&window, c.OnTop);
      EXPECT_EQ(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.Inside);
      EXPECT_TRUE(window.isVisible());
    }
    EXPECT_EQ(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.Flag);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.pos(), place);
  }
  // An exception inside gives the flag back all the same; no window is no pause.
  QWidget window;
  window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  try {
    TStayOnTopPause pause(&window, true);
    throw std::runtime_error("dialog failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  TStayOnTopPause none(nullptr, true);
}

}  // namespace
