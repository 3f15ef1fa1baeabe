// The exception the dataset components raise for a cursor's result code.
#include "engine/access/ZDXEngineError.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineError, MessageCarriesTheCodeAndItsText) {
  const EZDXEngineError e(-13, "ignored");
  EXPECT_EQ(e.ErrorCode, -13);
  EXPECT_EQ(e.ErrorMessage, "Table is locked");
  EXPECT_EQ(e.Message(), "Zedaxon Engine Error # -13 Table is locked");
  EXPECT_EQ(EZDXEngineError(-1, "").Message(), "Zedaxon Engine Error # -1 Error adding record");
  EXPECT_EQ(EZDXEngineError(-12, "").ErrorMessage, "Record is locked");
}

TEST(EngineError, CodeMinus8TakesTheCursorsText) {
  const EZDXEngineError e(-8, "Constraint 'X' violated");
  EXPECT_EQ(e.ErrorMessage, "Constraint 'X' violated");
  EXPECT_EQ(e.Message(), "Zedaxon Engine Error # -8 Constraint 'X' violated");
}

TEST(EngineError, UnknownCodes) {
  EXPECT_EQ(EngineErrorText(0), "Unknown engine error");
  EXPECT_EQ(EngineErrorText(-14), "Unknown engine error");
  EXPECT_EQ(EngineErrorText(-8), "");
}

}  // namespace
