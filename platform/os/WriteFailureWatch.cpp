/*
 * Each thread keeps a stack of live watches linked through outer_; a failure walks it from the
 * innermost watch out.
 */
#include "platform/os/WriteFailureWatch.h"

#include "platform/os/OSError.h"

namespace os {

namespace {

thread_local TWriteFailureWatch* innermost = nullptr;

}  // namespace

TWriteFailureWatch::TWriteFailureWatch() : outer_(innermost) { innermost = this; }

TWriteFailureWatch::~TWriteFailureWatch() { innermost = outer_; }

void NoteWriteFailure(int ErrorCode, const std::string& What) {
  for (TWriteFailureWatch* watch = innermost; watch != nullptr; watch = watch->outer_) {
    // A watch keeps only its first failure's text; later failures still reach the outer watches.
    if (watch->failed_) continue;
    watch->failed_ = true;
    watch->first_ = What + ": " + ErrorText(ErrorCode);
  }
}

}  // namespace os
