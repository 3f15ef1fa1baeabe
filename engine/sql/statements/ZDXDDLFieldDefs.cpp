/*
 * Backs the definitions header in three ways. The list appends definitions it owns. Index column
 * names are joined into the comma lists that index definitions take. A parsed column is copied
 * into an advanced field definition one attribute at a time.
 */
#include "engine/sql/statements/ZDXDDLFieldDefs.h"

TSQLFieldDef* TSQLFieldDefs::AddCreated() {
  FList.push_back(std::make_unique<TSQLFieldDef>());
  return FList.back().get();
}

// Suppose a is DESC, b is plain and c is DESC. With Desc and ',' the result is "a,c". An empty
// vector, or one with no match, gives "".
std::string JoinIndexFields(const std::vector<TZDXIndexField>& Fields,
                            TZDXIndexFieldSelection Selection, char Separator) {
  std::string joined;
  for (const TZDXIndexField& f : Fields) {
    if (Selection == TZDXIndexFieldSelection::Desc && !f.desc) continue;
    if (Selection == TZDXIndexFieldSelection::NoCase && !f.nocase) continue;
    // The separator goes only between two names, never before the first.
    if (!joined.empty()) joined += Separator;
    joined += f.FieldName;
  }
  return joined;
}

// Only attributes whose new flag is set overwrite D, so a definition that changes one attribute
// leaves the rest as D had them. The name is always copied. AutoincLastValue feeds
// AutoincInitialValue.
void CopyFieldDef(TZDXAdvFieldDef& D, const TSQLFieldDef& S) {
  D.Name = S.FieldName;
  if (S.newFieldType) D.DataType = S.FieldType;
  if (S.newLength) D.Size = S.Length;
  if (S.newRequired) D.Required = S.Required;
  if (S.newAutoincIncrement) D.AutoincIncrement = S.AutoincIncrement;
  if (S.newAutoincLastValue) D.AutoincInitialValue = S.AutoincLastValue;
  if (S.newAutoincMinValue) D.AutoincMinValue = S.AutoincMinValue;
  if (S.newAutoincMaxValue) D.AutoincMaxValue = S.AutoincMaxValue;
  if (S.newAutoincCycled) D.AutoincCycled = S.AutoincCycled;
  if (S.newBlobBlockSize) D.BLOBBlockSize = S.BlobBlockSize;
  if (S.newBlobCompressionAlgorithm) D.BLOBCompressionAlgorithm = S.BlobCompressionAlgorithm;
  if (S.newBlobCompressionMode) D.BLOBCompressionMode = S.BlobCompressionMode;
  if (S.newDefaultValue) D.DefaultValue().Assign(S.DefaultValue, true);
  if (S.newMinValue) D.MinValue().Assign(S.MinValue, true);
  if (S.newMaxValue) D.MaxValue().Assign(S.MaxValue, true);
}
