// The exception the dataset components raise for a cursor's result code.
#include "engine/access/base/ZDXEngineError.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(EngineError, MessageCarriesTheCodeAndItsText) {
  const EZDXEngineError e(-13, "ignored");
  EXPECT_EQ(e.ErrorCode, -13);
  EXPECT_EQ(e.ErrorMessage, "Table is locked");
  EXPECT_EQ(e.Message(), "Zedaxon Engine Error # -13 Table is locked");
  EXPECT_EQ(EZDXEngineError(-1, "").Message(), "Zedaxon Engine Error # -1 Error adding record");
  EXPECT_EQ(EZDXEngineError(-3, "").Message(), "Zedaxon Engine Error # -3 Error deleting record");
  EXPECT_EQ(EZDXEngineError(-12, "").ErrorMessage, "Record is locked");
}

TEST(EngineError, CodeMinus8TakesTheCursorsText) {
  const EZDXEngineError e(-8, "Constraint 'X' violated");
  EXPECT_EQ(e.ErrorMessage, "Constraint 'X' violated");
  EXPECT_EQ(e.Message(), "Zedaxon Engine Error # -8 Constraint 'X' violated");
}

// A code the cursor never leaves has no text: the message ends with the blank
// after the code.
TEST(EngineError, UnknownCodesHaveNoText) {
  for (std::int32_t code : {7, 0, -14, std::numeric_limits<std::int32_t>::min()}) {
    const EZDXEngineError e(code, "cursor text");
    EXPECT_EQ(e.ErrorMessage, "") << code;
    EXPECT_EQ(e.Message(), "Zedaxon Engine Error # " + std::to_string(code) + " ") << code;
  }
  EXPECT_EQ(EngineErrorText(-8), "");
}

// A host that catches the data-access framework's error sees record conflicts too.
TEST(EngineError, IsADatabaseError) {
  try {
    RaiseEngineError(-12, "");
    FAIL();
  } catch (const data::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Zedaxon Engine Error # -12 Record is locked");
    ASSERT_NE(dynamic_cast<const EZDXEngineError*>(&e), nullptr);
    EXPECT_EQ(dynamic_cast<const EZDXEngineError&>(e).ErrorCode, -12);
  }
}

TEST(EngineError, CheckRaisesOnlyForNonZeroCodes) {
  EXPECT_NO_THROW(CheckEngineError(0, "x"));
  try {
    CheckEngineError(-8, "Field 'A' must have a value");
    FAIL();
  } catch (const EZDXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, -8);
    EXPECT_EQ(e.ErrorMessage, "Field 'A' must have a value");
  }
}

}  // namespace
