/*
 * Maps a field type to a new field object of its class, reports which types carry a size, and
 * copies a value between two fields. Several types share a class and are told apart only by a flag
 * or BLOB type set right after construction. TFieldDef::MakeField uses the first two together:
 * NewFieldOfType picks the class, and FieldTypeHasSize decides whether the definition's size is
 * applied.
 */
#include "platform/data/FieldClasses.h"

namespace data {

TField* NewFieldOfType(TFieldType Type, rtl::TComponent* Owner) {
  switch (Type) {
    case ftString: return new TStringField(Owner);
    // A fixed-length text uses the plain string class, switched to fixed length after it is made.
    case ftFixedChar: {
      auto* f = new TStringField(Owner);
      f->SetFixedChar(true);
      return f;
    }
    case ftWideString: return new TWideStringField(Owner);
    case ftFixedWideChar: {
      auto* f = new TWideStringField(Owner);
      f->SetFixedWideChar(true);
      return f;
    }
    case ftGuid: return new TGuidField(Owner);
    case ftShortint: return new TShortintField(Owner);
    case ftByte: return new TByteField(Owner);
    case ftSmallint: return new TSmallintField(Owner);
    case ftWord: return new TWordField(Owner);
    case ftInteger: return new TIntegerField(Owner);
    case ftAutoInc: return new TAutoIncField(Owner);
    case ftLongWord: return new TLongWordField(Owner);
    case ftLargeint: return new TLargeintField(Owner);
    // All three floating-point kinds share one class, so the field does not record which of them
    // was asked for.
    case ftFloat: case ftSingle: case ftExtended: return new TFloatField(Owner);
    case ftCurrency: return new TCurrencyField(Owner);
    case ftBCD: case ftFMTBcd: return new TBCDField(Owner);
    case ftBoolean: return new TBooleanField(Owner);
    case ftDate: return new TDateField(Owner);
    case ftTime: return new TTimeField(Owner);
    case ftDateTime: return new TDateTimeField(Owner);
    case ftTimeStamp: return new TSQLTimeStampField(Owner);
    case ftBytes: return new TBytesField(Owner);
    case ftVarBytes: return new TVarBytesField(Owner);
    case ftMemo: return new TMemoField(Owner);
    // A formatted memo differs from a plain memo only by the BLOB type recorded on it.
    case ftFmtMemo: {
      auto* f = new TMemoField(Owner);
      f->SetBlobType(ftFmtMemo);
      return f;
    }
    case ftWideMemo: return new TWideMemoField(Owner);
    case ftGraphic: return new TGraphicField(Owner);
    case ftBlob: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob: case ftOraClob: {
      auto* f = new TBlobField(Owner);
      // No BLOB type is set for ftBlob; each other kind listed here is recorded on the field
      // through SetBlobType.
      if (Type != ftBlob) f->SetBlobType(Type);
      return f;
    }
    // Kinds such as ftUnknown, ftCursor, ftADT or ftVariant land here; MakeField turns the nullptr
    // into an unknown-type error.
    default:
      return nullptr;
  }
}

// ftGuid is listed here, but MakeField still skips applying a size to it.
bool FieldTypeHasSize(TFieldType Type) {
  switch (Type) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftGuid: case ftBytes:
    case ftVarBytes: case ftBCD: case ftFMTBcd: case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo:
    case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob: case ftOraClob: case ftWideMemo:
      return true;
    default:
      return false;
  }
}

void CopyTFieldValue(const TField& Source, TField& Dest) {
  // TField::Assign converts through the source's Variant, which keeps a large
  // integer whole; the BLOB classes override it to copy through their streams.
  Dest.Assign(Source);
}

}  // namespace data
