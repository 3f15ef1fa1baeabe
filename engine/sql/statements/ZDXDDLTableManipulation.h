// TZDXDDLTableManipulation: the base of the table statements (CREATE, DROP,
// TRUNCATE, ALTER and RENAME TABLE). It reads the parenthesised list of columns
// and index constraints into TSQLFieldDefs and index entries, and turns them into
// the advanced field and index definitions of a table component on which the
// statement then calls the table's structure operations.
//
// A DEFAULT text is kept as an expression in double quotes, with every double
// quote inside it doubled, so that the stored default reads back as exactly the
// text written and never as a piece of an expression (a default read from an
// older file keeps its meaning: the reading rule is the same).
//
// Ownership: the statement owns its column definitions and index entries; the
// table component of PrepareTable belongs to the caller's holder.
//
// Thread safety: used by the one thread that runs the statement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/statements/ZDXDDLFieldDefs.h"
#include "engine/sql/statements/ZDXSQLCommand.h"

class TZDXDDLTableManipulation : public TZDXSQLCommand {
 public:
  // The password is wiped.
  ~TZDXDDLTableManipulation() override;
  // Nothing may follow the statement (30246).
  void Parse() override;

  std::string Password;
  // The database file written before the table name and "."; empty: the query's
  // own database.
  std::string DatabaseName;
  std::string TableName;
  // An alias written after the table name; not used.
  std::string TableAlias;
  TSQLFieldDefs SQLFieldDefs;
  std::vector<TZDXDDLIndex> Indexes;

 protected:
  using TZDXSQLCommand::TZDXSQLCommand;

  // At the "(": columns and index constraints up to the closing ")", which stays
  // current.
  void ParseTableElements();
  // The table component of the statement's table; WithFieldDefs gives it the
  // columns read (AdvFieldDefs).
  TZDXTableComponent PrepareTable(bool WithFieldDefs);
  // T's index definitions become the index entries (AdvIndexDefs and
  // RestructureIndexDefs get one each).
  void ApplyIndexes(TZDXTable& T) const;
  // Advances; the end of the command raises 30161.
  void Advance();

 private:
  void ParseFieldType(TSQLFieldDef& Def);
  void ParseAutoincOptions(TSQLFieldDef& Def);
  void ParseNullOption(TSQLFieldDef& Def);
  bool ParseDefault(TSQLFieldDef& Def);
  bool ParseMinValue(TSQLFieldDef& Def);
  bool ParseMaxValue(TSQLFieldDef& Def);
  // Given and a value (read as an integer), or None (NULL): the bound of a
  // column, its flag IsNew set.
  bool ParseBound(TReservedWord Given, TReservedWord None, TZDXVariant& Value, bool& IsNew);
  bool ParseColumnPrimaryKey(const TSQLFieldDef& Def);
  bool ParseColumnUnique(const TSQLFieldDef& Def);
  void ParsePrimaryKeyConstraint();
  void ParseIndexConstraint();
  void ParseIndexColumns(TZDXDDLIndex& Index);
  // The current token's text; a sign ("-" or "+") is read with the number after
  // it (30292 when none follows), so that a negative bound or step can be written.
  std::string SignedNumberText();
  // Advances to an integer, signed or not (30292), and answers its value; one outside
  // Min .. Max (the values the option can hold) raises 30291.
  std::int64_t ParseInteger(std::int64_t Min = INT64_MIN, std::int64_t Max = INT64_MAX);
};

// At an index column's name: appends it to Fields, then advances over its options
// (ASC, DESC, CASE, NOCASE) up to the first other token.
void ParseIndexColumn(TZDXSQLCommand& Command, std::vector<TZDXIndexField>& Fields);

// The stored form of a DEFAULT text: in double quotes, inner double quotes doubled.
std::string QuoteDefaultText(const std::string& Text);
