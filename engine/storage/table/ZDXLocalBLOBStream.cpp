/*
 * Forwards a BLOB field's reads, writes, seeks and size queries to its compressed temporary
 * stream. Writes and size changes are refused when the stream was opened read-only, and each
 * change marks the stream modified.
 */
#include "engine/storage/table/ZDXLocalBLOBStream.h"

#include "engine/storage/values/ZDXStorageErrors.h"

TZDXLocalBLOBStream::TZDXLocalBLOBStream(std::unique_ptr<rtl::TStream> Holder,
                                         std::unique_ptr<TZDXCompressedBLOBStream> TemporaryStream,
                                         TZDXCursor* Cursor, TZDXBLOBOpenMode OpenMode,
                                         std::int32_t FieldNo)
    : FHolder(std::move(Holder)),
      FTemporaryStream(std::move(TemporaryStream)),
      FCursor(Cursor),
      FOpenMode(OpenMode),
      FFieldNo(FieldNo) {}

TZDXLocalBLOBStream::~TZDXLocalBLOBStream() {
  // The order matters: the user stream goes while the compressed stream still exists, and the
  // compressed stream writes its pending block into the holder before the holder is freed.
  FUserBLOBStream.reset();
  FTemporaryStream.reset();
  FHolder.reset();
}

std::int64_t TZDXLocalBLOBStream::Read(void* Buffer, std::int64_t Count) {
  return FTemporaryStream->Read(Buffer, Count);
}

std::int64_t TZDXLocalBLOBStream::Write(const void* Buffer, std::int64_t Count) {
  if (FOpenMode == bomRead) throw EZDXException(ZDXErrLocalBLOBStreamWriteReadOnly);
  const std::int64_t written = FTemporaryStream->Write(Buffer, Count);
  // A write that wrote no bytes leaves Modified as it was.
  if (written > 0) SetModified(true);
  return written;
}

std::int64_t TZDXLocalBLOBStream::Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) {
  return FTemporaryStream->Seek(Offset, Origin);
}

void TZDXLocalBLOBStream::SetSize(std::int64_t NewSize) {
  if (FOpenMode == bomRead) throw EZDXException(ZDXErrLocalBLOBStreamSizeReadOnly);
  FTemporaryStream->SetSize(NewSize);
  // The stream is marked modified even when the new size equals the old one.
  SetModified(true);
}

std::int64_t TZDXLocalBLOBStream::GetSize() {
  return FTemporaryStream->GetSize();
}
