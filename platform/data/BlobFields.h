// BLOB fields: TBlobField (ftBlob and the other binary BLOB kinds), TGraphicField
// (ftGraphic), TMemoField (ftMemo, ftFmtMemo: UTF-8 text), TWideMemoField
// (ftWideMemo: UTF-16 text, stored little-endian). Their values never pass through
// GetFieldData/SetFieldData: every read and write opens the dataset's BLOB stream
// (CreateBlobStream) in bmRead or bmWrite mode. DataSize is 0.
//
// A BLOB reads as its bytes (AsBytes, AsString) and as a byte array (Value); a memo
// as its text (Value is a text). Writing through a stream or an accessor marks the
// field Modified; while modified, the field is null exactly when it is empty.
// Shown text (DisplayText) is the kind in brackets, upper case when the field has a
// value: "(BLOB)" / "(Blob)", "(MEMO)" / "(Memo)" ...; a memo's edit text is its text.
//
// Not thread-safe, as every field (Field.h).
#pragma once

#include <string>

#include "platform/data/Field.h"
#include "platform/rtl/Stream.h"

namespace data {

class TBlobField : public TField {
 public:
  explicit TBlobField(rtl::TComponent* AOwner = nullptr);
  int DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }
  TFieldType BlobType() const { return DataType(); }
  // One of the BLOB kinds (ftBlob ... ftWideMemo); the class decides how its bytes read.
  void SetBlobType(TFieldType Value);
  bool Modified() const { return modified_; }
  void SetModified(bool Value) { modified_ = Value; }
  std::int64_t BlobSize() const;

  bool IsNull() const override;
  // Empties the value through a bmWrite stream.
  void Clear() override;
  rtl::Variant AsVariant() const override;
  std::string AsString() const override { return AsBytes(); }
  void SetAsString(const std::string& Value) override { SetAsBytes(Value); }
  std::u16string AsWideString() const override;
  void SetAsWideString(const std::u16string& Value) override;
  std::string AsBytes() const override;
  void SetAsBytes(const std::string& Value) override;
  // A BLOB source is copied through streams.
  void Assign(const TField& Source) override;

  // Writes the rest of Stream (from its position) as the value.
  void LoadFromStream(rtl::TStream& Stream);
  // Appends the value to Stream at its position.
  void SaveToStream(rtl::TStream& Stream) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

 protected:
  TBlobField(rtl::TComponent* AOwner, TFieldType Type);
  void GetText(std::string& Text, bool DisplayText) const override;
  void SetVarValue(const rtl::Variant& Value) override;
  void CheckTypeSize(int Value) const override;
  // "Blob", "Memo" ...: the kind shown in brackets.
  virtual const char* ClassDesc() const { return "Blob"; }

 private:
  bool modified_ = false;
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(rtl::TComponent* AOwner = nullptr);

 protected:
  const char* ClassDesc() const override { return "Graphic"; }
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(rtl::TComponent* AOwner = nullptr);
  rtl::Variant AsVariant() const override;

 protected:
  TMemoField(rtl::TComponent* AOwner, TFieldType Type);
  void GetText(std::string& Text, bool DisplayText) const override;
  void SetVarValue(const rtl::Variant& Value) override;
  const char* ClassDesc() const override { return "Memo"; }
};

class TWideMemoField : public TMemoField {
 public:
  explicit TWideMemoField(rtl::TComponent* AOwner = nullptr);
  rtl::Variant AsVariant() const override;
  std::string AsString() const override;
  void SetAsString(const std::string& Value) override;
  std::u16string AsWideString() const override;
  void SetAsWideString(const std::u16string& Value) override;

 protected:
  void SetVarValue(const rtl::Variant& Value) override;
  const char* ClassDesc() const override { return "WideMemo"; }
};

}  // namespace data
