/*
 * Checks that the version text reads "Version X.Y.Z" and begins with the project version the build
 * defines.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/core/Version.h"

namespace {

TEST(VersionTest, TextFollowsTheProjectVersion) {
  const std::string text = GetCurrentVersion_str();
  EXPECT_TRUE(std::regex_match(text, std::regex("Version [0-9]+\\.[0-9]+\\.[0-9]+"))) << text;
  EXPECT_EQ(text.rfind(std::string("Version ") + PAPYRANT_PROJECT_VERSION, 0), 0u) << text;
}

}  // namespace
