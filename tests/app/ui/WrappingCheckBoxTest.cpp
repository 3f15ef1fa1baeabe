// The wrapping check box: a caption that fits stays one line; one that does not
// breaks at its longest inner run of blanks (never at a leading one, never at a
// single blank), and every line drawn fits the box.
#include "platform/ui/WrappingCheckBox.h"

#include <gtest/gtest.h>

#include <QTest>

#include "TextFits.h"

namespace {

TEST(WrappingCheckBoxTest, ATooWideCaptionBreaksAtItsLongestRunOfBlanks) {
  const QString spaced = QStringLiteral("   Eins  Zwei     Drei und Vier");
  const struct {
    const char* Case;
    QString Text;
    bool Narrow;
    QString Shown;
  } cases[] = {
      {"fits", spaced, false, spaced},
      {"too wide", spaced, true, QStringLiteral("   Eins  Zwei\nDrei und Vier")},
      {"no run inside", QStringLiteral("   Eins Zwei Drei und Vier"), true, QStringLiteral("   Eins Zwei Drei und Vier")},
      {"run at the end only", QStringLiteral("Eins Zwei Drei und Vier     "), true,
       QStringLiteral("Eins Zwei Drei und Vier     ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    TWrappingCheckBox box(c.Text);
    const int single = box.fontMetrics().horizontalAdvance(c.Text);
    const int beside = box.width() - box.TextRect().width();
    box.resize(beside + (c.Narrow ? single * 2 / 3 : single + 10), 3 * box.fontMetrics().height() + 6);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.ShownText(), c.Shown);
    EXPECT_EQ(apptest::TextCutOff(box), "");
    // The caption's lines take clicks as the indicator does.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.width() - 3, box.height() - 3));
    EXPECT_TRUE(box.isChecked());
  }
}

}  // namespace
