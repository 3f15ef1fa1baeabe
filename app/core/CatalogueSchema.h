// The catalogue's schema: the four base tables a new catalogue file is made with,
// the version table its first opening adds, the rows every catalogue carries and
// the upgrade steps from "1.0" to "1.4". Every table has the primary index
// "idxPrimary" on its first (auto-increment) column and no other index.
//
// The upgrade steps keep their statement texts exactly; a step whose table already
// has some of its columns (an upgrade cut short after its ALTER TABLE) adds only
// the missing ones, with a text made from the step's own closed column list.
//
// Immutable data; safe to read from any thread.
#pragma once

#include <string>
#include <vector>

#include "app/core/Statement.h"
#include "platform/data/FieldType.h"

struct TCatalogueColumn {
  const char* Name;
  TFieldType Type;
  int Size;  // characters of a text column, else 0
};

struct TCatalogueTable {
  const char* Name;
  std::vector<TCatalogueColumn> Columns;  // the first is the primary key
};

// The primary index of every catalogue table.
inline constexpr const char* CataloguePrimaryIndex = "idxPrimary";

// Kategorietabelle, Dokumententabelle, InetKategorietabelle, Inetadressentabelle
// with their columns as a new file has them, in the order they are made.
const std::vector<TCatalogueTable>& CatalogueBaseTables();
// VersionDB.
const TCatalogueTable& CatalogueVersionTable();

// The first version a catalogue gets and the one the upgrades end at.
inline constexpr const char* CatalogueFirstVersion = "1.0";
inline constexpr const char* CatalogueLastVersion = "1.4";

struct TUpgradeColumn {
  const char* Name;
  const char* SqlType;  // as the ALTER TABLE text writes it
};

struct TUpgradeStep {
  const char* Source;
  const char* Target;
  const char* Table;
  std::vector<TUpgradeColumn> Columns;
  const char* AlterSQL;  // adds all of Columns
  const char* UpdateSQL;
  std::vector<TStatementParam> UpdateValues;
  const char* Message;
};

// "1.0" -> "1.1" -> "1.2" -> "1.3" -> "1.4", in order.
const std::vector<TUpgradeStep>& CatalogueUpgradeSteps();

// The ALTER TABLE text that adds the columns of Step missing from Present (column
// names compared without regard to case): the step's own text when all are
// missing, an empty text when none is.
std::string UpgradeAlterSQL(const TUpgradeStep& Step, const std::vector<std::string>& Present);

// Statements of the first opening and of the version table.
inline constexpr const char* InsertVersionSQL = "insert into VersionDB (Version)\r\nValues (:Version)";
// The version reader's own text names its parameter after the table.
inline constexpr const char* InsertFirstVersionSQL = "insert into VersionDB (Version)\r\nValues (:VersionDB)";
inline constexpr const char* InsertCategorySQL =
    "insert into Kategorietabelle (Kategorie,Kategorie_id,Farbe)\r\nValues (:Kategorie,:Kategorie_id,:Farbe)";
inline constexpr const char* InsertBookmarkCategorySQL =
    "insert into InetKategorietabelle (IKategorie,IKategorie_id,IFarbe,versteckt,Ordnungkat,KatInetFavorit)\r\n"
    "Values (:IKategorie,:IKategorie_id,:IFarbe,:versteckt,:Ordnungkat,:KatInetFavorit)";

// The built-in rows.
struct TBuiltInCategory {
  const char* Kategorie;
  int Kategorie_id;
  int Farbe;
};
// "Alle Dokumente" (0, white) and "Meine Favoriten" (1, orange).
const std::vector<TBuiltInCategory>& BuiltInCategories();
inline constexpr const char* BuiltInBookmarkCategory = "Neu Adressen, noch nicht zugeordnet";
inline constexpr int BuiltInBookmarkCategoryId = 1;
inline constexpr int BuiltInBookmarkCategoryColour = 3513087;
