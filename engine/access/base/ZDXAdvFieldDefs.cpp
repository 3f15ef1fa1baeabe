/*
 * Implements copying, adding, replacing, removing and looking up the engine column definitions of
 * TZDXAdvFieldDefs, each held through a unique_ptr in the list's vector. Pointers returned by
 * AddFieldDef, Add, Defs and Find stay valid while the vector grows, and until that definition is
 * erased or replaced or the list is cleared.
 */
#include "engine/access/base/ZDXAdvFieldDefs.h"

#include "engine/access/base/ZDXDataSetErrors.h"
#include "platform/rtl/Component.h"
#include "platform/text/CaseMap.h"

std::string AsciiUpperCase(const std::string& Value) {
  std::string r = Value;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

void TZDXAdvFieldDef::Assign(const TZDXAdvFieldDef& Source) {
  if (&Source == this) return;
  Name = Source.Name;
  ObjectID = Source.ObjectID;
  DataType = Source.DataType;
  Required = Source.Required;
  Size = Source.Size;
  FDefaultValue.Assign(Source.FDefaultValue, true);
  FMinValue.Assign(Source.FMinValue, true);
  FMaxValue.Assign(Source.FMaxValue, true);
  AutoincIncrement = Source.AutoincIncrement;
  AutoincInitialValue = Source.AutoincInitialValue;
  AutoincMinValue = Source.AutoincMinValue;
  AutoincMaxValue = Source.AutoincMaxValue;
  AutoincCycled = Source.AutoincCycled;
  BLOBCompressionAlgorithm = Source.BLOBCompressionAlgorithm;
  BLOBCompressionMode = Source.BLOBCompressionMode;
  BLOBBlockSize = Source.BLOBBlockSize;
}

void TZDXAdvFieldDefs::Assign(const TZDXAdvFieldDefs& Source) {
  // Needed because Clear would free Source's own definitions before they could be copied.
  if (&Source == this) return;
  Clear();
  FDefs.reserve(Source.FDefs.size());
  for (const auto& d : Source.FDefs) AddFieldDef()->Assign(*d);
}

void TZDXAdvFieldDefs::SetDefs(std::int32_t Index, std::unique_ptr<TZDXAdvFieldDef> Value) {
  // vector::at throws std::out_of_range outside 0 .. Count - 1, and a negative Index becomes a
  // huge size_t. The old definition is freed when its unique_ptr is overwritten.
  FDefs.at(static_cast<std::size_t>(Index)) = std::move(Value);
}

TZDXAdvFieldDef* TZDXAdvFieldDefs::AddFieldDef() {
  FDefs.push_back(std::make_unique<TZDXAdvFieldDef>());
  return FDefs.back().get();
}

TZDXAdvFieldDef* TZDXAdvFieldDefs::Add(const std::string& Name, TZDXAdvancedFieldType DataType,
                                       std::int32_t Size, bool Required,
                                       TCompressionAlgorithm BLOBCompressionAlgorithm,
                                       std::uint8_t BLOBCompressionMode) {
  // Only the given properties are set: ObjectID stays -1, and the autoincrement settings and BLOB
  // block size keep their defaults.
  TZDXAdvFieldDef* d = AddFieldDef();
  d->Name = Name;
  d->DataType = DataType;
  d->Size = Size;
  d->Required = Required;
  d->BLOBCompressionAlgorithm = BLOBCompressionAlgorithm;
  d->BLOBCompressionMode = BLOBCompressionMode;
  return d;
}

void TZDXAdvFieldDefs::DeleteFieldDef(const std::string& FieldName) {
  for (auto it = FDefs.begin(); it != FDefs.end(); ++it) {
    // Only the first match is removed. A second definition of the same name stays in the list.
    if (text::SameUpperCase((*it)->Name, FieldName)) {
      FDefs.erase(it);
      return;
    }
  }
  throw EZDXException(ZDXErrAdvFieldNotFound, {FieldName});
}

TZDXAdvFieldDef* TZDXAdvFieldDefs::Find(const std::string& Name) const {
  for (const auto& d : FDefs)
    if (rtl::SameText(d->Name, Name)) return d.get();
  return nullptr;
}
