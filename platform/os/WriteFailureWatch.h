// Notes every write, flush, allocation, truncation or close of a file (or flush
// of a folder) that fails on the calling thread while a watch is alive, whoever
// catches the error afterwards. A caller that must not go on after any lost
// write (a rebuild about to put a copy in the place of a database) learns so of
// failures that a lower layer retried, absorbed, or reported as an error of its
// own that looks like any other.
//
// The file implementations (PosixFileSystem.cpp, and the fault injector for the
// faults it makes) call NoteWriteFailure where such an operation fails.
//
// Thread safety: a watch sees only its own thread; watches nest, and a failure is
// noted by every watch alive on the thread.
#pragma once

#include <string>

namespace os {

class TWriteFailureWatch {
 public:
  TWriteFailureWatch();
  ~TWriteFailureWatch();
  TWriteFailureWatch(const TWriteFailureWatch&) = delete;
  TWriteFailureWatch& operator=(const TWriteFailureWatch&) = delete;

  bool Failed() const { return failed_; }
  // The first failure's text ("Cannot flush /a/b: Input/output error").
  const std::string& First() const { return first_; }

 private:
  friend void NoteWriteFailure(int ErrorCode, const std::string& What);

  TWriteFailureWatch* outer_;
  bool failed_ = false;
  std::string first_;
};

// Tells the watches of this thread that the operation What failed with ErrorCode.
void NoteWriteFailure(int ErrorCode, const std::string& What);

}  // namespace os
