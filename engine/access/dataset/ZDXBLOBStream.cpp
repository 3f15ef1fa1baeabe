/*
 * Hands out a BLOB field's value as a stream that forwards every call to the cursor's local BLOB
 * stream, which the dataset opens for its field of the same name. A link object, set as that
 * cursor stream's user stream, ties the two lifetimes together. If the cursor frees the link
 * first, the link clears this stream's inner pointer and reports any change through the dataset.
 * If this stream goes first, it detaches and frees the link, then closes the field and reports the
 * change itself.
 */
#include "engine/access/dataset/ZDXBLOBStream.h"

#include <memory>

#include "engine/access/dataset/ZDXDataSet.h"
#include "engine/access/base/ZDXDataSetErrors.h"
#include "engine/storage/table/ZDXLocalBLOBStream.h"

// The object the cursor's BLOB stream knows as its user stream. The cursor frees
// it when it closes its stream; it then tells the dataset's stream that the inner
// stream is gone.
class TZDXBLOBStreamLink final : public TZDXStream {
 public:
  explicit TZDXBLOBStreamLink(TZDXBLOBStream* Owner) : FOwner(Owner) {}
  // Runs when the cursor frees the link. Modified is read before FBLOBStream is cleared, because
  // the owner can no longer reach the inner stream after that.
  ~TZDXBLOBStreamLink() override {
    if (FOwner == nullptr) return;
    // The cursor's stream is still there while the cursor frees its link.
    const bool changed = FOwner->FBLOBStream->Modified();
    FOwner->FBLOBStream = nullptr;
    FOwner->FLink = nullptr;
    if (changed) TZDXDataSet::NoteClosedBlobChange(FOwner->FDataSet, FOwner->FField);
  }
  // Called by the owner's destructor before it frees the link, so this destructor leaves the owner
  // alone.
  void Detach() { FOwner = nullptr; }
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t, rtl::TSeekOrigin) override { return 0; }
  void SetSize(std::int64_t) override {}

 private:
  TZDXBLOBStream* FOwner;
};

TZDXBLOBStream::TZDXBLOBStream(data::TBlobField* Field, data::TBlobStreamMode Mode) {
  // Only a TZDXDataSet can serve the stream; any other dataset raises ZDXErrNilBlob.
  auto* dataset = dynamic_cast<TZDXDataSet*>(Field->DataSet());
  if (dataset == nullptr) throw EZDXException(ZDXErrNilBlob);
  if (Mode != data::bmRead && dataset->ReadOnly()) throw EZDXException(ZDXErrBlobStreamReadOnly);
  data::TField& own = dataset->FieldByName(Field->FieldName());
  TZDXStream* inner = dataset->CreateCursorBlobStream(&own, Mode);
  FBLOBStream = dynamic_cast<TZDXLocalBLOBStream*>(inner);
  // With no local stream, FField and FDataSet stay null, every call answers 0 and the destructor
  // does nothing.
  if (FBLOBStream == nullptr) return;
  SetBlockSize(FBLOBStream->BlockSize());
  auto link = std::make_unique<TZDXBLOBStreamLink>(this);
  FLink = link.get();
  FBLOBStream->SetUserBLOBStream(std::move(link));
  FField = Field;
  FDataSet = dataset;
  // Truncate at position 0 gives size 0, and SetSize then marks the value modified.
  if (Mode == data::bmWrite) Truncate();
}

TZDXBLOBStream::~TZDXBLOBStream() {
  if (FBLOBStream == nullptr) return;
  const bool modified = FBLOBStream->Modified();
  std::unique_ptr<TZDXStream> link = FBLOBStream->TakeUserBLOBStream();
  // Detached first, so freeing the link neither clears these pointers nor reports the change
  // twice.
  FLink->Detach();
  link.reset();
  FLink = nullptr;
  FBLOBStream = nullptr;
  // A destructor must not throw, so failures of the close or of the event go to the dataset's
  // handler.
  try {
    FDataSet->CloseBlob(FField);
    if (modified) {
      FField->SetModified(true);
      FDataSet->DataEvent(data::deFieldChange, reinterpret_cast<std::intptr_t>(FField));
    }
  } catch (...) {
    FDataSet->InternalHandleException(std::current_exception());
  }
}

std::int64_t TZDXBLOBStream::Read(void* Buffer, std::int64_t Count) {
  return FBLOBStream != nullptr ? FBLOBStream->Read(Buffer, Count) : 0;
}

std::int64_t TZDXBLOBStream::Write(const void* Buffer, std::int64_t Count) {
  if (FBLOBStream == nullptr) return 0;
  const std::int64_t n = FBLOBStream->Write(Buffer, Count);
  // Only a write that moved bytes counts as a change.
  if (n > 0) FBLOBStream->SetModified(true);
  return n;
}

std::int64_t TZDXBLOBStream::Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) {
  return FBLOBStream != nullptr ? FBLOBStream->Seek(Offset, Origin) : 0;
}

void TZDXBLOBStream::SetSize(std::int64_t NewSize) {
  if (FBLOBStream == nullptr) return;
  FBLOBStream->SetSize(NewSize);
  if (FBLOBStream->GetSize() == NewSize) FBLOBStream->SetModified(true);
}

std::int64_t TZDXBLOBStream::GetSize() { return FBLOBStream != nullptr ? FBLOBStream->GetSize() : 0; }

// For example, at position 10 of a 50-byte value, the value is cut to 10 bytes.
void TZDXBLOBStream::Truncate() { SetSize(Seek(0, rtl::soCurrent)); }

TZDXStream* TZDXBLOBStream::BLOBStream() const { return FBLOBStream; }

std::int64_t TZDXBLOBStream::CompressedSize() {
  return FBLOBStream != nullptr ? FBLOBStream->TemporaryStream().CompressedSize() : 0;
}
