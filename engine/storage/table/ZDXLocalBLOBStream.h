// TZDXLocalBLOBStream: one BLOB field of a cursor's current record, opened for
// reading, writing or both. The table objects of every engine hand it out
// (InternalCreateBlobStream); the cursor keeps it in its BLOB stream list until
// the field is closed, when a writable stream's data goes into the record buffer.
//
// The BLOB's bytes live in TemporaryStream, a compressed BLOB stream over a
// holder stream (a temporary or spill stream) that carries the compressed chain;
// the local stream owns both. UserBLOBStream is the stream object the component
// layer attaches for its user of this field; the local stream owns it from then
// on and frees it first when it goes, so that the component learns its inner
// stream is gone. TakeUserBLOBStream hands it back (the cursor frees it when it
// closes the field; the component when its own stream goes first). Modified is set by
// every write that wrote bytes and every size change, whoever makes them.
//
// Not thread-safe: a stream belongs to its cursor's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/ZDXCompressionBLOBStream.h"
#include "engine/storage/table/ZDXBaseCursor.h"

class TZDXLocalBLOBStream : public TZDXStream {
 public:
  // Takes Holder, which keeps the compressed chain, and TemporaryStream, which
  // reads and writes it (TemporaryStream refers to Holder).
  TZDXLocalBLOBStream(std::unique_ptr<rtl::TStream> Holder,
                      std::unique_ptr<TZDXCompressedBLOBStream> TemporaryStream,
                      TZDXCursor* Cursor, TZDXBLOBOpenMode OpenMode, std::int32_t FieldNo);
  // A user stream still attached goes first, while this stream is whole; then the
  // compressed stream: it writes its pending block into the holder.
  ~TZDXLocalBLOBStream() override;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  // 10115 in bomRead mode.
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) override;
  // 10116 in bomRead mode.
  void SetSize(std::int64_t NewSize) override;
  std::int64_t GetSize() override;

  // bomWrite and bomReadWrite.
  bool Writable() const { return FOpenMode != bomRead; }
  TZDXBLOBOpenMode OpenMode() const { return FOpenMode; }
  // The table field number (not the visible one).
  std::int32_t FieldNo() const { return FFieldNo; }
  TZDXCursor* Cursor() const { return FCursor; }
  TZDXCompressedBLOBStream& TemporaryStream() { return *FTemporaryStream; }
  TZDXStream* UserBLOBStream() const { return FUserBLOBStream.get(); }
  void SetUserBLOBStream(std::unique_ptr<TZDXStream> Value) { FUserBLOBStream = std::move(Value); }
  std::unique_ptr<TZDXStream> TakeUserBLOBStream() { return std::move(FUserBLOBStream); }

 private:
  std::unique_ptr<rtl::TStream> FHolder;
  std::unique_ptr<TZDXCompressedBLOBStream> FTemporaryStream;
  TZDXCursor* FCursor;
  TZDXBLOBOpenMode FOpenMode;
  std::int32_t FFieldNo;
  std::unique_ptr<TZDXStream> FUserBLOBStream;
};
