// Advanced field definitions: everything the engine can store about a column
// (default, minimum and maximum value, autoincrement settings, BLOB compression)
// beside what the data-access framework's TFieldDef carries. A dataset owns one
// list of them for its open table and one for the target of a restructure; the
// SQL engine's table statements fill them directly.
//
// The list owns its definitions, keeps their order and finds names without regard
// to case (Find: ASCII letters only, as the engine's stored names are compared).
//
// Not thread-safe: a list belongs to its dataset's thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/values/ZDXTypes.h"
#include "engine/storage/values/ZDXVariant.h"

// BLOB compression of a column, ordinal for ordinal the engine's
// TZDXCompressionAlgorithm.
enum TCompressionAlgorithm : std::uint8_t { caNone = 0, caZLIB = 1, caBZIP = 2, caPPM = 3 };

class TZDXAdvFieldDef {
 public:
  TZDXAdvFieldDef() = default;
  TZDXAdvFieldDef(const TZDXAdvFieldDef&) = delete;
  TZDXAdvFieldDef& operator=(const TZDXAdvFieldDef&) = delete;

  // Every property; the three values deep.
  void Assign(const TZDXAdvFieldDef& Source);

  // The owned values; NULL of type bftUnknown in a new definition.
  TZDXVariant& DefaultValue() { return FDefaultValue; }
  const TZDXVariant& DefaultValue() const { return FDefaultValue; }
  TZDXVariant& MinValue() { return FMinValue; }
  const TZDXVariant& MinValue() const { return FMinValue; }
  TZDXVariant& MaxValue() { return FMaxValue; }
  const TZDXVariant& MaxValue() const { return FMaxValue; }

  std::string Name;
  std::int32_t ObjectID = -1;
  TZDXAdvancedFieldType DataType = aftUnknown;
  bool Required = false;
  std::int32_t Size = 0;
  std::int64_t AutoincIncrement = 1;
  std::int64_t AutoincInitialValue = 0;
  std::int64_t AutoincMinValue = 0;
  std::int64_t AutoincMaxValue = 9223372036854775807LL;
  bool AutoincCycled = false;
  TCompressionAlgorithm BLOBCompressionAlgorithm = caNone;
  std::uint8_t BLOBCompressionMode = 0;
  std::int32_t BLOBBlockSize = 102400;

 private:
  TZDXVariant FDefaultValue{bftUnknown};
  TZDXVariant FMinValue{bftUnknown};
  TZDXVariant FMaxValue{bftUnknown};
};

class TZDXAdvFieldDefs {
 public:
  TZDXAdvFieldDefs() = default;
  TZDXAdvFieldDefs(const TZDXAdvFieldDefs&) = delete;
  TZDXAdvFieldDefs& operator=(const TZDXAdvFieldDefs&) = delete;

  // Clear, then a copy of each of Source's definitions in order.
  void Assign(const TZDXAdvFieldDefs& Source);
  std::int32_t Count() const { return static_cast<std::int32_t>(FDefs.size()); }
  // Index must lie in 0 .. Count - 1.
  TZDXAdvFieldDef* Defs(std::int32_t Index) const { return FDefs.at(static_cast<std::size_t>(Index)).get(); }
  // Frees the definition at Index and keeps Value in its place.
  void SetDefs(std::int32_t Index, std::unique_ptr<TZDXAdvFieldDef> Value);
  // A new definition with the defaults, appended.
  TZDXAdvFieldDef* AddFieldDef();
  TZDXAdvFieldDef* Add(const std::string& Name, TZDXAdvancedFieldType DataType, std::int32_t Size,
                       bool Required, TCompressionAlgorithm BLOBCompressionAlgorithm = caNone,
                       std::uint8_t BLOBCompressionMode = 0);
  // Frees the first definition of that name (case ignored); 30349 when none.
  void DeleteFieldDef(const std::string& FieldName);
  // The first definition whose name equals Name with ASCII letters upper-cased;
  // nullptr when none.
  TZDXAdvFieldDef* Find(const std::string& Name) const;
  void Clear() { FDefs.clear(); }
  // Room for Count definitions, so that adding that many grows the list once.
  void Reserve(std::int32_t Count) { FDefs.reserve(static_cast<std::size_t>(std::max(Count, 0))); }
  void Swap(TZDXAdvFieldDefs& Other) noexcept { FDefs.swap(Other.FDefs); }

 private:
  std::vector<std::unique_ptr<TZDXAdvFieldDef>> FDefs;
};

// Name upper-cased in the letters a to z only; other bytes stay.
std::string AsciiUpperCase(const std::string& Value);
