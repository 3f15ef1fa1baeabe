// TBlobMemoryStream: a BLOB field's value as a stream held in memory, for datasets
// that keep BLOB values whole. Opened in bmRead or bmReadWrite it starts with the
// value and at position 0; in bmWrite it starts empty and already counts as
// modified (opening for writing replaces the value). A stream opened for reading
// refuses writes (Write answers 0, SetSize raises). On Close or destruction a
// modified stream hands its bytes to the commit function, once.
//
// Not thread-safe.
#pragma once

#include <functional>
#include <string>

#include "platform/data/DBTypes.h"
#include "platform/rtl/Stream.h"

namespace data {

class TBlobMemoryStream : public rtl::TMemoryStream {
 public:
  using CommitFunction = std::function<void(const std::string& Bytes)>;

  TBlobMemoryStream(TBlobStreamMode Mode, const std::string& Value, CommitFunction Commit);
  // Commits a modified value; an error of the commit function goes to the
  // application's exception handler, so callers that must handle it call Close
  // first.
  ~TBlobMemoryStream() override;

  TBlobStreamMode Mode() const { return mode_; }
  bool Modified() const { return modified_; }

  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  void SetSize(std::int64_t NewSize) override;
  // Hands a modified value to the commit function (once); errors pass to the caller.
  void Close();
  // Size := position.
  void Truncate() { SetSize(Position()); }

 private:
  TBlobStreamMode mode_;
  CommitFunction commit_;
  bool modified_ = false;
  bool closed_ = false;
};

}  // namespace data
