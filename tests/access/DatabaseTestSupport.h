// A private folder for database files, removed with its files, and a database
// component set up on a file in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/access/session/ZDXDatabase.h"
#include "support/TempPattern.h"

namespace accesstest {

class DatabaseFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = Root() + "/ZDXaccessXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // The folder the private folder is made in.
  virtual std::string Root() const { return testsupport::TempRoot(); }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& Name) const { return dir_ + "/" + Name; }

  // A component named Name (also its DatabaseName) on the file Path(File), in the
  // default session.
  static std::unique_ptr<TZDXDatabase> MakeDatabase(const std::string& Name, const std::string& FileName) {
    auto db = std::make_unique<TZDXDatabase>();
    db->SetName(Name);
    db->SetDatabaseName(Name);
    db->SetDatabaseFileName(FileName);
    return db;
  }

  // Creates the database file Path(File), with Password when given.
  void CreateFile(const std::string& File, const std::string& Password = "") {
    auto db = MakeDatabase("Creator", Path(File));
    db->SetPassword(Password);
    db->CreateDatabase();
  }

  std::string dir_;
};

}  // namespace accesstest
