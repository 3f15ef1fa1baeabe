#include <gtest/gtest.h>

#include <string>

#include "app/core/DocumentListDisplay.h"

namespace {

TEST(DocumentListDisplayTest, CountHeaderAndItsMiniWindowForm) {
  EXPECT_EQ(app::DocumentCountText("Alle Dokumente", 6, "  Dokumente"), "Alle Dokumente   6    Dokumente");
  const std::string sixty(60, 'x');
  const struct {
    std::string Text;
    std::string Mini;
  } cases[] = {
      {sixty, std::string(53, 'x') + " ..."},
      {std::string(57, 'x'), std::string(53, 'x') + " ..."},
      {std::string(56, 'x'), std::string(56, 'x')},
      {"", ""},
      // Characters are counted, not bytes, and a cut keeps them whole.
      {std::string(52, 'x') + "äöü" + "xx", std::string(52, 'x') + "ä ..."},
      {std::string(50, 'x') + "äöüßÄÖ", std::string(50, 'x') + "äöüßÄÖ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(app::MiniCountText(c.Text), c.Mini);
  }
}

TEST(DocumentListDisplayTest, KontrastFarbe) {
  const struct {
    int Colour;
    int Text;
  } cases[] = {
      {3513087, 0},          // orange: light
      {0, 16777215},         // black
      {16777215, 0},         // white
      {255, 16777215},       // pure red: dark
      {65280, 0},            // pure green: light
      {16711680, 16777215},  // pure blue: dark
      {0x808080, 0},         // 128 / 255 is above one half
      {0x7F7F7F, 16777215},  // 127 / 255 is not
  };
  for (const auto& c : cases) EXPECT_EQ(app::KontrastFarbe(c.Colour), c.Text) << c.Colour;
}

}  // namespace
