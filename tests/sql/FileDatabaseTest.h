// Tests of SQL over database files of their own, also between processes: each
// test gets a temporary folder for its files (removed afterwards) and the SQL
// expression services; statements and queries run through the query component,
// in this process or in a forked child that connects to the file itself.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/components/ZDXQuery.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/sql/expr/ZDXExprServices.h"
#include "platform/data/Field.h"
#include "support/TempPattern.h"
#include "support/ZDXTestSupport.h"
#include "tests/platform/ForkedChild.h"

namespace sqltest {

// A database component and a query of this process on FileName, connected while it
// lives: statements and queries run through the one query, as an application's
// session runs them.
class Connection {
 public:
  Connection(const std::string& Name, const std::string& FileName, bool MultiUser = true) {
    FDatabase.SetDatabaseName(Name);
    FDatabase.SetDatabaseFileName(FileName);
    FDatabase.SetMultiUser(MultiUser);
    FDatabase.SetConnected(true);
    FQuery.SetDatabaseName(Name);
  }
  ~Connection() {
    FQuery.Close();
    FQuery.Disconnect();
    FDatabase.SetConnected(false);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Exec(const std::string& Sql) {
    FQuery.Close();
    FQuery.SQL().SetText(Sql);
    FQuery.ExecSQL();
  }
  // The values of the first row of Sql joined by ":", NULL as "NULL".
  std::string FirstRow(const std::string& Sql) {
    FQuery.Close();
    FQuery.SQL().SetText(Sql);
    FQuery.Open();
    std::string out;
    for (int i = 0; i < FQuery.Fields().Count(); ++i) {
      data::TField& f = FQuery.Fields()[i];
      out += (i == 0 ? "" : ":") + (f.IsNull() ? std::string("NULL") : f.AsString());
    }
    FQuery.Close();
    return out;
  }

 private:
  TZDXDatabase FDatabase;
  TZDXQuery FQuery;
};

class FileDatabaseTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The engine's own expression services; its start registers them once per
    // process, so a test never takes them away again.
    ZDXStartExpressionServices();
    std::string dir = testsupport::TempPattern("ZDXfile");
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    FDir = dir;
  }
  void TearDown() override {
    std::filesystem::remove_all(FDir);
  }

  // The file Name.zdx in the test's folder.
  std::string File(const std::string& Name) const { return FDir + "/" + Name + ".zdx"; }
  void CreateFile(const std::string& Name) const {
    TZDXDatabase creator;
    creator.SetDatabaseName("creator_" + Name);
    creator.SetDatabaseFileName(File(Name));
    creator.CreateDatabase();
  }
  // An open database component named Kind: "MEMORY" an in-memory database, any other
  // kind a new file of its name ("encrypted" with a password, "temporary" opened as a
  // temporary database), multi-user with MultiUser.
  std::unique_ptr<TZDXDatabase> OpenKind(const std::string& Kind, bool MultiUser) const {
    auto db = std::make_unique<TZDXDatabase>();
    db->SetDatabaseName(Kind);
    if (Kind == "MEMORY") {
      db->SetTemporary(true);
    } else {
      TZDXDatabase creator;
      creator.SetDatabaseName("creator_" + Kind);
      creator.SetDatabaseFileName(File(Kind));
      if (Kind == "encrypted") creator.SetPassword("geheim");
      creator.CreateDatabase();
      db->SetDatabaseFileName(File(Kind));
      if (Kind == "encrypted") db->SetPassword("geheim");
      db->SetTemporary(Kind == "temporary");
      db->SetMultiUser(MultiUser);
    }
    db->Open();
    return db;
  }
  // A connected multi-user database component named DatabaseName on FileName.
  static std::unique_ptr<TZDXDatabase> Connect(const std::string& DatabaseName, const std::string& FileName) {
    auto db = std::make_unique<TZDXDatabase>();
    db->SetDatabaseName(DatabaseName);
    db->SetDatabaseFileName(FileName);
    db->SetMultiUser(true);
    db->SetConnected(true);
    return db;
  }
  static void Exec(const std::string& Database, const std::string& Sql) {
    TZDXQuery q;
    q.SetDatabaseName(Database);
    q.SQL().SetText(Sql);
    q.ExecSQL();
  }
  // "|" and the values of each row of an open dataset, NULL as "NULL".
  static std::string RowsOf(data::TDataSet& D) {
    std::string out;
    for (D.First(); !D.Eof(); D.Next()) {
      out += "|";
      for (int f = 0; f < D.Fields().Count(); ++f)
        out += (D.Fields()[f].IsNull() ? std::string("NULL") : D.Fields()[f].AsString()) + " ";
    }
    return out;
  }
  // What Run answers, or the error it raised as "error <code> <message>".
  template <typename F>
  static std::string OutcomeOf(F&& Run) {
    std::string out;
    const auto error = testsupport::RaisedCodeAndText([&] { out = Run(); });
    if (error.first != 0) return "error " + std::to_string(error.first) + " " + error.second;
    return out;
  }
  // The rows of Sql in a query of its own, or its error.
  static std::string Rows(const std::string& Database, const std::string& Sql) {
    return OutcomeOf([&] {
      TZDXQuery q;
      q.SetDatabaseName(Database);
      q.SQL().SetText(Sql);
      q.Open();
      return RowsOf(q);
    });
  }
  // Statements run by a process of its own on FileName.
  static void ExecElsewhere(const std::string& FileName, const std::vector<std::string>& Statements) {
    TForkedChild child([&](const TForkedChild::Channel&) {
      std::unique_ptr<TZDXDatabase> db = Connect("child", FileName);
      for (const std::string& s : Statements) Exec("child", s);
      db->SetConnected(false);
      return 0;
    });
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
  }
  // What Database's connection gets at once on Table, opened without reading: 'a',
  // plus 1 for its write lock and 2 for an exclusive lock (one try each, each given
  // back at once).
  static char LocksHadAtOnce(const std::string& Database, const std::string& Table) {
    TZDXTable t;
    t.SetDatabaseName(Database);
    t.SetTableName(Table);
    t.SetOpenUnread(true);
    t.Open();
    char got = 'a';
    for (const auto& [type, bit] : {std::pair{ltRW, 1}, std::pair{ltX, 2}}) {
      if (!t.Handle()->LockTable(type, 1, 0, true)) continue;
      got = static_cast<char>(got + bit);
      t.Handle()->UnlockTable(type, false);
    }
    t.Close();
    return got;
  }

 private:
  std::string FDir;
};

}  // namespace sqltest
