// File operations for tests that fail a chosen write: the copy's writes go
// through a fault-injecting file seam, so "the third write fails with ENOSPC"
// shows what a full disk does to a copy. Every other call is the real one.
#pragma once

#include <cstdint>
#include <memory>

#include "app/core/FileOperations.h"
#include "platform/os/FaultInjectingFileSystem.h"

class TFaultInjectingFileOperations final : public TFileOperations {
 public:
  TFaultInjectingFileOperations();

  // The K-th write from now (1 = the next) fails with ENOSPC (NoSpace) or EIO
  // (IOError); with Persistent every later one fails too.
  void FailWrite(std::uint64_t K, os::TFault Fault, bool Persistent = false);
  // Writes seen so far.
  std::uint64_t Writes() const;

 private:
  TFaultInjectingFileOperations(std::unique_ptr<os::TFaultInjectingFileSystem> FileSystem);
  std::unique_ptr<os::TFaultInjectingFileSystem> file_system_;
};
