#include "platform/data/BlobStream.h"

#include "platform/data/DBConsts.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/ApplicationException.h"

namespace data {

TBlobMemoryStream::TBlobMemoryStream(TBlobStreamMode Mode, const std::string& Value, CommitFunction Commit)
    : mode_(Mode), commit_(std::move(Commit)) {
  if (Mode == bmWrite) {
    modified_ = true;
  } else if (!Value.empty()) {
    rtl::TMemoryStream::Write(Value.data(), static_cast<std::int64_t>(Value.size()));
    Seek(0, rtl::soBeginning);
  }
}

TBlobMemoryStream::~TBlobMemoryStream() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot raise: the value that was not stored is reported to the
    // application, so the loss is not silent. Callers that must handle it call
    // Close first.
    rtl::ApplicationHandleException(std::current_exception());
  }
}

std::int64_t TBlobMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  if (mode_ == bmRead || closed_) return 0;
  const std::int64_t written = rtl::TMemoryStream::Write(Buffer, Count);
  if (written > 0) modified_ = true;
  return written;
}

void TBlobMemoryStream::SetSize(std::int64_t NewSize) {
  if (mode_ == bmRead || closed_) DatabaseError(SBlobReadOnly);
  rtl::TMemoryStream::SetSize(NewSize);
  modified_ = true;
}

void TBlobMemoryStream::Close() {
  if (closed_) return;
  closed_ = true;
  if (modified_ && commit_) {
    const auto& bytes = Bytes();
    commit_(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
}

}  // namespace data
