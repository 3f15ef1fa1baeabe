// What a table's export as an SQL script writes (TZDXTable::ExportToSQL): the
// table definition, optionally preceded by DROP TABLE and with the BLOB storage
// settings of BLOB columns, and one INSERT per record, optionally naming the
// columns. The table owns one such object for its lifetime.
#pragma once

class TZDXExportToSqlOptions {
 public:
  // The five settings of Source.
  void Assign(const TZDXExportToSqlOptions& Source) { *this = Source; }

  // The table definition (CREATE TABLE).
  bool Structure = true;
  // With Structure: DROP TABLE before CREATE TABLE.
  bool AddDropTable = true;
  // With Structure: block size, compression algorithm and mode of BLOB columns.
  bool BlobSettings = false;
  // One INSERT per record.
  bool Data = false;
  // With Data: every INSERT names the columns.
  bool FieldNamesInInserts = false;
};
