// The column and index definitions a table statement reads before any table is
// touched: TSQLFieldDef holds one column as written (each attribute with a flag
// that tells whether the statement gave it, so that ALTER TABLE ... MODIFY copies
// only what was written), TSQLFieldDefs the ordered list of them, and
// TZDXDDLIndex one index a table statement asks for (PRIMARY KEY, UNIQUE, INDEX).
//
// Ownership: TSQLFieldDefs owns its definitions; a definition owns its three
// values.
//
// Thread safety: used by the one thread that runs the statement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/base/ZDXAdvFieldDefs.h"
#include "engine/storage/values/ZDXTypes.h"
#include "engine/storage/values/ZDXVariant.h"

class TSQLFieldDef {
 public:
  TSQLFieldDef() = default;
  TSQLFieldDef(const TSQLFieldDef&) = delete;
  TSQLFieldDef& operator=(const TSQLFieldDef&) = delete;

  std::string FieldName;
  bool CreateIfNotExists = false;
  bool newFieldType = false;
  TZDXAdvancedFieldType FieldType = aftUnknown;
  bool newLength = false;
  std::int32_t Length = 0;
  bool newRequired = false;
  bool Required = false;
  bool newAutoincIncrement = false;
  std::int64_t AutoincIncrement = 0;
  bool newAutoincLastValue = false;
  std::int64_t AutoincLastValue = 0;
  bool newAutoincMinValue = false;
  std::int64_t AutoincMinValue = 0;
  bool newAutoincMaxValue = false;
  std::int64_t AutoincMaxValue = 0;
  bool newAutoincCycled = false;
  bool AutoincCycled = false;
  bool newBlobBlockSize = false;
  std::int32_t BlobBlockSize = 0;
  bool newBlobCompressionAlgorithm = false;
  TCompressionAlgorithm BlobCompressionAlgorithm = caNone;
  bool newBlobCompressionMode = false;
  std::uint8_t BlobCompressionMode = 0;
  bool newDefaultValue = false;
  TZDXVariant DefaultValue{bftUnknown};
  bool newMinValue = false;
  TZDXVariant MinValue{bftUnknown};
  bool newMaxValue = false;
  TZDXVariant MaxValue{bftUnknown};
};

class TSQLFieldDefs {
 public:
  TSQLFieldDefs() = default;
  TSQLFieldDefs(const TSQLFieldDefs&) = delete;
  TSQLFieldDefs& operator=(const TSQLFieldDefs&) = delete;

  // A new definition with every flag clear, appended; owned by the list.
  TSQLFieldDef* AddCreated();
  std::int32_t GetCount() const { return static_cast<std::int32_t>(FList.size()); }
  // Index must lie in 0 .. GetCount() - 1.
  TSQLFieldDef* GetDef(std::int32_t Index) const {
    return FList.at(static_cast<std::size_t>(Index)).get();
  }

 private:
  std::vector<std::unique_ptr<TSQLFieldDef>> FList;
};

// One column of an index as written: its name and the DESC and NOCASE options.
struct TZDXIndexField {
  std::string FieldName;
  bool desc = false;
  bool nocase = false;
};

// One index a table statement asks for; IndexName is empty when none was written.
struct TZDXDDLIndex {
  std::string IndexName;
  bool Unique = false;
  bool Primary = false;
  std::vector<TZDXIndexField> IndexFields;
};

// The index fields' names joined by Separator: all of them, or only those with
// desc (Desc) or with nocase (NoCase).
enum class TZDXIndexFieldSelection { All, Desc, NoCase };
std::string JoinIndexFields(const std::vector<TZDXIndexField>& Fields,
                            TZDXIndexFieldSelection Selection, char Separator);

// The advanced definition D takes S's name and every attribute S gave (values
// copied deep).
void CopyFieldDef(TZDXAdvFieldDef& D, const TSQLFieldDef& S);
