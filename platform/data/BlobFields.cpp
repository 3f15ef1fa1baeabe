/*
 * Reads and writes BLOB and memo values only through streams the dataset opens with
 * CreateBlobStream, bmRead for every read and bmWrite for every write. Each write path ends in
 * SetAsBytes, which also sets the modified flag that IsNull consults. Text forms are layered over
 * the bytes: a BLOB or a memo takes its bytes as UTF-8 text. A wide memo keeps UTF-16 code units
 * as little-endian byte pairs and converts them for AsString.
 */
#include "platform/data/BlobFields.h"

#include <cctype>

#include "platform/data/BlobStream.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DataSetBase.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/VariantConvert.h"
#include "platform/text/Utf.h"

namespace data {
namespace {

// Takes only what lies between the position and the end; a stream already at or past its end gives
// an empty text without calling ReadBuffer.
std::string ReadAll(rtl::TStream& Stream) {
  const std::int64_t size = Stream.Size() - Stream.Position();
  std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (!bytes.empty()) Stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return bytes;
}

// Low byte first: U+20AC becomes the bytes AC 20, whatever the machine's byte order.
std::string Utf16ToBytes(const std::u16string& Text) {
  std::string bytes(Text.size() * 2, '\0');
  for (std::size_t i = 0; i < Text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(Text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(Text[i] >> 8);
  }
  return bytes;
}

std::u16string BytesToUtf16(const std::string& Bytes) {
  // An odd byte count drops the last byte: 5 bytes give 2 code units.
  std::u16string text(Bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(Bytes[2 * i]) |
                                    (static_cast<unsigned char>(Bytes[2 * i + 1]) << 8));
  }
  return text;
}

bool IsBlobType(TFieldType T) {
  // Relies on ftBlob through ftTypedBinary being contiguous in the enumeration; ftOraBlob,
  // ftOraClob and ftWideMemo lie outside that range.
  return (T >= ftBlob && T <= ftTypedBinary) || T == ftOraBlob || T == ftOraClob || T == ftWideMemo;
}

}  // namespace

TBlobField::TBlobField(rtl::TComponent* AOwner) : TBlobField(AOwner, ftBlob) {}
TBlobField::TBlobField(rtl::TComponent* AOwner, TFieldType Type) : TField(AOwner) { SetDataType(Type); }
TGraphicField::TGraphicField(rtl::TComponent* AOwner) : TBlobField(AOwner, ftGraphic) {}
TMemoField::TMemoField(rtl::TComponent* AOwner) : TBlobField(AOwner, ftMemo) {}
TMemoField::TMemoField(rtl::TComponent* AOwner, TFieldType Type) : TBlobField(AOwner, Type) {}
TWideMemoField::TWideMemoField(rtl::TComponent* AOwner) : TMemoField(AOwner, ftWideMemo) {}

void TBlobField::SetBlobType(TFieldType Value) {
  // The kind is checked before CheckInactive and NoteSetting, so an unknown kind raises before
  // either runs.
  if (!IsBlobType(Value)) DatabaseErrorFmt(SUnknownFieldType, {DisplayName()});
  CheckInactive();
  NoteSetting();
  SetDataType(Value);
}

void TBlobField::CheckTypeSize(int Value) const {
  if (Value < 0) DatabaseError(SInvalidFieldSize);
}

std::string TBlobField::AsBytes() const {
  if (DataSet() == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  // CreateBlobStream takes a non-const field, hence the cast; a stream that cannot be opened reads
  // as empty.
  std::unique_ptr<rtl::TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return stream ? ReadAll(*stream) : std::string();
}

void TBlobField::SetAsBytes(const std::string& Value) {
  if (DataSet() == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  CheckReadOnly();
  std::unique_ptr<rtl::TStream> stream = DataSet()->CreateBlobStream(this, bmWrite);
  if (!stream) DatabaseErrorFmt(SFieldReadOnly, {DisplayName()});
  stream->WriteBuffer(Value.data(), static_cast<std::int64_t>(Value.size()));
  // A stream hands its value over when it closes; closing a memory stream here
  // lets a refused value raise instead of being dropped by its destructor.
  if (auto* memory = dynamic_cast<TBlobMemoryStream*>(stream.get())) memory->Close();
  stream.reset();
  // Set only after the stream has handed the value over, so a write that raises leaves the flag as
  // it was.
  modified_ = true;
}

std::int64_t TBlobField::BlobSize() const {
  if (DataSet() == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  std::unique_ptr<rtl::TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return stream ? stream->Size() : 0;
}

bool TBlobField::IsNull() const {
  // Once written, nullness is taken from the stream: an empty value counts as null, and any byte
  // counts as not null.
  if (modified_) return BlobSize() == 0;
  return TField::IsNull();
}

void TBlobField::Clear() { SetAsBytes(std::string()); }

rtl::Variant TBlobField::AsVariant() const {
  if (IsNull()) return rtl::Variant::Null();
  return rtl::Variant::FromBytes(AsBytes());
}

// For a plain BLOB the bytes are read as UTF-8; TWideMemoField overrides both directions.
std::u16string TBlobField::AsWideString() const { return text::Utf8ToUtf16(AsString()); }
void TBlobField::SetAsWideString(const std::u16string& Value) { SetAsString(text::Utf16ToUtf8(Value)); }

void TBlobField::SetVarValue(const rtl::Variant& Value) {
  // In TBlobField and TGraphicField, text variants are stored as their UTF-8 bytes, and every
  // other variant as VarToBytes gives it; the memo classes override this.
  if (Value.VarType() == rtl::varOleStr || Value.VarType() == rtl::varUString) {
    SetAsWideString(Value.WideValue());
  } else {
    SetAsBytes(rtl::VarToBytes(Value));
  }
}

void TBlobField::Assign(const TField& Source) {
  if (&Source == this) return;
  if (const auto* blob = dynamic_cast<const TBlobField*>(&Source)) {
    // Texts keep their meaning across memo kinds; other BLOBs copy their bytes.
    if (dynamic_cast<const TMemoField*>(&Source) != nullptr && dynamic_cast<TMemoField*>(this) != nullptr) {
      // Example: a memo holding UTF-8 "é" (C3 A9) assigned to a wide memo stores E9 00, where a
      // byte copy would leave the single wrong UTF-16 unit A9C3.
      SetAsWideString(blob->AsWideString());
    } else {
      SetAsBytes(blob->AsBytes());
    }
    return;
  }
  TField::Assign(Source);
}

void TBlobField::LoadFromStream(rtl::TStream& Stream) { SetAsBytes(ReadAll(Stream)); }

void TBlobField::SaveToStream(rtl::TStream& Stream) const {
  const std::string bytes = AsBytes();
  Stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void TBlobField::LoadFromFile(const std::string& FileName) {
  rtl::TFileStream stream(FileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
  LoadFromStream(stream);
}

void TBlobField::SaveToFile(const std::string& FileName) const {
  rtl::TFileStream stream(FileName, rtl::fmCreate);
  SaveToStream(stream);
}

void TBlobField::GetText(std::string& Text, bool) const {
  std::string desc = std::string("(") + ClassDesc() + ")";
  // IsNull may open a read stream, so even the shown text reaches the dataset; for example
  // "(Memo)" becomes "(MEMO)" when a value is present.
  if (!IsNull()) {
    for (char& c : desc) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  Text = desc;
}

rtl::Variant TMemoField::AsVariant() const {
  if (IsNull()) return rtl::Variant::Null();
  return rtl::Variant::FromString(AsString());
}

void TMemoField::GetText(std::string& Text, bool DisplayText) const {
  if (DisplayText) {
    TBlobField::GetText(Text, true);
  } else {
    Text = AsString();
  }
}

void TMemoField::SetVarValue(const rtl::Variant& Value) {
  // A byte array is stored verbatim; any other variant becomes UTF-16 text, which the inherited
  // SetAsWideString turns into UTF-8 bytes.
  if (Value.IsByteArray()) {
    SetAsBytes(Value.BytesValue());
  } else {
    SetAsWideString(rtl::VarToWideStr(Value));
  }
}

rtl::Variant TWideMemoField::AsVariant() const {
  if (IsNull()) return rtl::Variant::Null();
  return rtl::Variant::FromUString(AsWideString());
}

std::u16string TWideMemoField::AsWideString() const { return BytesToUtf16(AsBytes()); }
void TWideMemoField::SetAsWideString(const std::u16string& Value) { SetAsBytes(Utf16ToBytes(Value)); }
std::string TWideMemoField::AsString() const { return text::Utf16ToUtf8(AsWideString()); }
void TWideMemoField::SetAsString(const std::string& Value) { SetAsWideString(text::Utf8ToUtf16(Value)); }
// Every variant, a byte array too, goes through VarToWideStr and is stored as UTF-16 bytes.
void TWideMemoField::SetVarValue(const rtl::Variant& Value) { SetAsWideString(rtl::VarToWideStr(Value)); }

}  // namespace data
