/*
 * Checks NormaliseMyDLG and the scripted fake prompter. NormaliseMyDLG trims a custom-button
 * request to what can be shown. The fake is given its expected boxes in order with Expect or
 * ExpectMyDLG before the code asks anything, and each box then shown uses up the next expectation.
 * A box of the wrong kind, a text without the expected part, an unforeseen box or an expectation
 * left at the end each raise a non-fatal failure, which EXPECT_NONFATAL_FAILURE from gtest-spi.h
 * catches and matches by message.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/Prompter.h"
#include "app/support/FakePrompter.h"

namespace {

// Captions "B1" to "B<Count>"; a Count of 0 gives an empty list for the no-caption case.
std::vector<std::string> Captions(int Count) {
  std::vector<std::string> captions;
  for (int i = 1; i <= Count; ++i) captions.push_back("B" + std::to_string(i));
  return captions;
}

TEST(PrompterTest, MyDLGRequestIsNormalised) {
  struct Case {
    int Buttons, DefBtn, EscBtn;
    std::size_t WantButtons;
    int WantDef, WantEsc;
  };
  // Columns: captions given, default, escape, then the expected button count, default and escape.
  // With 11 captions only nine remain, so default 10 falls back to 1 while escape 11 becomes 0.
  const Case cases[] = {
      {3, 4, 2, 3, 1, 2},   // the start's question: defbtn 4 of 3 falls back to 1
      {3, 0, 0, 3, 1, 0},   // defbtn 0 becomes 1
      {3, 3, 3, 3, 3, 3},
      {11, 10, 11, 9, 1, 0}, // beyond nine captions nothing is shown
      {9, 9, 9, 9, 9, 9},
      {0, 2, 1, 1, 1, 1},   // no caption: one "&OK" button
  };
  for (const Case& c : cases) {
    TMyDLGRequest request{"Titel", "Text", Captions(c.Buttons), c.DefBtn, c.EscBtn};
    const TMyDLGRequest shown = NormaliseMyDLG(request);
    EXPECT_EQ(shown.Buttons.size(), c.WantButtons) << c.Buttons;
    EXPECT_EQ(shown.DefBtn, c.WantDef) << c.Buttons << " " << c.DefBtn;
    EXPECT_EQ(shown.EscBtn, c.WantEsc) << c.Buttons << " " << c.EscBtn;
  }
  // An empty request, with no captions at all, also gets the single "&OK" button.
  EXPECT_EQ(NormaliseMyDLG({}).Buttons, std::vector<std::string>{"&OK"});
}

TEST(PrompterTest, BoxHelpersAskWithTheirKindAndButtons) {
  apptest::TFakePrompter prompter;
  // Each Expect names the box kind, the answer to give and, optionally, a part the box text must
  // contain; the chain is consumed in this order.
  prompter.Expect(apptest::TBox::Warning, false, "Diese Funktion")
      .Expect(apptest::TBox::Confirmation, true, "wirklich")
      .Expect(apptest::TBox::Confirmation, false)
      .Expect(apptest::TBox::Information);
  // Each helper returns the scripted answer (false, true, false), not an answer of its own.
  EXPECT_FALSE(prompter.WarningOkCancel("Diese Funktion sollte nur im Fehlerfall genutzt werden!"));
  EXPECT_TRUE(prompter.ConfirmationOkCancel("Soll die Datenbank wirklich entfernt werden?"));
  EXPECT_FALSE(prompter.Confirmation("Ja oder Nein?"));
  prompter.Information("Datenbank gesichert!");
  // Shown records every box in the order asked: both OkCancel helpers use OkCancel, Confirmation
  // uses YesNo and Information uses Ok.
  ASSERT_EQ(prompter.Shown.size(), 4u);
  EXPECT_EQ(prompter.Shown[0].Buttons, TPromptButtons::OkCancel);
  EXPECT_EQ(prompter.Shown[1].Buttons, TPromptButtons::OkCancel);
  EXPECT_EQ(prompter.Shown[2].Buttons, TPromptButtons::YesNo);
  EXPECT_EQ(prompter.Shown[3].Buttons, TPromptButtons::Ok);
  EXPECT_TRUE(prompter.Done());
}

// The fake must fail a test on any box the script did not foresee, and answer it
// the cancelling way; a silent fake would hide a box the code should not show.
TEST(PrompterTest, FakeFailsOnBoxesTheScriptDidNotExpect) {
  // With no script the box is unforeseen and the fake answers false.
  EXPECT_NONFATAL_FAILURE(
      {
        apptest::TFakePrompter prompter;
        EXPECT_FALSE(prompter.Confirmation("Löschen?"));
      },
      "unexpected Confirmation box: \"Löschen?\"");
  // The kind differs from the script, so the scripted true is not given and the answer is false.
  EXPECT_NONFATAL_FAILURE(
      {
        apptest::TFakePrompter prompter;
        prompter.Expect(apptest::TBox::Warning, true);
        EXPECT_FALSE(prompter.ConfirmationOkCancel("Entfernen?"));
      },
      "expected Warning box");
  EXPECT_NONFATAL_FAILURE(
      {
        apptest::TFakePrompter prompter;
        prompter.Expect(apptest::TBox::Information, true, "gesichert");
        prompter.Information("Unbekannter Fehler");
      },
      "expected Information box with \"gesichert\"");
  // Nothing asks, so the expectation is still there when the fake is destroyed at the end of the
  // block.
  EXPECT_NONFATAL_FAILURE(
      {
        apptest::TFakePrompter prompter;
        prompter.ExpectMyDLG(2);
      },
      "expected box not shown: MyDLG");
  // An unforeseen MyDLG answers 0.
  EXPECT_NONFATAL_FAILURE(
      {
        apptest::TFakePrompter prompter;
        EXPECT_EQ(prompter.MyDLG({"Titel", "Text", {"a", "b"}, 1, 2}), 0);
      },
      "unexpected MyDLG box");
  // An unforeseen file chooser answers nullopt.
  EXPECT_NONFATAL_FAILURE(
      {
        apptest::TFakePrompter prompter;
        EXPECT_EQ(prompter.OpenFile({}), std::nullopt);
      },
      "unexpected OpenFile box");
}

}  // namespace
