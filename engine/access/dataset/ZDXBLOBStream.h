// TZDXBLOBStream: the stream a dataset hands out for a BLOB field of the record
// field access works on (TZDXDataSet::CreateBlobStream), in bmRead, bmWrite or
// bmReadWrite mode. It forwards to the cursor's BLOB stream of the field; bmWrite
// starts empty and already counts as modified. Freeing it closes the field through
// the dataset (a writable stream's data goes into the record buffer) and, when it
// changed the value, marks the field modified and reports the field change.
//
// The cursor keeps its BLOB stream until the field is closed, and may close it on
// its own (a post, a cancel, the table's close, another stream of the field being
// closed). The stream therefore registers a small link object with the cursor's
// stream, which the cursor frees when it closes it; from then on this stream has
// no inner stream: it reads nothing, writes nothing and has size 0, as one that
// got no cursor stream in the first place. When the close of another stream of
// the field took it (TZDXDataSet::CloseBlob), a change it had made is in the
// record and is reported as the field's change then, as its own close would.
//
// Ownership: the caller owns the stream; the cursor owns the link while attached.
// Not thread-safe: a stream belongs to its dataset's thread.
#pragma once

#include <cstdint>

#include "engine/foundation/ZDXCompressionStreams.h"
#include "platform/data/BlobFields.h"

class TZDXDataSet;
class TZDXLocalBLOBStream;
class TZDXBLOBStreamLink;

class TZDXBLOBStream : public TZDXStream {
 public:
  // 10106 for a writing mode on a read-only dataset; the dataset's errors of
  // opening the cursor's stream pass on.
  TZDXBLOBStream(data::TBlobField* Field, data::TBlobStreamMode Mode);
  ~TZDXBLOBStream() override;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) override;
  // Counts as a change when the inner stream took the size.
  void SetSize(std::int64_t NewSize) override;
  std::int64_t GetSize() override;
  // Size := position.
  void Truncate();

  // The cursor's stream; nullptr when none could be opened or the cursor closed it.
  TZDXStream* BLOBStream() const;
  // The compressed size of the value, 0 without inner stream.
  std::int64_t CompressedSize();

 private:
  friend class TZDXBLOBStreamLink;

  data::TBlobField* FField = nullptr;  // not owned
  TZDXDataSet* FDataSet = nullptr;     // not owned
  TZDXLocalBLOBStream* FBLOBStream = nullptr;  // the cursor's
  TZDXBLOBStreamLink* FLink = nullptr;         // not owned: the cursor's stream owns it
};
